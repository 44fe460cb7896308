// The monitor tiles of the monitors panel on the test X server: placement
// and scale like the desktop, the frame pictures, the content's scaling,
// the preview, drops from the playlist grid (read back from the desktop
// window), the span-style dialog and the tiles after the panic picture.
#include "FormMultimonCfg.h"
#include "PluginBase.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/Math.h"
#include "QuillVcl/Graph/Bitmap.h"
#include "QuillVcl/Visual/CountDown.h"
#include "QuillVcl/Visual/RadioButton.h"
#include "TilesFixture.h"
#include "VmDrawingForm.h"
#include "VmPluginHost.h"
#include "VmThumbnails.h"
#include "support/AnimFiles.h"
#include "support/GlobalPoolHeld.h"
#include "support/TestXClient.h"
#include "Platform/LongWorkPool.h"

#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <functional>

namespace {

// The span dialog as the monitor menu opens it (through the panel's hook).
TfrmMultimonCfg* OpenSpanDialog(TMonitorsEx* List)
{
    List->ShowMultiMonitorConfig();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TfrmMultimonCfg*>(w); f && f->isVisible())
            return f;
    return nullptr;
}

// Channels within Tol of the colour.
bool Near(QRgb A, QColor B, int Tol = 12)
{
    return std::abs(qRed(A) - B.red()) <= Tol && std::abs(qGreen(A) - B.green()) <= Tol &&
           std::abs(qBlue(A) - B.blue()) <= Tol;
}

int CountWhite(const QImage& Img, const QRect& R)
{
    int n = 0;
    for (int y = R.top(); y <= R.bottom(); ++y)
        for (int x = R.left(); x <= R.right(); ++x)
            n += qRed(Img.pixel(x, y)) > 200 && qGreen(Img.pixel(x, y)) > 200 && qBlue(Img.pixel(x, y)) > 200;
    return n;
}

std::unique_ptr<QMimeData> GridDrag(int Index)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setData(QLatin1String(PlaylistItemMime), QByteArray::number(Index));
    return mime;
}

// A video player that plays nothing: the monitor only needs to hold it.
class StandInVideo : public TPluginBaseAnim, public IOpensItem {
public:
    static constexpr TEffectType kEffectType = efAnimAvi;
    static QString ClassName() { return QStringLiteral("Stand-in video"); }
    static bool ClassNeedsPlaylist() { return true; }
    explicit StandInVideo(TVmMonitor* m) : TPluginBaseAnim(m, efAnimAvi) {}
    QString Name() const override { return ClassName(); }
    bool NeedsPlaylist() const override { return true; }
    void ShowEditorModal() override {}
    void DrawNextFrame(QObject*) override {}
    bool Open(TWallpaper*) override { return true; }
};

}  // namespace

using MonitorTiles = TilesFixture;

TEST_F(MonitorTiles, TilesArePlacedAndScaledLikeTheDesktop)
{
    struct Case {
        const char* Name;
        QList<TestXServer::Monitor> Others;  // besides the 1920x1080 primary
        QSize Panel;
        QList<QRect> Tiles;                  // per physical monitor
        QList<QSize> Original;
        QList<bool> Portrait;
    };
    const Case cases[] = {
        // Factor max(3840 x 1.05 / 700, 1080 x 1.2 / 300) = 5.76: 333 x 188
        // (187.5 rounds half up), the pair centred in the panel.
        {"two 1920x1080", {{QStringLiteral("VelB"), QRect(1920, 0, 1920, 1080)}}, QSize(700, 300),
         {QRect(17, 56, 333, 188), QRect(350, 56, 333, 188)}, {QSize(490, 379), QSize(490, 379)}, {false, false}},
        // A portrait monitor between two landscapes: extent 4740 x 1440,
        // factor max(4740 x 1.05 / 900, 1440 x 1.2 / 400) = 5.53; 2820 / 5.53
        // rounds to 510, the group is 857 x 260.
        {"portrait in the middle",
         {{QStringLiteral("VelB"), QRect(1920, 0, 900, 1440)}, {QStringLiteral("VelC"), QRect(2820, 0, 1920, 1200)}},
         QSize(900, 400),
         {QRect(21, 70, 347, 195), QRect(368, 70, 163, 260), QRect(531, 70, 347, 217)},
         {QSize(490, 379), QSize(295, 464), QSize(490, 379)}, {false, true, false}},
    };
    for (const Case& c : cases) {
        SetMonitors(c.Others);
        Build(c.Panel.width(), c.Panel.height());
        ASSERT_EQ(List()->RealMonCount(), c.Tiles.size()) << c.Name;
        for (int i = 0; i < c.Tiles.size(); ++i) {
            TMonitorVis* t = Tile(i);
            ASSERT_NE(t, nullptr) << c.Name;
            EXPECT_EQ(t->geometry(), c.Tiles[i]) << c.Name << " tile " << i;
            EXPECT_TRUE(t->isVisibleTo(Pnl.get())) << c.Name << " tile " << i;
            EXPECT_EQ(QSize(t->OriginalWidth, t->OriginalHeight), c.Original[i]) << c.Name << " tile " << i;
            const QString frame = c.Portrait[i] ? Pnl->PortraitRes : Pnl->LandscapeRes;
            EXPECT_EQ(c.Portrait[i] ? t->PortraitResource() : t->LandscapeResource(), frame) << c.Name << " tile " << i;
            EXPECT_EQ(t->FramePicture().size(), QImage(frame).size()) << c.Name << " tile " << i;
            EXPECT_FALSE(t->FramePicture().isNull()) << c.Name << " tile " << i;
        }
        // The expanded monitor's tile is hidden outside the expand style.
        EXPECT_FALSE(dynamic_cast<TMonitorVis*>(List()->GetExpanded()->VisMonitor())->isVisibleTo(Pnl.get())) << c.Name;
        Pnl.reset();
    }
}

