#include <gtest/gtest.h>

#include "FormLockOnFolder.h"
#include "FormPlaylistActions.h"
#include "FormWallpaperList.h"
#include "InternetLabel.h"
#include "QuillCore/TextFile.h"
#include "QuillVcl/Common/CursorGuard.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/Mru.h"
#include "QuillVcl/Visual/FileListBox.h"
#include "QuillVcl/Visual/PathEdit.h"
#include "Vcl/ExtCtrls.h"
#include "VmPlayList.h"
#include "VmThumbnails.h"
#include "library/FrameVCL/RecordingServices.h"
#include "support/LocalHttpServer.h"
#include "support/RecordingDialogs.h"
#include "support/ServiceSwap.h"
#include "support/TestAppData.h"
#include "support/WaitFor.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The lock message (its line break is the box's own business).
const QString kLocked = QStringLiteral(
    "You cannot edit the playlist because you are in 'Lock on folder' mode and the program automatically maintains "
    "the playlist.");

// A picture of noise, so it is a real, not tiny, file.
void WritePicture(const QString& Path, uint32_t Seed)
{
    QImage img(320, 200, QImage::Format_RGB32);
    uint32_t v = Seed;
    for (int y = 0; y < img.height(); ++y) {
        auto* p = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            v = v * 1103515245u + 12345u;
            p[x] = 0xFF000000u | (v >> 8);
        }
    }
    QDir().mkpath(QFileInfo(Path).path());
    ASSERT_TRUE(img.save(Path, "JPG", 90));
}

class PlaylistCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestAppData()->RamLog->Clear();
        TAppDataCore::EndInitialization();
        Dlg().Clear();
        ASSERT_TRUE(Dir.isValid());
        TWallpaperBase::DownloadFolder = P(QStringLiteral("dl/"));
        QDir().mkpath(TWallpaperBase::DownloadFolder);
        SetThumbFolder(P(QStringLiteral("Thumbs/")));
        Window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(Window.get());
        Grid = new TPlayList(Window.get());
        Grid->AutoSave = false;
        Cmd = new TPlaylistActions(Grid, Window.get());
        layout->addWidget(Cmd->ToolStrip);
        layout->addWidget(Grid, 1);
        Cmd->SetPanelParent(Window.get());
        Cmd->Host.ShowStatus = [this](const QString& s) { Statuses << s; };
        Cmd->Host.ApplyCurrentWallpaper = [this] { ++Applied; };
        Cmd->Host.LoadPlaylist = [this](const QString& f) { Loaded << f; };
        Window->resize(900, 500);
    }
    void TearDown() override
    {
        Window.reset();
        Pump(30);
        SetThumbFolder(QString());
        TWallpaperBase::DownloadFolder.clear();
        PlaylistDialogs() = FoundDialogs;
    }
    static RecordingDialogs& Dlg() { return RecordingDialogs::Instance(); }
    QString P(const QString& name) const { return Dir.path() + QLatin1Char('/') + name; }
    QStringList Pictures(const QString& sub, int n, uint32_t seed = 1)
    {
        QStringList r;
        for (int i = 0; i < n; ++i) {
            r << P(sub + QStringLiteral("/p%1.jpg").arg(i));
            WritePicture(r.last(), seed + uint32_t(i));
        }
        return r;
    }
    int BoxesWith(const QString& text) const
    {
        int n = 0;
        for (const auto& b : Dlg().Boxes)
            n += b.Text.contains(text) ? 1 : 0;
        return n;
    }

    RPlaylistDialogs FoundDialogs = PlaylistDialogs();   // put back after the test
    QTemporaryDir Dir;
    std::unique_ptr<QWidget> Window;
    TPlayList* Grid = nullptr;
    TPlaylistActions* Cmd = nullptr;
    QStringList Statuses, Loaded;
    int Applied = 0;
};

