/*
 * Path and file helpers built on Qt. Strings are sliced around the last '/' into folder, name and
 * extension, and most name functions build on that split, so an extension is only found after the
 * last delimiter. Other parts create and list folders, number file names for backups, copy through
 * a temporary file and test file kinds by extension. Listing walks sub-folders depth first in name
 * order and does not enter linked folders. ListFilesOf can also drop sub-folders that match an
 * exclude list.
 */
#include "QuillCore/IO.h"

#include "QuillCore.h"
#include "QuillCore/Math.h"
#include "Platform/Errors.h"
#include "Platform/Volume.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>

namespace {
constexpr QChar kDelim = u'/';

qsizetype LastDelim(const QString& S)
{
    return S.lastIndexOf(kDelim);
}

// Folder part including its trailing delimiter; empty without one.
QString FilePathOf(const QString& S)
{
    // LastDelim gives -1 when there is no '/', so left(0) is empty. For example "a/b.txt" gives
    // "a/".
    return S.left(LastDelim(S) + 1);
}

QString FileNameOf(const QString& S)
{
    // With no delimiter, mid(0) returns the whole string.
    return S.mid(LastDelim(S) + 1);
}

// Extension with its dot, taken from the name part only.
QString FileExtOf(const QString& S)
{
    const qsizetype dot = S.lastIndexOf(u'.');
    // A dot inside a folder name, as in "v1.2/readme", lies before the last delimiter and gives no
    // extension. A name such as ".bashrc" has its whole name as the extension.
    if (dot < 0 || dot < LastDelim(S))
        return QString();
    return S.mid(dot);
}

QString WithoutExt(const QString& S)
{
    // "dir/photo.jpg" gives "dir/photo". A name without an extension comes back unchanged.
    return S.left(S.size() - FileExtOf(S).size());
}

QString StripTrailingDelim(const QString& S)
{
    QString r = S;
    // Every trailing delimiter is removed, so "a//" gives "a" and "/" gives an empty string.
    while (r.endsWith(kDelim))
        r.chop(1);
    return r;
}

// Invalid in a path: control characters and the characters that no
// supported system allows in a name part, plus the wildcards.
bool IsInvalidPathChar(QChar c)
{
    const char16_t u = c.unicode();
    return u < 32 || u == u'"' || u == u'<' || u == u'>' || u == u'|' || u == u'*' || u == u'?';
}

// Invalid in a file name: the portable (Windows) set, so names survive a copy
// to any system.
bool IsInvalidFileNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return u < 32 || u == u'"' || u == u'*' || u == u'/' || u == u':' || u == u'<' || u == u'>'
        || u == u'?' || u == u'\\' || u == u'|';
}

// Sub-folders of Dir in name order, depth first. Linked folders are not
// entered, so a link loop cannot make the walk endless.
void CollectFolders(const QString& Dir, bool Recursive, QStringList& Out)
{
    const QDir d(Dir);
    const QStringList names = d.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                                          QDir::Name);
    for (const QString& n : names) {
        // Entries in Out have no trailing '/'. Each one is also the Dir of the next level down.
        const QString sub = EnsureTrailingDelimiter(Dir) + n;
        Out.append(sub);
        if (Recursive)
            CollectFolders(sub, true, Out);
    }
}

QStringList MatchingFiles(const QString& Dir, const QStringList& Masks)
{
    QDir d(Dir);
    d.setNameFilters(Masks);   // case-insensitive without QDir::CaseSensitive
    d.setSorting(QDir::Name);
    return RegularFileNames(d, QDir::Hidden);
}

