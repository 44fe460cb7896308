/*
 * Receives a downloaded picture into a hidden temporary file beside its target, checks that it
 * decodes, then syncs it and renames it onto the target. Write appends under a byte cap and, on
 * its first call, creates, registers and locks the temporary file. Check closes the file, cuts
 * trailing junk and metadata past the bound, and tries the smallest decode. Commit runs Check,
 * syncs, renames and releases the file. FChecked holds three states: 0 unchecked, 1 passed, -1
 * failed. The destructor discards anything left uncommitted. RenameByContent gives a file the
 * extension of the kind its bytes show.
 */
#include "QuillVcl/Graph/Loader/PictureFile.h"

#include "Platform/Bitmap.h"
#include "Platform/PartFiles.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/PictureEnd.h"
#include "QuillVcl/Graph/Loader/Resolution.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "Vcl/Imaging/Graphic.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// The file made of its kept bytes (PictureEnd.h), moved down block by
// block in place. Empty, or why it failed.
QString Rewrite(const QString& FileName, const RKeptBytes& Kept)
{
    // Read-write, so bytes move within the same file; while runs come in order without overlap,
    // the write position never passes the read position, so no unread byte is overwritten.
    QFile f(FileName);
    if (!f.open(QIODevice::ReadWrite)) return f.errorString();
    std::vector<char> block(64 * 1024);
    int64_t to = 0;
    for (const RByteRun& r : Kept.Runs) {
        // Runs {0,100} and {150,50}: the first stays in place, the second moves 50 bytes down to
        // 100, and to ends at 150.
        if (r.At == to) {
            to += r.Size;  // in place already
            continue;
        }
        for (int64_t from = r.At; from < r.At + r.Size;) {
            const int64_t n = std::min<int64_t>(int64_t(block.size()), r.At + r.Size - from);
            if (!f.seek(from) || f.read(block.data(), n) != n || !f.seek(to) || f.write(block.data(), n) != n)
                return f.errorString();
            from += n;
            to += n;
        }
    }
    // Cuts everything past the last kept byte (150 in that example); patches come after, since
    // their positions are in the kept bytes.
    if (!f.resize(to)) return f.errorString();
    for (const auto& [at, value] : Kept.Patches)
        if (!f.seek(at) || !f.putChar(char(value))) return f.errorString();
    return {};
}

// PictureCanvasRefusal of a GIF or WebP file; "" for any other.
QString CanvasRefusalOf(const QString& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // peek leaves the position at 0, so readAll reads the whole file, and only GIF and RIFF files
    // get that far.
    const QByteArray head = f.peek(4);
    if (!head.startsWith("GIF") && head != "RIFF") return {};
    return PictureCanvasRefusal(f.readAll());
}

