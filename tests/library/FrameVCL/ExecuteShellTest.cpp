/*
 * Tests the shell helpers for opening documents, starting programs, opening web and mail
 * addresses, showing folders and files, and launching the desktop's display settings.
 * ScopedRecordingServices replaces the real shell for each test, so calls are recorded in Starts,
 * Opened, OpenedLater and Shown instead of launching anything. Canned OpenResult, StartResult,
 * ShowResult and DisplayCommand values drive the failure paths. Message boxes are captured by
 * RecordingDialogs, and raised errors are read with ErrorOf.
 */
#include <gtest/gtest.h>

#include "QuillVcl/Common/ExecuteShell.h"
#include "QuillVcl/Common/ExecuteProc.h"  // both headers in one unit must compile
#include "RecordingServices.h"
#include "support/RecordingDialogs.h"
#include "support/ErrorOf.h"

#include "Platform/Errors.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Message boxes show the line break as a plain line feed.
const QString NL = QStringLiteral("\n");

// Shorthand for the shared dialog recorder.
RecordingDialogs& Rec() { return RecordingDialogs::Instance(); }

void Write(const QString& path, const QByteArray& data, bool exec = false)
{
    QFile f(path);
    // An ASSERT here returns only from this helper; the calling test keeps running.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    // Owner-only read, write and execute, which is enough for the file to count as runnable.
    if (exec) f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

class ExecuteShell : public ::testing::Test {
protected:
    ScopedRecordingServices Services;
    QTemporaryDir Dir;
    // Declared after Services, so the reference binds to an already constructed member.
    RecordingShell& Sh = Services.Shell;
};

}  // namespace

// Each missing file must raise an error naming the function and the path, with nothing started or
// opened.
TEST_F(ExecuteShell, MissingFilesAreProgrammingErrors)
{
    const QString missing = Dir.filePath(QStringLiteral("nope.exe"));
    EXPECT_EQ(ErrorOf([&] { ExecuteFile(missing); }), QStringLiteral("ExecuteFile: file not found: ") + missing);
    EXPECT_EQ(ErrorOf([&] { ExecuteFileEx(missing); }), QStringLiteral("ExecuteFileEx: file not found: ") + missing);
    EXPECT_EQ(ErrorOf([&] { ExecuteExplorerSelect(missing); }),
              QStringLiteral("ExecuteExplorerSelect: file not found: ") + missing);
    EXPECT_TRUE(Sh.Starts.isEmpty());
    EXPECT_TRUE(Sh.Opened.isEmpty());
}

TEST_F(ExecuteShell, DocumentsGoToTheDesktopAndProgramsStartWithArguments)
{
    const QString doc = Dir.filePath(QStringLiteral("read me.txt"));
    Write(doc, "text", true);  // executable bit alone does not make a program
    // A document goes to the desktop opener, and its argument text is dropped.
    EXPECT_TRUE(ExecuteFile(doc, QStringLiteral("ignored")));
    EXPECT_EQ(Sh.Opened, QStringList{doc});
    EXPECT_TRUE(Sh.Starts.isEmpty());

    const QString tool = Dir.filePath(QStringLiteral("my tool.sh"));
    Write(tool, "#!/bin/sh\n", true);
    // Arguments are split without a shell: double quotes group words and are removed, single
    // quotes stay literal, and `$HOME;rm` stays one argument with nothing expanded.
    EXPECT_TRUE(ExecuteFile(tool, QStringLiteral("-x \"two words\" 'it''s' $HOME;rm")));
    ASSERT_EQ(Sh.Starts.size(), 1);
    EXPECT_EQ(Sh.Starts[0].Program, tool);
    EXPECT_EQ(Sh.Starts[0].Args, (QStringList{"-x", "two words", "'it''s'", "$HOME;rm"}));
    // ExecuteFile runs the program in its own folder with a trailing slash; ExecuteFileEx below
    // leaves the working folder empty.
    EXPECT_EQ(Sh.Starts[0].WorkDir, Dir.path() + QStringLiteral("/"));

    EXPECT_TRUE(ExecuteFileEx(tool, QStringLiteral("a")));
    ASSERT_EQ(Sh.Starts.size(), 2);
    EXPECT_TRUE(Sh.Starts[1].WorkDir.isEmpty());
    EXPECT_TRUE(Rec().Boxes.isEmpty());
}

