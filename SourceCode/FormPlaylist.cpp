/*
 * The playlist window holds the TPlayList grid with a strip of shuffle, add and search controls,
 * and two wait panels. Settings live in the "Playlist extra settings" section: ReadIni runs from
 * Initialize, and WriteIni runs from FormDestroy. The grid's Container widget moves between this
 * form and the main window through DetachPlaylist. Loading a playlist records which monitors ran a
 * plug-in or count-down, stops them all, loads, and restarts the recorded ones when the load
 * worked or left the old list intact. Adding files runs under BusyPhase, and downloads show their
 * own panel through the grid's download callbacks.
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

#include "InternetLabel.h"
#include "MainForm.h"
#include "PluginBase.h"
#include "VmMonitors.h"
#include "VmMonitorsPnl.h"
#include "VmPlayList.h"
#include "VmRecentStack.h"
#include "uInitialization.h"
#include "QuillCore/IO.h"
#include "QuillCore/Internet.h"
#include "QuillVcl/Common/CursorGuard.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/IO.h"
#include "QuillVcl/Common/IniFile.h"
#include "QuillVcl/Common/Shell.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/CountDown.h"

TfrmPlaylist* frmPlaylist = nullptr;

namespace {
// Settings section shared by ReadIni, WriteIni and Initialize.
const QString kSection = QStringLiteral("Playlist extra settings");

// Description and pattern list alternate, separated by '|', and the whole string goes to the
// add-files dialog as its filter.
const QString kPictureFilter = QStringLiteral(
    "All supported types|*.jpg;*.jpeg;*.jpe;*.jp;*.jfif;*.J2K;*JPC;*.JP2;*.BMP;*.PNG;*.GIF;*.WEBP;*.WB1;*.RainDrop;"
    "*.AVI;*.MKV;*.MPEG;*.MP4;*.MP;*.MPG;*.WMV;*.VOB;*.ASF;*.OGM;*.AVS;*.MOV;*.3GP;*.RM;*.RMVB;*.NSV;*.TP;*.TS;*.FLV;*.DAT;*.AVM"
    "|Images|*.jpg;*.jpeg;*.jpe;*.jp;*.jfif;*.J2K;*JPC;*.JP2;*.BMP;*.PNG;*.GIF;*.WEBP"
    "|RainDrop animations|*.RainDrop|JPEG|*.jpg;*.jpeg;*.jpe;*.jp;*.jfif|JPEG 2000|*.J2K;*JPC;*.JP2|PNG|*.PNG|GIF|*.GIF"
    "|Video Files|*.AVI;*.MKV;*.MPEG;*.MP4;*.MP;*.MPG;*.WMV;*.VOB;*.ASF;*.OGM;*.AVS;*.MOV;*.3GP;*.RM;*.RMVB;*.NSV;*.TP;*.TS;*.FLV;*.DAT;*.AVM");

// What ran on each monitor before a load stopped it.
struct RRunning {
    // The monitor is recorded, and its plug-in object is looked up again when restarting.
    TVmMonitorEx* Monitor = nullptr;
    bool Plugin = false;
    bool CountDown = false;
};

// Only monitors with a plug-in that is running or has an enabled count-down are listed. For
// example, a stopped plug-in whose count-down is disabled leaves its monitor out. A null list
// gives an empty result.
QList<RRunning> RunningPlugins(TMonitorsEx* List)
{
    QList<RRunning> out;
    if (!List) return out;
    for (int i = 0; i < List->Count(); ++i) {
        TVmMonitorEx* m = List->Items(i);
        TPluginBase* p = m->PluginObj();
        if (!p) continue;
        RRunning r{m, p->Status() == asRunning, false};
        // Only TPluginBaseStatic plug-ins have a count-down; for the others CountDown stays false.
        if (auto* s = dynamic_cast<TPluginBaseStatic*>(p)) r.CountDown = s->CntDown && s->CntDown->Enabled();
        if (r.Plugin || r.CountDown) out.append(r);
    }
    return out;
}

// Each monitor's current plug-in is read again and monitors without one are skipped. Start runs
// only if the plug-in had been running and is now stopped. The count-down restarts only if it had
// been enabled and is now off, so nothing already running is started twice.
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

// Key for comparing two paths to the same file: the canonical path resolves links and dots, but it
// is empty for a file that does not exist, so the absolute path is used then.
QString SameFileKey(const QString& Path)
{
    const QFileInfo fi(Path);
    const QString canonical = fi.canonicalFilePath();
    return canonical.isEmpty() ? fi.absoluteFilePath() : canonical;
}
}  // namespace

TfrmPlaylist::TfrmPlaylist(QWidget* Owner) : TQuillForm(Owner, asFull)
{
    setObjectName(QStringLiteral("frmPlaylist"));
    setWindowTitle(QStringLiteral("Playlist"));
    // BuildControls creates PlayList, which WireGrid then hooks, so this order is required.
    BuildControls();
    WireGrid();
}

TfrmPlaylist::~TfrmPlaylist()
{
    DoDestroy();
    // The global is cleared only if it still points at this form.
    if (frmPlaylist == this) frmPlaylist = nullptr;
}

void TfrmPlaylist::BuildControls()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    Container = new QWidget(this);
    Container->setObjectName(QStringLiteral("Container"));
    root->addWidget(Container);
    auto* lay = new QVBoxLayout(Container);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->setSpacing(2);

    // Each action is added to the form so that its shortcut works while the form's window is
    // active.
    auto makeCheck = [this](const char* name, const QString& caption, bool checked, const QString& keys) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        a->setChecked(checked);
        if (!keys.isEmpty()) a->setShortcut(QKeySequence(keys));
        addAction(a);
        return a;
    };
    // Initial check states; Initialize pushes them into the grid through the Execute methods.
    actShuffle = makeCheck("actShuffle", QStringLiteral("&Shuffle mode"), false, QStringLiteral("Ctrl+H"));
    actShowNumbers = makeCheck("actShowNumbers", QStringLiteral("Show &numbers"), false, QStringLiteral("Ctrl+Alt+1"));
    actShowDrive = makeCheck("actShowDrive", QStringLiteral("Show &drive letters"), false, QStringLiteral("Ctrl+Alt+2"));
    actShowPath = makeCheck("actShowPath", QStringLiteral("Show file &path"), false, QStringLiteral("Ctrl+Alt+3"));
    actShowExt = makeCheck("actShowExt", QStringLiteral("Show file &extension"), true, QStringLiteral("Ctrl+Alt+4"));
    actShowName = makeCheck("actShowName", QStringLiteral("Show name"), true, QString());
    actShowResol = makeCheck("actShowResol", QStringLiteral("Show &image resolution"), false, QStringLiteral("Ctrl+Alt+5"));
    actShowThumbs = makeCheck("actShowThumbs", QStringLiteral("Show playlist thumbnails"), true, QString());
    actAttach = makeCheck("actAttach", QStringLiteral("Attach the playlist to main window"), true, QStringLiteral("Ctrl+Shift+Z"));
    actAddFiles = new QAction(QStringLiteral("Add single &image..."), this);
    actAddFiles->setObjectName(QStringLiteral("actAddFiles"));
    actAddFiles->setShortcut(QKeySequence(Qt::Key_Insert));
    addAction(actAddFiles);

    auto* strip = new QWidget(Container);
    auto* stripLay = new QHBoxLayout(strip);
    stripLay->setContentsMargins(0, 0, 0, 0);
    auto* shuffle = new QToolButton(strip);
    shuffle->setObjectName(QStringLiteral("ToggleSwitch1"));
    shuffle->setDefaultAction(actShuffle);
    shuffle->setText(QStringLiteral("Shuffle"));
    stripLay->addWidget(shuffle);
    ToolBar = new QToolBar(strip);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setIconSize(QSize(18, 18));
    ToolBar->addAction(actAddFiles);
    stripLay->addWidget(ToolBar, 1);
    SearchBox = new QLineEdit(strip);
    SearchBox->setObjectName(QStringLiteral("SearchBox"));
    SearchBox->setPlaceholderText(QStringLiteral("Find wallpaper"));
    SearchBox->setMaximumWidth(200);
    SearchBox->installEventFilter(this);
    stripLay->addWidget(SearchBox);
    lay->addWidget(strip);

    PlayList = new TPlayList(Container);
    PlayList->setObjectName(QStringLiteral("PlayList"));
    PlayList->SetDefaultColWidth(192);
    PlayList->SetDefaultRowHeight(126);
    PlayList->SetThumbMargins(5);
    PlayList->setContextMenuPolicy(Qt::CustomContextMenu);
    lay->addWidget(PlayList, 1);
    PlaylistPopup = new QMenu(this);
    PlaylistPopup->setObjectName(QStringLiteral("PlaylistPopup"));
    connect(PlayList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PlaylistPopup->popup(PlayList->viewport()->mapToGlobal(p)); });

    // Both wait panels are children of Container, hidden until BeforeDownload or BusyPhase centre
    // and show them.
    pnlWaitDownload = new QWidget(Container);
    pnlWaitDownload->setObjectName(QStringLiteral("pnlWaitDownload"));
    pnlWaitDownload->setAutoFillBackground(true);
    auto* wd = new QVBoxLayout(pnlWaitDownload);
    wd->addWidget(new QLabel(QStringLiteral("1 file"), pnlWaitDownload));
    wd->addWidget(new QLabel(QStringLiteral("Downloading wallpaper(s)"), pnlWaitDownload));
    lblDownloadWall2 = new TInternetLabel(pnlWaitDownload);
    lblDownloadWall2->setObjectName(QStringLiteral("lblDownloadWall2"));
    wd->addWidget(lblDownloadWall2);
    pnlWaitDownload->hide();

    pnlWaitOpperation = new QWidget(Container);
    pnlWaitOpperation->setObjectName(QStringLiteral("pnlWaitOpperation"));
    pnlWaitOpperation->setAutoFillBackground(true);
    auto* wo = new QVBoxLayout(pnlWaitOpperation);
    lblSlowOp = new QLabel(QStringLiteral("Slow operation. Please wait"), pnlWaitOpperation);
    lblSlowOp->setObjectName(QStringLiteral("lblSlowOp"));
    wo->addWidget(lblSlowOp);
    pnlWaitOpperation->hide();

    // toggled also fires on programmatic setChecked, so LoadPlaylist's setChecked writes the
    // loaded shuffle state back into the wallpaper list. The other actions use triggered, which
    // fires only on user action.
    connect(actShuffle, &QAction::toggled, this, [this](bool on) { PlayList->Wallpapers()->SetShuffle(on); });
    connect(actShowNumbers, &QAction::triggered, this, [this] { actShowNumbersExecute(); });
    connect(actShowDrive, &QAction::triggered, this, [this] { actShowDriveExecute(); });
    connect(actShowPath, &QAction::triggered, this, [this] { actShowPathExecute(); });
    connect(actShowExt, &QAction::triggered, this, [this] { actShowExtExecute(); });
    connect(actShowName, &QAction::triggered, this, [this](bool on) { PlayList->SetShowName(on); });
    connect(actShowResol, &QAction::triggered, this, [this](bool on) { PlayList->SetShowResol(on); });
    connect(actShowThumbs, &QAction::triggered, this, [this] { actShowThumbsExecute(); });
    connect(actAttach, &QAction::triggered, this, [this](bool on) { DetachPlaylist(!on, true); });
    connect(actAddFiles, &QAction::triggered, this, [this] { AddFilesDialog(); });
}

void TfrmPlaylist::WireGrid()
{
    // Count changes, soft cursor moves and mouse releases all refresh the main window's menus
    // through CurrentChanged.
    PlayList->OnPlaylistLoaded = [this](TPlayList* Sender) { PlaylistLoaded(Sender); };
    PlayList->OnCountChanged = [this](TPlayList*) { CurrentChanged(); };
    PlayList->OnCurPosChangedSoft = [this](TPlayList*) { CurrentChanged(); };
    PlayList->Wallpapers()->OnBeforeDownload = [this](void*, TWallpaper* w) { BeforeDownload(w); };
    PlayList->Wallpapers()->OnAfterDownload = [this](void*, TWallpaper* w) { AfterDownload(w); };
    // Mouse events of the grid arrive at its viewport, so the viewport is filtered for clicks and
    // the grid itself for keys.
    PlayList->viewport()->installEventFilter(this);
    PlayList->installEventFilter(this);
}

bool TfrmPlaylist::eventFilter(QObject* Watched, QEvent* Event)
{
    // Enter in the search box jumps to the typed text and is consumed so that it does not reach
    // the form.
    if (Watched == SearchBox && Event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            PlayList->JumpTo(SearchBox->text());
            return true;
        }
    } else if (Watched == PlayList->viewport() && Event->type() == QEvent::MouseButtonDblClick) {
        // The filter lets the double click through; the deferred call applies the current item
        // only after the grid has handled the click.
        QTimer::singleShot(0, this, [this] { ApplyCurrent(); });
    } else if (Watched == PlayList->viewport() && Event->type() == QEvent::MouseButtonRelease) {
        CurrentChanged();
    } else if (Watched == PlayList && Event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Event);
        // Enter on an empty grid is not consumed and goes on to the form.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !PlayList->IsEmpty()) {
            ApplyCurrent();
            return true;
        }
    }
    return TQuillForm::eventFilter(Watched, Event);
}

/* --------------------------------------------------------------- set-up */

