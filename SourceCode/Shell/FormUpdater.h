#pragma once
// The windows of the updater (ciUpdater.h): the notifier "News & Updates"
// (TFrmUpdater), which shows the last news, the version comparison, a log
// of the check and links; the schedule window "Updater settings"
// (TfrmUpdaterSettings); and the authoring window "News & Updates Editor"
// (TfrmRecEditor) that writes news files. All three need the global
// Updater and read and write its fields directly. Each frees itself when
// it closes. Main thread only; the downloads run on workers.

#include "QuillVcl/Visual/AppDataForm.h"

#include "ciUpdater.h"

#include <QString>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TCursorGuard;
class TInternetLabel;
class TRichLog;
class TSpinEdit;

// The connectivity check: no network interface up gives the "cannot access"
// text at once; otherwise Url is fetched on a worker and Done gets the
// message on the main thread (not when Alive has expired by then).
void CheckInternetConnection(const QString& Url, std::weak_ptr<void> Alive, std::function<void(const QString&)> Done);
// The same check, its answer as whether Url answered (status 200, a body).
void CheckInternetReachable(const QString& Url, std::weak_ptr<void> Alive, std::function<void(bool)> Done);
// The program's version as "major.minor.release".
QString ProgramVersion3();

class TFrmUpdater : public TQuillForm {
    Q_OBJECT
public:
    // Asserts the updater; hooks its five events to this window.
    explicit TFrmUpdater(QWidget* Owner = nullptr);
    ~TFrmUpdater() override;

    void ShowNews();
    void ShowDemoTab();
    // "Check for news": the download starts; the hourglass stays until it ends.
    void btnCheckClick();
    void btnSettingsClick();

    QLabel* lblConnectError = nullptr;
    QTabWidget* PageControl = nullptr;
    QWidget* tabUpdates = nullptr;
    QWidget* tabDemo = nullptr;
    QWidget* tabRecEditor = nullptr;
    QLabel* lblStatus = nullptr;
    TRichLog* Log = nullptr;
    QComboBox* LogVerb = nullptr;
    QLabel* lblVersion = nullptr;
    QPushButton* btnSettings = nullptr;
    QPushButton* btnCheck = nullptr;
    TInternetLabel* lblRelHistory = nullptr;
    TInternetLabel* lblDownload = nullptr;

protected:
    void FormDestroy() override;

private:
    void Hook();
    void Unhook();
    void ShowFromEvent();
    void SetStatus(const QString& Text, const QColor& Back, const QColor& Fore, bool Opaque);
    std::shared_ptr<TCursorGuard> FBusy;
};

class TfrmUpdaterSettings : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmUpdaterSettings(QWidget* Owner = nullptr);
    ~TfrmUpdaterSettings() override;

    // Refuses while the application initializes; shows the window modally.
    static TfrmUpdaterSettings* CreateModal();
    // Refuses while initializing; the window's contents go into Container
    // (no OK button); the window stays hidden.
    static TfrmUpdaterSettings* CreateParented(QWidget* Container);

    // Hours only for "Every..."; "Never" shows the notice and caps the hours at 24.
    void UpdateControlStates();
    // Copies the controls into the updater and saves its INI section.
    void Apply();
    void btnCheckInternetClick();

    QWidget* Contents = nullptr;
    QLabel* lblPrivacy = nullptr;
    QCheckBox* chkConnectFail = nullptr;
    QPushButton* btnCheckInternet = nullptr;
    QComboBox* cmbWhen = nullptr;
    TSpinEdit* spnHours = nullptr;
    QLabel* lblHours = nullptr;
    QCheckBox* chkForceNews = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnApply = nullptr;
    // The page the connectivity check fetches.
    static inline std::function<QString()> ConnectivityUrl;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void FormDestroy() override;

private:
    void WhenChanged();
    bool FLoading = true;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

class TfrmRecEditor : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmRecEditor(QWidget* Owner = nullptr);
    ~TfrmRecEditor() override;

    // Refuses while initializing; loads the default news file when it
    // exists and shows the editor modally.
    static TfrmRecEditor* CreateFormModal(QWidget* ParentForm);
    // "OnlineNews.ini" in the program folder.
    static QString DefaultFile();

    RNews RecordFromControls() const;
    void ControlsFromRecord(const RNews& News);
    void SaveClick();
    void LoadClick();
    // Loads FileName into the controls; the error box when it is no news file.
    bool LoadFile(const QString& FileName);
    void CopyClick();
    QString CurrentFile() const { return FFile; }

    TSpinEdit* spnNewsID = nullptr;
    QComboBox* cmbTarget = nullptr;
    TSpinEdit* spnShow = nullptr;
    QLineEdit* edtVersion = nullptr;
    QCheckBox* chkCritical = nullptr;
    QCheckBox* chkBeta = nullptr;
    QLineEdit* edtHeadline = nullptr;
    QPlainTextEdit* mmoBody = nullptr;
    QLineEdit* edtComment = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnLoad = nullptr;
    QPushButton* btnCopy = nullptr;
    QPushButton* btnClose = nullptr;

private:
    QString FFile;
};

// The program's updater: its shell-window entry (creation with the news
// address and the first check, the clean-up, the notifier) and the main
// window's news check.
void RegisterUpdater();
