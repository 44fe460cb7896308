#pragma once
// TSiteStripper: Sitesweep's crawl engine. Crawls one web site in passes
// from a start address, collects its pages (TUrlList) and the pictures
// found on them (TImgList), downloads the accepted pictures into the folder
// of the project file and keeps everything in a ".SWP" project.
//
// Owned by the main window, which copies its controls into the fields,
// starts and stops the crawl and shows progress through the events.
// Main thread. A crawl is asynchronous: Start, Resume and DownloadImages
// return at once and the crawl goes on in steps run by the event loop; each
// request runs on a worker, one at a time, and the pause after it is a
// timer. OnLoopExited fires once when the run ends (also for a refusal, on
// the next round of the event loop). Stop sets AbortAll (or calls Abort);
// the run ends at its next step. Freeing the engine cancels its run without
// an event; no step of it runs afterwards. Not to be freed from inside one
// of its own events.

#include "cImgList.h"
#include "cMadeFolders.h"
#include "cInetDownload.h"
#include "cStringList.h"
#include "cUrlList.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

class ISiteLog;
class QObject;

enum class TRestriction : int32_t { reNone, rePage, reFolder };

class TSiteStripper {
public:
    TSiteStripper();
    ~TSiteStripper();
    TSiteStripper(const TSiteStripper&) = delete;
    TSiteStripper& operator=(const TSiteStripper&) = delete;

    // Fired once whenever a run (crawl or picture downloads) ends.
    std::function<void()> OnLoopExited;
    // After each picture that was saved.
    std::function<void(TImgTag& Image, const QString& Speed)> OnDownloadImg;

    TUrlList Pages;
    TImgList Images;
    QString SiteRoot;
    QString FileName = QStringLiteral("Not set ?");
    TTSL UnsuppWebsites;
    TTSL ExcludedWords;
    bool SaveImages = true;
    bool SaveWebpages = false;
    bool DownExternalImg = true;
    bool FollowSubDom = true;
    float MinResolution = 0.307f;   // megapixels
    float MaxResolution = 16.0f;
    int Depth = 5;
    bool ImediateDownload = true;
    QString StartingUrl;
    bool AddCountFile = false;
    bool AddTimeToFile = false;
    TRestriction Restriction = TRestriction::reNone;
    QString RestrictTo;             // not stored
    bool SaveInSubFolder = true;
    uint32_t ServerDelay = 5;       // ms after each page and picture
    bool SkipExistent = true;
    int MaxPagesToCollect = 50000;
    bool AbortAll = false;
    int TotalDown = 0;
    int FilteredImages = 0;
    int FailedDown = 0;
    // Longest wait for a server, per request (not stored).
    int TimeoutMs = 30000;
    // A body that flows slower than this is given up, so one dripping
    // answer cannot hold up the crawl (not stored).
    qint64 LowSpeedBytes = 2048;
    int LowSpeedMs = 1000;
    // Largest picture kept (not stored).
    qint64 PictureCap = MaxPictureBytes;
    // Most pictures one page offers (img tags and linked pictures together),
    // and most links to pages it offers; the rest is dropped and told in the
    // log (not stored). A gallery page names a few thousand.
    int MaxLinksPerPage = 20000;

    ISiteLog* Log() const { return FLog; }
    void SetLog(ISiteLog* Value);

    void Clear();
    QString OutputFolder() const;   // folder of FileName with "/", or ""
    // The folders the project's downloads made to write into (the project's
    // folder when a crawl made it), each by what it is; kept in the project.
    // A folder that was there before (the user's, whatever a page names) is
    // never among them.
    TMadeFolders MadeFolders;
    // The journal of made folders; empty without one (a program without a
    // data folder).
    QString Journal;
    // Removes the part files a cut run left where this project writes: the
    // own files of each of MadeFolders and of the journal's folders of this
    // project that are still the folders made, nothing else. On a thread of
    // its own with Later.
    int RemoveLeftPartFiles(bool Later) const;
    // The same for every project's folders in the journal (a start's), on a
    // thread of its own.
    void RemoveJournalPartFilesLater() const;
    QString ProjectName() const;

