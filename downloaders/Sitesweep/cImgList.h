#pragma once
// The crawler's list of pictures: decides which offered pictures are kept
// (AddImg), reads img tags (AddImgTag), gives the text lists and exports the
// window shows and saves, and reads and writes its block of the project
// file. Owns its records; a hash set beside the list answers the duplicate
// test. The records may take Budget bytes at most: a crawl's list stays
// bounded whatever its pages name, and what did not fit is counted for
// the engine's log. Reads the engine's options through Parent. Main thread
// only.

#include "cImage.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class ISiteLog;

class TImgList {
public:
    // After a picture was accepted, with the count before it was added.
    std::function<void(TImgTag& Image, int Count)> OnImageAdded;
    ISiteLog* Log = nullptr;
    TSiteStripper* Parent = nullptr;

    // About 160,000 pictures of ordinary addresses (the estimate is above
    // what they take): more than a crawl downloads, one at a time, in a day.
    static constexpr qint64 DefaultBudget = qint64(64) * 1024 * 1024;
    // What the records may take (their estimated memory); a picture offered
    // beyond it is dropped and counted. Not stored.
    qint64 Budget = DefaultBudget;

    int Count() const { return int(FItems.size()); }
    // The estimated memory of the records.
    qint64 Bytes() const { return FBytes; }
    // Pictures dropped for the budget since the last call; the count starts again.
    int TakeDropped();
    TImgTag& operator[](int i) { return *FItems[size_t(i)]; }
    const TImgTag& operator[](int i) const { return *FItems[size_t(i)]; }

    // Offers one picture; every rejection is logged, but for a full list,
    // which only counts it (TakeDropped).
    // FromPublicAnswer: named by a page that a public address served (a
    // local address is then refused when fetched).
    void AddImg(const QString& URL, const QString& Alt, int Width, int Height, const QString& Referrer,
                bool FromPublicAnswer = false);
    // Reads src (or the largest srcset candidate), width, height and alt of
    // one "<img ...>" tag and offers the picture.
    void AddImgTag(const QString& ImgTag, const QString& Referrer, bool FromPublicAnswer = false);

    void Clear();
    // TotalDown := 0 and every downloaded picture queued again.
    void ResetDownloaded();
    // Every failed picture queued again (the engine's RedownloadFailed
    // fetches them); the count queued.
    int QueueFailed();

    QList<TShownText> AsCSV() const;   // the rows (TImgTag::AsCSV), last first
    QStringList AsTSL() const;    // all URLs, last first
    QString GetDownloadedImages(bool Verbose) const;
    QString GetUndownloaded(bool Verbose) const;
    QString GetFailedImages(bool Verbose) const;
    QString GetFilteredImages(bool Verbose) const;

    // The "#ImageList" block; False for a wrong marker. Damaged data raises.
    // The addresses go through Address (TAddressText) both ways.
    bool LoadFromStream(TReadCachedStream& Stream, const TAddressText& Address = {});
    void SaveToStream(TWriteCachedStream& Stream, const TAddressText& Address = {}) const;

    // Takes over the records of Other (their Parent becomes this list's).
    void Adopt(TImgList& Other);

private:
    QString Listing(const char* Heading, bool Verbose, const std::function<bool(const TImgTag&)>& Pick) const;

    static qint64 RecordBytes(const TImgTag& Img);

    std::vector<std::unique_ptr<TImgTag>> FItems;
    QSet<QString> FUrls;
    qint64 FBytes = 0;
    int FDropped = 0;
};

// The address of the largest candidate of a srcset text ("a.jpg 1x, b.jpg 2x"
// or widths "a.jpg 480w, b.jpg 800w"); empty when none.
QString LargestSrcsetCandidate(const QString& Srcset);
// The value of an attribute of a tag, quoted or not, its character
// references ("&amp;") decoded as the page's reader would; empty when missing.
QString TagAttribute(const QString& Tag, const QString& Name);
