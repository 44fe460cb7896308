/*
 * Builds the window that fetches one picture from a blog's random-post page on a click or a timer
 * tick, and previews it. StartFetch runs the shared TThumbler's DownloadImage on a detached
 * thread. Its result comes back through a queued call to FetchDone, which hands the saved file to
 * ShowPicture for decoding on a pool; PictureDecoded then shows it. FFetching, FCancel and
 * FWorkerDone are the state the window and the worker share. Log lines from any thread reach the
 * rich log through TQueuedSiteLog. DeferredStart must run after construction to read settings and
 * create the grabber; SaveState writes them back.
 */
#include "FormTester.h"

#include "BrixTPU.h"
#include "RichSiteLog.h"
#include "SiteLog.h"
#include "cInternet.h"
#include "cThumbler.h"

#include "InternetLabel.h"
#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "Platform/PartFiles.h"
#include "QuillCore/IO.h"
#include "QuillCore/ShownUrl.h"
#include "QuillCore/UrlSecrets.h"
#include "QuillVcl/Common/ShownWidgets.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Visual/INIFile.h"
#include "QuillVcl/Visual/RichLog.h"
#include "Platform/LongWorkPool.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <thread>

namespace {

// The secrets of the addresses the INI keeps ("?api_key=...", a password).
const QString kAddressSecrets = QStringLiteral("Feedpull/Addresses");

// Hands each line to the window's log on the main thread (made fit for
// showing where it was written, off the window thread); lines of a window
// that is gone are dropped.
class TQueuedSiteLog : public ISiteLog {
public:
    // The creating thread is recorded so Post can tell whether a call may run directly.
    explicit TQueuedSiteLog(const std::shared_ptr<ISiteLog>& Target) : FThread(QThread::currentThread()), FTarget(Target) {}
    void AddVerb(const TShownText& Msg) override { Post(&ISiteLog::AddVerb, Msg); }
    void AddHint(const TShownText& Msg) override { Post(&ISiteLog::AddHint, Msg); }
    void AddInfo(const TShownText& Msg) override { Post(&ISiteLog::AddInfo, Msg); }
    void AddWarn(const TShownText& Msg) override { Post(&ISiteLog::AddWarn, Msg); }
    void AddError(const TShownText& Msg) override { Post(&ISiteLog::AddError, Msg); }

private:
    // The bridge is made on the main thread, so calls from the worker are queued onto qApp and
    // reach the target in the order they were posted.
    void Post(void (ISiteLog::*Method)(const TShownText&), const TShownText& Msg)
    {
        // The target lives and dies on the main thread, where it is locked.
        auto call = [target = FTarget, Method, Msg] {
            // The pointer is locked at delivery, so a line queued before the window released the
            // log is dropped instead of touching a destroyed object.
            if (const auto t = target.lock())
                (t.get()->*Method)(Msg);
        };
        if (QThread::currentThread() == FThread)
            call();
        else
            QMetaObject::invokeMethod(qApp, call, Qt::QueuedConnection);
    }
    QThread* FThread;
    // A weak reference, so queued lines never keep the log window alive.
    std::weak_ptr<ISiteLog> FTarget;
};

}  // namespace

QStringList TfrmTester::Presets()
{
    // No address is shipped: none is known to answer for every user.
    return {};
}

QString TfrmTester::DefaultFolder() { return EnsureTrailingDelimiter(GetMyPicturesFolder()) + QStringLiteral("Feedpull/"); }

