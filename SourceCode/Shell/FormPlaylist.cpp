/*
 * Hosts the playlist grid and a TPlaylistActions command set inside one movable Container panel,
 * and ties both to the main window reached through the global frmVelora. The constructor builds
 * the grid and commands, then points the commands' Host callbacks and the grid's events at this
 * form. Initialize must run once after creation: it reads the INI section, applies the display
 * actions and either attaches the Container to the main window or floats it in this window.
 * LoadPlaylist stops the monitors' running plug-ins, auto-saves the current playlist, loads the
 * new one and restarts what ran, whether or not the load succeeded. Settings go back to the INI
 * section in FormDestroy or SaveAtDisplayLost.
 */
#include "FormPlaylist.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "FormPlaylistActions.h"
#include "InternetLabel.h"
#include "ShellSettings.h"
#include "MainForm.h"
#include "PluginBase.h"
#include "VmMonitors.h"
#include "VmMonitorsPnl.h"
#include "VmPlayList.h"
#include "VmRecentStack.h"
#include "VmMainIni.h"
#include "VmWallpaperListIO.h"
#include "uInitialization.h"
#include "QuillCore/IO.h"
#include "QuillCore/Internet.h"
#include "QuillVcl/Common/CursorGuard.h"
#include "Platform/Dialogs.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/IO.h"
#include "QuillVcl/Common/IniFile.h"
#include "QuillVcl/Common/Shell.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/CountDown.h"

// Set elsewhere; the destructor clears it only while it still points at the instance being
// destroyed.
TfrmPlaylist* frmPlaylist = nullptr;

namespace {
const QString kSection = QString::fromLatin1(LastPlaylistSection);

// What ran on each monitor before a load stopped it.
struct RRunning {
    // The monitor whose plug-in was found; RestartPlugins reads the plug-in from it again rather
    // than keeping the plug-in pointer.
    TVmMonitorEx* Monitor = nullptr;
    // True when the plug-in's status was asRunning at the time of the snapshot.
    bool Plugin = false;
    // True when the plug-in is a TPluginBaseStatic whose count-down timer exists and was enabled.
    bool CountDown = false;
};

// Snapshots, before StopAll, which monitors had something going: monitors with no plug-in, and
// plug-ins neither running nor counting down, are left out, and a null list yields an empty
// result.
QList<RRunning> RunningPlugins(TMonitorsEx* List)
{
    QList<RRunning> out;
    if (!List) return out;
    for (int i = 0; i < List->Count(); ++i) {
        TVmMonitorEx* m = List->Items(i);
        TPluginBase* p = m->PluginObj();
        if (!p) continue;
        RRunning r{m, p->Status() == asRunning, false};
        // Only the static plug-in kind carries a count-down, so other plug-ins keep CountDown
        // false.
        if (auto* s = dynamic_cast<TPluginBaseStatic*>(p)) r.CountDown = s->CntDown && s->CntDown->Enabled();
        if (r.Plugin || r.CountDown) out.append(r);
    }
    return out;
}

// Starts again only what the snapshot recorded and what is not already going: a monitor is started
// only if its plug-in now reports stopped, and a count-down only if its timer is currently
// disabled, so a second call starts nothing twice.
void RestartPlugins(const QList<RRunning>& Ran)
{
    for (const RRunning& r : Ran) {
        TPluginBase* p = r.Monitor->PluginObj();
        if (!p) continue;
        if (r.Plugin && p->Stopped()) r.Monitor->Start();
        if (auto* s = dynamic_cast<TPluginBaseStatic*>(p); s && r.CountDown && s->CntDown && !s->CntDown->Enabled())
            s->StarTQuillCountDown();
    }
}

// Key used to decide whether two paths name the same playlist. canonicalFilePath resolves links
// but is empty for a file that does not exist, so that case falls back to the absolute path.
QString SameFileKey(const QString& Path)
{
    const QFileInfo fi(Path);
    const QString canonical = fi.canonicalFilePath();
    return canonical.isEmpty() ? fi.absoluteFilePath() : canonical;
}
}  // namespace

// BuildControls must run before WireGrid, which hooks events on the PlayList it creates.
TfrmPlaylist::TfrmPlaylist(QWidget* Owner) : TQuillForm(Owner, asFull)
{
    setObjectName(QStringLiteral("frmPlaylist"));
    setWindowTitle(QStringLiteral("Playlist"));
    BuildControls();
    WireGrid();
}

