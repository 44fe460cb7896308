#pragma once
// A downloaded picture on its way to its file, and the one check every
// downloaded picture passes before it is kept. The body streams into a
// hidden temporary file beside the target (at most Cap bytes, so memory
// stays small whatever the server sends); Check makes sure it is a picture
// (its header gives a size, its end is found by walking its structure in
// small blocks, and it decodes at the smallest scale the decoder offers; a
// picture followed by more than 64 KB of other bytes is cut to its end,
// whole segments, chunks, extensions or boxes of metadata past
// kMetadataBound are left out (PictureEnd.h), a WebP's RIFF size set to
// what stays; a JPEG, GIF, JPEG 2000, TIFF or BMP without its end, or a
// file with metadata past the bound that cannot be left out, is refused,
// and so is a picture the loader does not decode, by the limit that
// refused it: a side over kMaxPictureSide, the decode budget, a rule of
// its decoder such as "data too short for a picture of W x H"); Commit
// renames it over the target. A file not committed is removed when the
// object goes, or when the process ends first (it is a part file,
// Platform/PartFiles.h). Any thread; one object per download.
// Online items, dropped links, the catalogue, the photo page, Sitesweep and
// Feedpull keep their pictures through it.
//
//   TPictureFile f(target, MaxPictureDownloadSize);
//   sink = [&f](const char* d, qint64 n) { return f.Write(d, n); };
//   ... download ...
//   if (!f.Commit()) Log("... - " + f.Why());

#include <QString>

class QFile;

// Empty when FileName holds a picture by the check above, else why not (a
// file going on for more than 64 KB past its picture, or holding metadata
// to leave out, is refused, not cut).
QString WhyNoPicture(const QString& FileName);
// A kept file under the extension of its content when its name says another
// kind (a TIFF served for a ".jpg" address): renamed in its folder, never
// over another file. The name the file has afterwards.
QString RenameByContent(const QString& FileName);

class TPictureFile {
public:
    TPictureFile(const QString& Target, qint64 Cap);
    ~TPictureFile();
    TPictureFile(const TPictureFile&) = delete;
    TPictureFile& operator=(const TPictureFile&) = delete;

    // Appends Data; the first call creates the folder and the temporary
    // file. False (Why set) past Cap or when the bytes cannot be written.
    bool Write(const char* Data, qint64 Size);
    // Ends the writing: every byte handed to the system, the file closed, so
    // that it can be read (Check does it first). False (Why set) when that failed.
    bool Close();
    // The picture check on the bytes written so far (run once; later calls
    // give its answer). Decodes: off the window thread.
    bool Check();
    // Check, then the temporary file synced to the disk and renamed over
    // the target. False (Why set): the temporary file is gone and the
    // target as it was.
    bool Commit();
    // Removes the temporary file.
    void Discard();

    const QString& Target() const { return FTarget; }
    const QString& TempPath() const { return FTemp; }
    qint64 Cap() const { return FCap; }
    qint64 Size() const { return FSize; }
    bool TooLarge() const { return FTooLarge; }
    bool WriteFailed() const { return FWriteFailed; }
    bool Checked() const { return FChecked > 0; }
    // True when the check found a picture too large for the memory its
    // decode may take (a picture all the same).
    bool OverBudget() const { return FOverBudget; }
    // The header's size, known after a Check that got that far.
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // Why the last step failed ("the file is larger than 167772160 bytes",
    // "no picture size in its header", "No space left on device").
    const QString& Why() const { return FWhy; }

private:
    bool Fail(const QString& Why);

    QString FTarget;
    QString FTemp;
    qint64 FCap;
    qint64 FSize = 0;
    QFile* FFile = nullptr;
    int FLock = -1;     // holds the temporary file's lock
    bool FTooLarge = false;
    bool FWriteFailed = false;
    int FChecked = 0;   // 0 not yet, 1 a picture, -1 not one
    bool FCommitted = false;
    bool FOverBudget = false;
    int FWidth = -1;
    int FHeight = -1;
    QString FWhy;
};