void TfrmPlaylist::Initialize()
{
    // The hint counter is reset before ReadIni, so it stays 0 when the key is missing.
    AddFilesHint = 0;
    ReadIni();
    PlayList->Wallpapers()->SetShuffle(actShuffle->isChecked());
    actShowExtExecute();
    actShowNumbersExecute();
    actShowDriveExecute();
    actShowPathExecute();
    actShowThumbsExecute();
    // The window is shown when the key is missing.
    bool wasVisible = true;
    {
        TIniFileApp ini(kSection);
        wasVisible = ini.Read(QStringLiteral("PlstWasVisible"), true);
    }
    // Attaching or detaching runs last, once the grid shows the saved display settings.
    DetachPlaylist(!actAttach->isChecked(), wasVisible);
}

void TfrmPlaylist::ReadIni()
{
    TIniFileApp ini(kSection);
    QFont f = PlayList->font();
    if (ini.Read(QStringLiteral("PlaylistFont"), &f)) PlayList->setFont(f);
    // The colour is stored as one int with red in the low byte, then green, then blue. For
    // example, 0xFF8000 gives red 0x00, green 0x80 and blue 0xFF. WriteIni packs it the same way.
    if (ini.ValueExists(QStringLiteral("PlaylistColor"))) {
        const int c = ini.Read(QStringLiteral("PlaylistColor"), 0);
        QPalette pal = PlayList->palette();
        pal.setColor(QPalette::Base, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        PlayList->setPalette(pal);
    }
    AddFilesHint = ini.Read(QStringLiteral("ShowHintDragDrop"), 0);
    LastPlaylist = ini.Read(QStringLiteral("LastPlaylist"), QString());
    LastSourceDir = ini.Read(QStringLiteral("LastSourceDir"), GetMyPicturesFolder());
    // An empty value leaves the monitored folder as it is.
    const QString locked = ini.Read(QStringLiteral("LockedFolder"), QString());
    if (!locked.isEmpty()) PlayList->LockObj()->SetMonitoredFolder(locked);
}

void TfrmPlaylist::WriteIni()
{
    TIniFileApp ini(kSection);
    { const QFont f = PlayList->font(); ini.Write(QStringLiteral("PlaylistFont"), &f); }
    const QColor c = PlayList->palette().color(QPalette::Base);
    ini.Write(QStringLiteral("PlaylistColor"), int(c.red() | (c.green() << 8) | (c.blue() << 16)));
    ini.Write(QStringLiteral("ShowHintDragDrop"), AddFilesHint);
    ini.Write(QStringLiteral("LastPlaylist"), PlayList->FileName());
    ini.Write(QStringLiteral("LastSourceDir"), LastSourceDir);
    // An empty string is written when the lock is off, so the next ReadIni sets no monitored
    // folder.
    ini.Write(QStringLiteral("LockedFolder"),
              PlayList->LockObj()->Active() ? PlayList->LockObj()->MonitoredFolder() : QString());
    // While the playlist is attached this form is hidden, so false is stored.
    ini.Write(QStringLiteral("PlstWasVisible"), isVisible());
}

void TfrmPlaylist::FormDestroy()
{
    // Nothing is saved while the form is still initializing.
    if (Initializing) return;
    // When the container is attached to the main window it is taken back into this form's layout.
    if (Container->parentWidget() != this) {
        Container->setParent(this);
        layout()->addWidget(Container);
    }
    WriteIni();
}

void TfrmPlaylist::DetachPlaylist(bool Detach, bool PlstWasVisible)
{
    // Without the main window neither place exists, so nothing happens.
    if (!frmVelora) return;
    if (Detach) {
        // The container's height, or 300 before it has been laid out, is the height the form gets
        // and the main window gives up.
        const int h = Container->height() > 0 ? Container->height() : 300;
        Container->setParent(this);
        layout()->addWidget(Container);
        Container->show();
        resize(frmVelora->width(), h);
        // The main window shrinks by the playlist height but not below 280. For example, 900 - 300
        // gives 600, while 500 - 300 gives 280.
        if (!Initializing) frmVelora->resize(frmVelora->width(), std::max(frmVelora->height() - h, 280));
        // The form is placed directly below the main window's frame.
        move(frmVelora->x(), frmVelora->y() + frmVelora->frameGeometry().height());
        if (PlstWasVisible) show();
    } else {
        const int h = Container->height() > 0 ? Container->height() : 300;
        frmVelora->AttachPlaylistContainer(Container);
        Container->show();
        // The main window grows back only if the detached form was visible; otherwise its height
        // was not taken away.
        if (!Initializing && isVisible()) frmVelora->resize(frmVelora->width(), frmVelora->height() + h);
        hide();
    }
}

/* ------------------------------------------------------------- loading */

void TfrmPlaylist::LoadLastPlaylist()
{
    // A saved path that is no longer a file falls through to the default playlist.
    if (!LastPlaylist.isEmpty() && QFileInfo(LastPlaylist).isFile()) {
        LoadPlaylist(LastPlaylist);
        return;
    }
    const bool myPictures = MesajYesNo(QStringLiteral("Do you want to import the images from 'My Pictures' folder?"));
    PlayList->LoadDefaultPlaylist(myPictures);
    // Batch processing is refreshed for the new list.
    if (frmVelora && frmVelora->Monitors()) frmVelora->Monitors()->UpdateBatchProcessing();
}

bool TfrmPlaylist::LoadPlaylist(const QString& Name)
{
    if (!FileExistsMsg(Name)) return false;
    const QString file = QFileInfo(Name).absoluteFilePath();
    // Loading the file that is already open is a success with no reload, and the plug-ins are not
    // stopped.
    if (!PlayList->FileName().isEmpty() && SameFileKey(file) == SameFileKey(PlayList->FileName())) return true;

    if (AppData) AppData->LogVerb(QStringLiteral("Loading playlist..."));
    ShowStatus(QStringLiteral("Loading playlist..."));
    TMonitorsEx* monitors = frmVelora ? frmVelora->Monitors() : nullptr;
    // Running state is captured before StopAll, which would otherwise make every monitor look
    // idle.
    const QList<RRunning> ran = RunningPlugins(monitors);
    if (monitors) monitors->StopAll();
    // The current playlist is saved before it is replaced, when auto-save is on and it has a file.
    if (PlayList->AutoSave && !PlayList->FileName().isEmpty()) PlayList->Save();

    bool loaded = false;
    bool untouched = true;  // a refused file leaves the current playlist as it was
    try {
        loaded = PlayList->Load(file);
    } catch (const EFOpenError& e) {
        if (AppData) AppData->LogError(e.Message());
    } catch (const std::exception& e) {
        // Any other failure may have changed the list: the grid is refreshed and the old plug-ins
        // stay stopped.
        untouched = false;
        if (AppData) AppData->LogError(QString::fromUtf8(e.what()));
        PlayList->ListChanged();
    }
    if (loaded) {
        if (frmVelora) frmVelora->SetCaption(ExtractOnlyName(file));
        AddToRecentDocs(file);
        // Setting the check fires toggled, which passes the same value back to SetShuffle.
        actShuffle->setChecked(PlayList->Wallpapers()->Shuffle());
        if (AppData) AppData->SetLastUsedFolder(QFileInfo(file).absolutePath() + QLatin1Char('/'));
        if (monitors) monitors->UpdateBatchProcessing();
        // The slideshows that ran go on with the new playlist.
        RestartPlugins(ran);
        return true;
    }
    MessageError(QStringLiteral("Cannot load the playlist: \n") + file + QStringLiteral("\n\n")
                 + QStringLiteral("The file is locked, corrupted or it was generated with a different Velora version."));
    // A Load that returns false without throwing also counts as untouched.
    if (untouched) RestartPlugins(ran);
    return false;
}

void TfrmPlaylist::PlaylistLoaded(TPlayList* Sender)
{
    // The recent-wallpapers stacks of all monitors are cleared for the new list.
    if (frmVelora) ClearRecentStack(frmVelora->Monitors());
    const QString name = ExtractOnlyName(Sender->FileName());
    ShowStatus(QStringLiteral("Playlist: ") + name);
    if (AppData) AppData->LogImpo(QStringLiteral("Playlist loaded - ") + name);
    // Downloads start only when the list holds online items.
    if (Sender->Wallpapers()->OnlineWallpaperCount() > 0) Sender->DownloadAllAsync();
}

/* -------------------------------------------------------------- adding */

void TfrmPlaylist::AddFiles(const QStringList& ListOfFiles)
{
    // A locked playlist shows its message; an empty list does nothing.
    if (PlaylistIsLockedMsg() || ListOfFiles.isEmpty()) return;
    BusyPhase(QStringLiteral("Adding wallpapers. This might take a while"), [&] {
        // AppendFiles gets a copy of the caller's list.
        QStringList files = ListOfFiles;
        PlayList->AppendFiles(files, false);
    });
}

void TfrmPlaylist::AddFiles(const QString& ListOfFiles)
{
    QStringList lines;
    // The text is split on newlines, blank lines are dropped and one trailing CR is cut. For
    // example, "a.jpg\r\n\r\nb.png" gives a.jpg and b.png. Leading spaces are kept.
    for (const QString& l : ListOfFiles.split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty()) lines.append(l.endsWith(QLatin1Char('\r')) ? l.chopped(1) : l);
    AddFiles(lines);
}

void TfrmPlaylist::AddFolders(const QString& Folder)
{
    if (PlaylistIsLockedMsg()) return;
    // LastSourceDir changes only for an existing folder; the append runs either way.
    if (DirectoryExistsStrict(Folder)) LastSourceDir = EnsureTrailingDelimiter(Folder);
    BusyPhase(QStringLiteral("Adding wallpapers. This might take a while"), [&] { PlayList->AppendFolder(Folder); });
}

void TfrmPlaylist::AddFilesDialog()
{
    if (PlaylistIsLockedMsg()) return;
    TAppData* app = TAppData::Instance();
    if (!app) return;
    FileDialogRequest req;
    req.DialogKind = FileDialogRequest::OpenMany;
    req.Title = QStringLiteral("Add wallpapers to playlist...");
    req.Filter = kPictureFilter;
    req.InitialDir = LastSourceDir;
    const QStringList chosen = Dialogs().FileDialog(req);
    // A cancelled dialog adds nothing and keeps LastSourceDir.
    if (chosen.isEmpty()) return;
    LastSourceDir = QFileInfo(chosen.first()).absolutePath() + QLatin1Char('/');
    AddFiles(chosen);
    ShowDragDropHint();
}

void TfrmPlaylist::ShowDragDropHint()
{
    // The hint shows on the first two calls only (counter 0 and 1). The counter keeps rising and
    // is saved by WriteIni, so the limit holds across sessions.
    if (AddFilesHint < 2)
        MessageInfo(QStringLiteral("Hint!\nYou may find it easier to drag and drop images/folders from your file manager into Velora."));
    ++AddFilesHint;
}

bool TfrmPlaylist::PlaylistIsEmptyMsg(bool OpenAddFileDlg)
{
    if (!PlayList->IsEmpty()) return false;
    // The add dialog may fill the list, so emptiness is checked again on return.
    if (OpenAddFileDlg) actAddFiles->trigger();
    else if (!PlayList->LockObj()->Active() && !Initializing)
        MessageInfo(QStringLiteral("The playlist is empty! Drag and drop some images into Velora."));
    return PlayList->IsEmpty();
}

bool TfrmPlaylist::PlaylistIsLockedMsg()
{
    // Checks the global form rather than this one; false when that form, its grid or its lock
    // object is missing.
    if (!frmPlaylist || !frmPlaylist->PlayList || !frmPlaylist->PlayList->LockObj()) return false;
    if (!frmPlaylist->PlayList->LockObj()->Active()) return false;
    MessageInfo(QStringLiteral("You cannot edit the playlist because you are in 'Lock on folder' mode and the program "
                               "automatically maintains the playlist.\nTo get manual control back, disengage the 'Lock on folder'."));
    return true;
}

/* -------------------------------------------------------- busy phases */

void TfrmPlaylist::BusyPhase(const QString& Text, const std::function<void()>& Work)
{
    SetScreenCursor(crHourGlass);
    PlayList->setEnabled(false);
    lblSlowOp->setText(Text);
    pnlWaitOpperation->adjustSize();
    // The panel is centred on the grid; both are children of Container, so they share coordinates.
    pnlWaitOpperation->move(PlayList->geometry().center() - QPoint(pnlWaitOpperation->width() / 2, pnlWaitOpperation->height() / 2));
    pnlWaitOpperation->raise();
    pnlWaitOpperation->show();
    // The work runs synchronously without returning to the event loop, so the panel is painted now
    // or it would never show.
    pnlWaitOpperation->repaint();
    try {
        Work();
    } catch (...) {
        EndBusy();
        throw;
    }
    EndBusy();
}

void TfrmPlaylist::EndBusy()
{
    ShowStatus(QString());
    pnlWaitOpperation->hide();
    // The download panel is hidden too, so AfterDownload can share this cleanup.
    pnlWaitDownload->hide();
    PlayList->setEnabled(true);
    SetScreenCursor(crDefault);
    update();
    if (ControlCanFocus(PlayList)) PlayList->setFocus();
}

void TfrmPlaylist::BeforeDownload(TWallpaper* Wallpaper)
{
    PlayList->setEnabled(false);
    if (Wallpaper) {
        // Online items show their URL and local ones their path; the domain is taken from
        // whichever is used.
        const QString url = Wallpaper->IsOnline() ? Wallpaper->FileURL() : Wallpaper->FilePath();
        lblDownloadWall2->setText(ExtractDomain(url) + QLatin1Char('\n') + Wallpaper->ItemNameShort());
        lblDownloadWall2->SetLink(url);
        lblDownloadWall2->show();
    } else {
        // With no wallpaper the panel shows only its fixed labels.
        lblDownloadWall2->hide();
    }
    pnlWaitDownload->adjustSize();
    pnlWaitDownload->move(Container->rect().center() - QPoint(pnlWaitDownload->width() / 2, pnlWaitDownload->height() / 2));
    pnlWaitDownload->raise();
    pnlWaitDownload->show();
    SetScreenCursor(crHourGlass);
}

void TfrmPlaylist::AfterDownload(TWallpaper* Wallpaper)
{
    // Failure is reported in the status line after EndBusy, which clears it.
    EndBusy();
    if (Wallpaper && (Wallpaper->FailedDownload || Wallpaper->IsInvalid()))
        ShowStatus(QStringLiteral("Download failed: ") + Wallpaper->ItemName());
}

/* -------------------------------------------------------------- events */

void TfrmPlaylist::CurrentChanged()
{
    // Menus follow the current wallpaper, which may be nil.
    if (frmVelora) frmVelora->ToggleMenus(PlayList->CurrentWallpaper());
}

void TfrmPlaylist::ApplyCurrent()
{
    // Does nothing without the main window or on an empty playlist.
    if (frmVelora && !PlayList->IsEmpty()) frmVelora->actApplyCurWalExecute();
}

/* ------------------------------------------------------ display actions */

void TfrmPlaylist::actShowDriveExecute() { PlayList->SetShowDrive(actShowDrive->isChecked()); }
void TfrmPlaylist::actShowExtExecute() { PlayList->SetShowExtension(actShowExt->isChecked()); }
void TfrmPlaylist::actShowPathExecute() { PlayList->SetShowPath(actShowPath->isChecked()); }
void TfrmPlaylist::actShowNumbersExecute() { PlayList->SetShowNumbers(actShowNumbers->isChecked()); }

void TfrmPlaylist::actShowThumbsExecute()
{
    PlayList->SetShowThumbs(actShowThumbs->isChecked());
    // The grid is invalidated after the thumbnail switch.
    PlayList->InvalidateGrid();
}
