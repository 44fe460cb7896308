/*
 * Exercises the file and folder helpers that report problems to the user. Each *Msg helper returns
 * false and shows one message box, which RecordingDialogs records in Boxes; queued Answers and
 * FileAnswers supply the replies to boxes and file dialogs. Rec() always returns the same
 * recorder, so a test calls Clear() before it counts boxes a second time. ScopedHome points HOME
 * and the XDG folders at a temporary folder, so the default folders land there. Exceptions carry
 * CRLF line breaks, while message box texts use a plain line feed.
 */
#include <gtest/gtest.h>

#include "QuillVcl/Common/IO.h"
#include "RecordingServices.h"
#include "support/RecordingDialogs.h"

#include "Platform/Errors.h"
#include "Platform/ShellFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Line break inside exception messages, as FileIsLockedR's error below shows.
const QString CRLF = QStringLiteral("\r\n");
// Message boxes show the line break as a plain line feed.
const QString NL = QStringLiteral("\n");

// Creates or truncates path and writes data. The file is flushed and closed when f goes out of
// scope, so later reads see the data. A failed ASSERT only leaves this helper, not the calling
// test.
void Touch(const QString& path, const QByteArray& data = QByteArray())
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

RecordingDialogs& Rec() { return RecordingDialogs::Instance(); }