// One key press, one deletion: Alt+Del and Shift+Del run their command on
// the press (the shortcut takes it); the Delete key's release that reaches
// the grid afterwards deletes nothing more, whichever key is let go first.
TEST_F(PlaylistCommands, EachDeleteKeyPressDeletesOneItem)
{
    struct Row {
        const char* Case;
        QAction* Action;                    // the command the shortcut runs on the press
        Qt::KeyboardModifiers AtRelease;    // the modifiers still held when Delete goes up
        bool OnDisk;                        // the file goes to the Trash
    };
    const Row rows[] = {
        {"Delete", nullptr, Qt::NoModifier, false},
        {"Alt+Delete", Cmd->actDeleteFromPlaylist, Qt::AltModifier, false},
        {"Alt+Delete, Alt let go first", Cmd->actDeleteFromPlaylist, Qt::NoModifier, false},
        {"Shift+Delete", Cmd->actDeleteFromDisk, Qt::ShiftModifier, true},
    };
    RecordingShell shell;
    ServiceSwap useShell(Shell, SetShellService, &shell);
    for (const Row& r : rows) {
        Grid->Wallpapers()->Clear();
        Grid->ListChanged();
        const QStringList pics = Pictures(QStringLiteral("del"), 4, 70);
        QStringList files = pics;
        Grid->AppendFiles(files, false);
        ASSERT_EQ(Grid->Count(), 4) << r.Case;
        Grid->SetCursorPosition(1);
        Dlg().Clear();
        Dlg().Answers.push_back(IDYES);
        if (r.Action) {
            r.Action->trigger();
            QTest::keyRelease(Grid, Qt::Key_Delete, r.AtRelease);
        } else {
            QTest::keyClick(Grid, Qt::Key_Delete);
        }
        EXPECT_EQ(Grid->Count(), 3) << r.Case;
        EXPECT_EQ(Grid->Wallpapers()->FindFile(pics[2]), 1) << r.Case << ": the next item stays";
        EXPECT_EQ(shell.Trashed, r.OnDisk ? QStringList{pics[1]} : QStringList()) << r.Case;
        shell.Trashed.clear();
    }
}

TEST_F(PlaylistCommands, LockRefusesEditsOnceAndLetsOrderChange)
{
    const QStringList pics = Pictures(QStringLiteral("locked"), 3);
    Pictures(QStringLiteral("more"), 1, 50);
    Grid->LockOnFolder(P(QStringLiteral("locked")));
    ASSERT_TRUE(Grid->LockObj()->Active());
    ASSERT_EQ(Grid->Count(), 3);
    Grid->SetCursorPosition(1);

    const struct { const char* Case; QAction* Action; } rows[] = {
        {"clear", Cmd->actClear},
        {"delete from playlist", Cmd->actDeleteFromPlaylist},
        {"delete from disk", Cmd->actDeleteFromDisk},
        {"delete inexistent", Cmd->actDeleteDeadFiles},
        {"delete duplicates", Cmd->actDeleteDuplicates},
        {"delete played", Cmd->actDeletePlayed},
        {"add image", Cmd->actAddFile},
        {"add folder", Cmd->actAddFolder},
        {"add frames", Cmd->actAddFrames},
        {"move up", Cmd->actMoveUp},
        {"move down", Cmd->actMoveDown},
    };
    for (const auto& r : rows) {
        Dlg().Clear();
        Dlg().FileAnswers.push_back({P(QStringLiteral("more/p0.jpg"))});
        Dlg().FileAnswers.push_back({P(QStringLiteral("more"))});
        r.Action->trigger();
        ASSERT_EQ(Dlg().Boxes.size(), 1) << r.Case;
        EXPECT_TRUE(Dlg().Last().Text.startsWith(kLocked)) << r.Case;
        EXPECT_TRUE(Dlg().Last().Text.endsWith(QStringLiteral("To get manual control back, disengage the 'Lock on folder'.")))
            << r.Case;
        EXPECT_TRUE(Dlg().FileDialogs.isEmpty()) << r.Case;
        EXPECT_EQ(Grid->Count(), 3) << r.Case;
        EXPECT_EQ(Grid->CursorPosition(), 1) << r.Case;
    }
    for (const QString& f : pics)
        EXPECT_TRUE(QFile::exists(f));

    // The window's own adds and the grid's Delete key are refused the same way.
    Dlg().Clear();
    Cmd->AddFiles(QStringList{P(QStringLiteral("more/p0.jpg"))});
    Cmd->AddFolders(P(QStringLiteral("more")));
    QTest::keyClick(Grid, Qt::Key_Delete);
    EXPECT_EQ(BoxesWith(kLocked), 3);
    EXPECT_EQ(Grid->Count(), 3);

    // Order and names are not the folder's business.
    Dlg().Clear();
    const QString first = Grid->Wallpapers()->Items(0)->FilePath();
    Cmd->actReverse->trigger();
    EXPECT_NE(Grid->Wallpapers()->Items(0)->FilePath(), first);
    Cmd->actSortByName->trigger();
    EXPECT_EQ(Grid->Wallpapers()->Items(0)->FilePath(), first);
    Cmd->actRandomize->trigger();
    Cmd->actShuffle->trigger();
    EXPECT_TRUE(Grid->Wallpapers()->Shuffle());
    Cmd->actRename->trigger();
    EXPECT_TRUE(Dlg().Boxes.isEmpty());
    Grid->SetCursorPosition(0);
    EXPECT_TRUE(Grid->RenameCurrentTo(QStringLiteral("renamed.jpg")));
    EXPECT_TRUE(QFile::exists(P(QStringLiteral("locked/renamed.jpg"))));
    EXPECT_EQ(Grid->Count(), 3);
    Grid->LockObj()->StopLockOnFolder();
}

