#include "FormMain.h"

#include "BrixTPU.h"
#include "Platform/Bitmap.h"
#include "cINIFile.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "Platform/MainThread.h"
#include "support/InsideABox.h"
#include "support/RecordingDialogs.h"
#include "support/SecretTraces.h"
#include "support/TestKeyring.h"
#include "support/TestPictures.h"
#include "support/TempUserDirs.h"
#include "support/EventLimit.h"
#include "support/WaitUntil.h"
#include "Vcl/Imaging/DecodeBudget.h"

#include "QuillVcl/Visual/FileListBox.h"
#include "PathEdit.h"

#include <QBuffer>
#include <cmath>
#include <QElapsedTimer>
#include <QFileInfo>
#include <functional>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QMutex>
#include <QSemaphore>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace PictureFiles;

namespace {

QMap<QString, QByteArray> Hashes(const QString& dir)
{
    QMap<QString, QByteArray> h;
    for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Files))
        h[fi.fileName()] = QCryptographicHash::hash(ReadFile(fi.filePath()), QCryptographicHash::Sha256);
    return h;
}

class ResizerWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        Folder = Pics.path() + QStringLiteral("/pics");
        QDir().mkpath(Folder);
        RecordingDialogs::Instance().Clear();
    }
    void Put(const QString& name, const QByteArray& data) { ASSERT_TRUE(WriteFile(Folder + QLatin1Char('/') + name, data)); }
    void PutEveryFormat()
    {
        const QImage img = Smooth(120, 80);
        const QByteArray jpg = Jpeg(img, 90);
        Put(QStringLiteral("a.jpg"), jpg);
        Put(QStringLiteral("b.bmp"), Bmp(img));
        Put(QStringLiteral("c.jp2"), Jpeg2000(img, true));
        Put(QStringLiteral("d.wb1"), Wb1(jpg, "WWBB0000", 0x5A));
        Put(QStringLiteral("photo.png"), Png(img));
        Put(QStringLiteral("photo.gif"), Gif({img}));
        Put(QStringLiteral("tiny.png"), Png(Smooth(8, 8)));
        Put(QStringLiteral("broken.jpg"), QByteArray("\xFF\xD8 not a jpeg"));
    }
    std::unique_ptr<TMainForm> Open()
    {
        auto f = std::make_unique<TMainForm>();
        f->LateInitialize({Folder});
        f->resize(900, 640);
        return f;
    }
    void RunAll(TMainForm& f)
    {
        f.FileList->selectAll();
        f.actStartResizeExecute();
        ASSERT_TRUE(WaitUntil([&] { return !f.BatchRunning(); }, 60000));
    }
    QStringList Outputs() const { return QDir(Folder + QStringLiteral("/Output")).entryList(QDir::Files, QDir::Name); }

    TempUserDirs Dirs;
    QTemporaryDir Pics;
    QString Folder;
};

}  // namespace

TEST_F(ResizerWindow, BatchWritesEveryFormatIntoOutputOnly)
{
    PutEveryFormat();
    const auto before = Hashes(Folder);
    auto f = Open();
    EXPECT_EQ(f->FileList->Count(), 8);
    EXPECT_EQ(f->trkQuality->value(), 85);
    EXPECT_TRUE(f->radXIncrease->isChecked());
    RunAll(*f);

    EXPECT_EQ(Hashes(Folder), before);  // sources untouched, nothing new beside them
    EXPECT_EQ(Outputs(), (QStringList{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "photo (png).jpg", "photo.jpg"}));
    for (const QString& name : Outputs()) {
        QImageReader r(Folder + QStringLiteral("/Output/") + name);
        EXPECT_EQ(r.size(), QSize(150, 100)) << name.toStdString();  // +25 %
        EXPECT_EQ(r.format(), "jpeg");
    }
    const QString log = f->LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("File resized and saved as: ") + Folder + QStringLiteral("/Output/a.jpg")));
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR! Cannot open picture: ") + Folder + QStringLiteral("/broken.jpg")));
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR! Image is too small to be resized: ") + Folder + QStringLiteral("/tiny.png")));
    EXPECT_TRUE(f->StatusText().startsWith(QStringLiteral("6 images resized in ")));
    EXPECT_TRUE(f->StatusText().endsWith(QStringLiteral(" sec")));
    EXPECT_TRUE(f->btnStart->isEnabled());
    EXPECT_FALSE(f->btnAbort->isEnabled());
    // No temporary files are left behind.
    EXPECT_EQ(QDir(Folder + QStringLiteral("/Output")).entryList(QDir::Files | QDir::Hidden).size(), 6);
}

