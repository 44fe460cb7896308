/*
 * Exercises TquillPathEdit, a compound control made of a path line, a Browse action and Create,
 * Explore and Apply buttons. Each test gets a fresh temporary folder and a fresh edit from the
 * fixture. Tests drive the edit through its methods, or by sending key and mouse events to the
 * inner line edit. They then check the text, the base colour, button states, callbacks and the
 * files left on disk. Message boxes, file dialogs and shell calls go to the recording singletons,
 * so answers can be queued and requests inspected afterwards.
 */
#include <gtest/gtest.h>

#include "QuillVcl/Visual/PathEdit.h"
#include "RecordingServices.h"
#include "support/RecordingDialogs.h"

#include "Platform/Color.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Used to build the expected "too long" message, which puts the offending path on its own line
// after the line break.
const QString CRLF = QStringLiteral("\r\n");
// Expected base colours of the line edit for a valid and an invalid path; an empty path brings
// back the palette's original colour instead.
const QColor kGreen = ToQColor(0xCCFFCC);
const QColor kRed = ToQColor(0xD0D0FF);

// The recorder is one process-wide object, so boxes and queued answers pile up within a test;
// checks of Last() after earlier calls need Rec().Clear() first.
RecordingDialogs& Rec() { return RecordingDialogs::Instance(); }

// Creates an empty file or truncates an existing one. ASSERT_TRUE here only returns from the
// helper, not from the calling test.
void Touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Dir is declared before Edit, so the edit is destroyed first and the temporary folder is removed
// after it.
class PathEdit : public ::testing::Test {
protected:
    // Sent synchronously to the inner line edit, so its key handling runs just as for a real key
    // press.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(Edit.edtPath, &e);
    }
    // The validity colour is read from the Base role of the line edit's palette.
    QColor Color() const { return Edit.edtPath->palette().color(QPalette::Base); }

    QTemporaryDir Dir;
    TquillPathEdit Edit;
};

}  // namespace

TEST_F(PathEdit, ConstructionLaysOutTheChildControls)
{
    EXPECT_EQ(Edit.size(), QSize(350, 41));
    EXPECT_EQ(Edit.InputType(), itFolder);
    EXPECT_EQ(Edit.title(), QStringLiteral("Folder"));
    EXPECT_TRUE(Edit.Initialized);
    EXPECT_EQ(Edit.edtPath->objectName(), QStringLiteral("PathEdit"));
    EXPECT_TRUE(Edit.edtPath->text().isEmpty());
    EXPECT_EQ(Edit.btnApply->objectName(), QStringLiteral("ButtonApply"));
    EXPECT_EQ(Edit.btnApply->text(), QStringLiteral("Apply"));
    EXPECT_EQ(Edit.btnApply->toolTip(), QStringLiteral("Apply changes"));
    EXPECT_TRUE(Edit.btnApply->isHidden());
    EXPECT_FALSE(Edit.btnApply->isEnabled());
    EXPECT_EQ(Edit.btnExplore->objectName(), QStringLiteral("ButtonExplore"));
    EXPECT_EQ(Edit.btnExplore->text(), QStringLiteral("^"));
    EXPECT_EQ(Edit.btnExplore->width(), 28);
    EXPECT_EQ(Edit.btnCreate->objectName(), QStringLiteral("ButtonCreate"));
    EXPECT_EQ(Edit.btnCreate->text(), QStringLiteral("Create"));
    EXPECT_EQ(Edit.btnCreate->toolTip(), QStringLiteral("Create folder"));
    EXPECT_FALSE(Edit.btnCreate->isHidden());
    EXPECT_FALSE(Edit.btnCreate->isEnabled());
    EXPECT_EQ(Edit.actBrowse->toolTip(), QStringLiteral("Browse for a folder"));
    EXPECT_EQ(Edit.btnExplore->toolTip(), QStringLiteral("Show this folder in the file manager"));
    // The "All files" filter counts as the default and is not stored; any other filter is.
    Edit.SetFileFilter(QStringLiteral("All files (*.*)|*.*"));
    EXPECT_FALSE(Edit.FileFilterStored());
    Edit.SetFileFilter(QStringLiteral("JPEG|*.jpg"));
    EXPECT_TRUE(Edit.FileFilterStored());

    // Child geometry is only valid once the control is shown and events are processed. Showing
    // Apply changes the layout, so events are processed again before comparing edges.
    Edit.show();
    QApplication::processEvents();
    // Create, Explore and Apply stand right of the edit line, Apply outermost.
    Edit.SetShowApplyBtn(true);
    QApplication::processEvents();
    EXPECT_LT(Edit.edtPath->geometry().right(), Edit.btnCreate->geometry().left());
    EXPECT_LT(Edit.btnCreate->geometry().right(), Edit.btnExplore->geometry().left());
    EXPECT_LT(Edit.btnExplore->geometry().right(), Edit.btnApply->geometry().left());
}