TEST_F(MonitorTiles, ContentFollowsTheTileSize)
{
    Build();
    Pnl->show();
    TMonitorVis* t = Tile(0);
    ASSERT_NE(t, nullptr);
    struct Case {
        const char* Name;
        QSize Tile;
        QRect Ecran;
        int LabelSize;
    };
    const Case cases[] = {
        // The layout's own size: the screen area at 7, 7.
        {"full size", QSize(490, 379), QRect(7, 7, 476, 274), 12},
        // Both scales below 0.7: 2 px less on each side in both directions.
        // The label's size would be 6.
        {"small", QSize(333, 188), QRect(5 + 2, 3 + 2, 333 - 10 - 4, 136 - 4), 7},
        // Only the height below 0.7.
        {"wide and low", QSize(490, 200), QRect(7, 4 + 2, 476, 145 - 4), 7},
        // The label's size never goes below 7.
        {"tiny", QSize(60, 40), QRect(1 + 2, 1 + 2, 60 - 2 - 4, 29 - 4), 7},
    };
    for (const Case& c : cases) {
        t->resize(c.Tile);
        EXPECT_EQ(t->Ecran->geometry(), c.Ecran) << c.Name;
        EXPECT_EQ(t->lblSettings->font().pointSize(), c.LabelSize) << c.Name;
        EXPECT_EQ(t->lblSettings->x() + t->lblSettings->width() + 1, t->Ecran->width()) << c.Name;
        EXPECT_EQ(t->TaskBar->geometry().bottom(), t->Ecran->height() - 1) << c.Name;
    }
}

TEST_F(MonitorTiles, PreviewIsTheFittedPictureOnTheBackgroundColour)
{
    Build();
    TVmMonitorEx* m = List()->Items(0);
    TMonitorVis* t = Tile(0);
    m->BkgColor = RGBToColor(0x20, 0x40, 0x60);
    t->resize(490, 379);
    const QSize area = t->WallArea->size();
    ASSERT_GT(area.width(), 0);
    // A 1920x1080 dark red viewport in an area wider than 16:9: bars left and right.
    TBitmap vp(1920, 1080);
    FillBitmap(&vp, RGBToColor(0x80, 0x00, 0x00));
    struct Case {
        const char* Name;
        bool Res, ID;
        bool Texts;
    };
    const Case cases[] = {
        {"no texts", false, false, false},
        {"resolution", true, false, true},
        {"identity", false, true, true},
    };
    for (const Case& c : cases) {
        m->ShowMonitorRes = c.Res;
        m->ShowMonitorID = c.ID;
        t->Blank();
        t->UpdatePreview(vp);
        // Made on a pool thread: the blank shows until the preview arrives.
        ASSERT_TRUE(WaitUntil([&] { return !t->PreviewPending(); }, kWaitMs)) << c.Name;
        const QImage& p = t->Preview();
        ASSERT_EQ(p.size(), area) << c.Name;
        const int fittedW = RoundEx(area.height() * 1920.0 / 1080.0);
        ASSERT_LT(fittedW, area.width()) << c.Name;
        const int bar = (area.width() - fittedW) / 2;
        EXPECT_TRUE(Near(p.pixel(area.width() / 2, area.height() / 2), QColor(0x80, 0, 0))) << c.Name;
        EXPECT_TRUE(Near(p.pixel(bar / 2, area.height() / 2), QColor(0x20, 0x40, 0x60), 2)) << c.Name;
        EXPECT_TRUE(Near(p.pixel(area.width() - 1 - bar / 2, area.height() / 2), QColor(0x20, 0x40, 0x60), 2)) << c.Name;
        // The texts start at (10, 7) and (10, 21): white where they are.
        EXPECT_EQ(CountWhite(p, QRect(10, 7, 80, 40)) > 10, c.Texts) << c.Name;
    }
}

