#include "FormStarter.h"

#include "FormConfig.h"
#include "Platform/SaverScreen.h"
#include "Platform/SessionEnd.h"
#include "QuillCore/IniEngine.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/LogForm.h"
#include "Vcl/Imaging/Graphic.h"
#include "uPasswordUtils.h"
#include "uSpawnForms.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

// How long the end of a show waits for a decode still running.
constexpr int kDecodeEndWaitMs = 250;

}  // namespace

TfrmStarter* frmStarter = nullptr;

TfrmStarter::TfrmStarter(QWidget* Owner) : TQuillForm(Owner, asNone)
{
    setObjectName(QStringLiteral("frmStarter"));
    setWindowTitle(QStringLiteral("ScreenSaver starter"));
    setWindowFlags(Qt::Tool);
    frmStarter = this;
    // The show's close is never refused: the session's locker owns the password.
    OnCloseQuery = [] { return VerifyScreenSaverPassword(0); };
}

TfrmStarter::~TfrmStarter()
{
    DoDestroy();
    if (frmStarter == this)
        frmStarter = nullptr;
}

void TfrmStarter::EndProgram()
{
    if (FEnding)
        return;
    FEnding = true;
    // Not from inside the caller's event handler: the window that asked may go.
    QTimer::singleShot(0, this, [this] { close(); });
}

void TfrmStarter::FormPostInitialize()
{
    auto* saver = new TScreenSaver;
    ScreenSaverObj = saver;
    try {
        saver->LoadPlaylist();
    } catch (const std::exception& e) {
        saver->LoadError = QStringLiteral("Unexpected error while loading playlist (") + ExceptionClassName(e) +
                           QStringLiteral("): ") + QString::fromUtf8(e.what()) + QStringLiteral("\r\n") +
                           saver->PathPlaylist;
        if (AppData)
            AppData->LogError(saver->LoadError);
    }
    saver->LoadINIFile();
    saver->SetScreenSaverMode(Switches);
    saver->OnCloseRequest = [this] { EndProgram(); };
    TAppData* app = TAppData::Instance();

    if (saver->Mode == ssConfigure && app) {
        // The load messages beside the dialog, when the load of a stored
        // playlist left any: an empty log window says nothing, and a first
        // start (none stored yet) has nothing to complain about.
        app->SetShowLogOnError(true);
        if (!saver->PathPlaylist.isEmpty() && (!saver->PlaylistLoaded || !saver->LoadError.isEmpty()))
            app->FormLog();
    }
    switch (saver->Mode) {
    case ssPassword:
        ChangeScreenSaverPassword();
        EndProgram();
        break;
    case ssPreview:
        FPreview = std::make_unique<TPreviewRun>(saver, saver->PreviewHandle);
        if (!FPreview->Valid()) {
            EndWithoutWindow();
            break;
        }
        FPreview->OnEnd = [this] { EndProgram(); };
        FPreview->Start();
        break;
    case ssConfigure:
        app->CreateForm(FConfig, true, asPosOnly);
        FConfig->OnEndProgram = [this] { EndProgram(); };
        break;
    case ssRun:
        if (Switches.Host == TSaverHost::Standalone) {
            FGrab = SpawnForms(saver);
        } else {
            FModule = std::make_unique<TModuleShow>(saver, Switches.Host == TSaverHost::Root ? 0 : Switches.HostWindow);
            if (!FModule->Valid()) {
                EndWithoutWindow();
                break;
            }
            FModule->OnHostGone = [this] { EndProgram(); };
            FModule->Start();
        }
        break;
    }
}

void TfrmStarter::EndWithoutWindow()
{
    std::fprintf(stderr, "velorass: the window to draw into does not exist.\n");
    if (AppData)
        AppData->LogError(QStringLiteral("The window to draw into does not exist."));
    ExitCode = 1;
    EndProgram();
}

void TfrmStarter::FormDestroy()
{
    FGrab.reset();
    FPreview.reset();
    FModule.reset();
    delete ScreenSaverObj;  // writes the settings in the configuration mode
    ScreenSaverObj = nullptr;
}

TAppData* CreateScreenSaverAppData()
{
    // Multi-threaded log: the monitors' pictures decode on the work pool,
    // and a load that fails logs from there.
    return CreateAppData(QStringLiteral("Velora ScreenSaver"), QString(), true);
}

int StartScreenSaver(const QStringList& Args)
{
    TfrmStarter::Switches = ParseScreenSaverSwitches(Args, qEnvironmentVariable("XSCREENSAVER_WINDOW"));
    if (TfrmStarter::Switches.UsageError) {
        std::fprintf(stderr, "%s\n", qPrintable(ScreenSaverUsage()));
        return 2;
    }
    TfrmStarter::ExitCode = 0;
    // The suite's version, as the other programs carry it (title, log).
    if (QCoreApplication::applicationVersion().isEmpty())
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    TAppData* app = CreateScreenSaverAppData();
    // Only the settings dialog changes the INI file; a show never does.
    if (TfrmStarter::Switches.Mode != ssConfigure)
        SetIniFileReadOnly(TAppDataCore::IniFile());
    app->CreateMainForm<TfrmStarter>(false, false, asNone);
    // The X server gone while the settings dialog is open: what its end
    // writes, the saver's settings too.
    if (TfrmStarter::Switches.Mode == ssConfigure)
        SetDisplayLostHandler([base = DisplayLostHandler()] {
            const TIniBatch batch;
            if (base) base();
            if (ScreenSaverObj) ScreenSaverObj->SaveINIFile();
        });
    if (TfrmStarter::Switches.Mode != ssConfigure)
        app->SetShowLogOnError(false);  // no log window over a show
    app->Run();
    // The settings dialog's windows go next: what they would write is on disk first.
    if (TfrmStarter::Switches.Mode == ssConfigure) SaveBeforeClosing();
    // A pass may still decode inside the loader, which logs into the
    // application data. A show's settings are read-only: when the decode
    // takes longer than a moment the process ends here, before the
    // application data and the static objects go. The settings dialog
    // decodes nothing; should it, its settings are saved after the wait.
    const bool settingsWritten = TfrmStarter::Switches.Mode == ssConfigure;
    if (!WaitForPassDecodes(settingsWritten ? -1 : kDecodeEndWaitMs)) {
        std::fflush(nullptr);
        std::_Exit(TfrmStarter::ExitCode);
    }
    FreeAppData();
    SetIniFileReadOnly(QString());
    return TfrmStarter::ExitCode;
}
