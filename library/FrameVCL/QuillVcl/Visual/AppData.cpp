/*
 * Holds the GUI half of the application singleton. It makes the QApplication when the program has
 * none and installs the tool-tip filter. It tracks the main window, the forms the application owns
 * and the log window, and frees them in reverse order at the end. It enforces a single running
 * instance through a listening server, with hand-off of a second start's command line. The rest
 * covers session-end and display-loss saving, start at login, restart, priority, minimize and
 * restore, fonts and hints, file dialogs, version numbers and the first-run registry keys.
 */
#include "QuillVcl/Visual/AppData.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QPalette>
#include <QToolTip>
#include <sys/resource.h>
#include <unistd.h>
#include <cstdio>

#include "Platform/AppFolders.h"
#include "Platform/DesktopIntegration.h"
#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "Platform/SessionEnd.h"
#include "Platform/Shell.h"
#include "Platform/WindowStack.h"
#include "Platform/WindowState.h"
#include "QuillCore/IniEngine.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/ExeVersion.h"
#include "QuillVcl/Common/LogViewer.h"
#include "QuillVcl/Common/Registry.h"
#include "QuillVcl/Common/Translate.h"
#include "QuillVcl/Visual/LogForm.h"
#include "QuillVcl/Visual/WindowsOfMain.h"

namespace {

// Swallows tool tips while hints are off; otherwise a widget's own tip
// stays up for the hide pause (unless the widget sets its own duration).
class THintFilter : public QObject {
public:
    using QObject::QObject;
    // False swallows every tool-tip event; SetHintType writes it.
    bool Enabled = true;
    // Milliseconds a tip stays up; 0 or less leaves Qt's own timing. SetHideHint writes it.
    int HidePause = 0;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::ToolTip) return QObject::eventFilter(o, e);
        // Returning true consumes the event, so no tip appears at all.
        if (!Enabled) return true;
        auto* w = qobject_cast<QWidget*>(o);
        // Only widgets with their own tip text and no duration of their own (negative
        // toolTipDuration) get the pause, e.g. 3000 keeps the tip up for three seconds.
        if (HidePause > 0 && w && !w->toolTip().isEmpty() && w->toolTipDuration() < 0) {
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), w->toolTip(), w, QRect(), HidePause);
            return true;
        }
        return QObject::eventFilter(o, e);
    }
};

// Arguments for a QApplication made here (the program made none).
int gArgc = 1;
// QApplication keeps references to argc and argv, so they sit in static storage that outlives it.
char gArg0[] = "velora";
char* gArgv[] = {gArg0, nullptr};

}  // namespace

// Null when AppData is null or is an application object of another type.
TAppData* TAppData::Instance() { return dynamic_cast<TAppData*>(AppData); }

TAppData* CreateAppData(const QString& aAppName, const QString& WindowClassName, bool MultiThreaded)
{
    Assert(AppData == nullptr, QStringLiteral("AppData already created! Only one instance allowed (Singleton)."));
    TAppData* app = TAppDataCore::Create<TAppData>(aAppName, WindowClassName, MultiThreaded);
    // This global is the one Instance, FreeAppData and the destructor read.
    AppData = app;
    return app;
}

void FreeAppData()
{
    // Deleting runs the destructor, which already clears AppData when it is this object; the reset
    // below covers any other case.
    TAppDataCore* app = AppData;
    delete app;
    AppData = nullptr;
}

/* ------------------------------------------------------------- creation */

TAppData::TAppData(const QString& aAppName, const QString& WindowClassName, bool MultiThreaded)
    : QObject(nullptr), TAppDataCore(aAppName, WindowClassName, MultiThreaded)
{
    Assert(SingleInstClassName().size() < 64, QStringLiteral("The single-instance name must be shorter than 64 characters."));
    // The application object has to exist before the event filter and the tool-tip palette below
    // can be set.
    if (!QCoreApplication::instance()) new QApplication(gArgc, gArgv);
    auto* filter = new THintFilter(this);
    qApp->installEventFilter(filter);
    // The filter is parented to this object; the hint setters cast this pointer back to reach it.
    FHintFilter = filter;
    SetApplicationTitle(aAppName);
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, QColor(144, 192, 192));
    tips.setColor(QPalette::ToolTipText, Qt::black);
    QToolTip::setPalette(tips);
}