// The preview is made on the program's own pool: it comes while every
// thread of Qt's global pool is held (nothing paints meanwhile: the panel
// is not shown).
TEST_F(MonitorTiles, APreviewIsMadeWhileQtsGlobalPoolIsBusy)
{
    Build();
    TMonitorVis* t = Tile(0);
    t->resize(490, 379);
    TBitmap vp(1920, 1080);
    FillBitmap(&vp, RGBToColor(0x80, 0x00, 0x00));
    GlobalPoolHeld held;
    ASSERT_TRUE(held.WaitHeld());
    t->UpdatePreview(vp);
    const bool made = WaitUntil([&] { return !t->PreviewPending(); }, kWaitMs);
    const bool holding = held.Holding();
    held.Release();
    EXPECT_TRUE(made && holding) << "made " << made << ", while the global pool was held " << holding;
    EXPECT_EQ(t->Preview().size(), t->WallArea->size());
}

TEST_F(MonitorTiles, QuickPreviewRequestsEndWithTheNewestAndSurviveTheTilesEnd)
{
    Build();
    TVmMonitorEx* m = List()->Items(0);
    TMonitorVis* t = Tile(0);
    m->BkgColor = RGBToColor(0x20, 0x40, 0x60);
    m->ShowMonitorRes = false;
    m->ShowMonitorID = false;
    t->resize(490, 379);
    // Large opaque viewports, so a request is still being made when the next comes.
    const auto viewport = [](QColor C) {
        QImage img(3840, 2160, QImage::Format_RGB32);
        img.fill(C);
        return std::make_unique<TBitmap>(img);
    };
    const QColor red(0xC0, 0, 0), green(0, 0xC0, 0), blue(0, 0, 0xC0), bkg(0x20, 0x40, 0x60);
    const auto vpRed = viewport(red), vpGreen = viewport(green), vpBlue = viewport(blue);
    const auto centre = [&] {
        const QImage& p = t->Preview();
        return p.isNull() ? QRgb(0) : p.pixel(p.width() / 2, p.height() / 2);
    };
    struct Case {
        const char* Name;
        QList<const TBitmap*> Requests;  // nil: the tile is blanked
        QColor Want;
    };
    const Case cases[] = {
        // The first result is stale when it arrives.
        {"two quick", {vpRed.get(), vpGreen.get()}, green},
        // The waiting request is replaced by the newest.
        {"three quick", {vpRed.get(), vpGreen.get(), vpBlue.get()}, blue},
        // A blanking drops the result still being made.
        {"blanked meanwhile", {vpGreen.get(), nullptr}, bkg},
        // Back to one picture after a blanking.
        {"blank then picture", {nullptr, vpRed.get()}, red},
    };
    for (const Case& c : cases) {
        for (const TBitmap* vp : c.Requests) {
            if (vp)
                t->UpdatePreview(*vp);
            else
                t->Blank();
        }
        ASSERT_TRUE(WaitUntil([&] { return !t->PreviewPending(); }, kWaitMs)) << c.Name;
        // Any result still queued would land now.
        LongWorkPool().waitForDone();
        Pump(50);
        EXPECT_TRUE(Near(centre(), c.Want, 3)) << c.Name << ": centre " << std::hex << centre();
    }

    // Tiles deleted while their preview is being made: the results find them gone.
    for (int i = 0; i < 5; ++i) {
        auto* doomed = new TMonitorVis(m, nullptr);
        doomed->UpdatePreview(*vpBlue);
        doomed->UpdatePreview(*vpRed);
        ASSERT_TRUE(doomed->PreviewPending()) << "round " << i;
        delete doomed;
    }
    t->UpdatePreview(*vpGreen);
    ASSERT_TRUE(WaitUntil([&] { return !t->PreviewPending(); }, kWaitMs));
    LongWorkPool().waitForDone();
    Pump(50);
    EXPECT_TRUE(Near(centre(), green, 3)) << "after the deleted tiles: " << std::hex << centre();
}