TEST_F(ResizerWindow, OverwriteOffKeepsEarlierRunsAndSizesAreChecked)
{
    const QImage img = Smooth(300, 200);
    Put(QStringLiteral("one.png"), Png(img));
    auto f = Open();
    RunAll(*f);
    const QByteArray first = ReadFile(Folder + QStringLiteral("/Output/one.jpg"));
    f->chkOverwrite->setChecked(false);
    f->radSameWidth->setChecked(true);
    f->spnWH->setValue(100);
    RunAll(*f);
    EXPECT_TRUE(f->LogText().contains(QStringLiteral("WARNING! File already exists (not overwritten): ") + Folder +
                                      QStringLiteral("/Output/one.jpg")));
    EXPECT_EQ(ReadFile(Folder + QStringLiteral("/Output/one.jpg")), first);
    EXPECT_TRUE(f->StatusText().startsWith(QStringLiteral("0 images resized in ")));

    f->chkOverwrite->setChecked(true);
    RunAll(*f);
    EXPECT_EQ(QImageReader(Folder + QStringLiteral("/Output/one.jpg")).size(), QSize(100, 67));
    f->spnWH->setValue(0);
    RunAll(*f);
    EXPECT_TRUE(f->LogText().contains(QStringLiteral("ERROR! Cannot resize picture: ") + Folder + QStringLiteral("/one.png")));
    f->spnWH->setValue(40000);
    f->radSameHeight->setChecked(true);
    RunAll(*f);
    EXPECT_EQ(f->LogText().count(QStringLiteral("ERROR! Cannot resize picture: ")), 2);
}

TEST_F(ResizerWindow, OutputLinkedToTheSourceFolderIsRefused)
{
    Put(QStringLiteral("keep.png"), Png(Smooth(60, 60)));
    Put(QStringLiteral("keep.jpg"), Jpeg(Smooth(60, 60)));
    ASSERT_TRUE(QFile::link(Folder, Folder + QStringLiteral("/Output")));
    const auto before = Hashes(Folder);
    auto f = Open();
    RunAll(*f);
    EXPECT_EQ(Hashes(Folder), before);
    EXPECT_EQ(f->LogText().count(QStringLiteral("ERROR! The output would overwrite a source file: ")), 2);
    EXPECT_TRUE(f->StatusText().startsWith(QStringLiteral("0 images resized in ")));
}

TEST_F(ResizerWindow, UncreatableOutputFolderIsLoggedAndTheBatchGoesOn)
{
    Put(QStringLiteral("x.png"), Png(Smooth(60, 60)));
    Put(QStringLiteral("Output"), QByteArray("a file where the folder should be"));
    auto f = Open();
    RunAll(*f);
    EXPECT_TRUE(f->LogText().contains(QStringLiteral("ERROR! Cannot create the output folder: ")));
    EXPECT_TRUE(f->StatusText().startsWith(QStringLiteral("0 images resized in ")));
}

TEST_F(ResizerWindow, AbortAfterTheThirdOfTenStopsBeforeTheNext)
{
    for (int i = 0; i < 10; ++i) Put(QStringLiteral("p%1.png").arg(i), Png(Smooth(64, 48)));
    auto f = Open();
    f->FileList->SetItemIndex(9);
    // Abort comes while the fourth picture is shown, before it is resized.
    QObject::connect(f->FileList, &QListWidget::currentRowChanged, [&](int Row) {
        if (Row == 3) f->actAbortExecute();
    });
    RunAll(*f);
    EXPECT_EQ(Outputs(), (QStringList{"p0.jpg", "p1.jpg", "p2.jpg"}));
    EXPECT_EQ(f->FilesWritten(), 3);
    EXPECT_EQ(f->LogText().count(QStringLiteral("File resized and saved as: ")), 3);
    EXPECT_TRUE(f->StatusText().startsWith(QStringLiteral("3 images resized in ")));
    EXPECT_FALSE(f->btnAbort->isEnabled());
}

