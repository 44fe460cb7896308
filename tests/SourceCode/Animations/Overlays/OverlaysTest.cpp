// The still overlays of a monitor: the text overlay's placement by the
// drawn pixels, the settings' loads, the hardware column on fake system
// trees, the calendar's midnight refresh and the caching across Ken Burns
// frames.
#include <gtest/gtest.h>

#include "Overlays/CalendarSettings.h"
#include "Overlays/HardwareSpecs.h"
#include "Overlays/OverlayText.h"
#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "Platform/Registry.h"
#include "Platform/SystemInfo.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/Time.h"
#include "QuillVcl/Common/IO.h"
#include "QuillVcl/Common/SystemInfo.h"
#include "QuillVcl/Graph/ShadowText.h"
#include "Overlays/VmMonitorOverlays.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "support/EnvGuard.h"
#include "support/TempUserDirs.h"
#include "support/TestPictures.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Bounding box of the pixels brighter than Threshold in every channel
// (the white text; the grey shadow stays below it).
QRect InkBox(const QImage& Img, int Threshold = 200)
{
    // l and t start at the far edges and r and b at -1, so any inked pixel pulls them in; if none
    // passes, r stays -1 and a null QRect is returned.
    int l = Img.width(), t = Img.height(), r = -1, b = -1;
    for (int y = 0; y < Img.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(Img.constScanLine(y));
        for (int x = 0; x < Img.width(); ++x) {
            const QRgb p = row[x];
            // A pixel counts only when all three channels exceed Threshold, so a pixel bright in
            // one channel only does not widen the box.
            if (qRed(p) > Threshold && qGreen(p) > Threshold && qBlue(p) > Threshold) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
        }
    }
    // QRect from two points is inclusive, so right() and bottom() are the last inked column and
    // row.
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

// Bounding box of every pixel that is not black.
QRect AnyInk(const QImage& Img)
{
    return InkBox(Img, 0);
}

// The default 1920 x 1080 matches the 1920 and 960 used in the placement checks below.
std::unique_ptr<TBitmap> BlackScreen(int W = 1920, int H = 1080)
{
    auto bmp = std::make_unique<TBitmap>(W, H, pf24bit);
    bmp->Image().fill(Qt::black);
    return bmp;
}

// EXPECT rather than ASSERT: a failed write is recorded, and the path is still returned for the
// caller to use.
QString WriteFile(const QTemporaryDir& Dir, const QString& Name, const QByteArray& Data)
{
    const QString path = Dir.filePath(Name);
    EXPECT_TRUE(PictureFiles::WriteFile(path, Data)) << path.toStdString();
    return path;
}

class Overlays : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Ini = std::make_unique<TIniFileEx>(QStringLiteral("Monitor_1"), Dir.filePath(QStringLiteral("test.ini")));
    }
    QTemporaryDir Dir;
    std::unique_ptr<TIniFileEx> Ini;
};

}  // namespace

// ---- text overlay, by the drawn pixels

TEST_F(Overlays, FileNamePlacement)
{
    // The file name "a.b.jpg" has two dots, so the shown name is cut at the last one, "a.b"; each
    // position is checked both against a hand drawing and by where its ink lies.
    const QString file = WriteFile(Dir, QStringLiteral("a.b.jpg"), PictureFiles::Jpeg(PictureFiles::Smooth(16, 16)));
    const struct {
        const char* Comment;
        TOverlayPos Pos;
    } cases[] = {
        {"left: 80 px from the left edge", opLeft},
        {"centre", opCenter},
        {"right: 80 px from the right edge", opRight},
    };
    // A fresh black screen per case, so ink from another position cannot enter the box.
    for (const auto& c : cases) {
        auto bmp = BlackScreen();
        ROverlayText t;
        t.ShowWallName = true;
        t.OverlayPos = c.Pos;
        t.ShowTextOverlays(bmp.get(), file);
        const QRect ink = InkBox(bmp->Image());
        ASSERT_FALSE(ink.isNull()) << c.Comment;

        // The same text "a.b" (cut at the last dot) drawn by hand gives the same picture.
        auto expected = BlackScreen();
        // The reference uses the same font settings as the overlay's name line, the x from
        // CalculateXPos, y 0 and a 2 px grey shadow; the two images must match pixel for pixel.
        TCanvas& ec = expected->Canvas();
        ec.Font.Color = clWhite;
        ec.Font.Size = 10;
        const int x = t.CalculateXPos(expected.get(), QStringLiteral("a.b"));
        DrawShadowText(&ec, QStringLiteral("a.b"), x, 0, clWhite, clGray, 2);
        EXPECT_TRUE(bmp->Image() == expected->Image()) << c.Comment;

        // Bounds for the tests' font set (tests/support/TestFonts.h): "a.b" in
        // DejaVu Sans 10 inks from 1 px right of its start to 2 px left of its
        // end, from 2 px below its top; one pixel of play either way.
        const int width = bmp->Canvas().TextWidth(QStringLiteral("a.b"));
        if (c.Pos == opLeft) {
            // Left placement: the text starts 80 px in and its ink 1 px later, so ink.left() must
            // be 80 to 82.
            EXPECT_GE(ink.left(), 80 + 1 - 1) << c.Comment;
            EXPECT_LE(ink.left(), 80 + 1 + 1) << c.Comment;
        } else if (c.Pos == opRight) {
            // Right placement: the text ends 80 px from the right and its ink 2 px earlier, 1920 -
            // 80 - 2 = 1838, so 1837 to 1839 pass.
            EXPECT_LE(ink.right(), 1920 - 80 - 2 + 1) << c.Comment;
            EXPECT_GE(ink.right(), 1920 - 80 - 2 - 1) << c.Comment;
        } else {
            // Centred x is half the spare width: a text 20 px wide would start at (1920 - 20) / 2
            // = 950; the ink's middle must then lie within 2 px of 960.
            EXPECT_EQ(x, (1920 - width) / 2) << c.Comment;
            EXPECT_LE(std::abs((ink.left() + ink.right()) / 2 - 960), 2) << c.Comment;
        }
        // The ink starts 2 px below the top, with one pixel of play: rows 1 to 3.
        EXPECT_GE(ink.top(), 2 - 1) << c.Comment;
        EXPECT_LE(ink.top(), 2 + 1) << c.Comment;
    }
}