bool ExtIn(const QString& FileName, std::initializer_list<const char16_t*> Exts)
{
    const QString ext = FileExtOf(FileName);
    // A name without an extension never matches.
    if (ext.isEmpty())
        return false;
    for (const char16_t* e : Exts)
        if (ext.compare(QStringView(e), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
}  // namespace

// ---- Folders ----

int ForceDirectories(const QString& Dir)
{
    Assert(!Dir.isEmpty(), QStringLiteral("ForceDirectories - Parameter is empty!"));
    // An existing folder returns 0 without calling mkpath. This keeps "existed" apart from 1,
    // "created".
    if (QFileInfo(Dir).isDir())
        return 0;
    return QDir().mkpath(Dir) ? 1 : -1;
}

bool TryForceDirectories(const QString& Dir)
{
    // The mkpath result is ignored. Success is judged by whether the folder exists afterwards, so
    // a folder that appears some other way still counts.
    if (!Dir.isEmpty())
        QDir().mkpath(Dir);
    return DirectoryExistsStrict(Dir);
}

bool DirectoryExistsStrict(const QString& Dir, bool FollowLink)
{
    // An empty path, or one ending in a blank, is reported as not existing.
    if (Dir.isEmpty() || Dir.endsWith(u' '))
        return false;
    const QFileInfo fi(Dir);
    // With FollowLink false, a symbolic link to a folder is rejected.
    if (!FollowLink && fi.isSymLink())
        return false;
    return fi.isDir();
}

QString EnsureTrailingDelimiter(const QString& Path)
{
    if (Path.isEmpty() || Path.endsWith(kDelim))
        return Path;
    return Path + kDelim;
}

QString EnsureTrailingSlash(const QString& Text)
{
    if (Text.isEmpty() || Text.endsWith(u'/'))
        return Text;
    return Text + u'/';
}

bool SameFolder(const QString& A, const QString& B)
{
    // This is a plain case-sensitive string compare after adding '/'. "a" and "a/" are the same
    // folder, but "./a" and "a" are not.
    return EnsureTrailingDelimiter(A) == EnsureTrailingDelimiter(B);
}

bool IsSubFolderEither(const QString& A, const QString& B)
{
    if (A.isEmpty() || B.isEmpty())
        return false;
    const QString a = StripTrailingDelim(A) + kDelim;
    const QString b = StripTrailingDelim(B) + kDelim;
    // The shorter path must be a prefix of the longer one. The added '/' stops "/data/ab" from
    // counting as inside "/data/a". Equal paths also give true.
    if (a.size() <= b.size())
        return b.startsWith(a);
    return a.startsWith(b);
}

QString ExtractFolderChecked(const QString& Path, bool Silent)
{
    // Silent returns an empty folder for invalid characters instead of throwing. TIniFileEx relies
    // on this to skip creating a folder.
    if (!HasValidPathChars(Path)) {
        if (Silent)
            return QString();
        throw Exception(QStringLiteral("The path is invalid!\r\n") + Path);
    }
    // A path without a '/' gives an empty folder, because EnsureTrailingDelimiter leaves an empty
    // string empty.
    return EnsureTrailingDelimiter(FilePathOf(Path));
}

QString ExtractLastFolder(const QString& Path)
{
    // For "a/b/c.txt" the folder is "a/b" and the result is "b". A path without any '/' returns
    // empty.
    const QString folder = StripTrailingDelim(FilePathOf(Path));
    if (LastDelim(Path) < 0)
        return QString();
    return FileNameOf(folder);
}

void EmptyDirectory(const QString& Dir)
{
    if (!QFileInfo::exists(Dir))
        return;
    // removeRecursively also deletes Dir itself. The loop retries every 10 ms until Dir is gone
    // and throws after about 6 s. Dir is then recreated empty.
    QDir(Dir).removeRecursively();
    QElapsedTimer t;
    t.start();
    while (QFileInfo::exists(Dir)) {
        if (t.elapsed() > 5999)
            throw Exception(QStringLiteral("EmptyDirectory - Directory deletion timed out after ")
                            + QString::number(6000) + QStringLiteral(" ms"));
        QThread::msleep(10);
        if (QFileInfo::exists(Dir))
            QDir(Dir).removeRecursively();
    }
    // ForceDirectories returns 0 or 1 on success, so only -1 is an error.
    if (ForceDirectories(Dir) == -1)
        throw Exception(QStringLiteral("EmptyDirectory - Cannot reconstruct directory!"));
}

void RemoveEmptyFolders(const QString& Root)
{
    QStringList all;
    CollectFolders(Root, true, all);
    // Longer paths sort first, so a child is removed before its parent and the parent can become
    // empty in the same pass. For "/r/a" and "/r/a/b", "/r/a/b" goes first. Equal lengths sort
    // descending so the order is fixed.
    std::sort(all.begin(), all.end(), [](const QString& a, const QString& b) {
        if (a.size() != b.size())
            return a.size() > b.size();
        return a > b;
    });
    QDir dir;
    for (const QString& f : all)
        dir.rmdir(f);   // fails, as wanted, while the folder holds anything
}

QStringList ListFoldersOf(const QString& Folder, bool FullPath, bool Recursive)
{
    if (!QFileInfo(Folder).isDir())
        throw Exception(QStringLiteral("Folder does not exist! \r\n") + Folder);
    QStringList out;
    CollectFolders(Folder, Recursive, out);
    for (QString& f : out)
        f = FullPath ? EnsureTrailingDelimiter(f) : FileNameOf(f);
    return out;
}

QStringList ListFilesOf(const QString& Folder, const QString& Masks, bool FullPath, bool DigSubdirectories,
                        const QStringList& ExcludeFolders)
{
    // The root must be shorter than MAXDIRPATH characters and must be an existing folder,
    // otherwise an Exception is raised.
    if (Folder.size() >= MAXDIRPATH)
        throw Exception(QStringLiteral("Path is longer than ") + QString::number(MAXDIRPATH)
                        + QStringLiteral(" characters!"));
    if (!QFileInfo(Folder).isDir())
        throw Exception(QStringLiteral("Folder does not exist! \r\n") + Folder);

    QStringList masks;
    // Masks are split at ';', trimmed, and empty entries are dropped. "*.jpg; *.png;" gives
    // "*.jpg" and "*.png". If no mask is left, "*" lists every file.
    for (const QString& m : Masks.split(u';', Qt::SkipEmptyParts))
        if (!m.trimmed().isEmpty())
            masks.append(m.trimmed());
    if (masks.isEmpty())
        masks.append(QStringLiteral("*"));

    QStringList out;
    auto addFrom = [&](const QString& dir) {
        const QString base = EnsureTrailingDelimiter(dir);
        for (const QString& n : MatchingFiles(dir, masks))
            out.append(FullPath ? base + n : n);
    };
    // The root's files come first. Each sub-folder's files follow in the depth-first name order of
    // CollectFolders.
    addFrom(Folder);

    if (DigSubdirectories) {
        QStringList subs;
        CollectFolders(Folder, true, subs);
        for (const QString& sub : subs) {
            bool excluded = false;
            for (const QString& ex : ExcludeFolders)
                if (SameFolder(sub, ex) || IsSubFolderEither(sub, ex)) {
                    excluded = true;
                    break;
                }
            // DirectoryExistsStrict skips folders whose name ends in a blank and folders that were
            // removed after the walk collected them.
            if (excluded || !DirectoryExistsStrict(sub) || sub.size() > MAXDIRPATH)
                continue;
            addFrom(sub);
        }
    }
    return out;
}

// ---- Standard folders ----

namespace {
QString StandardFolder(QStandardPaths::StandardLocation Loc)
{
    // writableLocation gives an empty string for an unknown location, and EnsureTrailingDelimiter
    // keeps it empty.
    return EnsureTrailingDelimiter(QStandardPaths::writableLocation(Loc));
}
}  // namespace

QString GetMyDocumentsFolder()
{
    return StandardFolder(QStandardPaths::DocumentsLocation);
}

QString GetMyPicturesFolder()
{
    return StandardFolder(QStandardPaths::PicturesLocation);
}

QString GetTempFolder()
{
    return StandardFolder(QStandardPaths::TempLocation);
}

// ---- File names and paths ----

QString ExtractOnlyName(const QString& FileName)
{
    return WithoutExt(FileNameOf(FileName));
}

QString UpperExt(const QString& FileName)
{
    return FileExtOf(FileName).toUpper();
}

QString ForceExtension(const QString& FileName, const QString& Ext)
{
    if (Ext.isEmpty())
        throw Exception(QStringLiteral("ForceExtension - No extension provided!"));
    // Ext works with or without a dot, so "txt" and ".txt" both turn "a.log" into "a.txt". Any
    // existing extension is replaced.
    const QString ext = Ext.startsWith(u'.') ? Ext : QChar(u'.') + Ext;
    return WithoutExt(FileName) + ext;
}

QString AppendExtIfDifferent(const QString& FileName, const QString& Ext)
{
    // The compare ignores case, so "a.TXT" with ".txt" is unchanged while "a.log" with ".txt"
    // gives "a.log.txt". An empty Ext returns FileName as it is.
    if (FileExtOf(FileName).compare(Ext, Qt::CaseInsensitive) == 0)
        return FileName;
    return FileName + Ext;
}

QString ExtractDriveLetter(const QString& Path)
{
    Q_UNUSED(Path);
    return QString();
}

QString RemoveDriveFromPath(const QString& Path)
{
    // A relative path returns empty. "/home/x" gives "home/x".
    if (!Path.startsWith(kDelim))
        return QString();
    return Path.mid(1);
}

bool HasValidPathChars(const QString& Path)
{
    if (Path.isEmpty())
        return false;
    // An empty path is invalid. '/', '\\' and ':' are allowed here, unlike in file names.
    return std::none_of(Path.begin(), Path.end(), IsInvalidPathChar);
}

bool HasValidFileNameChars(const QString& FileName)
{
    if (FileName.isEmpty())
        return false;
    return std::none_of(FileName.begin(), FileName.end(), IsInvalidFileNameChar);
}

QString ReplaceInvalidPathChars(const QString& Path, QChar Ch)
{
    QString r = Path;
    for (QChar& c : r)
        if (IsInvalidPathChar(c))
            c = Ch;
    return r;
}

QString ReplaceInvalidFileNameChars(const QString& FileName, QChar Ch)
{
    QString r = FileName;
    for (QChar& c : r)
        if (IsInvalidFileNameChar(c))
            c = Ch;
    qsizetype from = 0, to = r.size();
    // Only spaces are trimmed, after the replacement, so replaced characters survive as Ch even at
    // the ends. For example " a?b " gives "a_b".
    while (from < to && r[from] == u' ')
        ++from;
    while (to > from && r[to - 1] == u' ')
        --to;
    return r.mid(from, to - from);
}

int DriveLetterToNumber(QChar Letter)
{
    // Lower-case letters are folded to upper case, so 'a' and 'A' both give 1. A value outside the
    // checked range raises ERangeError.
    char16_t u = Letter.unicode();
    if (u >= u'a' && u <= u'z')
        u = char16_t(u - 32);
    if (u < 64 || u > 319)
        throw ERangeError(QStringLiteral("Range check error"));
    return int(u) - 64;
}

QString ShortenString(const QString& S, int MaxLen)
{
    if (S.size() <= MaxLen)
        return S;
    // n characters are kept on each side of "...". With MaxLen 10, "abcdefghijkl" gives
    // "abc...jkl", 9 characters. Below MaxLen 4, n is 0 and only "..." is left.
    const int n = qMax(MaxLen / 2 - 2, 0);
    return S.left(n) + QStringLiteral("...") + S.right(n);
}

TDateTime ExtractTimeFromFileName(const QString& FileName)
{
    const QString name = ExtractOnlyName(FileName);
    // The bare name must end in "hh-mm". "clip 14-30.mp4" gives (14*60+30)/1440 = 870/1440, about
    // 0.604 of a day. Any other ending, or an hour above 23 or a minute above 59, gives 0.
    if (name.size() < 5)
        return 0;
    const QString t = name.right(5);
    if (!CharIsDigit(t[0]) || !CharIsDigit(t[1]) || t[2] != u'-' || !CharIsDigit(t[3]) || !CharIsDigit(t[4]))
        return 0;
    const int h = t.left(2).toInt();
    const int m = t.mid(3, 2).toInt();
    if (h > 23 || m > 59)
        return 0;
    return (h * 60 + m) / 1440.0;
}

bool FileEndsInNumber(const QString& FileName)
{
    const QString name = ExtractOnlyName(FileName);
    if (name.isEmpty())
        throw Exception(QStringLiteral("FileEndsInNumber: Empty filename provided!"));
    return CharIsDigit(name.back());
}

QString IncrementFileName(const QString& FileName)
{
    return FilePathOf(FileName) + IncrementStringNo(ExtractOnlyName(FileName)) + FileExtOf(FileName);
}

QString AppendNumberToFileName(const QString& FileName, int Number, int Width)
{
    return FilePathOf(FileName) + ExtractOnlyName(FileName) + QChar(u'_')
         + PadLeftZeros(QString::number(Number), Width) + FileExtOf(FileName);
}

QString MakeNextFileName(const QString& FileName)
{
    if (FileEndsInNumber(FileName))
        return IncrementFileName(FileName);
    return AppendNumberToFileName(FileName, 1, 3);
}

QString BackupFile(const QString& FileName, const QString& DestFolder, const QString& NewExt)
{
    Assert(QFileInfo(FileName).isFile(), QStringLiteral("Assertion failure"));
    // Without DestFolder the backup sits beside the original.
    QString target = DestFolder.isEmpty() ? FileName : EnsureTrailingDelimiter(DestFolder) + FileNameOf(FileName);
    if (!DestFolder.isEmpty() && !TryForceDirectories(DestFolder))
        return QString();
    // NewExt is appended unless it is already the extension. An empty NewExt keeps the name, which
    // then exists, so the loop below gives something like "report_001.txt" for "report.txt".
    target = AppendExtIfDifferent(target, NewExt);
    // Names are advanced until a free one is found, so an existing backup is never chosen as the
    // target.
    while (QFileInfo::exists(target))
        target = MakeNextFileName(target);
    if (!TryCopyFile(FileName, target))
        return QString();
    return target;
}

QString AppendToFileName(const QString& FileName, const QString& Suffix)
{
    return FilePathOf(FileName) + ExtractOnlyName(FileName) + Suffix + FileExtOf(FileName);
}

bool BackupFileStamped(const QString& FileName, bool FailIfExists, bool WithTime)
{
    const QString suffix = WithTime
        ? QStringLiteral("  ") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"))
        : QStringLiteral(" - backup");
    const QString target = AppendToFileName(FileName, suffix);
    // Without FailIfExists, an existing target is replaced by the copy.
    if (QFileInfo::exists(target) && FailIfExists)
        return false;
    return TryCopyFile(FileName, target);
}

// ---- Files ----

qint64 GetFileSizeSafe(const QString& FileName)
{
    const QFileInfo fi(FileName);
    // Missing paths and folders return -1, which keeps them apart from an empty file's 0.
    if (!fi.isFile())
        return -1;
    return fi.size();
}

void BytesToFile(const QString& FileName, const QByteArray& Bytes, bool Overwrite)
{
    QFile f(FileName);
    const QIODevice::OpenMode mode = Overwrite ? QIODevice::WriteOnly | QIODevice::Truncate
                                               : QIODevice::WriteOnly | QIODevice::Append;
    if (!f.open(mode))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, f.errorString()));
    if (f.write(Bytes) != Bytes.size() || !f.flush())
        throw EWriteError(QStringLiteral("Error writing to file %1: %2").arg(FileName, f.errorString()));
}

