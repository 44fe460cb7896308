// The wallpaper-properties editor applying an item on the test X server:
// with a slideshow on every monitor, the item that monitor 2 shows gets
// "Fit" and "No tile" and is applied; monitor 2's part of the desktop window
// then holds the fit that the item's own fitting code makes, and monitor 1
// keeps its picture.
#include "Animations/EffectClasses.h"
#include "FormWallProp.h"
#include "PluginRegistry.h"
#include "QuillCore/INIFile.h"
#include "QuillVcl/Graph/BkgColor.h"
#include "QuillVcl/Graph/ResizeParamFrame.h"
#include "TestAppData.h"
#include "VmDrawingForm.h"
#include "VmMonitors.h"
#include "VmPlayList.h"
#include "VmWallpaper.h"
#include "support/FittingSlideShow.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A gradient in the hue with a bright frame, so a wrong fit shows.
void WritePicture(const QString& Path, int W, int H, int Hue)
{
    QImage img(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            img.setPixelColor(x, y, QColor::fromHsv(Hue, 200, 60 + (x + y) * 180 / (W + H)));
    // The 8-pixel pen is centred on an outline inset by 4 pixels, so the white frame runs along
    // every image edge and a crop or an off-centre fit shows as a missing or moved frame.
    QPainter p(&img);
    p.setPen(QPen(Qt::white, 8));
    p.drawRect(4, 4, W - 9, H - 9);
    p.end();
    // A fatal failure here returns only from this helper, which is why the caller in SetUp wraps
    // it in ASSERT_NO_FATAL_FAILURE. JPEG at quality 95 is lossy, so the comparisons use a
    // tolerance rather than exact equality.
    ASSERT_TRUE(img.save(Path, "JPG", 95)) << Path.toStdString();
}

// Mean absolute difference per channel; 255 when the sizes differ.
double MeanDiff(const QImage& A, const QImage& B)
{
    // 255 is the largest possible mean, so any "less than" check fails when an image is missing or
    // has the wrong size.
    if (A.size() != B.size() || A.isNull()) return 255;
    // Both images are converted to RGB32 so that each scanline can be read as an array of QRgb,
    // whatever format the grab or the bitmap came in.
    const QImage a = A.convertToFormat(QImage::Format_RGB32), b = B.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qRed(pa[x]) - qRed(pb[x])) + std::abs(qGreen(pa[x]) - qGreen(pb[x])) +
                   std::abs(qBlue(pa[x]) - qBlue(pb[x]));
    }
    // The sum is divided by three channels times the pixel count. For example, a 100 x 100 pair
    // where every pixel is off by 3 in one channel gives 30000 / 30000 = 1.0.
    return sum / (3.0 * a.width() * a.height());
}

// The item on a W x H viewport as its fitting code and the border fill make it.
QImage Fitted(TWallpaper* Item, int W, int H)
{
    // A null bitmap means loading failed. The empty QImage returned then scores 255 in MeanDiff.
    std::unique_ptr<TBitmap> f = Item->LoadFromFile(W, H);
    if (!f) return QImage();
    TBitmap vp(W, H);
    // The fitted bitmap is composed onto a full-viewport bitmap using the item's background-colour
    // settings, so the result covers the same rectangle that Shown grabs.
    FadeBorderAuto(f.get(), &vp, *Item->BkgClrParams);
    return vp.Image();
}

class WallPropApply : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestAppData();
        TAppDataCore::EndInitialization();
        // Removing the INI file keeps settings from earlier runs out of this test.
        QFile::remove(TAppDataCore::IniFile());
        {
            // The braces end this INI object's life before anything below reads the file.
            TIniFileEx ini(QStringLiteral("Monitors"), TAppDataCore::IniFile());
            ini.Write(QStringLiteral("SpanStyle"), int(ssIndiv));
        }
        // The registry is cleared both here and in TearDown, so only the effect classes and the
        // fitting slideshow are registered during the test.
        ClearPluginClasses();
        RegisterEffectClasses();
        RegisterPluginClass<TFittingSlideShow>();
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/dl/");
        Grid = std::make_unique<TPlayList>();
        Grid->AutoSave = false;
        // The three pictures are landscape, portrait and square, with hues 0, 110 and 220. Each
        // monitor's picture therefore differs, and a change of fit alters the pixels.
        const int sizes[][2] = {{1600, 900}, {900, 1200}, {1000, 1000}};
        for (int i = 0; i < 3; ++i) {
            const QString path = Dir.path() + QStringLiteral("/pic%1.jpg").arg(i);
            ASSERT_NO_FATAL_FAILURE(WritePicture(path, sizes[i][0], sizes[i][1], i * 110));
            Grid->Wallpapers()->Add(TWallpaper::MakeWallpaper(path, false));
        }
        List = std::make_unique<TMonitorsEx>();
        List->SetPlaylist(Grid.get());
        List->SetSpanStyle(ssIndiv);
        List->CreateMonitors(&Panel);
        for (int i = 0; i < List->Count(); ++i)
            List->Items(i)->Initialize(false);
    }
    void TearDown() override
    {
        // List is reset before Grid because List was handed a pointer to Grid through SetPlaylist.
        List.reset();
        Grid.reset();
        ClearPluginClasses();
    }
    // This grabs, from the X server, the part of the desktop drawing window that lies under the
    // monitor's viewport rectangle.
    QImage Shown(TVmMonitorEx* M) { return X.Grab(List->DrawingForm()->Handle(), M->ViewPortRect()); }
    // This uses ASSERT, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test when the
    // handover times out.
    void HandedOver() { ASSERT_TRUE(WaitUntil([&] { return !List->StillPending(); })); }

    QTemporaryDir Dir;
    QWidget Panel;
    std::unique_ptr<TPlayList> Grid;
    std::unique_ptr<TMonitorsEx> List;
    XClient X;
};

}  // namespace