TEST_F(ResizerWindow, BatchKeepsListOrderInLogPreviewAndStatus)
{
    // Pictures of different weight, so the workers finish out of order.
    const char* names[] = {"a01.png", "a02.jpg", "a03.png", "a04.png", "a05.jpg", "a06.png",
                           "a07.png", "a08.jpg", "a09.png", "a10.png", "a11.png", "a12.jpg"};
    for (int i = 0; i < 12; ++i) {
        const QString name = QString::fromLatin1(names[i]);
        const QImage img = Smooth(i % 3 == 0 ? 1600 : 90, i % 3 == 0 ? 1200 : 60);
        if (i == 2) Put(name, QByteArray("\x89PNG\r\n\x1A\n broken", 15));
        else if (i == 5) Put(name, Png(Smooth(10, 10)));
        else Put(name, name.endsWith(QStringLiteral(".jpg")) ? Jpeg(img, 90) : Png(img));
    }
    auto f = Open();
    QList<int> rows;
    QStringList statuses;
    QObject::connect(f->FileList, &QListWidget::currentRowChanged, [&](int Row) {
        rows << Row;
        statuses << f->StatusText();
    });
    f->FileList->SetItemIndex(11);
    rows.clear();
    statuses.clear();
    RunAll(*f);
    EXPECT_EQ(rows, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_TRUE(statuses[3].startsWith(QStringLiteral("Image resolution: 1600x1200"))) << statuses[3].toStdString();
    EXPECT_TRUE(statuses[4].startsWith(QStringLiteral("Image resolution: 90x60")));
    // One line per file, in list order.
    QStringList lines = f->LogText().split(QLatin1Char('\n'));
    lines.removeFirst();  // the greeting
    ASSERT_EQ(lines.size(), 12) << f->LogText().toStdString();
    for (int i = 0; i < 12; ++i) {
        const QString name = QString::fromLatin1(names[i]);
        const QString bare = name.left(3);
        EXPECT_TRUE(lines[i].contains(QLatin1Char('/') + bare + QLatin1Char('.'))) << i << " " << lines[i].toStdString();
        if (i == 2) EXPECT_TRUE(lines[i].startsWith(QStringLiteral("ERROR! Cannot open picture: ")));
        else if (i == 5) EXPECT_TRUE(lines[i].startsWith(QStringLiteral("ERROR! Image is too small to be resized: ")));
        else EXPECT_TRUE(lines[i].startsWith(QStringLiteral("File resized and saved as: ")));
    }
    EXPECT_EQ(f->FilesWritten(), 10);
    EXPECT_EQ(Outputs().size(), 10);
    QImageReader big(Folder + QStringLiteral("/Output/a10.jpg"));
    EXPECT_EQ(big.size(), QSize(2000, 1500));
}

TEST_F(ResizerWindow, DistortionWarningOnlyForTheExactSize)
{
    TMainForm fresh;  // before LateInitialize too
    EXPECT_FALSE(fresh.lblAspect->isVisibleTo(fresh.tabResizer));
    auto f = Open();
    struct TCase {
        QRadioButton* Mode;
        bool Warn, Wh;
    };
    const TCase cases[] = {{f->radSameSize, true, false},   {f->radXDecrease, false, false},
                           {f->radXIncrease, false, false}, {f->radSameWidth, false, true},
                           {f->radSameHeight, false, true}, {f->radSameSize, true, false}};
    for (const auto& c : cases) {
        c.Mode->setChecked(true);
        EXPECT_EQ(f->lblAspect->isVisibleTo(f->tabResizer), c.Warn) << c.Mode->objectName().toStdString();
        EXPECT_EQ(f->grpSize->isVisibleTo(f->tabResizer), c.Warn) << c.Mode->objectName().toStdString();
        EXPECT_EQ(f->spnWH->isVisibleTo(f->tabResizer), c.Wh) << c.Mode->objectName().toStdString();
    }
}

TEST_F(ResizerWindow, MinimizeHidesToTrayWhereThereIsOne)
{
    const auto saved = TMainForm::TrayAvailable;
    struct TCase {
        bool Tray, Box, Hidden;
    };
    const TCase cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const auto& c : cases) {
        TMainForm::TrayAvailable = [&] { return c.Tray; };
        auto f = Open();
        f->chkTrayIcon->setChecked(c.Box);
        f->show();
        ASSERT_TRUE(WaitUntil([&] { return f->isVisible(); }));
        f->showMinimized();
        Pump(100);
        EXPECT_EQ(!f->isVisible(), c.Hidden) << c.Tray << c.Box;
        EXPECT_EQ(f->TrayIcon()->isVisible(), c.Hidden) << c.Tray << c.Box;
        if (c.Hidden) {
            f->TrayIconClick();
            EXPECT_TRUE(f->isVisible());
            EXPECT_FALSE(f->isMinimized());
            EXPECT_FALSE(f->TrayIcon()->isVisible());
            f->showMinimized();
            Pump(100);
            ASSERT_FALSE(f->isVisible());
            // Exit from the tray menu takes the icon away and closes.
            f->actExitExecute();
            EXPECT_FALSE(f->TrayIcon()->isVisible());
        }
    }
    TMainForm::TrayAvailable = saved;
}

TEST_F(ResizerWindow, EmptyListAndNoSelectionAsk)
{
    auto f = Open();
    f->actStartResizeExecute();
    ASSERT_EQ(RecordingDialogs::Instance().Boxes.size(), 1);
    EXPECT_EQ(RecordingDialogs::Instance().Last().Text, QStringLiteral("No images to process."));
    Put(QStringLiteral("x.png"), Png(Smooth(60, 60)));
    f->actRefreshExecute();
    f->FileList->clearSelection();
    f->actStartResizeExecute();
    EXPECT_EQ(RecordingDialogs::Instance().Last().Text, QStringLiteral("Please select the file(s) you want to resize!"));
    EXPECT_FALSE(f->BatchRunning());
}