void TAppData::AfterConstruction()
{
    // The settings call the hint setters, which is why the filter must already exist from the
    // constructor.
    TAppDataCore::AfterConstruction();  // settings, through our setters
    LogVerb(QStringLiteral("Starting translator..."));
    Translator = std::make_unique<TTranslator>(this);
    // When RunningHome is true, no previous translation is loaded.
    if (!RunningHome()) Translator->LoadLastTranslation();
    LogVerb(GetAppName() + GetVersionInfoV() + QStringLiteral(" started."));
}

TAppData::~TAppData()
{
    // The handlers go first, so a session end or display loss during teardown cannot call into a
    // half-destroyed object.
    SetSessionEndHandler(nullptr);
    SetDisplayLostHandler(nullptr);
    // The forms' and the translator's settings reach the INI file in one save.
    TIniFile::BeginBatch();
    // Forms are freed before the log window and the translator, all inside the one batch.
    DestroyOwnedForms();
    if (FFormLog) {
        TQuillForm::Free(FFormLog);
        FFormLog = nullptr;
    }
    Translator.reset();
    // A failed save is reported on stderr because a destructor must not let the exception out.
    try {
        TIniFile::EndBatch();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Cannot save the settings: %s\n", e.what());
    }
    // Closing the server frees the single-instance name for the next start.
    if (FServer) FServer->Close();
    // Unlike FreeAppData, this clears the global only when it points at this object.
    if (AppData == this) AppData = nullptr;
}

void TAppData::BeforeMainForm()
{
    // Must run before the main form exists and before any font is recorded; the log window it
    // makes here is then application-owned.
    Assert(ApplicationMainForm() == nullptr, QStringLiteral("MainForm already exists!"));
    Assert(!FFont.has_value(), QStringLiteral("AppData.Font already assigned!"));
    FormLog();
}

void TAppData::SetUpMainForm(QWidget* Form, bool /*MainFormOnTaskbar*/, bool Show, TAutoState AutoState)
{
    SetApplicationMainForm(Form);
    // Listed so that DestroyOwnedForms frees it, last of all, since it is the first entry.
    FForms.emplace_back(Form);
    auto* base = qobject_cast<TQuillForm*>(Form);
    if (base) {
        base->SetAutoState(AutoState);
        // With asNone, no saved position or state is loaded.
        if (AutoState != asNone) base->LoadForm();
        // Closing the main window ends the loop.
        connect(base, &TQuillForm::Closed, this, [](TCloseAction a) {
            // Only caHide and caFree end the loop; other close actions leave the program running.
            if (a == caHide || a == caFree) QCoreApplication::quit();
        });
    }
    // For the main form this records its font as the application font.
    ApplyFormSettings(Form);
    // StartMinim wins over Show: the window starts minimized instead.
    if (StartMinim) Minimize();
    else if (Show) Form->show();
    if (base) {
        // The empty caption replaces the "Initializing form" caption that ApplyFormSettings set.
        TQuillForm::MainFormCaption(QString());
        base->PostInitializeMessage();
    }
    // From here on this is the running instance.
    StartListening();
    SetSessionEndHandler([this](TSessionEnd kind) {
        // Written before the close touches the display.
        if (kind == TSessionEnd::Terminate) SaveBeforeClosing();
        // Only Terminate quits the loop; other kinds just let each form end its session.
        EndSession(kind == TSessionEnd::Terminate);
    });
    // The X server gone: what the end writes (every window's state, the log
    // window's and the translator's settings, the application's), in one save
    // per file. A program with more to write adds to it.
    SetDisplayLostHandler([this] {
        // The batch object groups every write below into one save per file until it goes out of
        // scope; EndSession(false) does not quit.
        const TIniBatch batch;
        EndSession(false);
        if (FFormLog) FFormLog->SaveSettings();
        if (Translator) Translator->SaveLanguage();
        SaveSettings();
    });
    if (RunningFirstTime()) WriteFirstRunRegistry();
}

