#include "QuillVcl/Graph/Loader/PictureFile.h"

#include "Platform/Bitmap.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Resolution.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

QString WhyNoPictureSized(const QString& FileName, int& Width, int& Height)
{
    Width = Height = -1;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) return f.errorString();
    if (!ProbeAnySize(f, Width, Height)) return QStringLiteral("no picture size in its header");
    const bool jpeg = f.seek(0) && f.peek(3) == QByteArray("\xFF\xD8\xFF", 3);
    f.close();
    // The smallest decode the decoder offers (JPEG and WebP at an eighth).
    // A JPEG that fails there gets no second, full-size try.
    const std::unique_ptr<TBitmap> bmp(jpeg ? LoadJpeg(FileName, jsEighth) : LoadGraph(FileName, false, true, jsEighth));
    if (!bmp || bmp->Empty()) return QStringLiteral("the picture does not decode");
    return {};
}

}  // namespace

QString WhyNoPicture(const QString& FileName)
{
    int w, h;
    return WhyNoPictureSized(FileName, w, h);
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
    if (FCommitted || FChecked != 0 || FTooLarge || FWriteFailed || (FFile && !FFile->isOpen())) return false;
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
        f->setAutoRemove(false);
        FFile = f;
        if (!f->open()) {
            FWriteFailed = true;
            return Fail(f->errorString());
        }
        FTemp = f->fileName();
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
    if (!FFile) {
        if (FWhy.isEmpty()) FWhy = QStringLiteral("nothing was received");
        return false;
    }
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
    if (FChecked != 0) return FChecked > 0;
    if (!Close()) {
        FChecked = -1;
        return false;
    }
    FChecked = -1;
    const QString why = WhyNoPictureSized(FTemp, FWidth, FHeight);
    if (!why.isEmpty()) return Fail(why);
    FChecked = 1;
    return true;
}

bool TPictureFile::Commit()
{
    if (FCommitted) return true;
    if (!Check()) return false;
    // A picture that is kept is on the disk before it takes its name.
    QFile synced(FTemp);
    if (!synced.open(QIODevice::ReadOnly) || ::fsync(synced.handle()) != 0) {
        FWriteFailed = true;
        FChecked = -1;
        return Fail(synced.error() != QFileDevice::NoError ? synced.errorString()
                                                           : QString::fromLocal8Bit(std::strerror(errno)));
    }
    synced.close();
    if (std::rename(QFile::encodeName(FTemp).constData(), QFile::encodeName(FTarget).constData()) != 0) {
        FWriteFailed = true;
        FChecked = -1;
        return Fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    FCommitted = true;
    delete FFile;
    FFile = nullptr;
    return true;
}

void TPictureFile::Discard()
{
    if (FFile) {
        FFile->close();
        delete FFile;
        FFile = nullptr;
    }
    if (!FTemp.isEmpty() && !FCommitted) QFile::remove(FTemp);
    if (FChecked > 0) FChecked = -1;
}
