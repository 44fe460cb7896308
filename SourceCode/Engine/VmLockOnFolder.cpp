#include "VmLockOnFolder.h"

#include "Platform/Dialogs.h"
#include "Platform/DirWatch.h"
#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Common/IO.h"

#include <QFileInfo>

namespace {

constexpr int kCheckIntervalMs = 100;

QString Normalized(const QString& Folder)
{
    QString f = Folder.trimmed();
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    return f;
}

}  // namespace

TLockOnFolder::TLockOnFolder(TWallpaperListIO* aWallpapers) : DirMon(std::make_unique<TDirectoryWatch>())
{
    Assert(aWallpapers != nullptr, QStringLiteral("TLockOnFolder.Create: aWallpapers is nil!"));
    Wallpapers = aWallpapers;
    DirMon->SetWatchOptions({woFileName, woAttributes});
    DirMon->SetWatchActions({waAdded, waRemoved, waModified, waRenamedOld, waRenamedNew});
    DirMon->SetWatchSubTree(false);
    DirMon->OnNotify = [this](void*, TWatchAction Action, const QString& FileName) { OnFolderChange(Action, FileName); };
    DirMon->OnError = [this](void*, int Code, const QString& Msg) { OnFolderError(Code, Msg); };
    DirMon->SetDirectory(GetMyPicturesFolder());
    FTimer.setInterval(kCheckIntervalMs);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { CheckArrivals(); });
}

TLockOnFolder::~TLockOnFolder()
{
    DirMon->Stop();
}

bool TLockOnFolder::StartLockOnFolder()
{
    DirMon->Stop();
    FArrivals.clear();
    if (!DirectoryExistMsg(DirMon->Directory()))
        return false;
    try {
        DirMon->Start();
    } catch (const Exception& e) {
        if (AppData)
            AppData->LogError(e.Message());
        return false;
    }
    return DirMon->Running();
}

void TLockOnFolder::StopLockOnFolder()
{
    if (Initializing)
        return;
    DirMon->Stop();
    FArrivals.clear();
    FTimer.stop();
}

void TLockOnFolder::SetMonitoredFolder(const QString& Value)
{
    if (Normalized(Value) == Normalized(DirMon->Directory()))
        return;
    StopLockOnFolder();
    // Still running while the program starts: the watch moves to the new
    // folder, or ends when that folder is not there.
    try {
        DirMon->SetDirectory(Value);
    } catch (const Exception& e) {
        if (AppData)
            AppData->LogError(e.Message());
        DirMon->Stop();
    }
    FArrivals.clear();
}

QString TLockOnFolder::PathOf(const QString& FileName) const
{
    return EnsureTrailingDelimiter(Normalized(DirMon->Directory())) + FileName;
}

void TLockOnFolder::Arrive(const QString& Path, bool Closed)
{
    RArrival& a = FArrivals[Path];
    a.Closed = a.Closed || Closed;
    if (!a.Stable.isValid())
        a.Stable.start();
    if (!FTimer.isActive())
        FTimer.start();
}

void TLockOnFolder::RemovePath(const QString& Path)
{
    FArrivals.erase(Path);
    if (Wallpapers->FindFile(Path) >= 0)
        Wallpapers->DeleteByFileName(Path);
}

void TLockOnFolder::OnFolderChange(TWatchAction Action, const QString& FileName)
{
    // A change frees or adds items that the caller of an open box may hold:
    // the changes wait, in their order, until the boxes closed.
    if (DialogBoxOpen() || !FWaitingChanges.empty()) {
        FWaitingChanges.emplace_back(Action, FileName);
        if (FWaitingChanges.size() == 1)
            AfterDialogBoxes(&FTimer, [this] { RunWaitingChanges(); });
        return;
    }
    if (FileName.contains(QLatin1Char('/')))
        return;  // inside a sub-folder
    const QString path = PathOf(FileName);
    switch (Action) {
    case waAdded:
        Arrive(path, false);
        break;
    case waModified: {
        // Closed after writing (or its attributes set): only for a file that
        // is arriving; changes of listed files do not matter.
        const auto it = FArrivals.find(path);
        if (it != FArrivals.end())
            it->second.Closed = true;
        break;
    }
    case waRemoved:
    case waRenamedOld:
        RemovePath(path);
        break;
    case waRenamedNew:
        // Renamed inside the folder, or moved in from elsewhere: complete
        // unless someone still writes it.
        Arrive(path, true);
        break;
    }
}

