/*
 * Browses the AlphaCoders catalogue in a dialog. A fetch task asks the catalogue client for a page
 * of newest or random desktop wallpapers at an offset, and the page fills the icon list. A
 * single-shot timer then starts thumbnail downloads on the pool, up to three at once. The picked
 * full-image addresses are downloaded into the wallpaper download folder by one task, and the
 * saved files are appended to the playlist. Every task goes through StartTask, which counts it in
 * the shared state; results return through QueueOnMainThread and are dropped once the cancel flag
 * is set or the window is gone.
 */
#include "FormAlphaCodersWiz.h"

#include "FormPlaylist.h"
#include "FormPlaylistActions.h"
#include "Platform/Errors.h"
#include "Platform/Http.h"
#include "Platform/MainThread.h"
#include "Platform/Secrets.h"
#include "QuillCore/AppData.h"
#include "QuillCore/Download.h"
#include "QuillCore/IO.h"
#include "QuillCore/ShownUrl.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "QuillVcl/Graph/Loader/Resolution.h"
#include "QuillVcl/Visual/AppData.h"
#include "Vcl/Imaging/Wic.h"
#include "VmPluginHost.h"
#include "VmWallpaperBase.h"
#include "Wall/AlphaCoders/API.h"
#include "Platform/LongWorkPool.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// A thumbnail answer larger than this is refused.
constexpr qint64 kMaxThumbBytes = 4 * 1024 * 1024;
// Thumbnail downloads at once, and the time each may take.
constexpr int kThumbSlots = 3;
constexpr int kThumbDeadlineMs = 20000;
// Thumbnails claiming more pixels than this are not decoded.
constexpr qint64 kMaxThumbPixels = 40LL * 1000 * 1000;

// The thumbnail picture of downloaded bytes, stretched to the thumbnail
// size; null when the bytes are no picture or claim too many pixels.
QImage ThumbFromData(const QByteArray& Data)
{
    // The bytes are wrapped in a read-only buffer so the header probe can read them as a device
    // before anything is decoded.
    QBuffer buf;
    buf.setData(Data);
    buf.open(QIODevice::ReadOnly);
    // Both sides stay -1 when the probe fails. The product is taken in qint64, so 8000 x 6000 =
    // 48,000,000 is compared without int overflow and is refused as above 40,000,000.
    int w = -1, h = -1;
    // A picture's header gives its size, as every downloaded picture's must.
    if (!ProbeAnySize(buf, w, h) || qint64(w) * h > kMaxThumbPixels)
        return {};
    // The WIC decode runs only after the header check passes; an empty picture means the bytes did
    // not decode.
    TWICImage pic;
    pic.LoadFromData(Data);
    if (pic.Empty())
        return {};
    // The aspect ratio is ignored, so every icon is exactly 240 x 135 and matches the list's
    // uniform item size.
    return pic.Image()
        .scaled(TfrmAlphaCodersWiz::kThumbWidth, TfrmAlphaCodersWiz::kThumbHeight, Qt::IgnoreAspectRatio,
                Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32);
}

// Does nothing while AppData is null, so pool tasks can call it without checking AppData
// themselves.
void LogWarn(const QString& Text)
{
    if (AppData)
        AppData->LogWarn(Text);
}

} // namespace

// What the window shares with its tasks: the cancel flag and the count of
// running tasks (the window waits for it on destruction).
struct TfrmAlphaCodersWiz::RShared {
    // Set by FormDestroy. It is read by the tasks, by the queued result calls and by the HTTP
    // Cancelled callbacks that cut transfers short.
    std::atomic<bool> Cancel{false};
    // Lock guards Running; Idle is notified each time a task finishes.
    std::mutex Lock;
    std::condition_variable Idle;
    // Tasks started through StartTask that have not finished yet.
    int Running = 0;
};