// Width and Height are -1 until probed; the result is empty when the picture decodes. With
// CutTrailer false, a trailer or dropped metadata is reported rather than cut.
QString WhyNoPictureSized(const QString& FileName, int& Width, int& Height, bool CutTrailer)
{
    Width = Height = -1;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) return f.errorString();
    if (!ProbeAnySize(f, Width, Height)) return QStringLiteral("no picture size in its header");
    // seek(0) first, because probing the size may have moved the position.
    const bool jpeg = f.seek(0) && f.peek(3) == QByteArray("\xFF\xD8\xFF", 3);
    const bool webp = f.seek(0) && f.peek(12).startsWith("RIFF") && f.peek(12).endsWith("WEBP");
    // Read in small blocks up to the picture's end: whatever follows it,
    // and metadata past the bound, never reaches the decoder.
    const int64_t size = f.size();
    const RPictureEnd parts = PictureEnd(f);
    // Closed before Rewrite reopens the same file for writing.
    f.close();
    if (!parts.Fault.isEmpty()) return parts.Fault;
    // Only a trailer longer than the slack counts: with End 1000 and size 70000, the 69000 bytes
    // exceed 65536; 60000 would be kept.
    const bool trailer = parts.End > 0 && size - parts.End > kTrailerSlack;
    if (trailer || !parts.Dropped.empty()) {
        if (!CutTrailer) {
            int64_t dropped = 0;
            for (const RByteRun& d : parts.Dropped) dropped += d.Size;
            return trailer ? QStringLiteral("the file goes on for %1 bytes past its picture").arg(size - parts.End)
                           : QStringLiteral("the file holds %1 bytes of metadata past %2 bytes").arg(dropped).arg(kMetadataBound);
        }
        // End can pass the device's size (WebP, BMP), so the keep point is capped at it.
        const QString why = Rewrite(FileName, KeptBytes(parts, std::min(parts.End, size), size, webp));
        if (!why.isEmpty()) return why;
    }
    // The smallest decode the decoder offers (JPEG and WebP at an eighth).
    // A JPEG that fails there gets no second, full-size try.
    const int64_t refusals = DecodeRefusalsOnThisThread(), rules = RuleRefusalsOnThisThread();
    const std::unique_ptr<TBitmap> bmp =
        jpeg ? std::unique_ptr<TBitmap>(LoadJpeg(FileName, jsEighth)) : LoadPicture(FileName, TPictureRequest::Check(false)).Bitmap;
    // A decode-budget refusal is reported ahead of a decoder's own rule.
    if ((!bmp || bmp->Empty()) && DecodeRefusalsOnThisThread() != refusals)
        return QStringLiteral("a picture of %1 x %2 needs more memory than its decode may take").arg(Width).arg(Height);
    // A decoder's own rule says why it refused.
    if ((!bmp || bmp->Empty()) && RuleRefusalsOnThisThread() != rules) return LastRuleRefusalOnThisThread();
    if (!bmp || bmp->Empty()) {
        // The loader's limits on a side (a BMP has none) and on an
        // animation's canvas say why they refused it.
        QString why = PictureSideRefusal(Width, Height);
        if (why.isEmpty()) why = CanvasRefusalOf(FileName);
        return why.isEmpty() ? QStringLiteral("the picture does not decode") : why;
    }
    return {};
}

}  // namespace

QString WhyNoPicture(const QString& FileName)
{
    // The size is not needed here, and nothing is cut.
    int w, h;
    return WhyNoPictureSized(FileName, w, h, false);
}

QString RenameByContent(const QString& FileName)
{
    QString kind;
    try {
        kind = DetectGraphSignature(FileName);
    } catch (const std::exception&) {
        return FileName;  // logged
    }
    static const QStringList pictures{QStringLiteral(".bmp"), QStringLiteral(".png"), QStringLiteral(".gif"),
                                      QStringLiteral(".jpg"), QStringLiteral(".tif"), QStringLiteral(".jp2"),
                                      QStringLiteral(".webp")};
    if (!pictures.contains(kind)) return FileName;
    const QFileInfo info(FileName);
    // Aliases are folded in, so "photo.jpeg" holding a JPEG keeps its name.
    QString ext = QLatin1Char('.') + info.suffix().toLower();
    if (ext == QLatin1String(".jpeg") || ext == QLatin1String(".jpe") || ext == QLatin1String(".jfif"))
        ext = QStringLiteral(".jpg");
    else if (ext == QLatin1String(".tiff"))
        ext = QStringLiteral(".tif");
    else if (ext == QLatin1String(".j2k") || ext == QLatin1String(".jpc") || ext == QLatin1String(".jpf"))
        ext = QStringLiteral(".jp2");
    if (ext == kind) return FileName;
    // Strips the suffix and its dot: "a.png" holding a GIF becomes "a.gif"; a name with no suffix
    // just gets the kind appended.
    const QString base = info.suffix().isEmpty() ? FileName : FileName.left(FileName.size() - info.suffix().size() - 1);
    const QString renamed = base + kind;
    // QFile::rename never replaces a file that is there.
    return QFile::rename(FileName, renamed) ? renamed : FileName;
}

TPictureFile::TPictureFile(const QString& Target, qint64 Cap) : FTarget(Target), FCap(Cap) {}

TPictureFile::~TPictureFile()
{
    if (!FCommitted) Discard();
}

bool TPictureFile::Fail(const QString& Why)
{
    FWhy = Why;
    Discard();
    return false;
}

