#pragma once
// Keeps a wallpaper list in step with one folder on disk ("lock on folder"):
// pictures that arrive in the folder are appended, pictures that leave it
// are removed, a rename moves the item to its new name. Sub-folders are not
// watched. The playlist grid owns one for its list; the lock-on-folder
// window sets the folder and starts or stops it. Main thread.
//
// Each arriving file has its own state. It is appended once it is complete:
// its size and time stayed the same for QuietMs and no process still holds
// it open for writing (a close alone is not completion: some writers close
// the file between chunks).
// The check runs on a timer, never by blocking the main thread. After lost
// changes (watcher error 1022) the folder is read again. A vanished folder
// stops the lock and empties the list.

#include "DirectoryWatch.h"
#include "VmWallpaperListIO.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <map>
#include <utility>
#include <vector>
#include <memory>

class TLockOnFolder {
public:
    // Not owned; asserted. The watched folder starts as the user's Pictures
    // folder; the lock is off until StartLockOnFolder.
    explicit TLockOnFolder(TWallpaperListIO* aWallpapers);
    ~TLockOnFolder();
    TLockOnFolder(const TLockOnFolder&) = delete;
    TLockOnFolder& operator=(const TLockOnFolder&) = delete;

    bool Active() const { return DirMon->Running(); }
    // Stops, then starts the watcher when the folder exists (an error box
    // when it does not). True when it runs.
    bool StartLockOnFolder();
    // Nothing while the application is still initializing.
    void StopLockOnFolder();

    QString MonitoredFolder() const { return DirMon->Directory(); }
    // Another folder (paths compare case-sensitively; blanks around it and a
    // trailing "/" do not count) stops the lock first.
    void SetMonitoredFolder(const QString& Value);

    // The watcher whose events the lock handles.
    TDirectoryWatch& Watcher() { return *DirMon; }
    // Files that arrived and are not complete yet.
    int PendingCount() const { return int(FArrivals.size()); }
    // How long an arriving file must stay unchanged.
    int QuietMs = 1000;

private:
    struct RArrival {
        qint64 Size = -1;
        QDateTime Time;
        QElapsedTimer Stable;  // since the last change seen
        bool Closed = false;   // closed after writing, or moved in
    };

    void OnFolderChange(TWatchAction Action, const QString& FileName);
    // The changes that came while a box was open, in their order.
    void RunWaitingChanges();
    void OnFolderError(int ErrorCode, const QString& ErrorMessage);
    void Arrive(const QString& Path, bool Closed);
    void CheckArrivals();
    void RemovePath(const QString& Path);
    // Reads the folder again: appends what is missing, removes what is gone.
    void Rescan();
    QString PathOf(const QString& FileName) const;

    std::unique_ptr<TDirectoryWatch> DirMon;
    TWallpaperListIO* Wallpapers;
    std::map<QString, RArrival> FArrivals;  // by full path
    std::vector<std::pair<TWatchAction, QString>> FWaitingChanges;
    QTimer FTimer;
};