// FShared and FAPI are shared pointers because pool tasks hold copies of them and may outlive the
// window.
TfrmAlphaCodersWiz::TfrmAlphaCodersWiz(QWidget* Owner)
    : TQuillForm(Owner, asFull), FShared(std::make_shared<RShared>()), FAPI(std::make_shared<TWallpapersAPI>())
{
    setObjectName(QStringLiteral("frmAlphaCodersWiz"));
    setWindowTitle(tr("Add wallpapers from AlphaCoders"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    // The window is freed when it closes.
    DefaultCloseAction = caFree;

    auto* layout = new QVBoxLayout(this);

    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("pnlTop"));
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    lblIntro = new QLabel(tr("Browse wallpapers from AlphaCoders and add them to your playlist."), top);
    lblIntro->setObjectName(QStringLiteral("lblIntro"));
    topLayout->addWidget(lblIntro);
    auto* row = new QHBoxLayout;
    auto* lblToken = new QLabel(tr("API token:"), top);
    lblToken->setObjectName(QStringLiteral("lblToken"));
    edtToken = new QLineEdit(top);
    edtToken->setObjectName(QStringLiteral("edtToken"));
    lblToken->setBuddy(edtToken);
    auto* lblMethod = new QLabel(tr("Method:"), top);
    lblMethod->setObjectName(QStringLiteral("lblMethod"));
    cmbMethod = new QComboBox(top);
    cmbMethod->setObjectName(QStringLiteral("cmbMethod"));
    // Index 0 means Newest and any other index means Random; StartFetch reads the index when a
    // fetch starts.
    cmbMethod->addItems({tr("Newest"), tr("Random")});
    cmbMethod->setCurrentIndex(0);
    lblMethod->setBuddy(cmbMethod);
    btnFetch = new QPushButton(tr("Fetch"), top);
    btnFetch->setObjectName(QStringLiteral("btnFetch"));
    btnFetch->setDefault(true);
    row->addWidget(lblToken);
    row->addWidget(edtToken, 1);
    row->addWidget(lblMethod);
    row->addWidget(cmbMethod);
    row->addWidget(btnFetch);
    topLayout->addLayout(row);
    layout->addWidget(top);

    lvResults = new QListWidget(this);
    lvResults->setObjectName(QStringLiteral("lvResults"));
    // Icon mode with static, uniform items; ShowPage's size hint leaves 12 px of width and 28 px
    // of height beyond the thumbnail for the caption.
    lvResults->setViewMode(QListView::IconMode);
    lvResults->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvResults->setMovement(QListView::Static);
    lvResults->setResizeMode(QListView::Adjust);
    lvResults->setIconSize(QSize(kThumbWidth, kThumbHeight));
    lvResults->setUniformItemSizes(true);
    lvResults->setSpacing(4);
    layout->addWidget(lvResults, 1);

    auto* bottom = new QHBoxLayout;
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    bottom->addWidget(lblStatus, 1);
    btnLoadMore = new QPushButton(tr("Load more"), this);
    btnLoadMore->setObjectName(QStringLiteral("btnLoadMore"));
    // Load more stays off until the list has items; SetBusy recomputes it.
    btnLoadMore->setEnabled(false);
    btnSelectAll = new QPushButton(tr("Select all"), this);
    btnSelectAll->setObjectName(QStringLiteral("btnSelectAll"));
    btnAddSelected = new QPushButton(tr("Add Selected"), this);
    btnAddSelected->setObjectName(QStringLiteral("btnAddSelected"));
    btnAddAll = new QPushButton(tr("Add All"), this);
    btnAddAll->setObjectName(QStringLiteral("btnAddAll"));
    btnClose = new QPushButton(tr("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    for (QPushButton* b : {btnLoadMore, btnSelectAll, btnAddSelected, btnAddAll, btnClose})
        bottom->addWidget(b);
    layout->addLayout(bottom);

    tmrThumbKick = new QTimer(this);
    tmrThumbKick->setObjectName(QStringLiteral("tmrThumbKick"));
    // A 50 ms single-shot timer. ShowPage and ThumbDone restart it, and each timeout fills the
    // free thumbnail slots from the queue.
    tmrThumbKick->setInterval(50);
    tmrThumbKick->setSingleShot(true);
    connect(tmrThumbKick, &QTimer::timeout, this, [this] { RunGuarded([this] { DownloadNextThumb(); }); });

    connect(btnFetch, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnFetchClick(); }); });
    connect(edtToken, &QLineEdit::returnPressed, this, [this] { RunGuarded([this] { btnFetchClick(); }); });
    connect(btnLoadMore, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnLoadMoreClick(); }); });
    connect(btnSelectAll, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnSelectAllClick(); }); });
    connect(btnAddSelected, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnAddSelectedClick(); }); });
    connect(btnAddAll, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnAddAllClick(); }); });
    // Close calls close() directly, without RunGuarded.
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });

    // The catalogue: its address and preset key are settings; the user's
    // own token comes from the secret store.
    RAlphaCodersSettings settings;
    settings.Load();
    FPresetKey = settings.PresetKey;
    FAPI->Handler().Client().BaseURL = settings.BaseUrl;
    // A weak pointer, so the client's callback keeps nothing alive; once the shared state is gone
    // it reports cancelled.
    std::weak_ptr<RShared> shared = FShared;
    FAPI->Handler().Client().Cancelled = [shared] {
        const auto s = shared.lock();
        return !s || s->Cancel.load();
    };
    // Only the token kept for the catalogue's address.
    FBaseUrl = settings.BaseUrl;
    // The preset key is the fallback. A non-empty stored token for this base URL replaces it and
    // is remembered in FStoredToken, so TokenKeeper knows it is already saved.
    QString token = FPresetKey;
    const QString stored = LookUpAlphaCodersToken(FBaseUrl).trimmed();
    if (!stored.isEmpty()) {
        token = stored;
        FStoredToken = token;
    }
    FAPI->SetToken(token);
    edtToken->setText(token);

    Status(tr("Ready. Pick a method and click Fetch."));
    resize(1100, 720);
}