TEST_F(Overlays, CustomTextAndExifDate)
{
    // The date arguments are the original date first and the plain date second; this file has
    // both, so the original date must win.
    const QString jpeg = WriteFile(Dir, QStringLiteral("photo.jpg"),
                                   PictureFiles::JpegWithDates(PictureFiles::Smooth(32, 32), "2021:07:04 10:11:12",
                                                               "2023:01:02 03:04:05"));
    // Only the second date and an upper-case ".JPEG" extension: the plain date is used and the
    // extension check ignores case.
    const QString onlyDateTime = WriteFile(
        Dir, QStringLiteral("edited.JPEG"), PictureFiles::JpegWithDates(PictureFiles::Smooth(32, 32), nullptr, "2019:12:31 23:00:00"));
    const QString noExif = WriteFile(Dir, QStringLiteral("plain.jpg"), PictureFiles::Jpeg(PictureFiles::Smooth(32, 32)));
    const QString png = WriteFile(Dir, QStringLiteral("shot.png"), PictureFiles::Png(PictureFiles::Smooth(32, 32)));
    // JPEG bytes with a date under a .png name: only the extension is looked at, so no date shows.
    const QString pngWithJpegName = WriteFile(Dir, QStringLiteral("real.png"),
                                              PictureFiles::JpegWithDates(PictureFiles::Smooth(32, 32), "2021:07:04 10:11:12", nullptr));

    const struct {
        const char* Comment;
        QString File;
        TDateTime Date;   // 0: no date line
    } dates[] = {
        {"DateTimeOriginal first", jpeg, EncodeDateTime(2021, 7, 4, 10, 11, 12)},
        {"else the DateTime tag (any extension case)", onlyDateTime, EncodeDateTime(2019, 12, 31, 23)},
        {"a JPEG without EXIF shows no date", noExif, 0},
        {"a PNG never shows a date", png, 0},
        // The extension decides, as for the file name test.
        {"a .png name never shows a date", pngWithJpegName, 0},
    };
    for (const auto& d : dates) {
        auto bmp = BlackScreen();
        ROverlayText t;
        t.ShowExifDate = true;
        t.ShowTextOverlays(bmp.get(), d.File);
        const QRect ink = InkBox(bmp->Image());
        // With only the date enabled, a case without a date draws nothing at all, so not even a
        // dim pixel may appear.
        if (d.Date == 0) {
            EXPECT_TRUE(AnyInk(bmp->Image()).isNull()) << d.Comment;
            continue;
        }
        ASSERT_FALSE(ink.isNull()) << d.Comment;
        // The tests' font set: the date in DejaVu Sans Bold 16 inks to 2 px
        // left of its end and from 4 px below its top (one pixel of play).
        EXPECT_LE(ink.right(), 1920 - 40 - 2 + 1) << d.Comment;
        // The date ends 40 px from the right and its ink 2 px before that: 1877 to 1879.
        EXPECT_GE(ink.right(), 1920 - 40 - 2 - 1) << d.Comment;
        EXPECT_GE(ink.top(), 4 - 1) << d.Comment;  // at the top when nothing else is drawn
        EXPECT_LE(ink.top(), 4 + 1) << d.Comment;
        // The text is the date as YYYY/MM/DD.
        auto expected = BlackScreen();
        TCanvas& ec = expected->Canvas();
        // The reference draws the date in bold 16 at x = 1920 - text width - 40 and y 0; the
        // overlay's picture must equal it exactly.
        ec.Font.Name = QStringLiteral("Arial");
        ec.Font.Size = 16;
        ec.Font.Style = TFontStyles{fsBold};
        const QString text = ROverlayText::ExifDateToStr(d.Date);
        DrawShadowText(&ec, text, 1920 - ec.TextWidth(text) - 40, 0, clWhite, clGray, 2);
        EXPECT_TRUE(bmp->Image() == expected->Image()) << d.Comment << " " << text.toStdString();
    }
    // Only the date is formatted; the time of day is dropped.
    EXPECT_EQ(ROverlayText::ExifDateToStr(EncodeDateTime(2021, 7, 4, 10, 11, 12)), QStringLiteral("2021/07/04"));

    // Name, custom text and date together.
    auto bmp = BlackScreen();
    ROverlayText t;
    t.ShowWallName = true;
    t.ShowExifDate = true;
    t.OverlayPos = opLeft;
    t.CustomText = QStringLiteral("Good morning");
    t.ShowTextOverlays(bmp.get(), jpeg);
    // A small bitmap measures the line heights with the overlay's fonts: each line sits 5 px below
    // the height of the one above.
    TBitmap probe(10, 10);
    probe.Canvas().Font.Size = 10;
    // The name line is the name's height at size 10 plus 5; the custom text starts there.
    const int nameLine = probe.Canvas().TextHeight(QStringLiteral("photo")) + 5;
    probe.Canvas().Font.Name = QStringLiteral("Arial");
    probe.Canvas().Font.Size = 12;
    probe.Canvas().Font.Style = TFontStyles{fsBold};
    // The date line is the custom line's top plus the height of the bold 12 text plus 5.
    const int dateLine = nameLine + probe.Canvas().TextHeight(QStringLiteral("Good morning")) + 5;
    // The custom text: centred, on the line after the name (DejaVu Sans Bold
    // 12 inks from 3 px below its top).
    const QImage band = bmp->Image().copy(400, nameLine, 1120, 40);
    // The band spans x 400 to 1519 to leave out the name at x 80 and the date at the right;
    // translating back gives screen coordinates.
    const QRect custom = InkBox(band).translated(400, nameLine);
    ASSERT_FALSE(custom.isNull());
    EXPECT_GE(custom.top(), nameLine + 3 - 1);
    EXPECT_LE(custom.top(), nameLine + 3 + 1);
    EXPECT_LE(std::abs((custom.left() + custom.right()) / 2 - 960), 2);
    // The date ends 40 px from the right, on the line after the custom text.
    const QRect right = InkBox(bmp->Image().copy(1500, 0, 420, 200)).translated(1500, 0);
    // The date keeps its right margin when it moves down to the third line.
    EXPECT_LE(right.right(), 1920 - 40 - 2 + 1);
    EXPECT_GE(right.right(), 1920 - 40 - 2 - 1);
    EXPECT_GE(right.top(), dateLine + 4 - 1);
    EXPECT_LE(right.top(), dateLine + 4 + 1);
}