// Points HOME and the XDG folders at a temporary folder for one test.
class ScopedHome {
public:
    ScopedHome()
    {
        // Saves each variable before it is overwritten, so the destructor can put it back.
        for (const char* n : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) FSaved.append({n, qgetenv(n)});
        qputenv("HOME", QFile::encodeName(FDir.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir.filePath(QStringLiteral(".config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(FDir.filePath(QStringLiteral(".local/share"))));
    }
    ~ScopedHome()
    {
        // Restores the saved values. FDir is destroyed after this body runs, so the temporary
        // folder is removed only after the environment is back.
        for (const auto& [name, value] : FSaved) qputenv(name, value);
    }
    QString Path() const { return FDir.path(); }
private:
    // Declared before FSaved, so the folder exists before the constructor body reads its path.
    QTemporaryDir FDir;
    QList<std::pair<const char*, QByteArray>> FSaved;
};

}  // namespace

TEST(CommonIO, DirectoryExistMsgExplainsWhatIsWrong)
{
    QTemporaryDir dir;
    // An existing absolute folder passes without showing any box.
    EXPECT_TRUE(DirectoryExistMsg(dir.path()));
    EXPECT_TRUE(Rec().Boxes.isEmpty());

    const QString missing = dir.filePath(QStringLiteral("missing"));
    // Each failing path gives exactly one error box. On Linux a drive-letter path counts as a
    // missing folder, not as a relative one.
    struct Case { QString path; QString text; } cases[] = {
        {QString(), QStringLiteral("DirectoryExistMsg: No folder specified!")},
        {QStringLiteral("relative/folder"), QStringLiteral("A relative path was provided instead of a full path!") + NL + QStringLiteral("relative/folder")},
        {missing, QStringLiteral("Folder does not exist:") + NL + missing},
        {QStringLiteral("C:\\Missing"), QStringLiteral("Folder does not exist:") + NL + QStringLiteral("C:\\Missing")},
    };
    for (const Case& c : cases) {
        Rec().Clear();
        EXPECT_FALSE(DirectoryExistMsg(c.path));
        ASSERT_EQ(Rec().Boxes.size(), 1);
        EXPECT_EQ(Rec().Last().Text, c.text);
        EXPECT_EQ(Rec().Last().Flags & MB_ICONMASK, MB_ICONERROR);
        EXPECT_TRUE(Rec().Last().Caption.endsWith(QStringLiteral("Error")));
    }
}

TEST(CommonIO, ForceDirectoriesMsgCreatesOrReports)
{
    QTemporaryDir dir;
    const QString deep = dir.filePath(QStringLiteral("a/b/c"));
    // Creates the whole chain a/b/c. The second call, on a folder that already exists, must also
    // succeed silently.
    EXPECT_TRUE(ForceDirectoriesMsg(deep));
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_TRUE(ForceDirectoriesMsg(deep));
    EXPECT_TRUE(Rec().Boxes.isEmpty());

    Touch(dir.filePath(QStringLiteral("file")));
    // A path under a regular file cannot be created, so exactly one box names the path and the
    // likely causes.
    const QString bad = dir.filePath(QStringLiteral("file/sub"));
    EXPECT_FALSE(ForceDirectoriesMsg(bad));
    ASSERT_EQ(Rec().Boxes.size(), 1);
    EXPECT_EQ(Rec().Last().Text, QStringLiteral("Cannot create folder: ") + bad + NL +
                                     QStringLiteral("Probably you are trying to write to a folder to which you don't have "
                                                    "write permissions, or, the folder you want to create is invalid."));
}

TEST(CommonIO, FileExistsAndDeleteReportFailures)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.txt"));
    Touch(file);
    EXPECT_TRUE(FileExistsMsg(file));
    // A folder is not a file, so the box repeats the path after the line break.
    EXPECT_FALSE(FileExistsMsg(dir.path()));
    EXPECT_EQ(Rec().Last().Text, QStringLiteral("File does not exist!") + NL + dir.path());
    EXPECT_FALSE(FileExistsMsg(QString()));
    EXPECT_EQ(Rec().Last().Text, QStringLiteral("No file specified!"));

    EXPECT_TRUE(DeleteFileWithMsg(file));
    EXPECT_FALSE(QFileInfo::exists(file));
    // Earlier boxes are still recorded, so the list is cleared before counting the failed delete.
    Rec().Clear();
    EXPECT_FALSE(DeleteFileWithMsg(file));
    ASSERT_EQ(Rec().Boxes.size(), 1);
    EXPECT_EQ(Rec().Last().Text, QStringLiteral("Cannot delete file ") + NL + file);
}

TEST(CommonIO, CanWriteToFolderNeverTouchesAUsersFile)
{
    QTemporaryDir dir;
    const QString userFile = dir.filePath(QStringLiteral("TempFile.Delete.Me"));
    // A file with this name already exists. The probe must neither overwrite it nor delete it, and
    // it must leave no file of its own behind.
    Touch(userFile, "keep me");
    EXPECT_TRUE(CanWriteToFolder(dir.path()));
    EXPECT_TRUE(CanWriteToFolder(dir.path() + QStringLiteral("/")));
    // After two probes, one of them with a trailing slash, the folder still holds only the user's
    // file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("TempFile.Delete.Me")});
    QFile f(userFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
    EXPECT_TRUE(CanWriteToFolderMsg(dir.path()));
    EXPECT_TRUE(Rec().Boxes.isEmpty());

    const QString missing = dir.filePath(QStringLiteral("missing"));
    EXPECT_FALSE(CanWriteToFolder(missing));
    // A path that names a file is not a writable folder.
    EXPECT_FALSE(CanWriteToFolder(userFile));
    EXPECT_FALSE(CanWriteToFolderMsg(missing));
    ASSERT_EQ(Rec().Boxes.size(), 1);
    EXPECT_EQ(Rec().Last().Flags & MB_ICONMASK, MB_ICONWARNING);
    const QStringList lines = Rec().Last().Text.split(NL);
    // The warning has 12 lines: a headline, a blank line, "Possible causes:" with bullets, another
    // blank line and then remedies. Only a few lines are pinned here.
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[0], QStringLiteral("Cannot write to \"") + missing + QStringLiteral("\""));
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2], QStringLiteral("Possible causes:"));
    EXPECT_EQ(lines[6], QStringLiteral(" * the drive is not ready"));
    EXPECT_EQ(lines[7], QString());
    EXPECT_EQ(lines[11], QStringLiteral(" * run the program with elevated rights (as administrator)"));
}

TEST(CommonIO, FileIsLockedRSeesAnotherHolder)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("f.bin"));
    try {
        // A missing file is an exception, not a false result.
        FileIsLockedR(file);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("FileIsLockedR: File does not exist!") + CRLF + file);
    }
    Touch(file);
    EXPECT_FALSE(FileIsLockedR(file));
    // A separate descriptor takes an exclusive flock, so FileIsLockedR must see the file as held.
    // Closing the descriptor releases the lock.
    const int fd = open(QFile::encodeName(file).constData(), O_RDWR);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_TRUE(FileIsLockedR(file));
    close(fd);
}