// Switching the input type rewrites the title only while it still holds a standard caption; a
// custom title survives the switch back to folders.
TEST_F(PathEdit, InputTypeRenamesOnlyTheStandardCaptions)
{
    Edit.SetInputType(itFile);
    EXPECT_EQ(Edit.title(), QStringLiteral("File"));
    EXPECT_EQ(Edit.actBrowse->toolTip(), QStringLiteral("Browse for a file"));
    EXPECT_EQ(Edit.btnExplore->toolTip(), QStringLiteral("Show this file in the file manager"));
    Edit.setTitle(QStringLiteral("Wallpaper folder"));
    Edit.SetInputType(itFolder);
    EXPECT_EQ(Edit.title(), QStringLiteral("Wallpaper folder"));
}

// In folder mode a '/' is appended both on SetPath and when reading text typed with surrounding
// spaces, which Path() trims; in file mode the path comes back as set.
TEST_F(PathEdit, PathCarriesATrailingDelimiterForFolders)
{
    Edit.SetPath(Dir.path());
    EXPECT_EQ(Edit.edtPath->text(), Dir.path() + QStringLiteral("/"));
    Edit.edtPath->setText(QStringLiteral("  ") + Dir.path() + QStringLiteral("  "));
    EXPECT_EQ(Edit.Path(), Dir.path() + QStringLiteral("/"));
    Edit.SetInputType(itFile);
    Edit.SetPath(Dir.filePath(QStringLiteral("a.jpg")));
    EXPECT_EQ(Edit.Path(), Dir.filePath(QStringLiteral("a.jpg")));
}

// Trace: existing folder gives green with Create and Apply enabled; missing folder gives red,
// keeps Create enabled but disables Apply; empty path restores the window colour and disables
// Create.
TEST_F(PathEdit, ValidityColoursAndButtons)
{
    const QColor window = Color();
    Edit.SetPath(Dir.path());
    EXPECT_EQ(Color(), kGreen);
    EXPECT_TRUE(Edit.btnCreate->isEnabled());
    EXPECT_TRUE(Edit.btnApply->isEnabled());
    Edit.SetPath(Dir.filePath(QStringLiteral("missing")));
    EXPECT_EQ(Color(), kRed);
    EXPECT_TRUE(Edit.btnCreate->isEnabled());
    EXPECT_FALSE(Edit.btnApply->isEnabled());
    Edit.SetPath(QString());
    EXPECT_EQ(Color(), window);
    EXPECT_FALSE(Edit.btnCreate->isEnabled());

    Edit.SetInputType(itFile);
    const QString file = Dir.filePath(QStringLiteral("a.jpg"));
    Edit.SetPath(file);
    EXPECT_EQ(Color(), kRed);
    // Creating the file does not recolour the edit by itself; the mouse press on the line edit
    // makes it check again.
    Touch(file);
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Edit.edtPath, &click);  // a click refreshes the colour
    EXPECT_EQ(Color(), kGreen);
}

// With write checking on, the folder is probed with a fixed-name temporary file that is gone
// afterwards. If a file of that name already exists, the check fails and the file is left in
// place. Clearing the path first makes the folder be set afresh.
TEST_F(PathEdit, WriteTestFailsOnAnExistingProbeFile)
{
    Edit.SetCheckCanWrite(true);
    Edit.SetPath(Dir.path());
    EXPECT_EQ(Color(), kGreen);
    EXPECT_TRUE(Edit.PathIsValid().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath(QStringLiteral("~pathEdit_writetest.tmp"))));
    Touch(Dir.filePath(QStringLiteral("~pathEdit_writetest.tmp")));
    Edit.SetPath(QString());
    Edit.SetPath(Dir.path());
    EXPECT_EQ(Color(), kRed);
    EXPECT_EQ(Edit.PathIsValid(), QStringLiteral("Cannot write to folder: ") + Dir.path() + QStringLiteral("/"));
    EXPECT_TRUE(QFileInfo::exists(Dir.filePath(QStringLiteral("~pathEdit_writetest.tmp"))));
    // The static check gives the same verdict without a widget.
    EXPECT_FALSE(TquillPathEdit::CanWriteTest(Dir.path()));
}

