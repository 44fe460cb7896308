// The main window's drop: files, folders, playlists, links and pictures.
#include "MainDrop.h"

#include "FormPlaylist.h"
#include "FormPlaylistActions.h"
#include "ImageLinks.h"
#include "MainForm.h"
#include "PhotoPage.h"
#include "VmPlayList.h"
#include "VmWallpaperListIO.h"
#include "uInitialization.h"
#include "Platform/Dialogs.h"
#include "Platform/MainThread.h"
#include "Platform/Volume.h"
#include "QuillCore.h"
#include "QuillCore/Download.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "Platform/Bitmap.h"
#include "Platform/PartFiles.h"
#include "QuillCore/IO.h"
#include "QuillCore/Internet.h"
#include "QuillCore/ShownUrl.h"
#include "QuillVcl/Common/CursorGuard.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/AppData.h"
#include "Platform/LongWorkPool.h"

#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kNameMaxBytes = 255;

// Cancels the downloads of dropped links when the main window goes.
class TDropDownloads : public QObject {
public:
    explicit TDropDownloads(QObject* Owner) : QObject(Owner) { setObjectName(QStringLiteral("DropDownloads")); }
    ~TDropDownloads() override { Cancel->store(true); }
    std::shared_ptr<std::atomic<bool>> Cancel = std::make_shared<std::atomic<bool>>(false);
};

std::shared_ptr<std::atomic<bool>> DropCancelFlag(QObject* Window)
{
    auto* d = Window->findChild<TDropDownloads*>(QStringLiteral("DropDownloads"), Qt::FindDirectChildrenOnly);
    if (!d) d = new TDropDownloads(Window);
    return d->Cancel;
}

void Log(void (TAppDataCore::*Level)(const QString&), const QString& Msg)
{
    if (AppData) (AppData->*Level)(Msg);
}

// Cuts Text from its end until it fits Bytes of UTF-8, never inside a pair.
QString FitBytes(QString Text, int Bytes)
{
    while (!Text.isEmpty() && Text.toUtf8().size() > Bytes) {
        Text.chop(1);
        if (!Text.isEmpty() && Text.back().isHighSurrogate()) Text.chop(1);
    }
    return Text;
}