TEST_F(PlaylistCommands, DragDropHintAfterTheFirstTwoDialogAdds)
{
    const QStringList a = Pictures(QStringLiteral("a"), 2);
    Pictures(QStringLiteral("b"), 2, 20);
    Pictures(QStringLiteral("c"), 1, 40);
    const QString hint = QStringLiteral("You may find it easier to drag and drop");

    Dlg().FileAnswers.push_back(a);
    Cmd->actAddFile->trigger();
    EXPECT_EQ(Grid->Count(), 2);
    EXPECT_EQ(BoxesWith(hint), 1);
    ASSERT_EQ(Dlg().FileDialogs.size(), 1);
    EXPECT_EQ(Dlg().FileDialogs[0].Title, QStringLiteral("Add wallpapers to playlist..."));
    EXPECT_EQ(Dlg().FileDialogs[0].DialogKind, FileDialogRequest::OpenMany);

    Dlg().FileAnswers.push_back({P(QStringLiteral("b"))});
    Cmd->actAddFolder->trigger();
    EXPECT_EQ(Grid->Count(), 4);
    EXPECT_EQ(BoxesWith(hint), 2);
    EXPECT_EQ(Cmd->LastSourceDir, P(QStringLiteral("b/")));
    EXPECT_TRUE(Cmd->actAddFolder->isEnabled());

    Dlg().FileAnswers.push_back({P(QStringLiteral("c"))});
    Cmd->actAddFolder->trigger();
    EXPECT_EQ(Grid->Count(), 5);
    EXPECT_EQ(BoxesWith(hint), 2) << "never a third time";
    EXPECT_EQ(Cmd->AddFilesHint, 3);
    // The folder picker starts where the last add came from.
    EXPECT_EQ(Dlg().FileDialogs.last().InitialDir, P(QStringLiteral("b/")));
    // A cancelled dialog adds nothing and gives no hint.
    Cmd->actAddFile->trigger();
    EXPECT_EQ(Cmd->AddFilesHint, 3);
}

TEST_F(PlaylistCommands, GeneratingThumbnailsCountsFromZero)
{
    QStringList files = Pictures(QStringLiteral("t"), 3);
    files << QStringLiteral("http://127.0.0.1:9/online.jpg");
    Grid->Wallpapers()->AppendFiles(files, false);
    ASSERT_EQ(Grid->Count(), 4);
    Grid->Wallpapers()->SwapRows(1, 3);  // the online item in the middle is skipped
    Cmd->actGenerateThumbs->trigger();
    EXPECT_EQ(Statuses, QStringList({QStringLiteral("Generating thumbnails: 0 of 4"),
                                     QStringLiteral("Generating thumbnails: 2 of 4"),
                                     QStringLiteral("Generating thumbnails: 3 of 4")}));
    Statuses.clear();
    Grid->Wallpapers()->Delete(1);
    Cmd->actGenerateThumbs->trigger();
    EXPECT_EQ(Statuses, QStringList({QStringLiteral("Generating thumbnails: 0 of 3"),
                                     QStringLiteral("Generating thumbnails: 1 of 3"),
                                     QStringLiteral("Generating thumbnails: 2 of 3")}));
}