// With shadow text off all texts go into one strip at the top of the picture, centred, and no
// pixel below it changes.
TEST_F(Overlays, BoxModePutsEveryTextInTheTopStrip)
{
    const QString jpeg = WriteFile(Dir, QStringLiteral("photo.jpg"),
                                   PictureFiles::JpegWithDates(PictureFiles::Smooth(32, 32), "2021:07:04 10:11:12", nullptr));
    auto bmp = BlackScreen();
    // A grey background; below, 0x5A5A5A is this qRgb(90, 90, 90) with the alpha byte masked off.
    bmp->Image().fill(qRgb(90, 90, 90));
    ROverlayText t;
    t.ShowWallName = true;
    t.ShowExifDate = true;
    t.UseShadowText = false;
    // Box mode ignores the position, so opRight must not move the texts off centre.
    t.OverlayPos = opRight;  // no effect in this mode
    t.CustomText = QStringLiteral("Custom");
    t.ShowTextOverlays(bmp.get(), jpeg);
    TBitmap probe(10, 10);
    probe.Canvas().Font.Name = QStringLiteral("Arial");
    probe.Canvas().Font.Size = 16;
    probe.Canvas().Font.Style = TFontStyles{fsBold};
    // The strip is as tall as the date text in bold 16, the tallest font of the three.
    const int strip = probe.Canvas().TextHeight(QStringLiteral("2021/07/04"));
    // Every changed pixel lies in the top strip, and the texts are centred.
    QImage below = bmp->Image().copy(0, strip, 1920, 1080 - strip);
    bool unchanged = true;
    // The outer condition ends the scan as soon as one changed pixel is found; the break leaves
    // the inner loop.
    for (int y = 0; y < below.height() && unchanged; ++y)
        for (int x = 0; x < below.width(); ++x)
            if ((below.pixel(x, y) & 0xFFFFFF) != 0x5A5A5A) {
                unchanged = false;
                break;
            }
    EXPECT_TRUE(unchanged);
    const QRect ink = InkBox(bmp->Image());
    ASSERT_FALSE(ink.isNull());
    // Four pixels of play for the centre, as several texts share the strip.
    EXPECT_LE(std::abs((ink.left() + ink.right()) / 2 - 960), 4);
    EXPECT_LT(ink.bottom(), strip);
}

// An enum value outside the known positions makes CalculateXPos throw rather than return a
// position.
TEST_F(Overlays, UnknownPositionRaises)
{
    auto bmp = BlackScreen(100, 100);
    ROverlayText t;
    t.OverlayPos = TOverlayPos(5);
    EXPECT_THROW(t.CalculateXPos(bmp.get(), QStringLiteral("x")), Exception);
}

// ---- loads

TEST_F(Overlays, TextOverlayLoads)
{
    // A missing key loads opLeft while any value outside 0..2, also negative ones, loads opCenter.
    const struct {
        const char* Comment;
        const char* Pos;   // nil: key missing
        TOverlayPos Expected;
    } cases[] = {
        {"missing key loads opLeft", nullptr, opLeft},
        {"0", "0", opLeft},
        {"2", "2", opRight},
        {"outside 0..2 loads opCenter", "7", opCenter},
        {"negative loads opCenter", "-1", opCenter},
    };
    for (const auto& c : cases) {
        Ini->EraseSection(QStringLiteral("Monitor_1"));
        // The raw string is written, so loading must parse and range-check it.
        if (c.Pos) Ini->Write(QStringLiteral("OverlayText OverlayPos"), QString::fromLatin1(c.Pos));
        ROverlayText t;
        t.Load(*Ini);
        EXPECT_EQ(t.OverlayPos, c.Expected) << c.Comment;
        // Missing keys: shadow on, the others off.
        EXPECT_TRUE(t.UseShadowText) << c.Comment;
        EXPECT_FALSE(t.ShowWallName) << c.Comment;
    }
    // Reset gives opCenter, not the opLeft a missing key loads.
    ROverlayText reset;
    reset.OverlayPos = opRight;
    reset.Reset();
    EXPECT_EQ(reset.OverlayPos, opCenter);

    // A round trip under the keys as spelled.
    ROverlayText t;
    t.CustomText = QStringLiteral("Hi there");
    t.ShowWallName = true;
    t.ShowExifDate = true;
    t.UseShadowText = false;
    t.OverlayPos = opRight;
    t.Save(*Ini);
    // The keys are spelled with a space after "OverlayText"; the position is stored as its number,
    // 2 for opRight.
    EXPECT_EQ(Ini->Read(QStringLiteral("OverlayText CustomText"), QString()), QStringLiteral("Hi there"));
    EXPECT_EQ(Ini->Read(QStringLiteral("OverlayText OverlayPos"), -1), 2);
    ROverlayText back;
    back.Load(*Ini);
    EXPECT_EQ(back.CustomText, t.CustomText);
    EXPECT_EQ(back.ShowWallName, true);
    EXPECT_EQ(back.ShowExifDate, true);
    EXPECT_EQ(back.UseShadowText, false);
    EXPECT_EQ(back.OverlayPos, opRight);
}

