/*
 * Builds, for one playlist grid, the actions, the tool strip, the grid's pop-up menu and two
 * overlay wait panels, and carries out the playlist commands. Make wraps every action so a thrown
 * std::exception becomes an error box, and it adds each action to the key host widget so its
 * shortcut works there. Work the set cannot do alone goes through the Host callbacks and the
 * optional PlaylistDialogs hooks; a missing callback or hook skips the step, and a missing hook
 * hides its action. Slow work runs in busy phases counted by FBusyDepth, which the download panel
 * also respects through FDownloadShown. A static list of live sets lets one listener refresh every
 * set when the dialog hooks change.
 */
#include "FormPlaylistActions.h"
#include "LateIcons.h"

#include "FormLockOnFolder.h"
#include "FormWallpaperList.h"
#include "InternetLabel.h"
#include "Platform/Errors.h"
#include "Platform/Shell.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IO.h"
#include "QuillCore/Internet.h"
#include "QuillCore/ShownUrl.h"
#include "QuillVcl/Common/CursorGuard.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/IO.h"
#include "Vcl/ExtCtrls.h"
#include "VmPlayList.h"
#include "QuillVcl/Common/ShownWidgets.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Filter text is label and patterns separated by '|', as PictureFilter builds it too.
const QString kPlaylistFilter = QStringLiteral("Velora Playlist|*.Velora");
// The extension without its dot.
const QString kPlaylistExt = QStringLiteral("Velora");
const QString kDeleting = QStringLiteral("Deleting files. This might take a while");
const QString kSorting = QStringLiteral("Sorting files. This might take a while");
const QString kAdding = QStringLiteral("Adding wallpapers. This might take a while");
const QString kNoWallpaper = QStringLiteral("No wallpaper selected");

const QString kLockedMsg = QStringLiteral(
    "You cannot edit the playlist because you are in 'Lock on folder' mode and the program automatically maintains "
    "the playlist.\r\nTo get manual control back, disengage the 'Lock on folder'.");
const QString kDragDropHint = QStringLiteral(
    "Hint!\r\nYou may find it easier to drag and drop images/folders from your file manager into Velora.");
const QString kFramesFolderWarning = QStringLiteral(
    "The folder name must start with \"VMAnimate_\" so Velora recognises it as a frame-sequence animation.\r\n\r\n"
    "Examples:  VMAnimate_Rain   VMAnimate_4 wind   VMAnimate_Snowfall\r\n\r\n"
    "Tip: drop a VMAnimate.ini inside the folder with\r\n  [Animation]\r\n  Delay=100\r\n"
    "to control the per-frame delay in milliseconds.");

// Every live command set, for PlaylistDialogsChanged.
QList<TPlaylistActions*>& LiveSets()
{
    // Function-local, so it exists on first use regardless of initialization order.
    static QList<TPlaylistActions*> sets;
    return sets;
}

// Ensures the folder ends in '/': "/data/Pics" becomes "/data/Pics/". An empty folder stays empty,
// so default names built on it are plain file names.
QString LastUsedFolder()
{
    QString f = AppData ? AppData->GetLastUsedFolder() : QString();
    if (!f.isEmpty() && !f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
    return f;
}

// Stores the folder holding the file, not the file itself.
void SetLastUsedFolder(const QString& FileName)
{
    if (AppData) AppData->SetLastUsedFolder(EnsureTrailingDelimiter(QFileInfo(FileName).absolutePath()));
}

// Two names of one file: compared as Linux compares them, after links and
// "." / ".." are resolved.
bool SameFile(const QString& A, const QString& B)
{
    // An empty name never matches, so an unsaved playlist is never "the same" as a picked file.
    if (A.isEmpty() || B.isEmpty()) return false;
    const QString ca = QFileInfo(A).canonicalFilePath();
    const QString cb = QFileInfo(B).canonicalFilePath();
    // Canonical paths exist only for existing files; when either is missing both sides fall back
    // to absolute paths.
    if (!ca.isEmpty() && !cb.isEmpty()) return ca == cb;
    return QFileInfo(A).absoluteFilePath() == QFileInfo(B).absoluteFilePath();
}

}  // namespace

// ------------------------------------------------------------ construction

TPlaylistActions::TPlaylistActions(TPlayList* Grid, QWidget* Owner, QWidget* KeyHost)
    : QObject(Owner), FGrid(Grid), FWindow(KeyHost ? KeyHost : Owner)
{
    // Every command dereferences the grid without checking, so a null grid is rejected here.
    Assert(Grid != nullptr, QStringLiteral("Playlist is NIL"));
    setObjectName(QStringLiteral("ActionList"));
    // A starting value; the playlist form replaces it from the INI file.
    LastSourceDir = EnsureTrailingDelimiter(GetMyPicturesFolder());
    // Order matters: the tool strip and pop-up use the actions, and UpdateDialogActions hides
    // those whose hooks are absent.
    BuildActions();
    BuildToolStrip();
    BuildPopup();
    BuildPanels();
    UpdateDialogActions();

    // The grid and the search box each get this set's key handling in eventFilter.
    Grid->installEventFilter(this);
    SearchBox->installEventFilter(this);
    TWallpaperListIO* list = Grid->Wallpapers();
    // The list reports each download's start and end so the download panel can cover the grid; the
    // destructor removes these callbacks.
    list->OnBeforeDownload = [this](void*, TWallpaper* W) { BeforeDownload(W); };
    list->OnAfterDownload = [this](void*, TWallpaper* W) { AfterDownload(W); };
    // The listener is installed only with the first live set and refreshes every set in the list
    // when it fires.
    if (LiveSets().isEmpty())
        SetPlaylistDialogsListener([] {
            for (TPlaylistActions* s : LiveSets())
                s->UpdateDialogActions();
        });
    LiveSets().append(this);
}

TPlaylistActions::~TPlaylistActions()
{
    LiveSets().removeAll(this);
    // The callbacks are only cleared when the grid still exists.
    if (FGrid) {
        FGrid->Wallpapers()->OnBeforeDownload = nullptr;
        FGrid->Wallpapers()->OnAfterDownload = nullptr;
    }
}

// Creates an action owned by this set. It is kept in FActions for FindAction and added to the key
// host with a window-wide shortcut context. Only std::exception is caught; the error text is shown
// in a box and the action returns normally.
QAction* TPlaylistActions::Make(const char* Name, const QString& Caption, const QKeySequence& Key,
                                std::function<void()> Run)
{
    auto* a = new QAction(Caption, this);
    a->setObjectName(QString::fromLatin1(Name));
    if (!Key.isEmpty()) a->setShortcut(Key);
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, [this, Run = std::move(Run)] {
        try {
            Run();
        } catch (const std::exception& e) {
            MessageError(QString::fromUtf8(e.what()));
        }
    });
    FActions.append(a);
    if (FWindow) FWindow->addAction(a);
    return a;
}