bool TryCopyFile(const QString& Source, const QString& Dest)
{
    // Written to a temporary file and renamed, so a failed copy leaves Dest as it was.
    QFile src(Source);
    if (!QFileInfo(Source).isFile() || !src.open(QIODevice::ReadOnly))
        return false;
    QSaveFile dst(Dest);
    if (!dst.open(QIODevice::WriteOnly))
        return false;
    bool ok = true;
    while (ok && !src.atEnd()) {
        // The source is read in 1 MiB chunks.
        const QByteArray buf = src.read(1 << 20);
        // An empty read or a read error ends the loop. It counts as success only when the source
        // reports no error and is at its end.
        if (src.error() != QFileDevice::NoError || buf.isEmpty())
            ok = src.error() == QFileDevice::NoError && src.atEnd();
        else
            ok = dst.write(buf) == buf.size();
        if (buf.isEmpty())
            break;
    }
    if (!ok || !dst.commit())
        return false;   // the unfinished temporary file is discarded
    // Permissions are copied after the commit. The result depends only on whether Dest exists, not
    // on this call.
    QFile::setPermissions(Dest, src.permissions());
    return QFileInfo::exists(Dest);
}

bool TryDeleteFile(const QString& FileName)
{
    const QFileInfo fi(FileName);
    // Folders are refused. A dangling symbolic link still passes through isSymLink, so the link
    // itself can be removed.
    if (fi.isDir() || !(fi.exists() || fi.isSymLink()))
        return false;
    return QFile::remove(FileName);
}

