#pragma once
// TfrmSettingsAI: the "AI" page of the settings dialog, where the user sets
// up the AI border fill: on or off, provider and how to reach it (with a
// connection test), the ComfyUI model choices, quality and prompts, the
// processing mode with the live batch progress, and the result cache.
//
// A window only on paper: the settings dialog makes it on the first
// activation of its "AI" tab (InstallAISettingsPage registers that) and its
// Container panel moves into the tab; the tab frees it with the dialog.
// Every change goes to the engine at once (no OK or Cancel), except the
// server address and key fields, which apply when typing pauses, focus
// leaves or the tab is left, so a provider is not re-created per
// keystroke. A typed value that waits is applied when the page goes: when
// its form is destroyed, or first when the dialog frees the Container (the
// controls' parent), while the controls still exist. Only changes reach the
// engine: the page may be made (the dialog's last tab) before the engine
// reads its settings, so it shows the engine's settings again whenever it
// shows.
//
// Main thread. The connection test and the model lists run on one worker
// thread each, on copies, with their own provider or HTTP transfers;
// results reach the controls only while the page lives, and destruction
// cancels the workers' transfers before it waits for them.

#include "QuillVcl/Visual/AppDataForm.h"
#include "VmAIEngine.h"

#include <QString>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;
class TQuillCheckBox;
class TQuillMemo;

class TfrmSettingsAI : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmSettingsAI(QWidget* Owner = nullptr);
    ~TfrmSettingsAI() override;

    // Creates the page hidden (nothing of it is saved), owned by Parent,
    // and initializes it there.
    static TfrmSettingsAI* CreateParented(QWidget* Parent, IVmAIEngine* aEngine);
    // Asserts a parent and an engine; fills the controls, wires them and
    // moves Container into the parent.
    void Initialize(IVmAIEngine* aEngine);
    // The controls from the engine's settings.
    void GuiFromObject();
    // The controls to a settings record handed to the engine.
    void ObjectFromGui();
    void FormDestroy() override;
    // Applies a typed address or key that waits for the typing pause.
    void ApplyPending();
    // The controls from the engine again, unless a typed value waits.
    void Refresh();

    /* Handlers (what the controls run) */
    void SettingChanged();
    void UpdateProviderControls();
    void cmbProviderChange();
    void btnShowKeyClick();
    void btnTestConnectionClick();
    void trkQualityChange();
    void btnClearCacheClick();
    void btnHelpClick();
    void btnRefreshModelsClick();
    void FetchModelsAsync();
    void UpdateBatchStatus();
    void UpdateCacheSize();

    bool TestRunning() const;
    bool FetchRunning() const;
    // The help page's address under the product's web site.
    static QString HelpURL();
    // "Cache size: " + MB with one decimal in the user's locale + " MB".
    static QString CacheSizeText(double MB);

    // How long typing in the address or key field pauses before it applies.
    static constexpr int kApplyDelayMs = 500;

    /* Controls */
    QWidget* Container;
    TQuillCheckBox* chkEnabled;
    QComboBox* cmbProvider;
    QLabel* lblServerURL;
    QLineEdit* edtServerURL;
    QLabel* lblAPIKey;
    QLineEdit* edtAPIKey;
    QPushButton* btnShowKey;
    QPushButton* btnTestConnection;
    QLabel* lblTestResult;
    QLabel* lblModel = nullptr;
    QComboBox* cmbModel = nullptr;
    QPushButton* btnRefreshModels = nullptr;
    QLabel* lblQualityValue;
    QSlider* trkQuality;
    TQuillMemo* mmoPrompt;
    TQuillCheckBox* chkUpscaling = nullptr;
    QLabel* lblUpscaleModel = nullptr;
    QComboBox* cmbUpscaleModel = nullptr;
    QRadioButton* radOnDemand;
    QRadioButton* radBackground;
    QLabel* lblBatchStatus;
    QLabel* lblCacheFolder;
    QLabel* lblCacheSize;
    QPushButton* btnClearCache;
    TQuillMemo* mmoNegPrompt;
    QPushButton* btnHelp;
    QTimer* tmrBatchStatus;

private:
    struct TWorker;
    void CreateModelControls();
    void TestDone(const QString& Result);
    void FetchDone(const QStringList& Checkpoints, const QStringList& UpscaleModels);
    void StopWorker(std::unique_ptr<TWorker>& Worker);
    // An API key an earlier run left in the dialog's saved state goes.
    static void ForgetKeyInDialogState();
    // Timers and workers stop; results no longer reach the controls.
    void StopAll();
    // The Container goes before the form: the last apply, then no controls.
    void ContainerGoing();

    IVmAIEngine* FEngine = nullptr;
    bool FDestroying = false;
    bool Initializing = false;
    QTimer* FApplyTimer; // the typing pause of the address and key fields
    std::unique_ptr<TWorker> FTestThread;
    std::unique_ptr<TWorker> FFetchThread;
};

// Registers the page of the settings dialog's "AI" tab on the engine of the
// main window's monitor list.
void InstallAISettingsPage();