TEST(CommonIO, RecycleItemAsksAndUsesTheTrash)
{
    // Records what is sent to the Trash in services.Shell.Trashed, and lets TrashWorks make
    // trashing fail.
    ScopedRecordingServices services;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("photo.jpg"));
    Touch(file);

    // The call is repeated below so that the exception's message can be checked.
    EXPECT_THROW(RecycleItem(QString()), Exception);
    try {
        RecycleItem(QString());
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("RecycleItem: ItemName parameter cannot be empty"));
    }

    // The confirmation box is answered No. Nothing is trashed, the file stays and the call returns
    // false.
    Rec().Answers.push_back(IDNO);
    EXPECT_FALSE(RecycleItem(file, true, true, false));
    ASSERT_EQ(Rec().Boxes.size(), 1);
    EXPECT_EQ(Rec().Last().Flags & MB_TYPEMASK, MB_YESNO);
    EXPECT_TRUE(Rec().Last().Text.contains(file));
    EXPECT_TRUE(services.Shell.Trashed.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(file));

    // Answered Yes, the file goes to the Trash and is gone from the folder.
    Rec().Answers.push_back(IDYES);
    EXPECT_TRUE(RecycleItem(file, true, true, false));
    EXPECT_EQ(services.Shell.Trashed, QStringList{file});
    EXPECT_FALSE(QFileInfo::exists(file));

    // Total silence asks nothing even when confirmation is wanted.
    Rec().Clear();
    Touch(file);
    // Trashing now fails and the fourth argument is true. The call returns false without showing
    // any box, and the file survives.
    services.Shell.TrashWorks = false;
    EXPECT_FALSE(RecycleItem(file, true, true, true));
    EXPECT_TRUE(Rec().Boxes.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(file));

    // For good: a folder tree goes without the Trash.
    const QString tree = dir.filePath(QStringLiteral("tree"));
    QDir().mkpath(tree + QStringLiteral("/sub"));
    Touch(tree + QStringLiteral("/sub/x"));
    services.Shell.Trashed.clear();
    // With the second and third arguments false, a whole tree is deleted directly, even with a
    // trailing slash, and nothing reaches the Trash. A second call on the removed tree fails.
    EXPECT_TRUE(RecycleItem(tree + QStringLiteral("/"), false, false, false));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_TRUE(services.Shell.Trashed.isEmpty());
    EXPECT_FALSE(RecycleItem(tree, false, false, true));
}

TEST(CommonIO, FileAndFolderPromptsStartInTheRightFolder)
{
    // PromptToSaveFile with an empty name starts in HOME/Documents/, so HOME is redirected.
    ScopedHome home;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pic.jpg"));
    Touch(file);

    QString folder = dir.path();
    // The chosen folder is returned with a trailing slash. The dialog opens in the folder passed
    // in.
    Rec().FileAnswers.push_back({dir.filePath(QStringLiteral("chosen"))});
    EXPECT_TRUE(PromptForFolder(folder, QStringLiteral("Pick"), fdoPickFolders));
    EXPECT_EQ(folder, dir.filePath(QStringLiteral("chosen/")));
    EXPECT_EQ(Rec().FileDialogs.last().DialogKind, FileDialogRequest::Folder);
    EXPECT_EQ(Rec().FileDialogs.last().InitialDir, dir.path());
    EXPECT_EQ(Rec().FileDialogs.last().Title, QStringLiteral("Pick"));
    // No answer is queued, so the dialog is cancelled, the call returns false and folder keeps its
    // last value.
    EXPECT_FALSE(PromptForFolder(folder));
    EXPECT_EQ(folder, dir.filePath(QStringLiteral("chosen/")));

    QString name = file;
    // Cancelled again. Given a file path, the dialog starts in that file's folder, with a trailing
    // slash, and preselects the bare file name under the default filter.
    EXPECT_FALSE(PromptToLoadFile(name));
    EXPECT_EQ(name, file);
    FileDialogRequest r = Rec().FileDialogs.last();
    EXPECT_EQ(r.DialogKind, FileDialogRequest::Open);
    EXPECT_EQ(r.InitialDir, dir.path() + QStringLiteral("/"));
    EXPECT_EQ(r.FileName, QStringLiteral("pic.jpg"));
    EXPECT_EQ(r.Filter, QStringLiteral("All files (*.*)|*.*"));

    // Given a folder path, the dialog starts in that folder as given, with no trailing slash added
    // and no file name.
    name = dir.path();
    Rec().FileAnswers.push_back({file});
    EXPECT_TRUE(PromptToLoadFile(name, QStringLiteral("JPEG|*.jpg"), QStringLiteral("Open")));
    EXPECT_EQ(name, file);
    r = Rec().FileDialogs.last();
    EXPECT_EQ(r.InitialDir, dir.path());
    EXPECT_TRUE(r.FileName.isEmpty());
    EXPECT_EQ(r.Filter, QStringLiteral("JPEG|*.jpg"));

    name.clear();
    Rec().FileAnswers.push_back({dir.filePath(QStringLiteral("out.png"))});
    EXPECT_TRUE(PromptToSaveFile(name, QString(), QStringLiteral("png"), QStringLiteral("Save")));
    EXPECT_EQ(name, dir.filePath(QStringLiteral("out.png")));
    r = Rec().FileDialogs.last();
    EXPECT_EQ(r.DialogKind, FileDialogRequest::Save);
    EXPECT_EQ(r.DefaultExt, QStringLiteral("png"));
    EXPECT_EQ(r.InitialDir, home.Path() + QStringLiteral("/Documents/"));
}