// Saves Data under Path in one piece (temporary file + rename).
bool SaveWhole(const QString& Path, const std::function<bool(QIODevice&)>& Write)
{
    if (!TryForceDirectories(QFileInfo(Path).absolutePath())) return false;
    QSaveFile f(Path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    if (!Write(f)) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

TPlayList* Grid() { return frmPlaylist ? frmPlaylist->PlayList : nullptr; }

void AppendToPlaylist(const QString& FileOrUrl)
{
    TPlayList* grid = Grid();
    if (!grid) return;
    QStringList items{FileOrUrl};
    grid->AppendFiles(items, false);
}

void ReplaceWithAdded(TPlayList* grid, TWallpaperList* list, int before, bool dupes);

// Runs Add. With Replace (Shift held at the drop) what Add accepted replaces
// the playlist; when it accepted nothing the playlist stays as it was.
// Duplicates are judged among the new items only.
void AddToPlaylist(bool Replace, const std::function<void()>& Add)
{
    QPointer<TPlayList> grid = Grid();
    if (!grid) return;
    if (!Replace) {
        Add();
        return;
    }
    TWallpaperList* list = grid->Wallpapers();
    const int before = list->Count();
    const bool dupes = list->IgnoreDuplicates();
    list->SetIgnoreDuplicates(false);  // the items about to go are no duplicates
    Add();
    if (!grid || Grid() != grid) return;
    list->SetIgnoreDuplicates(dupes);
    // Once what Add asked for was added (a check for invalid images decodes
    // the files first); the function lives no longer than the list.
    list->AfterAppends([grid, list, before, dupes] {
        if (grid && Grid() == grid) ReplaceWithAdded(grid, list, before, dupes);
    });
}

// The items from Before on replace the playlist's others.
void ReplaceWithAdded(TPlayList* grid, TWallpaperList* list, int before, bool dupes)
{
    if (list->Count() <= before) return;
    for (int i = before - 1; i >= 0; --i) list->Delete(i);
    if (dupes) {
        QSet<QString> seen;
        for (int i = 0; i < list->Count();) {
            const QString name = list->Items(i)->ItemName();
            if (seen.contains(name)) {
                list->Delete(i);
            } else {
                seen.insert(name);
                ++i;
            }
        }
    }
    // What a cleared playlist starts with.
    list->DefaultWallpaper()->ResetGraphProperties();
    list->SetMinPlayed(0);
    list->NotifyChanged();
    grid->SelectLastItem();
}

// Adds a picture saved into "Dragged images/"; one the playlist refuses
// (below its size filter, say) does not stay there.
void AddDragged(const QString& Path, bool Replace)
{
    AddToPlaylist(Replace, [&] { AppendToPlaylist(Path); });
    const auto refused = [Path] {
        QFile::remove(Path);
        Log(&TAppDataCore::LogVerb, QStringLiteral("The dragged picture was not taken into the playlist: ") + Path);
    };
    TPlayList* grid = Grid();
    if (!grid) {
        refused();
        return;
    }
    TWallpaperList* list = grid->Wallpapers();
    list->AfterAppends([list, Path, refused] {
        if (list->FindFile(Path) < 0) refused();
    });
}

// DraggedImagePath, made free: a name taken by an earlier picture gets
// "-2", "-3"... before its extension.
// Names given to dragged pictures still being written.
std::mutex gClaimLock;
QSet<QString> gClaimed;

QString FreeDraggedPath(const QString& Folder, const QString& Domain, const QString& Name, const QString& Ext)
{
    const auto taken = [](const QString& p) {
        std::lock_guard<std::mutex> guard(gClaimLock);
        return gClaimed.contains(p) || QFileInfo::exists(p);
    };
    QString path = DraggedImagePath(Folder, Domain, Name, Ext);
    for (int n = 2; !path.isEmpty() && taken(path); ++n) {
        if (n > 9999) return {};
        path = DraggedImagePath(Folder, Domain, Name, QLatin1Char('-') + QString::number(n) + Ext);
    }
    return path;
}

// What is read of a dropped page, and what of it its dialog box shows.
constexpr qint64 kMaxPageBytes = 4 * 1024 * 1024;
constexpr qsizetype kShownPageChars = 128 * 1024;

// A dropped link's answer, made on the worker.
struct RDroppedLink {
    QString Error;        // set: nothing else is
    QString PicturePath;  // set: a picture was saved there
    QString Page;         // the page text for the dialog, already bounded
    QStringList Links;    // the page's picture addresses (or the link itself)
    bool PageCut = false; // the page was larger than kMaxPageBytes
    bool FromPublicAddress = false; // a public address served the page
};

// Downloads a dropped link (worker thread): picture bytes stream into a
// new file of Folder, a page is read up to kMaxPageBytes and searched.
RDroppedLink FetchDroppedLink(const QString& Url, const QString& Folder, const std::shared_ptr<std::atomic<bool>>& Cancel)
{
    RDroppedLink a;
    QByteArray data;
    std::unique_ptr<TPictureFile> file;
    bool decided = false, cut = false, writeFailed = false;
    // The cap is the sink's: a page's declared size must not refuse it.
    const auto sink = [&](const char* Data, qint64 Size) {
        if (file) return file->Write(Data, Size);
        data.append(Data, qsizetype(Size));
        if (!decided && data.size() >= 12) {
            decided = true;
            const QString ext = DraggedPictureExt(data);
            if (!ext.isEmpty()) {
                a.PicturePath = FreeDraggedPath(Folder, DraggedDomain(Url), GenerateUniqueString(6), ext);
                if (a.PicturePath.isEmpty() || !TryForceDirectories(QFileInfo(a.PicturePath).absolutePath())) {
                    writeFailed = true;
                    return false;
                }
                file = std::make_unique<TPictureFile>(a.PicturePath, MaxPictureDownloadSize);
                if (!file->Write(data.constData(), data.size())) return false;
                data.clear();
                return true;
            }
        }
        if (data.size() > kMaxPageBytes) {
            data.truncate(kMaxPageBytes);
            cut = true;
            return false;
        }
        return true;
    };
    RHttpOptions options;
    options.Cancelled = [Cancel] { return Cancel->load(); };
    QString error;
    const bool ok = DownloadToSink(Url, error, sink, 0, options, {}, [&] { return cut; }, &a.FromPublicAddress);
    // A picture is kept only when it passes the picture check.
    if (!ok || (file && !file->Commit())) {
        if (file && file->TooLarge())
            a.Error = QStringLiteral("The picture is larger than %1 MB").arg(MaxPictureDownloadSize / (1024 * 1024));
        else if (writeFailed || (file && file->WriteFailed()))
            a.Error = QStringLiteral("Cannot save the dragged image: ") + a.PicturePath +
                      (file ? QStringLiteral(" - ") + file->Why() : QString());
        else if (ok)
            a.Error = QStringLiteral("The answer is no picture: ") + file->Why();
        else
            a.Error = error;
        a.PicturePath.clear();
        return a;
    }
    if (file) return a;
    // A web page: its image links go to the add-URLs dialog.
    const QString page = QString::fromUtf8(data);
    data = QByteArray();
    a.Links = ExtractImageUrlsFromHtml(page, Url);
    if (a.Links.isEmpty()) a.Links.append(Url);
    a.PageCut = cut;
    a.Page = page.left(kShownPageChars);
    if (!a.Page.isEmpty() && a.Page.back().isHighSurrogate()) a.Page.chop(1);
    if (cut)
        a.Page += QStringLiteral("\n\n[The page is larger than %1 MB: only its first %1 MB were searched for pictures.]")
                      .arg(kMaxPageBytes / (1024 * 1024));
    else if (page.size() > kShownPageChars)
        a.Page += QStringLiteral("\n\n[Only the first %1 characters of the page are shown here.]").arg(kShownPageChars);
    return a;
}

// A dropped link's answer arrived (main thread).
void LinkDownloaded(const QString& Url, const RDroppedLink& Answer, bool Replace)
{
    if (!Answer.Error.isEmpty()) {
        Log(&TAppDataCore::LogError, QStringLiteral("Cannot download: ") + ShownUrl(Url) + QStringLiteral(" - ") + Answer.Error);
        return;
    }
    if (!Answer.PicturePath.isEmpty()) {
        if (TfrmPlaylist::PlaylistIsLockedMsg()) {
            QFile::remove(Answer.PicturePath);
            return;
        }
        AddDragged(Answer.PicturePath, Replace);
        return;
    }
    if (Answer.PageCut)
        Log(&TAppDataCore::LogWarn, QStringLiteral("The dropped page is larger than %1 MB: only its first %1 MB were searched for pictures: ")
                                            .arg(kMaxPageBytes / (1024 * 1024)) + ShownUrl(Url));
    if (PlaylistDialogs().AddUrlsFromPage)
        PlaylistDialogs().AddUrlsFromPage(Url, Answer.Page, Answer.Links, Answer.FromPublicAddress);
    else
        Log(&TAppDataCore::LogWarn, QStringLiteral("The dropped page has no add-URLs dialog to open: ") + ShownUrl(Url));
}

void DropLink(QObject* Window, const QString& Url, bool Replace)
{
    if (!IsHttpUrl(Url)) {
        Log(&TAppDataCore::LogError,
            QStringLiteral("Cannot download: ") + ShownUrl(Url) + QStringLiteral(" - only http and https links are fetched"));
        return;
    }
    if (IsImage(UrlNameFile(Url))) {
        AddToPlaylist(Replace, [&] { AppendToPlaylist(Url); });
        return;
    }
    auto cancel = DropCancelFlag(Window);
    if (IsPhotoPageUrl(Url)) {
        // A photo page: the picture it announces.
        const QString path =
            FreeDraggedPath(DraggedImagesFolder(), DraggedDomain(Url), GenerateUniqueString(6), QStringLiteral(".jpg"));
        Log(&TAppDataCore::LogVerb, QStringLiteral("Downloading the picture of the dropped photo page ") + ShownUrl(Url));
        LongWorkPool().start([Url, path, cancel, Replace] {
            const bool ok = !path.isEmpty() && GetUnsplashImage(Url, path, [cancel] { return cancel->load(); });
            QueueOnMainThread([Url, path, cancel, ok, Replace] {
                if (cancel->load() || !frmVelora || frmVelora->Cleaned()) {
                    if (ok) QFile::remove(path);
                    return;
                }
                if (!ok) {
                    Log(&TAppDataCore::LogError, QStringLiteral("Cannot download ") + ShownUrl(Url));
                    return;
                }
                // The playlist changes once no box's caller is looking at it.
                AfterDialogBoxes(frmVelora, [path, cancel, Replace] {
                    if (cancel->load() || frmVelora->Cleaned() || TfrmPlaylist::PlaylistIsLockedMsg()) {
                        QFile::remove(path);
                        return;
                    }
                    AddDragged(path, Replace);
                });
            });
        });
        return;
    }
    Log(&TAppDataCore::LogVerb, QStringLiteral("Downloading the dropped link ") + ShownUrl(Url));
    const QString folder = DraggedImagesFolder();
    LongWorkPool().start([Url, folder, cancel, Replace] {
        RDroppedLink answer = FetchDroppedLink(Url, folder, cancel);
        QueueOnMainThread([Url, cancel, answer = std::move(answer), Replace] {
            if (cancel->load() || !frmVelora || frmVelora->Cleaned()) {
                if (!answer.PicturePath.isEmpty()) QFile::remove(answer.PicturePath);
                return;
            }
            // The playlist changes, or the page's box opens, once no box's
            // caller is looking.
            AfterDialogBoxes(frmVelora, [Url, cancel, answer, Replace] {
                if (cancel->load() || frmVelora->Cleaned()) {
                    if (!answer.PicturePath.isEmpty()) QFile::remove(answer.PicturePath);
                    return;
                }
                LinkDownloaded(Url, answer, Replace);
            });
        });
    });
}

// A picture dragged out of a browser: one JPEG named after its link. Raw
// (the bytes of an image/... format, when the drop has one) is decoded and
// the JPEG written on a worker; Picture is taken as it is otherwise.
void DropPicture(QObject* Window, const QByteArray& Raw, const QImage& Picture, const QString& Url, bool Replace)
{
    // The link's name without its extension (a short one after the last "/").
    QString name = DraggedLinkName(Url);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && name.size() - dot <= 6 && !name.mid(dot).contains(QLatin1Char('/'))) name.truncate(dot);
    const QString folder = DraggedImagesFolder();
    const QString path = FreeDraggedPath(folder, DraggedDomain(Url), name, QStringLiteral(".jpg"));
    if (path.isEmpty()) {
        Log(&TAppDataCore::LogError, QStringLiteral("Cannot save the dragged image: ") + ShownUrl(Url));
        return;
    }
    {
        std::lock_guard<std::mutex> guard(gClaimLock);
        gClaimed.insert(path);
    }
    auto cancel = DropCancelFlag(Window);
    LongWorkPool().start([Raw, Picture, folder, path, cancel, Replace] {
        const QImage picture = Raw.isEmpty() ? Picture : DecodeDropped(Raw, folder);
        const bool saved = !picture.isNull() && !cancel->load() && SaveWhole(path, [&](QIODevice& f) {
            QImageWriter w(&f, "jpg");
            w.setQuality(70);
            return w.write(picture.convertToFormat(QImage::Format_RGB32));
        });
        QueueOnMainThread([path, cancel, saved, Replace] {
            {
                std::lock_guard<std::mutex> guard(gClaimLock);
                gClaimed.remove(path);
            }
            if (cancel->load() || !frmVelora || frmVelora->Cleaned()) {
                if (saved) QFile::remove(path);
                return;
            }
            if (!saved) {
                Log(&TAppDataCore::LogError, QStringLiteral("Cannot save the dragged image: ") + path);
                return;
            }
            // The playlist changes once no box's caller is looking at it.
            AfterDialogBoxes(frmVelora, [path, cancel, Replace] {
                if (cancel->load() || frmVelora->Cleaned() || TfrmPlaylist::PlaylistIsLockedMsg()) {
                    QFile::remove(path);
                    return;
                }
                AddDragged(path, Replace);
            });
        });
    });
}

// The bytes of the first picture format a drop offers (image/png...).
QByteArray DroppedImageBytes(const QMimeData* Data)
{
    for (const QString& format : Data->formats()) {
        if (!format.startsWith(QLatin1String("image/"))) continue;
        const QByteArray bytes = Data->data(format);
        if (!bytes.isEmpty()) return bytes;
    }
    return {};
}

// Which of Files are folders, one flag per file. A drop of 10,000 files
// from one folder would cost 10,000 file-system lookups: a folder holding
// many of them is read once instead, unless it holds far more entries than
// were dropped. What the reading does not tell is looked up alone.
std::vector<char> FolderFlags(const QStringList& Files)
{
    constexpr qsizetype kReadFrom = 64;
    constexpr qsizetype kEntriesPerFile = 16;
    std::vector<signed char> kind(size_t(Files.size()), -1);
    QHash<QString, std::vector<qsizetype>> byFolder;
    for (qsizetype i = 0; i < Files.size(); ++i) {
        const qsizetype slash = Files[i].lastIndexOf(QLatin1Char('/'));
        if (slash >= 0 && slash + 1 < Files[i].size()) byFolder[Files[i].left(std::max<qsizetype>(slash, 1))].push_back(i);
    }
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
        const std::vector<qsizetype>& rows = it.value();
        if (qsizetype(rows.size()) < kReadFrom) continue;
        QStringList names;
        names.reserve(qsizetype(rows.size()));
        for (qsizetype i : rows) names.append(Files[i].mid(Files[i].lastIndexOf(QLatin1Char('/')) + 1));
        const std::vector<signed char> read =
            FolderEntryKinds(it.key(), names, kEntriesPerFile * qsizetype(rows.size()));
        for (size_t r = 0; r < rows.size(); ++r) kind[size_t(rows[r])] = read[r];
    }
    std::vector<char> out(kind.size(), 0);
    for (qsizetype i = 0; i < Files.size(); ++i)
        out[size_t(i)] = kind[size_t(i)] < 0 ? QFileInfo(Files[i]).isDir() : kind[size_t(i)] == 1;
    return out;
}