TfrmPlaylist::~TfrmPlaylist()
{
    DoDestroy();
    // Another instance may have replaced the global by now; only a pointer to this one is cleared.
    if (frmPlaylist == this) frmPlaylist = nullptr;
}

void TfrmPlaylist::BuildControls()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    // Container holds everything the playlist shows; DetachPlaylist moves this one widget between
    // this window and the main window.
    Container = new QWidget(this);
    Container->setObjectName(QStringLiteral("Container"));
    root->addWidget(Container);
    auto* lay = new QVBoxLayout(Container);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->setSpacing(2);

    PlayList = new TPlayList(Container);
    PlayList->setObjectName(QStringLiteral("PlayList"));
    // Thumbnail cells of 192 by 126 pixels with a 5-pixel margin.
    PlayList->SetDefaultColWidth(192);
    PlayList->SetDefaultRowHeight(126);
    PlayList->SetThumbMargins(5);

    // The actions belong to this window (their checked state is kept with
    // it); their keys follow the container into the main window.
    Commands = new TPlaylistActions(PlayList, this, Container);
    lay->addWidget(Commands->ToolStrip);
    lay->addWidget(PlayList, 1);
    // However the splitter is restored, one full row of thumbnails and the
    // tool strip stay visible.
    PlayList->setMinimumHeight(PlayList->DefaultRowHeight() + 2 * PlayList->frameWidth() + 4);
    // Needs Commands to exist, since it copies its controls and actions into this form's fields.
    BindCommands();
}

// Copies the command set's widgets and actions into public fields so other code reaches them
// through the form, and fills the Host callbacks the command set calls for work it cannot do
// itself. Callbacks that use the main window test frmVelora first, so they do nothing before it
// exists or after it is gone.
void TfrmPlaylist::BindCommands()
{
    TPlaylistActions* c = Commands;
    ToolBar = c->ToolBar;
    SearchBox = c->SearchBox;
    PlaylistPopup = c->PlaylistPopup;
    pnlWaitDownload = c->pnlWaitDownload;
    lblDownloadWall2 = c->lblDownloadWall2;
    pnlWaitOpperation = c->pnlWaitOpperation;
    lblSlowOp = c->lblSlowOp;
    actShuffle = c->actShuffle;
    actShowNumbers = c->actShowNumbers;
    actShowDrive = c->actShowDrive;
    actShowPath = c->actShowPath;
    actShowExt = c->actShowExt;
    actShowName = c->actShowName;
    actShowResol = c->actShowResol;
    actShowThumbs = c->actShowThumbs;
    actAttach = c->actAttach;
    actAddFiles = c->actAddFile;

    c->Host.ShowStatus = [](const QString& Text) { ShowStatus(Text, true); };
    c->Host.ClearRecentStack = [] {
        if (frmVelora) ClearRecentStack(frmVelora->Monitors());
    };
    c->Host.AddRecentPlaylist = [](const QString& FileName) {
        if (frmVelora) frmVelora->AddRecentPlaylist(FileName);
    };
    c->Host.ApplyCurrentWallpaper = [this] { ApplyCurrent(); };
    c->Host.RestoreMainWindow = [] {
        if (frmVelora) frmVelora->RestoreVelora();
    };
    c->Host.ExternalEditor = [] { return ShellSettings().ExternalEditor(); };
    // Routes the Open command through LoadPlaylist below, so opening from the tool bar also stops
    // and restarts plug-ins and updates the recent lists.
    c->Host.LoadPlaylist = [this](const QString& Name) { LoadPlaylist(Name); };
    // The command passes Detach as the negation of actAttach's checked state.
    c->OnAttachToggled = [this](bool Detach) { DetachPlaylist(Detach, true); };
}

void TfrmPlaylist::WireGrid()
{
    // The count change and the soft position change both end in CurrentChanged, which refreshes
    // the main window's menus.
    PlayList->OnPlaylistLoaded = [this](TPlayList* Sender) { PlaylistLoaded(Sender); };
    PlayList->OnCountChanged = [this](TPlayList*) { CurrentChanged(); };
    PlayList->OnCurPosChangedSoft = [this](TPlayList*) { CurrentChanged(); };
    // Mouse clicks arrive at the viewport, not the grid, so both need the filter.
    PlayList->viewport()->installEventFilter(this);
    PlayList->installEventFilter(this);
}