TEST(CommonIO, SpecialFolders)
{
    ScopedHome home;
    // Each of these ids yields an empty path whether or not creation is forced.
    for (bool force : {false, true})
        for (int csidl : {1, 3, 4, 10, 17, 18, 49, 58, 61})
            EXPECT_TRUE(GetSpecialFolder(csidl, force).isEmpty()) << csidl;
    const QString docs = home.Path() + QStringLiteral("/Documents");
    // Without forcing, the Documents path comes back without a trailing slash and the folder is
    // not created. Forcing creates it and appends the slash.
    EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL), docs);
    EXPECT_FALSE(QFileInfo::exists(docs));
    EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL, true), docs + QStringLiteral("/"));
    EXPECT_TRUE(QFileInfo(docs).isDir());
    EXPECT_EQ(GetDesktopFolder(), home.Path() + QStringLiteral("/Desktop/"));
    EXPECT_TRUE(GetStartMenuFolder().endsWith(QStringLiteral("/applications/")));
    EXPECT_EQ(GetWindowsDir(), QStringLiteral("/"));
    EXPECT_EQ(GetSystemDir(), QStringLiteral("/usr/bin/"));
}

TEST(CommonIO, DriveProbesAnswerForTheVolumeOfAPath)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing"));
    // Only an existing local path has a disk and media. Empty, missing and drive-letter paths all
    // report false.
    EXPECT_TRUE(DiskInDrive(dir.path()));
    EXPECT_FALSE(DiskInDrive(missing));
    EXPECT_FALSE(DiskInDrive(QString()));
    EXPECT_FALSE(DiskInDrive(QStringLiteral("Q:\\")));
    EXPECT_TRUE(DriveHasMedia(dir.path()));
    EXPECT_FALSE(DriveHasMedia(missing));
    EXPECT_GT(DriveFreeSpace(dir.path()), 0);
    EXPECT_EQ(DriveFreeSpace(missing), 0);
    // A missing path has zero free space, which is shown as "0 Bytes".
    EXPECT_EQ(GetDriveFreeSpaceStr(missing), QStringLiteral("0 Bytes"));
    const QString free = GetDriveFreeSpaceStr(dir.path());
    EXPECT_TRUE(free.endsWith(QStringLiteral("B"))) << free.toStdString();
}

TEST(CommonIO, PathHasValidColon)
{
    struct Case { const char* path; bool ok; } cases[] = {
        {"", true}, {"   ", true}, {"C:\\Data", true}, {"C:\\Data:x", false}, {"\\\\?\\C:\\Data", true},
        {"\\\\?\\C:\\Da:ta", false}, {"\\\\?\\UNC\\server\\share", true}, {"\\\\?\\UNC\\ser:ver", false},
        {"Data:x", false}, {"C:", true}, {":", false}, {"/home/a:b/c", true},
    };
    for (const Case& c : cases) EXPECT_EQ(PathHasValidColon(QString::fromUtf8(c.path)), c.ok) << c.path;
}