QWidget* TAppData::BeforeForm(QWidget* Owner, bool CreateBeforeMainForm, bool IsLogWindow)
{
    // Returns the owner, or null for the log window so that it never has an owner.
    if (!CreateBeforeMainForm && !ApplicationMainForm())
        throw Exception(QStringLiteral("Probably you forgot to create the main form with AppData.CreateMainForm!"));
    return IsLogWindow ? nullptr : Owner;
}

void TAppData::SetUpForm(QWidget* Form, bool Show, TAutoState AutoState, QWidget* Owner, bool Parented, bool AppOwned)
{
    // Only application-owned forms are freed by DestroyOwnedForms; the rest stay with their owner.
    if (AppOwned) FForms.emplace_back(Form);
    auto* base = qobject_cast<TQuillForm*>(Form);
    if (base) base->Loaded();
    if (Owner && Parented) {
        // Parented embeds the form as a plain child widget of Owner, centred on it.
        Form->setParent(Owner, Qt::Widget);
        CenterChild(Form, Owner);
    }
    ApplyFormSettings(Form);
    if (base) {
        base->SetAutoState(AutoState);
        if (AutoState != asNone) base->LoadForm();
    }
    if (Show) Form->show();
    if (base) base->FormPostInitialize();
    // The translation is applied last, after the form is shown and post-initialized.
    if (Translator) Translator->LoadTranslation(Form, false);
}

void TAppData::ApplyFormSettings(QWidget* Form)
{
    auto* base = qobject_cast<TQuillForm*>(Form);
    const bool isMain = Form == ApplicationMainForm();
    if (base && isMain) TQuillForm::MainFormCaption(QStringLiteral("Initializing form ") + Form->objectName());
    Form->setProperty("ShowHint", HintType() != htOff);
    // The main form's font becomes the application font; other forms take that font once one is
    // recorded.
    if (isMain) SetFont(Form->font());
    else if (FFont) Form->setFont(*FFont);
    // Opacity is pulled into 0..255, e.g. 300 becomes 255 (opaque) and 128 gives about 0.5 on a
    // plain widget.
    const int opacity = std::clamp(Opacity, 0, 255);
    if (base) {
        base->SetAlphaBlendValue(opacity);
        base->SetAlphaBlend(opacity < 255);
    } else {
        Form->setWindowOpacity(opacity < 255 ? opacity / 255.0 : 1.0);
    }
}

void TAppData::Run()
{
    if (StartMinim) Minimize();
    QApplication::exec();
    // Forms are freed as soon as the loop returns, so the destructor later finds the list empty.
    DestroyOwnedForms();
}

void TAppData::DestroyOwnedForms()
{
    while (!FForms.empty()) {
        // Popped from the back, so forms go in reverse order of registration; a QPointer that went
        // null means the form was already deleted elsewhere.
        QPointer<QWidget> form = FForms.back();
        FForms.pop_back();
        if (!form) continue;
        if (auto* base = qobject_cast<TQuillForm*>(form.data())) TQuillForm::Free(base);
        else delete form.data();
    }
}

QList<QWidget*> TAppData::OwnedForms() const
{
    QList<QWidget*> out;
    // Forms that were destroyed elsewhere are left out.
    for (const QPointer<QWidget>& f : FForms)
        if (f) out.append(f.data());
    return out;
}

void TAppData::EndSession(bool Quit)
{
    for (const QPointer<QWidget>& f : FForms)
        if (auto* base = qobject_cast<TQuillForm*>(f.data())) base->EndSession();
    if (FFormLog) FFormLog->EndSession();
    // Quitting comes after every form and the log window have ended their sessions.
    if (Quit) QCoreApplication::quit();
}

void TAppData::ShowModal(QWidget* Form)
{
    // Application-modal but not blocking: this returns right after showing the form.
    Form->setWindowModality(Qt::ApplicationModal);
    Form->show();
    Form->raise();
    Form->activateWindow();
}

void TAppData::CenterFormOnMainFormMonitorOf(QWidget* Form) { CenterFormOnMainFormMonitor(Form); }

