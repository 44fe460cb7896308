/*
 * Exercises the folder, path-name, backup and file helpers of QuillCore/IO against real entries
 * made under a QTemporaryDir, so each test starts in an empty scratch folder that is removed when
 * it goes out of scope. Touch builds files with their parent folders. Sorted lets recursive
 * listings compare without depending on traversal order. The XDG test changes HOME and TMPDIR and
 * puts them back before it returns. The special-entry test runs under a TimeLimit so that a
 * blocking listing cannot stall the run unnoticed.
 */
#include <gtest/gtest.h>

#include "QuillCore/IO.h"
#include "QuillCore/Math.h"
#include "Platform/Errors.h"
#include "support/EventLimit.h"
#include "support/SpecialEntries.h"
#include "support/TimeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {
// Creates every missing parent folder first, then creates or truncates the file with the given
// bytes; ASSERT_TRUE in a void helper only returns from the helper, so the calling test carries on
// after a failed open.
void Touch(const QString& path, const QByteArray& data = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Takes the list by value and sorts that copy, so listings whose order the tests do not fix still
// compare equal.
QStringList Sorted(QStringList l)
{
    l.sort();
    return l;
}
}  // namespace

TEST(IOFolders, ForceAndExistsStrict)
{
    QTemporaryDir tmp;
    const QString d = tmp.path() + QStringLiteral("/a/b/c");
    // ForceDirectories returns 1 when it made the folder, 0 when it already existed and -1 when a
    // path part is a regular file; an empty path throws EAssertionFailed instead of returning.
    EXPECT_EQ(ForceDirectories(d), 1);
    EXPECT_TRUE(QFileInfo(d).isDir());
    EXPECT_EQ(ForceDirectories(d), 0);
    Touch(tmp.path() + QStringLiteral("/file"));
    EXPECT_EQ(ForceDirectories(tmp.path() + QStringLiteral("/file/sub")), -1);
    EXPECT_THROW(ForceDirectories(QString()), EAssertionFailed);

    // TryForceDirectories reports the same outcomes as a bool and, unlike ForceDirectories, turns
    // the empty path into false rather than throwing.
    EXPECT_TRUE(TryForceDirectories(tmp.path() + QStringLiteral("/x/y")));
    EXPECT_FALSE(TryForceDirectories(tmp.path() + QStringLiteral("/file/y")));
    EXPECT_FALSE(TryForceDirectories(QString()));

    EXPECT_TRUE(DirectoryExistsStrict(d));
    // A trailing blank is part of the name, so the path with it does not exist even though the
    // folder without it does.
    EXPECT_FALSE(DirectoryExistsStrict(d + QStringLiteral(" ")));
    EXPECT_FALSE(DirectoryExistsStrict(tmp.path() + QStringLiteral("/file")));
    const QString link = tmp.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(d, link));
    // By default a symlink to a folder passes the check; passing false as the second argument
    // makes the same link fail.
    EXPECT_TRUE(DirectoryExistsStrict(link));
    EXPECT_FALSE(DirectoryExistsStrict(link, false));
}

