#include "cSiteStripper.h"

#include "BrixTPU.h"
#include "SiteLog.h"
#include "cHtml.h"
#include "cInternet.h"
#include "cStreamBuff.h"

#include "Platform/Errors.h"
#include "QuillCore/IO.h"
#include "QuillCore/TextFile.h"
#include "QuillVcl/Common/IO.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
const QByteArray kMagic = QByteArrayLiteral("SWP");
constexpr uint16_t kVersion = 4;

class TReadError : public EReadError { using EReadError::EReadError; };
}  // namespace

TSiteStripper::TSiteStripper()
{
    Pages.Parent = this;
    Images.Parent = this;
    UnsuppWebsites << QStringLiteral("www.pinterest.com") << QStringLiteral("www.instagram.com")
                   << QStringLiteral("www.facebook.com");
    ExcludedWords << QStringLiteral("banner") << QStringLiteral("adverti") << QStringLiteral("thumb")
                  << QStringLiteral("search") << QStringLiteral("cache") << QStringLiteral("javascript");
    StartingUrl = QStringLiteral("https://commons.wikimedia.org/wiki/Category:Featured_pictures_of_landscapes");
    Clear();
}

TSiteStripper::~TSiteStripper() = default;

void TSiteStripper::SetLog(ISiteLog* Value)
{
    FLog = Value;
    Images.Log = Value;
    Pages.Log = Value;
}

void TSiteStripper::Clear()
{
    AbortAll = false;
    TotalDown = FilteredImages = FailedDown = 0;
    Pages.Clear();
    Images.Clear();
}

QString TSiteStripper::OutputFolder() const
{
    if (FileName.isEmpty() || !FileName.startsWith(QLatin1Char('/')))
        return {};
    return ExtractFolderChecked(FileName, true);
}

QString TSiteStripper::ProjectName() const { return QFileInfo(FileName).completeBaseName(); }

Brix::RFetchOptions TSiteStripper::FetchOptions(qint64 MaxSize) const
{
    Brix::RFetchOptions o;
    o.MaxSize = MaxSize;
    o.TimeoutMs = TimeoutMs;
    return o;
}

void TSiteStripper::PauseAfterDownload() const
{
    if (ServerDelay > 0)
        Brix::PumpingDelay(ServerDelay);
    else if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents();
}

void TSiteStripper::Start(const QString& StartingPage)
{
    AbortAll = false;
    Assert(FLog != nullptr, QStringLiteral("Log not set!"));
    bool handedToResume = false;
    try {
        const QString start = Brix::TrimEnters(StartingPage).trimmed();
        if (!start.isEmpty() && CheckUnsupported(start)) {
            if (OnLoopExited)
                OnLoopExited();
            return;
        }
        Clear();
        // "www.host/..." gets its scheme, so that it is a crawlable address.
        StartingUrl = Brix::IsUrl(start) && !Brix::IsHttp(start) ? Brix::AddHttpPrefix(start) : start;
        SiteRoot = StartingUrl.isEmpty() ? QString() : Brix::ExtractSiteRoot(StartingUrl);
        if (Brix::IsHttp(StartingUrl) && Brix::IsImage(Brix::RemoveUrlParams(StartingUrl))) {
            Images.AddImg(StartingUrl, QString(), -3, -3, StartingUrl);
            DownloadImages(false);
        } else if (Brix::IsHttp(StartingUrl)) {
            if (Pages.AddUrl(StartingUrl))
                StartingUrl = Pages[0].URL;   // cleaned ("/../" resolved)
            handedToResume = true;
            Resume();
            return;
        } else {
            Brix::MessageError(QStringLiteral("Invalid URL: ") + StartingPage);
        }
    } catch (...) {
        if (!handedToResume && OnLoopExited)
            OnLoopExited();
        throw;
    }
    if (OnLoopExited)
        OnLoopExited();
}