TEST_F(WallPropApply, ApplyRefitsTheItemOnItsMonitorOnly)
{
    // Two monitors are read back, and the dialog is placed on a third one so that it covers
    // neither of them.
    ASSERT_GE(List->RealMonCount(), 3);
    ASSERT_TRUE(List->ApplyNextItem());
    ASSERT_NO_FATAL_FAILURE(HandedOver());
    TVmMonitorEx* first = List->Items(0);
    TVmMonitorEx* second = List->Items(1);
    TWallpaper* item = second->Wallpaper();
    ASSERT_NE(item, nullptr);
    // With different items on monitors 1 and 2, a change meant for monitor 2 can be told apart
    // from one that leaks onto monitor 1.
    ASSERT_NE(first->Wallpaper(), item);
    const QImage firstBefore = Shown(first);
    const QImage secondBefore = Shown(second);
    // This sets the baseline: before any edit, the slideshow's own fit already matches Fitted. The
    // later check that the picture differs by more than 5 therefore shows that the new parameters
    // took effect.
    ASSERT_LT(MeanDiff(secondBefore, Fitted(item, second->Width, second->Height)), 1.0) << "the slideshow's own fit";

    // The apply callback routes the edited item to List->OnApplyEvent. The QPointer becomes null
    // once the dialog is destroyed, which the final wait relies on.
    QPointer<TfrmWallProp> f = TfrmWallProp::ShowEditor(
        Grid->Wallpapers()->DefaultWallpaper(), item, [this](TWallpaper* W) { List->OnApplyEvent(W); }, List.get());
    ASSERT_TRUE(f);
    // The dialog stands on the third monitor, off the two that are read back.
    const TVmMonitorEx* third = List->Items(2);
    f->move(third->sLeft + 20, third->sTop + 20);
    // Clicking 8 pixels in from the left edge hits the check box indicator. Clearing the inherit
    // option gives the item its own properties, which the next assertion confirms.
    QTest::mouseClick(f->chkInherit, Qt::LeftButton, {}, QPoint(8, f->chkInherit->height() / 2));
    ASSERT_FALSE(item->InheritProp());
    f->ResizeFrame->radZoomFit->setChecked(true);
    f->radNoTile->setChecked(true);
    // Apply runs the callback, and HandedOver then waits until the monitors finish redrawing.
    QTest::mouseClick(f->btnApply, Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(HandedOver());

    EXPECT_EQ(item->ResizeParams->ResizeOpp, roFit);
    EXPECT_FALSE(item->TileParams->TileAuto);
    EXPECT_FALSE(item->TileParams->BlurBackdrop);
    EXPECT_EQ(second->Wallpaper(), item);
    // The expected image is computed after Apply, so it uses the item's new fit and tile settings.
    const QImage want = Fitted(item, second->Width, second->Height);
    ASSERT_FALSE(want.isNull());
    const QImage secondAfter = Shown(second);
    EXPECT_LT(MeanDiff(secondAfter, want), 1.0) << "monitor 2 shows the item fitted";
    EXPECT_GT(MeanDiff(secondAfter, secondBefore), 5.0) << "and the fit is not the one it had";
    // Exactly 0.0 means monitor 1 is unchanged pixel for pixel.
    EXPECT_EQ(MeanDiff(Shown(first), firstBefore), 0.0) << "monitor 1 is unchanged";

    QTest::mouseClick(f->btnCancel, Qt::LeftButton);
    // Cancel closes the dialog. The guarded pointer turning null shows that the dialog was
    // actually destroyed.
    EXPECT_TRUE(WaitUntil([&] { return f.isNull(); }));
}
