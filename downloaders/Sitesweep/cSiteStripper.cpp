#include "cSiteStripper.h"

#include "BrixTPU.h"
#include "SiteLog.h"
#include "cHtml.h"
#include "cInternet.h"
#include "cSiteFetch.h"
#include "cStreamBuff.h"

#include "Platform/Errors.h"
#include "Platform/PartFiles.h"
#include "QuillCore/HTML.h"
#include "QuillCore/IO.h"
#include "QuillCore/Internet.h"
#include "QuillCore/SecretText.h"
#include "QuillCore/ShownUrl.h"
#include "QuillCore/TextFile.h"
#include "QuillCore/UrlSecrets.h"
#include "QuillVcl/Common/IO.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "Platform/LongWorkPool.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <limits>
#include <optional>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
const QByteArray kMagic = QByteArrayLiteral("SWP");
constexpr uint16_t kVersion = 4;
const QByteArray kFoldersMarker = QByteArrayLiteral("#MadeFolders");

class TReadError : public EReadError { using EReadError::EReadError; };
}  // namespace

enum class TStage { Images, Pages, Done };

struct TSiteStripper::TRun {
    bool Crawl = false;             // logs the totals at its end
    TStage Stage = TStage::Done;
    // The picture sweep: next index (downward), Quick, and the stage after it.
    int Img = -1;
    bool Quick = false;
    TStage AfterImages = TStage::Done;
    // The page passes: pass number and next page index (downward).
    int Pass = 0;
    int Page = -1;
    bool Waiting = false;           // a request or a pause is pending
    QElapsedTimer Clock;
    std::shared_ptr<std::atomic_bool> Cancel = std::make_shared<std::atomic_bool>(false);
};

TSiteStripper::TSiteStripper() : Journal(MadeFoldersJournal()), FSteps(std::make_unique<QObject>())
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

TSiteStripper::~TSiteStripper()
{
    // The request in flight gives up; its answer reaches no one.
    if (FRun)
        FRun->Cancel->store(true);
}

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

void TSiteStripper::FolderMade(const RMadeFolder& Folder)
{
    // Noted at once: a run killed before the project is saved still names it.
    if (MadeFolders.Add(Folder))
        NoteMadeFolder(Journal, ProjectKey(), Folder);
}

QString TSiteStripper::ProjectKey()
{
    if (SecretsId.isEmpty())
        SecretsId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return SecretsId;
}

// Without a program (a library's test) there is no data folder and no journal.
QString TSiteStripper::MadeFoldersJournal()
{
    const QString name = Brix::AppName();
    if (name.isEmpty() || !HasValidFileNameChars(name))
        return {};
    return Brix::AppDataFolder() + QStringLiteral("Made folders.txt");
}

int TSiteStripper::RemoveLeftPartFiles(bool Later) const
{
    TMadeFolders folders = MadeFolders;
    if (!SecretsId.isEmpty())
        for (const RMadeFolder& f : JournalMadeFolders(Journal, SecretsId))
            folders.Add(f);
    if (Later) {
        RemoveLeftPartFilesInMadeLater(folders.Items());
        return 0;
    }
    return RemoveLeftPartFilesInMade(folders.Items());
}

void TSiteStripper::RemoveJournalPartFilesLater() const
{
    TMadeFolders folders;
    for (const RMadeFolder& f : JournalMadeFolders(Journal, QString()))
        folders.Add(f);
    RemoveLeftPartFilesInMadeLater(folders.Items());
}

QString TSiteStripper::ProjectName() const { return QFileInfo(FileName).completeBaseName(); }

Brix::RFetchOptions TSiteStripper::FetchOptions(qint64 MaxSize) const
{
    Brix::RFetchOptions o;
    o.MaxSize = MaxSize;
    o.TimeoutMs = TimeoutMs;
    o.LowSpeedBytes = LowSpeedBytes;
    o.LowSpeedMs = LowSpeedMs;
    return o;
}