TEST_F(PathEdit, ValidityRules)
{
    const QString missing = Dir.filePath(QStringLiteral("missing/"));
    // chars is the expected PathHasValidChars text and valid the expected PathIsValid text. An
    // empty valid means PathIsValid must repeat the chars message, so a syntax error is reported
    // ahead of any existence check. A colon in a drive-letter path is rejected, while the slash
    // path "with:colon" fails only because it does not exist.
    struct Case { TInputType type; QString path; QString chars; QString valid; } cases[] = {
        {itFolder, QString(), QStringLiteral("The path is empty!"), QStringLiteral("The path is empty!")},
        {itFolder, QStringLiteral("C:\\Data:x\\"), QStringLiteral("The path has invalid characters!"), {}},
        {itFolder, Dir.path() + QStringLiteral("/a*b"), QStringLiteral("Invalid characters in path!"), {}},
        {itFolder, QStringLiteral("Q:\\Data\\"), QStringLiteral("Lock on folder failed. Disk not in drive!"), {}},
        {itFolder, missing, QString(), QStringLiteral("Folder does not exist: ") + missing},
        {itFolder, Dir.path() + QStringLiteral("/"), QString(), QString()},
        {itFolder, Dir.path() + QStringLiteral("/with:colon/"), QString(), QStringLiteral("Folder does not exist: ") + Dir.path() + QStringLiteral("/with:colon/")},
        {itFile, Dir.path() + QStringLiteral("/a?.jpg"), QStringLiteral("The path has invalid characters!"), {}},
        {itFile, QStringLiteral("C:\\x\\a:b.jpg"), QStringLiteral("The path has invalid characters!"), {}},
        {itFile, QStringLiteral("C:\\x:y\\a.jpg"), QStringLiteral("The path has invalid characters!"), {}},
        {itFile, Dir.path() + QStringLiteral("/none.jpg"), QString(), QStringLiteral("File does not exist: ") + Dir.path() + QStringLiteral("/none.jpg")},
    };
    for (const Case& c : cases) {
        Edit.SetInputType(c.type);
        Edit.SetPath(c.path);
        EXPECT_EQ(Edit.PathHasValidChars(), c.chars) << c.path.toStdString();
        EXPECT_EQ(Edit.PathIsValid(), c.valid.isEmpty() ? c.chars : c.valid) << c.path.toStdString();
    }
    // PathIsValidMsg shows a box only on failure: one for the missing folder, none added for the
    // valid one.
    Edit.SetInputType(itFolder);
    Edit.SetPath(missing);
    EXPECT_FALSE(Edit.PathIsValidMsg());
    ASSERT_EQ(Rec().Boxes.size(), 1);
    EXPECT_EQ(Rec().Last().Text, QStringLiteral("Folder does not exist: ") + missing);
    Edit.SetPath(Dir.path());
    EXPECT_TRUE(Edit.PathIsValidMsg());
    EXPECT_EQ(Rec().Boxes.size(), 1);
}