TfrmAlphaCodersWiz::~TfrmAlphaCodersWiz()
{
    DoDestroy();
}

void TfrmAlphaCodersWiz::SaveForm()
{
    // The token never goes into the INI file: the walk skips unnamed controls.
    const QString name = edtToken->objectName();
    // The name is cleared before the walk, and TRestore's destructor puts it back, even if
    // TQuillForm::SaveForm throws.
    edtToken->setObjectName(QString());
    struct TRestore {
        QLineEdit* E;
        QString N;
        ~TRestore() { E->setObjectName(N); }
    } restore{edtToken, name};
    TQuillForm::SaveForm();
}

void TfrmAlphaCodersWiz::FormDestroy()
{
    // The cancel flag is set first so transfers and queued results stop; then the timer is stopped
    // so no new thumbnail task starts.
    FShared->Cancel = true;
    tmrThumbKick->stop();
    // Transfers end at once on the cancel flag; the tasks hold nothing of
    // the window, so a task still running after the wait is harmless.
    std::unique_lock<std::mutex> lock(FShared->Lock);
    // Waits at most 5 s for Running to reach zero, woken by each finishing task. On timeout the
    // remaining count is logged and destruction goes on.
    if (!FShared->Idle.wait_for(lock, std::chrono::milliseconds(5000), [this] { return FShared->Running == 0; }))
        LogWarn(QStringLiteral("AlphaCoders FormDestroy: ") + QString::number(FShared->Running) +
                QStringLiteral(" task(s) still running after 5000 ms"));
}

TfrmAlphaCodersWiz* TfrmAlphaCodersWiz::ShowEditor(TPlayList* Playlist)
{
    TAppData::RaiseIfStillInitializing();
    auto* form = new TfrmAlphaCodersWiz(ApplicationMainForm());
    // The token the constructor put in the edit is read before LoadFormState and written back
    // after it.
    const QString token = form->edtToken->text();
    form->LoadFormState();
    // The saved state holds no token: the one from the store stays.
    form->edtToken->setText(token);
    if (QWidget* main = ApplicationMainForm())
        form->setFont(main->font());
    // FPlaylist is a QPointer, so a playlist destroyed while the dialog is open reads as null in
    // FullResDone.
    form->FPlaylist = Playlist;
    TAppData::ShowModal(form);
    return form;
}

void TfrmAlphaCodersWiz::Status(const QString& Text)
{
    lblStatus->setText(Text);
}

void TfrmAlphaCodersWiz::SetBusy(bool Value)
{
    // While busy, fetching, adding, the method and the token are disabled; Select all and Close
    // stay usable.
    FBusy = Value;
    for (QWidget* w : {static_cast<QWidget*>(btnFetch), static_cast<QWidget*>(btnAddSelected),
                       static_cast<QWidget*>(btnAddAll), static_cast<QWidget*>(cmbMethod),
                       static_cast<QWidget*>(edtToken)})
        w->setEnabled(!Value);
    // Load more is enabled only when idle and the list has at least one item.
    btnLoadMore->setEnabled(!Value && lvResults->count() > 0);
}