// A stored calendar counts only when Calendar.X exists and Width is not negative; otherwise every
// value is Reset's, even with Show=1; stored values are clamped into range.
TEST_F(Overlays, CalendarLoads)
{
    const struct {
        const char* Comment;
        std::vector<std::pair<const char*, const char*>> Keys;
        bool Show;
        int X, Y, Width;
        // The Reset cases end with DateInHeader true and ShowWeeks false, while a load with the
        // keys missing reads the opposite pair.
        bool DateInHeader, ShowWeeks;
    } cases[] = {
        {"no Calendar.X: Reset even with Show=1", {{"Calendar.Show", "1"}, {"Calendar.Y", "10"}, {"Calendar.Width", "400"}},
         false, 3, 3, 350, true, false},
        {"Width stored as -7: Reset", {{"Calendar.Show", "1"}, {"Calendar.X", "10"}, {"Calendar.Y", "10"}, {"Calendar.Width", "-7"}},
         false, 3, 3, 350, true, false},
        // Missing DateInHeader / ShowWeeks keys read False / True.
        {"all positions present", {{"Calendar.Show", "1"}, {"Calendar.X", "10"}, {"Calendar.Y", "20"}, {"Calendar.Width", "400"}},
         true, 10, 20, 400, false, true},
        {"X=200 comes back as 92", {{"Calendar.Show", "1"}, {"Calendar.X", "200"}, {"Calendar.Y", "20"}, {"Calendar.Width", "400"}},
         true, 92, 20, 400, false, true},
        {"Y=0 and Width=5000 into range", {{"Calendar.Show", "1"}, {"Calendar.X", "5"}, {"Calendar.Y", "0"}, {"Calendar.Width", "5000"}},
         true, 5, 1, 1920, false, true},
        {"Width=10 into range", {{"Calendar.Show", "0"}, {"Calendar.X", "5"}, {"Calendar.Y", "90"}, {"Calendar.Width", "10"}},
         false, 5, 80, 130, false, true},
    };
    // Each case starts from an empty section and writes only its listed keys as strings.
    for (const auto& c : cases) {
        Ini->EraseSection(QStringLiteral("Monitor_1"));
        for (const auto& kv : c.Keys)
            Ini->Write(QString::fromLatin1(kv.first), QString::fromLatin1(kv.second));
        RCalendarSettings s;
        s.Load(*Ini);
        EXPECT_EQ(s.Show, c.Show) << c.Comment;
        EXPECT_EQ(s.Position, QPoint(c.X, c.Y)) << c.Comment;
        EXPECT_EQ(s.Width, c.Width) << c.Comment;
        EXPECT_EQ(s.DateInHeader, c.DateInHeader) << c.Comment;
        EXPECT_EQ(s.ShowWeeks, c.ShowWeeks) << c.Comment;
    }
    // Both heights equal the width times 4/3 rounded to the nearest pixel: 350 gives 466.67, so
    // 467; 130 gives 173.33, so 173.
    EXPECT_EQ(RCalendarSettings::SheetHeight(350), 467);
    EXPECT_EQ(RCalendarSettings::SheetHeight(130), 173);
}

TEST_F(Overlays, ShownFlagsFollowTheLoadedSettings)
{
    // What the monitor menu checks (mnuCalendar, mnuHardware, mnuFileName).
    const struct {
        // Each case stores the three flags by three routes: the calendar's own Save and two keys
        // written directly; Load must read all of them.
        const char* Comment;
        bool Calendar, Hardware, Name;
    } cases[] = {
        {"none", false, false, false},
        {"calendar only", true, false, false},
        {"hardware only", false, true, false},
        {"file name only", false, false, true},
        {"all three", true, true, true},
    };
    for (const auto& c : cases) {
        Ini->EraseSection(QStringLiteral("Monitor_1"));
        RCalendarSettings cal;
        cal.Show = c.Calendar;
        cal.Save(*Ini);
        Ini->Write(QStringLiteral("HardwSpecs.Show"), c.Hardware);
        Ini->Write(QStringLiteral("OverlayText ShowWallName"), c.Name);
        TMonitorOverlays ov(800, 600);
        ov.Load(*Ini);
        EXPECT_EQ(ov.CalendarShown(), c.Calendar) << c.Comment;
        EXPECT_EQ(ov.HardwareShown(), c.Hardware) << c.Comment;
        EXPECT_EQ(ov.WallNameShown(), c.Name) << c.Comment;
        // Loading these settings never turns on the particle overlay.
        EXPECT_EQ(ov.ParticleKind(), pokNone) << c.Comment;
    }
    // An unknown monitor gets the Reset values.
    TMonitorOverlays fresh(800, 600);
    // Reset puts the text position back to opCenter and the calendar off.
    fresh.OvTextOverlay.OverlayPos = opLeft;
    fresh.Reset();
    EXPECT_EQ(fresh.OvTextOverlay.OverlayPos, opCenter);
    EXPECT_FALSE(fresh.CalendarShown());
}

TEST_F(Overlays, InstalledFactoryMakesTheRealOverlays)
{
    // Once installed, the factory builds TMonitorOverlays; with the factory cleared,
    // CreateMonitorOverlays returns a TNoMonitorOverlays instead.
    InstallMonitorOverlays();
    auto made = CreateMonitorOverlays(640, 480);
    EXPECT_NE(dynamic_cast<TMonitorOverlays*>(made.get()), nullptr);
    SetMonitorOverlaysFactory(nullptr);
    auto standIn = CreateMonitorOverlays(640, 480);
    EXPECT_NE(dynamic_cast<TNoMonitorOverlays*>(standIn.get()), nullptr);
}

// ---- hardware column

namespace {

QString Tree(const char* Name)
{
    // The fake system trees sit under VELORA_TEST_DATA, a path fixed at build time.
    return QStringLiteral(VELORA_TEST_DATA "/hardware/") + QString::fromLatin1(Name);
}

}  // namespace