TfrmTester::TfrmTester(QWidget* Parent) : QMainWindow(Parent)
{
    setObjectName(QStringLiteral("frmTester"));
    Brix::SetAppName(QStringLiteral("Feedpull"));
    SetShownTitle(this, Brix::AppName());
    setMinimumSize(690, 500);
    resize(820, 600);

    auto* central = new QWidget(this);
    auto* root = new QVBoxLayout(central);
    auto* split = new QSplitter(Qt::Horizontal, central);
    Log = new TRichLog(split);
    Log->SetVerbosity(lvrVerbose);
    Log->clear();
    imgPreview = new QLabel(split);
    imgPreview->setAlignment(Qt::AlignCenter);
    // An Ignored policy stops the pixmap's size from pushing the label larger. The label takes
    // what the splitter gives, and pictures are scaled to it.
    imgPreview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    imgPreview->setMinimumSize(200, 150);
    split->setStretchFactor(1, 3);
    root->addWidget(split, 1);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Download from"), central));
    cmbUrl = new QComboBox(central);
    cmbUrl->setObjectName(QStringLiteral("cmbUrl"));
    cmbUrl->setEditable(true);
    cmbUrl->addItems(Presets());
    cmbUrl->setInsertPolicy(QComboBox::InsertAtTop);
    cmbUrl->lineEdit()->setPlaceholderText(QStringLiteral("Type the address of a blog's random-post page"));
    row->addWidget(cmbUrl, 1);
    btnGetImage = new QPushButton(QStringLiteral("Get image"), central);
    btnGetImage->setDefault(true);
    row->addWidget(btnGetImage);
    root->addLayout(row);

    auto* row2 = new QHBoxLayout;
    chkTimer = new QCheckBox(QStringLiteral("Get new image every"), central);
    chkTimer->setObjectName(QStringLiteral("chkTimer"));
    chkTimer->setChecked(true);
    spnInterval = new QSpinBox(central);
    spnInterval->setObjectName(QStringLiteral("spnInterval"));
    // At least 6 seconds between fetches. The default of 10 matches the 10000 ms the timer is
    // given below.
    spnInterval->setRange(6, 100000);
    spnInterval->setValue(10);
    spnInterval->setToolTip(QStringLiteral("Do not set a short interval: the blog service may ban you if you download "
                                           "too many pictures."));
    row2->addWidget(chkTimer);
    row2->addWidget(spnInterval);
    row2->addWidget(new QLabel(QStringLiteral("seconds"), central));
    row2->addStretch(1);
    lblWallpaper = new TInternetLabel(central);
    lblWallpaper->setText(QStringLiteral("Velora Wallpaper"));
    lblWallpaper->SetLink(WallpaperUrl());
    row2->addWidget(lblWallpaper);
    root->addLayout(row2);
    setCentralWidget(central);

    Timer = new QTimer(this);
    Timer->setInterval(10000);

    connect(btnGetImage, &QPushButton::clicked, this, &TfrmTester::btnGetImageClick);
    connect(Timer, &QTimer::timeout, this, &TfrmTester::TimerTick);
    // Turning the box on or off clears the log, starts or stops the timer and reports the change
    // in the title.
    connect(chkTimer, &QCheckBox::toggled, this, [this](bool On) {
        Log->Clear();
        if (On)
            Timer->start();
        else
            Timer->stop();
        SetShownTitle(this, On ? QStringLiteral("Timer enabled") : QStringLiteral("Timer disabled"));
    });
    connect(cmbUrl, &QComboBox::currentTextChanged, this, [this](const QString& Text) {
        Log->Clear();
        // During a fetch the worker reads the grabber's page address, so the change waits in
        // FPendingUrl until FetchDone applies it.
        if (FFetching)
            FPendingUrl = Text;  // the worker owns the grabber until it is done
        else if (FGrabber)
            FGrabber->SetPageURL(Text);
    });
    // Seconds become milliseconds. The largest value, 100000 s, gives 100,000,000 ms, within int
    // range.
    connect(spnInterval, &QSpinBox::valueChanged, this, [this](int Seconds) { Timer->setInterval(Seconds * 1000); });
    // The hide is deferred to the next event-loop pass rather than run inside the label's own
    // click handler.
    lblWallpaper->OnClick = [this](QObject*) { QTimer::singleShot(0, lblWallpaper, &QWidget::hide); };

    FRichLog = std::make_shared<TRichSiteLog>(Log);
    FLogBridge = std::make_shared<TQueuedSiteLog>(FRichLog);
    // Queued so that settings, geometry fixes and the first fetch run once the event loop is
    // going, after the constructor has returned.
    QMetaObject::invokeMethod(this, [this] { DeferredStart(); }, Qt::QueuedConnection);
}

