#pragma once
// One playlist entry: where its file lives (disk, URL, webcam URL), its own or
// inherited fitting parameters, counters and download state, and loading the
// picture fitted to an output size.

#include "Platform/Bitmap.h"
#include "Platform/Color.h"
#include "Platform/DateTime.h"
#include "Platform/Errors.h"
#include "QuillVcl/Graph/BkgColorParams.h"
#include "QuillVcl/Graph/FX.h"
#include "QuillVcl/Graph/FX/Rotate.h"
#include "QuillVcl/Graph/ResizeParams.h"

#include <QSize>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

struct TPictureRequest;

class TWallpaper;

// What fitting an item's picture to an output size reads of the item: a copy
// taken on the main thread (TWallpaperBase::FitJob) that any thread may fit
// from (TWallpaperBase::FitPicture) while the item changes or goes.
struct RFitJob {
    QString FilePath;
    QString ItemName;
    int OutputW = 0, OutputH = 0;
    RSpatialParams Spatial{};
    RResizeParams Resize{};
    RTileParams Tile{};
    REnhanceParams Enhance{};
    RBkgColorParams BkgColor{};
    // What transparent pixels are shown over: the monitor's background colour.
    TColor Background = clBlack;
};

// Stored as one byte in the playlist file: the order is fixed.
enum TFileLocation : uint8_t {
    flLocal = 0,    // a file or frames folder on disk
    flOnline = 1,   // an image at a URL, downloaded into DownloadFolder
    flDynamic = 2,  // a webcam image, downloaded again when older than 3 s
};
constexpr uint8_t kFileLocationMax = flDynamic;

enum TFrameDelayType : uint8_t { fdAuto, fdUser };
enum TAnimationStatus { asStopped, asPaused, asRunning };

// Animation settings of an animated item.
struct RAnimationParams {
    TColor Color;
    int32_t DelayValue;  // ms per frame when DelayType is fdUser
    bool UseAverageClr;
    bool BlankDesktop;
    TFrameDelayType DelayType;

    // Bytes of the stream form.
    static constexpr int StreamSize = 1 + 4 + 1 + 4 + 1 + 64;

    RAnimationParams() { Reset(); }
    void Reset();
    bool operator==(const RAnimationParams&) const = default;
    template <class TStreamT> void WriteToStream(TStreamT* IOStream) const;
    template <class TStreamT> void ReadFromStream(TStreamT* IOStream);
};

class TWallpaperBase {
public:
    // ---- class-wide state (one wallpaper list per process)
    // The default wallpaper of the live list; cleared when it is freed.
    static inline TWallpaper* DefaultWallpaper = nullptr;
    // Target folder of downloads, with a trailing delimiter.
    static inline QString DownloadFolder;
    // Set while the playlist grid goes away: completions of running
    // downloads do nothing at all / do not call their OnComplete.
    static inline bool DownloadResultsIgnored = false;
    static inline bool DownloadCallbacksSuppressed = false;

    explicit TWallpaperBase(bool AsDefault);
    virtual ~TWallpaperBase();
    TWallpaperBase(const TWallpaperBase&) = delete;
    TWallpaperBase& operator=(const TWallpaperBase&) = delete;

    // ---- properties
    bool IsDefault() const { return FDefault; }
    void SetIsDefault(bool Value);
    bool InheritProp() const { return FInheritProp; }
    void SetInheritProp(bool Value);
    bool IsInvalid() const { return FIsInvalid; }
    // For the thumbnail service, which learns it while decoding.
    void SetIsInvalid(bool Value) { FIsInvalid = Value; }
    const QString& FilePath() const { return FFilePath; }
    // Asserts an online or webcam item.
    const QString& FileURL() const;
    void SetFileURL(const QString& Value) { FFileURL = Value; }
    // The stored size, or the size on disk now (-1 when unreadable) while unknown.
    int64_t FileSize() const;
    void SetFileSize(int64_t Value) { FFileSize = Value; }

    // ---- the item's own parameter records
    void ResetGraphProperties();
    RSpatialParams& OwnSpatialParams() { return FSpatialParams; }
    RTileParams& OwnTileParams() { return FTileParams; }
    REnhanceParams& OwnColEnhance() { return FColEnhance; }
    RBkgColorParams& OwnBkgClrParams() { return FBkgClrParams; }
    RResizeParams& OwnResizeParams() { return FResizeParams; }
    RAnimationParams& OwnAnimParams() { return FAnimParams; }

    // ---- names and state
    void ChangeName(const QString& NewName);  // local items only
    QString ItemName() const;
    // ItemName as a window or a log may show it: an address without its
    // user part and secrets (ShownUrl).
    QString ShownName() const;
    QString ItemNameShort() const;
    QString LocationAsText() const;
    QString ResolutionAsText() const;
    void IncPlayed();
    bool IsOnline() const { return Location == flOnline || Location == flDynamic; }
    bool CanRetryFailedDown() const;
    bool WebcamIsObsolete() const;
    void ResetDownloadInfo();
    void AcquireImageResolution();
    bool IsDark() const;

    // ---- download
    // Synchronous; returns success.
    virtual bool DoDownload();
    // On a worker thread; the result is applied on the main thread, then
    // OnComplete runs there (unless suppressed). Nothing while downloading.
    void DoDownloadAsync(std::function<void()> OnComplete);
    // Main thread only: waits for a running background download, at most
    // 130 s, running the queued main-thread calls meanwhile (not the event
    // loop). Those calls may free this item: hold LifeToken across it.
    void WaitForDownload();
    // Aborts the running background download within a second: it fails,
    // leaves no file and its completion changes nothing it has not yet.
    void CancelDownload();
    // Takes what the thumbnail service reads and reports (location, path,
    // URL, download state, validity, resolution, frames, size).
    void CopyThumbState(const TWallpaperBase& From);
    // Expires when the item is freed.
    std::weak_ptr<const int> LifeToken() const { return FAlive; }