TEST_F(ResizerWindow, MainKeysRoundTrip)
{
    Put(QStringLiteral("x.png"), Png(Smooth(60, 60)));
    {
        auto f = Open();
        EXPECT_TRUE(f->PageControl->isTabVisible(f->PageControl->indexOf(f->tabLicense)));  // first run
        f->radSameSize->setChecked(true);
        f->trkQuality->setValue(77);
        f->spnWidth->setValue(1024);
        f->spnHeight->setValue(700);
        f->spnWH->setValue(-3);
        f->chkPreview->setChecked(true);
        f->chkSounds->setChecked(false);
        f->radHintsStatBar->setChecked(true);
        f->chkOverwrite->setChecked(false);
        f->spnIncFactor->setValue(300);
        f->spnDecFactor->setValue(60);
        f->SaveBeforeExit();
    }
    TBrixIniFile ini(QStringLiteral("Main"));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Main")).mid(0, 3), (QStringList{"PageControl", "radXDecrease", "radXIncrease"}));
    EXPECT_EQ(ini.Read(QStringLiteral("edtPath"), QString()), Folder + QStringLiteral("/"));
    EXPECT_EQ(ini.Read(QStringLiteral("chkOverwrite"), -1), 0);
    auto g = Open();
    EXPECT_FALSE(g->PageControl->isTabVisible(g->PageControl->indexOf(g->tabLicense)));
    EXPECT_TRUE(g->radSameSize->isChecked());
    EXPECT_FALSE(g->grpSize->isHidden());
    EXPECT_EQ(g->trkQuality->value(), 77);
    EXPECT_EQ(g->spnWidth->value(), 1024);
    EXPECT_EQ(g->spnHeight->value(), 700);
    EXPECT_EQ(g->spnWH->value(), -3);
    EXPECT_TRUE(g->chkPreview->isChecked());
    EXPECT_FALSE(g->chkSounds->isChecked());
    EXPECT_TRUE(g->radHintsStatBar->isChecked());
    EXPECT_FALSE(g->chkOverwrite->isChecked());
    EXPECT_EQ(g->spnIncFactor->value(), 300);
    EXPECT_EQ(g->spnDecFactor->value(), 60);
    EXPECT_EQ(g->edtPath->text(), Folder + QStringLiteral("/"));
    EXPECT_EQ(g->FileList->Count(), 1);
}

// The update page's address keeps its secrets in the store: no file under
// the home holds one, the INI keeps their names, the next start has the
// address whole.
TEST_F(ResizerWindow, UpdateAddressSecretsGoToTheStore)
{
    TestKeyring keyring;
    ASSERT_TRUE(keyring.Running()) << keyring.Failure().toStdString();
    const QString page = QStringLiteral("https://upd:sc-P1@updates.example/scalora?channel=beta&token=sc-T2#sig=sc-S3");
    {
        auto f = Open();
        f->UpdatePageUrl = page;
        f->SaveBeforeExit();
    }
    EXPECT_EQ(SecretTraces(Dirs.Home(), {QStringLiteral("sc-P1"), QStringLiteral("sc-T2"), QStringLiteral("sc-S3")}),
              "");
    TBrixIniFile ini(QStringLiteral("Main"));
    EXPECT_EQ(ini.Read(QStringLiteral("Updates_URL"), QString()),
              QStringLiteral("https://upd:@updates.example/scalora?channel=beta&token=#sig="));
    auto g = Open();
    EXPECT_EQ(g->UpdatePageUrl, page);
}

TEST_F(ResizerWindow, CurrentFileShowsItsSizeOrTheLoadError)
{
    Put(QStringLiteral("a.png"), Png(Smooth(64, 48)));
    Put(QStringLiteral("b.png"), QByteArray("\x89PNG\r\n\x1A\n broken", 15));
    auto f = Open();
    f->FileList->SetItemIndex(0);
    f->FileListChangeEx();
    EXPECT_TRUE(WaitUntil([&] { return f->StatusText().startsWith(QStringLiteral("Image resolution: 64x48  Size: ")); }))
        << f->StatusText().toStdString();
    f->FileList->SetItemIndex(1);
    const QString error = QStringLiteral("Error loading image: ") + Folder + QStringLiteral("/b.png");
    EXPECT_TRUE(WaitUntil([&] { return f->StatusText() == error; })) << f->StatusText().toStdString();
    EXPECT_EQ(f->CurrentBitmap(), nullptr);
}

TEST(ResizerRules, ProtectLooksAtBothSides)
{
    EXPECT_TRUE(TMainForm::TooBigToProcess(12001, 10001));
    EXPECT_FALSE(TMainForm::TooBigToProcess(20000, 9000));
    EXPECT_FALSE(TMainForm::TooBigToProcess(12000, 20000));
}