TfrmTester::~TfrmTester()
{
    Timer->stop();
    // A running fetch ends within about a second; the last holder saves the list.
    if (FCancel)
        FCancel->store(true);
    if (FWorkerDone) {
        QElapsedTimer waited;
        waited.start();
        // Waits at most 3 s, polling every 10 ms. A worker still running after that keeps its own
        // grabber reference.
        while (!FWorkerDone->load() && waited.elapsed() < 3000)
            QThread::msleep(10);
    }
    // Drops the window's share of the grabber. Whichever holder is last triggers TThumbler's
    // destructor, which writes the downloaded list.
    FGrabber.reset();
    SaveState();
    delete FPicture;
}

void TfrmTester::DeferredStart()
{
    const bool firstRun = Brix::AppRunningFirstTime();
    try {
        TIniFileVCL ini(objectName(), Brix::IniFilePath());
        ini.LoadForm(this, asFull);
        // A deadline from the INI is held within 5..3600 seconds, so 2 becomes 5 and 9000 becomes
        // 3600.
        FetchDeadlineSec = std::clamp(ini.Read(QStringLiteral("FetchDeadline"), FetchDeadlineSec), 5, 3600);
    } catch (const Exception& e) {
        Brix::DebugOutput(QStringLiteral("Cannot load INI file: ") + e.Message());
    }
    // Kept on the primary screen's work area.
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        QRect g = frameGeometry();
        const int W = area.width(), H = area.height();
        // The position is taken relative to the work area, and the size is capped to the area's
        // size.
        int left = g.left() - area.left(), top = g.top() - area.top();
        int width = qMin(g.width(), W), height = qMin(g.height(), H);
        if (left < 0)
            left = 0;
        if (top < 0)
            top = 0;
        // A top within 10 px of the bottom edge, or past it, is pulled up so the frame ends at the
        // bottom. With H 1040, height 600 and top 1035, top becomes 440.
        if (top > H - 10)
            top = H - height;
        if (left > W - 10)
            left = W - width;
        move(area.left() + left, area.top() + top);
        // resize takes the client size while the caps applied to the frame, so the frame's extra
        // width and height are subtracted.
        resize(width - (g.width() - this->width()), height - (g.height() - this->height()));
    }
    Log->setVisible(Brix::BetaTesterMode());
    // The user's addresses, the last one used first, with the secrets the
    // store keeps for them.
    TUrlSecretBook secrets(kAddressSecrets);
    secrets.Load();
    // The stored count is clamped to 0..MaxAddresses, so a bad INI value never reads past the 30
    // slots.
    const int count = qBound(0, Brix::IniFile::ReadInteger(QStringLiteral("AddressCount"), 0), MaxAddresses);
    for (int i = 0; i < count; ++i) {
        // Each stored address goes through the secret book's Give before it is listed. Empty
        // results and addresses already present are skipped.
        const QString a = secrets.Give(Brix::IniFile::ReadString(QStringLiteral("Address%1").arg(i + 1)).trimmed());
        if (!a.isEmpty() && cmbUrl->findText(a) < 0)
            cmbUrl->addItem(a);
    }
    const QString last = secrets.Give(Brix::IniFile::ReadString(QStringLiteral("Address")));
    if (!last.isEmpty())
        cmbUrl->setEditText(last);
    FFolder = DefaultFolder();
    // What an earlier run's download left when it was cut.
    RemoveLeftPartFilesLater(FFolder, false);
    // The grabber logs through the bridge because its calls come from the worker thread.
    FGrabber = std::make_shared<TThumbler>(cmbUrl->currentText(), FFolder, FLogBridge.get());
    Timer->setInterval(spnInterval->value() * 1000);
    if (chkTimer->isChecked())
        Timer->start();
    show();
    // From here on, moves may trigger Snap and DisplayLost may save.
    FStarted = true;
    btnGetImageClick();
    if (firstRun)
        Brix::ExecuteShell(WallpaperUrl(), QString(), false);
}

void TfrmTester::btnGetImageClick()
{
    // During a fetch a click only raises the cancel flag. FetchDone restores the button once the
    // worker reports back.
    if (FFetching) {
        if (FCancel)
            FCancel->store(true);
        return;
    }
    StartFetch();
}

