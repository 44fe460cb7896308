/*
 * The AI settings page that the settings dialog hosts on its "tabAI" tab. TfrmSettingsAI builds
 * its controls on a TPageContainer panel; Initialize then moves that panel onto the tab, while the
 * hidden form stays beside it as a direct child of the same tab. The controls mirror the engine's
 * RAISettings: GuiFromObject fills them, and ObjectFromGui writes them back through SetSettings
 * whenever SettingChanged runs. The server address and the key wait for FApplyTimer or for focus
 * to leave. The connection test and the model queries run on worker threads whose results come
 * back through QueueOnMainThread, guarded by a weak cancel token. The container's end or
 * FormDestroy hands over a waiting edit, then StopAll cancels and joins the workers.
 */
#include "FormSettingsAI.h"

#include "FormSettings.h"
#include "MainForm.h"
#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/IniFile.h"
#include "QuillVcl/Common/IniSkip.h"
#include "QuillVcl/Common/ExecuteShell.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/CheckBox.h"
#include "QuillVcl/Visual/GroupBox.h"
#include "QuillVcl/Visual/Memo.h"
#include "QuillVcl/Visual/RadioButton.h"
#include "VmAIProvider.h"
#include "VmLog.h"
#include "VmAIProviderComfyUI.h"
#include "VmMonitors.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <functional>
#include <thread>

namespace {

// Grey marks neutral text (the "Testing..." state, the batch status, the cache folder, the upscale
// status), red marks a failed connection test and green a passed one.
const QColor kGrey(128, 128, 128);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);

// The colour goes through the label's own palette, so only that label changes.
void SetTextColor(QLabel* Label, const QColor& Colour)
{
    QPalette p = Label->palette();
    p.setColor(QPalette::WindowText, Colour);
    Label->setPalette(p);
}

// The placeholder is compared as translated text. Any item whose text equals it reads back as an
// empty name, which means automatic choice.
QString AutoDetect()
{
    return QObject::tr("(Auto-detect)");
}

// The program's Exception type gives its Message; any other std::exception falls back to what(),
// decoded as UTF-8.
QString ErrorText(const std::exception& E)
{
    if (const auto* e = dynamic_cast<const Exception*>(&E))
        return e->Message();
    return QString::fromUtf8(E.what());
}

// Selects Name in Box: appended first when missing; an empty name selects
// "(Auto-detect)", made item 0 when it is not.
void SelectModel(QComboBox* Box, const QString& Name)
{
    // On an empty list, "(Auto-detect)" is inserted at 0 and selected. When item 0 already holds
    // it, nothing is inserted, so repeated calls never duplicate it.
    if (Name.isEmpty()) {
        if (Box->count() == 0 || Box->itemText(0) != AutoDetect())
            Box->insertItem(0, AutoDetect());
        Box->setCurrentIndex(0);
        return;
    }
    // The match is exact and case-sensitive. A saved name that the list lacks is appended and
    // selected, so the stored setting is shown and kept instead of falling back to automatic.
    int i = Box->findText(Name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0) {
        Box->addItem(Name);
        i = Box->count() - 1;
    }
    Box->setCurrentIndex(i);
}

// The selected model name: empty for "(Auto-detect)"; Missing when nothing
// is selected.
QString SelectedModel(const QComboBox* Box, const QString& Missing)
{
    // ObjectFromGui passes the stored checkpoint as Missing, so a combo with no selection leaves
    // the saved name untouched.
    const int i = Box->currentIndex();
    if (i < 0)
        return Missing;
    const QString text = Box->itemText(i);
    return text == AutoDetect() ? QString() : text;
}

// "(Auto-detect)" and Names; the remembered text selected again when there.
void Refill(QComboBox* Box, const QStringList& Names)
{
    // The old text is read before clear() wipes it. For example, with "b" selected and new names
    // [a, b], index 2 is selected again; if "b" is gone, index 0 (automatic) is chosen. The
    // blocker mutes the index signals, and the connected activated signal only fires on user
    // picks, so a refill never applies anything.
    const QString remembered = Box->currentText();
    const QSignalBlocker block(Box);
    Box->clear();
    Box->addItem(AutoDetect());
    Box->addItems(Names);
    const int i = Box->findText(remembered, Qt::MatchExactly | Qt::MatchCaseSensitive);
    Box->setCurrentIndex(i >= 0 ? i : 0);
}

QLabel* NewLabel(QWidget* Parent, const QString& Text)
{
    return new QLabel(Text, Parent);
}

// The page's content panel. It lives on the dialog's tab, apart from its
// form: it tells the form when it shows, and when it goes while its
// controls still exist.
class TPageContainer : public QWidget {
public:
    using QWidget::QWidget;
    // The destructor body runs before the QWidget base deletes the children, so OnGoing still sees
    // every control alive.
    ~TPageContainer() override
    {
        if (OnGoing)
            OnGoing();
    }
    // Set to the form's ContainerGoing. FormDestroy clears both callbacks before it reparents the
    // panel, so the panel's own end does not call back into a form that is already going.
    std::function<void()> OnGoing;
    std::function<void()> OnShown;

protected:
    // The base handler runs first; OnShown then reloads the controls from the engine each time the
    // tab shows the panel.
    void showEvent(QShowEvent* Event) override
    {
        QWidget::showEvent(Event);
        if (OnShown)
            OnShown();
    }
};

} // namespace

