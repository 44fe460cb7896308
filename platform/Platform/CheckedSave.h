#pragma once
// The one way the suite saves a file a user cares about (playlists, pictures
// handed to the desktop, download lists, resized pictures, updates): the
// bytes go to a temporary file beside the target, every write is checked,
// the file is synced to disk and only then renamed over the target. A short
// write, a failed flush or a failed sync cancels the save: the old file stays
// as it was and the reason ("No space left on device") goes back to the
// caller, who shows or logs it. Any thread; one object per save.
//
//   TCheckedSave f(name);
//   if (!f.Open() || !f.Write(bytes) || !f.Commit()) Report(f.Error());

#include <QByteArray>
#include <QImage>
#include <QSaveFile>
#include <QString>

class TCheckedSave {
public:
    explicit TCheckedSave(const QString& FileName);
    ~TCheckedSave();  // an open save that was not committed is cancelled
    TCheckedSave(const TCheckedSave&) = delete;
    TCheckedSave& operator=(const TCheckedSave&) = delete;

    bool Open();
    // Writes all of Data or fails (the save is then cancelled).
    bool Write(const char* Data, qint64 Size);
    bool Write(const QByteArray& Data) { return Write(Data.constData(), Data.size()); }
    // Syncs and renames into place; false keeps the old file.
    bool Commit();
    void Cancel();

    // The reason of the first failure (the system's text), empty while all went well.
    const QString& Error() const { return FError; }
    qint64 Written() const { return FWritten; }
    const QString& FileName() const { return FName; }

private:
    bool Fail(const QString& Reason);

    QString FName;
    QSaveFile FFile;
    QString FError;
    qint64 FWritten = 0;
    bool FOpen = false;
};

// Saves Data as FileName in one go. False with *Error set to the reason when
// anything failed; the old file is then untouched.
bool SaveFileChecked(const QString& FileName, const QByteArray& Data, QString* Error = nullptr);
// Saves Picture as FileName in Format ("BMP"), encoded straight into the
// file as the encoder goes: no encoded copy is held in memory. Otherwise as
// SaveFileChecked.
bool SaveImageChecked(const QString& FileName, const QImage& Picture, const char* Format, QString* Error = nullptr);