void TfrmAlphaCodersWiz::StartTask(std::function<void()> Work)
{
    // Running is raised on the main thread before the task is queued, so FormDestroy's wait also
    // covers tasks the pool has not started yet.
    auto shared = FShared;
    {
        std::lock_guard<std::mutex> lock(shared->Lock);
        ++shared->Running;
    }
    // The task holds its own copy of the shared state, so the counter outlives the window. Only
    // std::exception is caught; after it, the decrement and notify always run.
    LongWorkPool().start([shared, Work = std::move(Work)] {
        try {
            Work();
        } catch (const std::exception& e) {
            LogWarn(QStringLiteral("AlphaCoders task raised - ") + QString::fromUtf8(e.what()));
        }
        std::lock_guard<std::mutex> lock(shared->Lock);
        --shared->Running;
        shared->Idle.notify_all();
    });
}

// Returns an empty function when nothing changes: the token is already stored, or it is the preset
// key and nothing is stored. Otherwise FStoredToken is updated now, on the main thread, and the
// returned work stores or removes the secret. Example: stored "A", the user types the preset key:
// remove is true and FStoredToken becomes empty.
std::function<void()> TfrmAlphaCodersWiz::TokenKeeper(const QString& Token)
{
    if (Token == FStoredToken || (Token == FPresetKey && FStoredToken.isEmpty()))
        return {};
    const bool remove = Token == FPresetKey;
    FStoredToken = remove ? QString() : Token;
    return [Token, remove, baseUrl = FBaseUrl] {
        // Removal goes by the secret's fixed name; storing goes through StoreAlphaCodersToken for
        // the captured base URL.
        const QString name = QString::fromLatin1(kAlphaCodersTokenSecret);
        if (remove) {
            if (!Secrets().Remove(name))
                LogWarn(QStringLiteral("AlphaCoders: the old token could not be removed from the secret store"));
        } else if (!StoreAlphaCodersToken(baseUrl, Token)) {
            LogWarn(QStringLiteral("AlphaCoders: the token could not be kept in the secret store"));
        }
    };
}

/* ------------------------------------------------------------------ pages */

void TfrmAlphaCodersWiz::btnFetchClick()
{
    // Ignored while a fetch or a download runs.
    if (FBusy)
        return;
    const QString token = edtToken->text().trimmed();
    // An empty edit keeps the client's previous token.
    if (!token.isEmpty())
        FAPI->SetToken(token);
    StartFetch(true);
}

void TfrmAlphaCodersWiz::btnLoadMoreClick()
{
    if (FBusy)
        return;
    StartFetch(false);
}

void TfrmAlphaCodersWiz::StartFetch(bool Reset)
{
    // A reset clears the list and every per-row container together, because FURLMap and the
    // thumbnail queue are indexed by list row. The generation bump makes ThumbDone drop thumbnails
    // of the old list that are still in flight.
    if (Reset) {
        lvResults->clear();
        FURLMap.clear();
        FNamedByPublic.clear();
        FThumbQueue.clear();
        ++FGeneration;
        FOffset = 0;
    } else {
        // Load more advances one page: offsets 0, 30, 60 and so on.
        FOffset += kPageSize;
    }
    // The offset and method are copied now, so the task reads no widgets or members.
    const int localOffset = FOffset;
    const bool useNewest = cmbMethod->currentIndex() == 0;
    SetBusy(true);
    Status(tr("Fetching page starting at offset %1...").arg(localOffset));

    // TokenKeeper runs here on the main thread, so FStoredToken changes before the task writes the
    // secret store.
    const std::function<void()> keepToken = TokenKeeper(FAPI->Token());
    auto api = FAPI;
    auto shared = FShared;
    QPointer<TfrmAlphaCodersWiz> self(this);
    // The task captures the client by shared pointer and the window only by QPointer.
    StartTask([api, shared, self, localOffset, useNewest, keepToken] {
        if (keepToken)
            keepToken();
        std::shared_ptr<TWallpapers> items;
        bool ok = false, failed = false;
        QString error;
        try {
            const TRESTParams params{{QStringLiteral("offset"), QString::number(localOffset)},
                                     {QStringLiteral("type"), QStringLiteral("desktop")}};
            std::unique_ptr<TWallpapers> got;
            ok = useNewest ? api->Newest(got, params) : api->Random(got, params);
            // Moved into a shared_ptr so the result can be copied into the queued main-thread
            // call.
            items = std::move(got);
        } catch (const std::exception& e) {
            failed = true;
            error = QString::fromUtf8(e.what());
        }
        // The result goes to the main thread and is dropped once closing has begun or the window
        // is gone.
        QueueOnMainThread([shared, self, ok, items, failed, error] {
            if (shared->Cancel || !self)
                return;
            self->FetchDone(ok, items, failed, error);
        });
    });
}

