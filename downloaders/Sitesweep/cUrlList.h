#pragma once
// The crawler's list of web pages in the order found, each with its
// "downloaded" flag. Decides which links become pages (AddUrl), reads the
// pages the engine fetches (ProcessPage), can store a page for offline
// browsing, and reads and writes its block of the project
// file. Owned by the engine, whose options it reads through Parent; a hash
// set beside the list answers the duplicate test. The list holds at most
// the engine's MaxPagesToCollect pages and Budget bytes; a page's links
// beyond them are dropped and told in the log. Main thread only.

#include "cInetDownload.h"
#include "cStreamBuff.h"

#include "QuillCore/ShownText.h"

#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class ISiteLog;
class TSiteStripper;

struct RPage {
    QString URL;
    bool Downloaded = false;
    bool FromPublicAnswer = false;   // named by a page a public address served
    bool PublicKnown = true;         // false: read from a project saved before FromPublicAnswer was
    TShownText AsText() const;   // the shown form of URL (QuillCore/ShownText.h), + "↓" when downloaded
};

// Largest page accepted.
constexpr qint64 MaxPageBytes = qint64(32) * 1024 * 1024;

class TUrlList {
public:
    using TPageNotify = std::function<void(const RPage& Page, int Current, const QString& Speed)>;
    TPageNotify OnDownloadPage;   // Current = the page's index
    TPageNotify OnPageAdded;      // Current = the new count
    ISiteLog* Log = nullptr;
    bool Blocking = false;        // stored, no other effect
    bool GetImages = true;
    bool GetLinkedImgs = true;
    TSiteStripper* Parent = nullptr;
    // What the records may take (their estimated memory); a link beyond it
    // is dropped. Not stored.
    static constexpr qint64 DefaultBudget = qint64(16) * 1024 * 1024;
    qint64 Budget = DefaultBudget;

    int Count() const { return int(FItems.size()); }
    qint64 Bytes() const { return FBytes; }
    RPage& operator[](int i) { return *FItems[size_t(i)]; }
    const RPage& operator[](int i) const { return *FItems[size_t(i)]; }

    void Clear();
    // Link resolved against BaseUrl (the page that holds it; empty for the
    // start address). True when a page was appended; False also when the
    // list is full (MaxPagesToCollect pages or Budget bytes).
    // FromPublicAnswer: the page at BaseUrl came from a public address.
    bool AddUrl(const QString& Link, const QString& BaseUrl = QString(), bool FromPublicAnswer = false);
    // Reads the answer to the request for page Index (sent by the engine):
    // marks the page, collects its pictures and links, saves it when asked.
    void ProcessPage(int Index, const Brix::RFetchResult& Answer);
    bool AllDone() const;
    void ResetDownloaded();
    QList<TShownText> AsText() const;   // the rows (RPage::AsText), last first
    // Where a page is saved; an address ending in "/" gives "index.html".
    QString LocalPagePath(const QString& URL) const;

    // The addresses go through Address (TAddressText) both ways.
    bool LoadFromStream(TReadCachedStream& Stream, const TAddressText& Address = {});
    void SaveToStream(TWriteCachedStream& Stream, const TAddressText& Address = {}) const;
    void Adopt(TUrlList& Other);

private:
    static qint64 RecordBytes(const RPage& Page);

    std::vector<std::unique_ptr<RPage>> FItems;
    QSet<QString> FUrls;
    qint64 FBytes = 0;
    int FDropped = 0;   // links refused for a full list, while a page is read
};