void TSiteStripper::Resume()
{
    QElapsedTimer clock;
    clock.start();
    ProcessExcludedWords();
    AbortAll = false;
    struct Final {
        TSiteStripper& e;
        QElapsedTimer& clock;
        ~Final()
        {
            if (e.FLog) {
                e.FLog->AddInfo(QStringLiteral("Total pages: ") + QString::number(e.Pages.Count()));
                e.FLog->AddInfo(QStringLiteral("Done in ") + Brix::ShowTimeNice(clock.elapsed() / 1000));
            }
            if (e.OnLoopExited) {
                try {
                    e.OnLoopExited();
                } catch (...) {
                    // The crawl's own outcome is what the caller sees.
                }
            }
        }
    } final{*this, clock};

    SiteRoot = StartingUrl.isEmpty() ? QString() : Brix::ExtractSiteRoot(StartingUrl);
    Assert(Pages.GetLinkedImgs || Pages.GetImages, QStringLiteral("Choose internal or linked images!"));
    // A project without a folder ("Not set ?") gets the same box as a folder
    // that cannot be made.
    const QString output = OutputFolder();
    if (output.isEmpty()) {
        Brix::MessageError(QStringLiteral("Cannot create folder: ") + FileName
                           + QStringLiteral("\r\nProbably you are trying to write to a folder to which you don't have "
                                            "write permissions, or, the folder you want to create is invalid."));
        return;
    }
    if (!ForceDirectoriesMsg(output))
        return;
    if (Pages.Count() == 0 && Images.Count() == 0) {
        Brix::MessageError(QStringLiteral("Nothing to download! All items filtered?"));
        return;
    }
    if (ImediateDownload)
        DownloadImages(false);
    if (AbortAll)
        return;

    int pass = 0;
    do {
        const int n = Pages.Count();
        for (int i = n - 1; i >= 0; --i) {
            if (Pages[i].Downloaded)
                continue;
            Pages.ProcessPage(i);
            if (ImediateDownload)
                DownloadImages(true);
            if (AbortAll)
                return;
        }
        ++pass;
    } while (pass < Depth && !Pages.AllDone());

    DownloadImages(false);
}

void TSiteStripper::DownloadImages(bool Quick)
{
    if (!SaveImages)
        return;
    for (int i = Images.Count() - 1; i >= 0; --i) {
        TImgTag& img = Images[i];
        if (Quick && img.Status == TImgStatus::isDownloaded)
            break;
        Assert(img.Status != TImgStatus::isUnkown, QStringLiteral("Images[i].Status = isUnkown"));
        if (img.Status == TImgStatus::isNotDown)
            img.Download();
        if (AbortAll)
            break;
    }
}

int TSiteStripper::ExtractLinkedImges(const QString& HtmlBody, const QString& Referrer)
{
    int count = 0;
    for (const QString& tag : Brix::ExtractLinkTags(HtmlBody)) {
        const QString target = TagAttribute(tag, QStringLiteral("href")).trimmed();
        if (target.isEmpty() || !Brix::IsImage(Brix::RemoveUrlParams(target)))
            continue;
        Images.AddImg(target, QString(), -3, -3, Referrer);
        ++count;
    }
    return count;
}

int TSiteStripper::ExtractImgTags(const QString& HtmlBody, const QString& Referrer)
{
    // Lower case unit by unit, so positions match the original text.
    QString lower = HtmlBody;
    for (QChar& c : lower)
        c = c.toLower();
    int count = 0;
    qsizetype p = lower.indexOf(QLatin1String("<img "));
    while (p >= 0) {
        const qsizetype close = lower.indexOf(QLatin1Char('>'), p + 6);
        qsizetype next;
        if (close >= 0) {
            Images.AddImgTag(HtmlBody.mid(p, close - p + 1), Referrer);
            ++count;
            next = close + 1;
        } else {
            next = p + 3;
        }
        p = lower.indexOf(QLatin1String("<img "), next);
    }
    return count;
}

void TSiteStripper::ProcessExcludedWords()
{
    ExcludedWords.RemoveEmptyLines();
    ExcludedWords.RemoveDuplicates();
    ExcludedWords.Trim();
}

bool TSiteStripper::LoadUnsupported(const QString& aFileName)
{
    if (!QFileInfo::exists(aFileName))
        return false;
    UnsuppWebsites = TTSL(StringListFromFile(aFileName));
    return true;
}

bool TSiteStripper::CheckUnsupported(const QString& URL)
{
    for (const QString& site : UnsuppWebsites) {
        if (site.trimmed().isEmpty())
            continue;
        if (Brix::SameHost(URL, site.trimmed())) {
            Brix::MessageInfo(URL + QStringLiteral(" cannot be downloaded automatically because it requires user interraction!"));
            return true;
        }
    }
    return false;
}

QString TSiteStripper::ListAllURL() const
{
    QString s;
    for (int i = Images.Count() - 1; i >= 0; --i)
        s += Images[i].URL + QStringLiteral("\r\n");
    return s;
}

/* -------------------------------------------------------------- project */