void TfrmTester::StartFetch()
{
    // A tick during a fetch, or before DeferredStart has made the grabber, does nothing.
    if (FFetching || !FGrabber)
        return;
    const QString address = cmbUrl->currentText().trimmed();
    if (address.isEmpty()) {
        SetShownTitle(this, QStringLiteral("Type the address of a blog's random-post page"));
        return;
    }
    RememberAddress(address);
    FGrabber->SetPageURL(address);
    FFetching = true;
    SetShownTitle(this, QStringLiteral("Downloading..."));
    btnGetImage->setText(QStringLiteral("Cancel"));
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // New flags for each fetch, so an earlier cancel cannot stop this one, and the destructor
    // waits on this worker.
    FCancel = std::make_shared<std::atomic<bool>>(false);
    FWorkerDone = std::make_shared<std::atomic<bool>>(false);
    // The callback captures only the flag, never the window, so it stays valid after the window is
    // gone.
    FGrabber->Cancelled = [cancel = FCancel] { return cancel->load(); };
    FGrabber->DeadlineMs = FetchDeadlineSec * 1000;
    QPointer<TfrmTester> self(this);
    // The worker holds the grabber and the log while it runs; the window only
    // hears the result.
    std::thread([self, grabber = FGrabber, log = FLogBridge, done = FWorkerDone] {
        QString name;
        try {
            name = grabber->DownloadImage();
        } catch (const std::exception& e) {
            log->AddError(QString::fromUtf8(e.what()));
        }
        // The title of a failed fetch, made here off the window thread.
        TShownText failure;
        if (name.isEmpty()) {
            // The message names the picture address when one was found, and otherwise the page
            // address.
            const QString url = grabber->ImgURL().isEmpty() ? grabber->PageURL() : grabber->ImgURL();
            failure = QStringLiteral("Cannot download ") + ShownUrl(url) + QStringLiteral(" - ") + grabber->LastError();
        }
        QMetaObject::invokeMethod(
            qApp, [self, name, failure] { if (self) self->FetchDone(name, failure); }, Qt::QueuedConnection);
        // Set after the result is posted, so the destructor's wait ends only once the worker has
        // finished with the grabber.
        done->store(true);
    }).detach();
}

void TfrmTester::FetchDone(const QString& Name, const TShownText& Failure)
{
    // Ignores a result arriving when no fetch is marked as running.
    if (!FFetching)
        return;
    if (!Name.isEmpty()) {
        ShowPicture(FFolder + Name);
        SetShownTitle(this, QStringLiteral("Image saved to ") + FFolder + Name);
    } else {
        SetShownTitle(this, Failure);
    }
    QApplication::restoreOverrideCursor();
    btnGetImage->setText(QStringLiteral("Get image"));
    // Each finished fetch grows the link label's font by one point. It stops once the size reaches
    // 20.
    QFont f = lblWallpaper->font();
    if (f.pointSize() < 20) {
        f.setPointSize(f.pointSize() + 1);
        lblWallpaper->setFont(f);
    }
    FFetching = false;
    // isNull tells "no change waiting" apart from a change to empty text. A cleared box gives an
    // empty, non-null string, which is still applied.
    if (!FPendingUrl.isNull() && FGrabber) {
        FGrabber->SetPageURL(FPendingUrl);
        FPendingUrl = QString();
    }
}

void TfrmTester::TimerTick() { StartFetch(); }

