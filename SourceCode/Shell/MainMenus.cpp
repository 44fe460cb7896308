// The main window's menus, the simplified and the complete interface, the
// categories menu, the sibling tools and the information commands.
#include "MainForm.h"
#include "LateIcons.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "FormPlaylist.h"
#include "FormPlaylistActions.h"
#include "FormSettings.h"
#include "MemUsage.h"
#include "ShellWindows.h"
#include "SiblingTools.h"
#include "VmMonitors.h"
#include "VmMonitorsPnl.h"
#include "VmPlayList.h"
#include "uCategories.h"
#include "uInitialization.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/PathEdit.h"

namespace {

// Online test pictures of the beta testers' command: three animated GIFs and three JPEGs.
const char* const kTestWalls[] = {
    "https://velora.example/test-walls/animated-1.gif", "https://velora.example/test-walls/animated-2.gif",
    "https://velora.example/test-walls/animated-3.gif", "https://velora.example/test-walls/still-1.jpg",
    "https://velora.example/test-walls/still-2.jpg",    "https://velora.example/test-walls/still-3.jpg",
};

// Creates a command owned by Owner and gives it an object name, which is what the findChild
// lookups by name search for. A command created without a key is reachable only through the menus
// it is later added to.
QAction* NewCommand(QWidget* Owner, const char* Name, const QString& Caption, const QKeySequence& Key = {})
{
    auto* a = new QAction(Caption, Owner);
    a->setObjectName(QLatin1String(Name));
    if (!Key.isEmpty()) {
        a->setShortcut(Key);
        Owner->addAction(a);  // the shortcut works while its menu is hidden
    }
    return a;
}

// The menu is a child of Owner, so findChild<QMenu*> on the main window finds it by name later;
// SwitchGUI looks up "mnuSelection" and "mnuAdvanced" this way.
QMenu* NewMenu(QWidget* Owner, const char* Name, const QString& Title)
{
    auto* m = new QMenu(Title, Owner);
    m->setObjectName(QLatin1String(Name));
    return m;
}

// The first information box of a tool on the first run.
void FirstRunInfo(const QString& Text)
{
    // AppData may be null, and then no box is shown; on later runs the tool starts without it.
    if (AppData && AppData->RunningFirstTime()) MessageInfo(Text);
}

// Sets the visibility of the first action named Name among Owner's descendants, since findChild
// searches recursively. A null Owner or a name with no match does nothing, so SwitchGUI can pass
// its list while the playlist window is absent.
void SetVisibleNamed(QObject* Owner, const char* Name, bool Visible)
{
    if (!Owner) return;
    if (auto* a = Owner->findChild<QAction*>(QLatin1String(Name))) a->setVisible(Visible);
}

}  // namespace

/* ----------------------------------------------------------------- menus */