// ---- File kinds ----

bool IsVideo(const QString& FileName)
{
    // ExtIn ignores case, so "movie.mp4" matches ".MP4".
    return ExtIn(FileName, {u".AVI", u".MKV", u".MPEG", u".MP4", u".MP", u".MPG", u".WMV", u".VOB", u".ASF",
                            u".OGM", u".AVS", u".MOV", u".3GP", u".RM", u".RMVB", u".NSV", u".TP", u".TS",
                            u".FLV", u".DAT", u".AVM"});
}

bool IsMediaFile(const QString& FileName)
{
    return ExtIn(FileName, {u".AVI", u".MKV", u".DIVX", u".VOB", u".MPG", u".MPEG", u".MP4", u".MP2", u".MP",
                            u".M4P", u".ASF", u".WMA", u".WM", u".ASX", u".WMV", u".WVX", u".WMX", u".WPL",
                            u".WMD", u".IVF", u".WAX", u".M1V", u".DRV-MS", u".WEBM", u".F4V", u".FLV", u".OGV",
                            u".QT", u".MOV", u".RM", u".AMV", u".3GP", u".NSV", u".AVM", u".AVS", u".DAT",
                            u".RP", u".OGM", u".RMVB", u".TS"});
}

bool IsGIF(const QString& FileName) { return ExtIn(FileName, {u".GIF"}); }
bool IsJPG(const QString& FileName) { return ExtIn(FileName, {u".JPG", u".JPEG", u".JPE", u".JFIF", u".JP"}); }
bool IsJpeg2000(const QString& FileName) { return ExtIn(FileName, {u".J2K", u".JPC", u".JP2"}); }
bool IsBMP(const QString& FileName) { return ExtIn(FileName, {u".BMP"}); }
bool IsPNG(const QString& FileName) { return ExtIn(FileName, {u".PNG"}); }
bool IsWebP(const QString& FileName) { return ExtIn(FileName, {u".WEBP"}); }
bool IsWB1(const QString& FileName) { return ExtIn(FileName, {u".WB1"}); }
bool IsRainDrop(const QString& FileName) { return ExtIn(FileName, {u".RainDrop"}); }

bool IsImage(const QString& FileName)
{
    // The six kinds tested here are JPEG, JPEG 2000, BMP, GIF, PNG and WebP. WB1 and RainDrop are
    // not counted as images.
    return IsJPG(FileName) || IsJpeg2000(FileName) || IsBMP(FileName) || IsGIF(FileName) || IsPNG(FileName)
        || IsWebP(FileName);
}
