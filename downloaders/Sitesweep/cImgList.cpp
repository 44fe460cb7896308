/*
 * Keeps the crawler's picture list. AddImgTag reads an img tag's src (or its largest srcset
 * candidate), width, height and alt and hands them to AddImg, which rejects a picture for a bad
 * file name, a huge size, an excluded word, an address that cannot be resolved, its host, domain
 * or folder, a duplicate, the size filters or a full budget, and stores it otherwise. FItems owns
 * the records in the order added, FUrls mirrors their addresses for the duplicate test, and FBytes
 * sums the RecordBytes estimates checked against Budget. The project block is a marker, 1024 bytes
 * of padding, a count and the storable records; Adopt moves another list's records in and points
 * them at this list's Parent.
 */
#include "cImgList.h"

#include "BrixTPU.h"
#include "SiteLog.h"
#include "cHtml.h"
#include "cInternet.h"
#include "cSiteFetch.h"
#include "cSiteStripper.h"
#include "cStreamBuff.h"

#include "Platform/CodePage.h"
#include "Platform/Errors.h"
#include "QuillCore/HTML.h"
#include "QuillCore/IO.h"

#include <utility>

namespace {
const QByteArray kMarker = QByteArrayLiteral("#ImageList");
}

// FindAttribute gives 0 for a missing attribute; otherwise '=' is searched from pos - 1 +
// Name.size(), just past the name when pos counts from 1.
QString TagAttribute(const QString& Tag, const QString& Name)
{
    const int pos = FindAttribute(Tag, Name);
    if (pos == 0)
        return {};
    qsizetype i = Tag.indexOf(QLatin1Char('='), pos - 1 + Name.size());
    if (i < 0)
        return {};
    ++i;
    while (i < Tag.size() && Tag.at(i).isSpace())
        ++i;
    if (i >= Tag.size())
        return {};
    const QChar q = Tag.at(i);
    // A quoted value runs to the matching quote, so the other quote kind may appear inside it; an
    // unclosed quote gives an empty value.
    if (q == u'"' || q == u'\'') {
        const qsizetype end = Tag.indexOf(q, i + 1);
        return end < 0 ? QString() : DecodeHtmlEntities(Tag.mid(i + 1, end - i - 1));
    }
    // An unquoted value ends at whitespace or '>'.
    qsizetype end = i;
    while (end < Tag.size() && !Tag.at(end).isSpace() && Tag.at(end) != u'>')
        ++end;
    if (end > i && Tag.at(end - 1) == u'/' && (end >= Tag.size() || Tag.at(end) == u'>'))
        --end;   // "<img src=x.jpg/>"
    return DecodeHtmlEntities(Tag.mid(i, end - i));
}

QString LargestSrcsetCandidate(const QString& Srcset)
{
    QString best;
    double bestValue = -1;
    for (const QString& part : Srcset.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList words = part.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        double value = 1;   // no descriptor: 1x
        if (words.size() > 1) {
            const QString d = words.at(1);
            bool ok = false;
            // The descriptor's last character is dropped and the rest parsed, so "800w" gives 800
            // and "2x" gives 2; a part whose number does not parse is skipped.
            value = d.left(d.size() - 1).toDouble(&ok);
            if (!ok)
                continue;
            if (d.endsWith(QLatin1Char('x')))
                value *= 1000;   // a density outranks small widths only when no widths are given
            else if (!d.endsWith(QLatin1Char('w')))
                continue;
        }
        // Strict ">": on a tie the earlier candidate wins. For "a.jpg 1x, b.jpg 2x" the scores are
        // 1000 and 2000, giving b.jpg; for "a.jpg 480w, b.jpg 800w" it is b.jpg too.
        if (value > bestValue) {
            bestValue = value;
            best = words.first();
        }
    }
    return best;
}