// One worker thread with its cancel switch: the test's provider (Cancel ends
// its transfer) or the flag the model lists' transfers poll.
struct TfrmSettingsAI::TWorker {
    // Joined by StopWorker, TestDone or FetchDone before the worker is dropped.
    std::thread Thread;
    // Shared so that queued callbacks can hold a weak_ptr. Once the worker is reset and its thread
    // has ended, the token expires and late results are dropped.
    std::shared_ptr<std::atomic<bool>> Cancelled = std::make_shared<std::atomic<bool>>(false);
    // Only the test sets it; StopWorker calls Cancel on it to end a transfer that is under way.
    std::shared_ptr<TVmAIProvider> Provider;
};

/* ------------------------------------------------------------- creation */

TfrmSettingsAI::TfrmSettingsAI(QWidget* Owner) : TQuillForm(Owner, asNone)
{
    setObjectName(QStringLiteral("frmSettingsAI"));
    setWindowTitle(tr("AI Settings"));
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    // All controls live on this panel. The form's layout holds it only until Initialize moves it
    // onto the dialog's tab.
    auto* container = new TPageContainer(this);
    container->OnGoing = [this] { ContainerGoing(); };
    container->OnShown = [this] { Refresh(); };
    Container = container;
    Container->setObjectName(QStringLiteral("Container"));
    main->addWidget(Container);
    auto* grid = new QGridLayout(Container);

    chkEnabled = new TQuillCheckBox(Container);
    chkEnabled->setObjectName(QStringLiteral("chkEnabled"));
    chkEnabled->setText(tr("Enable AI border fill for mismatched wallpapers"));
    chkEnabled->setToolTip(tr("When enabled, Velora will use AI to extend wallpaper borders when the image aspect "
                              "ratio does not match the monitor."));
    grid->addWidget(chkEnabled, 0, 0, 1, 2);

    // Provider.
    auto* provider = new TBrixGroupBox(tr("Provider"), Container);
    auto* pg = new QGridLayout(provider);
    pg->addWidget(NewLabel(provider, tr("Provider:")), 0, 0);
    cmbProvider = new QComboBox(provider);
    cmbProvider->setObjectName(QStringLiteral("cmbProvider"));
    // The item order is the TAIProviderType order. GuiFromObject uses the enum value as the index,
    // ObjectFromGui clamps the index to ptSDWebUI, and UpdateProviderControls treats indices 1 and
    // 2 as local servers.
    cmbProvider->addItems({tr("Stability AI (cloud)"), tr("ComfyUI (local)"), tr("SD WebUI / Forge (local)")});
    cmbProvider->setToolTip(tr("Select the AI provider to use for image generation"));
    pg->addWidget(cmbProvider, 0, 1, 1, 2);
    lblServerURL = NewLabel(provider, tr("Server URL:"));
    pg->addWidget(lblServerURL, 1, 0);
    edtServerURL = new QLineEdit(provider);
    edtServerURL->setObjectName(QStringLiteral("edtServerURL"));
    edtServerURL->setToolTip(tr("Address of the local AI server, for example %1").arg(QString::fromLatin1(kAIDefaultServerURL)));
    pg->addWidget(edtServerURL, 1, 1, 1, 2);
    lblAPIKey = NewLabel(provider, tr("API Key:"));
    pg->addWidget(lblAPIKey, 2, 0);
    edtAPIKey = new QLineEdit(provider);
    edtAPIKey->setObjectName(QStringLiteral("edtAPIKey"));
    edtAPIKey->setEchoMode(QLineEdit::Password);
    edtAPIKey->setToolTip(tr("API key for the cloud provider"));
    pg->addWidget(edtAPIKey, 2, 1);
    btnShowKey = new QPushButton(tr("Show"), provider);
    btnShowKey->setObjectName(QStringLiteral("btnShowKey"));
    btnShowKey->setToolTip(tr("Toggle API key visibility"));
    pg->addWidget(btnShowKey, 2, 2);
    btnTestConnection = new QPushButton(tr("Test Connection"), provider);
    btnTestConnection->setObjectName(QStringLiteral("btnTestConnection"));
    btnTestConnection->setToolTip(tr("Test the connection to the selected provider"));
    // Row 3 stays empty here; CreateModelControls later puts the model row between the key row (2)
    // and the test row (4).
    pg->addWidget(btnTestConnection, 4, 0);
    lblTestResult = NewLabel(provider, QString());
    lblTestResult->setObjectName(QStringLiteral("lblTestResult"));
    lblTestResult->setWordWrap(true);
    pg->addWidget(lblTestResult, 4, 1, 1, 2);
    pg->setColumnStretch(1, 1);
    grid->addWidget(provider, 1, 0);

    // Generation.
    auto* generation = new TBrixGroupBox(tr("Generation"), Container);
    auto* gg = new QGridLayout(generation);
    gg->addWidget(NewLabel(generation, tr("Quality:")), 0, 0);
    // "75%" matches the slider's default of 75 below; GuiFromObject replaces both with the stored
    // quality.
    lblQualityValue = NewLabel(generation, QStringLiteral("75%"));
    lblQualityValue->setObjectName(QStringLiteral("lblQualityValue"));
    gg->addWidget(lblQualityValue, 0, 1, Qt::AlignRight);
    auto* quality = new QHBoxLayout;
    quality->addWidget(NewLabel(generation, tr("Fast")));
    trkQuality = new QSlider(Qt::Horizontal, generation);
    trkQuality->setObjectName(QStringLiteral("trkQuality"));
    // Quality runs from 10 to 100 in page steps of 10 and is stored as the raw slider value.
    trkQuality->setRange(10, 100);
    trkQuality->setTickInterval(10);
    trkQuality->setTickPosition(QSlider::TicksBelow);
    trkQuality->setPageStep(10);
    trkQuality->setValue(75);
    trkQuality->setToolTip(tr("Controls the number of sampling steps. Fast = fewer steps (quicker), Best = more steps "
                              "(higher quality)."));
    quality->addWidget(trkQuality, 1);
    quality->addWidget(NewLabel(generation, tr("Best")));
    gg->addLayout(quality, 1, 0, 1, 2);
    gg->addWidget(NewLabel(generation, tr("Prompt:")), 2, 0, 1, 2);
    mmoPrompt = new TQuillMemo(generation);
    mmoPrompt->setObjectName(QStringLiteral("mmoPrompt"));
    mmoPrompt->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoPrompt->setToolTip(tr("Text prompt describing how to extend the image. Leave default for best results."));
    mmoPrompt->setFixedHeight(60);
    gg->addWidget(mmoPrompt, 3, 0, 1, 2);
    grid->addWidget(generation, 2, 0);

    // Processing mode.
    auto* mode = new TBrixGroupBox(tr("Processing mode"), Container);
    auto* mg = new QVBoxLayout(mode);
    radOnDemand = new TQuillRadioButton(mode);
    radOnDemand->setObjectName(QStringLiteral("radOnDemand"));
    radOnDemand->setText(tr("Generate on demand (wait for each wallpaper)"));
    radOnDemand->setToolTip(tr("Generate AI-extended image when the wallpaper is displayed. You will wait 30-120 seconds."));
    // On-demand is the default until GuiFromObject restores the stored mode.
    radOnDemand->setChecked(true);
    radBackground = new TQuillRadioButton(mode);
    radBackground->setObjectName(QStringLiteral("radBackground"));
    radBackground->setText(tr("Pre-process playlist in background"));
    radBackground->setToolTip(tr("Pre-process all mismatched wallpapers in the background."));
    lblBatchStatus = NewLabel(mode, QString());
    lblBatchStatus->setObjectName(QStringLiteral("lblBatchStatus"));
    SetTextColor(lblBatchStatus, kGrey);
    mg->addWidget(radOnDemand);
    mg->addWidget(radBackground);
    mg->addWidget(lblBatchStatus);
    mg->addStretch();
    grid->addWidget(mode, 1, 1);

    // Cache.
    auto* cache = new TBrixGroupBox(tr("Cache"), Container);
    auto* cg = new QVBoxLayout(cache);
    lblCacheFolder = NewLabel(cache, QString());
    lblCacheFolder->setObjectName(QStringLiteral("lblCacheFolder"));
    lblCacheFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblCacheFolder->setWordWrap(true);
    SetTextColor(lblCacheFolder, kGrey);
    auto* size = new QHBoxLayout;
    lblCacheSize = NewLabel(cache, tr("Cache size: 0 MB"));
    lblCacheSize->setObjectName(QStringLiteral("lblCacheSize"));
    btnClearCache = new QPushButton(tr("Clear Cache"), cache);
    btnClearCache->setObjectName(QStringLiteral("btnClearCache"));
    btnClearCache->setToolTip(tr("Delete all cached AI-generated images"));
    size->addWidget(lblCacheSize, 1);
    size->addWidget(btnClearCache);
    cg->addWidget(lblCacheFolder);
    cg->addLayout(size);
    cg->addStretch();
    grid->addWidget(cache, 2, 1);

    // Negative prompt.
    auto* negative = new TBrixGroupBox(tr("Negative prompt"), Container);
    auto* ng = new QVBoxLayout(negative);
    mmoNegPrompt = new TQuillMemo(negative);
    mmoNegPrompt->setObjectName(QStringLiteral("mmoNegPrompt"));
    mmoNegPrompt->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoNegPrompt->setToolTip(tr("Things to avoid in the generated image."));
    mmoNegPrompt->setFixedHeight(60);
    ng->addWidget(mmoNegPrompt);
    grid->addWidget(negative, 3, 0, 1, 2);

    btnHelp = new QPushButton(tr("? Help"), Container);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnHelp->setToolTip(tr("Open the Velora webpage explaining AI integration and setup"));
    grid->addWidget(btnHelp, 4, 1, Qt::AlignRight);
    // The empty stretching row 5 keeps the groups packed at the top of the tab.
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    // It polls the engine's batch progress every 1500 ms. UpdateBatchStatus starts it only in
    // background mode and stops it otherwise.
    tmrBatchStatus = new QTimer(this);
    tmrBatchStatus->setObjectName(QStringLiteral("tmrBatchStatus"));
    tmrBatchStatus->setInterval(1500);
    // A single-shot debounce for the server address and the key: each keystroke restarts it, and
    // its timeout applies the settings once.
    FApplyTimer = new QTimer(this);
    FApplyTimer->setSingleShot(true);
    FApplyTimer->setInterval(kApplyDelayMs);

    // activated fires only on user picks, so GuiFromObject's setCurrentIndex does not re-enter
    // here.
    connect(cmbProvider, &QComboBox::activated, this, [this] { cmbProviderChange(); });
    connect(btnShowKey, &QPushButton::clicked, this, [this] { btnShowKeyClick(); });
    connect(btnTestConnection, &QPushButton::clicked, this, [this] { btnTestConnectionClick(); });
    // valueChanged also fires on programmatic setValue. SettingChanged ignores those calls while
    // Initializing is set or no engine exists yet, so here in the constructor it returns at once.
    connect(trkQuality, &QSlider::valueChanged, this, [this] { trkQualityChange(); });
    connect(btnClearCache, &QPushButton::clicked, this, [this] { btnClearCacheClick(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
    connect(tmrBatchStatus, &QTimer::timeout, this, [this] { UpdateBatchStatus(); });
    connect(FApplyTimer, &QTimer::timeout, this, [this] { SettingChanged(); });
}

TfrmSettingsAI::~TfrmSettingsAI()
{
    DoDestroy();
}

// With an application object and a main window, the form is made through the application's hidden
// creation; otherwise it is made directly. Either way Parent must be non-null, because Initialize
// asserts it. Callers take the returned form's Container.
TfrmSettingsAI* TfrmSettingsAI::CreateParented(QWidget* Parent, IVmAIEngine* aEngine)
{
    TfrmSettingsAI* f = nullptr;
    TAppData* app = TAppData::Instance();
    if (app && ApplicationMainForm())
        app->CreateFormHidden(f, asNone, Parent);
    else
        f = new TfrmSettingsAI(Parent); // without an application object (tools, tests)
    f->Initialize(aEngine);
    return f;
}

void TfrmSettingsAI::CreateModelControls()
{
    // Finds the Provider group's grid through the combo's parent. The static_cast holds because
    // the constructor gave that group a QGridLayout.
    auto* pg = static_cast<QGridLayout*>(cmbProvider->parentWidget()->layout());
    QWidget* provider = cmbProvider->parentWidget();
    lblModel = NewLabel(provider, tr("Model:"));
    lblModel->setObjectName(QStringLiteral("lblModel"));
    cmbModel = new QComboBox(provider);
    cmbModel->setObjectName(QStringLiteral("cmbModel"));
    cmbModel->setToolTip(tr("Select the AI checkpoint model. \"Auto-detect\" picks the best inpainting model."));
    btnRefreshModels = new QPushButton(tr("Refresh"), provider);
    btnRefreshModels->setObjectName(QStringLiteral("btnRefreshModels"));
    btnRefreshModels->setToolTip(tr("Query the AI server for available models"));
    connect(btnRefreshModels, &QPushButton::clicked, this, [this] { btnRefreshModelsClick(); });
    pg->addWidget(lblModel, 3, 0);
    pg->addWidget(cmbModel, 3, 1);
    pg->addWidget(btnRefreshModels, 3, 2);

    // The Generation grid uses rows 0 to 3 for quality and prompt, so the upscaling row goes at 4.
    auto* gg = static_cast<QGridLayout*>(trkQuality->parentWidget()->layout());
    QWidget* generation = trkQuality->parentWidget();
    chkUpscaling = new TQuillCheckBox(generation);
    chkUpscaling->setObjectName(QStringLiteral("chkUpscaling"));
    chkUpscaling->setText(tr("AI upscaling"));
    chkUpscaling->setToolTip(tr("Use an AI upscale model (e.g. RealESRGAN) after generation for higher resolution output"));
    lblUpscaleModel = NewLabel(generation, QString());
    lblUpscaleModel->setObjectName(QStringLiteral("lblUpscaleModel"));
    SetTextColor(lblUpscaleModel, kGrey);
    cmbUpscaleModel = new QComboBox(generation);
    cmbUpscaleModel->setObjectName(QStringLiteral("cmbUpscaleModel"));
    cmbUpscaleModel->setToolTip(tr("Upscale model to use (e.g. RealESRGAN_x4plus). \"Auto\" picks the first available."));
    // The list and the status label share one place; GuiFromObject, ObjectFromGui and
    // UpdateProviderControls keep at most one of them visible.
    cmbUpscaleModel->hide();
    auto* place = new QHBoxLayout; // one place: the list or the status
    place->addWidget(lblUpscaleModel, 1);
    place->addWidget(cmbUpscaleModel, 1);
    gg->addWidget(chkUpscaling, 4, 0);
    gg->addLayout(place, 4, 1);
}

void TfrmSettingsAI::Initialize(IVmAIEngine* aEngine)
{
    Assert(parentWidget() != nullptr, QStringLiteral("TfrmSettingsAI.Initialize: Parent cannot be nil"));
    Assert(aEngine != nullptr, QStringLiteral("TfrmSettingsAI.Initialize: aEngine cannot be nil"));
    FEngine = aEngine;
    FEngine->NeedKey();  // the page shows and edits the key
    // The model and upscale controls must exist before GuiFromObject, which fills them, and before
    // the connections below.
    CreateModelControls();
    Initializing = true;
    GuiFromObject();
    Initializing = false;

    // Everything applies at once, but the address and the key when typing
    // pauses or focus leaves.
    connect(chkEnabled, &QCheckBox::toggled, this, [this] { SettingChanged(); });
    connect(mmoPrompt, &QPlainTextEdit::textChanged, this, [this] { SettingChanged(); });
    connect(mmoNegPrompt, &QPlainTextEdit::textChanged, this, [this] { SettingChanged(); });
    // A radio switch toggles both buttons; filtering on the checked one applies the change once
    // instead of twice.
    connect(radOnDemand, &QRadioButton::toggled, this, [this](bool On) {
        if (On) SettingChanged();
    });
    connect(radBackground, &QRadioButton::toggled, this, [this](bool On) {
        if (On) SettingChanged();
    });
    connect(cmbModel, &QComboBox::activated, this, [this] { SettingChanged(); });
    connect(chkUpscaling, &QCheckBox::toggled, this, [this] { SettingChanged(); });
    connect(cmbUpscaleModel, &QComboBox::activated, this, [this] { SettingChanged(); });
    // Example: typing an address restarts the timer on each key, and after a pause of
    // kApplyDelayMs one SettingChanged applies it. Leaving the field first applies at once and
    // stops the timer. Leaving without a pending edit does nothing, and Refresh's setText sets
    // Initializing, so it starts no timer.
    for (QLineEdit* e : {edtServerURL, edtAPIKey}) {
        connect(e, &QLineEdit::textChanged, this, [this] {
            if (!Initializing) FApplyTimer->start();
        });
        connect(e, &QLineEdit::editingFinished, this, [this] {
            if (FApplyTimer->isActive()) {
                FApplyTimer->stop();
                SettingChanged();
            }
        });
    }

    // The page lives in the engine's settings (the key in the secret store):
    // the dialog's own state, saved under the controls' names, leaves it out.
    for (QWidget* w : Container->findChildren<QWidget*>())
        w->setProperty(kIniSkipProperty, true);
    ForgetKeyInDialogState();

    // The dialog puts it into the tab's layout.
    Container->setParent(parentWidget());
    Container->show();
    Assert(windowState() == Qt::WindowNoState, QStringLiteral("TfrmSettingsAI.WindowState <> wsNormal"));
}

// Without application data this returns at once. Otherwise the dialog's "frmSettings" section goes
// to RAISettings::MoveOldDialogKey. Any exception is only logged as a warning, so Initialize
// always goes on.
void TfrmSettingsAI::ForgetKeyInDialogState()
{
    if (!TAppData::Instance())
        return;
    try {
        TIniFileApp ini(QStringLiteral("frmSettings"));
        RAISettings::MoveOldDialogKey(&ini);
    } catch (const std::exception& e) {
        EngineLogWarn(QStringLiteral("AI settings: ") + QString::fromUtf8(e.what()));
    }
}

/* ------------------------------------------------------- the settings */

void TfrmSettingsAI::GuiFromObject()
{
    // Callers set Initializing around this call, so the setters below do not apply anything back.
    // The upscale model is selected only when upscaling is on. The timer is stopped because the
    // reloaded text replaces any pending edit. UpdateProviderControls runs last so that, for the
    // cloud provider, it hides the upscale widgets shown above.
    Assert(FEngine != nullptr, QStringLiteral("TfrmSettingsAI.GuiFromObject: no engine"));
    const RAISettings& s = FEngine->Settings();
    chkEnabled->setChecked(s.Enabled);
    cmbProvider->setCurrentIndex(int(s.ProviderType));
    edtServerURL->setText(s.ServerURL);
    edtAPIKey->setText(s.APIKey);
    mmoPrompt->setPlainText(s.Prompt);
    mmoNegPrompt->setPlainText(s.NegativePrompt);
    trkQuality->setValue(s.Quality);
    lblQualityValue->setText(QString::number(trkQuality->value()) + QStringLiteral("%"));
    if (s.ProcessingMode == pmBackground)
        radBackground->setChecked(true);
    else
        radOnDemand->setChecked(true);
    SelectModel(cmbModel, s.CheckpointName);
    chkUpscaling->setChecked(s.EnableUpscaling);
    cmbUpscaleModel->setVisible(s.EnableUpscaling);
    lblUpscaleModel->setVisible(!s.EnableUpscaling);
    if (s.EnableUpscaling)
        SelectModel(cmbUpscaleModel, s.UpscaleModelName);
    FApplyTimer->stop();
    UpdateProviderControls();
    UpdateCacheSize();
    UpdateBatchStatus();
}

void TfrmSettingsAI::ObjectFromGui()
{
    Assert(FEngine != nullptr, QStringLiteral("TfrmSettingsAI.ObjectFromGui: no engine"));
    FApplyTimer->stop();
    // Starting from the engine's current settings keeps every field this page does not show. The
    // timer is stopped first because the pending edit is included here.
    RAISettings s = FEngine->Settings();
    s.Enabled = chkEnabled->isChecked();
    const int provider = cmbProvider->currentIndex();
    // An out-of-range index, such as -1 with nothing selected, falls back to provider 0.
    s.ProviderType = TAIProviderType(provider >= 0 && provider <= int(ptSDWebUI) ? provider : 0);
    s.ServerURL = edtServerURL->text();
    s.APIKey = edtAPIKey->text();
    s.Prompt = mmoPrompt->toPlainText();
    s.NegativePrompt = mmoNegPrompt->toPlainText();
    s.Quality = trkQuality->value();
    s.ProcessingMode = radOnDemand->isChecked() ? pmOnDemand : pmBackground;
    s.CheckpointName = SelectedModel(cmbModel, s.CheckpointName);
    s.EnableUpscaling = chkUpscaling->isChecked();
    // Turning upscaling off also clears the stored upscale model name.
    s.UpscaleModelName = s.EnableUpscaling ? SelectedModel(cmbUpscaleModel, QString()) : QString();
    // chkUpscaling is visible only for a local provider. The check keeps the cloud provider from
    // having an upscale widget shown.
    if (!chkUpscaling->isHidden()) {
        cmbUpscaleModel->setVisible(s.EnableUpscaling);
        lblUpscaleModel->setVisible(!s.EnableUpscaling);
    }
    FEngine->SetSettings(s);
}

void TfrmSettingsAI::SettingChanged()
{
    // Ignored while controls are being filled, or before Initialize has set the engine.
    if (Initializing || !FEngine)
        return;
    ObjectFromGui();
    UpdateBatchStatus();
}

void TfrmSettingsAI::UpdateProviderControls()
{
    const int i = cmbProvider->currentIndex();
    // Example: index 0 (cloud) hides the address, model and upscaling rows and shows the key row;
    // index 1 or 2 does the opposite. Both upscale widgets hide for the cloud provider because
    // local is false.
    const bool local = i == 1 || i == 2;
    for (QWidget* w : std::initializer_list<QWidget*>{lblServerURL, edtServerURL, lblModel, cmbModel,
                                                       btnRefreshModels, chkUpscaling})
        w->setVisible(local);
    for (QWidget* w : std::initializer_list<QWidget*>{lblAPIKey, edtAPIKey, btnShowKey})
        w->setVisible(!local);
    cmbUpscaleModel->setVisible(local && chkUpscaling->isChecked());
    lblUpscaleModel->setVisible(local && !chkUpscaling->isChecked());
}

void TfrmSettingsAI::cmbProviderChange()
{
    UpdateProviderControls();
    // An old result belonged to the previous provider, so it is cleared before the change is
    // applied.
    lblTestResult->clear();
    SettingChanged();
}

void TfrmSettingsAI::btnShowKeyClick()
{
    if (edtAPIKey->echoMode() == QLineEdit::Password) {
        edtAPIKey->setEchoMode(QLineEdit::Normal);
        btnShowKey->setText(tr("Hide"));
    } else {
        edtAPIKey->setEchoMode(QLineEdit::Password);
        btnShowKey->setText(tr("Show"));
    }
}

void TfrmSettingsAI::trkQualityChange()
{
    lblQualityValue->setText(QString::number(trkQuality->value()) + QStringLiteral("%"));
    SettingChanged();
}

/* ------------------------------------------------------------- workers */

bool TfrmSettingsAI::TestRunning() const
{
    // A worker counts as running while its object exists; TestDone, FetchDone and StopWorker reset
    // it.
    return FTestThread != nullptr;
}

bool TfrmSettingsAI::FetchRunning() const
{
    return FFetchThread != nullptr;
}

// Order matters: the flag and the provider's Cancel end the transfer, join waits for the thread,
// and reset then drops the last owner of the flag. A callback still queued then finds the token
// expired or set and does nothing.
void TfrmSettingsAI::StopWorker(std::unique_ptr<TWorker>& Worker)
{
    if (!Worker)
        return;
    *Worker->Cancelled = true;
    if (Worker->Provider)
        Worker->Provider->Cancel();
    if (Worker->Thread.joinable())
        Worker->Thread.join();
    Worker.reset();
}

void TfrmSettingsAI::btnTestConnectionClick()
{
    // Only one test runs at a time. The visible values are applied first, so the test uses what
    // the page shows.
    if (FTestThread || !FEngine)
        return;
    ObjectFromGui();
    const RAISettings settings = FEngine->Settings();
    SetTextColor(lblTestResult, kGrey);
    lblTestResult->setText(tr("Testing..."));
    btnTestConnection->setEnabled(false);

    FTestThread = std::make_unique<TWorker>();
    // Made here, on the main thread; the worker only asks it.
    FTestThread->Provider = CreateAIProvider(settings);
    const std::shared_ptr<TVmAIProvider> provider = FTestThread->Provider;
    const std::weak_ptr<std::atomic<bool>> token = FTestThread->Cancelled;
    TfrmSettingsAI* self = this;
    // The thread never touches self. Only the queued main-thread call uses it, and only after the
    // token proves the worker was neither cancelled nor dropped.
    FTestThread->Thread = std::thread([provider, token, self] {
        QString result;
        // A null provider (from CreateAIProvider) is reported as an error text. An empty result
        // means success.
        if (!provider)
            result = QStringLiteral("Unknown provider");
        else
            try {
                result = provider->TestConnection();
            } catch (const std::exception& e) {
                result = ErrorText(e);
            }
        // The page waits for this thread before it goes, and cancels the
        // token first: a live token means a live page.
        QueueOnMainThread([token, self, result] {
            const auto t = token.lock();
            if (t && !*t)
                self->TestDone(result);
        });
    });
}

// Ignored once StopAll has begun. The join only waits for the thread's return, since it has
// already queued this call.
void TfrmSettingsAI::TestDone(const QString& Result)
{
    if (FDestroying)
        return;
    if (FTestThread) {
        FTestThread->Thread.join();
        FTestThread.reset();
    }
    // An empty result means the connection worked.
    if (Result.isEmpty()) {
        SetTextColor(lblTestResult, kGreen);
        lblTestResult->setText(tr("Connected!"));
    } else {
        SetTextColor(lblTestResult, kRed);
        lblTestResult->setText(Result);
    }
    btnTestConnection->setEnabled(true);
}

void TfrmSettingsAI::btnRefreshModelsClick()
{
    // Applying first stores the typed address before the query uses it.
    ObjectFromGui();
    FetchModelsAsync();
}

void TfrmSettingsAI::FetchModelsAsync()
{
    // Only one fetch runs at a time, and none runs without an address. The button shows "..." and
    // stays disabled until FetchDone.
    if (FFetchThread || edtServerURL->text().isEmpty())
        return;
    btnRefreshModels->setEnabled(false);
    btnRefreshModels->setText(QStringLiteral("..."));
    const QString url = edtServerURL->text();
    FFetchThread = std::make_unique<TWorker>();
    const std::shared_ptr<std::atomic<bool>> cancelled = FFetchThread->Cancelled;
    const std::weak_ptr<std::atomic<bool>> token = cancelled;
    TfrmSettingsAI* self = this;
    FFetchThread->Thread = std::thread([url, cancelled, token, self] {
        // The ComfyUI model paths, for either local server.
        const auto stop = [cancelled] { return cancelled->load(); };
        const QStringList checkpoints = TVmAIProviderComfyUI::QueryCheckpoints(url, {}, stop);
        const QStringList upscalers = cancelled->load() ? QStringList()
                                                        : TVmAIProviderComfyUI::QueryUpscaleModels(url, {}, stop);
        QueueOnMainThread([token, self, checkpoints, upscalers] {
            const auto t = token.lock();
            if (t && !*t)
                self->FetchDone(checkpoints, upscalers);
        });
    });
}

// Ignored during the end; otherwise it joins and drops the worker before refilling.
void TfrmSettingsAI::FetchDone(const QStringList& Checkpoints, const QStringList& UpscaleModels)
{
    if (FDestroying)
        return;
    if (FFetchThread) {
        FFetchThread->Thread.join();
        FFetchThread.reset();
    }
    // Refilling applies nothing.
    Refill(cmbModel, Checkpoints);
    Refill(cmbUpscaleModel, UpscaleModels);
    // Example: 3 upscalers give "3 upscale model(s) available". The label shows only while
    // upscaling is off or absent.
    lblUpscaleModel->setText(UpscaleModels.isEmpty() ? tr("No upscale models found")
                                                     : tr("%1 upscale model(s) available").arg(UpscaleModels.size()));
    btnRefreshModels->setEnabled(true);
    btnRefreshModels->setText(tr("Refresh"));
}

/* --------------------------------------------------- progress and cache */

void TfrmSettingsAI::UpdateBatchStatus()
{
    // Outside background mode the poll stops and the label is cleared.
    const bool background = radBackground->isChecked();
    if (!background) {
        tmrBatchStatus->stop();
        lblBatchStatus->clear();
        return;
    }
    if (!tmrBatchStatus->isActive())
        tmrBatchStatus->start();
    const TAIBatchProgress p = FEngine ? FEngine->BatchProgress() : TAIBatchProgress();
    // Example: running with 3 of 10 done and 2 skipped shows "Processing: 3/10 (2 cached)". A
    // finished run with Processed > 0 shows the done line; otherwise the label is empty.
    if (p.Running)
        lblBatchStatus->setText(tr("Processing: %1/%2 (%3 cached)").arg(p.Processed).arg(p.Total).arg(p.Skipped));
    else if (p.Processed > 0)
        lblBatchStatus->setText(tr("Done: %1 processed, %2 cached").arg(p.Processed).arg(p.Skipped));
    else
        lblBatchStatus->clear();
}

QString TfrmSettingsAI::CacheSizeText(double MB)
{
    // One decimal in the user's locale; for example, 12.34 MB in an English locale shows as
    // "12.3".
    return tr("Cache size: %1 MB").arg(QLocale().toString(MB, 'f', 1));
}

void TfrmSettingsAI::UpdateCacheSize()
{
    Assert(FEngine != nullptr, QStringLiteral("TfrmSettingsAI.UpdateCacheSize: no engine"));
    lblCacheFolder->setText(QDir::toNativeSeparators(FEngine->CacheFolder()));
    lblCacheSize->setText(CacheSizeText(FEngine->CacheSizeMB()));
}

void TfrmSettingsAI::btnClearCacheClick()
{
    Assert(FEngine != nullptr, QStringLiteral("TfrmSettingsAI.btnClearCacheClick: no engine"));
    // Nothing is deleted unless the user answers yes; the size is then read again.
    if (!MesajYesNo(tr("Delete all cached AI-generated images?")))
        return;
    FEngine->ClearCache();
    UpdateCacheSize();
}

QString TfrmSettingsAI::HelpURL()
{
    // Trailing slashes are stripped so the joined path has exactly one; for example, "Home/"
    // becomes "Home/help/ai-setup.html". Without AppData only the relative path remains.
    QString home = AppData ? AppData->ProductHome : QString();
    while (home.endsWith(QLatin1Char('/')))
        home.chop(1);
    return home + QStringLiteral("/help/ai-setup.html");
}

void TfrmSettingsAI::btnHelpClick()
{
    ExecuteURL(HelpURL());
}

/* ------------------------------------------------------------- the end */

void TfrmSettingsAI::StopAll()
{
    // FDestroying goes first, so TestDone, FetchDone, Refresh and later end paths ignore anything
    // that arrives. The timers stop so no debounced apply or poll fires after this point.
    FDestroying = true;
    FApplyTimer->stop();
    tmrBatchStatus->stop();
    // Cancels the workers' transfers, then waits for them.
    StopWorker(FTestThread);
    StopWorker(FFetchThread);
}

// Runs from the container's destructor while its controls still exist, which is the last moment a
// waiting edit can be read. Clearing Container tells FormDestroy that the page was already
// handled.
void TfrmSettingsAI::ContainerGoing()
{
    // The controls still live: a typed value that waits is handed over.
    if (!FDestroying)
        ApplyPending();
    StopAll();
    Container = nullptr;
}

void TfrmSettingsAI::ApplyPending()
{
    // Only a debounced address or key edit that is still waiting is applied.
    if (FApplyTimer->isActive())
        SettingChanged();
}

void TfrmSettingsAI::Refresh()
{
    // Skipped while an edit is pending, so reloading on show does not overwrite text the user has
    // just typed.
    if (FDestroying || !FEngine || FApplyTimer->isActive())
        return;
    Initializing = true;
    GuiFromObject();
    Initializing = false;
}

void TfrmSettingsAI::FormDestroy()
{
    // Live means the panel still exists and no end has started; only then is there a waiting edit
    // to apply and a panel to take back.
    const bool live = !FDestroying && Container;
    if (live)
        ApplyPending();
    StopAll();
    // Without its Container the page was applied when the Container went.
    if (!live)
        return;
    auto* container = static_cast<TPageContainer*>(Container);
    // The callbacks are cleared before the reparent, so the panel's destruction with the form
    // calls neither ContainerGoing nor Refresh.
    container->OnGoing = nullptr;
    container->OnShown = nullptr;
    Container->setParent(this); // destroyed with the form
}

void InstallAISettingsPage()
{
    RegisterSettingsPage(QStringLiteral("tabAI"),
                         {[](QWidget* Tab) -> QWidget* {
                              // Without a main window, monitors or AI engine, no page is made and
                              // the factory returns null.
                              IVmAIEngine* engine =
                                  frmVelora && frmVelora->Monitors() ? frmVelora->Monitors()->AIEngine() : nullptr;
                              if (!engine)
                                  return nullptr;
                              return TfrmSettingsAI::CreateParented(Tab, engine)->Container;
                          },
                          [](QWidget* Page, bool Active) {
                              // The page's form lives beside its Container on the tab.
                              auto* page = Page && Page->parentWidget()
                                               ? Page->parentWidget()->findChild<TfrmSettingsAI*>(
                                                     QString(), Qt::FindDirectChildrenOnly)
                                               : nullptr;
                              // On activation the cache size and batch status are read again; on
                              // deactivation a waiting address or key edit is applied.
                              if (Active && page) {
                                  page->UpdateCacheSize();
                                  page->UpdateBatchStatus();
                              } else if (page) {
                                  page->ApplyPending();
                              }
                          }});
}