// Sets the check after Make, so the initial state triggers nothing.
QAction* TPlaylistActions::MakeCheck(const char* Name, const QString& Caption, const QKeySequence& Key,
                                     bool Checked, std::function<void()> Run)
{
    QAction* a = Make(Name, Caption, Key, std::move(Run));
    a->setCheckable(true);
    a->setChecked(Checked);
    return a;
}

// Linear search by object name; returns the first match or null.
QAction* TPlaylistActions::FindAction(const QString& Name) const
{
    for (QAction* a : FActions)
        if (a->objectName() == Name) return a;
    return nullptr;
}

void TPlaylistActions::BuildActions()
{
    using K = QKeySequence;
    const auto ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier;

    actNewPlaylist = Make("actNewPlaylist", QStringLiteral("&New playlist"), K(ctrl | Qt::Key_N), [this] { NewPlaylist(); });
    actOpenPlaylist = Make("actOpenPlaylist", QStringLiteral("&Open playlist..."), K(ctrl | Qt::Key_O), [this] { OpenPlaylist(); });
    actSavePlaylist = Make("actSavePlaylist", QStringLiteral("&Save playlist"), K(ctrl | Qt::Key_S), [this] { SavePlaylist(); });
    actSaveAs = Make("actSaveAs", QStringLiteral("Save playlist &as..."), K(ctrl | shift | Qt::Key_S), [this] { SaveAs(); });

    actClear = Make("actClear", QStringLiteral("Clea&r playlist"), K(), [this] { Clear(); });
    // The delete commands go through DeleteCmd, which refuses while the folder lock runs and wraps
    // the work in a busy phase.
    actDeleteFromPlaylist = Make("actDeleteFromPlaylist", QStringLiteral("Delete from &playlist"), K(alt | Qt::Key_Delete),
                                 [this] { DeleteCmd([this] { FGrid->DeleteRange(false); }); });
    actDeleteFromDisk = Make("actDeleteFromDisk", QStringLiteral("Delete from &hard drive"), K(shift | Qt::Key_Delete),
                             [this] { DeleteCmd([this] { FGrid->DeleteRange(true); }); });
    actDeleteDeadFiles = Make("actDeleteDeadFiles", QStringLiteral("Delete &inexistent files"), K(ctrl | shift | Qt::Key_I),
                              [this] { DeleteCmd([this] { FGrid->DeleteDeadFiles(); }); });
    actDeleteDuplicates = Make("actDeleteDuplicates", QStringLiteral("Delete d&uplicates"), K(ctrl | Qt::Key_U),
                               [this] { DeleteCmd([this] { FGrid->DeleteDuplicates(); }); });
    actDeletePlayed = Make("actDeletePlayed", QStringLiteral("Delete alread&y played"), K(ctrl | Qt::Key_Y), [this] {
        // Checks the lock itself, with no busy phase.
        if (!PlaylistIsLockedMsg()) FGrid->Wallpapers()->RemovePlayed();
    });
    actSelectAll = Make("actSelectAll", QStringLiteral("Select &all"), K(), [this] { FGrid->SelectAll(); });
    actMoveUp = Make("actMoveUp", QStringLiteral("Move selected &up"), K(ctrl | Qt::Key_Up), [this] {
        if (!PlaylistIsLockedMsg()) FGrid->MoveSelectedUp();
    });
    actMoveDown = Make("actMoveDown", QStringLiteral("Move selected &down"), K(ctrl | Qt::Key_Down), [this] {
        if (!PlaylistIsLockedMsg()) FGrid->MoveSelectedDown();
    });

    actAddFile = Make("actAddFile", QStringLiteral("Add single &image..."), K(Qt::Key_Insert), [this] { AddSingleImage(); });
    actAddFolder = Make("actAddFolder", QStringLiteral("Add images from fol&der..."), K(ctrl | Qt::Key_D), [this] { AddFolder(); });
    actAddFrames = Make("actAddFrames", QStringLiteral("Add frame-sequence animation (VMAnimate folder)..."), K(),
                        [this] { AddFrames(); });
    actAddUrls = Make("actAddUrls", QStringLiteral("Add &online images (URL)..."), K(ctrl | Qt::Key_Insert), [] {
        // The hook is tested when the action runs, because the hooks can change after
        // construction.
        if (PlaylistDialogs().AddUrls) PlaylistDialogs().AddUrls();
    });
    actAddCatalogue = Make("actAddCatalogue", QStringLiteral("Add wallpapers from AlphaCoders..."), K(), [] {
        if (PlaylistDialogs().Catalogue) PlaylistDialogs().Catalogue();
    });
    actAddPreselected = Make("actAddPreselected", QStringLiteral("Add preselected wallpapers..."), K(),
                             [this] { TfrmWallpaperList::ShowFormModal(FGrid); });

    actGlobalProperties = Make("actGlobalProperties", QStringLiteral("Global wallpaper properties"),
                               K(ctrl | shift | Qt::Key_Return), [this] { GlobalProperties(); });
    actWallProperties = Make("actWallProperties", QStringLiteral("Wallpaper properties..."), K(alt | Qt::Key_Return),
                             [this] { actWallPropertiesExecute(); });
    actFileDetails = Make("actFileDetails", QStringLiteral("File details"), K(alt | shift | Qt::Key_Return),
                          [this] { FileDetails(); });
    actOpenInExplorer = Make("actOpenInExplorer", QStringLiteral("&Open in file manager"), K(ctrl | Qt::Key_K),
                             [this] { OpenInExplorer(); });
    actExternalEditor = Make("actExternalEditor", QStringLiteral("Open in external edi&tor"),
                             K(ctrl | alt | shift | Qt::Key_T), [this] { OpenInEditor(); });
    actLocatePlaylist = Make("actLocatePlaylist", QStringLiteral("Locate playlist..."), K(ctrl | shift | Qt::Key_X),
                             [this] { LocatePlaylist(); });
    actRename = Make("actRename", QStringLiteral("&Rename file"), K(ctrl | Qt::Key_R), [this] { FGrid->Rename(); });
    actResetPlayed = Make("actResetPlayed", QStringLiteral("Reset 'Play only once' c&ounter"), K(), [this] {
        FGrid->Wallpapers()->ResetPlayed();
        FGrid->InvalidateGrid();
    });
    actGenerateThumbs = Make("actGenerateThumbs", QStringLiteral("Generate thumbnails for all wallpapers"), K(),
                             [this] { GenerateThumbs(); });
    actRedownload = Make("actRedownload", QStringLiteral("Try to redownload"), K(ctrl | alt | Qt::Key_R),
                         [this] { Redownload(); });
    actDownloadAll = Make("actDownloadAll", QStringLiteral("Download all online wallpapers"), K(), [this] { DownloadAll(); });
    actResetDownloadInfo = Make("actResetDownloadInfo", QStringLiteral("Reset download info"), K(),
                                [this] { ResetDownloadInfo(); });
    actLockOnFolder = Make("actLockOnFolder", QStringLiteral("Lock on folder"), K(), [this] { LockOnFolder(); });
    actSendToFriend = Make("actSendToFriend", QStringLiteral("Send to friend..."), K(Qt::Key_F4), [this] { SendToFriend(); });
    actPlaylistSettings = Make("actPlaylistSettings", QStringLiteral("Playlist se&ttings..."), K(ctrl | shift | Qt::Key_T), [] {
        if (PlaylistDialogs().SettingsPage) PlaylistDialogs().SettingsPage(QStringLiteral("Playlist settings"));
    });
    actAttach = MakeCheck("actAttach", QStringLiteral("Attach the playlist to main window"), K(ctrl | shift | Qt::Key_Z),
                          true, [this] {
                              // By the time triggered fires the check has already flipped, so an
                              // unchecked action asks to detach.
                              if (OnAttachToggled) OnAttachToggled(!actAttach->isChecked());
                          });

    actShuffle = MakeCheck("actShuffle", QStringLiteral("&Shuffle mode"), K(ctrl | Qt::Key_H), false,
                           [this] { FGrid->Wallpapers()->SetShuffle(actShuffle->isChecked()); });
    actShowNumbers = MakeCheck("actShowNumbers", QStringLiteral("Show &numbers"), K(ctrl | alt | Qt::Key_1), false,
                               [this] { actShowNumbersExecute(); });
    actShowDrive = MakeCheck("actShowDrive", QStringLiteral("Show &drive letters"), K(ctrl | alt | Qt::Key_2), false,
                             [this] { actShowDriveExecute(); });
    actShowPath = MakeCheck("actShowPath", QStringLiteral("Show file &path"), K(ctrl | alt | Qt::Key_3), false,
                            [this] { actShowPathExecute(); });
    actShowExt = MakeCheck("actShowExt", QStringLiteral("Show file &extension"), K(ctrl | alt | Qt::Key_4), true,
                           [this] { actShowExtExecute(); });
    actShowResol = MakeCheck("actShowResol", QStringLiteral("Show &image resolution"), K(ctrl | alt | Qt::Key_5), false,
                             [this] { actShowResolExecute(); });
    // Shares its key text with "Show &image resolution", which owns the key:
    // an ambiguous key would run neither.
    actShowName = MakeCheck("actShowName", QStringLiteral("Show name"), K(ctrl | alt | Qt::Key_5), true,
                            [this] { actShowNameExecute(); });
    actShowName->setShortcutContext(Qt::WidgetShortcut);
    // Removed from the key host, its Ctrl+Alt+5 now only shows in menus and works on a widget that
    // holds the action directly, leaving the window's key to image resolution.
    if (FWindow) FWindow->removeAction(actShowName);
    actShowThumbs = MakeCheck("actShowThumbs", QStringLiteral("Show playlist thumbnails"), K(), true,
                              [this] { actShowThumbsExecute(); });

    actSortByPath = Make("actSortByPath", QStringLiteral("Sort by &path"), K(),
                         [this] { SortCmd(kSorting, &TPlayList::SortByPath); });
    actSortByName = Make("actSortByName", QStringLiteral("Sort by &filename"), K(ctrl | shift | Qt::Key_2),
                         [this] { SortCmd(kSorting, &TPlayList::SortByFilename); });
    actSortByWidth = Make("actSortByWidth", QStringLiteral("Sort by &width"), K(ctrl | shift | Qt::Key_4),
                          [this] { SortCmd(kSorting, &TPlayList::SortByWidth); });
    actSortByHeight = Make("actSortByHeight", QStringLiteral("Sort by &height"), K(ctrl | shift | Qt::Key_3),
                           [this] { SortCmd(kSorting, &TPlayList::SortByHeight); });
    actSortByRating = Make("actSortByRating", QStringLiteral("Sort by r&ating"), K(ctrl | shift | Qt::Key_5),
                           [this] { SortCmd(kSorting, &TPlayList::SortByRating); });
    actSortBySize = Make("actSortBySize", QStringLiteral("Sort by file size"), K(ctrl | shift | Qt::Key_1),
                         [this] { SortCmd(kSorting, &TPlayList::SortBySize); });
    actRandomize = Make("actRandomize", QStringLiteral("&Randomize order"), K(ctrl | shift | Qt::Key_R),
                        [this] { SortCmd(QStringLiteral("Randomizing files. This might take a while"), &TPlayList::Randomize); });
    actReverse = Make("actReverse", QStringLiteral("Reverse &order"), K(), [this] { SortCmd(kSorting, &TPlayList::ReverseOrder); });

    // Ctrl+U belongs to "Delete d&uplicates"; the grid takes the key for
    // itself (see eventFilter), so the popup item only shows it.
    actApplyWallpaper = Make("actApplyWallpaper", QStringLiteral("&Apply/refresh wallpaper"), K(ctrl | Qt::Key_U), [this] {
        if (Host.ApplyCurrentWallpaper) Host.ApplyCurrentWallpaper();
    });
    actApplyWallpaper->setShortcutContext(Qt::WidgetShortcut);
    // Like actShowName: the key text stays for display, while eventFilter does the real Ctrl+U
    // handling in the grid.
    if (FWindow) FWindow->removeAction(actApplyWallpaper);

    // Starts disabled.
    actRedownload->setEnabled(false);
}