TEST_F(PlaylistCommands, FramesFolderPrefixIgnoresCaseOnlyAtTheStart)
{
    Pictures(QStringLiteral("vmanimate_rain"), 2);
    Pictures(QStringLiteral("Rain VMAnimate_"), 2, 30);
    Dlg().FileAnswers.push_back({P(QStringLiteral("vmanimate_rain"))});
    Cmd->actAddFrames->trigger();
    ASSERT_EQ(Grid->Count(), 1) << "one animated item";
    EXPECT_EQ(BoxesWith(QStringLiteral("must start with")), 0);
    EXPECT_EQ(Dlg().FileDialogs.last().Title,
              QStringLiteral("Select a VMAnimate_ folder (its contents become a single animated wallpaper)"));

    Dlg().FileAnswers.push_back({P(QStringLiteral("Rain VMAnimate_"))});
    Cmd->actAddFrames->trigger();
    EXPECT_EQ(Grid->Count(), 1);
    ASSERT_EQ(BoxesWith(QStringLiteral("The folder name must start with \"VMAnimate_\" so Velora recognises it")), 1);
    EXPECT_EQ(Dlg().Last().Flags & MB_ICONMASK, MB_ICONWARNING);
}

TEST_F(PlaylistCommands, OpeningTheLoadedPlaylistAgainLoadsNothing)
{
    Pictures(QStringLiteral("o"), 1);
    Grid->AppendFolder(P(QStringLiteral("o")));
    const QString file = P(QStringLiteral("lists/Mine.Velora"));
    QDir().mkpath(P(QStringLiteral("lists")));
    Grid->SaveAs(file);
    ASSERT_TRUE(QFile::link(file, P(QStringLiteral("lists/Alias.Velora"))));

    const struct { const char* Case; QString Chosen; bool Loads; } rows[] = {
        {"the same name", file, false},
        {"through a link", P(QStringLiteral("lists/Alias.Velora")), false},
        {"with a dot folder", P(QStringLiteral("lists/./Mine.Velora")), false},
        {"another case is another file", P(QStringLiteral("lists/mine.Velora")), true},
    };
    for (const auto& r : rows) {
        Dlg().Clear();
        Loaded.clear();
        Dlg().FileAnswers.push_back({r.Chosen});
        Cmd->actOpenPlaylist->trigger();
        EXPECT_EQ(Loaded.size(), r.Loads ? 1 : 0) << r.Case;
        EXPECT_EQ(BoxesWith(QStringLiteral("Playlist already loaded...")), r.Loads ? 0 : 1) << r.Case;
    }
    EXPECT_EQ(Dlg().FileDialogs.last().Title, QStringLiteral("Load a playlist..."));
    EXPECT_EQ(Dlg().FileDialogs.last().Filter, QStringLiteral("Velora Playlist|*.Velora"));
}

TEST_F(PlaylistCommands, NewPlaylistWithAutoSaveKeepsTheEdits)
{
    const QStringList pics = Pictures(QStringLiteral("n"), 3);
    QStringList two = pics.mid(0, 2);
    Grid->AppendFiles(two, false);
    const QString old = P(QStringLiteral("Old.Velora"));
    Grid->SaveAs(old);
    QStringList edit = {pics[2]};
    Grid->AppendFiles(edit, false);  // not saved yet
    Grid->AutoSave = true;

    int cleared = 0;
    Cmd->Host.ClearRecentStack = [&] { ++cleared; };
    const QString fresh = P(QStringLiteral("Fresh.Velora"));
    Dlg().FileAnswers.push_back({fresh});
    Cmd->actNewPlaylist->trigger();
    EXPECT_EQ(Dlg().FileDialogs.last().Title, QStringLiteral("Name for the new playlist:"));
    EXPECT_EQ(Grid->FileName(), fresh);
    EXPECT_EQ(Grid->Count(), 0);
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(QFile::exists(fresh));
    EXPECT_EQ(Statuses.last(), QStringLiteral("Playlist saved as: ") + fresh);

    Grid->AutoSave = false;
    ASSERT_TRUE(Grid->Load(old));
    EXPECT_EQ(Grid->Count(), 3) << "the edit made before New is in the old file";
}