// The advisor's estimate is for the file the batch writes, beside the
// original file: within a factor of two of the written size at each option.
TEST_F(ResizerWindow, AdvisorEstimatesTheWrittenFile)
{
    Put(QStringLiteral("big.jpg"), Jpeg(GrainImage(1600, 1200, QColor(90, 140, 60)), 90));
    const struct { const char* what; std::function<void(TMainForm&)> set; QSize out; } cases[] = {
        {"halved", [](TMainForm& f) { f.radXDecrease->setChecked(true); f.spnDecFactor->setValue(50); }, QSize(800, 600)},
        {"same width 1200", [](TMainForm& f) { f.radSameWidth->setChecked(true); f.spnWH->setValue(1200); }, QSize(1200, 900)},
        {"a quarter larger", [](TMainForm& f) { f.radXIncrease->setChecked(true); f.spnIncFactor->setValue(25); }, QSize(2000, 1500)},
    };
    for (const auto& c : cases) {
        QDir(Folder + QStringLiteral("/Output")).removeRecursively();
        auto f = Open();
        c.set(*f);
        f->chkOverwrite->setChecked(true);
        f->FileList->SetItemIndex(0);
        f->FileListChangeEx();
        EXPECT_EQ(f->OutputSize(1600, 1200), c.out) << c.what;
        const int64_t windowDecodes = WindowThreadDecodes();
        f->PageControl->setCurrentWidget(f->tabAdvisor);
        ASSERT_TRUE(WaitUntil([&] { return f->AdvisedBytes() > 0 && !f->imgAfter->pixmap().isNull(); })) << c.what;
        EXPECT_EQ(WindowThreadDecodes(), windowDecodes) << c.what << ": the advisor decoded on the window thread";
        const qint64 advised = f->AdvisedBytes();
        RunAll(*f);
        const qint64 written = QFileInfo(Folder + QStringLiteral("/Output/big.jpg")).size();
        ASSERT_GT(written, 0) << c.what;
        EXPECT_TRUE(advised > written / 2 && advised < written * 2) << c.what << ": advised " << advised << ", written " << written;
    }
}

// A batch that shrinks decodes each picture no larger than its output needs:
// pictures whose whole decode the budget refuses are written at the size
// their own size gives.
TEST_F(ResizerWindow, ShrinkingBatchDecodesReducedPicturesOverTheBudget)
{
    struct BudgetGuard {
        ~BudgetGuard() { SetDecodeBudgetBytes(0); }
    } guard;
    const QImage big = Smooth(3000, 2000);  // 24 MB whole
    Put(QStringLiteral("big.png"), Png(big));
    Put(QStringLiteral("big.jpg"), Jpeg(big, 90));
    Put(QStringLiteral("big.jp2"), Jpeg2000(big, true));
    SetDecodeBudgetBytes(int64_t(12) << 20);
    const struct { const char* what; std::function<void(TMainForm&)> set; QSize out; } cases[] = {
        {"same width 600", [](TMainForm& f) { f.radSameWidth->setChecked(true); f.spnWH->setValue(600); }, QSize(600, 400)},
        {"smaller by 80 %", [](TMainForm& f) { f.radXDecrease->setChecked(true); f.spnDecFactor->setValue(80); }, QSize(600, 400)},
    };
    for (const auto& c : cases) {
        QDir(Folder + QStringLiteral("/Output")).removeRecursively();
        auto f = Open();
        c.set(*f);
        f->chkOverwrite->setChecked(true);
        RunAll(*f);
        EXPECT_EQ(Outputs().size(), 3) << c.what << ": " << f->LogText().toStdString();
        for (const QString& name : Outputs())
            EXPECT_EQ(QImageReader(Folder + QStringLiteral("/Output/") + name).size(), c.out) << c.what << ", " << name.toStdString();
    }
}

namespace {

// Sets the preview decode hook for one test.
struct PreviewHookGuard {
    explicit PreviewHookGuard(std::function<void(const QString&)> Hook) { TMainForm::PreviewDecodeHook = std::move(Hook); }
    ~PreviewHookGuard() { TMainForm::PreviewDecodeHook = nullptr; }
};

QString Resolution(QSize S) { return QStringLiteral("Image resolution: %1x%2").arg(S.width()).arg(S.height()); }

}  // namespace

