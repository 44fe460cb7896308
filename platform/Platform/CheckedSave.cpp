#include "Platform/CheckedSave.h"

#include <QIODevice>
#include <QImageWriter>

#include <cerrno>
#include <cstring>
#include <unistd.h>

TCheckedSave::TCheckedSave(const QString& FileName) : FName(FileName), FFile(FileName)
{
    FFile.setDirectWriteFallback(false);
}

TCheckedSave::~TCheckedSave() { Cancel(); }

bool TCheckedSave::Fail(const QString& Reason)
{
    if (FError.isEmpty()) FError = Reason.isEmpty() ? QStringLiteral("Unknown write error") : Reason;
    Cancel();
    return false;
}

bool TCheckedSave::Open()
{
    if (FName.isEmpty()) return Fail(QStringLiteral("No file name"));
    // Unbuffered: every write reaches the file at once and its failure is seen here.
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return Fail(FFile.errorString());
    FOpen = true;
    return true;
}

bool TCheckedSave::Write(const char* Data, qint64 Size)
{
    if (!FOpen) return Fail(QStringLiteral("The file is not open"));
    while (Size > 0) {
        // A short write is retried once more so the system names the reason.
        const qint64 n = FFile.write(Data, Size);
        if (n <= 0) return Fail(FFile.errorString());
        Data += n;
        Size -= n;
        FWritten += n;
    }
    return true;
}

bool TCheckedSave::Commit()
{
    if (!FOpen) return Fail(FError.isEmpty() ? QStringLiteral("The file is not open") : FError);
    if (!FFile.flush()) return Fail(FFile.errorString());
    if (::fsync(FFile.handle()) != 0) return Fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (!FFile.commit()) {
        FOpen = false;
        return Fail(FFile.errorString());
    }
    FOpen = false;
    return true;
}

void TCheckedSave::Cancel()
{
    if (!FOpen) return;
    FOpen = false;
    FFile.cancelWriting();
    FFile.commit();  // with the write cancelled, this removes the temporary file
}

bool SaveFileChecked(const QString& FileName, const QByteArray& Data, QString* Error)
{
    TCheckedSave f(FileName);
    const bool ok = f.Open() && f.Write(Data) && f.Commit();
    if (!ok && Error) *Error = f.Error();
    return ok;
}

namespace {

// A write-only device over a checked save: what is written goes to the file.
class TCheckedSaveDevice : public QIODevice {
public:
    explicit TCheckedSaveDevice(TCheckedSave& Save) : FSave(Save) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* Data, qint64 Size) override { return FSave.Write(Data, Size) ? Size : -1; }

private:
    TCheckedSave& FSave;
};

}  // namespace

bool SaveImageChecked(const QString& FileName, const QImage& Picture, const char* Format, QString* Error)
{
    TCheckedSave f(FileName);
    bool ok = f.Open();
    QString reason = f.Error();
    if (ok) {
        TCheckedSaveDevice device(f);
        QImageWriter writer(&device, Format);
        ok = writer.write(Picture);
        // A failed write names the system's reason; else the encoder's.
        reason = !f.Error().isEmpty() ? f.Error() : writer.errorString();
        if (ok) {
            ok = f.Commit();
            reason = f.Error();
        }
    }
    if (!ok && Error) *Error = reason.isEmpty() ? QStringLiteral("cannot encode the picture") : reason;
    return ok;
}
