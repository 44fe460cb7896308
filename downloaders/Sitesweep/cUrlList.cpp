/*
 * Keeps the crawler's page list. AddUrl resolves a link, filters it by domain, excluded words and
 * duplicates, and appends it while the count and byte budget allow. ProcessPage reads a fetched
 * page, passes its pictures to the engine and feeds its links back through AddUrl. SaveToStream
 * and LoadFromStream write and read the list's block of the project file. FItems keeps the order
 * found, FUrls answers the duplicate test and FBytes sums RecordBytes over every record, so all
 * three change together in Clear, AddUrl, LoadFromStream and Adopt.
 */
#include "cUrlList.h"

#include "BrixTPU.h"
#include "SiteLog.h"
#include "cHtml.h"
#include "cInternet.h"
#include "cSiteFetch.h"
#include "cSiteStripper.h"
#include "cStreamBuff.h"

#include "Platform/CodePage.h"
#include "Platform/Errors.h"
#include "QuillCore/IO.h"


#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include <utility>

namespace {
// Written at the head of the block and checked by LoadFromStream before anything else is read.
const QByteArray kMarker = QByteArrayLiteral("Pages");
}

TShownText RPage::AsText() const
{
    return TShownText::Address(URL, Downloaded ? QStringLiteral("\u2193") : QString());
}

void TUrlList::Clear()
{
    while (!FItems.empty())
        FItems.pop_back();
    FUrls.clear();
    // The byte sum goes to zero with the records, or the budget test in AddUrl would keep counting
    // pages that are gone.
    FBytes = 0;
}

// An estimate rather than a measure. For example, a 40-character address gives sizeof(RPage) + 128
// + 80 bytes, since each UTF-16 character takes 2 bytes.
qint64 TUrlList::RecordBytes(const RPage& Page)
{
    // The record, its slots in the list and the set, and its address.
    return qint64(sizeof(RPage)) + 128 + 2 * Page.URL.size();
}

bool TUrlList::AddUrl(const QString& Link, const QString& BaseUrl, bool FromPublicAnswer)
{
    // A bare slash or hash names no new page, so it is refused before resolving.
    if (Link == QLatin1String("/") || Link == QLatin1String("#"))
        return false;
    const QString url = Brix::ResolveLink(Link, BaseUrl);
    if (url.isEmpty()) {
        Log->AddVerb(QStringLiteral("Invalid URL start: ") + Link);
        return false;
    }
    // An empty SiteRoot refuses every link, the start address included, so it must be set before
    // the first AddUrl.
    if (Parent->SiteRoot.isEmpty() || !Brix::SameDomain(url, Parent->SiteRoot)) {
        Log->AddVerb(QStringLiteral("External page excluded: ") + url);
        return false;
    }
    // Empty words are skipped, because an empty word would match every address.
    for (const QString& word : Parent->ExcludedWords)
        if (!word.isEmpty() && url.contains(word, Qt::CaseInsensitive)) {
            Log->AddHint(QStringLiteral("Page in \"Excluded words\": ") + word + QStringLiteral("  ->  ") + url);
            return false;
        }
    // The test compares resolved forms, so two spellings that resolve alike count once.
    if (FUrls.contains(url))
        return false;
    auto page = std::make_unique<RPage>();
    page->URL = url;
    page->FromPublicAnswer = FromPublicAnswer;
    const qint64 bytes = RecordBytes(*page);
    // The start address is always taken.
    if (!BaseUrl.isEmpty() && (Count() >= Parent->MaxPagesToCollect || FBytes + bytes > Budget)) {
        ++FDropped;
        return false;
    }
    FBytes += bytes;
    FUrls.insert(url);
    FItems.push_back(std::move(page));
    // Runs after the record is appended, so Count() already includes it.
    if (OnPageAdded)
        OnPageAdded(*FItems.back(), Count(), QString());
    return true;
}