// While a preview decodes, the window thread runs its timers; the preview
// comes at the box's size and the window keeps no whole picture.
TEST_F(ResizerWindow, PreviewDecodesOffTheWindowThreadAtTheBoxSize)
{
    struct BudgetGuard {
        ~BudgetGuard() { SetDecodeBudgetBytes(0); }
    } budget;
    Put(QStringLiteral("wide.png"), Png(Smooth(3000, 1500)));  // 18 MB whole, over the budget below
    QSemaphore ticks;
    std::atomic<int> sawTick{-1};
    PreviewHookGuard hook([&](const QString&) {
        while (ticks.tryAcquire()) {}
        sawTick = ticks.tryAcquire(1, kEventLimitMs) ? 1 : 0;  // a tick of the window thread during the decode
    });
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ticks.release(); });
    tick.start(5);
    SetDecodeBudgetBytes(int64_t(8) << 20);
    auto f = Open();
    ASSERT_TRUE(WaitUntil([&] { return f->StatusText().startsWith(Resolution(QSize(3000, 1500))); }))
        << f->StatusText().toStdString();
    EXPECT_EQ(sawTick, 1);
    const QSize box = f->imgPreview->size().expandedTo(QSize(64, 64));
    EXPECT_EQ(f->imgPreview->pixmap().size(), QSize(3000, 1500).scaled(box, Qt::KeepAspectRatio));
    EXPECT_EQ(f->CurrentBitmap(), nullptr);
}

// A preview that comes back after a newer request is dropped.
TEST_F(ResizerWindow, StalePreviewDoesNotReplaceANewerOne)
{
    Put(QStringLiteral("a.png"), Png(Smooth(400, 200)));
    Put(QStringLiteral("b.png"), Png(Smooth(300, 300)));
    QSemaphore holdA;
    std::atomic<bool> aStarted{false};
    PreviewHookGuard hook([&](const QString& Path) {
        if (!Path.endsWith(QStringLiteral("/a.png"))) return;
        aStarted = true;
        holdA.tryAcquire(1, kEventLimitMs);
    });
    auto f = Open();
    f->FileList->SetItemIndex(0);
    ASSERT_TRUE(WaitUntil([&] { return aStarted.load(); }));
    f->FileList->SetItemIndex(1);
    ASSERT_TRUE(WaitUntil([&] { return f->StatusText().startsWith(Resolution(QSize(300, 300))); }))
        << f->StatusText().toStdString();
    holdA.release();
    ASSERT_TRUE(WaitUntil([&] { return !f->PreviewDecoding(); }));
    EXPECT_TRUE(f->StatusText().startsWith(Resolution(QSize(300, 300)))) << f->StatusText().toStdString();
    EXPECT_EQ(f->imgPreview->pixmap().width(), f->imgPreview->pixmap().height());
}

// Typing a path lists each folder it names at once and decodes one preview
// once the typing pauses.
TEST_F(ResizerWindow, TypingAFolderPathDecodesOnePreview)
{
    QDir().mkpath(Folder + QStringLiteral("/x/y"));
    ASSERT_TRUE(WriteFile(Folder + QStringLiteral("/x/a.png"), Png(Smooth(40, 20))));
    ASSERT_TRUE(WriteFile(Folder + QStringLiteral("/x/y/b.png"), Png(Smooth(30, 30))));
    QMutex lock;
    QStringList decoded;
    PreviewHookGuard hook([&](const QString& Path) {
        QMutexLocker l(&lock);
        decoded << Path;
    });
    auto f = Open();
    ASSERT_TRUE(WaitUntil([&] { return !f->PreviewDecoding(); }));
    {
        QMutexLocker l(&lock);
        decoded.clear();
    }
    const QString target = Folder + QStringLiteral("/x/y/");
    // The longest time from one keystroke to the next: a busy machine may
    // itself pause the typing as long as the quiet time.
    QElapsedTimer sinceKey;
    qint64 longestGap = 0;
    for (int n = Folder.size() + 1; n <= target.size(); ++n) {
        if (sinceKey.isValid())
            longestGap = std::max(longestGap, sinceKey.elapsed());
        sinceKey.start();
        f->edtPath->setText(target.left(n));
        // The folder listing follows each keystroke.
        const QString typed = target.left(n);
        if (typed.endsWith(QStringLiteral("/x")) || typed.endsWith(QStringLiteral("/x/"))) {
            EXPECT_EQ(f->FileList->Count(), 1) << typed.toStdString();
        }
        QCoreApplication::processEvents();  // a keystroke's turn of the event loop
    }
    ASSERT_TRUE(WaitUntil([&] { return f->StatusText().startsWith(Resolution(QSize(30, 30))) && !f->PreviewDecoding(); }))
        << f->StatusText().toStdString();
    QMutexLocker l(&lock);
    if (longestGap < TMainForm::kPreviewQuietMs)
        EXPECT_EQ(decoded, QStringList{target + QStringLiteral("b.png")});
    else
        EXPECT_EQ(decoded.value(decoded.size() - 1), target + QStringLiteral("b.png")) << "typing paused " << longestGap << " ms";
}

