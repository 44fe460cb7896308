#pragma once
// Scalora's update check: fetches the update page, reads its "Brix" META
// tags (BrixVersion, BrixDownload, BrixClientSideName, ...) and, when asked,
// downloads the new version into the per-user "Updates/" folder under one
// safe file name. The downloaded file is never run and gets no execute bit:
// the user starts the update by hand after closing the program.
//
// The network work runs on a pool thread; the results come back as signals
// on the main thread, dropped when the object is gone by then. One check or
// download at a time; each has an overall deadline and can be cancelled.

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

namespace Scalora {

// The META tags an update page carries (name="Brix..." content="...").
struct RUpdateInfo {
    QString Author, Email, ClientSideName, Download, Product, Redirection, RunParameters, Version;
};

// The Brix tags of an HTML page; missing ones stay empty.
RUpdateInfo ParseUpdatePage(const QByteArray& Html);
// True when Remote is a higher dotted version than Local ("1.10" > "1.9");
// a Remote without digits is never newer.
bool IsNewerVersion(const QString& Remote, const QString& Local);
// The name the download is stored under: the last part of ClientSideName
// (else of the download address) with characters other than letters,
// digits, ".", "-", "_", "+" and space replaced by "_", no leading dot, at
// most 120 characters; "ScaloraUpdate" when nothing is left.
QString SafeUpdateFileName(const QString& ClientSideName, const QString& DownloadUrl);
// The per-user data folder + "Updates/".
QString UpdatesFolder();

class TWebUpdate : public QObject {
    Q_OBJECT
public:
    explicit TWebUpdate(QObject* Parent = nullptr);
    ~TWebUpdate() override;

    // Fetches PageUrl (http or https); emits UpdateAvailable, NoUpdateFound
    // or DownloadError. False when a check or download is still running.
    bool Check(const QString& PageUrl, const QString& CurrentVersion);
    // Downloads the file of the last UpdateAvailable into UpdatesFolder();
    // emits AfterDownload or DownloadError.
    bool Download();
    bool Busy() const { return FBusy; }
    // Ends a running check or download within about a second; it then emits
    // DownloadError("Download cancelled") and a new one may start.
    void Cancel();
    const RUpdateInfo& Info() const { return FInfo; }

    // Largest page and download accepted (decoded bytes); the download goes
    // straight into its temporary file, never whole into memory.
    qint64 MaxPageSize = 1024 * 1024;
    qint64 MaxDownloadSize = qint64(256) * 1024 * 1024;
    int TimeoutMs = 30000;             // longest wait for the next bytes
    int CheckDeadlineMs = 60000;       // a whole check ends by then
    int DownloadDeadlineMs = 30 * 60000;  // a whole download ends by then

signals:
    void UpdateAvailable(const QString& CurrentVersion, const QString& NewVersion);
    void NoUpdateFound();
    void DownloadError(const QString& Reason);
    void AfterDownload(const QString& FileName);

private:
    void CheckDone(const QString& Error, const RUpdateInfo& Info, const QString& PageUrl, bool PageFromPublic);
    void DownloadDone(const QString& Error, const QString& FileName);
    std::shared_ptr<std::atomic<bool>> Begin();

    RUpdateInfo FInfo;
    QString FPageUrl;
    bool FPageFromPublic = false;   // a public address served the page: its addresses may lead to no local one
    QString FCurrentVersion;
    bool FBusy = false;
    std::shared_ptr<std::atomic<bool>> FCancelled;
};

}  // namespace Scalora