TEST_F(MonitorTiles, ResolutionFlagShowsOnTheTileAtOnce)
{
    AddPicture(QStringLiteral("dark.jpg"), 1600, 900, QColor(20, 20, 60));
    Build();
    List()->Items(0)->ApplyWallpaper(Grid->Wallpapers()->Items(0), true);
    TMonitorVis* t = Tile(0);
    const auto centre = [&] {
        const QImage& p = t->Preview();
        return p.isNull() ? QRgb(0) : p.pixel(p.width() / 2, p.height() / 2);
    };
    ASSERT_TRUE(WaitUntil([&] { return Near(centre(), QColor(20, 20, 60), 20); }, kWaitMs));
    // As the simplified and the complete interface set it: no new wallpaper in between.
    const struct {
        const char* Name;
        bool Show;
    } cases[] = {
        {"complete interface", true},
        {"simplified interface", false},
        {"complete again", true},
    };
    for (const auto& c : cases) {
        List()->SetShowMonitorRes(c.Show);
        EXPECT_TRUE(WaitUntil([&] { return (CountWhite(t->Preview(), QRect(10, 7, 80, 14)) > 10) == c.Show; }, kWaitMs))
            << c.Name;
        EXPECT_TRUE(Near(centre(), QColor(20, 20, 60), 20)) << c.Name << ": still the wallpaper";
    }
}

TEST_F(MonitorTiles, GridItemDroppedOnATileShowsOnThatMonitor)
{
    AddPicture(QStringLiteral("red.jpg"), 1600, 900, QColor(200, 30, 30));
    AddPicture(QStringLiteral("blue.jpg"), 1600, 900, QColor(30, 30, 200));
    Build();
    List()->Items(0)->ApplyWallpaper(Grid->Wallpapers()->Items(0), true);
    List()->Items(1)->ApplyWallpaper(Grid->Wallpapers()->Items(0), true);
    XClient x;
    const auto centre = [&](int i) {
        TVmMonitorEx* m = List()->Items(i);
        return x.Grab(List()->DrawingForm()->Handle(), QRect(m->sLeft + m->Width / 2, m->sTop + m->Height / 2, 1, 1))
            .pixel(0, 0);
    };
    // Each monitor is drawn on its own: both show the picture before the drops.
    ASSERT_TRUE(WaitUntil([&] { return Near(centre(0), QColor(200, 30, 30), 20) && Near(centre(1), QColor(200, 30, 30), 20); },
                          kWaitMs))
        << "centres " << std::hex << centre(0) << " " << centre(1);

    struct Case {
        const char* Name;
        QObject* Source;
        std::unique_ptr<QMimeData> Mime;
        bool Accepted;
        QColor Second;
    };
    auto outside = std::make_unique<QMimeData>();
    outside->setUrls({QUrl::fromLocalFile(Grid->Wallpapers()->Items(1)->FilePath())});
    auto noSource = GridDrag(1);
    Case cases[] = {
        // A file from another program: nothing changes.
        {"file from outside", nullptr, std::move(outside), false, QColor(200, 30, 30)},
        // The grid's type without the grid as the source (another process).
        {"item of another process", nullptr, std::move(noSource), false, QColor(200, 30, 30)},
        // An index the grid has not.
        {"index out of range", Grid.get(), GridDrag(7), false, QColor(200, 30, 30)},
        // The grid's second item onto the second tile.
        {"grid item", Grid.get(), GridDrag(1), true, QColor(30, 30, 200)},
    };
    for (Case& c : cases) {
        TMonitorVis* t = Tile(1);
        EXPECT_EQ(t->DoDragOver(c.Source, c.Mime.get()), c.Accepted) << c.Name;
        EXPECT_EQ(t->DoDragDrop(c.Source, c.Mime.get()), c.Accepted) << c.Name;
        EXPECT_TRUE(WaitUntil([&] { return Near(centre(1), c.Second, 20); }, kWaitMs)) << c.Name;
        // The first monitor keeps its picture.
        EXPECT_TRUE(Near(centre(0), QColor(200, 30, 30), 20)) << c.Name;
    }
    EXPECT_EQ(List()->Items(1)->Wallpaper(), Grid->Wallpapers()->Items(1));
    EXPECT_EQ(List()->Items(0)->Wallpaper(), Grid->Wallpapers()->Items(0));
}