bool IsPlaylistDrop(const QStringList& Files)
{
    return IsPlaylistFile(Files.first()) && QFileInfo(Files.first()).isFile();
}

// A playlist file first: it is loaded (and replaces the playlist).
void DropPlaylist(const QStringList& Files)
{
    const QString first = Files.first();
    frmPlaylist->LoadPlaylist(first);
    if (Files.size() > 1)
        MessageWarning(QStringLiteral("Invalid drag and drop operation. CRLF You have tried to drag & drop a playlist "
                                      "file together with other files.\r\n\r\n")
                       + first);
}

void DropFiles(const QStringList& Files)
{
    // In the order they came: runs of files in one import, folders one by one.
    const std::vector<char> folders = FolderFlags(Files);
    QStringList run;
    auto flush = [&run] {
        if (!run.isEmpty()) frmPlaylist->AddFiles(run);
        run.clear();
    };
    for (qsizetype i = 0; i < Files.size(); ++i) {
        if (folders[size_t(i)]) {
            flush();
            if (frmPlaylist) frmPlaylist->AddFolders(Files[i]);
        } else {
            run.append(Files[i]);
        }
        if (!frmPlaylist) return;
    }
    flush();
}

}  // namespace

/* ------------------------------------------------------------- rules */

QString DraggedDomain(const QString& Url)
{
    const QString shown = ShownUrl(Url);
    const QString host = QUrl(shown).host();
    if (!host.isEmpty() && !QHostAddress(host).isNull()) return host;
    return ExtractDomain(shown);
}