TEST_F(PathEdit, LengthLimits)
{
    // Windows syntax: 248 characters with the trailing delimiter pass, 249 fail.
    const QString base = QStringLiteral("C:\\");
    // 3 characters for "C:\" plus 244 'a' plus the trailing backslash make 248.
    const QString ok = base + QString(248 - 4, QLatin1Char('a')) + QStringLiteral("\\");
    ASSERT_EQ(ok.size(), 248);
    Edit.SetPath(ok);
    EXPECT_FALSE(Edit.PathHasValidChars().startsWith(QStringLiteral("Path is too long")));
    // 245 'a' make 249 characters.
    const QString tooLong = base + QString(248 - 3, QLatin1Char('a')) + QStringLiteral("\\");
    Edit.SetPath(tooLong);
    EXPECT_EQ(Edit.PathHasValidChars(), QStringLiteral("Path is too long: ") + CRLF + tooLong);
    // Without the backslash the text has 248 characters, but the delimiter added for folders
    // brings it to 249.
    Edit.SetPath(tooLong.chopped(1));  // no delimiter typed: it still counts
    EXPECT_TRUE(Edit.PathHasValidChars().startsWith(QStringLiteral("Path is too long")));

    // Linux paths: NAME_MAX per name, PATH_MAX for the whole path.
    const QString longName = Dir.path() + QStringLiteral("/") + QString(256, QLatin1Char('n'));
    Edit.SetPath(longName);
    EXPECT_TRUE(Edit.PathHasValidChars().startsWith(QStringLiteral("Path is too long")));
    Edit.SetPath(Dir.path() + QStringLiteral("/") + QString(255, QLatin1Char('n')));
    EXPECT_TRUE(Edit.PathHasValidChars().isEmpty());
    // Builds a path of exactly 4095 from 201-character segments. The loop stops at 20 segments, at
    // 1 + 20 × 201 = 4021, and then 73 'e' plus '/' fill it to 4095. One more character fails.
    QString deep = QStringLiteral("/");
    while (deep.size() < 4095 - 201) deep += QString(200, QLatin1Char('d')) + QStringLiteral("/");
    deep += QString(4095 - deep.size() - 1, QLatin1Char('e')) + QStringLiteral("/");
    ASSERT_EQ(deep.size(), 4095);
    Edit.SetPath(deep);
    EXPECT_TRUE(Edit.PathHasValidChars().isEmpty()) << Edit.PathHasValidChars().left(40).toStdString();
    Edit.SetPath(deep + QStringLiteral("f"));
    EXPECT_TRUE(Edit.PathHasValidChars().startsWith(QStringLiteral("Path is too long")));
    // A three-byte character counts three bytes.
    Edit.SetPath(deep.chopped(2) + QStringLiteral("\u20AC/"));
    EXPECT_TRUE(Edit.PathHasValidChars().startsWith(QStringLiteral("Path is too long")));
}

// With Create visible, Enter on a missing folder creates the whole chain "new/deeper". It reports
// OnCreateFolder before OnPressEnter, both with the compound edit as sender, and then shows the
// path as valid.
TEST_F(PathEdit, EnterCreatesTheFolderAndReports)
{
    QStringList events;
    Edit.OnCreateFolder = [&](QObject* s) { EXPECT_EQ(s, &Edit); events << QStringLiteral("create"); };
    Edit.OnPressEnter = [&](QObject* s) { EXPECT_EQ(s, &Edit); events << QStringLiteral("enter"); };
    const QString target = Dir.filePath(QStringLiteral("new/deeper"));
    Edit.SetPath(target);
    Key(Qt::Key_Return);
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_EQ(events, (QStringList{"create", "enter"}));
    EXPECT_EQ(Color(), kGreen);

    // With the Create button hidden Enter only reports.
    events.clear();
    // Hidden Create means Enter neither creates the folder nor shows a box.
    Edit.SetShowCreateBtn(false);
    Edit.SetPath(Dir.filePath(QStringLiteral("other")));
    Key(Qt::Key_Enter);
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath(QStringLiteral("other"))));
    EXPECT_EQ(events, QStringList{"enter"});
    EXPECT_TRUE(Rec().Boxes.isEmpty());
}

// In file mode CreateClick also makes the missing parent "sub" and writes an empty file. A second
// click on the existing file keeps its 4 bytes of content.
TEST_F(PathEdit, CreateMakesAnEmptyFileOrReportsTheProblem)
{
    Edit.SetInputType(itFile);
    const QString file = Dir.filePath(QStringLiteral("sub/new.txt"));
    Edit.SetPath(file);
    Edit.CreateClick();
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_EQ(QFileInfo(file).size(), 0);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    Edit.CreateClick();
    EXPECT_EQ(QFileInfo(file).size(), 4);

    // An invalid name is reported in a box with the characters message, and OnCreateFolder is not
    // called.
    Edit.SetPath(Dir.filePath(QStringLiteral("bad*.txt")));
    int created = 0;
    Edit.OnCreateFolder = [&](QObject*) { ++created; };
    Edit.CreateClick();
    EXPECT_EQ(created, 0);
    ASSERT_EQ(Rec().Boxes.size(), 1);
    EXPECT_EQ(Rec().Last().Text, QStringLiteral("The path has invalid characters!"));
}