void TfrmTester::ShowPicture(const QString& File)
{
    // Each request takes a new id. PictureDecoded shows only the one matching FPictureId, so a
    // slow earlier decode cannot replace a newer picture.
    const int id = ++FPictureId;
    // At most the screen's size: the preview never shows more.
    const QSize fit = screen() ? screen()->size() : QSize();
    QPointer<TfrmTester> self(this);
    LongWorkPool().start([self, id, File, fit] {
        QImage image;
        QString error;
        try {
            const std::unique_ptr<TBitmap> bmp
                = LoadPicture(File, fit.isEmpty() ? TPictureRequest::Whole() : TPictureRequest::Fit(fit)).Bitmap;
            if (bmp && !bmp->Empty())
                image = bmp->Image();
        } catch (const Exception& e) {
            error = e.Message();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        QueueOnMainThread([self, id, File, image, error] {
            // Inside a box's own loop the preview waits until its caller returned.
            const auto arrive = [self, id, File, image, error] {
                if (self)
                    self->PictureDecoded(id, File, image, error);
            };
            AfterDialogBoxes(qApp, arrive);
        });
    });
}

void TfrmTester::PictureDecoded(int Id, const QString& File, const QImage& Image, const QString& Error)
{
    // A later picture was asked for meanwhile.
    if (Id != FPictureId)
        return;
    if (!Error.isEmpty())
        Log->AddError(Error);
    if (Image.isNull())
        return;
    // The window owns FPicture; the full decoded image is kept so later resizes scale from it.
    delete FPicture;
    FPicture = new QImage(Image);
    FShownPicture = File;
    imgPreview->setPixmap(QPixmap::fromImage(FPicture->scaled(imgPreview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TfrmTester::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    // Rescales from the kept image, so growing the window never enlarges an already shrunken
    // pixmap.
    if (FPicture)
        imgPreview->setPixmap(QPixmap::fromImage(FPicture->scaled(imgPreview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TfrmTester::moveEvent(QMoveEvent* e)
{
    QMainWindow::moveEvent(e);
    // Snap is deferred to the event loop. While Snap itself moves the window, FSnapping keeps that
    // move from scheduling another Snap.
    if (FStarted && !FSnapping)
        QTimer::singleShot(0, this, &TfrmTester::Snap);
}

// A window near a work-area edge is put on it.
void TfrmTester::Snap()
{
    QScreen* s = screen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    const QRect g = frameGeometry();
    QPoint p = g.topLeft();
    // Snaps within 4 px of an edge: a left at area.left()+3 moves to area.left(). QRect::right and
    // bottom are inclusive, hence the +1.
    if (qAbs(g.left() - area.left()) <= SnapDistance)
        p.setX(area.left());
    else if (qAbs(g.right() - area.right()) <= SnapDistance)
        p.setX(area.right() - g.width() + 1);
    if (qAbs(g.top() - area.top()) <= SnapDistance)
        p.setY(area.top());
    else if (qAbs(g.bottom() - area.bottom()) <= SnapDistance)
        p.setY(area.bottom() - g.height() + 1);
    if (p != g.topLeft()) {
        FSnapping = true;
        move(p);
        FSnapping = false;
    }
}

void TfrmTester::RememberAddress(const QString& Address)
{
    const int at = cmbUrl->findText(Address);
    // An address already first needs no change. Otherwise any older copy is removed and the
    // address is put at index 0.
    if (at == 0)
        return;
    const QString edit = cmbUrl->currentText();
    if (at > 0)
        cmbUrl->removeItem(at);
    cmbUrl->insertItem(0, Address);
    // Puts the typed text back after the list changes.
    cmbUrl->setEditText(edit);
}

void TfrmTester::DisplayLost()
{
    if (FStarted)
        SaveState();
}

void TfrmTester::SaveState()
{
    // The INI keeps the addresses without their secrets, once the store
    // holds them.
    const int count = qMin(cmbUrl->count(), MaxAddresses);
    QStringList addresses;
    for (int i = 0; i < count; ++i)
        addresses << cmbUrl->itemText(i);
    addresses << cmbUrl->currentText().trimmed();
    TUrlSecretBook secrets(kAddressSecrets);
    QStringList kept;
    for (const QString& a : addresses)
        kept << secrets.Take(a);
    // If the secret store cannot be saved, the addresses are written unchanged so none is lost.
    if (!secrets.Save()) {
        Brix::DebugOutput(QStringLiteral("The keys in the addresses could not be moved to the secret store"));
        kept = addresses;
    }
    Brix::IniFile::WriteInteger(QStringLiteral("AddressCount"), count);
    for (int i = 0; i < count; ++i)
        Brix::IniFile::WriteString(QStringLiteral("Address%1").arg(i + 1), kept[i]);
    Brix::IniFile::WriteString(QStringLiteral("Address"), kept.last());
    try {
        TIniFileVCL ini(objectName(), Brix::IniFilePath());
        ini.SaveForm(this, asFull);
        ini.Write(QStringLiteral("FetchDeadline"), FetchDeadlineSec);
    } catch (const Exception&) {
        Brix::DebugOutput(QStringLiteral("Cannot save INI file to disk: ") + Brix::IniFilePath());
    }
}