// Hides each action whose dialog hook is missing; Wallpaper properties also shows when only the
// frames-folder hook is set, since actWallPropertiesExecute uses either.
void TPlaylistActions::UpdateDialogActions()
{
    const RPlaylistDialogs& d = PlaylistDialogs();
    actAddUrls->setVisible(bool(d.AddUrls));
    actAddCatalogue->setVisible(bool(d.Catalogue));
    actGlobalProperties->setVisible(bool(d.WallpaperProperties));
    actWallProperties->setVisible(bool(d.WallpaperProperties) || bool(d.FramesFolderSettings));
    actSendToFriend->setVisible(bool(d.EmailComposer));
    actPlaylistSettings->setVisible(bool(d.SettingsPage));
}

void TPlaylistActions::BuildToolStrip()
{
    // Created without a parent; the playlist form puts it into its layout, which parents it.
    ToolStrip = new QWidget;
    ToolStrip->setObjectName(QStringLiteral("pnlTools"));
    auto* row = new QHBoxLayout(ToolStrip);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(4);
    auto* lbl = new QLabel(QStringLiteral("Shuffle"), ToolStrip);
    lbl->setObjectName(QStringLiteral("lblShuffle"));
    ToggleSwitch1 = new TToggleSwitch(ToolStrip);
    ToggleSwitch1->setObjectName(QStringLiteral("ToggleSwitch1"));
    ToggleSwitch1->setChecked(actShuffle->isChecked());
    // The switch works through the action, so a click runs the same shuffle command; the check
    // avoids triggering when the action already agrees.
    connect(ToggleSwitch1, &QAbstractButton::toggled, this, [this](bool on) {
        if (actShuffle->isChecked() != on) actShuffle->trigger();
    });
    connect(actShuffle, &QAction::toggled, ToggleSwitch1, [this](bool on) {
        // Blocking the switch's signals while mirroring the action stops the switch from
        // triggering the action back in a loop.
        const QSignalBlocker block(ToggleSwitch1);
        ToggleSwitch1->setChecked(on);
    });

    ToolBar = new QToolBar(ToolStrip);
    ToolBar->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar->setIconSize(QSize(16, 16));
    ToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // A null action marks a separator; the icon is the standard pixmap used when the action has
    // none.
    const struct { QAction* Action; QStyle::StandardPixmap Icon; } tools[] = {
        {actNewPlaylist, QStyle::SP_FileIcon},
        {actOpenPlaylist, QStyle::SP_DialogOpenButton},
        {actSavePlaylist, QStyle::SP_DialogSaveButton},
        {actSaveAs, QStyle::SP_DriveFDIcon},
        {nullptr, {}},
        {actAddFile, QStyle::SP_FileDialogNewFolder},
        {actAddFolder, QStyle::SP_DirOpenIcon},
        {actAddUrls, QStyle::SP_DriveNetIcon},
        {actAddCatalogue, QStyle::SP_ComputerIcon},
        {nullptr, {}},
        {actClear, QStyle::SP_DialogResetButton},
        {actDeletePlayed, QStyle::SP_MediaSkipForward},
        {actDeleteDeadFiles, QStyle::SP_MessageBoxWarning},
        {actDeleteDuplicates, QStyle::SP_FileDialogDetailedView},
        {nullptr, {}},
        {actDeleteFromPlaylist, QStyle::SP_DialogDiscardButton},
        {actDeleteFromDisk, QStyle::SP_TrashIcon},
        {actRename, QStyle::SP_FileDialogContentsView},
        {nullptr, {}},
        {actWallProperties, QStyle::SP_FileDialogInfoView},
        {actPlaylistSettings, QStyle::SP_FileDialogListView},
        {nullptr, {}},
        {actLockOnFolder, QStyle::SP_DirLinkIcon},
        {nullptr, {}},
        {actSendToFriend, QStyle::SP_ArrowForward},
    };
    for (const auto& t : tools) {
        if (!t.Action) {
            ToolBar->addSeparator();
            continue;
        }
        // Actions that already have an icon keep it.
        if (t.Action->icon().isNull()) SetStandardIconLater(t.Action, t.Icon);
        ToolBar->addAction(t.Action);
    }

    btnPreselected = new QToolButton(ToolStrip);
    btnPreselected->setObjectName(QStringLiteral("btnPreselected"));
    btnPreselected->setText(QStringLiteral("@"));
    btnPreselected->setToolTip(actAddPreselected->text());
    // The button only triggers the action, so it shares the action's guard and error box.
    connect(btnPreselected, &QToolButton::clicked, actAddPreselected, &QAction::trigger);

    SearchBox = new QLineEdit(ToolStrip);
    SearchBox->setObjectName(QStringLiteral("SearchBox"));
    SearchBox->setPlaceholderText(QStringLiteral("Find wallpaper"));
    SearchBox->setClearButtonEnabled(true);
    // Enter in this box runs Search through eventFilter.
    SearchBox->setMaximumWidth(180);

    row->addWidget(lbl);
    row->addWidget(ToggleSwitch1);
    row->addWidget(ToolBar, 1);
    row->addWidget(btnPreselected);
    row->addWidget(SearchBox);
}