void TfrmAlphaCodersWiz::FetchDone(bool Ok, const std::shared_ptr<TWallpapers>& Items, bool Failed,
                                   const QString& Error)
{
    // An exception's text is shown. Otherwise a page is shown only if the call returned true,
    // produced an object and that object reports success.
    if (Failed) {
        Status(tr("Fetch failed: ") + Error);
        SetBusy(false);
        return;
    }
    if (Ok && Items && Items->Success())
        ShowPage(*Items);
    else
        Status(tr("Fetch returned no results. Check your token/connection."));
    // Busy is cleared in every outcome.
    SetBusy(false);
}

void TfrmAlphaCodersWiz::ShowPage(const TWallpapers& Items)
{
    lvResults->setUpdatesEnabled(false);
    for (const auto& it : Items.Wallpapers()) {
        // Items without a full-image URL are skipped, so list rows, FURLMap entries and queued
        // indexes stay aligned.
        if (it->UrlImage().trimmed().isEmpty())
            continue;
        auto* item = new QListWidgetItem(QStringLiteral("%1 x %2").arg(it->Width()).arg(it->Height()));
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        item->setSizeHint(QSize(kThumbWidth + 12, kThumbHeight + 28));
        lvResults->addItem(item);
        FURLMap.append(it->UrlImage());
        // The queued index is the row just added; after Load more the rows continue after the
        // existing ones, e.g. 30 to 59 on the second page.
        FThumbQueue.append({it->UrlThumb(), lvResults->count() - 1});
        // These URLs are remembered so their thumbnail and full downloads get FromPublicAnswer
        // set.
        if (it->FFromPublicAnswer)
            FNamedByPublic << it->UrlImage() << it->UrlThumb();
    }
    lvResults->setUpdatesEnabled(true);
    Status(tr("%1 items loaded. %2 pending thumbs.").arg(lvResults->count()).arg(FThumbQueue.size()));
    // Thumbnail downloads begin when the timer fires, 50 ms later.
    tmrThumbKick->start();
}

/* ------------------------------------------------------------- thumbnails */

void TfrmAlphaCodersWiz::DownloadNextThumb()
{
    // A few at a time, each within its deadline, so one slow answer holds
    // up one slot only; an ending download kicks the next.
    while (!FShared->Cancel && !FThumbQueue.isEmpty() && FThumbsRunning < kThumbSlots)
        DownloadThumb();
}

