/*
 * Downloads the news INI file on a worker thread, parses it into an RNews record and turns the
 * result into events for the program. CheckForNews decides from When, CheckEvery and LastUpdate
 * whether a check is due, then starts the download at once or after Delay seconds through the
 * single-shot Timer; GetNews starts one straight away as a user request. StartDownload runs
 * HttpGet on a new std::thread and posts the body or error back with QueueOnMainThread, where
 * DownloadFinished saves the bytes to the local news file, reloads NewsRec from that file and
 * compares its NewsID with LocalNewsID. FBusy blocks a second download until the first finishes,
 * and the shared RWorker with a weak token lets the destructor cancel and join the thread and
 * keeps results of an older or dropped download from being handled. The schedule state lives in
 * the "Updater" section of the program's INI file, read by the constructor and written by the
 * destructor.
 */
#include "ciUpdater.h"

#include "Platform/Errors.h"
#include "Platform/Http.h"
#include "Platform/MainThread.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IniEngine.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

// The single live updater; the constructor asserts it is null before setting it, and the
// destructor clears it only while it still points at that object.
TUpdater* Updater = nullptr;

namespace {

// Section of the news file that carries the signature and format version; the record fields sit in
// the News section.
const QString kHeader = QStringLiteral("Header");
const QString kNews = QStringLiteral("News");
// Section of the program's INI file that holds the schedule state.
const QString kSection = QStringLiteral("Updater");

// Whole units of Unit milliseconds between two times.
qint64 WholeUnitsBetween(TDateTime A, TDateTime B, qint64 Unit)
{
    // The difference is scaled by 86400000 ms per day, so TDateTime is treated as a day count;
    // fabs makes the order of A and B irrelevant.
    const double ms = std::fabs(A - B) * 86400000.0;
    // A NaN, infinite or over-9e15 ms span saturates to the largest count instead of being
    // converted, so callers see it as long overdue.
    if (!std::isfinite(ms) || ms > 9e15) return std::numeric_limits<qint64>::max() / Unit;
    // Rounds to whole milliseconds, then truncates by the unit: 1.5 days is 129600000 ms, which
    // gives 36 with kHourMs and 1 with kDayMs.
    return qint64(std::llround(ms)) / Unit;
}

// Unit arguments for WholeUnitsBetween.
constexpr qint64 kHourMs = 3600000;
constexpr qint64 kDayMs = 86400000;

}  // namespace

/* ------------------------------------------------------------------ RNews */

const QStringList& NewsTargetGroups()
{
    // Built once on first call; the position in this list is the RNews::TargetUser value, so the
    // order must not change.
    static const QStringList groups{QStringLiteral("All users"), QStringLiteral("Free users"),
                                    QStringLiteral("Registered users"), QStringLiteral("Beta testers")};
    return groups;
}

bool RNews::LoadFrom(const QString& FileName)
{
    // Clearing first means every false return leaves the default record (AppVersion "?", NewsID
    // 0).
    Clear();
    const QFileInfo info(FileName);
    // A missing path, a directory or a file larger than MaxNewsFileSize is refused before the INI
    // reader touches it.
    if (!info.isFile() || info.size() > MaxNewsFileSize) return false;
    // Any std::exception from the INI reader becomes a false result with the record cleared again.
    try {
        TMemIniFile ini(FileName);
        // Both header values must match exactly, so a file with any other Version, higher or
        // lower, is rejected.
        if (ini.ReadString(kHeader, QStringLiteral("Signature"), QString()) != QLatin1String(kNewsSignature) ||
            ini.ReadInteger(kHeader, QStringLiteral("Version"), 0) != kNewsVersion)
            return false;
        Comment = ini.ReadString(kNews, QStringLiteral("Comment"), QString());
        // The default "?" means no version announced, which NewVersionFound tests for.
        AppVersion = ini.ReadString(kNews, QStringLiteral("AppVersion"), QStringLiteral("?"));
        NewsID = ini.ReadInteger(kNews, QStringLiteral("NewsID"), 0);
        NewsHeadline = ini.ReadString(kNews, QStringLiteral("NewsHeadline"), QString());
        // Reverses SaveTo's encoding: every "|" becomes CR LF, so a "|" typed in the body reads
        // back as a line break.
        NewsBody = ini.ReadString(kNews, QStringLiteral("NewsBody"), QString()).replace(QLatin1Char('|'), QStringLiteral("\r\n"));
        // Narrowed to 8 bits, so a stored 257 reads back as 1.
        TargetUser = uint8_t(ini.ReadInteger(kNews, QStringLiteral("TargetUser"), 0));
        CriticalUpd = ini.ReadBool(kNews, QStringLiteral("CriticalUpd"), false);
        // Defaults to 1 when the key is absent.
        ShowCounter = ini.ReadInteger(kNews, QStringLiteral("ShowCounter"), 1);
        IsBetaVers = ini.ReadBool(kNews, QStringLiteral("IsBetaVers"), false);
        return true;
    } catch (const std::exception&) {
        Clear();
        return false;
    }
}