TEST_F(MonitorTiles, ArrangeWithAStaleListWarnsOnceAndLaysOutTheList)
{
    Build();
    const QRect before = Tile(0)->geometry();
    SetMonitors({{QStringLiteral("VelB"), QRect(1920, 0, 1920, 1080)}});
    AppData->RamLog->Clear();
    for (int i = 0; i < 3; ++i)
        EXPECT_NO_THROW(Pnl->ArrangeTiles()) << i;
    EXPECT_EQ(AppData->RamLog->GetAsText().count(QStringLiteral("the monitor list holds 3")), 1)
        << AppData->RamLog->GetAsText().toStdString();
    EXPECT_EQ(Tile(0)->geometry(), before);
    EXPECT_EQ(List()->RealMonCount(), 3);
}

TEST_F(MonitorTiles, SpanDialog)
{
    struct Case {
        const char* Name;
        int Monitors;
        bool Several;
    };
    const Case cases[] = {
        {"three monitors", 3, true},
        // One monitor: clone and expand cannot be chosen.
        {"one monitor", 1, false},
    };
    for (const Case& c : cases) {
        if (c.Monitors == 1) {
            RefreshScreen();
            for (const TMonitor& m : CurrentScreen().Monitors)
                if (!m.Primary)
                    ASSERT_EQ(TestXServer::Shared().DeleteMonitor(m.Name), QString());
            ASSERT_TRUE(WaitUntil([] {
                RefreshScreen();
                return CurrentScreen().Monitors.size() == 1;
            }, kWaitMs));
        }
        Build();
        ASSERT_EQ(List()->RealMonCount(), c.Monitors) << c.Name;
        QPointer<TfrmMultimonCfg> f = TfrmMultimonCfg::ShowEditor(List());
        ASSERT_TRUE(f) << c.Name;
        EXPECT_EQ(f->radSpanClone->isEnabled(), c.Several) << c.Name;
        EXPECT_EQ(f->radSpanExpand->isEnabled(), c.Several) << c.Name;
        EXPECT_EQ(f->radSpanIndiv->isChecked(), !c.Several) << c.Name;
        EXPECT_TRUE(f->lblMonDetails->text().startsWith(QStringLiteral("%1 monitors. Desktop area: 5760x1440px").arg(c.Monitors)))
            << c.Name << " " << f->lblMonDetails->text().toStdString();
        // The whole text shows, at the dialog's smallest size too.
        for (const QSize size : {f->size(), f->minimumSize()}) {
            f->resize(size);
            QCoreApplication::processEvents();
            QLabel* l = f->lblMonDetails;
            const QRect room = l->contentsRect();
            const QRect need = l->fontMetrics().boundingRect(QRect(QPoint(0, 0), QSize(room.width(), 10000)),
                                                            int(l->alignment()) | Qt::TextWordWrap, l->text());
            EXPECT_TRUE(need.width() <= room.width() && need.height() <= room.height())
                << c.Name << " at " << size.width() << "x" << size.height() << ": needs " << need.width() << "x"
                << need.height() << ", has " << room.width() << "x" << room.height();
        }
        delete f.data();
        Pnl.reset();
    }
}

TEST_F(MonitorTiles, SpanDialogApplyAndEnter)
{
    Build();
    ASSERT_TRUE(Grid->IsEmpty());
    // Apply with an empty playlist: the new style and the warning.
    QPointer<TfrmMultimonCfg> f = OpenSpanDialog(List());
    ASSERT_TRUE(f);
    f->radSpanIndiv->setChecked(true);
    QTest::mouseClick(f->btnApply, Qt::LeftButton);
    ASSERT_EQ(RecordingDialogs::Instance().Boxes.size(), 1);
    EXPECT_EQ(RecordingDialogs::Instance().Last().Text, QStringLiteral("The playlist is empty!"));
    EXPECT_EQ(List()->SpanStyle(), ssIndiv);
    EXPECT_TRUE(f);

    // Enter: the style is stored and the dialog closes, as with OK.
    f->radSpanExpand->setChecked(true);
    QTest::keyClick(f->radSpanExpand, Qt::Key_Return);
    EXPECT_TRUE(WaitUntil([&] { return f.isNull(); }, kWaitMs));
    EXPECT_EQ(List()->SpanStyle(), ssExpand);
    // The expanded monitor's tile alone, laid out again over the panel.
    TMonitorVis* ex = dynamic_cast<TMonitorVis*>(List()->GetExpanded()->VisMonitor());
    EXPECT_TRUE(ex->isVisibleTo(Pnl.get()));
    EXPECT_FALSE(Tile(0)->isVisibleTo(Pnl.get()));
    EXPECT_EQ(ex->geometry().center().x(), Pnl->contentsRect().center().x());
    // Escape closes without storing.
    f = OpenSpanDialog(List());
    ASSERT_TRUE(f);
    f->radSpanClone->setChecked(true);
    QTest::keyClick(f->radSpanClone, Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil([&] { return f.isNull(); }, kWaitMs));
    EXPECT_EQ(List()->SpanStyle(), ssExpand);
}