TEST_F(Overlays, HardwareListsOnFakeTrees)
{
    // A temporary home folder and an environment guard for the test; USERDOMAIN is removed before
    // any line is read.
    TempUserDirs home;
    EnvGuard env;
    env.Unset("USERDOMAIN");
    const QString sys = Dir.filePath(QStringLiteral("System"));
    QDir().mkpath(sys);
    // As it is: Linux login names are case-sensitive.
    const QString user = LogonUserName().trimmed();

    // Root points the readers at the fake tree and SysFolder at a folder without the marker file,
    // so the standard list of eight lines is read.
    THardwareSpecs standard;
    standard.Sources.Root = Tree("standard");
    standard.Sources.SysFolder = sys;
    standard.Sources.Machine = QStringLiteral("x86_64");
    standard.Sources.FreeSpacePath = Dir.path();
    // Free space is read around Lines and either reading is accepted, as another process may
    // change it in between.
    const QString freeBefore = GetDriveFreeSpaceStr(Dir.path());
    const QStringList lines = standard.Lines();
    const QString freeAfter = GetDriveFreeSpaceStr(Dir.path());
    ASSERT_EQ(lines.size(), 8) << lines.join(QLatin1Char('|')).toStdString();
    // The free space may change while the lines are read: either reading counts.
    EXPECT_TRUE(lines[0] == QStringLiteral("/ free space: ") + freeBefore ||
                lines[0] == QStringLiteral("/ free space: ") + freeAfter)
        << lines[0].toStdString();
    const QStringList expected = {
        lines[0],
        QStringLiteral("Up time: ") + ShowDateTimeNice(97323.52 / 86400.0),
        QStringLiteral("OS version: Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64"),
        QStringLiteral("CPU: Intel64 Family 6 Model 158 Stepping 10/GenuineIntel/4600MHz"),
        QStringLiteral("Physical mem: 15.54 GB"),
        QString(),
        QStringLiteral("Logon name: ") + user,
        QStringLiteral("Computer name: DESKBOX"),
    };
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "standard line " << i;
    // 97323.52 s is 1 day (86400 s) plus 10923.52 s, that is 3 h (10800 s) plus 2 min and 3.52 s;
    // seconds are not shown, giving "1 days 3h 2m ".
    EXPECT_EQ(ShowDateTimeNice(97323.52 / 86400.0), QStringLiteral("1 days 3h 2m "));
    EXPECT_FALSE(standard.IsCorporate());

    // The marker file switches to the corporate list.
    QFile marker(QDir(sys).filePath(QStringLiteral("Corporate")));
    // An empty file named Corporate in the system folder is all it takes to switch lists.
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    // Support1 and Support3 are listed in that order; Support17 must not appear in the result.
    RegStore::WriteString(QStringLiteral("Logon Scripts"), QStringLiteral("Support1"), QStringLiteral("Call 555-0100"));
    RegStore::WriteString(QStringLiteral("Logon Scripts"), QStringLiteral("Support3"), QStringLiteral("Desk B12"));
    RegStore::WriteString(QStringLiteral("Logon Scripts"), QStringLiteral("Support17"), QStringLiteral("not read"));
    QDir().mkpath(home.Home() + QStringLiteral("/login"));
    // The memo's lines come last, after an empty line, each as its own line.
    QFile memo(home.Home() + QStringLiteral("/login/VeloraBgMemo.txt"));
    ASSERT_TRUE(memo.open(QIODevice::WriteOnly));
    memo.write("Backup at 18:00\nAsk IT first\n");
    memo.close();

    const struct {
        const char* Comment;
        const char* Tree;
        QStringList Expected;
    } corporate[] = {
        {"with a NIS domain", "standard",
         {QStringLiteral("Domain Name: corp.example"), QStringLiteral("Host Name: deskbox.example.org"),
          QStringLiteral("Logon Name: ") + user, QStringLiteral("Up time: ") + ShowDateTimeNice(97323.52 / 86400.0),
          QStringLiteral("OS version: Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64"),
          QStringLiteral("CPU: Intel64 Family 6 Model 158 Stepping 10/GenuineIntel/4600MHz"),
          QStringLiteral("Physical mem: 15.54 GB"), QString(), QStringLiteral("Reg keys:"),
          QStringLiteral("Call 555-0100"), QStringLiteral("Desk B12"), QString(), QStringLiteral("Backup at 18:00"),
          QStringLiteral("Ask IT first")}},
        // No domain: no "Domain Name: " line, the rest moves up.
        {"without a domain", "minimal",
         {QStringLiteral("Host Name: tiny"), QStringLiteral("Logon Name: ") + user,
          QStringLiteral("Up time: ") + ShowDateTimeNice(59.99 / 86400.0),
          QStringLiteral("OS version: Fedora Linux 39 (Workstation Edition) 6.5.6-300.fc39.x86_64"),
          QStringLiteral("CPU: AMD64 Family 25 Model 33 Stepping 0/AuthenticAMD/3700MHz"),
          QStringLiteral("Physical mem: 7.62 GB"), QString(), QStringLiteral("Reg keys:"),
          QStringLiteral("Call 555-0100"), QStringLiteral("Desk B12"), QString(), QStringLiteral("Backup at 18:00"),
          QStringLiteral("Ask IT first")}},
    };
    // Each corporate case also sets HomeFolder, where the memo lives; the fake tree decides
    // whether a domain line comes first.
    for (const auto& c : corporate) {
        THardwareSpecs hw;
        hw.Sources.Root = Tree(c.Tree);
        hw.Sources.SysFolder = sys;
        hw.Sources.Machine = QStringLiteral("x86_64");
        hw.Sources.HomeFolder = home.Home();
        EXPECT_TRUE(hw.IsCorporate()) << c.Comment;
        EXPECT_EQ(hw.Lines(), c.Expected) << c.Comment << "\n" << hw.Lines().join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(Overlays, HardwareCaptionsOnTheRunningSystem)
{
    // Without Root the running system is read, so only captions are fixed: every captioned line
    // must carry a value after its caption.
    THardwareSpecs hw;
    hw.Sources.SysFolder = Dir.path();  // no marker: the standard list
    const QStringList lines = hw.Lines();
    const QStringList captions = {QStringLiteral("/ free space: "), QStringLiteral("Up time: "),
                                  QStringLiteral("OS version: "), QStringLiteral("CPU: "),
                                  QStringLiteral("Physical mem: "), QString(), QStringLiteral("Logon name: "),
                                  QStringLiteral("Computer name: ")};
    ASSERT_EQ(lines.size(), captions.size());
    for (int i = 0; i < captions.size(); ++i) {
        EXPECT_TRUE(lines[i].startsWith(captions[i])) << lines[i].toStdString();
        if (!captions[i].isEmpty()) {
            EXPECT_GT(lines[i].size(), captions[i].size()) << lines[i].toStdString();
        }
    }
    // The CPU line ends with its clock in MHz and the memory line with its size in GB.
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("MHz")));
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral(" GB")));
}