QString DraggedLinkName(const QString& Url)
{
    // The path alone names it: no user part, query or segment's parameters.
    QString path = UrlNamePath(Url);
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    return QUrl::fromPercentEncoding(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toUtf8());
}

// The picture of a drop's raw image bytes, decoded as every picture file is
// (its reader, its checks, the decode budget) through a part file of Folder.
QImage DecodeDropped(const QByteArray& Bytes, const QString& Folder)
{
    if (!TryForceDirectories(Folder)) return {};
    const QString part = EnsureTrailingDelimiter(Folder) + QStringLiteral(".part-") + GenerateUniqueString(12);
    if (!AddPartFile(part)) return {};
    QImage picture;
    int lock = -1;
    {
        // Locked from its creation until it is removed: a start's clean-up
        // of the folder (this instance's or another's) leaves it.
        QFile f(part);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && (lock = LockOpenPartFile(f.handle())) >= 0 &&
            f.write(Bytes) == Bytes.size() && f.flush()) {
            f.close();
            TPicture got = LoadPicture(part, TPictureRequest::Whole());
            if (got.Bitmap) picture = got.Bitmap->Image();
        }
    }
    QFile::remove(part);
    if (lock >= 0) ::close(lock);
    DropPartFile(part);
    return picture;
}

QString DraggedImagesFolder() { return TAppDataCore::AppDataFolder() + QStringLiteral("Dragged images/"); }