// A GIF saved as a monitor's last effect plays after the start-up in every
// order its steps may take: the monitors made before the playlist is read,
// the grid's thumbnail tasks (a fresh thumbnail folder) finished before or
// after the last items are put back, a rebuild of the monitors when the
// displays change, and a video put back first on the primary monitor.
TEST_F(MonitorTiles, AGifSavedAsTheLastEffectPlaysInEveryStartUpOrder)
{
    const QString gif = Dir.path() + QStringLiteral("/anim.gif");
    {
        QFile f(gif);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AnimFiles::FlatGif(QSize(160, 90), {QColor(220, 40, 40), QColor(40, 220, 40), QColor(40, 40, 220)}));
    }
    const QString clip = Dir.path() + QStringLiteral("/clip.mp4");
    {
        QFile f(clip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'v'));
    }
    RegisterPluginClass<StandInVideo>();
    Build();
    QStringList ids;
    for (int i = 0; i < List()->RealMonCount(); ++i)
        ids.append(List()->Items(i)->ID());
    ASSERT_GE(ids.size(), 2);

    // The grid as the playlist file fills it; painted, its cells ask for thumbnails.
    const auto loadPlaylist = [&] {
        Grid->Wallpapers()->Add(TWallpaper::MakeWallpaper(gif, false));
        AddPicture(QStringLiteral("still.jpg"), 800, 450, QColor(200, 200, 40));
        const int v = Grid->Wallpapers()->Add(TWallpaper::MakeWallpaper(clip, false));
        Grid->Wallpapers()->Items(v)->FrameCount = 250;  // as the playlist file knows it
        Grid->ListChanged();
    };
    const auto thumbnailsDone = [&] {
        Grid->resize(600, 400);
        Grid->show();
        Grid->repaint();
        return WaitUntil(
            [&] {
                QCoreApplication::processEvents();
                return LongWorkPool().activeThreadCount() == 0 && Grid->ThumbCached(0);
            },
            kWaitMs);
    };
    struct Case {
        const char* Name;
        bool VideoFirst;  // the primary monitor's last item is the video
        std::function<void()> Steps;
    } cases[] = {
        {"last items first", false, [&] { Pnl->ApplyLastPlugins(); EXPECT_TRUE(thumbnailsDone()); }},
        {"thumbnails first", false, [&] { EXPECT_TRUE(thumbnailsDone()); Pnl->ApplyLastPlugins(); }},
        {"displays changed after", false, [&] {
             Pnl->ApplyLastPlugins();
             EXPECT_TRUE(thumbnailsDone());
             Pnl->UpdateMonitors(true);
         }},
        {"a video on the primary monitor", true, [&] { Pnl->ApplyLastPlugins(); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        Pnl.reset();
        Grid.reset();
        Grid = std::make_unique<TPlayList>();
        Grid->AutoSave = false;
        SetThumbFolder(Dir.path() + QStringLiteral("/thumbs%1/").arg(++n));
        // Written after the old monitors saved their own sections.
        for (int i = 0; i < ids.size(); ++i) {
            const bool video = c.VideoFirst && i == 0;
            TIniFileEx ini(ids[i], TAppDataCore::IniFile());
            ini.Write(QStringLiteral("LastPlugin"), int(video ? efAnimAvi : efAnimGif));
            ini.Write(QStringLiteral("LastWallpaperPath"), video ? clip : gif);
        }
        Build();
        ASSERT_TRUE(List()->Items(0)->Primary());
        loadPlaylist();
        c.Steps();
        if (c.VideoFirst) {
            EXPECT_EQ(List()->Items(0)->PluginObj()->EffectType(), efAnimAvi) << c.Name;
            EXPECT_EQ(List()->Items(0)->PluginObj()->Status(), asRunning) << c.Name;
        }
        for (int i = c.VideoFirst ? 1 : 0; i < List()->RealMonCount(); ++i) {
            TVmMonitorEx* m = List()->Items(i);
            ASSERT_NE(m->PluginObj(), nullptr) << c.Name;
            EXPECT_EQ(m->PluginObj()->EffectType(), efAnimGif) << c.Name << ", monitor " << i;
            EXPECT_EQ(m->PluginObj()->Status(), asRunning) << c.Name << ", monitor " << i;
            EXPECT_EQ(m->Wallpaper() ? m->Wallpaper()->FilePath() : QString(), gif) << c.Name << ", monitor " << i;
            EXPECT_TRUE(m->VisMonitor()->AnimationPanel()->isVisibleTo(Tile(i))) << c.Name << ", monitor " << i;
        }
    }
    SetThumbFolder(QString());
}

// The panic picture puts each monitor's effect aside; every way out of it
// brings back, per monitor, the effect, its item, its count-down and the
// tile's controls. A monitor given an item or an effect of its own leaves
// alone; a close under the panic picture saves what it put aside.
TEST_F(MonitorTiles, LeavingThePanicPictureBringsBackEachMonitorsEffectCountDownAndControls)
{
    const QString gif = Dir.path() + QStringLiteral("/anim.gif");
    {
        QFile f(gif);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AnimFiles::FlatGif(QSize(160, 90), {QColor(220, 40, 40), QColor(40, 220, 40)}));
    }
    enum TWay { wRestore, wNext, wDropOnFirst, wEffectOnSecond };
    struct Case {
        const char* What;
        TWay Way;
        bool FirstCountDownStopped;  // the user stopped monitor 0's count-down before
    };
    const Case cases[] = {
        {"restore or panic again", wRestore, false},
        {"restore, a count-down the user had stopped", wRestore, true},
        {"the next item", wNext, false},
        {"an item dropped on the first tile", wDropOnFirst, false},
        {"an effect chosen for the second tile", wEffectOnSecond, false},
    };
    for (const Case& c : cases) {
        Pnl.reset();
        Grid.reset();
        Grid = std::make_unique<TPlayList>();
        Grid->AutoSave = false;
        TWallpaper* p0 = AddPicture(QStringLiteral("p0.jpg"), 800, 450, QColor(30, 60, 200));
        TWallpaper* p1 = AddPicture(QStringLiteral("p1.jpg"), 800, 450, QColor(40, 170, 60));
        TWallpaper* anim = Grid->Wallpapers()->Items(Grid->Wallpapers()->Add(TWallpaper::MakeWallpaper(gif, false)));
        Grid->ListChanged();
        Build();
        ASSERT_GE(List()->RealMonCount(), 3) << c.What;
        TVmMonitorEx* m0 = List()->Items(0);
        TVmMonitorEx* m1 = List()->Items(1);
        TVmMonitorEx* m2 = List()->Items(2);
        // Monitor 0: a still with its count-down; 1: the matrix; 2: the GIF.
        ASSERT_TRUE(m0->ApplyWallpaper(p0, true)) << c.What;
        if (c.FirstCountDownStopped)
            dynamic_cast<TPluginBaseStatic*>(m0->PluginObj())->StopCountDown();
        m1->CreatePlugin(efMatrix, true);
        ASSERT_TRUE(m2->ApplyWallpaper(anim, true)) << c.What;
        ASSERT_EQ(m2->PluginObj()->EffectType(), efAnimGif) << c.What;
        Grid->SetCursorPosition(0);

        List()->ApplyPanicWallpaper();
        ASSERT_TRUE(List()->InPanic()) << c.What;
        for (int i = 0; i < 3; ++i) {
            auto* still = dynamic_cast<TPluginBaseStatic*>(List()->Items(i)->PluginObj());
            ASSERT_TRUE(still && !still->CntDown->Enabled()) << c.What << ": the panic picture on monitor " << i;
            EXPECT_TRUE(Tile(i)->Strip()->isHidden()) << c.What << ": monitor " << i;
        }

        const auto countDown = [](TVmMonitorEx* M) {
            auto* still = dynamic_cast<TPluginBaseStatic*>(M->PluginObj());
            return still && still->CntDown->Enabled();
        };
        // Which monitors are back, and how.
        QList<int> back{0, 1, 2};
        switch (c.Way) {
        case wRestore:
            List()->LeavePanic();
            EXPECT_EQ(m0->Wallpaper(), p0) << c.What;
            EXPECT_EQ(m2->PluginObj()->EffectType(), efAnimGif) << c.What;
            EXPECT_EQ(m2->PluginObj()->Wallpaper, anim) << c.What;
            EXPECT_EQ(m2->PluginObj()->Status(), asRunning) << c.What;
            break;
        case wNext:
            EXPECT_TRUE(List()->ApplyNextItem()) << c.What;
            EXPECT_EQ(m0->Wallpaper(), p1) << c.What;
            break;
        case wDropOnFirst:
            EXPECT_TRUE(m0->ApplyWallpaper(p1, false)) << c.What;
            EXPECT_EQ(m0->Wallpaper(), p1) << c.What;
            back = {0};
            break;
        case wEffectOnSecond:
            m1->CreatePlugin(efMatrix, true);
            back = {1};
            break;
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Tile(i)->Strip()->isHidden(), !back.contains(i)) << c.What << ": controls of monitor " << i;
        EXPECT_EQ(List()->InPanic(), back.size() < 3) << c.What;
        if (back.contains(0)) {
            EXPECT_EQ(m0->PluginObj()->EffectType(), efSlideShow) << c.What;
            EXPECT_EQ(countDown(m0), !c.FirstCountDownStopped) << c.What;
        }
        if (back.contains(1)) {
            EXPECT_EQ(m1->PluginObj()->EffectType(), efMatrix) << c.What;
            EXPECT_EQ(m1->PluginObj()->Status(), asRunning) << c.What;
        }
    }

    // Closed under the panic picture: the sections keep the effects and items.
    List()->ApplyPanicWallpaper();
    ASSERT_TRUE(List()->InPanic());
    const QString id1 = List()->Items(1)->ID(), id2 = List()->Items(2)->ID();
    Pnl.reset();
    TIniFileEx ini1(id1, TAppDataCore::IniFile()), ini2(id2, TAppDataCore::IniFile());
    EXPECT_EQ(ini1.Read(QStringLiteral("LastPlugin"), 0), int(efMatrix));
    EXPECT_EQ(ini2.Read(QStringLiteral("LastPlugin"), 0), int(efAnimGif));
    EXPECT_EQ(ini2.Read(QStringLiteral("LastWallpaperPath"), QString()), gif);
}