void TfrmVelora::BuildMenus()
{
    // The menus come from the loaded form by object name; view, wall and desk are checked before
    // use wherever they are needed.
    QMenu* file = findChild<QMenu*>(QStringLiteral("mnuFile"));
    QMenu* view = findChild<QMenu*>(QStringLiteral("mnuView"));
    QMenu* wall = findChild<QMenu*>(QStringLiteral("mnuWallpaper"));
    QMenu* desk = findChild<QMenu*>(QStringLiteral("mnuDesktop"));

    // "&Playlist" (the playlist window's commands join it later).
    mnuPlaylist = file;
    // The File menu is reused as the Playlist menu; renaming its object lets later lookups find it
    // as "mnuPlaylist".
    mnuPlaylist->setTitle(QStringLiteral("&Playlist"));
    mnuPlaylist->setObjectName(QStringLiteral("mnuPlaylist"));
    mnuAddWallpapers = NewMenu(this, "mnuAddWallpapers", QStringLiteral("Add wallpapers"));
    // Inserts the submenu before the entry that follows the recent playlists submenu. Example:
    // with Recent at index 4 of five entries, value(5) returns nullptr and the submenu is
    // appended. If Recent is absent, indexOf gives -1, so index 0 puts it first.
    mnuPlaylist->insertMenu(mnuPlaylist->actions().value(mnuPlaylist->actions().indexOf(mnuRecentPlaylists->menuAction()) + 1),
                            mnuAddWallpapers);
    if (view) view->removeAction(mnuBetaTest);
    // The action leaves the View menu and is parented to the window, so it stays alive if the View
    // menu owned it, since that menu is deleted further down.
    mnuBetaTest->setParent(this);  // the View menu goes
    mnuAddWallpapers->addAction(mnuBetaTest);
    // Appends the six test pictures to the playlist window's list; with no playlist window the
    // command does nothing.
    connect(mnuBetaTest, &QAction::triggered, this, [] {
        if (!frmPlaylist) return;
        QStringList walls;
        for (const char* w : kTestWalls) walls.append(QString::fromLatin1(w));
        frmPlaylist->PlayList->AppendFiles(walls, false);
    });

    // "&Wallpaper": the categories menu.
    mnuMoveToFolder = NewMenu(this, "mnuMoveToFolder", QStringLiteral("Move to folder"));
    // The submenu stays empty here; BuildCategoriesMenu fills it with one entry per category.
    if (wall) wall->addMenu(mnuMoveToFolder);

    // "&Desktop".
    if (desk) {
        if (view) view->removeAction(actStayOnTop);
        // Stay on top goes just before Monitor off, and the separator inserted before Monitor off
        // then sits between the two.
        desk->insertAction(actMonitorOff, actStayOnTop);
        desk->insertSeparator(actMonitorOff);
    }
    actStayOnTop->setShortcut(QKeySequence(Qt::Key_F12));
    // Adding the action to the window makes F12 work while the Desktop menu is closed.
    addAction(actStayOnTop);
    actHideTaskbar->setText(QStringLiteral("Show tas&kbar"));
    actApplyCurWal->setText(QStringLiteral("&Apply/refresh wallpaper"));
    actPrevWallp->setText(QStringLiteral("&Previous"));
    actPanic->setShortcut(QKeySequence(Qt::Key_F1));
    // From any window of the program (the log too), not only the main one.
    actPanic->setShortcutContext(Qt::ApplicationShortcut);
    actMinimizeAll->setShortcut(QKeySequence(Qt::Key_F2));
    actStartSlideshow->setShortcut(QKeySequence(Qt::Key_F11));
    actStopSlideshow->setShortcut(QKeySequence(Qt::Key_F10));
    actMonitorOff->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period));
    actScreenSaver->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    actScreenRes->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
    // The same holds for these actions: their keys work from the window whatever menu they sit in.
    for (QAction* a : {actPanic, actMinimizeAll, actStartSlideshow, actStopSlideshow, actMonitorOff, actScreenSaver,
                       actScreenRes})
        addAction(a);

    // "&Tools".
    mnuTools = NewMenu(this, "mnuTools", QStringLiteral("&Tools"));
    actReminder = NewCommand(this, "actReminder", QStringLiteral("Show a reminder"));
    actSWP = NewCommand(this, "actSWP", QStringLiteral("Get wallpapers from any website"), QKeySequence(Qt::CTRL | Qt::Key_F4));
    actFlickr = NewCommand(this, "actFlickr", QStringLiteral("Get wallpapers from Flickr"));
    actRainDrop = NewCommand(this, "actRainDrop", QStringLiteral("RainDrop Wallpaper Animator"));
    actCategorize = NewCommand(this, "actCategorize", QStringLiteral("&Categorize images..."), QKeySequence(Qt::Key_F6));
    actScalora = NewCommand(this, "actScalora", QStringLiteral("&Batch resize images"), QKeySequence(Qt::Key_F7));
    // A second action with the same text goes into the Tools menu and forwards to actCategorize.
    // Its visibility can then follow the GUI type, while actCategorize, added to the window, keeps
    // F6 working in either interface.
    mnuCategorize = new QAction(actCategorize->text(), this);
    mnuCategorize->setObjectName(QStringLiteral("mnuCategorize"));
    for (QAction* a : {actReminder, actSWP, actFlickr, actRainDrop, mnuCategorize, actScalora}) mnuTools->addAction(a);

    // "&Interface".
    mnuInterface = NewMenu(this, "mnuInterface", QStringLiteral("&Interface"));
    actRemote = NewCommand(this, "actRemote", QStringLiteral("&Minimalistic interface"), QKeySequence(Qt::Key_F9));
    actRemote->setCheckable(true);
    mnuInterface->addAction(actRemote);
    mnuInterface->addSeparator();
    if (view) {
        // The interface choices leave View for the new Interface menu, before View is deleted.
        view->removeAction(mnuGUISimple);
        view->removeAction(mnuGUIFull);
    }
    mnuGUISimple->setText(QStringLiteral("Simplified graphic user interface"));
    mnuGUIFull->setText(QStringLiteral("Full graphic user interface"));
    mnuInterface->addAction(mnuGUISimple);
    mnuInterface->addAction(mnuGUIFull);

    // "&Settings".
    mnuSettings = NewMenu(this, "mnuSettings", QStringLiteral("&Settings"));
    actShowSettings = NewCommand(this, "actShowSettings", QStringLiteral("&Global settings..."), QKeySequence(Qt::CTRL | Qt::Key_T));
    actSkins = NewCommand(this, "actSkins", QStringLiteral("S&kins..."));
    actLanguages = NewCommand(this, "actLanguages", QStringLiteral("&Languages..."), QKeySequence(Qt::CTRL | Qt::Key_L));
    for (QAction* a : {actShowSettings, actSkins, actLanguages}) mnuSettings->addAction(a);

    // "&Info".
    mnuInfo = NewMenu(this, "mnuInfo", QStringLiteral("&Info"));
    actTabAbout = NewCommand(this, "actTabAbout", QStringLiteral("&About"), QKeySequence(Qt::CTRL | Qt::Key_0));
    actTabUpdates = NewCommand(this, "actTabUpdates", QStringLiteral("&Updates"), QKeySequence(Qt::CTRL | Qt::Key_8));
    actTabSupport = NewCommand(this, "actTabSupport", QStringLiteral("&Support"));
    actResourceHog = NewCommand(this, "actResourceHog", QStringLiteral("Is Velora a resource hog?"));
    actLog = NewCommand(this, "actLog", QStringLiteral("&Log"), QKeySequence(Qt::CTRL | Qt::Key_6));
    actSystem = NewCommand(this, "actSystem", QStringLiteral("&System details"));
    actMemDetails = NewCommand(this, "actMemDetails", QStringLiteral("&Memory details"));
    for (QAction* a : {actTabAbout, actTabUpdates, actTabSupport, actResourceHog, actLog, actSystem, actMemDetails})
        mnuInfo->addAction(a);

    // The bar: the View menu's entries went to their menus.
    if (view) {
        // deleteLater frees the View menu once control returns to the event loop; everything moved
        // out of it above is unaffected.
        MainMenu->removeAction(view->menuAction());
        view->deleteLater();
    }
    MainMenu->addMenu(mnuTools);
    MainMenu->addMenu(mnuInterface);
    MainMenu->addMenu(mnuSettings);
    // A disabled "|" entry on the bar acts only as a visual divider before the Info menu.
    QAction* bar = MainMenu->addAction(QStringLiteral("|"));
    bar->setObjectName(QStringLiteral("mnuSeparatorBar"));
    bar->setEnabled(false);
    MainMenu->addMenu(mnuInfo);

    // The minimize-all button after panic.
    btnMinimizeAll = new QPushButton(pnlButtons);
    SetStandardIconLater(btnMinimizeAll, QStyle::SP_TitleBarMinButton);
    btnMinimizeAll->setObjectName(QStringLiteral("btnMinimizeAll"));
    btnMinimizeAll->setToolTip(QStringLiteral("Minimize all windows"));
    btnMinimizeAll->setFixedSize(36, 32);
    // The button goes just below the panic button. If the panel's layout is not a QVBoxLayout, it
    // is created but never placed, and if btnPanic is not in the layout, indexOf gives -1 and it
    // goes first.
    if (auto* col = qobject_cast<QVBoxLayout*>(pnlButtons->layout()))
        col->insertWidget(col->indexOf(btnPanic) + 1, btnMinimizeAll);
    // The button and F2 both run actMinimizeAll's single handler.
    connect(btnMinimizeAll, &QPushButton::clicked, actMinimizeAll, &QAction::trigger);

    // Wiring.
    connect(actSWP, &QAction::triggered, this, [] {
        FirstRunInfo(QStringLiteral("Please indicate from which webpage you want to download the images. Images are "
                                    "automatically added to your playlist.\r\nYou must shut down Velora while Sitesweep "
                                    "is running otherwise it won't be able to add the images to the playlist."));
        // The tool's explanation is shown on a first run before the sibling program is started.
        StartSiblingTool(stSitesweep);
    });
    connect(actFlickr, &QAction::triggered, this, [] {
        FirstRunInfo(QStringLiteral("Download millions of images from Flickr using Harvelle. You need to manually add the "
                                    "downloaded images to your playlist."));
        StartSiblingTool(stHarvelle);
    });
    connect(actRainDrop, &QAction::triggered, this, [] { StartSiblingTool(stRainDrop); });
    connect(actCategorize, &QAction::triggered, this, [] { StartSiblingTool(stTallisk); });
    connect(mnuCategorize, &QAction::triggered, actCategorize, &QAction::trigger);
    connect(actScalora, &QAction::triggered, this, [] { StartSiblingTool(stScalora); });
    connect(actReminder, &QAction::triggered, this, [] {
        // The reminder opens only if its shell window is registered and provides ShowModal;
        // otherwise the command is a no-op, and UpdateToolCommands hides it.
        if (const RShellWindow* w = ShellWindow(swReminder); w && w->ShowModal) w->ShowModal({});
    });
    connect(actRemote, &QAction::triggered, this, [] {
        // ToggleMinimalist is a callable that may be empty; the checkable state is not set here.
        if (ToggleMinimalist) ToggleMinimalist();
    });
    connect(actShowSettings, &QAction::triggered, this, [this] { ShowSettingsExecute(); });
    connect(actSkins, &QAction::triggered, this, [this] {
        // The zero-delay timer opens the modal skins window only once control is back in the event
        // loop, after the triggering menu has finished handling the click.
        QTimer::singleShot(0, this, [] { ShowShellWindowModal(swStyle, {}); });
    });
    connect(actLanguages, &QAction::triggered, this, [] { ShowShellWindowModal(swLanguage, {}); });
    connect(actTabAbout, &QAction::triggered, this, [] {
        // About, System details and Memory details share ShowAboutTab and differ only in the
        // object name of the tab they open.
        if (ShowAboutTab) ShowAboutTab(QStringLiteral("tabAbout"));
    });
    connect(actSystem, &QAction::triggered, this, [] {
        if (ShowAboutTab) ShowAboutTab(QStringLiteral("tabSysInfo"));
    });
    connect(actMemDetails, &QAction::triggered, this, [] {
        if (ShowAboutTab) ShowAboutTab(QStringLiteral("tabMemInfo"));
    });
    connect(actTabUpdates, &QAction::triggered, this, [] { ShowShellWindowModal(swUpdater, {}); });
    connect(actTabSupport, &QAction::triggered, this, [] {
        if (ShowSupportWindow) ShowSupportWindow();
    });
    connect(actResourceHog, &QAction::triggered, this, [this] { ResourceHogExecute(); });
    connect(actLog, &QAction::triggered, this, [] {
        if (AppData) AppData->PopUpLogWindow();
    });
    // Must run after every command above exists; it hides those whose targets are unavailable.
    UpdateToolCommands();
}