TfrmRamLog* TAppData::FormLog()
{
    Assert(RamLog != nullptr, QStringLiteral("RamLog not created!"));
    // A second call only shows the existing window.
    if (FFormLog) {
        FFormLog->show();
    } else {
        QWidget* main = ApplicationMainForm();
        // Made before the main form, the log window is application-owned; asPosOnly is the auto
        // state it uses.
        CreateForm(FFormLog, false, asPosOnly, nullptr, false, main == nullptr);
        Assert(FFormLog->Log != nullptr, QStringLiteral("The log window has no log viewer!"));
        // The viewer reads the shared in-memory log instead of keeping its own.
        FFormLog->Log->AssignExternalRamLog(RamLog);
        if (main) FFormLog->setFont(main->font());
    }
    Assert(FFormLog != ApplicationMainForm(), QStringLiteral("Sanity check! The Log should not be the MainForm!"));
    return FFormLog;
}

void TAppData::RaiseIfStillInitializing()
{
    // Throws only while AppData exists and Initializing is set; without AppData it does nothing.
    if (AppData && Initializing)
        throw Exception(QStringLiteral("Application not properly initialized.\n\nPLEASE REPORT the steps necessary to "
                                       "reproduce this bug and restart the application."));
}

/* -------------------------------------------------------- single instance */

bool TAppData::StartListening()
{
    // A server that already listens is kept and reported as success.
    if (FServer && FServer->IsListening()) return true;
    if (!FServer) {
        FServer = new TSingleInstanceServer(SingleInstClassName(), this);
        // Each hand-off is answered by ExtractData, which also queues the restore and the
        // InstanceData signal.
        FServer->OnMessage = [this](THandOffMessage& msg) {
            QString text;
            ExtractData(msg, text);
        };
    }
    return FServer->Listen();
}

bool TAppData::InstanceRunning()
{
    // This process already serves the name, so it is the running instance.
    if (FServer && FServer->IsListening()) return false;
    const QString name = SingleInstClassName();
    // Connecting succeeds only when another process is serving the name.
    if (SingleInstanceConnects(name)) return true;
    // Getting the name makes this process the first instance.
    if (StartListening()) return false;
    // Another instance holds the lock: it is starting; wait for its socket.
    for (int i = 0; i < 60; ++i) {
        if (SingleInstanceConnects(name)) return true;
        if (!SingleInstanceLockHeld(name)) return !StartListening();
        ::usleep(50000);
    }
    return true;
}

void TAppData::ResurrectInstance(const QString& CommandLine)
{
    QString text = CommandLine;
    // A relative file argument is made absolute against this process's folder, since the first
    // instance may run elsewhere; e.g. "notes.txt" in /home/u becomes "/home/u/notes.txt". Options
    // starting with '-' and an empty line pass as they are.
    if (!text.isEmpty() && !text.startsWith(QLatin1Char('-')) && QDir::isRelativePath(text))
        text = QDir::current().absoluteFilePath(text);
    SendHandOff(SingleInstClassName(), CopyDataID, text);
}

bool TAppData::ExtractData(THandOffMessage& Msg, QString& FirstInstance)
{
    FirstInstance.clear();
    // Messages with another tag are ignored and their Result is left alone.
    if (Msg.Tag != CopyDataID) return false;
    Msg.Result = kCopyDataAnswer;
    if (Msg.Data.size() > 0) FirstInstance = DecodeHandOffText(Msg.Data);
    // Answered at once; the restore and what the file brings (a box among
    // it) run afterwards from the event loop, so the second start never
    // waits on them, and only when the second start heard the answer.
    Msg.Taken = [this, text = FirstInstance] {
        if (ApplicationMainForm()) Restore();
        if (!text.isEmpty())
            QMetaObject::invokeMethod(this, [this, text] { emit InstanceData(text); }, Qt::QueuedConnection);
    };
    // True only when the hand-off carried text.
    return !FirstInstance.isEmpty();
}

/* ------------------------------------------- start at login, restart, removal */

bool TAppData::RunFileAtStartUp(const QString& FilePath, bool Active)
{
    try {
        // "/opt/x/app.sh" gives "app"; a path with no base name, such as "", gives an empty name
        // and so false.
        const QString name = QFileInfo(FilePath).completeBaseName();
        if (name.isEmpty()) return false;
        return SetAutostart(name, name, FilePath, Active);
    } catch (...) {
        return false;
    }
}