bool TfrmPlaylist::eventFilter(QObject* Watched, QEvent* Event)
{
    // Enter in the grid and in the search box: the commands' key handling.
    if (Watched == PlayList->viewport() && Event->type() == QEvent::MouseButtonDblClick)
        QTimer::singleShot(0, this, [this] { ApplyCurrent(); });
    else if (Watched == PlayList->viewport() && Event->type() == QEvent::MouseButtonRelease)
        CurrentChanged();
    // Nothing is swallowed here: every event continues to the base filter.
    return TQuillForm::eventFilter(Watched, Event);
}

/* --------------------------------------------------------------- set-up */

void TfrmPlaylist::Initialize()
{
    // Reset first; ReadIni overwrites it from the INI value, which also defaults to 0.
    Commands->AddFilesHint = 0;
    ReadIni();
    // Pushes the checked states of the display actions into the grid.
    Commands->ApplyDisplayOptions();
    bool wasVisible = true;
    {
        TIniFileApp ini(kSection);
        wasVisible = ini.Read(QStringLiteral("PlstWasVisible"), true);
    }
    // An unchecked Attach action means the playlist floats in this window.
    DetachPlaylist(!actAttach->isChecked(), wasVisible);
}

void TfrmPlaylist::ReadIni()
{
    TIniFileApp ini(kSection);
    QFont f = PlayList->font();
    // The font is replaced only when the INI holds one.
    if (ini.Read(QStringLiteral("PlaylistFont"), &f)) PlayList->setFont(f);
    if (ini.ValueExists(QStringLiteral("PlaylistColor"))) {
        const int c = ini.Read(QStringLiteral("PlaylistColor"), 0);
        QPalette pal = PlayList->palette();
        // The colour is packed with red in the low byte: 0xFF8040 gives red 0x40, green 0x80, blue
        // 0xFF. WriteIni packs it the same way.
        pal.setColor(QPalette::Base, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        PlayList->setPalette(pal);
    }
    Commands->AddFilesHint = ini.Read(QStringLiteral("ShowHintDragDrop"), 0);
    LastPlaylist = ini.Read(QString::fromLatin1(LastPlaylistKey), QString());
    // Defaults to the Pictures folder with a trailing delimiter.
    Commands->LastSourceDir = ini.Read(QStringLiteral("LastSourceDir"), EnsureTrailingDelimiter(GetMyPicturesFolder()));
    LockedFolder = ini.Read(QStringLiteral("LockedFolder"), QString());
    // A stored folder re-arms the folder lock on the grid.
    if (!LockedFolder.isEmpty()) PlayList->LockObj()->SetMonitoredFolder(LockedFolder);
}

void TfrmPlaylist::WriteIni()
{
    TIniFileApp ini(kSection);
    { const QFont f = PlayList->font(); ini.Write(QStringLiteral("PlaylistFont"), &f); }
    const QColor c = PlayList->palette().color(QPalette::Base);
    ini.Write(QStringLiteral("PlaylistColor"), int(c.red() | (c.green() << 8) | (c.blue() << 16)));
    ini.Write(QStringLiteral("ShowHintDragDrop"), Commands->AddFilesHint);
    // Read back into LastPlaylist by ReadIni on the next start.
    ini.Write(QString::fromLatin1(LastPlaylistKey), PlayList->FileName());
    ini.Write(QStringLiteral("LastSourceDir"), Commands->LastSourceDir);
    // An empty value when the lock is off, so ReadIni then arms no lock.
    ini.Write(QStringLiteral("LockedFolder"),
              PlayList->LockObj()->Active() ? PlayList->LockObj()->MonitoredFolder() : QString());
    ini.Write(QStringLiteral("PlstWasVisible"), isVisible());
}

void TfrmPlaylist::FormDestroy()
{
    // Nothing is written while initialization is still running.
    if (Initializing) return;
    // When attached, the Container is a child of the main window; re-parenting makes this window
    // its owner again before it goes.
    if (Container->parentWidget() != this) {
        Container->setParent(this);
        layout()->addWidget(Container);
    }
    WriteIni();
}

void TfrmPlaylist::SaveAtDisplayLost()
{
    if (Initializing) return;
    WriteIni();
    // As the playlist's end saves it (a save that fails is the caller's to report).
    if (PlayList && PlayList->AutoSave && !PlayList->FileName().isEmpty() && !PlayList->IsEmpty()) PlayList->Save();
}

void TfrmPlaylist::DetachPlaylist(bool Detach, bool PlstWasVisible)
{
    // Both directions size and place against the main window, so nothing happens without it.
    if (!frmVelora) return;
    if (Detach) {
        // A Container not laid out yet has height 0; 300 stands in then.
        const int h = Container->height() > 0 ? Container->height() : 300;
        Container->setParent(this);
        layout()->addWidget(Container);
        Container->show();
        resize(frmVelora->width(), h);
        // The main window gives up the playlist's height but keeps at least 280: 700 - 300 leaves
        // 400, while 500 - 300 is raised to 280.
        if (!Initializing) frmVelora->resize(frmVelora->width(), std::max(frmVelora->height() - h, 280));
        // Places this window right under the main window's outer frame.
        move(frmVelora->x(), frmVelora->y() + frmVelora->frameGeometry().height());
        if (PlstWasVisible) show();
    } else {
        const int h = Container->height() > 0 ? Container->height() : 300;
        frmVelora->AttachPlaylistContainer(Container);
        Container->show();
        // The main window grows back only when this window was showing, since only then did the
        // playlist area leave it.
        if (!Initializing && isVisible()) frmVelora->resize(frmVelora->width(), frmVelora->height() + h);
        hide();
    }
}

/* ------------------------------------------------------------- loading */

void TfrmPlaylist::LoadLastPlaylist()
{
    // A remembered file that still exists is opened directly, with no questions.
    if (!LastPlaylist.isEmpty() && QFileInfo(LastPlaylist).isFile()) {
        LoadPlaylist(LastPlaylist);
        return;
    }
    // Settings lost, playlists kept: the user's last one is offered first.
    // A box closed by the end of the session is no answer: nothing is made
    // or chosen for the user then.
    const QString found = FoundPlaylistFile();
    if (!found.isEmpty()) {
        const bool load = MesajYesNo(QStringLiteral("Velora found the playlist you used last:\n") + found +
                                     QStringLiteral("\n\nDo you want to load it?"));
        if (ModalDialogsEnded()) return;
        // A declined offer or a failed load falls through to building the default playlist.
        if (load && LoadPlaylist(found)) return;
    }
    // The answer from MyPicturesChoice, when set, replaces the question.
    const bool myPictures = MyPicturesChoice.has_value()
                                ? *MyPicturesChoice
                                : MesajYesNo(QStringLiteral("Do you want to import the images from 'My Pictures' folder?"));
    if (ModalDialogsEnded()) return;
    PlayList->LoadDefaultPlaylist(myPictures);
    if (frmVelora && frmVelora->Monitors()) frmVelora->Monitors()->UpdateBatchProcessing();
}

bool TfrmPlaylist::LoadPlaylist(const QString& Name)
{
    // FileExistsMsg reports the missing file itself, so only false is returned here.
    if (!FileExistsMsg(Name)) return false;
    const QString file = QFileInfo(Name).absoluteFilePath();
    // Asking for the playlist already loaded reports success without reloading or stopping
    // anything.
    if (!PlayList->FileName().isEmpty() && SameFileKey(file) == SameFileKey(PlayList->FileName())) return true;

    if (AppData) AppData->LogVerb(QStringLiteral("Loading playlist..."));
    ShowStatus(QStringLiteral("Loading playlist..."));
    TMonitorsEx* monitors = frmVelora ? frmVelora->Monitors() : nullptr;
    // The snapshot must come before StopAll, which would leave nothing reported as running.
    const QList<RRunning> ran = RunningPlugins(monitors);
    if (monitors) monitors->StopAll();
    // A fault here never escapes to the caller (a hand-over from a second
    // instance among them): the user is told below.
    try {
        if (PlayList->AutoSave && !PlayList->FileName().isEmpty()) PlayList->Save();
    } catch (const std::exception& e) {
        if (AppData) AppData->LogError(QString::fromUtf8(e.what()));
    }

    // The file is read whole before the playlist changes: a refused or
    // damaged file leaves the current playlist and its file as they were.
    bool loaded = false;
    try {
        loaded = PlayList->Load(file);
    } catch (const EFOpenError& e) {
        if (AppData) AppData->LogError(e.Message());
    } catch (const std::exception& e) {
        if (AppData) AppData->LogError(QString::fromUtf8(e.what()));
    }
    if (loaded) {
        if (frmVelora) frmVelora->SetCaption(ExtractOnlyName(file));
        AddToRecentDocs(file);
        if (frmVelora) frmVelora->AddRecentPlaylist(file);
        // setChecked changes the check without firing triggered, so the list's shuffle is not set
        // again; the tool strip switch follows through toggled.
        actShuffle->setChecked(PlayList->Wallpapers()->Shuffle());
        if (AppData) AppData->SetLastUsedFolder(QFileInfo(file).absolutePath() + QLatin1Char('/'));
        if (monitors) monitors->UpdateBatchProcessing();
        // The slideshows that ran go on with the new playlist.
        RestartPlugins(ran);
        return true;
    }
    // Plug-ins are restarted on failure too, with the playlist that stayed.
    RestartPlugins(ran);
    MessageError(QStringLiteral("Cannot load the playlist: \n") + file + QStringLiteral("\n\n")
                 + QStringLiteral("The file is locked, corrupted or it was generated with a different Velora version."));
    return false;
}

// Called by the grid after a load; online wallpapers start downloading in the background.
void TfrmPlaylist::PlaylistLoaded(TPlayList* Sender)
{
    if (frmVelora) ClearRecentStack(frmVelora->Monitors());
    const QString name = ExtractOnlyName(Sender->FileName());
    ShowStatus(QStringLiteral("Playlist: ") + name);
    if (AppData) AppData->LogImpo(QStringLiteral("Playlist loaded - ") + name);
    if (Sender->Wallpapers()->OnlineWallpaperCount() > 0) Sender->DownloadAllAsync();
}

/* -------------------------------------------------------------- adding */

void TfrmPlaylist::AddFiles(const QStringList& ListOfFiles)
{
    Commands->AddFiles(ListOfFiles);
}

void TfrmPlaylist::AddFiles(const QString& ListOfFiles)
{
    Commands->AddFiles(ListOfFiles);
}

void TfrmPlaylist::AddFolders(const QString& Folder)
{
    Commands->AddFolders(Folder);
}

bool TfrmPlaylist::PlaylistIsEmptyMsg(bool OpenAddFileDlg)
{
    return Commands->PlaylistIsEmptyMsg(OpenAddFileDlg);
}

bool TfrmPlaylist::PlaylistIsLockedMsg()
{
    // Static, so it checks the global instance's grid; with no instance it reports not locked.
    return TPlaylistActions::PlaylistIsLockedMsg(frmPlaylist ? frmPlaylist->PlayList : nullptr);
}

/* -------------------------------------------------------- busy phases */

void TfrmPlaylist::BusyPhase(const QString& Text, const std::function<void()>& Work)
{
    // The guard ends the busy phase in its destructor, so the phase also ends when Work throws and
    // the exception propagates.
    TPlaylistActions::TBusyPhase busy(*Commands, Text);
    Work();
}

/* -------------------------------------------------------------- events */

void TfrmPlaylist::CurrentChanged()
{
    // The main window adapts its menus to the current wallpaper.
    if (frmVelora) frmVelora->ToggleMenus(PlayList->CurrentWallpaper());
}

void TfrmPlaylist::ApplyCurrent()
{
    // Does nothing on an empty playlist.
    if (frmVelora && !PlayList->IsEmpty()) frmVelora->actApplyCurWalExecute();
}

/* ------------------------------------------------------ display actions */

void TfrmPlaylist::actShowDriveExecute() { Commands->actShowDriveExecute(); }
// Each display handler forwards to the command set, which reads the checked state of its action,
// so the caller sets the check before calling.
void TfrmPlaylist::actShowExtExecute() { Commands->actShowExtExecute(); }
void TfrmPlaylist::actShowPathExecute() { Commands->actShowPathExecute(); }
void TfrmPlaylist::actShowNumbersExecute() { Commands->actShowNumbersExecute(); }
void TfrmPlaylist::actShowThumbsExecute() { Commands->actShowThumbsExecute(); }
void TfrmPlaylist::actWallPropertiesExecute() { Commands->actWallPropertiesExecute(); }
