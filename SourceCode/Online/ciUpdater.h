#pragma once
// The news record and the updater. RNews is one announcement of the maker's
// news file (an INI file: [Header] "Signature" "QuillUpdater", "Version" 4,
// then [News]). TUpdater is the one process-wide object (the global
// Updater) that downloads that file on a schedule, parses it, remembers the
// highest news number already announced and raises events that the "News &
// Updates" window turns into what the user sees. It never installs anything.
//
// The download runs on a worker thread (1 MiB at most); the parse, the state
// and every event stay on the main thread. GetNews returns at once; the
// result arrives through the events, and OnUpdateEnd fires on every path.
// Main thread only (apart from the worker it owns).

#include "Platform/DateTime.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

struct RNews {
    QString Comment;
    QString NewsHeadline;
    QString NewsBody;      // may hold CR LF line breaks
    int NewsID = 0;
    uint8_t TargetUser = 0;  // 0 = "All users"
    int ShowCounter = 1;
    QString AppVersion = QStringLiteral("?");  // "?" = none announced
    bool CriticalUpd = false;
    bool IsBetaVers = false;

    void Clear() { *this = RNews(); }
    // Clears, then reads; False (and the defaults) unless the header is
    // "QuillUpdater" version 4 exactly. Files over MaxNewsFileSize are refused.
    bool LoadFrom(const QString& FileName);
    // [Header] first, then [News]; line breaks of the body become "|".
    void SaveTo(const QString& FileName) const;
    bool operator==(const RNews&) const = default;
};

inline constexpr const char* kNewsSignature = "QuillUpdater";
inline constexpr int kNewsVersion = 4;
// The largest news file downloaded or read.
inline constexpr qint64 MaxNewsFileSize = 1024 * 1024;
// The local copy in the application-data folder.
inline constexpr const char* kLocalNewsFile = "Online_v4.News";
// The authoring tool's default file in the program folder.
inline constexpr const char* kDefaultNewsFile = "OnlineNews.ini";

// The target groups of the news editor, in the order of TargetUser.
const QStringList& NewsTargetGroups();

// Part-by-part comparison at "."; a missing or non-numeric part is 0.
// <0, 0 or >0; "14.4" equals "14.4.0".
int CompareVersions(const QString& A, const QString& B);
// The message for a news file that did not parse, decided from its bytes:
// 25600 bytes or more, or no HTML marks, give the invalid-format text.
QString InvalidNewsMessage(const QByteArray& Head, qint64 FileSize);

enum TCheckWhen : int { cwNever, cwStartUp, cwHours };

class TUpdater : public QObject {
    Q_OBJECT
public:
    // Asserts that no updater exists yet; Delay 300 s on the first run, else
    // 30 s; loads the "Updater" section when the INI file exists.
    explicit TUpdater(const QString& aURLNewsFile, QObject* Parent = nullptr);
    // Cancels a running download and saves the state (a failure is logged).
    ~TUpdater() override;

    // Creates the global updater for a program of the suite and checks.
    static void InitAndCheck(const QString& aNewsURL, const QString& aProductURL,
                             std::function<void(QObject*, const QString&)> aOnConnectError);

    // Starts a check when one is due (at once or after Delay). Raises
    // "Unknown type in TCheckWhen" for a value outside TCheckWhen.
    void CheckForNews();
    // Starts the download now, as the user asked. False when none could
    // start (one runs).
    bool GetNews();
    bool Busy() const { return FBusy; }
    bool IsTimeToCheckAgain() const;
    bool NewVersionFound(const QString& AppVersion) const;

    // The "Updater" section of the program's INI file.
    void Load();
    void Save();
    void LoadFrom(const QString& FileName);
    void SaveTo(const QString& FileName);

    // Main thread: handles a finished download (ErrorMsg empty: Body arrived).
    void DownloadFinished(const QByteArray& Body, const QString& ErrorMsg);
    // The local copy of the news file.
    static QString LocalNewsFile();

    QString URLNewsFile;
    QString URLDownload;
    QString URLRelHistory;
    int Delay = 30;  // seconds
    TCheckWhen When = cwHours;
    int CheckEvery = 12;  // hours
    bool ForceNewsFound = false;
    // Log failures: as errors when the user asked (GetNews), else (the
    // schedule's checks) as a line that opens no log window.
    bool ShowConnectFail = true;
    RNews NewsRec;
    bool HasNews = false;
    TDateTime LastUpdate = 0;
    int LocalNewsID = 0;
    bool ConnectionError = false;
    QTimer* Timer = nullptr;
    // The clock of the schedule (Now by default).
    std::function<TDateTime()> Clock;

    std::function<void(QObject*)> OnUpdateStart, OnUpdateEnd, OnHasNews, OnNoNews;
    std::function<void(QObject*, const QString& Msg)> OnConnectError;

private:
    void Fire(const std::function<void(QObject*)>& Event);
    void ConnectFailed(const QString& Msg);
    bool StartDownload(bool Asked);

    bool FBusy = false;
    bool FAsked = false;  // the running (or last) download was asked for by the user
    struct RWorker;
    std::shared_ptr<RWorker> FWorker;  // the running download, shared with its thread
};

// The one updater (nullptr before its creation and after the clean-up).
extern TUpdater* Updater;