void TPlaylistActions::BuildPopup()
{
    // Parented to the grid so the menu goes with it.
    PlaylistPopup = new QMenu(FGrid);
    PlaylistPopup->setObjectName(QStringLiteral("PlaylistPopup"));
    PlaylistPopup->addAction(actSendToFriend);
    PlaylistPopup->addAction(actApplyWallpaper);
    mnuApplyToMonitor = PlaylistPopup->addMenu(QStringLiteral("Apply wallpaper to monitor"));
    mnuApplyToMonitor->setObjectName(QStringLiteral("mnuApplyToMonitor"));
    // Nothing here fills or shows this submenu.
    mnuApplyToMonitor->menuAction()->setVisible(false);  // the main window shows it with two monitors or more
    PlaylistPopup->addSeparator();
    PlaylistPopup->addAction(actDeleteFromPlaylist);
    PlaylistPopup->addAction(actDeleteFromDisk);
    PlaylistPopup->addAction(actAddFolder);
    PlaylistPopup->addAction(actAddFrames);
    PlaylistPopup->addSeparator();
    PlaylistPopup->addAction(actRename);
    PlaylistPopup->addSeparator();
    PlaylistPopup->addAction(actWallProperties);
    PlaylistPopup->addAction(actGlobalProperties);

    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area the requested position is in viewport coordinates, so the viewport maps it
    // to the screen.
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& P) {
        PlaylistPopup->popup(FGrid->viewport()->mapToGlobal(P));
    });
}

namespace {

// A framed, hidden wait panel: a picture at the left, Texts beside it.
QWidget* WaitPanel(QWidget* Parent, const QString& Name, QStyle::StandardPixmap Picture, QVBoxLayout*& Texts)
{
    auto* panel = new QWidget(Parent);
    panel->setObjectName(Name);
    panel->setAutoFillBackground(true);
    panel->setAttribute(Qt::WA_StyledBackground);
    // The selector names the panel by object name, so only the panel, not its labels, gets the
    // border.
    panel->setStyleSheet(QLatin1Char('#') + Name + QStringLiteral(" { border: 1px solid palette(mid); }"));
    auto* row = new QHBoxLayout(panel);
    auto* picture = new QLabel(panel);
    picture->setPixmap(QApplication::style()->standardIcon(Picture).pixmap(32, 32));
    row->addWidget(picture);
    Texts = new QVBoxLayout;
    row->addLayout(Texts, 1);
    panel->hide();
    return panel;
}

}  // namespace

