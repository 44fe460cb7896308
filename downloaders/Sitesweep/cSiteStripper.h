#pragma once
// TSiteStripper: Sitesweep's crawl engine. Crawls one web site in passes
// from a start address, collects its pages (TUrlList) and the pictures
// found on them (TImgList), downloads the accepted pictures into the folder
// of the project file and keeps everything in a ".SWP" project.
//
// Owned by the main window, which copies its controls into the fields,
// starts and stops the crawl and shows progress through the events. Runs
// on the main thread: each request runs on a worker while the engine waits
// in a local event loop, so the window repaints and its Stop (which only
// sets AbortAll) works. The window must neither start a second crawl nor
// free the engine while one runs. Requests go out one at a time.

#include "cImgList.h"
#include "cInetDownload.h"
#include "cStringList.h"
#include "cUrlList.h"

#include <QString>
#include <cstdint>
#include <functional>

class ISiteLog;

enum class TRestriction : int32_t { reNone, rePage, reFolder };

class TSiteStripper {
public:
    TSiteStripper();
    ~TSiteStripper();
    TSiteStripper(const TSiteStripper&) = delete;
    TSiteStripper& operator=(const TSiteStripper&) = delete;

    // Fired once whenever a crawl or a single-picture download ends.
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

    ISiteLog* Log() const { return FLog; }
    void SetLog(ISiteLog* Value);

    void Clear();
    QString OutputFolder() const;   // folder of FileName with "/", or ""
    QString ProjectName() const;

    void Start(const QString& StartingPage);
    void Resume();
    void DownloadImages(bool Quick);
    int ExtractLinkedImges(const QString& HtmlBody, const QString& Referrer);
    int ExtractImgTags(const QString& HtmlBody, const QString& Referrer);
    void ProcessExcludedWords();
    bool LoadUnsupported(const QString& aFileName);
    bool CheckUnsupported(const QString& URL);
    QString ListAllURL() const;

    // Project file. Saving goes to a temporary file renamed over the old one.
    bool Save() { return SaveToFile(FileName); }
    bool SaveToFile(const QString& FullPath);
    // Reads into new lists and options and adopts them only when the whole
    // file was read; False (nothing changed) for another magic or version,
    // a missing block marker or damaged data. An unreadable file raises.
    bool LoadFromFile(const QString& FullPath);

    // The request options of the crawl with the given answer cap.
    Brix::RFetchOptions FetchOptions(qint64 MaxSize) const;
    // ServerDelay with the event loop running, or one pass over pending events.
    void PauseAfterDownload() const;

private:
    void ReadProject(TReadCachedStream& Stream);
    void AdoptFrom(TSiteStripper& Other);

    ISiteLog* FLog = nullptr;
};