bool TAppData::RunSelfAtStartUp(bool Active) { return RunFileAtStartUp(ExecutablePath(), Active); }

void TAppData::Restart()
{
    if (FServer) FServer->Close();  // the new process must be able to listen
    // Restarts with the same arguments minus the program name and no working folder.
    Shell().StartProgram(ExecutablePath(), QCoreApplication::arguments().mid(1), QString());
    QCoreApplication::quit();
}

void TAppData::SelfDelete()
{
    const QByteArray exe = QFile::encodeName(ExecutablePath());
    // A failed delete is logged, and the program quits anyway.
    if (::unlink(exe.constData()) != 0) LogError(QStringLiteral("Cannot delete the program file: ") + ExecutablePath());
    QCoreApplication::quit();
}

void TAppData::SetMaxPriority()
{
    // RLIMIT_NICE allows a nice value down to 20 - limit.
    rlimit lim{};
    int lowest = 0;
    if (::getrlimit(RLIMIT_NICE, &lim) == 0) {
        // No limit counts as 40, which gives -20; a limit of 0 gives 20, clamped to 19, and a
        // limit of 25 gives -5.
        const long cur = lim.rlim_cur == RLIM_INFINITY ? 40 : long(lim.rlim_cur);
        lowest = int(std::clamp(20L - cur, -20L, 19L));
    }
    // Root may go to the strongest priority whatever the limit.
    if (::geteuid() == 0) lowest = -20;
    // getpriority can legitimately return -1, so errno is cleared first and checked afterwards.
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, 0);
    // The priority is only ever raised, never lowered.
    if (errno == 0 && lowest < now) ::setpriority(PRIO_PROCESS, 0, lowest);
}

void TAppData::Minimize()
{
    QWidget* main = ApplicationMainForm();
    HideWindowsOfMain(main);
    if (main) main->showMinimized();
    // Recorded so that Run minimizes again and Restore can clear it.
    StartMinim = true;
}

void TAppData::Restore()
{
    QWidget* main = ApplicationMainForm();
    Assert(main != nullptr, QStringLiteral("MainForm not created! Call CreateMainForm first."));
    // The others first: the manager may focus each window it maps, so the
    // main window is mapped last, then raised and focused, whichever window
    // had the focus.
    ShowWindowsOfMain();
    if (main->isMinimized()) {
        main->showNormal();
    } else {
        main->show();
        // Minimized by the user through the manager, Qt not told yet.
        DeiconifyWindow(main);
    }
    main->raise();
    main->activateWindow();
    // Cleared so that a later Run does not minimize again.
    StartMinim = false;
}

void TAppData::HideFromTaskbar()
{
    // Does nothing while no main form exists.
    if (QWidget* main = ApplicationMainForm()) SetWindowSkipTaskbar(main, true);
}

/* ------------------------------------------------------------ appearance */

void TAppData::SetFont(const QFont& Value)
{
    const bool first = !FFont.has_value();
    FFont = Value;
    // The first font only records the main form's own font; later ones are pushed to every
    // top-level widget.
    if (first) return;
    for (QWidget* w : QApplication::topLevelWidgets()) w->setFont(Value);
}

void TAppData::SetHintType(THintType Value)
{
    TAppDataCore::SetHintType(Value);
    // The null check covers calls made before the constructor has installed the filter.
    if (auto* f = static_cast<THintFilter*>(FHintFilter)) f->Enabled = Value != htOff;
}

void TAppData::SetHideHint(int Value)
{
    TAppDataCore::SetHideHint(Value);
    if (auto* f = static_cast<THintFilter*>(FHintFilter)) f->HidePause = Value;
}

/* ------------------------------------------------- file dialogs and version */