void TPlaylistActions::BuildPanels()
{
    // The panels are siblings of the grid in its parent, so they can be raised above it; a grid
    // without a parent hosts them itself.
    QWidget* parent = FGrid->parentWidget() ? FGrid->parentWidget() : FGrid.data();
    QVBoxLayout* texts = nullptr;

    pnlWaitOpperation = WaitPanel(parent, QStringLiteral("pnlWaitOpperation"), QStyle::SP_BrowserReload, texts);
    lblSlowOp = new QLabel(QStringLiteral("Slow operation. Please wait"), pnlWaitOpperation);
    lblSlowOp->setObjectName(QStringLiteral("lblSlowOp"));
    texts->addWidget(lblSlowOp);

    pnlWaitDownload = WaitPanel(parent, QStringLiteral("pnlWaitDownload"), QStyle::SP_ArrowDown, texts);
    auto* oneFile = new QLabel(QStringLiteral("1 file"), pnlWaitDownload);
    oneFile->setObjectName(QStringLiteral("lblDownloadCount"));
    auto* what = new QLabel(QStringLiteral("Downloading wallpaper(s)"), pnlWaitDownload);
    what->setObjectName(QStringLiteral("lblDownloadWall"));
    lblDownloadWall2 = new TInternetLabel(pnlWaitDownload);
    lblDownloadWall2->setObjectName(QStringLiteral("lblDownloadWall2"));
    texts->addWidget(oneFile);
    texts->addWidget(what);
    texts->addWidget(lblDownloadWall2);
}

// Re-parents both panels, for example when the grid's parent changes, and leaves them hidden.
void TPlaylistActions::SetPanelParent(QWidget* Parent)
{
    pnlWaitOpperation->setParent(Parent);
    pnlWaitDownload->setParent(Parent);
    pnlWaitOpperation->hide();
    pnlWaitDownload->hide();
}

// ------------------------------------------------------------ guards

bool TPlaylistActions::PlaylistIsLockedMsg(TPlayList* Grid)
{
    // No grid, no lock object or an inactive lock all count as not locked, with no message.
    if (!Grid || !Grid->LockObj() || !Grid->LockObj()->Active()) return false;
    MessageWarning(kLockedMsg);
    return true;
}

// With OpenAddFileDlg the add-image dialog opens instead of a message; the result is read again
// afterwards, so adding files in that dialog makes it return false.
bool TPlaylistActions::PlaylistIsEmptyMsg(bool OpenAddFileDlg)
{
    if (!FGrid->IsEmpty()) return false;
    if (OpenAddFileDlg)
        actAddFile->trigger();
    else if (!FGrid->LockObj()->Active() && !Initializing)
        MessageInfo(QStringLiteral("The playlist is empty! Drag and drop some images into Velora."));
    return FGrid->IsEmpty();
}

// ------------------------------------------------------------ busy phases

TPlaylistActions::TBusyPhase::TBusyPhase(TPlaylistActions& Owner, const QString& Text) : FOwner(&Owner)
{
    Owner.BeginBusy(Text);
}

TPlaylistActions::TBusyPhase::~TBusyPhase()
{
    // FOwner is always set by the constructor, so each guard ends exactly the phase it began.
    if (FOwner) FOwner->EndBusy();
}

void TPlaylistActions::BeginBusy(const QString& Text)
{
    // Phases nest: only the outermost one sets up the panel and cursor. Inside SortCmd (depth 1) a
    // nested phase makes it 2 and only changes the text.
    if (FBusyDepth++ > 0) {
        lblSlowOp->setText(Text);
        lblSlowOp->repaint();
        return;
    }
    SetScreenCursor(crHourGlass);
    if (FGrid) FGrid->setEnabled(false);
    lblSlowOp->setText(Text);
    pnlWaitOpperation->adjustSize();
    // The panel is at least 320 pixels wide.
    pnlWaitOpperation->resize(qMax(pnlWaitOpperation->width(), 320), pnlWaitOpperation->height());
    if (FGrid && pnlWaitOpperation->parentWidget()) {
        const QRect g = FGrid->geometry();
        // Centres the panel over the grid's rectangle in the parent's coordinates.
        pnlWaitOpperation->move(g.left() + (g.width() - pnlWaitOpperation->width()) / 2,
                                g.top() + (g.height() - pnlWaitOpperation->height()) / 2);
    }
    pnlWaitOpperation->raise();
    pnlWaitOpperation->show();
    // The work then runs synchronously, so the panel is painted now rather than by the event loop.
    pnlWaitOpperation->repaint();
}

void TPlaylistActions::EndBusy()
{
    // An extra EndBusy at depth 0 does nothing; only the end of the outermost phase restores the
    // grid, cursor and focus.
    if (FBusyDepth == 0 || --FBusyDepth > 0) return;
    Status(QString());
    pnlWaitOpperation->hide();
    // Ending the busy state also closes a download panel still showing and clears FDownloadShown,
    // so a late AfterDownload does nothing.
    pnlWaitDownload->hide();
    FDownloadShown = false;
    if (FGrid) FGrid->setEnabled(true);
    SetScreenCursor(crDefault);
    if (FWindow) FWindow->update();
    if (FGrid) SetFocusSafe(FGrid);
}

// Covers the grid while a wallpaper downloads: the grid is disabled, and for an online item the
// label shows the domain and short name and links to the address.
void TPlaylistActions::BeforeDownload(TWallpaper* Wallpaper)
{
    if (!FGrid) return;
    FGrid->setEnabled(false);
    if (Wallpaper && Wallpaper->IsOnline()) {
        const QString url = Wallpaper->FileURL();
        SetShownText(lblDownloadWall2, ExtractDomain(ShownUrl(url)) + QLatin1Char('\n') + Wallpaper->ItemNameShort());
        lblDownloadWall2->SetLink(url);
        lblDownloadWall2->show();
    } else {
        lblDownloadWall2->hide();
    }
    pnlWaitDownload->adjustSize();
    if (QWidget* p = pnlWaitDownload->parentWidget())
        pnlWaitDownload->move((p->width() - pnlWaitDownload->width()) / 2, (p->height() - pnlWaitDownload->height()) / 2);
    pnlWaitDownload->raise();
    pnlWaitDownload->show();
    SetScreenCursor(crHourGlass);
    FDownloadShown = true;
}