bool TSiteStripper::SaveToFile(const QString& FullPath)
{
    const QFileInfo fi(FullPath);
    const QString temp = fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".tmp-")
                         + Brix::RandomString(8, 0);
    try {
        TWriteCachedStream s(temp);
        s.MagicNo = kMagic;
        s.WriteMagicVer(kVersion);
        s.WriteStringU(StartingUrl);
        s.WriteStringU(SiteRoot);
        s.WriteStringU(QString());
        s.WriteStringU(FullPath);
        s.WriteBoolean(SaveWebpages);
        s.WriteBoolean(DownExternalImg);
        s.WriteSingle(MinResolution);
        s.WriteBoolean(AddCountFile);
        s.WriteBoolean(AddTimeToFile);
        s.WriteInteger(MaxPagesToCollect);
        s.WriteBoolean(SaveInSubFolder);
        s.WriteCardinal(ServerDelay);
        s.WriteBoolean(SkipExistent);
        s.WriteInteger(TotalDown);
        s.WriteInteger(Depth);
        s.WriteStringU(ExcludedWords.Text());
        s.WriteInteger(FilteredImages);
        s.WriteInteger(FailedDown);
        s.WriteSingle(MaxResolution);
        s.WriteInteger(int32_t(Restriction));
        s.WriteBoolean(ImediateDownload);
        s.WriteBoolean(SaveImages);
        s.WriteBoolean(FollowSubDom);
        s.WritePadding(1001);
        Pages.SaveToStream(s);
        Images.SaveToStream(s);
        s.Flush();
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    // The new project reaches the disk before it replaces the old one.
    {
        QFile f(temp);
        if (f.open(QIODevice::ReadWrite))
            ::fsync(f.handle());
    }
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(FullPath).constData()) != 0) {
        QFile::remove(temp);
        throw EWriteError(QStringLiteral("Cannot create ") + FullPath + QStringLiteral(".\r\n")
                          + QString::fromLocal8Bit(std::strerror(errno)));
    }
    return true;
}

void TSiteStripper::ReadProject(TReadCachedStream& s)
{
    StartingUrl = s.ReadStringU();
    s.ReadStringU();   // site root, recomputed at every start
    s.ReadStringU();   // reserved
    FileName = s.ReadStringU();
    SaveWebpages = s.ReadBoolean();
    DownExternalImg = s.ReadBoolean();
    MinResolution = s.ReadSingle();
    AddCountFile = s.ReadBoolean();
    AddTimeToFile = s.ReadBoolean();
    MaxPagesToCollect = s.ReadInteger();
    SaveInSubFolder = s.ReadBoolean();
    ServerDelay = s.ReadCardinal();
    SkipExistent = s.ReadBoolean();
    TotalDown = s.ReadInteger();
    Depth = s.ReadInteger();
    ExcludedWords.SetText(s.ReadStringU());
    FilteredImages = s.ReadInteger();
    FailedDown = s.ReadInteger();
    MaxResolution = s.ReadSingle();
    const int32_t restriction = s.ReadInteger();
    if (restriction < 0 || restriction > int32_t(TRestriction::reFolder))
        throw TReadError(QStringLiteral("Invalid restriction %1").arg(restriction));
    Restriction = TRestriction(restriction);
    ImediateDownload = s.ReadBoolean();
    SaveImages = s.ReadBoolean();
    FollowSubDom = s.ReadBoolean();
    s.ReadPadding(1001);
    if (!Pages.LoadFromStream(s))
        throw TReadError(QStringLiteral("The page list is missing"));
    if (!Images.LoadFromStream(s))
        throw TReadError(QStringLiteral("The image list is missing"));
}

void TSiteStripper::AdoptFrom(TSiteStripper& o)
{
    StartingUrl = o.StartingUrl;
    FileName = o.FileName;
    SaveWebpages = o.SaveWebpages;
    DownExternalImg = o.DownExternalImg;
    MinResolution = o.MinResolution;
    AddCountFile = o.AddCountFile;
    AddTimeToFile = o.AddTimeToFile;
    MaxPagesToCollect = o.MaxPagesToCollect;
    SaveInSubFolder = o.SaveInSubFolder;
    ServerDelay = o.ServerDelay;
    SkipExistent = o.SkipExistent;
    TotalDown = o.TotalDown;
    Depth = o.Depth;
    ExcludedWords = o.ExcludedWords;
    FilteredImages = o.FilteredImages;
    FailedDown = o.FailedDown;
    MaxResolution = o.MaxResolution;
    Restriction = o.Restriction;
    ImediateDownload = o.ImediateDownload;
    SaveImages = o.SaveImages;
    FollowSubDom = o.FollowSubDom;
    Pages.Adopt(o.Pages);
    Images.Adopt(o.Images);
}

bool TSiteStripper::LoadFromFile(const QString& FullPath)
{
    TReadCachedStream s(FullPath);   // raises "Cannot open ..."
    s.MagicNo = kMagic;
    if (s.ReadMagicVer() != kVersion)
        return false;
    TSiteStripper loaded;
    loaded.SetLog(FLog);
    try {
        loaded.ReadProject(s);
    } catch (const EStreamError& e) {
        if (FLog)
            FLog->AddError(QStringLiteral("Cannot load the project ") + FullPath + QStringLiteral(": ") + e.Message());
        return false;
    } catch (const Exception& e) {
        if (FLog)
            FLog->AddError(QStringLiteral("Cannot load the project ") + FullPath + QStringLiteral(": ") + e.Message());
        return false;
    }
    if (loaded.FileName.endsWith(QLatin1Char('/')) || loaded.FileName.isEmpty()
        || QFileInfo(loaded.FileName).fileName().isEmpty())
        loaded.FileName += QStringLiteral("Project.SWP");
    AdoptFrom(loaded);
    return true;
}