TEST_F(ExecuteShell, FailuresShowTheShellErrorTexts)
{
    const QString doc = Dir.filePath(QStringLiteral("a.xyz"));
    Write(doc, "x");
    // Known codes map to fixed texts, code 2 adds the path, and unknown codes such as 11 fall back
    // to "ShellExecute error <code>".
    struct Case { int code; QString text; } cases[] = {
        {0, QStringLiteral("The operating system is out of memory or resources.")},
        {2, QStringLiteral("File not found: ") + doc},
        {5, QStringLiteral("The operating system denied access! Do you have admin rights?")},
        {11, QStringLiteral("ShellExecute error 11")},
        {31, QStringLiteral("There is no application associated with the given file name extension!")},
        {32, QStringLiteral("The specified DLL was not found!")},
    };
    for (const Case& c : cases) {
        Rec().Clear();
        Sh.OpenResult.Code = c.code;
        EXPECT_FALSE(ExecuteFile(doc, QString(), true));
        ASSERT_EQ(Rec().Boxes.size(), 1);
        EXPECT_EQ(Rec().Last().Text, c.text);
        EXPECT_EQ(Rec().Last().Flags & MB_ICONMASK, MB_ICONERROR);
    }
    EXPECT_EQ(ShellErrorText(27, doc), QStringLiteral("The file name association is incomplete or invalid!"));
    EXPECT_EQ(ShellErrorText(7, doc), QStringLiteral("ShellExecute error 7"));

    Rec().Clear();
    // With the third argument false, the failure is returned without a box.
    EXPECT_FALSE(ExecuteFile(doc, QString(), false));
    EXPECT_TRUE(Rec().Boxes.isEmpty());

    // With a message set, the box shows it instead of the text for the code, which is still 32
    // from the last loop case.
    Sh.OpenResult.Message = QStringLiteral("Permission denied");
    EXPECT_FALSE(ExecuteFileEx(doc, QString(), true));
    EXPECT_EQ(Rec().Last().Text, QStringLiteral("Permission denied"));
}

TEST_F(ExecuteShell, ExecuteURLOpensOnlyWebAndMailAddresses)
{
    ExecuteURL(QString());
    ExecuteURL(QStringLiteral("https://example.org/?q=\"a b\""));
    ExecuteURL(QStringLiteral("HTTP://example.org"));
    ExecuteURL(QStringLiteral("mailto:someone@example.org"));
    ExecuteURL(QStringLiteral("file:///etc/passwd"));
    ExecuteURL(QStringLiteral("/usr/bin/xterm"));
    ExecuteURL(QStringLiteral("javascript:alert(1)"));
    ExecuteURL(QStringLiteral("-xyz https://example.org"));
    ExecuteURL(QStringLiteral("www.example.com/a b"));  // a web address without its scheme
    ExecuteURL(QStringLiteral(" WWW.Example.org "));
    ExecuteURL(QStringLiteral("mailto:info@www.example.org"));
    EXPECT_EQ(Sh.Opened, (QStringList{"https://example.org/?q=%22a b%22", "HTTP://example.org", "mailto:someone@example.org",
                                      "https://www.example.com/a b", "https://WWW.Example.org",
                                      "mailto:info@www.example.org"}));
    EXPECT_TRUE(Rec().Boxes.isEmpty());
}

TEST_F(ExecuteShell, ExplorerOpensFoldersAndSelectsFiles)
{
    // An empty path is ignored without a box.
    ExecuteExplorer(QString());
    EXPECT_TRUE(Rec().Boxes.isEmpty());
    const QString missing = Dir.filePath(QStringLiteral("missing"));
    ExecuteExplorer(missing);
    ASSERT_EQ(Rec().Boxes.size(), 1);
    EXPECT_EQ(Rec().Last().Text, QStringLiteral("Folder does not exist:") + NL + missing);
    ExecuteExplorer(Dir.path());
    EXPECT_EQ(Sh.Opened, QStringList{Dir.path()});
    // An existing folder is opened, and it is also recorded in OpenedLater.
    EXPECT_EQ(Sh.OpenedLater, QStringList{Dir.path()}) << "the caller waited for the file manager";

    const QString file = Dir.filePath(QStringLiteral("a.jpg"));
    Write(file, "x");
    EXPECT_TRUE(ExecuteExplorerSelect(file));
    EXPECT_EQ(Sh.Shown, QStringList{file});
    // A failing file-manager show makes ExecuteExplorerSelect return false.
    Sh.ShowResult = false;
    EXPECT_FALSE(ExecuteExplorerSelect(file));
}

// Without a desktop command the user gets a box. With one, the program is started with its
// arguments, and a failed start raises the start's message as the error.
TEST_F(ExecuteShell, OpenDisplaySettingsStartsTheDesktopsTool)
{
    // None installed: the user is told so.
    OpenDisplaySettings();
    ASSERT_EQ(Rec().Boxes.size(), 1);
    EXPECT_TRUE(Rec().Last().Text.startsWith(QStringLiteral("No display settings program of the desktop was found")))
        << Rec().Last().Text.toStdString();
    EXPECT_TRUE(Sh.Starts.isEmpty());

    const QString tool = Dir.filePath(QStringLiteral("settings"));
    Write(tool, "#!/bin/sh\n", true);
    Sh.DisplayCommand = {tool, QStringLiteral("display")};
    OpenDisplaySettings();
    ASSERT_EQ(Sh.Starts.size(), 1);
    EXPECT_EQ(Sh.Starts[0].Program, tool);
    EXPECT_EQ(Sh.Starts[0].Args, QStringList{QStringLiteral("display")});

    Sh.StartResult.Code = SE_ERR_ACCESSDENIED;
    Sh.StartResult.Message = QStringLiteral("Permission denied");
    EXPECT_EQ(ErrorOf([] { OpenDisplaySettings(); }), QStringLiteral("Permission denied"));
}