void TLockOnFolder::RunWaitingChanges()
{
    std::vector<std::pair<TWatchAction, QString>> now;
    now.swap(FWaitingChanges);
    for (const auto& [action, name] : now)
        OnFolderChange(action, name);
}

void TLockOnFolder::CheckArrivals()
{
    if (DialogBoxOpen())
        return;  // the timer asks again

    QStringList ready;
    bool writersRead = false;
    std::set<RFileId> writers;
    for (auto it = FArrivals.begin(); it != FArrivals.end();) {
        const QFileInfo fi(it->first);
        if (!fi.isFile()) {
            it = FArrivals.erase(it);
            continue;
        }
        RArrival& a = it->second;
        const qint64 size = fi.size();
        const QDateTime time = fi.lastModified();
        if (size != a.Size || time != a.Time) {
            a.Size = size;
            a.Time = time;
            a.Stable.start();
        }
        // A close is not completion (a writer may close between chunks):
        // the size and time must also stay the same for the quiet period.
        if (a.Stable.elapsed() < QuietMs) {
            ++it;
            continue;
        }
        if (!writersRead) {
            writers = FilesOpenForWriting();
            writersRead = true;
        }
        RFileId id;
        if (GetFileId(it->first, id) && writers.count(id)) {
            ++it;
            continue;
        }
        if (Wallpapers->FindFile(it->first) < 0)
            ready << it->first;
        it = FArrivals.erase(it);
    }
    if (FArrivals.empty())
        FTimer.stop();
    if (!ready.isEmpty())
        Wallpapers->AppendFiles(ready, false);
}

void TLockOnFolder::Rescan()
{
    const QString folder = Normalized(DirMon->Directory());
    const QString prefix = EnsureTrailingDelimiter(folder);
    for (int i = Wallpapers->Count() - 1; i >= 0; --i) {
        const QString p = Wallpapers->Items(i)->FilePath();
        if (Wallpapers->Items(i)->Location == flLocal && p.startsWith(prefix) &&
            !p.mid(prefix.size()).contains(QLatin1Char('/')) && !QFileInfo::exists(p))
            RemovePath(p);
    }
    for (const QString& f : ListFilesOf(folder, FolderScanMasks(), true, false))
        if (Wallpapers->FindFile(f) < 0 && !FArrivals.count(f))
            Arrive(f, false);
}

void TLockOnFolder::OnFolderError(int ErrorCode, const QString& ErrorMessage)
{
    if (DialogBoxOpen()) {
        AfterDialogBoxes(&FTimer, [this, ErrorCode, ErrorMessage] { OnFolderError(ErrorCode, ErrorMessage); });
        return;
    }
    if (AppData)
        AppData->LogError(QStringLiteral("DirectoryWatch error ") + QString::number(ErrorCode) + QStringLiteral(": ") +
                          ErrorMessage);
    const QString folder = DirMon->Directory();
    if (ErrorCode == ERROR_NOTIFY_ENUM_DIR) {
        Rescan();
        return;
    }
    if (DirectoryExistsStrict(folder)) {
        // The watch ended but the folder is there (moved away and made
        // again, say): watch it again and catch up.
        if (DirMon->ThreadEnded()) {
            DirMon->Stop();
            try {
                DirMon->Start();
            } catch (const Exception& e) {
                if (AppData)
                    AppData->LogError(e.Message());
            }
            Rescan();
        }
        return;
    }
    if (AppData)
        AppData->LogWarn(QStringLiteral("Locked folder was deleted: ") + folder);
    DirMon->Stop();
    FArrivals.clear();
    FTimer.stop();
    Wallpapers->Clear();
}