void TUrlList::ProcessPage(int Index, const Brix::RFetchResult& r)
{
    TSiteStripper& e = *Parent;
    const QString url = (*this)[Index].URL;
    // An empty body also counts as a failure; the page is not marked downloaded.
    if (!r.Ok || r.Data.isEmpty()) {
        Log->AddError(QStringLiteral("Cannot download ") + url
                      + (r.Error.isEmpty() ? QString() : QStringLiteral("  (") + r.Error + QLatin1Char(')'))
                      + QStringLiteral("    Please check your Internet connection AND your antivirus/firewall. Also the web site "
                                       "may be down or it may be blocking you (too many downloads)."));
        Brix::BeepError();
        return;
    }
    const QString text = Brix::PageText(r.Data, r.Charset);
    // Links resolve against the address the page was finally served from.
    const QString base = r.FinalUrl.isEmpty() ? url : r.FinalUrl;
    (*this)[Index].Downloaded = true;
    if (OnDownloadPage)
        OnDownloadPage((*this)[Index], Index, Brix::DownloadSpeedText(text.size()));

    // One page offers at most MaxLinksPerPage pictures and as many pages,
    // so that it cannot fill the crawl's lists or its log alone.
    const int most = e.MaxLinksPerPage;
    int named = 0;
    // named counts what the page names, not what was accepted, and the img tags get only the room
    // the linked pictures left. Example: with most = 20000 and 15000 linked pictures,
    // ExtractImgTags gets room 5000; if it names 8000, named is 23000 and 3000 are reported as
    // dropped.
    if (GetLinkedImgs)
        named += e.ExtractLinkedImges(text, base, r.FromPublicAddress, most);
    if (GetImages)
        named += e.ExtractImgTags(text, base, r.FromPublicAddress, qMax(0, most - named));
    if (named > most)
        Log->AddWarn(QStringLiteral("%1 pictures named by %2 dropped: a page offers %3 at most")
                         .arg(named - most).arg(url).arg(most));
    // These are the pictures the full picture list refused, reported apart from the per-page cap
    // above.
    if (const int dropped = e.Images.TakeDropped())
        Log->AddWarn(QStringLiteral("%1 pictures named by %2 dropped: the picture list is full (%3 pictures, %4 MB)")
                         .arg(dropped).arg(url).arg(e.Images.Count()).arg(e.Images.Bytes() >> 20));

    // With rePage, no links are followed and only pages already listed are crawled.
    if (e.Restriction != TRestriction::rePage) {
        // Links are read one at a time: a page of a million links makes no
        // list of them.
        int links = 0;
        // Zeroed before and after the walk, so the count covers only this page's refusals.
        FDropped = 0;
        Brix::ForEachLink(text, [&](const QString& Link) {
            // Links past the cap are still counted, so the warning below can tell how many were
            // skipped.
            if (!Brix::IsWebPageLink(Link) || ++links > most)
                return true;
            // The full-list test is repeated here so that each refused link is counted even when
            // AddUrl is never called.
            if (Count() >= e.MaxPagesToCollect || FBytes >= Budget)
                ++FDropped;
            else
                AddUrl(Link, base, r.FromPublicAddress);
            return true;
        });
        if (links > most)
            Log->AddWarn(QStringLiteral("%1 links of %2 not followed: a page offers %3 at most")
                             .arg(links - most).arg(url).arg(most));
        if (FDropped > 0)
            Log->AddWarn(QStringLiteral("%1 links of %2 not followed: the page list is full (%3 pages, %4 MB)")
                             .arg(FDropped).arg(url).arg(Count()).arg(FBytes >> 20));
        FDropped = 0;
    }

    // Line ends are made uniform: every CRLF and lone CR first becomes LF, then every LF becomes
    // CRLF, so no CR CR LF can appear.
    if (e.SaveWebpages) {
        QString page = text;
        page.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        page.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        // An empty path writes nothing, and a folder that cannot be made skips the page without a
        // message.
        const QString file = LocalPagePath(url);
        if (!file.isEmpty() && TryForceDirectories(QFileInfo(file).absolutePath())) {
            QString why;
            // The saved copy has its links made relative to the page's address and is written as
            // UTF-8.
            if (!Brix::WriteFileReplacing(file, Brix::MakeLinksRelative(page, url).toUtf8(), why))
                Log->AddError(QStringLiteral("Cannot write ") + file + QStringLiteral(": ") + why);
        }
    }
}

bool TUrlList::AllDone() const
{
    // An empty list counts as done.
    for (const auto& p : FItems)
        if (!p->Downloaded)
            return false;
    return true;
}

void TUrlList::ResetDownloaded()
{
    for (auto& p : FItems)
        p->Downloaded = false;
}

QList<TShownText> TUrlList::AsText() const
{
    QList<TShownText> rows;
    rows.reserve(Count());
    // Built from the end, so the newest page is the first row.
    for (int i = Count() - 1; i >= 0; --i)
        rows.append((*this)[i].AsText());
    return rows;
}