// The tile made smaller after its preview (a start that restores a smaller
// window): the preview is made again for the new size, so the size label
// keeps its height instead of being shown scaled down.
TEST_F(MonitorTiles, APreviewIsMadeAgainWhenTheTileChangesSize)
{
    Build();
    TVmMonitorEx* m = List()->Items(0);
    TMonitorVis* t = Tile(0);
    m->ShowMonitorRes = true;
    m->ShowMonitorID = false;
    TBitmap vp(1920, 1080);
    FillBitmap(&vp, RGBToColor(0x10, 0x10, 0x10));
    TBitmap* const own = m->ViewportBMP;
    m->ViewportBMP = &vp;
    // Shown, so that a new size reaches the tile at once.
    t->window()->show();
    ASSERT_TRUE(WaitUntil([&] { return t->isVisible(); }, kWaitMs));
    const auto labelRows = [&] {
        const QImage& p = t->Preview();
        int rows = 0;
        for (int y = 0; y < std::min(40, p.height()); ++y)
            rows += CountWhite(p, QRect(10, y, 80, 1)) > 0 ? 1 : 0;
        return rows;
    };
    struct Step {
        QSize Tile;
        const char* What;
    } steps[] = {{QSize(980, 758), "a large tile"}, {QSize(245, 190), "made small"}, {QSize(490, 379), "larger again"}};
    int first = 0;
    for (const Step& s : steps) {
        t->resize(s.Tile);
        if (s.Tile == steps[0].Tile)
            t->UpdatePreview(vp);
        EXPECT_TRUE(WaitUntil([&] { return !t->PreviewPending() && t->Preview().size() == t->WallArea->size(); },
                              kWaitMs))
            << s.What << ": preview " << t->Preview().width() << "x" << t->Preview().height() << ", area "
            << t->WallArea->width() << "x" << t->WallArea->height();
        if (!first)
            first = labelRows();
        EXPECT_GT(first, 5) << s.What;
        EXPECT_EQ(labelRows(), first) << s.What << ": the label keeps its height";
    }
    m->ViewportBMP = own;
}