namespace {

// Puts a hovered widget's tool tip in the status bar while the settings ask for it.
class TWidgetHints : public QObject {
public:
    using QObject::QObject;
    // Installed on the application, so it sees every object's events. It reacts only when the
    // pointer enters a widget that has a tool tip in the main or playlist window, and it always
    // returns false so the event is still delivered.
    bool eventFilter(QObject* Obj, QEvent* Event) override
    {
        if (Event->type() != QEvent::Enter || !Obj->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(Obj);
        if (w->toolTip().isEmpty() || !frmSettings || !frmSettings->ShowHintsInStatusBar()) return false;
        if (w->window() == frmVelora || (frmPlaylist && w->window() == frmPlaylist)) ShowStatus(w->toolTip());
        return false;
    }
};

}  // namespace

// Needs the playlist window and its Commands; without them nothing is bound. It also uses menus
// and actions that BuildMenus creates, so it runs after BuildMenus.
void TfrmVelora::BindPlaylistMenus()
{
    if (!frmPlaylist || !frmPlaylist->Commands) return;
    TPlaylistActions* c = frmPlaylist->Commands;
    // Entries in order; nullptr is a separator.
    auto entries = [this](std::initializer_list<QAction*> Actions) {
        QList<QAction*> out;
        for (QAction* a : Actions) {
            if (!a) {
                a = new QAction(this);
                a->setSeparator(true);
            }
            out.append(a);
        }
        return out;
    };
    auto add = [&entries](QMenu* Menu, std::initializer_list<QAction*> Actions) { Menu->addActions(entries(Actions)); };
    // "&Playlist".
    mnuAddWallpapers->insertActions(mnuBetaTest, {c->actAddFile, c->actAddFolder, c->actAddFrames, c->actAddUrls,
                                                  c->actAddCatalogue});
    mnuAddWallpapers->addAction(c->actAddPreselected);
    QMenu* cleanUp = NewMenu(this, "mnuCleanUp", QStringLiteral("\U0001F5D1 &Clean up"));
    // Several commands appear in more than one menu, for instance delete from disk in Playlist and
    // Wallpaper. An action is shared, so hiding it in SwitchGUI hides it in every menu.
    add(cleanUp, {c->actDeleteDeadFiles, c->actDeleteDuplicates, c->actDeletePlayed});
    QMenu* show = NewMenu(this, "mnuShow", QStringLiteral("&Show"));
    add(show, {c->actShowNumbers, c->actShowDrive, c->actShowPath, c->actShowExt, c->actShowResol});
    QMenu* sort = NewMenu(this, "mnuSort", QStringLiteral("So&rt"));
    add(sort, {c->actReverse, c->actRandomize, c->actSortBySize, c->actSortByName, c->actSortByHeight,
               c->actSortByWidth, c->actSortByRating});
    QMenu* selection = NewMenu(this, "mnuSelection", QStringLiteral("S&election"));
    add(selection, {c->actSelectAll, c->actMoveUp, c->actMoveDown});
    QMenu* advanced = NewMenu(this, "mnuAdvanced", QStringLiteral("Advanced"));
    // A separate proxy action with its own object name goes into Advanced and forwards each click
    // to actResetDownloadInfo.
    auto* resetDownload = new QAction(c->actResetDownloadInfo->text(), this);
    resetDownload->setObjectName(QStringLiteral("mnuResetDownloadInfo"));
    connect(resetDownload, &QAction::triggered, c->actResetDownloadInfo, &QAction::trigger);
    add(advanced, {c->actLocatePlaylist, c->actResetPlayed, c->actDownloadAll, c->actGenerateThumbs, resetDownload});
    QList<QAction*> tail = entries({nullptr, c->actNewPlaylist, c->actOpenPlaylist, c->actSavePlaylist, c->actSaveAs,
                                    nullptr, c->actClear, c->actDeleteFromPlaylist, c->actDeleteFromDisk});
    for (QMenu* m : {cleanUp, show, sort, selection}) tail.append(m->menuAction());
    tail += entries({c->actShuffle, c->actPlaylistSettings, advanced->menuAction(), c->actAttach});
    // The tail goes right after the Add wallpapers submenu. Example: with [Recent, Add wallpapers,
    // Exit], indexOf gives 1, at is 2 and value(2) is Exit; if nothing follows, value falls back
    // to actExit.
    const int at = mnuPlaylist->actions().indexOf(mnuAddWallpapers->menuAction()) + 1;
    mnuPlaylist->insertActions(mnuPlaylist->actions().value(at, actExit), tail);

    // "&Wallpaper".
    if (QMenu* wall = findChild<QMenu*>(QStringLiteral("mnuWallpaper"))) {
        // Send to friend goes before Previous, then a separator between them.
        wall->insertAction(actPrevWallp, c->actSendToFriend);
        wall->insertSeparator(actPrevWallp);
        // The delete and rename commands go just above the Move to folder submenu.
        wall->insertActions(mnuMoveToFolder->menuAction(),
                            {c->actDeleteFromPlaylist, c->actDeleteFromDisk, c->actRename});
        wall->addSeparator();
        add(wall, {c->actExternalEditor, c->actOpenInExplorer, c->actWallProperties, c->actGlobalProperties,
                   c->actFileDetails});
    }
    // "&Settings".
    mnuSettings->insertAction(actSkins, c->actPlaylistSettings);
    // The tray: delete from disk.
    if (PopupTray) {
        // A proxy with its own object name, so SwitchGUI can find and hide it by
        // "mnuTrayDelFromDisk" without touching the shared command.
        auto* del = new QAction(QStringLiteral("Delete wallpaper from disk"), this);
        del->setObjectName(QStringLiteral("mnuTrayDelFromDisk"));
        connect(del, &QAction::triggered, c->actDeleteFromDisk, &QAction::trigger);
        PopupTray->insertAction(mnuTrayWallProps, del);
    }
    // The hints of the commands, in the status bar while the settings ask for it.
    for (QMenu* m : findChildren<QMenu*>())
        connect(m, &QMenu::hovered, this, [](QAction* a) {
            if (!frmSettings || !frmSettings->ShowHintsInStatusBar() || !a) return;
            const QString hint = a->statusTip().isEmpty() ? a->toolTip() : a->statusTip();
            if (!hint.isEmpty()) ShowStatus(hint);
        });
    // And the tool tips of the main and playlist windows' plain widgets.
    qApp->installEventFilter(new TWidgetHints(this));
}

void TfrmVelora::UpdateToolCommands()
{
    // Each shell window command is visible only while that window is registered and can be shown
    // modally, matching the checks in the handlers.
    actReminder->setVisible(ShellWindow(swReminder) && ShellWindow(swReminder)->ShowModal);
    actTabUpdates->setVisible(ShellWindow(swUpdater) && ShellWindow(swUpdater)->ShowModal);
    actLanguages->setVisible(ShellWindow(swLanguage) && ShellWindow(swLanguage)->ShowModal);
    actSkins->setVisible(ShellWindow(swStyle) && ShellWindow(swStyle)->ShowModal);
    // Commands built on optional callables are shown only while the callable is set.
    actTabSupport->setVisible(bool(ShowSupportWindow));
    actRemote->setVisible(bool(ToggleMinimalist));
    for (QAction* a : {actTabAbout, actSystem, actMemDetails}) a->setVisible(bool(ShowAboutTab));
    // Tools that are not among the suite's programs: only while one is found.
    actFlickr->setVisible(!FindSiblingTool(stHarvelle).isEmpty());
    actRainDrop->setVisible(!FindSiblingTool(stRainDrop).isEmpty());
    actCategorize->setVisible(!FindSiblingTool(stTallisk).isEmpty());
    // Mirrors the rule in SwitchGUI, so the Tools entry ends up the same whichever of the two runs
    // last.
    mnuCategorize->setVisible(actCategorize->isVisible() && FGUIType == gtAdvanced);
}

/* ------------------------------------------------------------ interface */

void TfrmVelora::SwitchGUI(TGUIType GUIType)
{
    // Stored first, so UpdateToolCommands and ResourceHogExecute see the new mode.
    FGUIType = GUIType;
    const bool full = GUIType == gtAdvanced;
    // Both check marks are set explicitly, so exactly one of the two shows as checked.
    mnuGUISimple->setChecked(!full);
    mnuGUIFull->setChecked(full);
    actApplyCurWal->setVisible(full);
    btnApplyCur->setVisible(full);
    if (btnMinimizeAll) btnMinimizeAll->setVisible(full);
    // These submenus exist only after BindPlaylistMenus; before that the lookups fail and are
    // skipped.
    if (QMenu* m = findChild<QMenu*>(QStringLiteral("mnuSelection"))) m->menuAction()->setVisible(full);
    if (QMenu* m = findChild<QMenu*>(QStringLiteral("mnuAdvanced"))) m->menuAction()->setVisible(full);
    if (QAction* a = findChild<QAction*>(QStringLiteral("mnuTrayDelFromDisk"))) a->setVisible(full);
    // The tool's own availability still applies: in the complete GUI the entry shows only if the
    // categorizer was found.
    if (mnuCategorize) mnuCategorize->setVisible(full && actCategorize->isVisible());
    if (mnuMoveToFolder) mnuMoveToFolder->menuAction()->setVisible(full);
    if (mnuTools) mnuTools->menuAction()->setVisible(full);
    if (Monitors()) Monitors()->SetShowMonitorRes(full);
    // Each name is looked up among the playlist commands' descendants; names with no match are
    // skipped.
    for (const char* name : {"actLockOnFolder", "actSendToFriend", "actExternalEditor", "actRedownload",
                             "actOpenInExplorer", "actWallProperties", "actFileDetails", "actSaveAs",
                             "actDeleteDuplicates", "actDeletePlayed", "actClear", "actDeleteFromDisk"})
        SetVisibleNamed(frmPlaylist ? frmPlaylist->Commands : nullptr, name, full);
    // Runs only when switching to the complete GUI, after the commands above have been made
    // visible.
    if (full && frmPlaylist && frmPlaylist->Commands) frmPlaylist->Commands->UpdateDialogActions();
    // Hides four settings pages in the simplified GUI; ShowSettingsExecute then avoids opening on
    // a hidden page.
    if (frmSettings)
        for (QWidget* tab : {frmSettings->tabTrayIcon, frmSettings->tabRelocate, frmSettings->tabSystem,
                             frmSettings->tabThumbs})
            frmSettings->PageControl->setTabVisible(frmSettings->PageControl->indexOf(tab), full);
    SetCaption(full ? QStringLiteral("Complete GUI") : QStringLiteral("Simplified GUI"));
}

/* ----------------------------------------------------------- categories */

void TfrmVelora::BuildCategoriesMenu()
{
    // Needs both the settings window and the submenu. The :: prefix calls the free function of the
    // same name; each entry it builds, when triggered, passes itself to MoveImgToCategory.
    if (!frmSettings || !mnuMoveToFolder) return;
    ::BuildCategoriesMenu(mnuMoveToFolder, frmSettings->CategoryFolder(), frmSettings->edtCategFolder->PathHasValidChars(),
                          frmSettings->Categories(), [this](QObject* Sender) { MoveImgToCategory(Sender); });
}

// Also the free function; this member only passes the submenu.
void TfrmVelora::ClearCategoriesMenu() { ::ClearCategoriesMenu(mnuMoveToFolder); }

void TfrmVelora::MoveImgToCategory(QObject* Sender)
{
    // The triggering entry's text names the category; the file moves into the folder
    // CategoryTargetFolder derives from the category root and that text.
    auto* entry = qobject_cast<QAction*>(Sender);
    TPlayList* list = CurrentPlayList();
    // Nothing happens without an action as sender, a settings window or a current playlist.
    if (!entry || !frmSettings || !list) return;
    // Whether the entry stays in the playlist and whether files are moved both come from the
    // settings.
    list->MoveToFolder(CategoryTargetFolder(frmSettings->CategoryFolder(), entry->text()), frmSettings->KeepInPlaylist(),
                       frmSettings->MoveFiles());
}

/* -------------------------------------------------------- information */

void TfrmVelora::ResourceHogExecute()
{
    // The memory usage text follows two line breaks after the fixed sentence.
    MessageInfo(QStringLiteral("Be assured, Velora is not a resource hog.\r\n\r\n") + MemUsageText());
    // Only the complete GUI also opens the memory tab.
    if (FGUIType == gtAdvanced && ShowAboutTab) ShowAboutTab(QStringLiteral("tabMemInfo"));
}

void TfrmVelora::ShowSettingsExecute()
{
    if (!frmSettings) return;
    QTabWidget* pages = frmSettings->PageControl;
    // If no page is current, or the current one is hidden, the first visible page is chosen.
    // Example: page 2 is current and hidden in the simplified GUI, and page 0 is visible, so index
    // 0 becomes current. If no page is visible, the index stays.
    if (pages->currentIndex() < 0 || !pages->isTabVisible(pages->currentIndex()))
        for (int i = 0; i < pages->count(); ++i)
            if (pages->isTabVisible(i)) {
                pages->setCurrentIndex(i);
                break;
            }
    // raise brings an already open settings window to the front.
    frmSettings->show();
    frmSettings->raise();
}