void TfrmAlphaCodersWiz::DownloadThumb()
{
    // Named variables: clang 14 cannot capture structured bindings in a lambda.
    const QPair<QString, int> job = FThumbQueue.takeFirst();
    const QString url = job.first;
    const int itemIdx = job.second;
    // Looked up on the main thread, so the task receives only plain values.
    const bool fromPublic = FNamedByPublic.contains(url);
    // The slot is taken before the task starts and given back in ThumbDone.
    ++FThumbsRunning;
    const int generation = FGeneration;
    auto shared = FShared;
    QPointer<TfrmAlphaCodersWiz> self(this);
    StartTask([shared, self, url, itemIdx, generation, fromPublic] {
        QImage thumb;
        // A cancelled task or an address that IsSupportedHttpUrl refuses yields a null image,
        // which still goes to ThumbDone.
        if (!shared->Cancel && IsSupportedHttpUrl(url)) {
            HttpRequest req;
            req.Url = url;
            // The answer is capped at 4 MiB. The connect and response timeouts are 30 s each, but
            // the whole transfer is limited to 20 s.
            req.MaxBodySize = kMaxThumbBytes;
            req.ConnectTimeoutMs = 30000;
            req.ResponseTimeoutMs = 30000;
            req.TotalTimeoutMs = kThumbDeadlineMs;
            req.FromPublicAnswer = fromPublic;
            req.Cancelled = [shared] { return shared->Cancel.load(); };
            const HttpResponse r = HttpGet(req);
            // Only a 200 answer with a body is decoded; a decode exception leaves a null image.
            if (r.Error.isEmpty() && r.StatusCode == 200 && !r.Body.isEmpty()) {
                try {
                    thumb = ThumbFromData(r.Body);
                } catch (const std::exception&) {
                    thumb = QImage();
                }
            }
        }
        // Posted even for a null image, so ThumbDone can release the slot.
        QueueOnMainThread([shared, self, itemIdx, generation, thumb] {
            if (shared->Cancel || !self)
                return;
            self->ThumbDone(generation, itemIdx, thumb);
        });
    });
}

void TfrmAlphaCodersWiz::ThumbDone(int Generation, int ItemIdx, const QImage& Thumb)
{
    // The slot is freed before the checks, so failed and stale thumbnails release it too.
    --FThumbsRunning;
    // A thumbnail of a page that a new "Fetch" replaced is dropped.
    if (!Thumb.isNull() && Generation == FGeneration && ItemIdx >= 0 && ItemIdx < lvResults->count()) {
        lvResults->item(ItemIdx)->setIcon(QIcon(QPixmap::fromImage(Thumb)));
        const int items = lvResults->count();
        // Every item no longer queued counts as done, running ones included: 30 items with 25
        // queued shows "Thumb 5/30".
        Status(tr("Thumb %1/%2 loaded. %3 pending.").arg(items - FThumbQueue.size()).arg(items).arg(FThumbQueue.size()));
    }
    // The timer is restarted rather than calling DownloadNextThumb directly.
    if (!FThumbQueue.isEmpty())
        tmrThumbKick->start();
}

/* ----------------------------------------------------------------- adding */

void TfrmAlphaCodersWiz::btnSelectAllClick()
{
    // Updates are paused so that a large list repaints once.
    lvResults->setUpdatesEnabled(false);
    lvResults->selectAll();
    lvResults->setUpdatesEnabled(true);
}

void TfrmAlphaCodersWiz::btnAddSelectedClick()
{
    if (FBusy)
        return;
    QList<int> rows;
    for (int i = 0; i < lvResults->count(); ++i)
        if (lvResults->item(i)->isSelected())
            rows.append(i);
    if (rows.isEmpty()) {
        MessageError(tr("No item selected."));
        return;
    }
    QStringList urls;
    for (int i : rows) {
        // Rows beyond FURLMap are skipped.
        if (i >= FURLMap.size())
            continue;
        // Duplicates are compared in lower case. A new Fetch does not clear FAdded, so a URL
        // already handed to a download is not queued again while the window lives.
        const QString key = FURLMap[i].toLower();
        if (FAdded.contains(key))
            continue;
        FAdded.insert(key);
        urls.append(FURLMap[i]);
    }
    // If every selected URL was already added, the list is empty and DownloadFullResAndAppend
    // returns without a message.
    DownloadFullResAndAppend(urls);
}

void TfrmAlphaCodersWiz::btnAddAllClick()
{
    if (FBusy || lvResults->count() == 0)
        return;
    QStringList urls;
    for (const QString& u : FURLMap) {
        const QString key = u.toLower();
        if (FAdded.contains(key))
            continue;
        FAdded.insert(key);
        urls.append(u);
    }
    if (urls.isEmpty()) {
        Status(tr("Nothing to add. All items already appended."));
        return;
    }
    DownloadFullResAndAppend(urls);
}

QString TfrmAlphaCodersWiz::DownloadExt(const QString& Url)
{
    // The part after the last "/" up to its last ".", as a file name's.
    const QString name = Url.mid(Url.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot);
    // IsImage is asked about the dummy name "x" plus the extension.
    if (ext.isEmpty() || ext.size() > 5 || !IsImage(QStringLiteral("x") + ext))
        return QStringLiteral(".jpg");
    return ext;
}