TEST_F(PlaylistCommands, ExternalEditorGetsTheFileAsOneArgument)
{
    // A stand-in editor in a folder with a blank records what it was given.
    const QString editor = P(QStringLiteral("my tools/edit it.sh"));
    const QString record = P(QStringLiteral("args.txt"));
    QDir().mkpath(P(QStringLiteral("my tools")));
    {
        QFile f(editor);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" \"$1\" > '%1'\n").arg(record).toUtf8());
    }
    QFile::setPermissions(editor, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString pic = P(QStringLiteral("a \"b\" c.jpg"));
    WritePicture(pic, 3);
    QStringList files = {pic};
    Grid->AppendFiles(files, false);
    ASSERT_EQ(Grid->Count(), 1);

    Cmd->Host.ExternalEditor = [&] { return editor; };
    Cmd->actExternalEditor->trigger();
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(record).size() > 0; }, kEventLimitMs));
    Pump(100);
    const QStringList got = StringFromFile(record).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0], editor);
    EXPECT_EQ(got[1], QStringLiteral("1")) << "one argument";
    EXPECT_EQ(got[2], pic);

    // No editor: the hint, the main window restored, the General page.
    QStringList pages;
    int restored = 0;
    PlaylistDialogs().SettingsPage = [&](const QString& page) { pages << page; };
    Cmd->Host.RestoreMainWindow = [&] { ++restored; };
    Cmd->Host.ExternalEditor = [&] { return P(QStringLiteral("missing-editor")); };
    Cmd->actExternalEditor->trigger();
    EXPECT_EQ(BoxesWith(QStringLiteral("No external editor has been defined. You can define one now.")), 1);
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(pages, QStringList({QStringLiteral("General")}));
}

TEST_F(PlaylistCommands, SharedKeysEachHaveOneOwner)
{
    const QStringList pics = Pictures(QStringLiteral("k"), 2);
    QStringList dup = {pics[0], pics[1], pics[0]};
    Grid->Wallpapers()->SetIgnoreDuplicates(false);
    Grid->AppendFiles(dup, false);
    ASSERT_EQ(Grid->Count(), 3);
    Grid->SetCursorPosition(0);

    Window->show();
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get(), kEventLimitMs));

    const struct { const char* Case; QWidget* Focus; int Applied; int Count; } rows[] = {
        {"Ctrl+U in the grid applies the wallpaper", Grid, 1, 3},
        {"Ctrl+U outside the grid deletes duplicates", Cmd->ToggleSwitch1, 1, 2},
    };
    for (const auto& r : rows) {
        r.Focus->setFocus();
        Pump(20);
        QTest::keyClick(r.Focus, Qt::Key_U, Qt::ControlModifier);
        Pump(20);
        EXPECT_EQ(Applied, r.Applied) << r.Case;
        EXPECT_EQ(Grid->Count(), r.Count) << r.Case;
    }
    EXPECT_EQ(Cmd->actDeleteDuplicates->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_U));
    EXPECT_EQ(Cmd->actApplyWallpaper->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_U));

    // Ctrl+Alt+5: one option toggles; "Show name" keeps its key text only.
    Grid->setFocus();
    QTest::keyClick(Grid, Qt::Key_5, Qt::ControlModifier | Qt::AltModifier);
    Pump(20);
    EXPECT_TRUE(Cmd->actShowResol->isChecked());
    EXPECT_TRUE(Grid->ShowResol());
    EXPECT_TRUE(Cmd->actShowName->isChecked());
    EXPECT_TRUE(Grid->ShowName());
    EXPECT_EQ(Cmd->actShowName->shortcut(), QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_5));
}

TEST_F(PlaylistCommands, BusyPhaseEndsAfterAnException)
{
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get(), kEventLimitMs));
    try {
        TPlaylistActions::TBusyPhase busy(*Cmd, QStringLiteral("Working"));
        EXPECT_TRUE(Cmd->pnlWaitOpperation->isVisible());
        EXPECT_EQ(Cmd->lblSlowOp->text(), QStringLiteral("Working"));
        EXPECT_FALSE(Grid->isEnabled());
        EXPECT_EQ(ScreenCursor(), crHourGlass);
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(Cmd->pnlWaitOpperation->isVisible());
    EXPECT_TRUE(Grid->isEnabled());
    EXPECT_EQ(ScreenCursor(), crDefault);
    EXPECT_FALSE(Cmd->Busy());
}