QString DraggedImagePath(const QString& Folder, const QString& Domain, const QString& Name, const QString& Ext)
{
    auto clean = [](QString s) {
        for (QChar& c : s)
            if (c.unicode() < 32 || c.unicode() == 127) c = QLatin1Char('_');
        return ReplaceInvalidFileNameChars(s, QLatin1Char('_'));
    };
    const QString ext = FitBytes(clean(Ext), 16);
    QString head = clean(Domain + QLatin1Char('-') + Name);
    // Not hidden and never "." or "..".
    while (head.startsWith(QLatin1Char('.'))) head[0] = QLatin1Char('_');
    head = FitBytes(head, kNameMaxBytes - int(ext.toUtf8().size()));
    const QString name = head + ext;
    if (head.isEmpty() || name.contains(QLatin1Char('/'))) return {};
    const QString folder = EnsureTrailingDelimiter(QDir::cleanPath(Folder));
    const QString path = QDir::cleanPath(folder + name);
    if (QFileInfo(path).absolutePath() + QLatin1Char('/') != folder) return {};
    return path;
}

/* ------------------------------------------------------ the main window */

void TfrmVelora::dragEnterEvent(QDragEnterEvent* Event)
{
    // Text, files, links, pictures and raw data: what is no drop for the playlist is said at the drop.
    if (!Event->mimeData()->formats().isEmpty()) Event->acceptProposedAction();
    else TQuillForm::dragEnterEvent(Event);
}