// Rows are pitch pixels apart from y 80, with pitch = max(20, height of "Ag" + 1), so large fonts
// spread the rows instead of overlapping.
TEST_F(Overlays, HardwareRowsOfALargeFontDoNotOverlap)
{
    const QString sys = Dir.filePath(QStringLiteral("System"));
    QDir().mkpath(sys);
    const struct {
        const char* Comment;
        int Size;   // points
    } cases[] = {
        {"8 pt keeps the 20 px pitch", 8},
        {"a 30-px font", 22},
        {"a 40-px font", 30},
    };
    for (const auto& c : cases) {
        THardwareSpecs hw;
        hw.Show = true;
        hw.Sources.Root = Tree("standard");
        hw.Sources.SysFolder = sys;
        hw.Font.Size = c.Size;
        // Distance 900 puts the column's left edge at 1920 - 900 = 1020.
        hw.Distance = 900;
        auto bmp = BlackScreen();
        hw.DrawHardwareSpecs(bmp.get());
        const int pitch = THardwareSpecs::RowPitch(bmp->Canvas());
        const int height = bmp->Canvas().TextHeight(QStringLiteral("Ag"));
        // At 8 pt the text is low enough that the 20 px floor holds; at 22 and 30 pt the text
        // height plus one wins.
        EXPECT_EQ(pitch, std::max(20, height + 1)) << c.Comment;
        // Row 5 is the empty line: its band stays dark, while its neighbours have ink.
        const auto band = [&](int row) {
            // Row r is the band from y 80 + pitch * r, pitch rows high; for the empty row 5 to
            // stay dark, neither row 4 nor row 6 may reach into it.
            return AnyInk(bmp->Image().copy(0, 80 + pitch * row, 1920, pitch));
        };
        EXPECT_TRUE(band(5).isNull()) << c.Comment;
        EXPECT_FALSE(band(4).isNull()) << c.Comment;
        EXPECT_FALSE(band(6).isNull()) << c.Comment;
        // The lines start at width - Distance.
        const QRect all = AnyInk(bmp->Image());
        EXPECT_GE(all.left(), 1920 - 900) << c.Comment;
        // The ink may start up to 3 px right of the line start.
        EXPECT_LE(all.left(), 1920 - 900 + 3) << c.Comment;
        EXPECT_GE(all.top(), 80) << c.Comment;
    }
}

TEST_F(Overlays, HardwareSettingsKeys)
{
    // Loading an empty section keeps every value the constructor gave.
    THardwareSpecs hw;
    // Nothing stored: the constructor's values stay.
    hw.Load(*Ini);
    EXPECT_EQ(hw.Font.Name, QStringLiteral("Arial"));
    EXPECT_EQ(hw.Font.Size, 8);
    EXPECT_EQ(hw.Font.Color, clWhite);
    EXPECT_EQ(hw.Distance, 350);
    EXPECT_TRUE(hw.Internal);
    EXPECT_TRUE(hw.DropShadow);
    EXPECT_FALSE(hw.Show);

    hw.Show = true;
    hw.Internal = false;
    hw.Distance = 420;
    hw.DropShadow = false;
    hw.Font.Name = QStringLiteral("DejaVu Sans");
    hw.Font.Size = 14;
    hw.Font.Color = clYellow;
    hw.Font.Style = TFontStyles{fsItalic};
    hw.Save(*Ini);
    // Ten keys with these exact strings; the key HardwSpecs.Font itself is written empty.
    const struct {
        const char* Key;
        const char* Value;
    } keys[] = {
        {"HardwSpecs.Font", ""},          {"HardwSpecs.FontName", "DejaVu Sans"},
        {"HardwSpecs.FontCharSet", "1"},  {"HardwSpecs.FontColor", "65535"},
        {"HardwSpecs.FontSize", "14"},    {"HardwSpecs.FontStyle", "2"},
        {"HardwSpecs.Show", "1"},         {"HardwSpecs.Internal", "0"},
        {"HardwSpecs.Distance", "420"},   {"HardwSpecs.DropShadow", "0"},
    };
    for (const auto& k : keys) {
        EXPECT_TRUE(Ini->ValueExists(QString::fromLatin1(k.Key))) << k.Key;
        // "?" as default makes a missing key fail the value check as well as the existence check.
        EXPECT_EQ(Ini->Read(QString::fromLatin1(k.Key), QStringLiteral("?")), QString::fromLatin1(k.Value)) << k.Key;
    }
    THardwareSpecs back;
    back.Load(*Ini);
    // The loaded font equals the saved one in every compared field.
    EXPECT_EQ(back.Font, hw.Font);
    EXPECT_EQ(back.Distance, 420);
    EXPECT_FALSE(back.Internal);
    EXPECT_FALSE(back.DropShadow);
    EXPECT_TRUE(back.Show);
}

// ---- caching across Ken Burns frames, midnight

TEST_F(Overlays, KenBurnsFramesReadExifOnceAndHardwareAtMostOncePerSecond)
{
    // 300 frames of the same file: EXIF is read once, and the hardware lines are gathered at most
    // once per started second of drawing.
    const QString jpeg = WriteFile(Dir, QStringLiteral("frames.jpg"),
                                   PictureFiles::JpegWithDates(PictureFiles::Smooth(32, 32), "2021:07:04 10:11:12", nullptr));
    const QString sys = Dir.filePath(QStringLiteral("System"));
    QDir().mkpath(sys);
    TMonitorOverlays ov(320, 200);
    ov.OvTextOverlay.ShowExifDate = true;
    ov.OvTextOverlay.ShowWallName = true;
    ov.OvHardwSpecs.Show = true;
    ov.OvHardwSpecs.Sources.SysFolder = sys;
    ov.OvCalendar.Show = true;
    // ReadCount is global, so only the difference from before the loop is checked.
    const int readsBefore = ExifDateCache().ReadCount();
    TBitmap frame(320, 200);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 300; ++i) {
        frame.Image().fill(Qt::black);
        ov.DrawOverlays(frame, jpeg);
    }
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(ExifDateCache().ReadCount() - readsBefore, 1);
    // For example, 2300 ms of drawing allows at most 2300 / 1000 + 1 = 3 gatherings.
    EXPECT_LE(ov.OvHardwSpecs.GatherCount(), elapsed / 1000 + 1);

    // A changed file is read again.
    ASSERT_TRUE(PictureFiles::WriteFile(
        jpeg, PictureFiles::JpegWithDates(PictureFiles::Smooth(40, 40), "2022:08:09 10:11:12", nullptr)));
    // The rewritten file is read again and its new date returned; the count rises to two.
    EXPECT_EQ(ExifDateCache().DateOf(jpeg), EncodeDateTime(2022, 8, 9, 10, 11, 12));
    EXPECT_EQ(ExifDateCache().ReadCount() - readsBefore, 2);
}