// Alt+Up drops the last folder and keeps the trailing delimiter. The modifiers must be exactly
// Alt, roots stay as they are, and file mode ignores the key.
TEST_F(PathEdit, AltUpGoesToTheParentFolder)
{
    const QString deep = Dir.filePath(QStringLiteral("A/B/"));
    Edit.SetPath(deep);
    Key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(Edit.Path(), Dir.filePath(QStringLiteral("A/")));
    Key(Qt::Key_Up, Qt::AltModifier | Qt::ShiftModifier);  // not exactly Alt
    EXPECT_EQ(Edit.Path(), Dir.filePath(QStringLiteral("A/")));
    Edit.SetPath(QStringLiteral("/"));
    Key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(Edit.Path(), QStringLiteral("/"));
    Edit.SetPath(QStringLiteral("/usr/"));
    Key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(Edit.Path(), QStringLiteral("/"));
    // Paths in Windows syntax climb by their own delimiter; a drive root stays.
    Edit.SetPath(QStringLiteral("C:\\A\\B\\"));
    Key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(Edit.Path(), QStringLiteral("C:\\A\\"));
    Edit.SetPath(QStringLiteral("C:\\"));
    Key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(Edit.Path(), QStringLiteral("C:\\"));

    Edit.SetInputType(itFile);
    Edit.SetPath(QStringLiteral("/usr/a.txt"));
    Key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(Edit.Path(), QStringLiteral("/usr/a.txt"));
}

// Folder mode asks the recorder for a folder dialog with the set title, and the answer gets a
// trailing '/'. File mode asks for an Open dialog with the filter passed through unchanged. With
// no queued answer the path is kept.
TEST_F(PathEdit, BrowseUsesTheFolderOrFileDialog)
{
    Rec().FileAnswers.push_back({Dir.path()});
    Edit.SetOpenDlgTitle(QStringLiteral("Where?"));
    Edit.BrowseClick();
    EXPECT_EQ(Edit.Path(), Dir.path() + QStringLiteral("/"));
    EXPECT_EQ(Rec().FileDialogs.last().DialogKind, FileDialogRequest::Folder);
    EXPECT_EQ(Rec().FileDialogs.last().Title, QStringLiteral("Where?"));

    Edit.SetInputType(itFile);
    Edit.SetFileFilter(QStringLiteral("JPEG|*.jpg"));
    const QString file = Dir.filePath(QStringLiteral("x.jpg"));
    Rec().FileAnswers.push_back({file});
    Edit.actBrowse->trigger();
    EXPECT_EQ(Edit.Path(), file);
    EXPECT_EQ(Rec().FileDialogs.last().DialogKind, FileDialogRequest::Open);
    EXPECT_EQ(Rec().FileDialogs.last().Filter, QStringLiteral("JPEG|*.jpg"));
    Edit.BrowseClick();  // cancelled
    EXPECT_EQ(Edit.Path(), file);
}

TEST_F(PathEdit, ExploreShowsTheFolderOrTheSelectedFile)
{
    // Shell calls are captured in services.Shell for the lifetime of this object.
    ScopedRecordingServices services;
    Edit.ExploreClick();
    // Without a path only a message box appears.
    EXPECT_EQ(Rec().Last().Text, QStringLiteral("No file/folder selected!"));
    Edit.SetPath(Dir.path());
    Edit.btnExplore->click();
    // A folder is opened in the file manager; an existing file is shown, recorded under Shown.
    EXPECT_EQ(services.Shell.Opened, QStringList{Dir.path() + QStringLiteral("/")});

    Edit.SetInputType(itFile);
    const QString file = Dir.filePath(QStringLiteral("a.jpg"));
    Edit.SetPath(file);
    // Cleared so Last() holds the box from the next call.
    Rec().Clear();
    Edit.ExploreClick();
    EXPECT_EQ(Rec().Last().Text, QStringLiteral("File does not exist: ") + file);
    Touch(file);
    Edit.ExploreClick();
    EXPECT_EQ(services.Shell.Shown, QStringList{file});
}

// The Apply click passes the button itself as sender, not the compound edit, and leaves the button
// disabled.
TEST_F(PathEdit, ApplyButtonDisablesItselfAndReports)
{
    Edit.SetShowApplyBtn(true);
    EXPECT_FALSE(Edit.btnApply->isHidden());
    QObject* sender = nullptr;
    Edit.OnApplyButton = [&](QObject* s) { sender = s; };
    Edit.SetPath(Dir.path());
    ASSERT_TRUE(Edit.btnApply->isEnabled());
    Edit.btnApply->click();
    EXPECT_EQ(sender, Edit.btnApply);
    EXPECT_FALSE(Edit.btnApply->isEnabled());
}