    // Runs; one at a time (a second one while Busy raises).
    void Start(const QString& StartingPage);
    void Resume();
    // Downloads the queued pictures, last found first; Quick stops at the
    // first one downloaded already.
    void DownloadImages(bool Quick);
    // Queues the failed pictures again and downloads them, also when
    // SaveImages ("Collect images") is off.
    void RedownloadFailed();
    bool Busy() const { return FRun != nullptr; }
    // AbortAll, and the request in flight is cancelled (its page or picture
    // stays queued).
    void Abort();
    // Offer the first Room pictures of a page to Images; the number the page
    // names, offered or not.
    int ExtractLinkedImges(const QString& HtmlBody, const QString& Referrer, bool FromPublicAnswer = false,
                           int Room = std::numeric_limits<int>::max());
    int ExtractImgTags(const QString& HtmlBody, const QString& Referrer, bool FromPublicAnswer = false,
                       int Room = std::numeric_limits<int>::max());
    void ProcessExcludedWords();
    bool LoadUnsupported(const QString& aFileName);
    bool CheckUnsupported(const QString& URL);
    QString ListAllURL() const;

    // Project file. Saving goes to a temporary file renamed over the old one.
    // The file keeps its addresses without their secrets (passwords,
    // "?token=..."-style values), which go to the secret store under the
    // project's own name (SecretsId); where the store takes nothing they
    // stay in the file. Saved as the project's own file, the project's
    // folders leave the journal.
    bool Save() { return SaveToFile(FileName); }
    bool SaveToFile(const QString& FullPath);
    // Reads into new lists and options and adopts them only when the whole
    // file was read; False (nothing changed) for another magic or version,
    // a missing block marker or damaged data. An unreadable file raises.
    // The secrets the store keeps for the project go back into its
    // addresses (a project from another account keeps them empty); a file
    // that held one in clear is saved again without it. The folders the
    // journal names for the project join MadeFolders.
    bool LoadFromFile(const QString& FullPath);
    // The project's name in the secret store and its key in the journal of
    // made folders: made at the first save or folder made, kept in the file
    // (where it used to keep an empty text).
    QString SecretsId;

    // The request options of the crawl with the given answer cap.
    Brix::RFetchOptions FetchOptions(qint64 MaxSize) const;

private:
    struct TRun;
    // Reads the project, its addresses through Address (called once
    // SecretsId is read).
    void ReadProject(TReadCachedStream& Stream, const TAddressText& Address);
    void WriteProject(TWriteCachedStream& Stream, const QString& FullPath, const TAddressText& Address) const;
    void AdoptFrom(TSiteStripper& Other);
    TRun& BeginRun(bool Crawl);
    void BeginCrawl();
    void Schedule(int DelayMs);
    void Step();
    bool StepImages();
    bool Guarded(TImgTag& Img, const std::function<bool()>& Work);
    bool StepPages();
    // Done returns how many ServerDelay pauses follow the answer. Options
    // may set a body sink; OnWorker runs after the request, on its worker.
    void Fetch(const QString& URL, const QString& Referer, qint64 MaxSize, bool FromPublicAnswer,
               std::function<int(const Brix::RFetchResult&)> Done,
               const std::function<void(Brix::RFetchOptions&)>& Options = {},
               std::function<void(const Brix::RFetchResult&)> OnWorker = {});
    void EndRun();
    // Folder joins MadeFolders and is noted in the journal.
    void FolderMade(const RMadeFolder& Folder);
    // The project's key in the journal: SecretsId, made when still empty.
    QString ProjectKey();
    static QString MadeFoldersJournal();

    ISiteLog* FLog = nullptr;
    std::unique_ptr<TRun> FRun;
    // Parent of the run's timers and request watchers: they die with it.
    std::unique_ptr<QObject> FSteps;
};