QString TUrlList::LocalPagePath(const QString& URL) const
{
    const TSiteStripper& e = *Parent;
    // Precondition: pages are only saved into the project's subfolder layout.
    Assert(e.SaveInSubFolder, QStringLiteral("SaveInSubFolder must be active when you save webpages to disk!"));
    const QString output = e.OutputFolder();
    const QString local = Brix::UrlToLocalPath(URL);
    QString name = Brix::UrlNameFile(URL);
    if (name.isEmpty())
        name = QStringLiteral("index.html");
    // One rule for local names: escapes decoded, then one safe segment.
    const QString safe = Brix::LocalName(name);
    // A name the rule had to change is still saved, under its safe form, with a warning.
    if (safe != Brix::DecodeNameEscapes(name))
        Log->AddWarn(QStringLiteral("Invalid webpage filename for: ") + URL);
    name = safe;
    // Everything up to the local path's last slash becomes the folder; "a/b/page.html" gives
    // output + "a/b/", and a path without a slash gives output itself.
    const QString folder = output + local.left(local.lastIndexOf(QLatin1Char('/')) + 1);
    QString result = Brix::PathInside(output, folder, name);
    // When no path inside the output folder comes out, the page goes to a random ten-character
    // name under "down noname/".
    if (result.isEmpty()) {
        Log->AddError(QStringLiteral("Cannot compute filename for ") + URL);
        result = Brix::PathInside(output, output + QStringLiteral("down noname/"), Brix::RandomString(10, 10) + QStringLiteral(".html"));
    }
    return result;
}

void TUrlList::SaveToStream(TWriteCachedStream& Stream, const TAddressText& Address) const
{
    Stream.WriteChars(kMarker);
    // Only records the loader takes back, so a saved project always opens.
    int32_t n = 0;
    for (const auto& p : FItems)
        n += Brix::IsHttp(p->URL) ? 1 : 0;
    // Only http records are counted, matching the loop below that skips the rest, so count and
    // records agree.
    Stream.WriteInteger(n);
    Stream.WriteBoolean(Blocking);
    // A reserved field, which LoadFromStream reads and discards.
    Stream.WriteInteger(0);
    Stream.WriteBoolean(GetImages);
    Stream.WriteBoolean(GetLinkedImgs);
    Stream.WritePadding(1024);
    for (const auto& p : FItems) {
        if (!Brix::IsHttp(p->URL))
            continue;
        // Addresses the 1252 table cannot hold are kept percent-encoded.
        const QString url = IsAnsiRepresentable(p->URL) ? p->URL : QString::fromLatin1(QUrl(p->URL).toEncoded());
        Stream.WriteStringA(ToAnsi(AddressText(Address, url)));
        Stream.WriteBoolean(p->Downloaded);
        Stream.WriteBoolean(p->FromPublicAnswer);
        Stream.WriteBoolean(true);   // the flag before is stored (older projects hold padding there)
        Stream.WritePadding(30);
    }
    Stream.WritePadding(1024);
}

bool TUrlList::LoadFromStream(TReadCachedStream& Stream, const TAddressText& Address)
{
    // A short stream or a different marker returns False with the list unchanged; damage found
    // later raises EReadError instead.
    if (Stream.Remaining() < kMarker.size() || Stream.ReadChars(int(kMarker.size())) != kMarker)
        return false;
    const int32_t count = Stream.ReadInteger();
    Blocking = Stream.ReadBoolean();
    Stream.ReadInteger();
    GetImages = Stream.ReadBoolean();
    GetLinkedImgs = Stream.ReadBoolean();
    Stream.ReadPadding(1024);
    // A record takes at least 37 bytes.
    if (count < 0 || int64_t(count) * 37 > Stream.Remaining())
        throw EReadError(QStringLiteral("Invalid page count %1").arg(count));
    for (int32_t i = 0; i < count; ++i) {
        auto page = std::make_unique<RPage>();
        page->URL = AddressText(Address, FromAnsi(Stream.ReadStringA()));
        page->Downloaded = Stream.ReadBoolean();
        page->FromPublicAnswer = Stream.ReadBoolean();
        // Older projects hold a zero padding byte here, so PublicKnown reads false for them.
        page->PublicKnown = Stream.ReadBoolean();
        Stream.ReadPadding(30);
        // SaveToStream writes only http records, so any other address means the data is damaged.
        if (!Brix::IsHttp(page->URL))
            throw EReadError(QStringLiteral("Invalid page address in the project"));
        // Records are appended to what the list already holds and count towards FBytes, without
        // AddUrl's duplicate or budget tests.
        FBytes += RecordBytes(*page);
        FUrls.insert(page->URL);
        FItems.push_back(std::move(page));
    }
    Stream.ReadPadding(1024);
    return true;
}

void TUrlList::Adopt(TUrlList& Other)
{
    // Takes over the other list's records, set and byte sum, and leaves Other empty with zero
    // bytes.
    Clear();
    FItems = std::move(Other.FItems);
    FUrls = std::move(Other.FUrls);
    FBytes = std::exchange(Other.FBytes, 0);
    Other.FItems.clear();
    Other.FUrls.clear();
    Blocking = Other.Blocking;
    GetImages = Other.GetImages;
    GetLinkedImgs = Other.GetLinkedImgs;
}