TEST_F(PathEdit, DrivesAttachedListsAndForgetsFreedOnes)
{
    // HOME and XDG_CONFIG_HOME point into the temporary folder so fallback folders resolve there.
    // Restore puts the old values back even when an assertion leaves the test early.
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(Dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.filePath(QStringLiteral(".config"))));
    struct Restore {
        QByteArray home, config;
        ~Restore() { qputenv("HOME", home); qputenv("XDG_CONFIG_HOME", config); }
    } restore{oldHome, oldConfig};
    QDir(Dir.path()).mkpath(QStringLiteral("sub"));
    Touch(Dir.filePath(QStringLiteral("a.jpg")));
    auto* files = new TFileListBox;
    auto* folders = new TDirectoryListBox;
    int folderEvents = 0;
    folders->OnChange = [&](QObject*) { ++folderEvents; };
    Edit.SetFileListBox(files);
    Edit.SetDirectory(folders);
    // For a valid path the file list gets the folder with a trailing '/' and lists only a.jpg, not
    // sub. The folder list gets it without '/'; its OnChange is not fired and the handler stays
    // attached.
    Edit.SetPath(Dir.path());
    EXPECT_EQ(files->Directory(), Dir.path() + QStringLiteral("/"));
    EXPECT_EQ(files->Count(), 1);
    EXPECT_EQ(folders->Directory(), Dir.path());
    EXPECT_EQ(folderEvents, 0);
    EXPECT_TRUE(folders->OnChange != nullptr);

    // For a missing folder the folder list keeps the last valid folder, while the file list falls
    // back to Documents under HOME.
    Edit.SetPath(Dir.filePath(QStringLiteral("missing")));
    EXPECT_EQ(folders->Directory(), Dir.path());
    EXPECT_EQ(files->Directory(), Dir.filePath(QStringLiteral("Documents/")));

    // Deleting the boxes clears the edit's references to them, so the final SetPath drives
    // nothing.
    delete files;
    delete folders;
    EXPECT_EQ(Edit.FileListBox(), nullptr);
    EXPECT_EQ(Edit.Directory(), nullptr);
    Edit.SetPath(Dir.path());  // nothing left to drive
}

TEST_F(PathEdit, EnabledAndLoading)
{
    Edit.SetPath(Dir.path());
    // Disabling switches off the line and buttons; enabling again restores the button states that
    // follow from the valid path.
    Edit.SetEnabled(false);
    EXPECT_FALSE(Edit.edtPath->isEnabled());
    EXPECT_FALSE(Edit.btnCreate->isEnabled());
    EXPECT_FALSE(Edit.btnApply->isEnabled());
    Edit.SetEnabled(true);
    EXPECT_TRUE(Edit.btnCreate->isEnabled());
    EXPECT_TRUE(Edit.btnApply->isEnabled());

    int changes = 0;
    Edit.OnPathChanged = [&](QObject* s) { EXPECT_EQ(s, &Edit); ++changes; };
    // While loading, OnPathChanged is not fired, though the trailing '/' is still added; the next
    // change after EndLoading reports once.
    Edit.BeginLoading();
    Edit.SetPath(Dir.filePath(QStringLiteral("x")));
    Edit.EndLoading();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(Edit.Path(), Dir.filePath(QStringLiteral("x/")));
    Edit.SetPath(Dir.path());
    EXPECT_EQ(changes, 1);
}

TEST_F(PathEdit, GetFilesListsThePathsFiles)
{
    QDir(Dir.path()).mkpath(QStringLiteral("sub"));
    Touch(Dir.filePath(QStringLiteral("a.jpg")));
    Touch(Dir.filePath(QStringLiteral("b.png")));
    Touch(Dir.filePath(QStringLiteral("sub/c.jpg")));
    Edit.SetPath(Dir.path());
    // With these flags, the first call returns bare names including the one in sub, and the second
    // a full path. The names are sorted because their order is not fixed.
    QStringList files = Edit.GetFiles(QStringLiteral("*.jpg"), false, true);
    files.sort();
    EXPECT_EQ(files, (QStringList{"a.jpg", "c.jpg"}));
    EXPECT_EQ(Edit.GetFiles(QStringLiteral("*.png"), true, false), QStringList{Dir.filePath(QStringLiteral("b.png"))});
}