/* ------------------------------------------------------------------ runs */

TSiteStripper::TRun& TSiteStripper::BeginRun(bool Crawl)
{
    Assert(!Busy(), QStringLiteral("A crawl is already running!"));
    Assert(QCoreApplication::instance() != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread(),
           QStringLiteral("Crawls run on the main thread"));
    FRun = std::make_unique<TRun>();
    FRun->Crawl = Crawl;
    FRun->Clock.start();
    // Ends on the next round unless the caller gives it work.
    Schedule(0);
    return *FRun;
}

void TSiteStripper::Schedule(int DelayMs)
{
    FRun->Waiting = true;
    QTimer::singleShot(DelayMs, FSteps.get(), [this] {
        if (!FRun)
            return;
        FRun->Waiting = false;
        Step();
    });
}

void TSiteStripper::Start(const QString& StartingPage)
{
    Assert(FLog != nullptr, QStringLiteral("Log not set!"));
    TRun& run = BeginRun(false);
    AbortAll = false;
    const QString start = Brix::TrimEnters(StartingPage).trimmed();
    if (!start.isEmpty() && CheckUnsupported(start))
        return;
    Clear();
    // "www.host/..." gets its scheme, so that it is a crawlable address.
    StartingUrl = Brix::IsUrl(start) && !Brix::IsHttp(start) ? Brix::AddHttpPrefix(start) : start;
    SiteRoot = StartingUrl.isEmpty() ? QString() : Brix::ExtractSiteRoot(StartingUrl);
    if (Brix::IsHttp(StartingUrl) && Brix::IsImage(Brix::UrlNameFile(StartingUrl))) {
        Images.AddImg(StartingUrl, QString(), -3, -3, StartingUrl);
        if (SaveImages) {
            run.Stage = TStage::Images;
            run.Img = Images.Count() - 1;
            run.Quick = false;
            run.AfterImages = TStage::Done;
        }
    } else if (Brix::IsHttp(StartingUrl)) {
        if (Pages.AddUrl(StartingUrl))
            StartingUrl = Pages[0].URL;   // cleaned ("/../" resolved)
        run.Crawl = true;
        BeginCrawl();
    } else {
        Brix::MessageError(QStringLiteral("Invalid URL: ") + ShownUrl(StartingPage));
    }
}

void TSiteStripper::Resume()
{
    BeginRun(true);
    BeginCrawl();
}

void TSiteStripper::BeginCrawl()
{
    TRun& run = *FRun;
    ProcessExcludedWords();
    AbortAll = false;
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
    const RMadeFolder made = QFileInfo(output).isDir() ? RMadeFolder() : MakeFolder(output);
    if (!ForceDirectoriesMsg(output))
        return;
    if (!made.Path.isEmpty())
        FolderMade(made);
    if (Pages.Count() == 0 && Images.Count() == 0) {
        Brix::MessageError(QStringLiteral("Nothing to download! All items filtered?"));
        return;
    }
    run.Pass = 0;
    run.Page = Pages.Count() - 1;
    run.Stage = TStage::Pages;
    if (ImediateDownload && SaveImages) {
        run.Stage = TStage::Images;
        run.Img = Images.Count() - 1;
        run.Quick = false;
        run.AfterImages = TStage::Pages;
    }
}

void TSiteStripper::DownloadImages(bool Quick)
{
    TRun& run = BeginRun(false);
    if (!SaveImages)
        return;
    run.Stage = TStage::Images;
    run.Img = Images.Count() - 1;
    run.Quick = Quick;
    run.AfterImages = TStage::Done;
}

void TSiteStripper::RedownloadFailed()
{
    Assert(!Busy(), QStringLiteral("A crawl is already running!"));
    Images.QueueFailed();
    // Asked for by name: "Collect images" does not hold these back.
    TRun& run = BeginRun(false);
    run.Stage = TStage::Images;
    run.Img = Images.Count() - 1;
    run.Quick = false;
    run.AfterImages = TStage::Done;
}