    // ---- picture
    // The picture fitted to the output size, its transparency over
    // Background, or nil (IsInvalid is then set when the file could not be
    // decoded).
    std::unique_ptr<TBitmap> LoadFromFile(int OutputW, int OutputH, TColor Background = clBlack);
    // What LoadFromFile draws of the picture in an output of that size,
    // framed by the picture's own size (Full, as shown; empty when its header
    // does not tell it, and the picture is then decoded whole).
    TPictureRequest DecodeRequest(int OutputW, int OutputH, QSize& Full) const;
    // False (after a log line) when the fitting parameters cannot be read.
    bool CanFit() const;
    // The copy of this item LoadFromFile fits from (main thread; CanFit).
    RFitJob FitJob(int OutputW, int OutputH, TColor Background = clBlack) const;
    // The picture of Job fitted to its output size, or nil; Warning then
    // holds a line for the log when there is more to say than the loader
    // logged. Any thread; reads nothing but Job and the file.
    static std::unique_ptr<TBitmap> FitPicture(const RFitJob& Job, QString& Warning);
    // FitPicture on a worker thread of its own; Done gets its result as a
    // queued call on the main thread (a failure that raised as a warning).
    // Done must check that what it uses still lives.
    static void FitPictureLater(RFitJob Job,
                                std::function<void(std::unique_ptr<TBitmap> Fitted, const QString& Warning)> Done);
    // FitPictureLater's workers whose Done is not yet queued (tests).
    static int FitsRunning();
    // Tests: called on the fitting thread each time a fit has read the
    // picture's size from its header, before it decodes (nil: none).
    using TFitHeaderHook = void (*)(const QString& FileName);
    static void SetFitHeaderHook(TFitHeaderHook Hook);
    // Reduction of the decode (0 full, 1 half, 2 quarter, 3 eighth) that
    // LoadFromFile uses for the output size: the fitted picture still comes
    // from at least as many pixels as it shows.
    int DecodeReduction(int OutputW, int OutputH) const;
    // The centre of the picture LoadFromFile shows unscaled (1:1) or at a
    // custom zoom, when only that part need be decoded (a JPEG's or a PNG's,
    // larger than what the output shows of it): its size, else empty.
    QSize DecodeCentre(int OutputW, int OutputH) const;

    // ---- public fields
    bool FailedDownload;
    bool Downloading;
    // The address was named by a page a public address served (a link taken
    // from a dropped page): a local address is refused. Not stored.
    bool FromPublicAnswer = false;
    TDateTime DownloadTime;   // start of the last download attempt; 0 = never
    uint16_t Category;        // always 0
    int32_t Played;           // saturates at 65535
    uint8_t Rating;
    int32_t FrameCount;       // -1 unknown, 0 probe failed, 1 still image
    bool ToBeDeleted;

    // The records in use: the own ones, or the default wallpaper's.
    RSpatialParams* SpatialParams = nullptr;
    RTileParams* TileParams = nullptr;
    REnhanceParams* ColEnhance = nullptr;
    RBkgColorParams* BkgClrParams = nullptr;
    RResizeParams* ResizeParams = nullptr;
    RAnimationParams* AnimParams = nullptr;

    TFileLocation Location;
    int32_t ResolutionX;
    int32_t ResolutionY;

protected:
    // The download target of an online item: the file of an earlier
    // download of this item when it lies in DownloadFolder, else a new name.
    QString DownloadTarget();
    // New local name for the URL in DownloadFolder (6 random characters).
    QString NewDownloadName() const;
    // Applies a finished download (main thread).
    void ApplyDownloadResult(const QString& Target, bool Success, int64_t Size);

    int64_t FFileSize;
    bool FDefault;
    bool FInheritProp;
    bool FIsInvalid;
    QString FFilePath;
    QString FFileURL;
    RSpatialParams FSpatialParams;
    RTileParams FTileParams;
    REnhanceParams FColEnhance;
    RBkgColorParams FBkgClrParams;
    RResizeParams FResizeParams;
    RAnimationParams FAnimParams;
    // Last download target, kept when FilePath is cleared so a retry
    // writes the same file instead of a new one.
    QString FDownloadTarget;

private:
    // Set to abort the running background download.
    std::shared_ptr<std::atomic<bool>> FCancel;
    // Lives while the item lives; background completions hold it weakly.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

template <class TStreamT> void RAnimationParams::WriteToStream(TStreamT* IOStream) const
{
    Assert(IOStream != nullptr, QStringLiteral("IOStream is nil!"));
    IOStream->WriteByte(uint8_t(DelayType));
    IOStream->WriteInteger(DelayValue);
    IOStream->WriteBoolean(UseAverageClr);
    IOStream->WriteInteger(int32_t(Color));
    IOStream->WriteBoolean(BlankDesktop);
    IOStream->WritePaddingValidation(64);
}

template <class TStreamT> void RAnimationParams::ReadFromStream(TStreamT* IOStream)
{
    Assert(IOStream != nullptr, QStringLiteral("IOStream is nil!"));
    const uint8_t d = IOStream->ReadByte();
    DelayType = d > fdUser ? fdAuto : TFrameDelayType(d);
    DelayValue = IOStream->ReadInteger();
    UseAverageClr = IOStream->ReadBoolean();
    Color = TColor(IOStream->ReadInteger());
    BlankDesktop = IOStream->ReadBoolean();
    IOStream->ReadPaddingValidation(64);
}