TEST(IOFolders, PathComparisons)
{
    // An empty path stays empty rather than becoming a lone delimiter.
    EXPECT_EQ(EnsureTrailingDelimiter(QString()), QString());
    EXPECT_EQ(EnsureTrailingDelimiter(QStringLiteral("/a")), QStringLiteral("/a/"));
    EXPECT_EQ(EnsureTrailingDelimiter(QStringLiteral("/a/")), QStringLiteral("/a/"));

    // SameFolder ignores a trailing delimiter on either side.
    EXPECT_TRUE(SameFolder(QStringLiteral("/A"), QStringLiteral("/A/")));
    EXPECT_FALSE(SameFolder(QStringLiteral("/A"), QStringLiteral("/a/")));   // Linux names are case-sensitive

    // True when either argument is the other or lies below it; /AB is not under /A because only
    // whole path parts match, and an empty path matches nothing.
    EXPECT_TRUE(IsSubFolderEither(QStringLiteral("/A"), QStringLiteral("/A/B")));
    EXPECT_TRUE(IsSubFolderEither(QStringLiteral("/A/B/"), QStringLiteral("/A")));
    EXPECT_TRUE(IsSubFolderEither(QStringLiteral("/A/"), QStringLiteral("/A")));
    EXPECT_FALSE(IsSubFolderEither(QStringLiteral("/AB"), QStringLiteral("/A")));
    EXPECT_FALSE(IsSubFolderEither(QStringLiteral("/A"), QString()));

    EXPECT_EQ(ExtractFolderChecked(QStringLiteral("/a/b/c.txt")), QStringLiteral("/a/b/"));
    EXPECT_EQ(ExtractFolderChecked(QStringLiteral("c.txt")), QString());
    EXPECT_EQ(ExtractFolderChecked(QStringLiteral("/a/*.jpg"), true), QString());
    try {
        ExtractFolderChecked(QStringLiteral("/a/b?.jpg"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The path is invalid!\r\n/a/b?.jpg"));
    }
    EXPECT_THROW(ExtractFolderChecked(QString()), Exception);

    // Takes the folder holding the file or, when the path ends in a delimiter, that last folder
    // itself.
    EXPECT_EQ(ExtractLastFolder(QStringLiteral("/a/b/c.txt")), QStringLiteral("b"));
    EXPECT_EQ(ExtractLastFolder(QStringLiteral("/a/b/")), QStringLiteral("b"));
    EXPECT_EQ(ExtractLastFolder(QStringLiteral("c.txt")), QString());
}

TEST(IOFolders, ListFilesWithMasksAndExclusions)
{
    QTemporaryDir tmp;
    const QString r = tmp.path() + QStringLiteral("/Pics");
    Touch(r + QStringLiteral("/top.JPG"));
    Touch(r + QStringLiteral("/top.txt"));
    Touch(r + QStringLiteral("/A/a1.png"));
    Touch(r + QStringLiteral("/A/a2.jpg"));
    Touch(r + QStringLiteral("/B/b1.jpg"));
    Touch(r + QStringLiteral("/B/C/c1.jpg"));

    // Masks ignore case, so top.JPG matches *.jpg; the first bool selects full paths over bare
    // names and the second selects recursion, so here only the top level is searched.
    EXPECT_EQ(ListFilesOf(r, QStringLiteral("*.jpg"), false, false), QStringList{QStringLiteral("top.JPG")});
    // Several masks are separated by semicolons, and a recursive listing returns bare names from
    // every depth.
    EXPECT_EQ(Sorted(ListFilesOf(r, QStringLiteral("*.jpg;*.png"), false, true)),
              Sorted({QStringLiteral("top.JPG"), QStringLiteral("a1.png"), QStringLiteral("a2.jpg"),
                      QStringLiteral("b1.jpg"), QStringLiteral("c1.jpg")}));
    // Masks also take ? and bracket sets; with full paths each result carries the whole folder
    // prefix.
    EXPECT_EQ(ListFilesOf(r, QStringLiteral("a?.[p]ng"), true, true),
              QStringList{r + QStringLiteral("/A/a1.png")});

    // An excluded folder hides its own files and those of its subfolders, so both b1.jpg and
    // C/c1.jpg drop out.
    const QStringList excl{r + QStringLiteral("/B")};
    EXPECT_EQ(Sorted(ListFilesOf(r, QStringLiteral("*.jpg"), false, true, excl)),
              Sorted({QStringLiteral("top.JPG"), QStringLiteral("a2.jpg")}));
    // Excluding a folder inside the listed one never hides the listed one itself.
    EXPECT_EQ(ListFilesOf(r + QStringLiteral("/B"), QStringLiteral("*.jpg"), false, false, excl),
              QStringList{QStringLiteral("b1.jpg")});

    try {
        // A missing folder throws, with its path after the message and a line break.
        ListFilesOf(r + QStringLiteral("/none"), QStringLiteral("*"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Folder does not exist! \r\n") + r + QStringLiteral("/none"));
    }
    try {
        // A path of MAXDIRPATH characters is refused for its length; it does not exist either, yet
        // the length message wins, so length is checked first.
        ListFilesOf(QString(MAXDIRPATH, u'a'), QStringLiteral("*"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Path is longer than 4096 characters!"));
    }

    // ListFoldersOf takes the same two flags; full paths end in a delimiter, and the recursive
    // listing puts B/C right after B.
    EXPECT_EQ(ListFoldersOf(r, false, false), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(ListFoldersOf(r, true, true),
              (QStringList{r + QStringLiteral("/A/"), r + QStringLiteral("/B/"), r + QStringLiteral("/B/C/")}));
    EXPECT_THROW(ListFoldersOf(r + QStringLiteral("/none"), true, false), Exception);
}

TEST(IOFolders, LinkLoopDoesNotHang)
{
    QTemporaryDir tmp;
    const QString r = tmp.path();
    Touch(r + QStringLiteral("/d/f.jpg"));
    // The link inside d points back at the root, so f.jpg can be reached again through d/loop; the
    // listing still has to stop and report it once.
    ASSERT_TRUE(QFile::link(r, r + QStringLiteral("/d/loop")));
    EXPECT_EQ(ListFilesOf(r, QStringLiteral("*.jpg"), false, true), QStringList{QStringLiteral("f.jpg")});
}

// A FIFO, a link to it, a socket and a dangling link with a picture's name,
// in the folder and a subfolder: the listing opens none of them (the FIFO
// would wait for a writer), ends, and holds only the regular files.
TEST(IOFolders, ListFilesOfListsOnlyRegularFiles)
{
    // Bounds the test by kEventLimitMs, so a listing that blocks on the FIFO cannot stall the run
    // unnoticed.
    const TimeLimit limit(kEventLimitMs);
    QTemporaryDir tmp;
    const QString r = tmp.path();
    Touch(r + QStringLiteral("/a.jpg"));
    Touch(r + QStringLiteral("/d/b.jpg"));
    // SpecialEntries makes the non-regular entries with jpg names in the top folder and in d; Made
    // tells whether they could be made, and without them the test would prove nothing.
    SpecialEntries top(r, QStringLiteral("jpg"));
    SpecialEntries deep(r + QStringLiteral("/d"), QStringLiteral("jpg"));
    ASSERT_TRUE(top.Made() && deep.Made());
    EXPECT_EQ(ListFilesOf(r, QStringLiteral("*.jpg"), false, false), QStringList{QStringLiteral("a.jpg")});
    // Even the * mask with recursion yields only the two regular files.
    EXPECT_EQ(Sorted(ListFilesOf(r, QStringLiteral("*"), false, true)),
              Sorted({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}));
}

TEST(IOFolders, EmptyDirectoryAndRemoveEmptyFolders)
{
    QTemporaryDir tmp;
    const QString d = tmp.path() + QStringLiteral("/work");
    Touch(d + QStringLiteral("/x/y/file.txt"));
    // EmptyDirectory deletes the contents, nested folders included, but keeps the folder itself.
    EmptyDirectory(d);
    EXPECT_TRUE(QFileInfo(d).isDir());
    // Hidden is included so that a leftover dot-file would also fail the check.
    EXPECT_TRUE(QDir(d).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EmptyDirectory(tmp.path() + QStringLiteral("/missing"));   // nothing to do
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + QStringLiteral("/missing")));

    const QString R = tmp.path() + QStringLiteral("/R");
    QDir().mkpath(R + QStringLiteral("/B/C"));
    QDir().mkpath(R + QStringLiteral("/K/L"));
    Touch(R + QStringLiteral("/K/keep.txt"));
    // B goes once its empty child C is gone, K/L goes, K stays because it holds a file, and the
    // root R is kept.
    RemoveEmptyFolders(R);
    EXPECT_TRUE(QFileInfo(R).isDir());
    EXPECT_FALSE(QFileInfo::exists(R + QStringLiteral("/B")));
    EXPECT_FALSE(QFileInfo::exists(R + QStringLiteral("/K/L")));
    EXPECT_TRUE(QFileInfo::exists(R + QStringLiteral("/K/keep.txt")));
}

TEST(IOFolders, StandardFoldersFollowXdg)
{
    QTemporaryDir tmp;
    // The old values are saved for restoring at the end; qgetenv gives a null array when TMPDIR
    // was unset, and the restore checks for that. Only EXPECT checks run between the change and
    // the restore, so the restore runs even when one of them fails.
    const QByteArray oldHome = qgetenv("HOME"), oldTmp = qgetenv("TMPDIR");
    qputenv("HOME", tmp.path().toUtf8());
    QDir().mkpath(tmp.path() + QStringLiteral("/t"));
    qputenv("TMPDIR", (tmp.path() + QStringLiteral("/t")).toUtf8());
    // Documents and pictures folders derive from HOME, so they fall inside the scratch folder, and
    // they end in a delimiter; GetTempFolder takes TMPDIR and adds the delimiter.
    EXPECT_TRUE(GetMyDocumentsFolder().startsWith(tmp.path()));
    EXPECT_TRUE(GetMyDocumentsFolder().endsWith(u'/'));
    EXPECT_TRUE(GetMyPicturesFolder().startsWith(tmp.path()));
    EXPECT_EQ(GetTempFolder(), tmp.path() + QStringLiteral("/t/"));
    qputenv("HOME", oldHome);
    if (oldTmp.isNull()) qunsetenv("TMPDIR"); else qputenv("TMPDIR", oldTmp);
}

TEST(IONames, NamesAndExtensions)
{
    // Only the last dot of the file name counts, and dots in folder names are ignored.
    EXPECT_EQ(ExtractOnlyName(QStringLiteral("/a.b/photo.x.jpg")), QStringLiteral("photo.x"));
    EXPECT_EQ(ExtractOnlyName(QStringLiteral("/a.b/photo")), QStringLiteral("photo"));
    // UpperExt includes the dot and upper-cases the extension; a name without one gives an empty
    // string even when a folder name has a dot.
    EXPECT_EQ(UpperExt(QStringLiteral("/x/a.Jpeg")), QStringLiteral(".JPEG"));
    EXPECT_EQ(UpperExt(QStringLiteral("/x.d/a")), QString());
    // The new extension may come with or without its dot; an empty one throws.
    EXPECT_EQ(ForceExtension(QStringLiteral("/x/a.jpg"), QStringLiteral("png")), QStringLiteral("/x/a.png"));
    EXPECT_EQ(ForceExtension(QStringLiteral("/x/a"), QStringLiteral(".png")), QStringLiteral("/x/a.png"));
    try {
        ForceExtension(QStringLiteral("a.jpg"), QString());
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("ForceExtension - No extension provided!"));
    }
    // The comparison ignores case, so a.BAK already counts as having .bak and is returned
    // unchanged.
    EXPECT_EQ(AppendExtIfDifferent(QStringLiteral("a.BAK"), QStringLiteral(".bak")), QStringLiteral("a.BAK"));
    EXPECT_EQ(AppendExtIfDifferent(QStringLiteral("a.jpg"), QStringLiteral(".bak")), QStringLiteral("a.jpg.bak"));

    // Drive letters are not recognised, so C:/x has no drive; RemoveDriveFromPath strips the
    // leading delimiter of an absolute path and gives an empty string for a relative one.
    EXPECT_EQ(ExtractDriveLetter(QStringLiteral("C:/x")), QString());
    EXPECT_EQ(RemoveDriveFromPath(QStringLiteral("/a/b")), QStringLiteral("a/b"));
    EXPECT_EQ(RemoveDriveFromPath(QStringLiteral("a/b")), QString());
    // A or a gives 1, b gives 2, and @ gives 0, one below A; '!' and code 320 lie outside the
    // accepted range and throw ERangeError.
    EXPECT_EQ(DriveLetterToNumber(u'A'), 1);
    EXPECT_EQ(DriveLetterToNumber(u'b'), 2);
    EXPECT_EQ(DriveLetterToNumber(u'@'), 0);
    EXPECT_THROW(DriveLetterToNumber(u'!'), ERangeError);
    EXPECT_THROW(DriveLetterToNumber(QChar(320)), ERangeError);

    // A colon and blanks are allowed in a path, but the empty path is not; *, ?, |, <, the double
    // quote and the tab are rejected.
    EXPECT_TRUE(HasValidPathChars(QStringLiteral("/home/u/My Pics:2/a.jpg")));
    EXPECT_FALSE(HasValidPathChars(QString()));
    for (const char* bad : {"/a*b", "/a?b", "/a|b", "/a<b", "/a\"b", "/a\tb"})
        EXPECT_FALSE(HasValidPathChars(QString::fromUtf8(bad))) << bad;
    EXPECT_TRUE(HasValidFileNameChars(QStringLiteral("photo 1.jpg")));
    // In a file name the colon and both slashes are rejected as well.
    for (const char* bad : {"a:b", "a\\b", "a/b", "a*b", "a?b"})
        EXPECT_FALSE(HasValidFileNameChars(QString::fromUtf8(bad))) << bad;
    // Each invalid character is replaced one for one, the control character \x01 and ? included.
    EXPECT_EQ(ReplaceInvalidPathChars(QStringLiteral("a|b\x01?c"), u'_'), QStringLiteral("a_b__c"));
    EXPECT_EQ(ReplaceInvalidFileNameChars(QStringLiteral("a/b:c"), u'_'), QStringLiteral("a_b_c"));
    // blanks at both ends go after the replacement, inner ones stay
    EXPECT_EQ(ReplaceInvalidFileNameChars(QStringLiteral("  my  pic? "), u'_'), QStringLiteral("my  pic_"));
    // With a blank as the replacement, the tab and newline end up as end blanks and are trimmed.
    EXPECT_EQ(ReplaceInvalidFileNameChars(QStringLiteral("\tname\n"), u' '), QStringLiteral("name"));
    // A name made only of blanks trims to an empty string.
    EXPECT_EQ(ReplaceInvalidFileNameChars(QStringLiteral("   "), u'_'), QString());

    EXPECT_EQ(EnsureTrailingSlash(QString()), QString());
    EXPECT_EQ(EnsureTrailingSlash(QStringLiteral("http://x.com")), QStringLiteral("http://x.com/"));
    EXPECT_EQ(EnsureTrailingSlash(QStringLiteral("http://x.com/")), QStringLiteral("http://x.com/"));
    // The text goes before the last extension only, so pic.tar.gz becomes pic.tar_2.gz; without an
    // extension it is appended at the end.
    EXPECT_EQ(AppendToFileName(QStringLiteral("/p.q/pic.tar.gz"), QStringLiteral("_2")), QStringLiteral("/p.q/pic.tar_2.gz"));
    EXPECT_EQ(AppendToFileName(QStringLiteral("/p.q/noext"), QStringLiteral(" x")), QStringLiteral("/p.q/noext x"));

    const QString thirty = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
    // A limit of 20 keeps the first 8 and last 8 characters around three dots, 19 in all; a string
    // that already fits comes back unchanged, and a limit of 2 leaves only the dots.
    EXPECT_EQ(ShortenString(thirty, 20), QStringLiteral("abcdefgh...wxyz0123"));
    EXPECT_EQ(ShortenString(thirty, 30), thirty);
    EXPECT_EQ(ShortenString(thirty, 2), QStringLiteral("..."));

    // The _HH-MM part of the name becomes a fraction of a day: 07-30 is 450 minutes and 450/1440 =
    // 0.3125. No match, hour 25 or a non-digit all give 0.
    EXPECT_DOUBLE_EQ(ExtractTimeFromFileName(QStringLiteral("/p/wall_07-30.jpg")), (7 * 60 + 30) / 1440.0);
    EXPECT_EQ(ExtractTimeFromFileName(QStringLiteral("img.jpg")), 0.0);
    EXPECT_EQ(ExtractTimeFromFileName(QStringLiteral("wall_25-30.jpg")), 0.0);
    EXPECT_EQ(ExtractTimeFromFileName(QStringLiteral("wall_0a-30.jpg")), 0.0);
}

TEST(IONames, NumberingAndBackups)
{
    // Only the name without its extension is examined; a name that is empty once the extension is
    // removed throws.
    EXPECT_TRUE(FileEndsInNumber(QStringLiteral("/x/a1.jpg")));
    EXPECT_FALSE(FileEndsInNumber(QStringLiteral("/x/a.jpg")));
    try {
        FileEndsInNumber(QStringLiteral("/x/.jpg"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("FileEndsInNumber: Empty filename provided!"));
    }
    // The trailing number is incremented with carrying, so 099 becomes 100.
    EXPECT_EQ(IncrementFileName(QStringLiteral("/x.y/pic099.jpg")), QStringLiteral("/x.y/pic100.jpg"));
    // Appends an underscore and the number padded to the given width, 7 at width 3 giving _007.
    EXPECT_EQ(AppendNumberToFileName(QStringLiteral("/x/a.jpg"), 7, 3), QStringLiteral("/x/a_007.jpg"));
    // An unnumbered name starts at _001, and an existing suffix is incremented.
    EXPECT_EQ(MakeNextFileName(QStringLiteral("/x/a.jpg")), QStringLiteral("/x/a_001.jpg"));
    EXPECT_EQ(MakeNextFileName(QStringLiteral("/x/a_001.jpg")), QStringLiteral("/x/a_002.jpg"));

    QTemporaryDir tmp;
    const QString photo = tmp.path() + QStringLiteral("/photo.jpg");
    Touch(photo, "JPEGDATA");
    // With no folder, the first backup is the path plus the extension; once that exists, _001 and
    // then _002 are inserted after the full old name and before the extension.
    EXPECT_EQ(BackupFile(photo, QString(), QStringLiteral(".bak")), photo + QStringLiteral(".bak"));
    EXPECT_EQ(BackupFile(photo, QString(), QStringLiteral(".bak")), tmp.path() + QStringLiteral("/photo.jpg_001.bak"));
    EXPECT_EQ(BackupFile(photo, QString(), QStringLiteral(".bak")), tmp.path() + QStringLiteral("/photo.jpg_002.bak"));
    // With a folder and no extension, the copy keeps the file name and the nested folder is
    // created; the byte check below confirms it is a real copy.
    const QString inFolder = BackupFile(photo, tmp.path() + QStringLiteral("/bk/deep"), QString());
    EXPECT_EQ(inFolder, tmp.path() + QStringLiteral("/bk/deep/photo.jpg"));
    QFile f(inFolder);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("JPEGDATA"));
    Touch(tmp.path() + QStringLiteral("/blocker"));
    // When a regular file blocks the backup folder, the result is an empty string rather than an
    // exception.
    EXPECT_EQ(BackupFile(photo, tmp.path() + QStringLiteral("/blocker/sub"), QString()), QString());
    // A missing source throws EAssertionFailed; this call uses the default folder and extension.
    EXPECT_THROW(BackupFile(tmp.path() + QStringLiteral("/none.jpg")), EAssertionFailed);
}

TEST(IONames, StampedBackups)
{
    QTemporaryDir tmp;
    const QString ini = tmp.path() + QStringLiteral("/set.ini");
    Touch(ini, "v1");
    // The backup is named <name> - backup<ext>. With the second argument true, an existing backup
    // is kept and false is returned; with false it is overwritten, as the sizes 2 and then 3 show.
    ASSERT_TRUE(BackupFileStamped(ini, true, false));
    const QString plain = tmp.path() + QStringLiteral("/set - backup.ini");
    EXPECT_EQ(GetFileSizeSafe(plain), 2);
    Touch(ini, "v22");
    EXPECT_FALSE(BackupFileStamped(ini, true, false));  // the old backup is kept
    EXPECT_EQ(GetFileSizeSafe(plain), 2);
    EXPECT_TRUE(BackupFileStamped(ini, false, false));
    EXPECT_EQ(GetFileSizeSafe(plain), 3);

    // With the third argument true, the name instead carries a date and time stamp after two
    // blanks, in the form the expression below checks.
    ASSERT_TRUE(BackupFileStamped(ini, false, true));
    const QStringList stamped = QDir(tmp.path()).entryList({QStringLiteral("set  *.ini")});
    ASSERT_EQ(stamped.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^set  \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.ini$"))
                    .match(stamped.first()).hasMatch()) << stamped.first().toStdString();
    // A missing source returns false rather than throwing.
    EXPECT_FALSE(BackupFileStamped(tmp.path() + QStringLiteral("/none.ini")));
}

TEST(IOFiles, BytesToFileTruncatesOrAppends)
{
    QTemporaryDir tmp;
    const QString f = tmp.path() + QStringLiteral("/b.bin");
    // The bool picks truncating over appending: 3 bytes then 2 appended give 5, and a truncating
    // write of one byte leaves 1.
    BytesToFile(f, QByteArray("abc"), true);
    BytesToFile(f, QByteArray("de"), false);
    EXPECT_EQ(GetFileSizeSafe(f), 5);
    BytesToFile(f, QByteArray("z"), true);
    EXPECT_EQ(GetFileSizeSafe(f), 1);
    BytesToFile(tmp.path() + QStringLiteral("/new.bin"), QByteArray("q"), false);  // append creates
    EXPECT_EQ(GetFileSizeSafe(tmp.path() + QStringLiteral("/new.bin")), 1);
    // A missing folder is not created for the file; the write throws EFCreateError, and this call
    // relies on the default of the third argument.
    EXPECT_THROW(BytesToFile(tmp.path() + QStringLiteral("/nofolder/x"), QByteArray("q")), EFCreateError);
}

TEST(IOFiles, SizeCopyDelete)
{
    QTemporaryDir tmp;
    const QString a = tmp.path() + QStringLiteral("/a.bin");
    const QString b = tmp.path() + QStringLiteral("/b.bin");
    Touch(a, QByteArray(3000, 'a'));
    Touch(b, "old");
    EXPECT_EQ(GetFileSizeSafe(a), 3000);
    // A folder and a missing path both give -1 instead of a size.
    EXPECT_EQ(GetFileSizeSafe(tmp.path()), -1);
    EXPECT_EQ(GetFileSizeSafe(tmp.path() + QStringLiteral("/none")), -1);

    // The copy overwrites an existing destination. Copying from a missing file, into a missing
    // folder or from a folder returns false and leaves b as it was.
    EXPECT_TRUE(TryCopyFile(a, b));
    EXPECT_EQ(GetFileSizeSafe(b), 3000);
    EXPECT_FALSE(TryCopyFile(tmp.path() + QStringLiteral("/none"), b));
    EXPECT_FALSE(TryCopyFile(a, tmp.path() + QStringLiteral("/nofolder/x")));
    EXPECT_FALSE(TryCopyFile(tmp.path(), b));
    EXPECT_EQ(GetFileSizeSafe(b), 3000);

    // The second delete of the same file fails, and TryDeleteFile refuses a folder, which stays in
    // place.
    EXPECT_TRUE(TryDeleteFile(b));
    EXPECT_FALSE(TryDeleteFile(b));
    EXPECT_FALSE(TryDeleteFile(tmp.path()));
    EXPECT_TRUE(QFileInfo(tmp.path()).isDir());
}

TEST(IOFiles, KindsByExtension)
{
    // Kinds are judged by the extension alone, ignoring case; a bare name like jpg has no
    // extension, and a dot in a folder name does not count.
    EXPECT_TRUE(IsJPG(QStringLiteral("/a/b.JpEg")));
    EXPECT_TRUE(IsJPG(QStringLiteral("b.jfif")));
    EXPECT_FALSE(IsJPG(QStringLiteral("jpg")));
    EXPECT_FALSE(IsJPG(QStringLiteral("/x.jpg/noext")));
    EXPECT_TRUE(IsJpeg2000(QStringLiteral("a.jp2")));
    EXPECT_TRUE(IsRainDrop(QStringLiteral("a.raindrop")));
    EXPECT_TRUE(IsWB1(QStringLiteral("a.wb1")));
    EXPECT_TRUE(IsWebP(QStringLiteral("a.WEBP")));
    for (const char* img : {"a.gif", "a.png", "a.bmp", "a.jpe", "a.j2k", "a.webp"})
        EXPECT_TRUE(IsImage(QString::fromUtf8(img))) << img;
    // wb1 and raindrop have their own checks and are not images; neither is a file without an
    // extension.
    for (const char* notImg : {"a.wb1", "a.raindrop", "a.mp4", "a"})
        EXPECT_FALSE(IsImage(QString::fromUtf8(notImg))) << notImg;
    EXPECT_TRUE(IsVideo(QStringLiteral("a.mkv")));
    EXPECT_TRUE(IsVideo(QStringLiteral("a.avm")));
    EXPECT_FALSE(IsVideo(QStringLiteral("a.webm")));      // media, not a video wallpaper
    EXPECT_TRUE(IsMediaFile(QStringLiteral("a.webm")));
    // Either spelling passes this check, so only one of the two extensions needs to be known.
    EXPECT_TRUE(IsMediaFile(QStringLiteral("a.dvr-ms")) || IsMediaFile(QStringLiteral("a.drv-ms")));
    // tp is not a media extension.
    EXPECT_FALSE(IsMediaFile(QStringLiteral("a.tp")));
}