void TSiteStripper::Abort()
{
    AbortAll = true;
    if (FRun)
        FRun->Cancel->store(true);
}

void TSiteStripper::Step()
{
    try {
        // Runs the steps that need no request; returns while one is pending.
        while (FRun && !FRun->Waiting) {
            TRun& run = *FRun;
            if (AbortAll && run.Stage != TStage::Done)
                run.Stage = TStage::Done;
            bool more = false;
            switch (run.Stage) {
            case TStage::Images: more = StepImages(); break;
            case TStage::Pages: more = StepPages(); break;
            case TStage::Done: EndRun(); return;
            }
            if (!more)
                return;
        }
    } catch (const Exception& e) {
        if (FLog)
            FLog->AddError(e.Message());
        if (FRun)
            EndRun();
    } catch (const std::exception& e) {
        if (FLog)
            FLog->AddError(QString::fromLocal8Bit(e.what()));
        if (FRun)
            EndRun();
    }
}

// Runs one step of a picture's download; an exception fails that picture
// alone and the sweep goes on.
bool TSiteStripper::Guarded(TImgTag& Img, const std::function<bool()>& Work)
{
    try {
        return Work();
    } catch (const Exception& e) {
        if (FLog)
            FLog->AddError(e.Message() + QStringLiteral("  <-  ") + Img.URL);
    } catch (const std::exception& e) {
        if (FLog)
            FLog->AddError(QString::fromLocal8Bit(e.what()) + QStringLiteral("  <-  ") + Img.URL);
    }
    Img.Status = TImgStatus::isDownFailed;
    ++FailedDown;
    return false;
}

// One picture of the sweep. False when a request went out.
bool TSiteStripper::StepImages()
{
    TRun& run = *FRun;
    int i = qMin(run.Img, Images.Count() - 1);
    for (; i >= 0; --i) {
        TImgTag& img = Images[i];
        if (run.Quick && img.Status == TImgStatus::isDownloaded) {
            i = -1;
            break;
        }
        Assert(img.Status != TImgStatus::isUnkown, QStringLiteral("Images[i].Status = isUnkown"));
        if (img.Status == TImgStatus::isNotDown)
            break;
    }
    if (i < 0) {
        run.Stage = run.AfterImages;
        return true;
    }
    run.Img = i - 1;
    TImgTag& img = Images[i];
    if (!Guarded(img, [&img] { return img.PrepareDownload(); }))
        return true;
    const QString url = img.URL;
    // The picture streams into a file beside its target; its size, the
    // filters, the picture check (a decode) and the keeping (a sync to the
    // disk) run on the worker too.
    struct TJob {
        TPictureFile File;
        int Width = -1;
        int Height = -1;
        bool Begun = false;   // the first body bytes came
        RMadeFolder Made;     // the folder this download made
        TJob(const QString& Target, qint64 Cap) : File(Target, Cap) {}
    };
    const auto job = std::make_shared<TJob>(img.LocalFile, PictureCap);
    const double minMp = MinResolution, maxMp = MaxResolution;
    const QString localFile = img.LocalFile;
    const QString journal = Journal;
    const QString project = ProjectKey();
    Brix::StartSpeedTimer();
    Fetch(url, img.Referrer, PictureCap, img.FromPublicAnswer, [this, i, url, job](const Brix::RFetchResult& r) {
        if (!job->Made.Path.isEmpty())
            MadeFolders.Add(job->Made);   // noted in the journal already
        // Stopped mid-request: the picture stays queued.
        if (AbortAll && !r.Ok)
            return 0;
        if (i >= Images.Count() || Images[i].URL != url)
            return 1;
        TImgTag& img = Images[i];
        const QString speed = Brix::DownloadSpeedText(job->File.Size());
        Guarded(img, [&img, &r, &speed, &job] { return img.FinishDownload(r, job->File, job->Width, job->Height, speed); });
        // One pause after the answer, and once more after a picture that
        // passed the filters.
        return r.Ok && !img.Filtered() ? 2 : 1;
    }, [job, localFile, journal, project](Brix::RFetchOptions& o) {
        o.BodySink = [job, localFile, journal, project](const char* Data, qint64 Size) {
            // The folder is made when there is something to write into it,
            // and noted before the part file is made in it.
            if (!job->Begun) {
                job->Begun = true;
                job->Made = MakeFolder(QFileInfo(localFile).absolutePath());
                NoteMadeFolder(journal, project, job->Made);
            }
            return job->File.Write(Data, Size);
        };
    }, [job, minMp, maxMp, localFile](const Brix::RFetchResult& r) {
        if (!r.Ok || !job->File.Close())
            return;
        ImageSizeFromFile(job->File.TempPath(), localFile, job->Width, job->Height);
        // A picture that passes is synced to the disk and takes its name
        // here too: the window thread only counts it.
        if (TImgTag::FilterOf(job->Width, job->Height, minMp, maxMp) == TImgStatus::isUnkown && job->File.Check())
            job->File.Commit();
    });
    return false;
}