TEST_F(Overlays, MidnightMovesTheFramedDayOnce)
{
    // The clock starts at 23:59:59 and runs at real speed.
    const TDateTime start = EncodeDateTime(2021, 7, 4, 23, 59, 59);
    // The clock is start plus the real elapsed milliseconds as a fraction of a day, so midnight
    // arrives about one second after the test starts.
    QElapsedTimer real;
    real.start();
    TMonitorOverlays ov(640, 480);
    ov.Clock = [&] { return start + double(real.elapsed()) / MSecsPerDay; };
    ov.OvCalendar.Show = true;
    TBitmap bmp(640, 480);
    int refreshes = 0;
    // The callback draws again as a monitor would, which records the new day.
    ov.OnOverlayRefresh = [&] {
        ++refreshes;
        ov.DrawOverlays(bmp, QString());  // the monitor draws again
    };
    ov.DrawOverlays(bmp, QString());
    // DrawnDay is the date part of the clock at drawing time.
    EXPECT_EQ(ov.DrawnDay(), EncodeDateTime(2021, 7, 4));
    EXPECT_TRUE(ov.DayWatchActive());
    // kEventLimitMs bounds the wait; the refresh must come from the watch alone, as nothing else
    // draws.
    ASSERT_TRUE(WaitFor([&] { return refreshes > 0; }, kEventLimitMs));
    EXPECT_EQ(ov.DrawnDay(), EncodeDateTime(2021, 7, 5));
    // Another 1.5 s of events brings no second refresh: the watch does not fire twice for one
    // midnight.
    Pump(1500);
    EXPECT_EQ(refreshes, 1);
    // Still watching for the next midnight, at most a minute apart.
    EXPECT_TRUE(ov.DayWatchActive());

    // With the calendar off nothing is watched.
    ov.OvCalendar.Show = false;
    // Drawing with the calendar off stops the watch.
    ov.DrawOverlays(bmp, QString());
    EXPECT_FALSE(ov.DayWatchActive());
}

TEST_F(Overlays, ClockJumpIsNoticedWithoutARedraw)
{
    // The clock jumps a day ahead while the picture stays: the next check
    // (at most a minute later) sees it. The wait is made short by starting
    // one second before midnight of the day before the jump.
    TDateTime now = EncodeDateTime(2021, 7, 4, 12, 0, 0);
    // The clock reads the local variable now, which the test moves by hand.
    TMonitorOverlays ov(640, 480);
    ov.Clock = [&] { return now; };
    ov.OvCalendar.Show = true;
    TBitmap bmp(640, 480);
    int refreshes = 0;
    ov.OnOverlayRefresh = [&] { ++refreshes; };
    ov.DrawOverlays(bmp, QString());
    // Drawing again re-arms the watch for the coming midnight.
    now = EncodeDateTime(2021, 7, 4, 23, 59, 59, 900);
    ov.DrawOverlays(bmp, QString());  // re-armed: about 150 ms to go
    // The clock skips the 5th entirely; the callback does not draw, so DrawnDay must be moved to
    // the 6th by the watch itself when it fires.
    now = EncodeDateTime(2021, 7, 6, 8, 0, 0);  // jumped while waiting
    ASSERT_TRUE(WaitFor([&] { return refreshes > 0; }, kEventLimitMs));
    EXPECT_EQ(ov.DrawnDay(), EncodeDateTime(2021, 7, 6));
}

TEST_F(Overlays, AllThreeInTheirPlaces)
{
    // All three overlays on a full-size picture, checked region by region against the untouched
    // copy in before.
    const QString jpeg = WriteFile(Dir, QStringLiteral("Lake at dawn.jpg"),
                                   PictureFiles::JpegWithDates(PictureFiles::Smooth(32, 32), "2021:07:04 10:11:12", nullptr));
    const QString sys = Dir.filePath(QStringLiteral("System"));
    QDir().mkpath(sys);
    TMonitorOverlays ov(1920, 1080);
    // A fixed clock keeps the calendar's month the same on every run.
    ov.Clock = [] { return EncodeDateTime(2021, 7, 14, 12); };
    ov.OvCalendar.Show = true;
    ov.OvCalendar.ShowWeeks = true;
    ov.OvHardwSpecs.Show = true;
    ov.OvHardwSpecs.Sources.SysFolder = sys;
    ov.OvTextOverlay.ShowWallName = true;
    ov.OvTextOverlay.ShowExifDate = true;
    ov.OvTextOverlay.OverlayPos = opLeft;
    ov.OvTextOverlay.CustomText = QStringLiteral("Have a good day");
    TBitmap bmp(1920, 1080);
    QImage picture = PictureFiles::Smooth(1920, 1080);
    // The picture is converted to RGB32 so that pixel() compares the same format in both images.
    bmp.Image() = picture.convertToFormat(QImage::Format_RGB32);
    const QImage before = bmp.Image();
    ov.DrawOverlays(bmp, jpeg);
    const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) bmp.Image().save(QDir(dir).filePath(QStringLiteral("Overlays1920.png")));

    // Changed regions: the calendar at 3 % / 3 %, the column at width - 350
    // from y 80, the name at x 80 and the date near the right edge.
    const auto changed = [&](const QRect& r) {
        // The rectangle is inclusive on all sides; the first differing pixel ends the scan.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (bmp.Image().pixel(x, y) != before.pixel(x, y)) return true;
        return false;
    };
    const struct {
        const char* Comment;
        QRect Area;
        bool Changed;
    } areas[] = {
        {"calendar sheet", QRect(58, 120, 350, 300), true},
        {"below the calendar", QRect(58, 600, 350, 300), false},
        {"hardware column", QRect(1570, 80, 340, 160), true},
        {"left of the column", QRect(1200, 100, 300, 200), false},
        {"file name at 80 px", QRect(80, 0, 120, 16), true},
        {"EXIF date on the third line, near the right edge", QRect(1700, 30, 180, 60), true},
        {"nothing else at the right of the top line", QRect(1700, 0, 180, 14), false},
        {"lower half", QRect(0, 600, 1920, 480), false},
    };
    // The calendar starts at 58, 3 % of 1920 rounded; the column starts at 1920 - 350 = 1570, the
    // default distance.
    for (const auto& a : areas)
        EXPECT_EQ(changed(a.Area), a.Changed) << a.Comment;
}

// ---- prepared layers

namespace {

// How two pictures of one size differ: pixels and the largest byte difference.
struct RDiff {
    // Count of differing pixels.
    int Pixels = 0;
    // Largest difference of one channel over all differing pixels.
    int MaxLevel = 0;
};
// A and B must have one size; only B's pixels at A's coordinates are read.
RDiff Compare(const QImage& A, const QImage& B)
{
    RDiff d;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x) {
            const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
            if (a == b) continue;
            ++d.Pixels;
            d.MaxLevel = std::max({d.MaxLevel, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                   std::abs(qBlue(a) - qBlue(b))});
        }
    return d;
}

}  // namespace