void TPlaylistActions::AfterDownload(TWallpaper* Wallpaper)
{
    // Runs only for a panel BeforeDownload showed and nothing has closed since.
    if (!FDownloadShown) return;
    FDownloadShown = false;
    // Inside a busy phase the grid, cursor and status stay as they are for EndBusy to restore.
    if (FBusyDepth == 0) {
        pnlWaitDownload->hide();
        if (FGrid) FGrid->setEnabled(true);
        SetScreenCursor(crDefault);
        Status(QString());
        if (FGrid) SetFocusSafe(FGrid);
    } else {
        pnlWaitDownload->hide();
    }
    // A failure is reported after the panel is gone, so the status message is not cleared.
    if (Wallpaper && Wallpaper->IsOnline() && (Wallpaper->FailedDownload || Wallpaper->IsInvalid()))
        Status(QStringLiteral("Download failed: ") + ShownUrl(Wallpaper->FileURL()));
}

void TPlaylistActions::Status(const TShownText& Text)
{
    // Without a ShowStatus callback the text is dropped.
    if (Host.ShowStatus) Host.ShowStatus(Text.Text());
}

// ------------------------------------------------------------ files

void TPlaylistActions::NewPlaylist()
{
    // Suggested name in the last used folder; the prompt may change it.
    QString name = LastUsedFolder() + QStringLiteral("My Playlist.") + kPlaylistExt;
    if (!PromptToSaveFile(name, kPlaylistFilter, kPlaylistExt, QStringLiteral("Name for the new playlist:"))) return;
    // The edits of a named playlist are kept, as a playlist load keeps them.
    if (FGrid->AutoSave && !FGrid->FileName().isEmpty()) FGrid->Save();
    FGrid->NewPlaylist(name);
    if (Host.ClearRecentStack) Host.ClearRecentStack();
    // Runs the Save command at once through the action, so its error box wrapper applies.
    actSavePlaylist->trigger();
}

void TPlaylistActions::OpenPlaylist()
{
    QString name = LastUsedFolder() + QStringLiteral("MyPlaylist.") + kPlaylistExt;
    if (!PromptToLoadFile(name, kPlaylistFilter, QStringLiteral("Load a playlist..."))) return;
    // Choosing the file already loaded only shows a message.
    if (SameFile(name, FGrid->FileName())) {
        MessageInfo(QStringLiteral("Playlist already loaded..."));
        return;
    }
    // The host's loader is preferred; without it the grid loads the file directly once it is known
    // to exist.
    if (Host.LoadPlaylist)
        Host.LoadPlaylist(name);
    else if (FileExistsMsg(name))
        FGrid->Load(name);
}

void TPlaylistActions::SavePlaylist()
{
    // A named playlist is saved in place; an unnamed one asks for a name first.
    if (!FGrid->FileName().isEmpty()) {
        FGrid->Save();
    } else {
        QString name = LastUsedFolder() + QStringLiteral("My Playlist.") + kPlaylistExt;
        if (PromptToSaveFile(name, kPlaylistFilter, kPlaylistExt, QStringLiteral("Save playlist as..."))) {
            FGrid->SaveAs(name);
            SetLastUsedFolder(name);
        }
    }
    // No status appears when the prompt was cancelled and the playlist still has no name.
    if (!FGrid->FileName().isEmpty())
        Status(QStringLiteral("Playlist saved as: ") + ShortenString(FGrid->FileName(), 120));
}

void TPlaylistActions::SaveAs()
{
    QString name = FGrid->FileName();
    // Suggests the current file, or a default name for an unsaved playlist.
    if (name.isEmpty()) name = LastUsedFolder() + QStringLiteral("My Playlist.") + kPlaylistExt;
    if (!PromptToSaveFile(name, kPlaylistFilter, kPlaylistExt, QStringLiteral("Save playlist as:"))) return;
    FGrid->SaveAs(name);
    if (Host.AddRecentPlaylist) Host.AddRecentPlaylist(FGrid->FileName());
    SetLastUsedFolder(name);
}

void TPlaylistActions::LocatePlaylist()
{
    // An unsaved playlist has nothing to show, so Save As is offered after the warning.
    if (!FGrid->FileName().isEmpty()) {
        Shell().ShowInFolder(FGrid->FileName());
        return;
    }
    MessageWarning(QStringLiteral("This playlist was not saved yet to disk. Please save the playlist first!"));
    actSaveAs->trigger();
}

// ------------------------------------------------------------ editing

void TPlaylistActions::Clear()
{
    // Refuses under the lock, then asks; the recent stack is cleared only after the list is
    // cleared.
    if (PlaylistIsLockedMsg()) return;
    if (!MesajYesNo(QStringLiteral("Are you sure you want to clear the current playlist?"), QStringLiteral("Heads up!")))
        return;
    FGrid->Wallpapers()->Clear();
    if (Host.ClearRecentStack) Host.ClearRecentStack();
}

// The lock is checked before the busy phase starts, so a refusal shows no wait panel.
void TPlaylistActions::DeleteCmd(const std::function<void()>& Op)
{
    if (PlaylistIsLockedMsg()) return;
    TBusyPhase busy(*this, kDeleting);
    Op();
}

// Sorting checks no lock and always runs inside a busy phase.
void TPlaylistActions::SortCmd(const QString& Text, void (TPlayList::*Sort)())
{
    TBusyPhase busy(*this, Text);
    (FGrid->*Sort)();
}

void TPlaylistActions::AddFiles(const QStringList& ListOfFiles)
{
    // Neither a lock refusal nor an empty list starts a busy phase.
    if (PlaylistIsLockedMsg() || ListOfFiles.isEmpty()) return;
    TBusyPhase busy(*this, kAdding);
    // Works on a copy; the caller's list is left as passed.
    QStringList files = ListOfFiles;
    FGrid->AppendFiles(files, false);
}

void TPlaylistActions::AddFiles(const QString& ListOfFiles)
{
    // Accepts Windows, Unix and old Mac line ends and drops blank lines: "a\r\n\r\nb" gives "a"
    // and "b".
    QStringList lines = ListOfFiles.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts);
    AddFiles(lines);
}

void TPlaylistActions::AddFolders(const QString& Folder)
{
    if (PlaylistIsLockedMsg()) return;
    // LastSourceDir changes only for an existing folder whose name does not end in a space.
    if (QFileInfo(Folder).isDir() && !Folder.endsWith(QLatin1Char(' '))) LastSourceDir = EnsureTrailingDelimiter(Folder);
    TBusyPhase busy(*this, kAdding);
    FGrid->AppendFolder(Folder);
}