// One page of the passes. False when a request went out.
bool TSiteStripper::StepPages()
{
    TRun& run = *FRun;
    for (;;) {
        int i = qMin(run.Page, Pages.Count() - 1);
        while (i >= 0 && Pages[i].Downloaded)
            --i;
        if (i >= 0) {
            run.Page = i - 1;
            const QString url = Pages[i].URL;
            Brix::StartSpeedTimer();
            Fetch(url, QString(), MaxPageBytes, Pages[i].FromPublicAnswer, [this, i, url](const Brix::RFetchResult& r) {
                if (AbortAll && !r.Ok)
                    return 0;
                // A page that raises is logged and stays to be tried again;
                // the crawl goes on.
                try {
                    if (i < Pages.Count() && Pages[i].URL == url)
                        Pages.ProcessPage(i, r);
                } catch (const Exception& e) {
                    if (FLog)
                        FLog->AddError(e.Message() + QStringLiteral("  <-  ") + url);
                }
                if (ImediateDownload && SaveImages && FRun) {
                    FRun->Stage = TStage::Images;
                    FRun->Img = Images.Count() - 1;
                    FRun->Quick = true;
                    FRun->AfterImages = TStage::Pages;
                }
                return 1;
            });
            return false;
        }
        // End of a pass; pages found in it are visited in the next one.
        ++run.Pass;
        if (run.Pass < Depth && !Pages.AllDone()) {
            run.Page = Pages.Count() - 1;
            continue;
        }
        run.Stage = TStage::Done;
        if (SaveImages) {
            run.Stage = TStage::Images;
            run.Img = Images.Count() - 1;
            run.Quick = false;
            run.AfterImages = TStage::Done;
        }
        return true;
    }
}

void TSiteStripper::Fetch(const QString& URL, const QString& Referer, qint64 MaxSize, bool FromPublicAnswer,
                          std::function<int(const Brix::RFetchResult&)> Done,
                          const std::function<void(Brix::RFetchOptions&)>& Options,
                          std::function<void(const Brix::RFetchResult&)> OnWorker)
{
    FRun->Waiting = true;
    Brix::RFetchOptions options = FetchOptions(MaxSize);
    options.FromPublicAnswer = FromPublicAnswer;
    if (Options)
        Options(options);
    const std::shared_ptr<std::atomic_bool> cancel = FRun->Cancel;
    options.Cancelled = [cancel] { return cancel->load(); };
    auto* watcher = new QFutureWatcher<Brix::RFetchResult>(FSteps.get());
    QObject::connect(watcher, &QFutureWatcherBase::finished, FSteps.get(), [this, watcher, Done = std::move(Done)] {
        const Brix::RFetchResult r = watcher->result();
        watcher->deleteLater();
        if (!FRun)
            return;
        int pauses = 1;
        try {
            pauses = Done(r);
        } catch (const Exception& e) {
            if (FLog)
                FLog->AddError(e.Message());
            AbortAll = true;
        }
        // The pause after each request, also when it failed.
        if (FRun)
            Schedule(int(qMin<qint64>(qint64(ServerDelay) * pauses, std::numeric_limits<int>::max())));
    });
    watcher->setFuture(QtConcurrent::run(&LongWorkPool(), [URL, Referer, options, OnWorker = std::move(OnWorker)] {
        Brix::RFetchResult r = Brix::HttpFetch(URL, Referer, options);
        if (OnWorker)
            OnWorker(r);
        return r;
    }));
}