TEST_F(Overlays, PreparedLayersGiveTheStraightDrawingsPixels)
{
    // One monitor through the prepared layers, one drawing every overlay on
    // every frame; both on the same noisy pictures (every blend level shows).
    const QString jpeg = WriteFile(Dir, QStringLiteral("Lake at dawn.jpg"),
                                   PictureFiles::JpegWithDates(PictureFiles::Smooth(32, 32), "2021:07:04 10:11:12", nullptr));
    const QString other = WriteFile(Dir, QStringLiteral("other.name.jpg"), PictureFiles::Jpeg(PictureFiles::Smooth(16, 16)));
    const QString sys = Dir.filePath(QStringLiteral("System"));
    QDir().mkpath(sys);
    TDateTime today = EncodeDateTime(2021, 7, 14, 12);
    TMonitorOverlays prepared(1920, 1080), straight(1920, 1080);
    // This monitor draws every overlay straight onto each frame, the reference for the prepared
    // one.
    straight.PreparedLayers = false;
    for (TMonitorOverlays* ov : {&prepared, &straight}) {
        // Both clocks read today by reference, so one change moves both.
        ov->Clock = [&] { return today; };
        ov->OvCalendar.Show = true;
        ov->OvHardwSpecs.Show = true;
        // Fixed lines: a fake tree and a file system whose free space stays 0.
        ov->OvHardwSpecs.Sources.Root = Tree("standard");
        ov->OvHardwSpecs.Sources.SysFolder = sys;
        ov->OvHardwSpecs.Sources.FreeSpacePath = QStringLiteral("/proc");
        ov->OvTextOverlay.ShowWallName = true;
        ov->OvTextOverlay.ShowExifDate = true;
        ov->OvTextOverlay.CustomText = QStringLiteral("Have a good day");
    }
    QString file = jpeg;
    QSize size(1920, 1080);
    // The monitors' pictures live on, so their canvases carry their state
    // from frame to frame as a viewport's does.
    TBitmap a, b;
    // Each frame gets new noise from the next seed, so every blend level is tried and a cached
    // picture cannot pass by chance.
    uint32_t seed = 1;
    // b starts as an exact copy of a, so any difference comes from the two ways of drawing.
    const auto frame = [&] {
        a.Image() = NoiseImage(size.width(), size.height(), seed++);
        b.Image() = a.Image().copy();
        prepared.DrawOverlays(a, file);
        straight.DrawOverlays(b, file);
        return Compare(a.Image(), b.Image());
    };
    const struct {
        const char* Comment;
        std::function<void(TMonitorOverlays&)> Change;
        // Each case changes both monitors alike, then draws five frames; only the prepared
        // monitor's recording count is checked.
        int Recordings;   // at least these layers are recorded again
    } cases[] = {
        {"first frame: the three layers", [](TMonitorOverlays&) {}, 3},
        {"same inputs: blended only", [](TMonitorOverlays&) {}, 0},
        {"custom text", [](TMonitorOverlays& o) { o.OvTextOverlay.CustomText = QStringLiteral("Good night"); }, 1},
        {"text position", [](TMonitorOverlays& o) { o.OvTextOverlay.OverlayPos = opRight; }, 1},
        {"another picture file", [&](TMonitorOverlays&) { file = other; }, 1},
        {"the next day", [&](TMonitorOverlays&) { today = EncodeDateTime(2021, 7, 15, 0, 0, 1); }, 1},
        {"calendar width and weeks",
         [](TMonitorOverlays& o) {
             o.OvCalendar.Width = 200;
             o.OvCalendar.ShowWeeks = true;
         },
         1},
        {"solid calendar", [](TMonitorOverlays& o) { o.OvCalendar.SolidBkg = true; }, 1},
        {"hardware font", [](TMonitorOverlays& o) { o.OvHardwSpecs.Font.Size = 14; }, 1},
        {"hardware without shadow", [](TMonitorOverlays& o) { o.OvHardwSpecs.DropShadow = false; }, 1},
        // The lines are read at most once a second: the new tree shows a second later.
        {"hardware lines: another up time",
         [](TMonitorOverlays& o) {
             o.OvHardwSpecs.Sources.Root = Tree("minimal");
             // Only the prepared monitor waits past the one-second gathering limit; the straight
             // one reads the new tree on its next frame.
             if (o.PreparedLayers) Pump(1100);
         },
         1},
        {"a smaller monitor: all three", [&](TMonitorOverlays&) { size = QSize(1280, 720); }, 3},
        {"calendar off", [](TMonitorOverlays& o) { o.OvCalendar.Show = false; }, 0},
    };
    for (const auto& c : cases) {
        c.Change(prepared);
        c.Change(straight);
        // Recordings are counted from before this case's first frame.
        const int before = prepared.LayerRecordings();
        // The recording frame, one more (a layer also records again when the
        // canvas state the frame before left changed), then blended frames.
        // Each gives the drawn pixels, but where two glyphs of one text
        // overlap: one level, on a few pixels (at most 3 with the tests' font
        // set; a layer one pixel off or missing changes hundreds).
        int recorded = 0;
        for (int i = 0; i < 5; ++i) {
            // The count is taken after frames 0 and 1, the recording frame and the one allowed
            // extra.
            if (i == 2) recorded = prepared.LayerRecordings();
            const RDiff d = frame();
            // At most one level on at most four pixels, where overlapping glyphs of one text blend
            // differently.
            EXPECT_LE(d.MaxLevel, 1) << c.Comment << ": frame " << i;
            EXPECT_LE(d.Pixels, 4) << c.Comment << ": frame " << i;
        }
        // At least the layers the case must record and at most all three plus two extra.
        EXPECT_GE(recorded - before, c.Recordings) << c.Comment;
        EXPECT_LE(recorded - before, 3 + 2) << c.Comment;
        // Frames 2 to 4 only blend the prepared layers and record none.
        EXPECT_EQ(prepared.LayerRecordings(), recorded) << c.Comment << ": blended frames record nothing";
    }
    // No overlay of the prepared monitor was drawn on every frame instead of from a layer.
    EXPECT_EQ(prepared.StraightOverlays(), 0) << "no overlay fell back to drawing on every frame";
}