TEST_F(PlaylistCommands, SearchJumpsAndDialogActionsWaitForTheirDialog)
{
    const QStringList pics = Pictures(QStringLiteral("s"), 3);
    QStringList files = pics;
    Grid->AppendFiles(files, false);
    Grid->SetCursorPosition(0);
    Cmd->SearchBox->setText(QStringLiteral("p2"));
    QTest::keyClick(Cmd->SearchBox, Qt::Key_Return);
    EXPECT_EQ(Grid->CursorPosition(), 2);

    EXPECT_FALSE(Cmd->actAddUrls->isVisible());
    EXPECT_FALSE(Cmd->actSendToFriend->isVisible());
    EXPECT_FALSE(Cmd->actPlaylistSettings->isVisible());
    QStringList mail;
    PlaylistDialogs().EmailComposer = [&](const QString& s, const QString& b, const QString& a) { mail << s << b << a; };
    PlaylistDialogsChanged();
    EXPECT_TRUE(Cmd->actSendToFriend->isVisible());
    Cmd->actSendToFriend->trigger();
    EXPECT_EQ(mail, QStringList({QStringLiteral("I have a nice picture for you..."),
                                 QStringLiteral("Hi there!\r\nTake a look at this cool wallpaper"), pics[2]}));
}

// The panel of a download and the status bar of a failed one name the
// address without its user, password or keys.
TEST_F(PlaylistCommands, AFailedDownloadsStatusHoldsNoSecret)
{
    LocalHttpServer srv;   // "/pics/plA.jpg" answers 404
    QString address = srv.Url(QStringLiteral("/pics/plA.jpg?token=TOKP1&api_key=KEYP1"));
    address.replace(QStringLiteral("://"), QStringLiteral("://pl:PWP1@"));
    std::unique_ptr<TWallpaper> w = TWallpaper::MakeWallpaper(address, false);
    Cmd->BeforeDownload(w.get());
    const QString panel = Cmd->lblDownloadWall2->text();
    EXPECT_FALSE(w->DoDownload());
    Cmd->AfterDownload(w.get());
    ASSERT_FALSE(Statuses.isEmpty());
    EXPECT_EQ(Statuses.last().left(QStringLiteral("Download failed: http://127.0.0.1:").size()),
              QStringLiteral("Download failed: http://127.0.0.1:"));
    EXPECT_TRUE(panel.startsWith(QStringLiteral("127.0.0.1\n"))) << panel.toStdString();
    for (const QString& shown : {Statuses.last(), panel, TestLogText()})
        for (const char* secret : {"pl:", "pl@", "PWP1", "TOKP1", "KEYP1"})
            EXPECT_FALSE(shown.contains(QLatin1String(secret))) << secret << " in " << shown.toStdString();
}

TEST_F(PlaylistCommands, DownloadAllAndExplorerCommands)
{
    ScopedRecordingServices services;
    Cmd->actDownloadAll->trigger();
    EXPECT_EQ(BoxesWith(QStringLiteral("The playlist doesn't contain online wallpapers.")), 1);

    // The desktop's own name for it is not "Explorer".
    EXPECT_EQ(Cmd->actOpenInExplorer->text(), QStringLiteral("&Open in file manager"));
    // An empty playlist: "Open in file manager" opens the add dialog instead.
    Cmd->actOpenInExplorer->trigger();
    ASSERT_EQ(Dlg().FileDialogs.size(), 1);
    EXPECT_EQ(Dlg().FileDialogs[0].Title, QStringLiteral("Add wallpapers to playlist..."));
    EXPECT_TRUE(services.Shell.Shown.isEmpty());

    QStringList files = Pictures(QStringLiteral("e"), 1);
    files << QStringLiteral("http://127.0.0.1:9/far.jpg");
    Grid->Wallpapers()->AppendFiles(files, false);
    Grid->ListChanged();
    Grid->SetCursorPosition(0);
    Cmd->actOpenInExplorer->trigger();
    Grid->SetCursorPosition(1);
    Cmd->actOpenInExplorer->trigger();
    EXPECT_EQ(services.Shell.Shown, QStringList({P(QStringLiteral("e/p0.jpg"))}));
    EXPECT_EQ(services.Shell.Opened, QStringList({QStringLiteral("http://127.0.0.1:9/far.jpg")}));

    // Locate: without a file name, the warning and then Save as.
    Cmd->actLocatePlaylist->trigger();
    EXPECT_EQ(BoxesWith(QStringLiteral("This playlist was not saved yet to disk. Please save the playlist first!")), 1);
    EXPECT_EQ(Dlg().FileDialogs.last().Title, QStringLiteral("Save playlist as:"));
}