void TPlaylistActions::DragDropHint()
{
    // The counter is saved as ShowHintDragDrop, so the hint appears on the first two adds and
    // never again.
    if (AddFilesHint < 2) MessageInfo(kDragDropHint);
    ++AddFilesHint;
}

void TPlaylistActions::AddSingleImage()
{
    if (PlaylistIsLockedMsg()) return;
    FileDialogRequest req;
    req.DialogKind = FileDialogRequest::OpenMany;
    req.Title = QStringLiteral("Add wallpapers to playlist...");
    // Reopens where the last picked images came from, or else in LastSourceDir.
    req.InitialDir = FPictureDir.isEmpty() ? LastSourceDir : FPictureDir;
    req.Filter = PictureFilter();
    const QStringList files = Dialogs().FileDialog(req);
    if (files.isEmpty()) return;
    // Remembered from the first file picked, for the next dialog.
    FPictureDir = EnsureTrailingDelimiter(QFileInfo(files.first()).absolutePath());
    AddFiles(files);
    DragDropHint();
}

bool TPlaylistActions::PickFolder(QString& Folder, const QString& Title)
{
    // Starts in LastSourceDir while that folder exists, or else in the Pictures folder.
    Folder = QFileInfo(LastSourceDir).isDir() ? LastSourceDir : EnsureTrailingDelimiter(GetMyPicturesFolder());
    return PromptForFolder(Folder, Title, fdoPickFolders);
}

void TPlaylistActions::AddFolder()
{
    if (PlaylistIsLockedMsg()) return;
    // The action stays disabled while the folder dialog is open.
    actAddFolder->setEnabled(false);
    struct Enable {
        QAction* A;
        // The guard's destructor re-enables the action on every return path, including a cancelled
        // dialog.
        ~Enable() { A->setEnabled(true); }
    } enable{actAddFolder};
    QString folder;
    if (!PickFolder(folder, QStringLiteral("Select folder to load its content"))) return;
    AddFolders(folder);
    DragDropHint();
}

void TPlaylistActions::AddFrames()
{
    if (PlaylistIsLockedMsg()) return;
    QString folder;
    if (!PickFolder(folder, QStringLiteral("Select a VMAnimate_ folder (its contents become a single animated wallpaper)")))
        return;
    // Only folders whose names IsAnimFramesFolderName accepts are added; others get the naming
    // help.
    if (!IsAnimFramesFolderName(folder)) {
        MessageWarning(kFramesFolderWarning);
        return;
    }
    AddFolders(folder);
}

// Label and pattern list pairs joined by '|', the patterns in each list separated by ';'. The
// first entry joins images, two more extensions and video.
QString TPlaylistActions::PictureFilter()
{
    const QString jpeg = QStringLiteral("*.jpg;*.jpeg;*.jpe;*.jp;*.jfif");
    const QString j2k = QStringLiteral("*.J2K;*JPC;*.JP2");
    const QString images = jpeg + QLatin1Char(';') + j2k + QStringLiteral(";*.BMP;*.PNG;*.GIF;*.WEBP");
    const QString video = QStringLiteral(
        "*.AVI;*.MKV;*.MPEG;*.MP4;*.MP;*.MPG;*.WMV;*.VOB;*.ASF;*.OGM;*.AVS;*.MOV;*.3GP;*.RM;*.RMVB;*.NSV;*.TP;*.TS;"
        "*.FLV;*.DAT;*.AVM");
    return QStringLiteral("All supported types|") + images + QStringLiteral(";*.WB1;*.RainDrop;") + video +
           QStringLiteral("|Images|") + images + QStringLiteral("|RainDrop animations|*.RainDrop|JPEG|") + jpeg +
           QStringLiteral("|JPEG 2000|") + j2k + QStringLiteral("|PNG|*.PNG|GIF|*.GIF|WebP|*.WEBP|Video Files|") + video;
}

// ------------------------------------------------------------ items

void TPlaylistActions::GlobalProperties()
{
    const RPlaylistDialogs& d = PlaylistDialogs();
    // Does nothing when no properties editor is hooked in.
    if (!d.WallpaperProperties) return;
    // The playlist is saved once the editor closed with OK.
    d.WallpaperProperties(FGrid->Wallpapers()->DefaultWallpaper(), nullptr, [grid = FGrid] {
        // The callback checks that the grid still exists before saving.
        if (grid) grid->Save();
    });
}

void TPlaylistActions::actWallPropertiesExecute()
{
    TWallpaper* w = FGrid->CurrentWallpaper();
    if (!w) {
        MessageInfo(kNoWallpaper);
        return;
    }
    const RPlaylistDialogs& d = PlaylistDialogs();
    // A frames folder on disk gets the frames-folder editor; every other item gets the properties
    // editor with no save callback.
    if (IsAnimFramesFolderName(w->FilePath()) && QFileInfo(w->FilePath()).isDir()) {
        if (d.FramesFolderSettings) d.FramesFolderSettings(w);
        return;
    }
    if (d.WallpaperProperties) d.WallpaperProperties(FGrid->Wallpapers()->DefaultWallpaper(), w, {});
}

void TPlaylistActions::FileDetails()
{
    TWallpaper* w = FGrid->CurrentWallpaper();
    if (!w) {
        MessageInfo(kNoWallpaper);
        return;
    }
    // GetProperties supplies the text; nothing is shown for no selection but the notice.
    MessageInfo(QStringLiteral("FILE PROPERTIES\r\n\r\n") + w->GetProperties());
}

void TPlaylistActions::OpenInExplorer()
{
    // On an empty playlist the add-image dialog opens first; it returns only when the playlist is
    // still empty.
    if (PlaylistIsEmptyMsg(true)) return;
    TWallpaper* w = FGrid->CurrentWallpaper();
    if (!w) return;
    // An online item opens its address in the desktop's handler; a local one is shown in its
    // folder.
    if (w->IsOnline())
        Shell().OpenWithDesktop(w->FileURL());
    else
        Shell().ShowInFolder(w->FilePath());
}

void TPlaylistActions::OpenInEditor()
{
    TWallpaper* w = FGrid->CurrentWallpaper();
    if (!w) return;
    const QString editor = Host.ExternalEditor ? Host.ExternalEditor() : QString();
    // The editor setting must name an existing file; otherwise the user is sent to the General
    // settings page.
    if (!editor.isEmpty() && QFileInfo(editor).isFile()) {
        // An argument list: quotes and blanks in either path stay what they are.
        const ShellResult r = Shell().StartProgram(editor, {w->FilePath()}, QString());
        // A failed start reports the editor path and the shell's message.
        if (!r.Ok()) MessageError(QStringLiteral("Cannot execute file\r\n") + editor + QStringLiteral("\r\n") + r.Message);
        return;
    }
    MessageInfo(QStringLiteral("No external editor has been defined. You can define one now."));
    if (Host.RestoreMainWindow) Host.RestoreMainWindow();
    if (PlaylistDialogs().SettingsPage) PlaylistDialogs().SettingsPage(QStringLiteral("General"));
}