// A double click resizes the file under it: its picture decodes on the
// pool, then the advisor estimates from it there; the window thread
// decodes nothing.
TEST_F(ResizerWindow, DoubleClickResizesFromAPoolDecode)
{
    Put(QStringLiteral("a.png"), Png(Smooth(400, 300)));
    auto f = Open();
    f->radXDecrease->setChecked(true);
    f->spnDecFactor->setValue(50);
    const int64_t windowDecodes = WindowThreadDecodes();
    f->FileList->SetItemIndex(0);
    ASSERT_TRUE(WaitUntil([&] { return f->StatusText().startsWith(Resolution(QSize(400, 300))); }))
        << f->StatusText().toStdString();
    const QString out = Folder + QStringLiteral("/Output/a.jpg");
    f->ResizeOne(f->FileList->FileName());
    EXPECT_FALSE(QFileInfo::exists(out)) << "resized before the decode came back";
    ASSERT_TRUE(WaitUntil([&] { return f->LogText().contains(QStringLiteral("File resized and saved as: ") + out); }))
        << f->LogText().toStdString();
    EXPECT_EQ(QImageReader(out).size(), QSize(200, 150));
    ASSERT_NE(f->CurrentBitmap(), nullptr) << "the whole picture is kept for the next resize";
    f->PageControl->setCurrentWidget(f->tabAdvisor);
    ASSERT_TRUE(WaitUntil([&] { return f->AdvisedBytes() > 0 && !f->imgAfter->pixmap().isNull(); }));
    EXPECT_EQ(WindowThreadDecodes(), windowDecodes) << "a picture decoded on the window thread";
}

// A preview whose decode ends while a box is open shows once the box's
// caller returned: under the box the window stays as it was.
TEST_F(ResizerWindow, PreviewDecodedUnderABoxWaitsForIt)
{
    Put(QStringLiteral("a.png"), Png(Smooth(400, 200)));
    Put(QStringLiteral("b.png"), Png(Smooth(300, 300)));
    QSemaphore holdB;
    std::atomic<bool> bStarted{false};
    PreviewHookGuard hook([&](const QString& Path) {
        if (!Path.endsWith(QStringLiteral("/b.png"))) return;
        bStarted = true;
        holdB.tryAcquire(1, kEventLimitMs);
    });
    auto f = Open();
    f->FileList->SetItemIndex(0);
    ASSERT_TRUE(WaitUntil([&] { return f->StatusText().startsWith(Resolution(QSize(400, 200))) && !f->PreviewDecoding(); }))
        << f->StatusText().toStdString();
    const int64_t windowDecodes = WindowThreadDecodes();
    f->FileList->SetItemIndex(1);
    ASSERT_TRUE(WaitUntil([&] { return bStarted.load(); }));
    QString statusUnderBox;
    bool shownUnderBox = true;
    const bool boxed = InsideABox([&] {
        holdB.release();
        // The decode ends and hands its picture over while the box is open.
        ASSERT_TRUE(f->WaitForPool(kEventLimitMs));
        RunQueuedCalls();
        statusUnderBox = f->StatusText();
        shownUnderBox = !f->imgPreview->pixmap().isNull();
    });
    ASSERT_TRUE(boxed);
    EXPECT_FALSE(statusUnderBox.startsWith(Resolution(QSize(300, 300)))) << "the status changed under the box";
    EXPECT_FALSE(shownUnderBox) << "the preview changed under the box";
    EXPECT_TRUE(f->PreviewDecoding()) << "the preview came before the box's caller returned";
    ASSERT_TRUE(WaitUntil([&] { return f->StatusText().startsWith(Resolution(QSize(300, 300))) && !f->PreviewDecoding(); }))
        << f->StatusText().toStdString();
    EXPECT_EQ(f->imgPreview->pixmap().width(), f->imgPreview->pixmap().height());
    EXPECT_EQ(WindowThreadDecodes(), windowDecodes) << "a preview decoded on the window thread";
}

namespace {

// A PNG whose header says Width x Height, with no pixel data after it:
// whatever is decided from its size is decided from the header alone.
QByteArray PngHeaderOnly(int Width, int Height)
{
    QByteArray b("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr("IHDR", 4);
    for (const int v : {Width, Height})
        for (int s = 24; s >= 0; s -= 8) ihdr.append(char((v >> s) & 0xFF));
    ihdr.append(QByteArray("\x08\x02\x00\x00\x00", 5));  // 8-bit RGB
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : ihdr) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    for (const quint32 v : {quint32(13), crc}) {
        if (v == crc) b.append(ihdr);
        for (int s = 24; s >= 0; s -= 8) b.append(char((v >> s) & 0xFF));
    }
    return b;
}

// The standard deviation of the grey levels of Img.
double GreySpread(const QImage& Img)
{
    const QImage g = Img.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0, sq = 0;
    const double n = double(g.width()) * g.height();
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x) {
            const double v = g.constScanLine(y)[x];
            sum += v;
            sq += v * v;
        }
    return std::sqrt(std::max(0.0, sq / n - (sum / n) * (sum / n)));
}