// ---------------------------------------------------------------- preset lists

class PresetLists : public PlaylistCommands {
protected:
    void SetUp() override
    {
        PlaylistCommands::SetUp();
        Lists = P(QStringLiteral("Online images"));
        QDir().mkpath(Lists);
        Write(QStringLiteral("Nature.txt"),
              "#*#Nature pictures from the web\n\nhttp://127.0.0.1:9/a.jpg\n#*# a comment\n  http://127.0.0.1:9/b.jpg \n");
        Write(QStringLiteral("COMMENTS.TXT"), "\n#*#Only words here\n#*# nothing else\n");
        Write(QStringLiteral("ignored.dat"), "http://127.0.0.1:9/c.jpg\n");
        Form = new TfrmWallpaperList(Grid, nullptr, Lists);
    }
    void TearDown() override
    {
        delete Form;
        PlaylistCommands::TearDown();
    }
    void Write(const QString& name, const char* text)
    {
        QFile f(Lists + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    int Row(const QString& name) const
    {
        for (int i = 0; i < Form->FileList->count(); ++i)
            if (Form->FileList->item(i)->text() == name) return i;
        return -1;
    }
    QString Lists;
    TfrmWallpaperList* Form = nullptr;
};

TEST_F(PresetLists, ListsDescribeThemselvesAndAppendOnlyAddresses)
{
    ASSERT_EQ(Form->FileList->count(), 2) << "\"*.txt\" in any case, nothing else";
    const QString appended = QStringLiteral("The images have been appended to your playlist.");

    Form->FileList->setCurrentRow(Row(QStringLiteral("COMMENTS.TXT")));
    Form->FileListClick();
    EXPECT_EQ(Form->lblDescription->text(), QStringLiteral("Only words here"));
    Form->FileListDblClick();
    EXPECT_EQ(Grid->Count(), 0);
    EXPECT_EQ(BoxesWith(appended), 0);
    EXPECT_EQ(BoxesWith(QStringLiteral("Nothing was appended")), 1);

    Form->FileList->setCurrentRow(Row(QStringLiteral("Nature.txt")));
    Form->FileListClick();
    EXPECT_EQ(Form->lblDescription->text(), QStringLiteral("Nature pictures from the web"));
    Form->FileListDblClick();
    ASSERT_EQ(Grid->Count(), 2);
    EXPECT_TRUE(Grid->Wallpapers()->Items(0)->IsOnline());
    EXPECT_EQ(Grid->Wallpapers()->Items(1)->ItemName(), QStringLiteral("http://127.0.0.1:9/b.jpg"));
    EXPECT_EQ(BoxesWith(appended), 1);
}

TEST_F(PresetLists, ADeletedListShowsTheErrorAndIsReadAgain)
{
    Form->FileList->setCurrentRow(Row(QStringLiteral("Nature.txt")));
    ASSERT_TRUE(QFile::remove(Lists + QStringLiteral("/Nature.txt")));
    Form->FileListClick();
    EXPECT_TRUE(Form->lblDescription->text().isEmpty());
    Form->FileListDblClick();
    EXPECT_EQ(Grid->Count(), 0);
    EXPECT_EQ(BoxesWith(QStringLiteral("The images have been appended")), 0);
    ASSERT_EQ(Dlg().Boxes.size(), 1);
    EXPECT_TRUE(Dlg().Last().Text.startsWith(QStringLiteral("File does not exist!")));
    EXPECT_EQ(Form->FileList->count(), 1);
}

// ---------------------------------------------------------------- lock dialog

class LockDialog : public PlaylistCommands {
protected:
    void SetUp() override
    {
        PlaylistCommands::SetUp();
        Internal = P(QStringLiteral("appdata/"));
        QDir().mkpath(Internal);
    }
    void TearDown() override
    {
        if (Form) TQuillForm::Free(Form);
        Grid->LockObj()->StopLockOnFolder();
        PlaylistCommands::TearDown();
    }
    void Open()
    {
        if (Form) TQuillForm::Free(Form);
        Form = TfrmLockOnFolder::ShowEditor(Grid, Internal);
    }
    QString Internal;
    QPointer<TfrmLockOnFolder> Form;  // OK and Cancel free the dialog
};

TEST_F(LockDialog, StartFillsThePlaylistAndOkWithAnotherFolderStopsIt)
{
    Pictures(QStringLiteral("watch"), 2);
    Pictures(QStringLiteral("other"), 1, 9);
    Open();
    Form->edtTrackPath->SetPath(P(QStringLiteral("watch")));
    Form->btnStartClick();
    ASSERT_TRUE(Grid->LockObj()->Active());
    EXPECT_EQ(Grid->Count(), 2);
    EXPECT_EQ(Form->MRUFolders->RecentFiles.first(), P(QStringLiteral("watch/")));

    // Reopened, the dialog shows the running lock's folder.
    Open();
    EXPECT_EQ(Form->edtTrackPath->Path(), P(QStringLiteral("watch/")));

    // OK with another folder: the lock stops and stays stopped.
    Form->edtTrackPath->SetPath(P(QStringLiteral("other")));
    Form->btnOKClick();
    EXPECT_FALSE(Grid->LockObj()->Active());
    EXPECT_EQ(Grid->LockObj()->MonitoredFolder(), P(QStringLiteral("other")));
    EXPECT_TRUE(WaitFor([&] { return Form.isNull(); }, kEventLimitMs)) << "OK closes and frees the dialog";

    // An unusable path: its message and nothing else.
    Open();
    Dlg().Clear();
    Form->edtTrackPath->SetPath(P(QStringLiteral("nowhere")));
    Form->btnStartClick();
    EXPECT_FALSE(Grid->LockObj()->Active());
    EXPECT_EQ(Dlg().Boxes.size(), 1);
}

TEST_F(LockDialog, RecentFoldersKeepTwelveLastStartedFirst)
{
    Open();
    for (int i = 0; i < 13; ++i) {
        const QString f = P(QStringLiteral("f%1").arg(i));
        QDir().mkpath(f);
        Form->edtTrackPath->SetPath(f);
        Form->btnStartClick();
        ASSERT_TRUE(Grid->LockObj()->Active()) << i;
    }
    Form->btnStopClick();
    EXPECT_FALSE(Grid->LockObj()->Active());
    Open();  // read back from "Recent locked folders.txt"
    EXPECT_TRUE(QFile::exists(Internal + QStringLiteral("Recent locked folders.txt")));
    ASSERT_EQ(Form->MRUFolders->RecentFiles.size(), 12);
    EXPECT_EQ(Form->MRUFolders->RecentFiles.first(), P(QStringLiteral("f12/")));
    EXPECT_EQ(Form->MRUFolders->RecentFiles.last(), P(QStringLiteral("f1/")));

    // Choosing a recent folder puts it into the path edit.
    Form->MRUFolders->EntryActions().at(3)->trigger();
    EXPECT_EQ(Form->edtTrackPath->Path(), P(QStringLiteral("f9/")));
}

}  // namespace

// The add-image dialog's filter: WebP among every group of stills.
TEST(PlaylistPictureFilter, OffersWebPWithTheOtherStills)
{
    const QStringList parts = TPlaylistActions::PictureFilter().split(QLatin1Char('|'));
    for (const QString& group : {QStringLiteral("All supported types"), QStringLiteral("Images"), QStringLiteral("WebP")}) {
        const int at = parts.indexOf(group);
        ASSERT_GE(at, 0) << group.toStdString();
        EXPECT_TRUE(parts.value(at + 1).split(QLatin1Char(';')).contains(QStringLiteral("*.WEBP"))) << group.toStdString();
    }
}