bool TPictureFile::Write(const char* Data, qint64 Size)
{
    // Refuses after a commit, after any check, after an earlier failure, or once the file is
    // closed.
    if (FCommitted || FChecked != 0 || FTooLarge || FWriteFailed || (FFile && !FFile->isOpen())) return false;
    // Tested before writing, so no part of the chunk that overflows is written: with cap 100 and
    // 90 written, 20 more fails and discards the file.
    if (FSize + Size > FCap) {
        FTooLarge = true;
        return Fail(QStringLiteral("the file is larger than %1 bytes").arg(FCap));
    }
    if (!FFile) {
        const QString folder = QFileInfo(FTarget).absolutePath();
        if (!TryForceDirectories(folder)) {
            FWriteFailed = true;
            return Fail(QStringLiteral("cannot create the folder ") + folder);
        }
        // Hidden and short: the target's own name may use the whole name length.
        auto* f = new QTemporaryFile(folder + QStringLiteral("/.part-XXXXXX"));
        // The file must outlive its close to be checked and renamed; Discard removes it.
        f->setAutoRemove(false);
        FFile = f;
        if (!f->open()) {
            FWriteFailed = true;
            return Fail(f->errorString());
        }
        FTemp = f->fileName();
        if (!AddPartFile(FTemp)) {
            FWriteFailed = true;
            return Fail(QStringLiteral("the program ends"));
        }
        // The lock stays held until Commit or Discard closes it.
        FLock = LockOpenPartFile(f->handle());
        if (FLock < 0) {
            FWriteFailed = true;
            return Fail(QStringLiteral("cannot lock the temporary file ") + FTemp);
        }
    }
    if (FFile->write(Data, Size) != Size) {
        FWriteFailed = true;
        return Fail(FFile->errorString());
    }
    FSize += Size;
    return true;
}

bool TPictureFile::Close()
{
    // After a failed Write, Fail has already deleted the file, so its reason is kept here.
    if (!FFile) {
        if (FWhy.isEmpty()) FWhy = QStringLiteral("nothing was received");
        return false;
    }
    // Already closed counts as success, so Close can be called again.
    if (!FFile->isOpen()) return true;
    if (!FFile->flush()) {
        FWriteFailed = true;
        return Fail(FFile->errorString());
    }
    FFile->close();
    return true;
}

bool TPictureFile::Check()
{
    // The first result is cached: a second Check neither reruns nor rewrites.
    if (FChecked != 0) return FChecked > 0;
    if (!Close()) {
        FChecked = -1;
        return false;
    }
    // Marked failed before the work, so every early return leaves it failed.
    FChecked = -1;
    const int64_t refusals = DecodeRefusalsOnThisThread();
    const QString why = WhyNoPictureSized(FTemp, FWidth, FHeight, true);
    FOverBudget = !why.isEmpty() && DecodeRefusalsOnThisThread() != refusals;
    if (!why.isEmpty()) return Fail(why);
    // Read again, since the rewrite may have shrunk the file.
    FSize = QFileInfo(FTemp).size();  // cut to its picture
    FChecked = 1;
    return true;
}

bool TPictureFile::Commit()
{
    if (FCommitted) return true;
    if (!Check()) return false;
    // A picture that is kept is on the disk before it takes its name.
    QFile synced(FTemp);
    // A fresh read-only handle, because FFile is closed by now.
    if (!synced.open(QIODevice::ReadOnly) || ::fsync(synced.handle()) != 0) {
        FWriteFailed = true;
        FChecked = -1;
        return Fail(synced.error() != QFileDevice::NoError ? synced.errorString()
                                                           : QString::fromLocal8Bit(std::strerror(errno)));
    }
    synced.close();
    // POSIX rename replaces an existing target, unlike the QFile::rename used by RenameByContent.
    if (std::rename(QFile::encodeName(FTemp).constData(), QFile::encodeName(FTarget).constData()) != 0) {
        FWriteFailed = true;
        FChecked = -1;
        return Fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    FCommitted = true;
    // The temporary name is now the target's, so it is unregistered rather than removed.
    DropPartFile(FTemp);
    delete FFile;
    FFile = nullptr;
    if (FLock >= 0) ::close(FLock);
    FLock = -1;
    return true;
}

void TPictureFile::Discard()
{
    if (FFile) {
        FFile->close();
        delete FFile;
        FFile = nullptr;
    }
    // A committed file lives at the target and must not be removed.
    if (!FTemp.isEmpty() && !FCommitted) {
        QFile::remove(FTemp);
        DropPartFile(FTemp);
    }
    if (FLock >= 0) ::close(FLock);
    FLock = -1;
    // A passed check is revoked once the file is gone; a failed one stays -1.
    if (FChecked > 0) FChecked = -1;
}