void TPlaylistActions::GenerateThumbs()
{
    const int count = FGrid->Count();
    // Stops early if the grid goes away during the loop; online items are skipped.
    for (int i = 0; i < count && FGrid; ++i) {
        TWallpaper* w = FGrid->Wallpapers()->Items(i);
        if (w->IsOnline()) continue;
        FGrid->GetWallpaper(i);
        // Counts from 0, so the last message reads count - 1 of count.
        Status(QStringLiteral("Generating thumbnails: %1 of %2").arg(i).arg(count));
    }
}

void TPlaylistActions::Redownload()
{
    TWallpaper* w = FGrid->CurrentWallpaper();
    // Only the current online item is redownloaded.
    if (!w || !w->IsOnline()) return;
    FGrid->Wallpapers()->DownloadWall(w);
    if (FGrid) FGrid->InvalidateGrid();
}

void TPlaylistActions::DownloadAll()
{
    TWallpaperListIO* list = FGrid->Wallpapers();
    // Nothing starts with no online items or while a download is already running.
    const int n = list->OnlineWallpaperCount();
    if (n == 0) {
        MessageInfo(QStringLiteral("The playlist doesn't contain online wallpapers."));
        return;
    }
    if (list->IsDownloading()) {
        MessageInfo(QStringLiteral("Background download is already in progress."));
        return;
    }
    FGrid->DownloadAllAsync();
    Status(QStringLiteral("Downloading %1 online wallpapers in background...").arg(n));
}

void TPlaylistActions::ResetDownloadInfo()
{
    TWallpaper* w = FGrid->CurrentWallpaper();
    // Needs a current online item to run, but the reset is made on the whole list.
    if (FGrid->IsEmpty() || !w || !w->IsOnline()) return;
    FGrid->Wallpapers()->ResetDownloadInfo();
    FGrid->InvalidateGrid();
}

void TPlaylistActions::LockOnFolder()
{
    TfrmLockOnFolder::ShowEditor(FGrid, TAppDataCore::AppDataFolder(true));
}

void TPlaylistActions::SendToFriend()
{
    const RPlaylistDialogs& d = PlaylistDialogs();
    // Taken before CurrentWallpaperGet, which may download; if the list's token has expired or the
    // grid is gone by then, nothing more is touched.
    const auto alive = std::weak_ptr<const int>(FGrid->Wallpapers()->LifeToken());
    TWallpaper* w = FGrid->CurrentWallpaperGet();  // downloads a missing online file
    if (alive.expired() || !FGrid) return;
    if (!w) {
        MessageWarning(QStringLiteral("Cannot find wallpaper!"));
        return;
    }
    // The mail goes out only when a composer hook is present; otherwise nothing happens.
    if (d.EmailComposer)
        d.EmailComposer(QStringLiteral("I have a nice picture for you..."),
                        QStringLiteral("Hi there!\r\nTake a look at this cool wallpaper"), w->FilePath());
}

void TPlaylistActions::Search()
{
    // Blank or all-space text is ignored.
    const QString text = SearchBox->text().trimmed();
    if (!text.isEmpty()) FGrid->JumpTo(text);
}

// ------------------------------------------------------------ display options

void TPlaylistActions::actShowDriveExecute() { FGrid->SetShowDrive(actShowDrive->isChecked()); }
// Each display handler copies its action's checked state into the grid.
void TPlaylistActions::actShowExtExecute() { FGrid->SetShowExtension(actShowExt->isChecked()); }
void TPlaylistActions::actShowPathExecute() { FGrid->SetShowPath(actShowPath->isChecked()); }
void TPlaylistActions::actShowNumbersExecute() { FGrid->SetShowNumbers(actShowNumbers->isChecked()); }
void TPlaylistActions::actShowNameExecute() { FGrid->SetShowName(actShowName->isChecked()); }
void TPlaylistActions::actShowResolExecute() { FGrid->SetShowResol(actShowResol->isChecked()); }

void TPlaylistActions::actShowThumbsExecute()
{
    FGrid->SetShowThumbs(actShowThumbs->isChecked());
    // Thumbnails change the cell contents, so the grid is repainted.
    FGrid->InvalidateGrid();
}

void TPlaylistActions::ApplyDisplayOptions()
{
    // Applies shuffle and five display options; name and resolution are not pushed here.
    FGrid->Wallpapers()->SetShuffle(actShuffle->isChecked());
    actShowExtExecute();
    actShowNumbersExecute();
    actShowDriveExecute();
    actShowPathExecute();
    actShowThumbsExecute();
}

// ------------------------------------------------------------ keys

bool TPlaylistActions::eventFilter(QObject* Watched, QEvent* Event)
{
    const QEvent::Type t = Event->type();
    if (Watched == FGrid && (t == QEvent::ShortcutOverride || t == QEvent::KeyPress || t == QEvent::KeyRelease)) {
        auto* k = static_cast<QKeyEvent*>(Event);
        // Ctrl+U from the keypad counts too, since the keypad flag is masked off.
        const bool ctrlU = k->key() == Qt::Key_U && (k->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
        if (ctrlU) {
            // In the grid Ctrl+U applies the wallpaper: the grid takes the key
            // before the window's "Delete duplicates" shortcut can.
            Event->accept();
            if (t == QEvent::KeyPress) actApplyWallpaper->trigger();
            return true;
        }
        // Plain Enter applies the current wallpaper, but only on a non-empty list.
        if (t == QEvent::KeyPress && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
            k->modifiers() == Qt::NoModifier && !FGrid->IsEmpty()) {
            if (Host.ApplyCurrentWallpaper) Host.ApplyCurrentWallpaper();
            return true;
        }
        // The grid deletes on the Delete key's release: not while locked.
        if (t == QEvent::KeyRelease && k->key() == Qt::Key_Delete && !k->isAutoRepeat() && !FGrid->IsEmpty() &&
            FGrid->DeleteKeyDown() && PlaylistIsLockedMsg()) {
            FGrid->ForgetDeleteKey();
            return true;
        }
    }
    if (Watched == SearchBox && t == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Enter in the search box jumps to the match and is consumed.
            Search();
            return true;
        }
    }
    return QObject::eventFilter(Watched, Event);
}
