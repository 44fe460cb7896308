#pragma once
// One picture found by the crawler: its address, the page it was found on,
// its local file, its size and its status. It downloads itself into the
// engine's output folder, reads its size from the downloaded bytes and
// filters pictures that are too small, too big or shaped like banners.
// Owned by TImgList; reads the engine's options through Parent. Main thread.
// The engine sends the request between PrepareDownload and FinishDownload.

#include "cInetDownload.h"
#include "cStreamBuff.h"

#include "QuillCore/Download.h"
#include "QuillCore/ShownText.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class TSiteStripper;
class TPictureFile;

enum class TImgStatus : uint8_t {
    isUnkown, isInvalid, isResTooSmall, isResTooBig, isResBaner, isDownFailed, isNotDown, isDownloaded
};
constexpr int ImgStatusCount = 8;

// The text AsCSV shows for a status.
QString ImgStatusText(TImgStatus Status);

// Largest answer accepted for a picture: the suite's picture cap, streamed
// to a file.
constexpr qint64 MaxPictureBytes = MaxPictureDownloadSize;

struct TImgTag {
    TImgStatus Status = TImgStatus::isUnkown;
    QString URL;
    QString LocalFile;
    QString Referrer;
    bool FromPublicAnswer = false;   // named by a page a public address served
    bool PublicKnown = true;         // false: read from a project saved before FromPublicAnswer was
    QString Alt;
    int Width = -1;     // -1 unreadable, -3 unknown
    int Height = -1;
    TSiteStripper* Parent = nullptr;

    void Clear();
    // A download in two halves around the request the engine sends.
    // Before it: picks the local file; False when no request is due (no
    // usable address or file name: failed; the file exists and
    // SkipExistent: left as is).
    bool PrepareDownload();
    // With the answer, streamed into File, whose header gave Width x
    // Height: filters the picture and keeps it when it passed the picture
    // check (run on the worker: File.Checked()); True when it was kept. A
    // picture that cannot be written is failed; one that is no picture is
    // invalid.
    bool FinishDownload(const Brix::RFetchResult& Answer, TPictureFile& File, int aWidth, int aHeight,
                        const QString& Speed);
    // True when rejected (the status says why).
    bool FilterlImage();
    // The status the size filters give (isUnkown: it passes); MinMp and
    // MaxMp in megapixels.
    static TImgStatus FilterOf(int Width, int Height, double MinMp, double MaxMp);
    bool Filtered() const { return Status < TImgStatus::isDownFailed; }
    bool FilteredOrFailed() const { return Status < TImgStatus::isNotDown; }
    // The row a list shows: the address's shown form (QuillCore/ShownText.h)
    // and Details. Raises "Unknown status!" for isUnkown.
    TShownText AsCSV() const;
    // ",  WxH" when known, ",  " + status text (or "↓" when downloaded).
    QString Details() const;

    // The local file the picture goes to, inside the output folder; empty
    // when none can be made.
    QString LocalFileName() const;

    // The project loader accepts the record: a known status and an http(s)
    // address without "/../". The saver writes only such records.
    bool Storable() const;
    static bool StorableUrl(const QString& URL);

    // One record of the project file; a damaged record raises EReadError.
    // Its addresses go through Address (TAddressText) both ways.
    void LoadFromStream(TReadCachedStream& Stream, const TAddressText& Address = {});
    void SaveToStream(TWriteCachedStream& Stream, const TAddressText& Address = {}) const;
};

// Size from the header bytes by their content (every kind the loader shows)
// when FileName has a picture extension; -1 x -1 for other names (script
// addresses) and data that gives none; values above 30000 become 30000.
void ImageSizeFromBytes(const QByteArray& Data, const QString& FileName, int& Width, int& Height);
// The same, of the file Path holds (FileName names the picture).
void ImageSizeFromFile(const QString& Path, const QString& FileName, int& Width, int& Height);