void TfrmVelora::dropEvent(QDropEvent* Event)
{
    Event->acceptProposedAction();
    // The source hears that the drop is over before any box of it shows:
    // the work runs from the event loop, on a copy of what was dropped.
    const QMimeData* from = Event->mimeData();
    auto data = std::make_shared<QMimeData>();
    // The raw formats only: Qt's picture of another program's drop
    // ("application/x-qt-image") would be decoded here, on the window
    // thread, by a reader without our checks.
    static const QString qtImage = QStringLiteral("application/x-qt-image");
    bool raw = false;
    for (const QString& format : from->formats()) {
        if (format == qtImage) continue;
        raw |= format.startsWith(QLatin1String("image/"));
        data->setData(format, from->data(format));
    }
    if (from->hasUrls()) data->setUrls(from->urls());
    if (from->hasText()) data->setText(from->text());
    // A drag of this process carries its picture already decoded.
    if (!raw && from->formats().contains(qtImage)) data->setImageData(from->imageData());
    const Qt::KeyboardModifiers modifiers = Event->modifiers();
    QPointer<TfrmVelora> self(this);
    QMetaObject::invokeMethod(this, [self, data, modifiers] {
            if (self) self->DropCmbTargetDrop(data.get(), modifiers);
        }, Qt::QueuedConnection);
}

void TfrmVelora::DropCmbTargetDrop(const QMimeData* Data, Qt::KeyboardModifiers Modifiers)
{
    if (!Data || !frmPlaylist || FCleaned) return;
    if (TfrmPlaylist::PlaylistIsLockedMsg()) return;
    auto busy = TCursorGuard::CursorBusy();
    struct TReset {
        ~TReset() { ResetCursorAndStatus(); }
    } reset;
    // Shift: what the drop brings replaces the playlist (judged first).
    const bool replace = Modifiers & Qt::ShiftModifier;

    QStringList files, links;
    for (const QUrl& url : Data->urls()) {
        if (url.isLocalFile()) files.append(url.toLocalFile());
        else if (!url.isEmpty()) links.append(url.toString(QUrl::FullyEncoded));
    }
    if (files.isEmpty() && links.isEmpty() && Data->hasText()) {
        const QString text = Data->text().trimmed();
        if (IsHttpUrl(text) && !text.contains(QLatin1Char('\n'))) links.append(text);
    }
    const QByteArray raw = DroppedImageBytes(Data);
    const QImage picture = raw.isEmpty() && Data->hasImage() ? qvariant_cast<QImage>(Data->imageData()) : QImage();

    if (!links.isEmpty() && (!raw.isEmpty() || picture.width() > 0)) DropPicture(this, raw, picture, links.first(), replace);
    else if (!links.isEmpty()) DropLink(this, links.first(), replace);
    else if (files.isEmpty()) MessageInfo(QStringLiteral("Unsupported drag! Please report this."));
    else if (IsPlaylistDrop(files)) DropPlaylist(files);
    else AddToPlaylist(replace, [&] { DropFiles(files); });
}