int Count(const QString& Text, const QString& Line) { return int(Text.count(Line)); }

}  // namespace

// "Protect against invalid images" refuses a picture too big to process from
// the size in its header, before any decode: the batch and the double click
// both warn (a decode of this file would fail and say it cannot be opened).
TEST_F(ResizerWindow, TooBigIsRefusedFromTheHeaderBeforeDecoding)
{
    Put(QStringLiteral("huge.png"), PngHeaderOnly(20000, 20000));
    const QString file = Folder + QStringLiteral("/huge.png");
    const QString warning = QStringLiteral("WARNING! Image is too big to be processed: ") + file;
    const struct { const char* what; bool batch; } cases[] = {
        {"the batch", true},
        {"a double click", false},
    };
    for (const auto& c : cases) {
        auto f = Open();
        f->radXIncrease->setChecked(true);
        f->spnIncFactor->setValue(25);
        f->chkProtect->setChecked(true);
        if (c.batch)
            RunAll(*f);
        else
            f->ResizeOne(file);
        ASSERT_TRUE(WaitUntil([&] { return f->LogText().contains(warning) || f->LogText().contains(QStringLiteral("ERROR!")); }))
            << c.what << ": " << f->LogText().toStdString();
        EXPECT_TRUE(f->LogText().contains(warning)) << c.what << ": " << f->LogText().toStdString();
        EXPECT_TRUE(Outputs().isEmpty()) << c.what;
    }
}

// A double click after a batch that shrank the picture decodes it again
// for an enlargement: 1-pixel stripes enlarged 100 % stay stripes, never
// the batch's reduced grey.
TEST_F(ResizerWindow, DoubleClickAfterABatchEnlargesFromTheWholePicture)
{
    QImage stripes(1200, 800, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x) stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    ASSERT_GT(GreySpread(stripes), 120);
    Put(QStringLiteral("stripes.png"), Png(stripes));
    auto f = Open();
    f->chkOverwrite->setChecked(true);
    f->trkQuality->setValue(100);
    f->radXDecrease->setChecked(true);
    f->spnDecFactor->setValue(75);
    RunAll(*f);
    const QString saved = QStringLiteral("File resized and saved as: ");
    ASSERT_EQ(Count(f->LogText(), saved), 1) << f->LogText().toStdString();
    ASSERT_EQ(QImageReader(Folder + QStringLiteral("/Output/stripes.jpg")).size(), QSize(300, 200));
    f->radXIncrease->setChecked(true);
    f->spnIncFactor->setValue(100);
    f->ResizeOne(Folder + QStringLiteral("/stripes.png"));
    ASSERT_TRUE(WaitUntil([&] { return Count(f->LogText(), saved) == 2 || f->LogText().contains(QStringLiteral("ERROR!")); }))
        << f->LogText().toStdString();
    const QString log = f->LogText().trimmed();
    QImage written(log.mid(log.lastIndexOf(saved) + saved.size()).section(QLatin1Char('\n'), 0, 0).trimmed());
    ASSERT_EQ(written.size(), QSize(2400, 1600)) << f->LogText().toStdString();
    EXPECT_GT(GreySpread(written), 50) << "the stripes were lost";  // grey: 0
}

// A double click on a picture that shrinks decodes only what its output
// needs: under a budget the whole picture is over, it is written as the
// batch writes it.
TEST_F(ResizerWindow, DoubleClickShrinkDecodesReducedUnderTheBudget)
{
    struct BudgetGuard {
        ~BudgetGuard() { SetDecodeBudgetBytes(0); }
    } guard;
    Put(QStringLiteral("big.png"), Png(Smooth(3000, 2000)));  // 24 MB whole
    auto f = Open();
    ASSERT_TRUE(WaitUntil([&] { return !f->PreviewDecoding(); }));
    SetDecodeBudgetBytes(int64_t(12) << 20);
    f->radSameWidth->setChecked(true);
    f->spnWH->setValue(600);
    const QString out = Folder + QStringLiteral("/Output/big.jpg");
    f->ResizeOne(Folder + QStringLiteral("/big.png"));
    ASSERT_TRUE(WaitUntil([&] { return f->LogText().contains(QStringLiteral("saved as")) || f->LogText().contains(QStringLiteral("ERROR!")); }))
        << f->LogText().toStdString();
    EXPECT_TRUE(f->LogText().contains(QStringLiteral("File resized and saved as: ") + out)) << f->LogText().toStdString();
    EXPECT_EQ(QImageReader(out).size(), QSize(600, 400));
}