void RNews::SaveTo(const QString& FileName) const
{
    TMemIniFile ini(FileName);
    // Clearing drops whatever the file held before, so the written file has only the two sections
    // below.
    ini.Clear();
    ini.WriteString(kHeader, QStringLiteral("Signature"), QString::fromLatin1(kNewsSignature));
    ini.WriteInteger(kHeader, QStringLiteral("Version"), kNewsVersion);
    // An INI value holds no line break: CR LF, and a lone CR or LF, become "|".
    QString body = NewsBody;
    // CR LF is replaced before the lone CR and LF so that a pair becomes one "|" and not two.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    body.replace(QLatin1Char('\r'), QLatin1Char('|')).replace(QLatin1Char('\n'), QLatin1Char('|'));
    // Single-line fields get spaces, since only the body is turned back into line breaks on load.
    const auto oneLine = [](QString s) { return s.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')); };
    ini.WriteString(kNews, QStringLiteral("Comment"), oneLine(Comment));
    ini.WriteString(kNews, QStringLiteral("AppVersion"), oneLine(AppVersion));
    ini.WriteInteger(kNews, QStringLiteral("NewsID"), NewsID);
    ini.WriteString(kNews, QStringLiteral("NewsHeadline"), oneLine(NewsHeadline));
    ini.WriteString(kNews, QStringLiteral("NewsBody"), body);
    ini.WriteInteger(kNews, QStringLiteral("TargetUser"), TargetUser);
    ini.WriteBool(kNews, QStringLiteral("CriticalUpd"), CriticalUpd);
    ini.WriteInteger(kNews, QStringLiteral("ShowCounter"), ShowCounter);
    ini.WriteBool(kNews, QStringLiteral("IsBetaVers"), IsBetaVers);
    // Nothing reaches the disk until UpdateFile writes the in-memory contents.
    ini.UpdateFile();
}

int CompareVersions(const QString& A, const QString& B)
{
    const QStringList a = A.split(QLatin1Char('.'));
    const QStringList b = B.split(QLatin1Char('.'));
    // Runs to the length of the longer list; parts missing from the shorter one count as 0.
    for (int i = 0; i < qMax(a.size(), b.size()); ++i) {
        // Empty or non-numeric parts count as 0, so "14.x" equals "14.0"; parts compare as
        // numbers, so "14.10" is greater than "14.4".
        const auto part = [i](const QStringList& l) -> qint64 {
            if (i >= l.size()) return 0;
            bool ok = false;
            const int v = l[i].trimmed().toInt(&ok);
            return ok ? v : 0;
        };
        // Both parts fit in int, so their difference in qint64 cannot overflow; only its sign is
        // returned.
        const qint64 d = part(a) - part(b);
        if (d != 0) return d < 0 ? -1 : 1;
    }
    return 0;
}

QString InvalidNewsMessage(const QByteArray& Head, qint64 FileSize)
{
    const QString invalid = QStringLiteral("The news file has an invalid format (version mismatch or corruption).");
    // From 25600 bytes on, the HTML test is skipped and the generic text is returned.
    if (FileSize >= 25600) return invalid;
    // Lower-cased so the tags match in any case; only the first 25600 bytes are searched.
    const QByteArray text = Head.left(25600).toLower();
    // An html tag together with a body tag, a doctype or a meta name tag is enough to count as an
    // HTML page.
    if ((text.contains("<html") && text.contains("<body")) || text.contains("<!doctype ") || text.contains("<meta name"))
        return QStringLiteral("Server returned an HTML page instead of the news file. The file URL may be invalid.");
    return invalid;
}

/* --------------------------------------------------------------- TUpdater */

struct TUpdater::RWorker {
    // Runs the request; StartDownload joins it before starting another, and the destructor joins
    // it before freeing the worker.
    std::thread Thread;
    // Set by the destructor and read by the request's Cancelled callback while HttpGet runs.
    std::atomic<bool> Cancel{false};
};

TUpdater::TUpdater(const QString& aURLNewsFile, QObject* Parent) : QObject(Parent), URLNewsFile(aURLNewsFile), Clock(&Now)
{
    // A second TUpdater while one exists trips this assert before the global is overwritten.
    Assert(Updater == nullptr, QStringLiteral("Updater already created!"));
    Updater = this;
    // Child of the updater, so it is deleted with it; single-shot, so each CheckForNews arms at
    // most one delayed download.
    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    // A timed check is a scheduled download (Asked false), which decides how a failure is logged.
    connect(Timer, &QTimer::timeout, this, [this] {
        Timer->stop();
        StartDownload(false);
    });
    // Longer wait on the first run; InitAndCheck later overrides Delay with 10.
    Delay = (AppData && AppData->RunningFirstTime()) ? 300 : 30;
    // Without an INI file the field defaults stand (When cwHours, CheckEvery 12, ShowConnectFail
    // true).
    if (QFileInfo::exists(TAppDataCore::IniFile())) Load();
}

TUpdater::~TUpdater()
{
    if (FWorker) {
        // Cancel is set before the join so the request's Cancelled callback reports true while the
        // thread is still waiting on HttpGet.
        FWorker->Cancel = true;
        if (FWorker->Thread.joinable()) FWorker->Thread.join();
        // Dropping the last strong reference makes any result already queued for the main thread
        // find an expired token and do nothing.
        FWorker.reset();
    }
    try {
        // An exception must not leave the destructor, so a failed save is only logged.
        Save();
    } catch (const std::exception& e) {
        if (AppData) AppData->LogError(QStringLiteral("Updater.Save failed: ") + QString::fromUtf8(e.what()));
    }
    if (Updater == this) Updater = nullptr;
}

void TUpdater::InitAndCheck(const QString& aNewsURL, const QString& aProductURL,
                            std::function<void(QObject*, const QString&)> aOnConnectError)
{
    // Created without a parent; after this call it is reachable only through the global Updater.
    auto* u = new TUpdater(aNewsURL);
    u->URLDownload = aProductURL;
    u->URLRelHistory = aProductURL;
    // These override what the constructor just loaded from the INI file: 10 s delay, a check every
    // 24 hours and connection failures not logged.
    u->Delay = 10;
    u->When = cwHours;
    u->CheckEvery = 24;
    u->ShowConnectFail = false;
    u->OnConnectError = std::move(aOnConnectError);
    // Runs the schedule at once, so a check is only armed here when the loaded LastUpdate makes
    // one due.
    u->CheckForNews();
}

void TUpdater::CheckForNews()
{
    bool go = false;
    switch (When) {
    // cwNever still checks once more than 179 whole days have passed since the last successful
    // download.
    case cwNever: go = WholeUnitsBetween(Clock(), LastUpdate, kDayMs) > 179; break;
    case cwStartUp: go = true; break;
    case cwHours: go = IsTimeToCheckAgain(); break;
    // Reached only for a value outside the enum set in code; LoadFrom maps such values from the
    // file to cwHours.
    default: throw Exception(QStringLiteral("Unknown type in TCheckWhen"));
    }
    if (!go) return;
    // Delay is in seconds; when the timer fires it calls StartDownload(false).
    if (Delay > 0) {
        Timer->start(Delay * 1000);
    } else {
        StartDownload(false);
    }
}

bool TUpdater::IsTimeToCheckAgain() const
{
    // ForceNewsFound makes every check due.
    if (ForceNewsFound) return true;
    const TDateTime now = Clock();
    // With CheckEvery 12 and a last update 11 h 59 min ago, 11 whole hours is below 12, so not due
    // yet; a CheckEvery of 0 or less turns this rule off.
    if (CheckEvery > 0 && WholeUnitsBetween(now, LastUpdate, kHourMs) >= CheckEvery) return true;
    // Whatever CheckEvery holds, more than 179 whole days since the last update is always due.
    return WholeUnitsBetween(now, LastUpdate, kDayMs) > 179;
}

bool TUpdater::NewVersionFound(const QString& AppVersion) const
{
    // With no version announced there is never a new version, whatever AppVersion is.
    if (NewsRec.AppVersion == QLatin1String("?")) return false;
    // New only when strictly greater: "14.4.0" announced against a running "14.4" is not new.
    return CompareVersions(NewsRec.AppVersion, AppVersion) > 0;
}

QString TUpdater::LocalNewsFile() { return TAppDataCore::AppDataFolder() + QString::fromLatin1(kLocalNewsFile); }

void TUpdater::Fire(const std::function<void(QObject*)>& Event)
{
    if (Event) {
        const auto copy = Event;  // a handler may unhook the events
        copy(this);
    }
}

// The user-asked path: its failures are logged as errors rather than as a plain log line.
bool TUpdater::GetNews() { return StartDownload(true); }

bool TUpdater::StartDownload(bool Asked)
{
    // Stops a pending delayed check, so a download started by the user is not followed by a second
    // one when the timer fires.
    Timer->stop();
    // Only one download at a time; FBusy is cleared in DownloadFinished.
    if (FBusy) return false;
    FAsked = Asked;
    // HasNews stays false until this download succeeds and finds a higher NewsID.
    HasNews = false;
    Assert(!URLNewsFile.isEmpty(), QStringLiteral("Updater URLNewsFile is empty!"));
    FBusy = true;
    // OnUpdateStart fires before the thread starts; DownloadFinished fires OnUpdateEnd on every
    // outcome.
    Fire(OnUpdateStart);
    // FBusy was already cleared, so any earlier thread has posted its result and this join waits
    // at most for it to return.
    if (FWorker && FWorker->Thread.joinable()) FWorker->Thread.join();
    auto worker = std::make_shared<RWorker>();
    FWorker = worker;
    // The thread holds only a weak token, so it never keeps the worker alive; raw reaches the
    // cancel flag and stays valid because the destructor joins before freeing.
    std::weak_ptr<RWorker> token(worker);
    // The URL and this pointer are captured by value; later changes to URLNewsFile do not affect
    // the running download.
    const QString url = URLNewsFile;
    TUpdater* self = this;
    RWorker* raw = worker.get();
    worker->Thread = std::thread([url, token, raw, self] {
        HttpRequest req;
        req.Url = url;
        req.MaxBodySize = MaxNewsFileSize;
        // The whole request is limited to 120 s and the body to MaxNewsFileSize.
        req.TotalTimeoutMs = 120000;
        req.Cancelled = [raw] { return raw->Cancel.load(); };
        const HttpResponse r = HttpGet(req);
        QString error;
        // Order of errors: transport error, then a status other than 200, then an empty body; an
        // empty string means success.
        if (!r.Error.isEmpty())
            error = QStringLiteral("Download error: ") + r.Error;
        else if (r.StatusCode != 200)
            error = QStringLiteral("HTTP error ") + QString::number(r.StatusCode) + QStringLiteral(": ") + r.StatusText;
        else if (r.Body.isEmpty())
            error = QStringLiteral("HTTP 200 OK, but content is empty!");
        // Body and error are captured by value and handled on the main thread.
        QueueOnMainThread([token, self, body = r.Body, error] {
            // Only the updater's current download holds the token: alive, the
            // updater is too (its destruction drops the download first).
            const auto alive = token.lock();
            // A result from an older download, or one arriving after the destructor, is dropped
            // here.
            if (!alive || self->FWorker != alive) return;
            self->DownloadFinished(body, error);
        });
    });
    return true;
}

void TUpdater::ConnectFailed(const QString& Msg)
{
    // Stays set until a later download parses successfully.
    ConnectionError = true;
    // The callback runs whatever ShowConnectFail says; calling a copy keeps it alive even if the
    // handler replaces OnConnectError.
    if (OnConnectError) {
        const auto copy = OnConnectError;
        copy(this, Msg);
    }
    // With ShowConnectFail false, or without AppData, nothing is logged.
    if (!ShowConnectFail || !AppData) return;
    // A background check that failed is no reason to open the log window.
    if (FAsked)
        AppData->LogError(Msg);
    else
        AppData->LogImpo(QStringLiteral("The news check failed: ") + Msg);
}

void TUpdater::DownloadFinished(const QByteArray& Body, const QString& ErrorMsg)
{
    // Cleared first so a handler fired below can start another download.
    FBusy = false;
    if (!ErrorMsg.isEmpty()) {
        ConnectFailed(ErrorMsg);
        Fire(OnUpdateEnd);
        return;
    }
    const QString local = LocalNewsFile();
    // QSaveFile writes to a temporary file and replaces the local copy only on commit, so a failed
    // write leaves the earlier copy in place.
    QSaveFile out(local);
    if (!out.open(QIODevice::WriteOnly) || out.write(Body) != Body.size() || !out.commit()) {
        ConnectFailed(QStringLiteral("Download succeeded, but file save failed: ") + local);
        Fire(OnUpdateEnd);
        return;
    }
    // Parsed from the saved file, not from Body; on failure NewsRec is left as the cleared
    // default.
    if (!NewsRec.LoadFrom(local)) {
        // Only the first 25600 bytes and the full size are needed to choose the message.
        ConnectFailed(InvalidNewsMessage(Body.left(25600), Body.size()));
        Fire(OnUpdateEnd);
        return;
    }
    ConnectionError = false;
    // LastUpdate advances only on a successful parse, so a failed check is due again at the next
    // call of CheckForNews.
    LastUpdate = Clock();
    // LocalNewsID 7 and a downloaded NewsID 8 give news; a NewsID of 7 or lower gives none unless
    // ForceNewsFound is set.
    HasNews = LocalNewsID < NewsRec.NewsID || ForceNewsFound;
    // The downloaded number is taken even when lower, so LocalNewsID follows the server's NewsID
    // in both directions.
    LocalNewsID = NewsRec.NewsID;
    // Exactly one of OnHasNews and OnNoNews fires, then OnUpdateEnd.
    Fire(HasNews ? OnHasNews : OnNoNews);
    Fire(OnUpdateEnd);
}

void TUpdater::Load() { LoadFrom(TAppDataCore::IniFile()); }
void TUpdater::Save() { SaveTo(TAppDataCore::IniFile()); }

void TUpdater::LoadFrom(const QString& FileName)
{
    TMemIniFile ini(FileName);
    // A non-finite stored value falls back to 0, which makes the next check due.
    LastUpdate = ini.ReadFloat(kSection, QStringLiteral("LastUpdate__"), 0);
    if (!std::isfinite(LastUpdate)) LastUpdate = 0;
    LocalNewsID = ini.ReadInteger(kSection, QStringLiteral("LocalCounter"), 0);
    const int when = ini.ReadInteger(kSection, QStringLiteral("When"), cwHours);
    // Numbers outside TCheckWhen become cwHours, so no value read from the file reaches the throw
    // in CheckForNews.
    When = (when >= cwNever && when <= cwHours) ? TCheckWhen(when) : cwHours;
    CheckEvery = ini.ReadInteger(kSection, QStringLiteral("CheckEvery"), 12);
    ForceNewsFound = ini.ReadBool(kSection, QStringLiteral("ForceNewsFound"), false);
    ShowConnectFail = ini.ReadBool(kSection, QStringLiteral("ShowConnectFail"), true);
}

void TUpdater::SaveTo(const QString& FileName)
{
    // Writes are grouped between BeginUpdate and EndUpdate; there is no Clear here, unlike
    // RNews::SaveTo, since this is the program's own INI file.
    TIniFile ini(FileName);
    ini.BeginUpdate();
    ini.WriteFloat(kSection, QStringLiteral("LastUpdate__"), LastUpdate);
    ini.WriteInteger(kSection, QStringLiteral("LocalCounter"), LocalNewsID);
    ini.WriteInteger(kSection, QStringLiteral("When"), When);
    ini.WriteInteger(kSection, QStringLiteral("CheckEvery"), CheckEvery);
    ini.WriteBool(kSection, QStringLiteral("ForceNewsFound"), ForceNewsFound);
    ini.WriteBool(kSection, QStringLiteral("ShowConnectFail"), ShowConnectFail);
    ini.EndUpdate();
}