void TSiteStripper::EndRun()
{
    const std::unique_ptr<TRun> run = std::move(FRun);
    if (run->Crawl && FLog) {
        FLog->AddInfo(QStringLiteral("Total pages: ") + QString::number(Pages.Count()));
        FLog->AddInfo(QStringLiteral("Done in ") + Brix::ShowTimeNice(run->Clock.elapsed() / 1000));
    }
    if (OnLoopExited)
        OnLoopExited();
}

int TSiteStripper::ExtractLinkedImges(const QString& HtmlBody, const QString& Referrer, bool FromPublicAnswer, int Room)
{
    int count = 0;
    Brix::ForEachLinkTag(HtmlBody, [&](const QString& Tag) {
        const QString target = TagAttribute(Tag, QStringLiteral("href")).trimmed();
        if (target.isEmpty() || !Brix::IsImage(Brix::UrlNameFile(Brix::ResolveLink(target, Referrer))))
            return true;
        if (count++ < Room)
            Images.AddImg(target, QString(), -3, -3, Referrer, FromPublicAnswer);
        return true;
    });
    return count;
}

int TSiteStripper::ExtractImgTags(const QString& HtmlBody, const QString& Referrer, bool FromPublicAnswer, int Room)
{
    // Searched without regard to case in the page itself: a lower-case copy
    // of a long page would double what it takes.
    const QStringView page(HtmlBody);
    int count = 0;
    qsizetype p = IndexOfNoCase(page, QLatin1String("<img "), 0);
    while (p >= 0) {
        const qsizetype close = page.indexOf(u'>', p + 6);
        if (close < 0)
            break;   // no later tag is closed either
        if (count++ < Room)
            Images.AddImgTag(HtmlBody.mid(p, close - p + 1), Referrer, FromPublicAnswer);
        p = IndexOfNoCase(page, QLatin1String("<img "), close + 1);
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
            Brix::MessageInfo(ShownUrl(URL) + QStringLiteral(" cannot be downloaded automatically because it requires user interraction!"));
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

namespace {

QString ProjectSecretsName(const QString& Id)
{
    return QStringLiteral("Sitesweep/Project.") + Id;
}

} // namespace

void TSiteStripper::WriteProject(TWriteCachedStream& s, const QString& FullPath, const TAddressText& Address) const
{
    s.MagicNo = kMagic;
    s.WriteMagicVer(kVersion);
    s.WriteStringU(AddressText(Address, StartingUrl));
    s.WriteStringU(AddressText(Address, SiteRoot));
    s.WriteStringU(SecretsId);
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
    Pages.SaveToStream(s, Address);
    Images.SaveToStream(s, Address);
    // After the lists, where a reader of an earlier version stops.
    s.WriteStringA(kFoldersMarker);
    s.WriteStrings(MadeFolders.Texts());
    s.Flush();
}

bool TSiteStripper::SaveToFile(const QString& FullPath)
{
    const QFileInfo fi(FullPath);
    const QString temp = fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".tmp-")
                         + Brix::RandomString(8, 0);
    if (SecretsId.isEmpty())
        SecretsId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        // Copies of the project share its name: the store keeps what the
        // others took too, each copy's apart.
        TUrlSecretBook secrets(ProjectSecretsName(SecretsId), FullPath);
        {
            TWriteCachedStream s(temp);
            WriteProject(s, FullPath, [&secrets](const QString& Url) { return secrets.Take(Url); });
        }
        if (!secrets.Save(true)) {
            if (FLog)
                FLog->AddError(QStringLiteral("The keys in the project's addresses could not be moved to the secret store"));
            TWriteCachedStream s(temp);
            WriteProject(s, FullPath, {});
        }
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
    // The file names the project's folders now (a recovery copy elsewhere
    // does not count).
    if (QFileInfo(FullPath).absoluteFilePath() == QFileInfo(FileName).absoluteFilePath())
        ForgetMadeFolders(Journal, SecretsId, MadeFolders);
    return true;
}

void TSiteStripper::ReadProject(TReadCachedStream& s, const TAddressText& Address)
{
    const QString startingUrl = s.ReadStringU();
    s.ReadStringU();   // site root, recomputed at every start
    SecretsId = s.ReadStringU();
    // Only a name of our own making.
    if (QUuid::fromString(SecretsId).isNull())
        SecretsId.clear();
    StartingUrl = Address(startingUrl);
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
    if (!Pages.LoadFromStream(s, Address))
        throw TReadError(QStringLiteral("The page list is missing"));
    if (!Images.LoadFromStream(s, Address))
        throw TReadError(QStringLiteral("The image list is missing"));
    // A project of an earlier version names no folders of its own; one
    // that names them relative to the project file names none that can be
    // proven made.
    MadeFolders.Clear();
    if (s.Remaining() > 0) {
        if (s.ReadStringA() != kFoldersMarker)
            throw TReadError(QStringLiteral("The folder list is missing"));
        MadeFolders.AddTexts(s.ReadStrings());
    }
    // A project saved before links knew where they came from: every link
    // but the start address was found by the crawl, so it is judged as
    // named by a public answer.
    const QString start = StartingUrl.trimmed();
    const QString startResolved = Brix::ResolveLink(start, QString());
    const auto found = [&](const QString& Url) { return Url != start && Url != startResolved; };
    for (int i = 0; i < Pages.Count(); ++i)
        if (!Pages[i].PublicKnown) {
            Pages[i].FromPublicAnswer = found(Pages[i].URL);
            Pages[i].PublicKnown = true;
        }
    for (int i = 0; i < Images.Count(); ++i)
        if (!Images[i].PublicKnown) {
            Images[i].FromPublicAnswer = found(Images[i].URL);
            Images[i].PublicKnown = true;
        }
}

void TSiteStripper::AdoptFrom(TSiteStripper& o)
{
    StartingUrl = o.StartingUrl;
    FileName = o.FileName;
    SecretsId = o.SecretsId;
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
    MadeFolders = o.MadeFolders;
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
    // The secrets the store keeps for the project's addresses go back in.
    std::optional<TUrlSecretBook> secrets;
    bool clear = false;
    const auto address = [&](const QString& Url) {
        // Only an address that can lack a secret asks the store.
        if (!Url.contains(QLatin1Char('@')) && !Url.contains(QLatin1Char('=')))
            return Url;
        if (!secrets) {
            secrets.emplace(ProjectSecretsName(loaded.SecretsId), FullPath);
            if (!loaded.SecretsId.isEmpty())
                secrets->Load();
        }
        clear = clear || !SplitUrlSecrets(Url).IsEmpty();
        return secrets->Give(Url);
    };
    try {
        loaded.ReadProject(s, address);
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
    // What a run killed before the project was saved made.
    if (!SecretsId.isEmpty())
        for (const RMadeFolder& f : JournalMadeFolders(Journal, SecretsId))
            MadeFolders.Add(f);
    // A project of an earlier version that holds a secret in clear keeps
    // it no longer.
    if (clear) {
        try {
            SaveToFile(FullPath);
        } catch (const Exception& e) {
            if (FLog)
                FLog->AddError(QStringLiteral("Cannot save the project ") + FullPath + QStringLiteral(": ") + e.Message());
        }
    }
    return true;
}