void TImgList::AddImg(const QString& URL, const QString& Alt, int Width, int Height, const QString& Referrer,
                      bool FromPublicAnswer)
{
    const TSiteStripper& e = *Parent;
    // The query stays in the address (it may choose the picture); the
    // file name is read without it.
    const QString url = Brix::FixProtocolRelative(URL);
    const QString name = Brix::ExtractUrlFileName(Brix::RemoveUrlParams(url), false);
    if (!HasValidFileNameChars(name)) {
        Log->AddError(QStringLiteral("Image name contains invalid characters: ") + URL);
        return;
    }
    // The product is taken in 64 bits, so 30000 x 30000 cannot overflow. 4000 x 4000 (16,000,000)
    // passes and 4001 x 4000 is ignored; an unknown size (-1 or -3) skips the test.
    if (Width > 0 && Height > 0 && qint64(Width) * qint64(Height) >= 16000001) {
        Log->AddInfo(QStringLiteral("Huge image ignored: ") + URL);
        return;
    }
    // One pass of lower case over a long address, not one per word.
    const QString lower = e.ExcludedWords.isEmpty() ? QString() : url.toLower();
    // A word matches anywhere in the address, case ignored on both sides; empty words are skipped
    // because they would match every address.
    for (const QString& word : e.ExcludedWords)
        if (!word.isEmpty() && lower.contains(word.toLower())) {
            Log->AddHint(QStringLiteral("Image in \"Excluded words\": ") + URL);
            return;
        }
    Assert(!Referrer.isEmpty(), QStringLiteral("AddImg -> PageURL is empty"));

    // Relative addresses resolve against the page that holds them.
    const QString absolute = Brix::ResolveLink(url, Referrer);
    if (absolute.isEmpty()) {
        Log->AddWarn(QStringLiteral("Invalid URL start: ") + url + QStringLiteral(".   <-  ") + URL);
        return;
    }
    // With FollowSubDom off, an empty SiteRoot excludes every picture.
    if (!e.FollowSubDom && (e.SiteRoot.isEmpty() || !Brix::SameHost(absolute, e.SiteRoot))) {
        Log->AddHint(QStringLiteral("Subdomain image excluded: ") + absolute + QStringLiteral("  <-  ") + URL);
        return;
    }
    if (!e.DownExternalImg && (e.SiteRoot.isEmpty() || !Brix::SameDomain(absolute, e.SiteRoot))) {
        Log->AddVerb(QStringLiteral("External image excluded: ") + absolute + QStringLiteral("  <-  ") + URL);
        return;
    }
    // RestrictTo is compared as a plain prefix of the address's path.
    if (e.Restriction == TRestriction::reFolder && !Brix::ExtractUrlPath(absolute).startsWith(e.RestrictTo)) {
        Log->AddInfo(QStringLiteral("File restricted because it is in diff folder: ") + absolute);
        return;
    }
    // The duplicate test uses the resolved address, so two spellings that resolve alike are kept
    // once.
    if (FUrls.contains(absolute)) {
        Log->AddVerb(QStringLiteral("Duplicate URL: ") + absolute);
        return;
    }
    auto img = std::make_unique<TImgTag>();
    img->Clear();
    img->Parent = Parent;
    img->URL = absolute;
    img->Width = Width;
    img->Height = Height;
    img->Alt = Alt;
    img->Referrer = Referrer;
    img->FromPublicAnswer = FromPublicAnswer;
    // isNotDown is set first, so a picture that passes the filters stays queued; a rejected one is
    // not kept in the list at all.
    img->Status = TImgStatus::isNotDown;
    if (img->FilterlImage())
        return;
    const qint64 bytes = RecordBytes(*img);
    // A dropped picture is counted but not logged and not put in FUrls, so a later offer of the
    // same address is tested again.
    if (FBytes + bytes > Budget) {
        ++FDropped;
        return;
    }
    // The callback runs before the record is moved into the list, so Count() is still the number
    // before it.
    if (OnImageAdded)
        OnImageAdded(*img, Count());
    FBytes += bytes;
    FUrls.insert(absolute);
    FItems.push_back(std::move(img));
}

// Sizes in UTF-16 characters are doubled to bytes. A 40-character URL with a 10-character alt and
// no local file gives sizeof(TImgTag) + 128 + 2 * (80 + 10) = sizeof + 308.
qint64 TImgList::RecordBytes(const TImgTag& Img)
{
    // The record, its slots in the list and the set, and its texts; the
    // address counts twice, for the local file named after it. The
    // referrer's text is shared by the pictures of a page.
    return qint64(sizeof(TImgTag)) + 128 + 2 * (2 * Img.URL.size() + Img.Alt.size() + Img.LocalFile.size());
}

int TImgList::TakeDropped()
{
    const int n = FDropped;
    FDropped = 0;
    return n;
}

void TImgList::AddImgTag(const QString& ImgTag, const QString& Referrer, bool FromPublicAnswer)
{
    QString src = TagAttribute(ImgTag, QStringLiteral("src"));
    if (src.trimmed().isEmpty())
        src = LargestSrcsetCandidate(TagAttribute(ImgTag, QStringLiteral("srcset")));
    src = src.trimmed();
    // A src of fewer than six characters after trimming, such as "a.png", is logged and dropped.
    if (src.size() < 6) {
        Log->AddVerb(QStringLiteral("JS image ignored: ") + ImgTag);
        return;
    }
    // A missing or non-numeric size such as "100px" gives -3, which AddImg's huge test skips.
    auto number = [&](const char* name) {
        bool ok = false;
        const int v = TagAttribute(ImgTag, QLatin1String(name)).trimmed().toInt(&ok);
        return ok ? v : -3;
    };
    const int w = number("width");
    const int h = number("height");
    AddImg(src, TagAttribute(ImgTag, QStringLiteral("alt")), w, h, Referrer, FromPublicAnswer);
}