void TfrmAlphaCodersWiz::DownloadFullResAndAppend(const QStringList& URLs)
{
    if (URLs.isEmpty())
        return;
    // Both asserts must hold: a bound playlist and a configured download folder.
    Assert(!FPlaylist.isNull(), QStringLiteral("frmPlaylist is NIL"));
    Assert(!TWallpaperBase::DownloadFolder.isEmpty(), QStringLiteral("TWallpaperBase.DownloadFolder is empty!"));
    // A trailing slash is added so file names can be appended to the folder.
    QString folder = TWallpaperBase::DownloadFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    SetBusy(true);
    Status(tr("Pre-downloading %1 full-res images...").arg(URLs.size()));

    auto shared = FShared;
    QPointer<TfrmAlphaCodersWiz> self(this);
    // The URL list and the public-answer set are copied, so the task touches none of the window's
    // members.
    const QStringList urlSnapshot = URLs;
    const QSet<QString> namedByPublic = FNamedByPublic;
    StartTask([shared, self, urlSnapshot, namedByPublic, folder] {
        QDir().mkpath(folder);
        QStringList saved;
        int failed = 0, done = 0;
        const int total = int(urlSnapshot.size());
        // One options object serves every download; only FromPublicAnswer changes per URL.
        RHttpOptions options;
        options.Cancelled = [shared] { return shared->Cancel.load(); };
        for (const QString& url : urlSnapshot) {
            // Cancellation stops before the next file; the final queued call is then dropped.
            if (shared->Cancel)
                break;
            // The name is AC_ plus the first eight hex digits of a new UUID in upper case, e.g.
            // AC_3F2A9C1B.jpg.
            const QString hex = QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper();
            const QString target = folder + QStringLiteral("AC_") + hex + DownloadExt(url);
            try {
                // Streamed beside the target and kept only when it is a
                // picture (the download logs why not).
                qint64 size = -1;
                options.FromPublicAnswer = namedByPublic.contains(url);
                if (DownloadImageFile(url, target, size, options)) {
                    // Named by its content: the address's extension may lie.
                    saved.append(RenameByContent(target));
                } else {
                    ++failed;
                    // A transfer cut short by cancellation is counted but not logged.
                    if (!shared->Cancel)
                        LogWarn(QStringLiteral("AlphaCoders download failed for ") + ShownUrl(url));
                }
            } catch (const std::exception& e) {
                // After an exception, any partial target file is removed.
                QFile::remove(target);
                ++failed;
                LogWarn(QStringLiteral("AlphaCoders download failed for ") + ShownUrl(url) + QStringLiteral(": ") +
                        QString::fromUtf8(e.what()));
            }
            // Progress is posted after each URL, whether it succeeded or failed.
            ++done;
            QueueOnMainThread([shared, self, done, total] {
                if (shared->Cancel || !self)
                    return;
                self->Status(tr("Downloading %1/%2...").arg(done).arg(total));
            });
        }
        // The final result goes to FullResDone, which also clears the busy state.
        QueueOnMainThread([shared, self, saved, failed] {
            if (shared->Cancel || !self)
                return;
            self->FullResDone(saved, failed);
        });
    });
}

void TfrmAlphaCodersWiz::FullResDone(const QStringList& Saved, int Failed)
{
    if (Saved.isEmpty()) {
        Status(tr("Download finished but no files were saved."));
    } else {
        QStringList files = Saved;
        // Files are appended only while the playlist still exists.
        if (FPlaylist)
            FPlaylist->AppendFiles(files, false);
        Status(tr("Done. %1 appended, %2 failed.").arg(Saved.size()).arg(Failed));
    }
    SetBusy(false);
}

void RegisterAlphaCodersWizard()
{
    // The catalogue action opens the wizard for the playlist window's current playlist, or for
    // none when that window does not exist. PlaylistDialogsChanged is called after the action is
    // set.
    PlaylistDialogs().Catalogue = [] {
        RunGuarded([] { TfrmAlphaCodersWiz::ShowEditor(frmPlaylist ? frmPlaylist->PlayList : nullptr); });
    };
    PlaylistDialogsChanged();
}