bool TAppData::PromptForFileName(QString& FileName, bool SaveDialog, const QString& Filter, const QString& DefaultExt,
                                 const QString& Title, const QString& InitialDir)
{
    FileDialogRequest req;
    req.DialogKind = SaveDialog ? FileDialogRequest::Save : FileDialogRequest::Open;
    req.Title = Title;
    req.DefaultExt = DefaultExt;
    // An empty filter shows all files, and an empty folder falls back to the application data
    // folder.
    req.Filter = Filter.isEmpty() ? QStringLiteral("All files|*") : Filter;
    req.InitialDir = InitialDir.isEmpty() ? AppDataFolder() : InitialDir;
    req.FileName = FileName;
    const QStringList chosen = Dialogs().FileDialog(req);
    // On cancel it returns false and leaves FileName unchanged.
    if (chosen.isEmpty()) return false;
    FileName = chosen.first();
    // The remembered folder always ends with '/'.
    SetLastUsedFolder(QFileInfo(FileName).absolutePath() + QLatin1Char('/'));
    return true;
}

namespace {
QString InitialFolderOf(const QString& FileName)
{
    // Empty gives empty, so the dialog falls back to the data folder; a folder is used as it is,
    // and a file gives its folder, e.g. "/tmp/a.txt" gives "/tmp/".
    if (FileName.isEmpty()) return QString();
    if (QFileInfo(FileName).isDir()) return FileName;
    return QFileInfo(FileName).path() + QLatin1Char('/');
}
}  // namespace

bool TAppData::PromptToSaveFile(QString& FileName, const QString& Filter, const QString& DefaultExt, const QString& Title)
{
    return PromptForFileName(FileName, true, Filter, DefaultExt, Title, InitialFolderOf(FileName));
}

bool TAppData::PromptToLoadFile(QString& FileName, const QString& Filter, const QString& Title)
{
    return PromptForFileName(FileName, false, Filter, QString(), Title, InitialFolderOf(FileName));
}

QString TAppData::GetVersionInfo(bool ShowBuildNo)
{
    TVSFixedFileInfo fi{};
    if (!GetVersionInfoFile(ExecutablePath(), fi)) return QStringLiteral("N/A");
    QString s = QStringLiteral("%1.%2.%3").arg(fi.dwFileVersionMS >> 16).arg(fi.dwFileVersionMS & 0xFFFF).arg(fi.dwFileVersionLS >> 16);
    if (ShowBuildNo) s += QStringLiteral(".%1").arg(fi.dwFileVersionLS & 0xFFFF);
    return s;
}

QString TAppData::GetVersionInfoV() { return QStringLiteral(" v") + GetVersionInfo(false); }

int TAppData::GetVersionInfoMajor()
{
    TVSFixedFileInfo fi{};
    // 0 when the file has no version information; the same holds for the minor number.
    return GetVersionInfoFile(ExecutablePath(), fi) ? int(fi.dwFileVersionMS >> 16) : 0;
}

int TAppData::GetVersionInfoMinor()
{
    TVSFixedFileInfo fi{};
    return GetVersionInfoFile(ExecutablePath(), fi) ? int(fi.dwFileVersionMS & 0xFFFF) : 0;
}

namespace {
// The per-application key that both Read functions and WriteFirstRunRegistry use.
QString BrixwellKey(const QString& App) { return QStringLiteral("Software\\Brixwell\\") + App; }
}  // namespace

QString TAppData::ReadAppDataFolder(const QString& UninstalledApp)
{
    // Empty when the key or value is absent.
    return RegReadString(HKEY_CURRENT_USER, BrixwellKey(UninstalledApp), QStringLiteral("App data path"), QString());
}

QString TAppData::ReadInstallationFolder(const QString& UninstalledApp)
{
    return RegReadString(HKEY_CURRENT_USER, BrixwellKey(UninstalledApp), QStringLiteral("Install path"), QString());
}

void TAppData::WriteFirstRunRegistry()
{
    const QString app = GetAppName();
    const QString uninstall = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + app;
    RegWriteString(HKEY_CURRENT_USER, uninstall, QStringLiteral("DisplayName"), app);
    // The uninstall entry gets the display name and the uninstaller path; the application's own
    // key gets the two folders that the Read functions return.
    RegWriteString(HKEY_CURRENT_USER, uninstall, QStringLiteral("UninstallString"), AppFolder() + QStringLiteral("Uninstall.exe"));
    RegWriteString(HKEY_CURRENT_USER, BrixwellKey(app), QStringLiteral("App data path"), AppDataFolder());
    RegWriteString(HKEY_CURRENT_USER, BrixwellKey(app), QStringLiteral("Install path"), AppFolder());
}