void TImgList::Clear()
{
    // Records are destroyed last first; FUrls is cleared too, so every address may be offered
    // again.
    while (!FItems.empty())
        FItems.pop_back();
    FUrls.clear();
    FBytes = 0;
    FDropped = 0;
}

void TImgList::ResetDownloaded()
{
    Parent->TotalDown = 0;
    for (auto& img : FItems)
        if (img->Status == TImgStatus::isDownloaded)
            img->Status = TImgStatus::isNotDown;
}

int TImgList::QueueFailed()
{
    int n = 0;
    for (auto& img : FItems)
        if (img->Status == TImgStatus::isDownFailed) {
            img->Status = TImgStatus::isNotDown;
            ++n;
        }
    return n;
}

QList<TShownText> TImgList::AsCSV() const
{
    QList<TShownText> rows;
    rows.reserve(Count());
    // Rows run from the last record added to the first.
    for (int i = Count() - 1; i >= 0; --i)
        rows.append((*this)[i].AsCSV());
    return rows;
}

QStringList TImgList::AsTSL() const
{
    QStringList list;
    for (int i = Count() - 1; i >= 0; --i)
        list.append((*this)[i].URL);
    return list;
}

// One CRLF line per picture Pick accepts, in the order added, under the heading line.
QString TImgList::Listing(const char* Heading, bool Verbose, const std::function<bool(const TImgTag&)>& Pick) const
{
    QString s = QLatin1String(Heading) + QStringLiteral("\r\n");
    for (const auto& img : FItems)
        if (Pick(*img))
            s += img->URL + (Verbose ? img->Details() : QString()) + QStringLiteral("\r\n");
    return s;
}

QString TImgList::GetDownloadedImages(bool Verbose) const
{
    return Listing("DOWNLOADED IMAGES:", Verbose, [](const TImgTag& i) { return i.Status == TImgStatus::isDownloaded; });
}

QString TImgList::GetUndownloaded(bool Verbose) const
{
    return Listing("IMAGES TO DOWNLOAD:", Verbose, [](const TImgTag& i) { return i.Status == TImgStatus::isNotDown; });
}

QString TImgList::GetFailedImages(bool Verbose) const
{
    return Listing("IMAGES FAILED TO DOWNLOAD:", Verbose, [](const TImgTag& i) { return i.Status == TImgStatus::isDownFailed; });
}

QString TImgList::GetFilteredImages(bool Verbose) const
{
    return Listing("FILTERED IMAGES:", Verbose, [](const TImgTag& i) { return i.Filtered(); });
}

void TImgList::SaveToStream(TWriteCachedStream& Stream, const TAddressText& Address) const
{
    Stream.WriteStringA(kMarker);
    Stream.WritePadding(1024);
    // Only records the loader takes back, so a saved project always opens.
    int32_t n = 0;
    for (const auto& img : FItems)
        n += img->Storable() ? 1 : 0;
    Stream.WriteInteger(n);
    for (const auto& img : FItems)
        if (img->Storable())
            img->SaveToStream(Stream, Address);
}

bool TImgList::LoadFromStream(TReadCachedStream& Stream, const TAddressText& Address)
{
    const QByteArray marker = Stream.ReadStringA();
    // The padding is read before the marker test, so the stream has moved past the block's head
    // even when false is returned.
    Stream.ReadPadding(1024);
    if (marker != kMarker)
        return false;
    const int32_t count = Stream.ReadInteger();
    // A record takes at least 52 bytes.
    if (count < 0 || int64_t(count) * 52 > Stream.Remaining())
        throw EReadError(QStringLiteral("Invalid image count %1").arg(count));
    // Loaded records are appended to what the list holds, with neither the duplicate test nor the
    // Budget.
    for (int32_t i = 0; i < count; ++i) {
        auto img = std::make_unique<TImgTag>();
        img->Parent = Parent;
        img->LoadFromStream(Stream, Address);
        // A loaded record holds its own referrer text, so its size is counted, unlike in AddImg.
        FBytes += RecordBytes(*img) + 2 * img->Referrer.size();
        FUrls.insert(img->URL);
        FItems.push_back(std::move(img));
    }
    return true;
}

void TImgList::Adopt(TImgList& Other)
{
    Clear();
    // Other is cleared explicitly after the move, since a moved-from container is only left valid;
    // its FBytes becomes 0, and FDropped is not taken over.
    FItems = std::move(Other.FItems);
    FUrls = std::move(Other.FUrls);
    FBytes = std::exchange(Other.FBytes, 0);
    Other.FItems.clear();
    Other.FUrls.clear();
    for (auto& img : FItems)
        img->Parent = Parent;
}
