// The screen-saver object offscreen: the command line, the playlist's load
// messages, the drawing passes over two surfaces, names, drawing types, the
// settings with their defaults and range, the settings dialog and the exit
// rules of a surface window.

#include <gtest/gtest.h>

#include <QThread>

#include "FormConfig.h"
#include "FormDrawSurface.h"
#include "FormStarter.h"
#include "Platform/WorkPool.h"
#include "Platform/Registry.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/IniEngine.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/CheckBox.h"
#include "QuillVcl/Visual/RadioButton.h"
#include "VmMainIni.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "screensaver/SaverTestFiles.h"
#include "support/AlphaPictures.h"
#include "support/TestAppData.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

using namespace SaverTest;

namespace {

// The tests' shared application data, created under the same name the settings dialog's title is
// expected to begin with. Its RamLog is cleared in SetUp and read by the checks on logged
// messages.
TAppDataCore* App() { return TestAppData(QStringLiteral("Velora ScreenSaver")); }

// The settings INI that LoadINIFile reads and a configure-mode saver writes. SetUp deletes it, so
// each test starts from the defaults unless it writes the file itself.
QString IniPath() { return TAppDataCore::IniFile(); }

// A test that needs particular settings writes the whole INI text here before a saver reads it.
void WriteIni(const QByteArray& Text)
{
    // The folder may not exist yet, and opening the file for writing would fail without it.
    QDir().mkpath(QFileInfo(IniPath()).path());
    QFile f(IniPath());
    // An ASSERT inside a void helper returns only from the helper, so on a failed open the calling
    // test goes on with no INI written.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Text);
}

// A missing or unreadable file gives an empty array. This lets OnlyConfigureWrites treat "no INI
// written" and "empty INI" alike.
QByteArray ReadFile(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes raw bytes, used for damaged playlists, fake pictures and the main program's INI. As in
// WriteIni, a failed open ends only this helper.
void WriteFile(const QString& Path, const QByteArray& Bytes)
{
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Bytes);
}

// Lets the running drawing pass decode its pictures and show them.
void Settle(TScreenSaver& Saver)
{
    // Polls until the saver reports no pass in progress, bounded by kEventLimitMs. The check is
    // EXPECT, not ASSERT, so a pass that hangs is reported and the test still goes on to its own
    // checks.
    EXPECT_TRUE(WaitFor([&] { return !Saver.Drawing(); }, kEventLimitMs)) << "the drawing pass never ended";
}

// Surface over a grey desktop after two passes of List's pictures drawn in
// DrawType, the second one's name left out unless Named.
void ShowTwoPasses(TMemorySurface& Surface, const QString& List, int DrawType, bool Named)
{
    // The surface's desktop copy is filled with mid grey, so an over-desktop draw shows grey
    // around the picture where a blank draw shows black.
    Surface.DesktopBitmap = QImage(Surface.SurfaceSize(), QImage::Format_RGB32);
    Surface.DesktopBitmap.fill(qRgb(128, 128, 128));
    // A bare saver with one surface and no INI read, so it uses the constructor's settings apart
    // from DrawType and ShowName.
    TScreenSaver saver;
    saver.Forms = {&Surface};
    saver.PathPlaylist = List;
    // LoadPlaylist must succeed before StartShow. A failed load leaves the surface showing the
    // load message instead of pictures.
    ASSERT_TRUE(saver.LoadPlaylist());
    saver.DrawType = DrawType;
    saver.StartShow();
    Settle(saver);
    // ShowName is set only after the first pass. The first pass carries the application name, not
    // an item name, so the flag matters only for the second pass.
    saver.ShowName = Named;
    // Calling the timer handler directly starts the next pass at once instead of waiting out the
    // refresh interval.
    saver.TimerTimer();
    Settle(saver);
}

// The saver as the starter makes it, with two surfaces.
struct TTwoSurfaceSaver {
    // The members are declared surfaces first and saver last, so the saver is destroyed before the
    // two surfaces it points at.
    TMemorySurface S0{QSize(400, 300)};
    TMemorySurface S1{QSize(400, 300)};
    TScreenSaver Saver;
    TTwoSurfaceSaver()
    {
        // ssRun is the mode of the real show, so the saver behaves as it does when drawing full
        // screen.
        Saver.Mode = ssRun;
        Saver.Forms = {&S0, &S1};
        // ScreenSaverObj is the global through which other code reaches the running saver. The
        // destructor clears it, so no later test finds a pointer to a freed saver.
        ScreenSaverObj = &Saver;
    }
    ~TTwoSurfaceSaver() { ScreenSaverObj = nullptr; }
};

// Fixture giving each test a fresh temporary folder, an empty log and no settings INI.
class ScreenSaverObj_ : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing the log means log checks see only messages from this test.
        App()->RamLog->Clear();
        QFile::remove(IniPath());
        // Pictures go under a "pics" subfolder of the temporary folder. MakePicture creates that
        // folder on its first save.
        Pics = Dir.path() + QStringLiteral("/pics/");
    }
    QTemporaryDir Dir;
    QString Pics;
};

}  // namespace

// Each row is one command line plus the host's window variable, checked against the parsed mode,
// host, host window, preview handle and usage flag. Handles take decimal or 0x hexadecimal values,
// for example "/p:0x2A" gives 42 and "/c:0x4d2" gives 1234. A host variable turns a run into a
// show in that host's window, but never turns settings into a show.
TEST(ScreenSaverSwitches, Table)
{
    // Short aliases keep the table's rows on one line each.
    const TScreenSaverMode R = ssRun, C = ssConfigure, P = ssPreview, A = ssPassword;
    const TSaverHost S = TSaverHost::Standalone, Root = TSaverHost::Root, W = TSaverHost::Window;
    struct Row {
        QStringList Args;
        QString Env;  // XSCREENSAVER_WINDOW
        TScreenSaverMode Mode;
        TSaverHost Host;
        quint64 Window;
        quint64 Handle;
        bool Usage;
        // Why is printed when a row fails, naming the case.
        const char* Why;
    };
    const Row rows[] = {
        {{}, "", R, S, 0, 0, false, "no argument: full screen (Linux hosts start savers so)"},
        {{"-s"}, "", R, S, 0, 0, false, "-s: full screen"},
        {{"/S"}, "", R, S, 0, 0, false, "upper case /S"},
        {{"s"}, "", R, S, 0, 0, false, "bare s"},
        {{"/x"}, "", R, S, 0, 0, false, "an unknown letter runs the show"},
        {{"/"}, "", R, S, 0, 0, false, "a lone slash is not removed and runs the show"},
        {{"-c"}, "", C, S, 0, 0, false, "-c: settings"},
        {{"/c"}, "", C, S, 0, 0, false, "/c: settings"},
        {{"/c:1234"}, "", C, S, 0, 1234, false, "/c:N carries a handle the dialog does not use"},
        {{"--configure"}, "", C, S, 0, 0, false, "--configure: settings"},
        {{"-c"}, "77", C, S, 0, 0, false, "a host's variable does not turn settings into a show"},
        {{"/p", "1234"}, "", P, S, 0, 1234, false, "/p N: preview"},
        {{"-P", "1234"}, "", P, S, 0, 1234, false, "-P N: preview"},
        {{"/l", "1234"}, "", P, S, 0, 1234, false, "/l N: preview"},
        {{"/p:1234"}, "", P, S, 0, 1234, false, "/p:N in one argument"},
        {{"/p", "0xa00001"}, "", P, S, 0, 0xa00001, false, "/p N in hexadecimal, as xwininfo prints it"},
        {{"/p:0x2A"}, "", P, S, 0, 42, false, "/p:N in hexadecimal"},
        {{"/p", "abc"}, "", P, S, 0, 0, true, "a preview handle that is no number"},
        {{"/p", "0"}, "", P, S, 0, 0, true, "a preview into window 0"},
        {{"/p"}, "", P, S, 0, 0, true, "a preview without a window"},
        {{"/c:0x4d2"}, "", C, S, 0, 1234, false, "/c:N in hexadecimal"},
        {{"/a"}, "", A, S, 0, 0, false, "/a: the password note"},
        {{"/a", "4567"}, "", A, S, 0, 4567, false, "/a N"},
        {{"--root"}, "", R, Root, 0, 0, false, "--root without a host: the root window"},
        {{"-root"}, "", R, Root, 0, 0, false, "-root as xscreensaver writes it"},
        {{"--root"}, "0x2a", R, W, 42, 0, false, "--root under a host: its window (hexadecimal)"},
        {{}, "12345", R, W, 12345, 0, false, "the host's variable alone: its window"},
        {{"-s"}, "12345", R, W, 12345, 0, false, "-s under a host: its window"},
        {{"--window-id", "0x400001"}, "", R, W, 0x400001, 0, false, "--window-id in hexadecimal"},
        {{"--window-id", "4194305"}, "", R, W, 4194305, 0, false, "--window-id in decimal"},
        {{"--window-id", "nope"}, "", R, W, 0, 0, true, "--window-id with no number"},
        {{"--window-id"}, "", R, W, 0, 0, true, "--window-id without a window"},
        {{""}, "", R, S, 0, 0, true, "an empty first argument"},
        {{"/p", "-5"}, "", P, S, 0, 0, true, "a negative handle"},
        {{"/c:-1"}, "", C, S, 0, 0, true, "a negative handle after the colon"},
    };
    // Each row is parsed on its own, with nothing carried over between rows.
    for (const Row& r : rows) {
        const RSaverSwitches s = ParseScreenSaverSwitches(r.Args, r.Env);
        // A row that expects a usage error checks only that flag. The mode and other fields of a
        // rejected command line are not compared.
        const bool same = s.UsageError == r.Usage &&
                          (r.Usage || (s.Mode == r.Mode && s.Host == r.Host && s.HostWindow == r.Window &&
                                       s.PreviewHandle == r.Handle));
        EXPECT_TRUE(same) << r.Why << ": mode " << s.Mode << " host " << int(s.Host) << " window " << s.HostWindow
                          << " handle " << s.PreviewHandle << " usage " << s.UsageError;
    }
}

TEST_F(ScreenSaverObj_, LoadMessages)
{
    // A valid one-item playlist. Its bytes are the base for the damaged copies below.
    const QString good = MakePlaylist(Dir.path() + "/good.Velora", {MakePicture(Pics + "a.jpg", Qt::red)});
    const QByteArray bytes = ReadFile(good);
    // The playlist must be larger than 200 bytes, so the 69-byte prefix and the copy cut by 40
    // bytes are both real truncations of it.
    ASSERT_GT(bytes.size(), 200);
    const QString v16 = Dir.path() + "/v16.Velora";
    QByteArray old = bytes;
    // The version byte sits straight after the 14-character signature text, so adding 14 to where
    // the signature starts gives its position.
    const int at = int(old.indexOf("VeloraPlaylist")) + 14;
    // The writer is expected to store version 17, the version the load message below names as
    // "Expected".
    ASSERT_EQ(quint8(old[at]), 17);
    // A single byte changed makes a file that differs from the good one only in its version.
    old[at] = 16;
    WriteFile(v16, old);
    const QString small69 = Dir.path() + "/small69.Velora", small70 = Dir.path() + "/small70.Velora";
    // 69 bytes is the largest size rejected as corrupted by size alone.
    WriteFile(small69, bytes.left(69));
    // 70 bytes pass the size check, so seventy 'x' bytes reach the signature check and fail there.
    // Together with the 69-byte file this pins the exact boundary.
    WriteFile(small70, QByteArray(70, 'x'));
    const QString cut = Dir.path() + "/cut.Velora";
    // The header stays whole while the body is cut short, so the failure comes from reading the
    // contents.
    WriteFile(cut, bytes.left(bytes.size() - 40));
    // This path is never created, so it tests the "not found" message.
    const QString missing = Dir.path() + "/missing.Velora";

    struct Row {
        QString Path;
        bool Loaded;
        QString Error;  // a prefix for the contents' failure
        bool Prefix;
        const char* Why;
    };
    // Each message uses "\r\n" line breaks, and every failure except the empty path ends with the
    // file's path.
    const Row rows[] = {
        {QString(), false,
         "No playlist path stored in the settings.\r\nOpen the Velora main app at least once so it can store a playlist.",
         false, "no stored playlist"},
        {missing, false, "Playlist file not found:\r\n" + missing, false, "the named file is gone"},
        {small69, false, "Playlist file is corrupted (size only 69 bytes):\r\n" + small69, false, "69 bytes"},
        {small70, false, "Invalid playlist signature (not a Velora playlist):\r\n" + small70, false,
         "70 bytes go on to the header check"},
        {v16, false,
         "Playlist version mismatch.\r\nExpected: 17   Found: 16\r\nPlease re-save the playlist from Velora main app.\r\n" + v16,
         false, "version 16"},
        {cut, false, "Failed to read playlist contents (EReadError): ", true, "a cut body"},
        {good, true, QString(), false, "a good playlist"},
    };
    // A fresh saver per row, so PlaylistLoaded and LoadError cannot carry over from an earlier
    // row.
    for (const Row& r : rows) {
        TScreenSaver saver;
        saver.PathPlaylist = r.Path;
        const bool ok = saver.LoadPlaylist();
        // The return value and PlaylistLoaded must agree. The cut-body row compares only the start
        // and the path at the end, because the rest of its message depends on the read error.
        const bool same = ok == r.Loaded && saver.PlaylistLoaded == r.Loaded &&
                          (r.Prefix ? saver.LoadError.startsWith(r.Error) && saver.LoadError.endsWith(r.Path)
                                    : saver.LoadError == r.Error);
        EXPECT_TRUE(same) << r.Why << ": " << saver.LoadError.toStdString();
    }
    // The failure is in the log.
    EXPECT_TRUE(App()->RamLog->GetAsText().contains("Playlist version mismatch.")) << App()->RamLog->GetAsText().toStdString();
}

// The saver's constructor fills PathPlaylist from a value in the registry store first, and
// otherwise from the main program's INI. The rows cover which source wins and what happens when
// the named file is gone.
TEST_F(ScreenSaverObj_, PathFromTheRegistryElseFromVeloraWallpapersIni)
{
    const QString last = MakePlaylist(Dir.path() + "/last.Velora", {MakePicture(Pics + "a.jpg", Qt::red)});
    const QString other = MakePlaylist(Dir.path() + "/other.Velora", {MakePicture(Pics + "b.jpg", Qt::blue)});
    const QString gone = Dir.path() + "/gone.Velora";
    const QString mainIni = MainProgramIniFile();
    // The main program's INI path must have the expected folder and file name, so the file written
    // below is the one the constructor reads.
    ASSERT_TRUE(mainIni.endsWith("/Velora Wallpaper/Velora Wallpaper.ini")) << mainIni.toStdString();
    struct Row {
        QString Stored;  // in the registry store; empty: no value
        QString InIni;   // LastPlaylist of VeloraWallpaper's INI; empty: no INI file
        QString Want;
        const char* Why;
    };
    const Row rows[] = {
        {QString(), QString(), QString(), "neither: empty path"},
        {last, QString(), last, "the value the writer stored"},
        {last, other, last, "the store comes first"},
        {QString(), other, other, "the store lost: VeloraWallpaper's INI names it"},
        {gone, other, other, "the stored file is gone, the INI's is there"},
        {gone, QString(), gone, "the stored file is gone, no INI: the stored path (for its message)"},
        {QString(), gone, gone, "only the INI names one, and it is gone: that path (for its message)"},
    };
    // Each row removes the stored value and the INI first, so every row sees only its own sources.
    for (const Row& r : rows) {
        // Deleting the value gives the "no value" state the rows start from.
        RegStore::DeleteValue("Software\\Brix\\ZRQ", "Last playlist");
        if (!r.Stored.isEmpty())
            WriteLastPlaylistPath(r.Stored);
        QFile::remove(mainIni);
        if (!r.InIni.isEmpty()) {
            QDir().mkpath(QFileInfo(mainIni).path());
            // LastPlaylist appears under two sections, and only the one under [Playlist extra
            // settings] may be used. The rows expect InIni, never "nothing".
            WriteFile(mainIni, "[Other]\nLastPlaylist=nothing\n[Playlist extra settings]\nLastPlaylist=" + r.InIni.toUtf8() + "\n");
        }
        // Only constructing the saver is needed, because the path is chosen in the constructor.
        TScreenSaver saver;
        EXPECT_EQ(saver.PathPlaylist, r.Want) << r.Why;
    }
    // The main program's INI lives outside the temporary folder, so it is removed here by hand.
    QFile::remove(mainIni);
}

// When a load fails, the message is drawn in red on the first surface only, centred vertically,
// with one band per line, and no timer is started.
TEST_F(ScreenSaverObj_, MessageOnTheFirstMonitor)
{
    const QString v16 = Dir.path() + "/v16.Velora";
    {
        const QString good = MakePlaylist(Dir.path() + "/good.Velora", {MakePicture(Pics + "a.jpg", Qt::red)});
        QByteArray b = ReadFile(good);
        // Same version-byte change as in LoadMessages, giving a playlist that fails with the
        // four-line version message.
        b[int(b.indexOf("VeloraPlaylist")) + 14] = 16;
        WriteFile(v16, b);
    }
    struct Row {
        QString Path;
        int Lines;
        const char* Why;
    };
    const Row rows[] = {
        {QString(), 2, "no stored playlist: two lines"},
        {v16, 4, "version mismatch: four lines, the last the path"},
    };
    for (const Row& r : rows) {
        // Two fresh surfaces per row, so the second row's bands are not mixed with the first row's
        // drawing.
        TTwoSurfaceSaver t;
        t.Saver.PathPlaylist = r.Path;
        // The load fails here, yet StartShow is still expected to draw the failure message.
        t.Saver.LoadPlaylist();
        t.Saver.StartShow();
        Settle(t.Saver);
        // Each red band is one line of the message, counted across the whole first surface.
        const auto bands = Bands(t.S0.Screen, IsRed);
        // -1 marks "no text", which makes the centring check below fail.
        const int top = bands.isEmpty() ? -1 : bands.first().first, bottom = bands.isEmpty() ? -1 : bands.last().second;
        // Centred: as much room above as below (within a line's leading).
        const bool centred = top >= 0 && std::abs(top - (t.S0.Screen.height() - 1 - bottom)) < 12;
        // Failure state: the right line count, centred text, nothing red on the second surface,
        // and no timer to start later passes.
        EXPECT_TRUE(int(bands.size()) == r.Lines && centred && Bands(t.S1.Screen, IsRed).isEmpty() && !t.Saver.Timer.isActive())
            << r.Why << ": " << bands.size() << " lines from " << top << " to " << bottom;
    }
}

// Each pass gives every surface the next playlist item in turn and wraps at the end. Four items
// over two surfaces therefore repeat every two passes.
TEST_F(ScreenSaverObj_, PassesOverTwoSurfaces)
{
    // Four clearly different colours, so a Near check cannot mistake one picture for another.
    const QColor a(220, 40, 40), b(40, 200, 40), c(40, 40, 220), d(220, 220, 40);
    const QString list = MakePlaylist(Dir.path() + "/abcd.Velora",
                                      {MakePicture(Pics + "A.jpg", a), MakePicture(Pics + "B.jpg", b),
                                       MakePicture(Pics + "C.jpg", c), MakePicture(Pics + "D.jpg", d)});
    TTwoSurfaceSaver t;
    t.Saver.PathPlaylist = list;
    ASSERT_TRUE(t.Saver.LoadPlaylist());
    // With no INI, LoadINIFile keeps the default of 10 seconds, which is why the timer interval
    // below is 10000 ms.
    t.Saver.LoadINIFile();
    t.Saver.StartShow();
    Settle(t.Saver);
    EXPECT_TRUE(t.Saver.Timer.isActive());
    EXPECT_EQ(t.Saver.Timer.interval(), 10000);
    // A 200x150 picture centred on a 400x300 surface covers x 100 to 299 and y 75 to 224. (200,
    // 40) lies above it, where the screen stays black.
    const QPoint centre(200, 150), off(200, 40);  // the picture's middle; a point above it (200x150 picture)
    struct Row {
        QColor First, Second;
        const char* Why;
    };
    // The list cursor starts at 0 and each surface takes the item after it. Pass one shows B and
    // C, pass two shows D and then wraps to A.
    const Row rows[] = {
        {b, c, "first pass: B and C (the item after the cursor 0, then the next)"},
        {d, a, "second pass: D, then A again"},
        {b, c, "third pass: round again"},
    };
    // The first row checks the pass StartShow already drew. Later rows first run one more pass
    // through the timer handler.
    bool firstPass = true;
    for (const Row& r : rows) {
        if (!firstPass) {
            t.Saver.TimerTimer();
            Settle(t.Saver);
        }
        // Sampled 30 pixels below the centre, at (200, 180), which is still inside the picture's
        // rows.
        const QRgb p0 = t.S0.Screen.pixel(centre + QPoint(0, 30)), p1 = t.S1.Screen.pixel(centre + QPoint(0, 30));
        // The point above the picture must be exactly opaque black. Any other colour means the
        // picture was drawn at the wrong place or the screen was not cleared.
        EXPECT_TRUE(Near(p0, r.First) && Near(p1, r.Second) && t.S0.Screen.pixel(off) == 0xFF000000u)
            << r.Why << ": " << Describe(p0).toStdString() << " " << Describe(p1).toStdString();
        firstPass = false;
    }
}

TEST_F(ScreenSaverObj_, APassDecodesOffTheWindowThread)
{
    // A 4000x3000 picture takes long enough to decode that the pass is still running when
    // StartShow returns.
    const QString big = MakePicture(Pics + "big.jpg", QColor(220, 40, 40), QSize(4000, 3000));
    const QString list = MakePlaylist(Dir.path() + "/big.Velora", {big});
    {
        TTwoSurfaceSaver t;
        t.Saver.PathPlaylist = list;
        ASSERT_TRUE(t.Saver.LoadPlaylist());
        // The count of decodes made on the window thread, taken before the pass, to compare with
        // after it.
        const int64_t windowDecodes = WindowThreadDecodes();
        t.Saver.StartShow();
        // StartShow hands the decoding to another thread and returns at once. Drawing() must
        // report the pass as still running.
        EXPECT_TRUE(t.Saver.Drawing()) << "StartShow returned before the picture was decoded";
        // Before the picture arrives, the surfaces already show the application name in red.
        EXPECT_TRUE(Bands(t.S0.Screen, IsRed).size() > 0) << "the application name shows meanwhile";
        Settle(t.Saver);
        // An unchanged count shows that no decode of this pass ran on the window thread.
        EXPECT_EQ(WindowThreadDecodes(), windowDecodes) << "a picture of the pass decoded on the window thread";
        for (const TMemorySurface* s : {&t.S0, &t.S1}) {
            // (200, 280) is near the bottom. The large picture covers the whole 400x300 surface,
            // so the point is red on both surfaces.
            EXPECT_TRUE(Near(s->Screen.pixel(200, 280), QColor(220, 40, 40))) << Describe(s->Screen.pixel(200, 280)).toStdString();
        }
    }
    // Freed while its pass decodes: the late pictures find nobody.
    {
        // This saver is destroyed while its pass still decodes. The pictures decoded later must
        // arrive without a saver and without crashing.
        TTwoSurfaceSaver t;
        t.Saver.PathPlaylist = list;
        ASSERT_TRUE(t.Saver.LoadPlaylist());
        t.Saver.StartShow();
        EXPECT_TRUE(t.Saver.Drawing());
    }
    // Waits until the pass's thread has ended, so no decode leaks into the next test.
    EXPECT_TRUE(WaitForPassDecodes(kEventLimitMs)) << "the pass's thread never ended";
    // Runs the event loop for 200 ms, so anything the late pass queued is delivered while this
    // test still runs.
    Pump(200);
}

TEST_F(ScreenSaverObj_, TheProgramCanWaitForAPassLeftDecoding)
{
    const QString big = MakePicture(Pics + "big.jpg", QColor(220, 40, 40), QSize(6000, 4000));
    const QString list = MakePlaylist(Dir.path() + "/big.Velora", {big});
    // No earlier pass may still be decoding, so WaitForPassDecodes(0) below sees only this test's
    // pass.
    ASSERT_TRUE(WaitForPassDecodes(kEventLimitMs)) << "a pass of an earlier test still decodes";
    // A pass whose thread starts after the object is gone ends at once; on
    // a loaded machine that can happen, so the object goes a few times.
    int caughtDecoding = 0;
    // The loop stops at the first attempt that catches the pass still decoding, so caughtDecoding
    // ends at 0 or 1.
    for (int attempt = 0; attempt < 10 && caughtDecoding == 0; ++attempt) {
        {
            TTwoSurfaceSaver t;
            t.Saver.PathPlaylist = list;
            ASSERT_TRUE(t.Saver.LoadPlaylist());
            t.Saver.StartShow();
            ASSERT_TRUE(t.Saver.Drawing());
            // The pause grows by 10 ms per attempt (0, 10, 20 ms and so on), giving the pass's
            // thread more time to start before the saver is destroyed.
            QThread::msleep(10 * attempt);
        }
        // The object is gone, its pass mostly still inside the loader.
        if (!WaitForPassDecodes(0))
            ++caughtDecoding;
        // A timeout of 0 returning false above means the thread was counted as still running. This
        // wait then checks that it is also counted as ended.
        EXPECT_TRUE(WaitForPassDecodes(kEventLimitMs)) << "the pass's thread never counted as ended";
        EXPECT_TRUE(WaitForPassDecodes(0));
    }
    // 0 means no attempt ever saw the pass counted as running, even though the saver was destroyed
    // mid-decode.
    EXPECT_EQ(caughtDecoding, 1) << "the pass's thread is not counted";
    Pump(200);
}

// velorass's own application data (not the tests' one, made once a
// process: in a child of its own): loads failing at once on several pool
// workers, as on two monitors, log into its log.
TEST(ScreenSaverLog, PoolWorkersLogIntoTheProgramsOwnLog)
{
    // The "threadsafe" style runs the death test in a freshly started child, so the child builds
    // the program's own app data from scratch.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList files;
    // 16 damaged .jpg files, each paired with a .png path that is never created, give 32 loads per
    // round, and every one of them fails.
    for (int i = 0; i < 16; ++i) {
        const QString path = dir.filePath(QStringLiteral("damaged%1.jpg").arg(i));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\xFF\xD8\xFF\xE0 not a picture ") + QByteArray(200, char(i)));
        files << path << dir.filePath(QStringLiteral("missing%1.png").arg(i));
    }
    // 20 rounds of 32 failing loads must leave exactly 640 new log lines.
    constexpr int kRounds = 20;
    auto child = [&] {
        const QString home = dir.filePath(QStringLiteral("home"));
        // The child's home and XDG folders point into the temporary folder, so the program's app
        // data and log are created there.
        for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            qputenv(var, QFile::encodeName(home + QLatin1Char('/') + QLatin1String(var)));
        TAppData* app = CreateScreenSaverAppData();
        // Lines logged before the loads are left out of the count.
        const int before = app->RamLog->Count(false, lvDebug);
        for (int round = 0; round < kRounds; ++round)
            WorkPool::RunSlices(int(files.size()), [&](int i) { LoadPicture(files.at(i), TPictureRequest::Whole()); });
        const int lines = app->RamLog->Count(false, lvDebug) - before;
        // Exactly one line per failed load. A lost or doubled line from a race shows as a
        // different count.
        if (lines != kRounds * int(files.size())) {
            std::fprintf(stderr, "%d lines for %d failed loads\n", lines, kRounds * int(files.size()));
            // _Exit ends the child without running destructors or exit handlers, so codes 3 and 4
            // reach the parent unchanged.
            std::_Exit(3);
        }
        // The last missing file's name must appear in the log text, not only the line count.
        if (!app->RamLog->GetAsText().contains(QStringLiteral("missing15.png")))
            std::_Exit(4);
        FreeAppData();
        // A normal exit runs end-of-run checks. Any exit code other than 0 fails the EXPECT_EXIT
        // below.
        std::exit(0);  // through a sanitizer's end of run: a race reported gives another code
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ScreenSaverObj_, NamesOnFirstAndLaterPasses)
{
    // Both pictures are the same dark grey, which neither IsRed nor IsLime accepts, so only the
    // drawn text is counted.
    const QString a = MakePicture(Pics + "aa.jpg", QColor(90, 90, 90)), b = MakePicture(Pics + "bb.jpg", QColor(90, 90, 90));
    const QString list = MakePlaylist(Dir.path() + "/names.Velora", {a, b});
    struct Row {
        bool Short;
        const char* Why;
    };
    int shortWidth = 0, fullWidth = 0;
    // The same show runs twice, once with the file name and once with the whole path, and records
    // the lime label width of each.
    for (const Row& r : {Row{true, "the file name"}, Row{false, "the whole path"}}) {
        TTwoSurfaceSaver t;
        t.Saver.PathPlaylist = list;
        ASSERT_TRUE(t.Saver.LoadPlaylist());
        t.Saver.ShowShortName = r.Short;
        t.Saver.StartShow();
        Settle(t.Saver);
        // First pass: the application name in red over the picture, no item name.
        const QImage bottom0 = t.S0.Screen.copy(0, 280, 400, 20);
        // First pass: the red application name is shown, and no lime item name appears in the
        // bottom strip.
        EXPECT_TRUE(!Bands(t.S0.Screen, IsRed).isEmpty() && Bands(bottom0, IsLime).isEmpty()) << r.Why << ": first pass";
        t.Saver.TimerTimer();
        Settle(t.Saver);
        const QImage bottom = t.S0.Screen.copy(0, 280, 400, 20);
        const auto lime = Bands(bottom, IsLime);
        // A later pass: no red text remains, and both surfaces carry a lime name.
        EXPECT_TRUE(Bands(t.S0.Screen, IsRed).isEmpty() && !lime.isEmpty() && !Bands(t.S1.Screen, IsLime).isEmpty())
            << r.Why << ": later passes carry each picture's name 20 pixels above the bottom of its monitor";
        (r.Short ? shortWidth : fullWidth) = Span(bottom, IsLime);
    }
    // The whole path is a long temporary path, so its label must be more than 40 pixels wider than
    // the bare file name's.
    EXPECT_GT(fullWidth, shortWidth + 40) << "short " << shortWidth << " full " << fullWidth;
    // The short label must still have some width, so an empty strip cannot pass the comparison
    // above.
    EXPECT_GT(shortWidth, 10);
}

// Two monitors, two pictures: each monitor is labelled with the name of the
// picture it shows (the long name beside the long-named picture).
TEST_F(ScreenSaverObj_, EachMonitorCarriesItsOwnPicturesName)
{
    const QColor red(220, 40, 40), green(40, 200, 40);
    const QString shortName = MakePicture(Pics + "a.jpg", red);
    // A longer name gives a wider label, which tells the two monitors' labels apart.
    const QString longName = MakePicture(Pics + "a-much-longer-picture-name.jpg", green);
    const QString list = MakePlaylist(Dir.path() + "/two.Velora", {shortName, longName});
    TTwoSurfaceSaver t;
    t.Saver.PathPlaylist = list;
    ASSERT_TRUE(t.Saver.LoadPlaylist());
    t.Saver.ShowShortName = true;
    t.Saver.StartShow();
    Settle(t.Saver);
    t.Saver.TimerTimer();  // a later pass: names
    Settle(t.Saver);
    // (200, 180) lies inside the picture on either surface.
    const QPoint centre(200, 180);
    // Which surface got which item is read from the colour rather than assumed, and the label
    // widths are then checked against that.
    const bool longOnFirst = Near(t.S0.Screen.pixel(centre), green);
    ASSERT_TRUE(longOnFirst ? Near(t.S1.Screen.pixel(centre), red) : Near(t.S1.Screen.pixel(centre), green))
        << Describe(t.S0.Screen.pixel(centre)).toStdString() << " " << Describe(t.S1.Screen.pixel(centre)).toStdString();
    // Label widths in the bottom strip of each surface, measured across the columns that hold lime
    // text.
    const int w0 = Span(t.S0.Screen.copy(0, 280, 400, 20), IsLime), w1 = Span(t.S1.Screen.copy(0, 280, 400, 20), IsLime);
    // The surface showing the long-named picture must carry the label that is wider by more than
    // 40 pixels.
    EXPECT_TRUE(w0 > 10 && w1 > 10 && (longOnFirst ? w0 > w1 + 40 : w1 > w0 + 40)) << "label widths " << w0 << " and " << w1;
    // A repaint (a new size, an expose) keeps each label on its monitor.
    t.Saver.Redraw(&t.S0);
    // Redraw repaints one surface. Each surface's label width must stay the same, so a repaint
    // does not swap or reuse the other surface's name.
    t.Saver.Redraw(&t.S1);
    EXPECT_EQ(Span(t.S0.Screen.copy(0, 280, 400, 20), IsLime), w0);
    EXPECT_EQ(Span(t.S1.Screen.copy(0, 280, 400, 20), IsLime), w1);
}

TEST_F(ScreenSaverObj_, NothingUsable)
{
    const QString gone = MakePicture(Pics + "gone.jpg", Qt::red);
    const QString missingFiles = MakePlaylist(Dir.path() + "/missing.Velora", {gone});
    // The playlist is written first and the picture deleted after, so the playlist names a file
    // that is missing.
    QFile::remove(gone);
    const QString empty = MakePlaylist(Dir.path() + "/empty.Velora", {});
    const QString notPicture = Dir.path() + "/pics/text.jpg";
    // 6000 'z' bytes saved under a .jpg name, a file that does not decode as a picture.
    WriteFile(notPicture, QByteArray(6000, 'z'));
    const QString broken = MakePlaylist(Dir.path() + "/broken.Velora", {notPicture});
    struct Row {
        QString Path;
        const char* Why;
    };
    const Row rows[] = {
        {empty, "a playlist with no items"},
        {missingFiles, "every file is missing"},
        {broken, "the only file does not decode"},
    };
    for (const Row& r : rows) {
        TTwoSurfaceSaver t;
        t.Saver.PathPlaylist = r.Path;
        // All three playlists load. The failure comes later, when no item gives a picture.
        ASSERT_TRUE(t.Saver.LoadPlaylist()) << r.Why;
        // The application name and the message, each on a band of its own
        // (drawn at one spot they were one band): on the first pass, on a
        // redraw of it and on the next pass, which leaves the name there.
        t.Saver.StartShow();
        Settle(t.Saver);
        // Two red bands: the application name and the message, drawn at different heights.
        EXPECT_EQ(Bands(t.S0.Screen, IsRed).size(), 2) << r.Why << ": first pass";
        // Redrawing the first pass must give the same two bands.
        t.Saver.Redraw(&t.S0);
        EXPECT_EQ(Bands(t.S0.Screen, IsRed).size(), 2) << r.Why << ": first pass redrawn";
        // The next pass through the timer handler must still show both bands.
        t.Saver.TimerTimer();
        Settle(t.Saver);
        EXPECT_EQ(Bands(t.S0.Screen, IsRed).size(), 2) << r.Why << ": the message in red on every pass";
    }
}

TEST_F(ScreenSaverObj_, DrawTypes)
{
    // A 300x200 red picture and a 100x100 green one. The small one, drawn second, leaves a frame
    // where the draw type shows.
    const QString big = MakePicture(Pics + "big.jpg", QColor(220, 40, 40), QSize(300, 200));
    const QString small = MakePicture(Pics + "small.jpg", QColor(40, 200, 40), QSize(100, 100));
    // With the cursor at 0, the first pass shows item 1 (big) and the second shows item 2 (small).
    // Item 0 is never shown in this test.
    const QString list = MakePlaylist(Dir.path() + "/sizes.Velora", {small, big, small});
    // The big picture covers x 50 to 349 and the small one x 150 to 249, so x 80 lies inside the
    // big picture only.
    const QPoint between(200 - 120, 150);  // inside the big picture, outside the small one
    struct Row {
        int DrawType;
        QColor Expected;
        const char* Why;
    };
    const QColor grey(128, 128, 128), black(0, 0, 0);
    const Row rows[] = {
        {dtBlank, black, "blank: the screen is cleared"},
        {dtOverDesktop, grey, "over the desktop: the screen's content around the picture"},
        {dtOverImage, QColor(220, 40, 40), "image over image: the earlier, bigger picture stays around"},
    };
    for (const Row& r : rows) {
        // A fresh surface per row, so each draw type starts from the same grey desktop and empty
        // screen.
        TMemorySurface s(QSize(400, 300));
        // The big picture, then the small one.
        ShowTwoPasses(s, list, r.DrawType, true);
        // The centre must hold the small green picture. The pixel around it shows what the draw
        // type leaves there: black, the grey desktop, or the earlier red picture.
        const QRgb centre = s.Screen.pixel(200, 150), around = s.Screen.pixel(between);
        EXPECT_TRUE(Near(centre, QColor(40, 200, 40)) && Near(around, r.Expected))
            << r.Why << ": " << Describe(centre).toStdString() << " " << Describe(around).toStdString();
    }
}

// A picture with alpha is drawn over what the screen shows under it (the
// cleared screen's black, the desktop), never with the colour stored under
// its transparent pixels: the screen holds the picture as a viewer shows
// it over that, within a level.
TEST_F(ScreenSaverObj_, TransparencyShowsWhatLiesUnder)
{
    // The grey matches the desktop that ShowTwoPasses fills, so ShownOver can build the expected
    // picture over it.
    const QRgb grey = qRgb(128, 128, 128);
    struct Row {
        QRgb Stored;
        int DrawType;
        QRgb Under;
        const char* Why;
    };
    const Row rows[] = {
        {qRgb(255, 255, 255), dtBlank, qRgb(0, 0, 0), "PNG, white under alpha 0, over the cleared screen"},
        {qRgb(0, 0, 0), dtOverDesktop, grey, "PNG, black under alpha 0, over the desktop"},
        {qRgb(255, 255, 255), dtOverDesktop, grey, "PNG, white under alpha 0, over the desktop"},
    };
    for (const Row& r : rows) {
        // A 200x150 picture whose transparent pixels keep the Stored colour underneath.
        const QImage pic = HalfTransparent(QSize(200, 150), r.Stored);
        // The name carries the stored colour and the draw type, so each row writes its own file.
        const QString file = Pics + QStringLiteral("alpha-%1-%2.png").arg(qRed(r.Stored)).arg(r.DrawType);
        QDir().mkpath(Pics);
        ASSERT_TRUE(pic.save(file, "PNG")) << r.Why;
        // The same file twice, so the second pass shows this picture again with nothing else in
        // the list.
        const QString list = MakePlaylist(Dir.path() + "/alpha.Velora", {file, file});
        TMemorySurface s(QSize(400, 300));
        // The second pass without a name over it.
        ShowTwoPasses(s, list, r.DrawType, false);
        // The expected screen: the picture composited over Under.
        const QImage want = ShownOver(pic, r.Under);
        // A 200x150 picture centred on 400x300 starts at (100, 75). The copy is converted to RGB32
        // so its pixels compare as plain colours.
        const QImage got = s.Screen.copy(100, 75, 200, 150).convertToFormat(QImage::Format_RGB32);
        // Tracks the largest channel difference and where it occurs, for the failure message.
        int worst = 0;
        QPoint at;
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x) {
                const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
                for (int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)})
                    if (std::abs(d) > worst) {
                        worst = std::abs(d);
                        at = QPoint(x, y);
                    }
            }
        // Within one level per channel. The stored colour under transparent pixels would differ by
        // far more than that.
        EXPECT_LE(worst, 1) << r.Why << ": " << Describe(got.pixel(at)).toStdString() << " at " << at.x() << ","
                            << at.y() << ", not " << Describe(want.pixel(at)).toStdString();
    }
}

TEST_F(ScreenSaverObj_, RedrawAtANewSize)
{
    const QString list = MakePlaylist(Dir.path() + "/one.Velora",
                                      {MakePicture(Pics + "x.jpg", Qt::red), MakePicture(Pics + "y.jpg", QColor(40, 40, 220))});
    // With the cursor at 0, the first pass shows item 1, the blue picture. That is the colour
    // checked after each resize.
    TMemorySurface s(QSize(400, 300));
    TScreenSaver saver;
    saver.Forms = {&s};
    saver.PathPlaylist = list;
    ASSERT_TRUE(saver.LoadPlaylist());
    saver.StartShow();
    Settle(saver);
    struct Row {
        QSize Size;
        const char* Why;
    };
    for (const Row& r : {Row{QSize(800, 500), "larger"}, Row{QSize(300, 200), "smaller"}}) {
        // The surface reports the new size, and Redraw must repaint at that size without starting
        // a new pass.
        s.SetSize(r.Size);
        saver.Redraw(&s);
        // Sampled 30 pixels below the new centre, which is still inside the 200x150 picture at
        // both sizes.
        const QRgb c = s.Screen.pixel(r.Size.width() / 2, r.Size.height() / 2 + 30);
        // At 300x200 the picture covers x 50 to 249 and y 25 to 174, so (2, 2) stays outside it at
        // both sizes and must be black.
        EXPECT_TRUE(s.Screen.size() == r.Size && Near(c, QColor(40, 40, 220)) && s.Screen.pixel(2, 2) == 0xFF000000u)
            << r.Why << ": the same picture, centred again: " << Describe(c).toStdString();
    }
}

// A picture larger than its monitor: only the centre the monitor shows is
// asked of the loader, the same pixels the whole picture shows there; a
// larger surface later shows more of it.
TEST_F(ScreenSaverObj_, OnlyTheShownCentreIsDecoded)
{
    // Odd dimensions make the centring offsets round down. For a 400x300 part, the offsets are
    // (1001-400)/2 = 300 and (703-300)/2 = 201.
    const QString big = MakePicture(Pics + "big.jpg", QColor(40, 200, 40), QSize(1001, 703));
    const QString list = MakePlaylist(Dir.path() + "/big.Velora", {big});
    // The whole picture decoded once, as the reference for what the centre part must match.
    std::unique_ptr<TBitmap> whole = LoadPicture(big, TPictureRequest::Whole()).Bitmap;
    ASSERT_TRUE(whole);
    // The reference part for a given size. For 640x480 it starts at (180, 111).
    const auto centre = [&](QSize Size) {
        return whole->Image().copy((whole->Width() - Size.width()) / 2, (whole->Height() - Size.height()) / 2,
                                   Size.width(), Size.height()).convertToFormat(QImage::Format_RGB32);
    };
    TMemorySurface s(QSize(400, 300));
    TScreenSaver saver;
    saver.Forms = {&s};
    saver.PathPlaylist = list;
    ASSERT_TRUE(saver.LoadPlaylist());
    saver.StartShow();
    Settle(saver);
    // No name over the second pass, so the screen can be compared pixel for pixel with the
    // reference.
    saver.ShowName = false;
    saver.TimerTimer();  // a pass without a name over it
    Settle(saver);
    // LastImage is the picture the surface last received. At 400x300 it must be only that much of
    // the picture, not the whole 1001x703.
    EXPECT_EQ(s.LastImage.size(), QSize(400, 300)) << "the whole picture was decoded for a 400x300 monitor";
    EXPECT_TRUE(s.Screen == centre(QSize(400, 300))) << "not the whole picture's centre";
    s.SetSize(QSize(640, 480));
    saver.Redraw(&s);
    // After the resize, Redraw asks for a larger part. This waits for that decode to end before
    // the size is checked.
    ASSERT_TRUE(WaitForPassDecodes(kEventLimitMs));
    // The new part comes from the decode that just ran, so it is polled until LastImage reaches
    // 640x480.
    EXPECT_TRUE(WaitFor([&] { return s.LastImage.size() == QSize(640, 480); }, kEventLimitMs))
        << "a larger surface kept the smaller part: " << s.LastImage.width() << "x" << s.LastImage.height();
    EXPECT_TRUE(s.Screen == centre(QSize(640, 480))) << "not the whole picture's centre at the new size";
}

TEST_F(ScreenSaverObj_, IniDefaultsAndRange)
{
    struct Row {
        QByteArray Ini;  // empty: no INI file
        int Refresh;
        int DrawType;
        bool IgnoreMouse;
        bool ShowName;
        const char* Log;
        const char* Why;
    };
    const Row rows[] = {
        {"", 10, dtBlank, true, true, nullptr, "no INI file: every default, a picture every 10 s"},
        {"[SSaverObj]\n", 10, dtBlank, true, true, nullptr, "an empty section: the defaults of missing keys"},
        {"[SSaverObj]\nRefreshTime=45\nDrawType=2\nIgnoreMouseMove=0\nShowName=0\n", 45, dtOverImage, false, false,
         nullptr, "values read"},
        {"[SSaverObj]\nRefreshTime=0\n", 1, dtBlank, true, true, "RefreshTime 0 s is out of range",
         "0 would never fire: 1 s"},
        {"[SSaverObj]\nRefreshTime=-5\n", 1, dtBlank, true, true, "RefreshTime -5 s is out of range", "negative: 1 s"},
        {"[SSaverObj]\nRefreshTime=2147483\n", 3600, dtBlank, true, true, "RefreshTime 2147483 s is out of range",
         "huge: 3600 s"},
        {"[SSaverObj]\nRefreshTime=3600\n", 3600, dtBlank, true, true, nullptr, "an hour is kept"},
    };
    // Each row starts from its own INI or from none, with a cleared log and a fresh saver.
    for (const Row& r : rows) {
        QFile::remove(IniPath());
        if (!r.Ini.isEmpty())
            WriteIni(r.Ini);
        // Cleared per row, so a "RefreshTime" line from an earlier row cannot match or spoil this
        // row's log check.
        App()->RamLog->Clear();
        TScreenSaver saver;
        saver.LoadINIFile();
        const QString log = App()->RamLog->GetAsText();
        // RefreshTime outside 1 to 3600 seconds is clamped and logged, and the timer gets the
        // clamped value in ms. 2147483 s times 1000 is just under the largest int. Flags that no
        // row sets keep their defaults: keyboard counted, change on click, short name.
        EXPECT_TRUE(saver.RefreshTime == r.Refresh && saver.Timer.interval() == r.Refresh * 1000 &&
                    saver.DrawType == r.DrawType && saver.IgnoreMouseMove == r.IgnoreMouse &&
                    saver.ShowName == r.ShowName && !saver.IgnoreKeyboardEvnt && saver.ChangeImageOnClick &&
                    saver.ShowShortName && (r.Log ? log.contains(r.Log) : !log.contains("RefreshTime")))
            << r.Why << ": refresh " << saver.RefreshTime << " log " << log.toStdString();
    }
}

TEST_F(ScreenSaverObj_, OnlyConfigureWrites)
{
    struct Row {
        TScreenSaverMode Mode;
        bool Writes;
        const char* Why;
    };
    const Row rows[] = {
        {ssRun, false, "the show"},
        {ssPreview, false, "the preview"},
        {ssPassword, false, "the password note"},
        {ssConfigure, true, "the settings"},
    };
    for (const Row& r : rows) {
        // Each row starts without an INI, so any file found afterwards was written by that row's
        // saver.
        QFile::remove(IniPath());
        {
            // The file is read only after this block, when the saver has been destroyed.
            TScreenSaver saver;
            saver.Mode = r.Mode;
            saver.RefreshTime = 75;
        }
        const QByteArray ini = ReadFile(IniPath());
        // Only the configure-mode saver may leave a written INI.
        EXPECT_EQ(!ini.isEmpty(), r.Writes) << r.Why;
    }
    // All eleven keys in their order.
    const QString text = QString::fromUtf8(ReadFile(IniPath()));
    const QStringList keys = {"DrawType", "BkGrndColor", "ChangeImageOnClick", "IgnoreKeyboardEvnt", "IgnoreMouseMove",
                              "Minute", "Secunde", "ShowName", "ShowShortName", "SmartTile", "RefreshTime"};
    // Each key must appear after the one before it, starting from the section header.
    qsizetype at = text.indexOf("[SSaverObj]");
    for (const QString& k : keys) {
        // Matching "\n" + key + "=" finds the key only at the start of a line, not inside another
        // key's name or value.
        const qsizetype next = text.indexOf("\n" + k + "=", at);
        EXPECT_GT(next, at) << k.toStdString() << " in order in " << text.toStdString();
        at = next;
    }
    // The RefreshTime set on the saver is the value written out.
    EXPECT_TRUE(text.contains("RefreshTime=75")) << text.toStdString();
}

TEST_F(ScreenSaverObj_, ReadOnlyIniDropsWrites)
{
    QFile::remove(IniPath());
    // Marks the INI path read-only, so writes to it through TIniFileEx are dropped.
    SetIniFileReadOnly(IniPath());
    {
        // Written in a scope that closes straight after, so anything the object would write has
        // happened by the check.
        TIniFileEx ini(QStringLiteral("SSaverObj"), IniPath());
        ini.Write(QStringLiteral("RefreshTime"), 5);
    }
    // The file was removed beforehand, so its absence shows the write was dropped rather than
    // stored.
    EXPECT_FALSE(QFileInfo::exists(IniPath())) << "a write to the read-only file is dropped";
    // An empty path lifts the read-only mark.
    SetIniFileReadOnly(QString());
    {
        TIniFileEx ini(QStringLiteral("SSaverObj"), IniPath());
        ini.Write(QStringLiteral("RefreshTime"), 5);
    }
    EXPECT_TRUE(QFileInfo::exists(IniPath())) << "lifted: written again";
}

TEST_F(ScreenSaverObj_, SettingsDialog)
{
    struct Row {
        int Refresh;
        int Slider;
        bool Minutes;
        QString Label;
        int Saved;
        const char* Why;
    };
    // Times above 60 seconds show in minutes, with the seconds divided by 60 and rounded down. 61
    // s and 119 s both show 1 minute, and OK saves 60 s.
    const Row rows[] = {
        {10, 10, false, "10 seconds", 10, "10 s"},
        {60, 60, false, "60 seconds", 60, "60 s stays in seconds"},
        {61, 1, true, "1 minutes", 60, "61 s shows one minute and is saved as 60"},
        {119, 1, true, "1 minutes", 60, "119 s shows one minute too"},
        {3600, 60, true, "60 minutes", 3600, "an hour"},
    };
    for (const Row& r : rows) {
        TScreenSaver saver;
        // The dialog is constructed without the saver, so it reads and writes settings through the
        // ScreenSaverObj global.
        ScreenSaverObj = &saver;
        saver.RefreshTime = r.Refresh;
        // The dialog shows the saver's current settings as soon as it is constructed, before any
        // click.
        auto* dlg = new TFrmConfig;
        int ended = 0;
        // Counts how many times the dialog ends the program. OK must do so once.
        dlg->OnEndProgram = [&] { ++ended; };
        const bool shown = dlg->trkTimpRefresh->value() == r.Slider && dlg->radMin->isChecked() == r.Minutes &&
                           dlg->lblTime->text() == r.Label;
        // OK writes the controls back into the saver.
        dlg->btnOK->click();
        EXPECT_TRUE(shown && saver.RefreshTime == r.Saved && ended == 1)
            << r.Why << ": " << dlg->trkTimpRefresh->value() << " " << dlg->lblTime->text().toStdString() << " saved "
            << saver.RefreshTime;
        TQuillForm::Free(dlg);
        // The global is cleared before the saver leaves scope.
        ScreenSaverObj = nullptr;
    }
}

TEST_F(ScreenSaverObj_, SettingsDialogControls)
{
    int ended = 0;
    {
    // This saver and its dialog live in an inner scope, so they are gone before the close-box case
    // below.
    TScreenSaver saver;
    ScreenSaverObj = &saver;
    auto* dlg = new TFrmConfig;
    dlg->OnEndProgram = [&] { ++ended; };
    struct Row {
        std::function<void()> Act;
        std::function<bool()> Check;
        const char* Why;
    };
    // The rows share one dialog and run in order, each relying on what earlier rows clicked. For
    // example, the minutes radio turns the default 10 into "10 minutes", which OK saves as 600 s.
    const Row rows[] = {
        {[] {}, [&] { return dlg->radBlankScr->isChecked() && dlg->chkIgnoreMouseMove->isChecked() &&
                             dlg->chkChangeOnClick->isChecked() && dlg->chkChangeOnClick->isEnabled() &&
                             !dlg->chkIgnoreKeyb->isChecked() && dlg->chkShowName->isChecked() &&
                             dlg->chkDisplayDiscret->isChecked() && dlg->chkRememberLast->isChecked() &&
                             !dlg->chkRememberLast->isEnabled() && dlg->windowTitle().startsWith("Velora ScreenSaver v"); },
         "defaults shown"},
        {[&] { dlg->chkIgnoreMouseMove->click(); },
         [&] { return !dlg->chkChangeOnClick->isEnabled() && dlg->chkChangeOnClick->isChecked(); },
         "unchecking mouse movement disables change-on-click, keeping its mark"},
        {[&] { dlg->chkShowName->click(); }, [&] { return !dlg->chkDisplayDiscret->isEnabled(); },
         "no name: discret disabled"},
        {[&] { dlg->radMin->click(); }, [&] { return dlg->lblTime->text() == "10 minutes"; },
         "the unit radio refreshes the label"},
        {[&] { dlg->radOverImage->click(); }, [&] { return saver.DrawType == dtBlank; },
         "nothing applies before OK"},
        {[&] { dlg->btnOK->click(); },
         [&] { return ended == 1 && !saver.IgnoreMouseMove && saver.ChangeImageOnClick && !saver.ShowName &&
                      saver.DrawType == dtOverImage && saver.RefreshTime == 600; },
         "OK applies every control and ends the program"},
    };
    for (const Row& r : rows) {
        r.Act();
        EXPECT_TRUE(r.Check()) << r.Why;
    }
    // Freed inside the scope, before the saver it points at goes.
    TQuillForm::Free(dlg);
    }

    // The close box ends the program applying nothing.
    TScreenSaver other;
    // The close-box case uses its own fresh saver, so the changes applied by OK above cannot hide
    // a wrong apply here.
    ScreenSaverObj = &other;
    auto* box = new TFrmConfig;
    box->OnEndProgram = [&] { ++ended; };
    // Shown so that close() acts on a visible window, as the close box would.
    box->show();
    box->chkIgnoreKeyb->click();
    box->radOverDesktop->click();
    // ended is 2 here, counting one end from the OK above and one from this close.
    box->close();
    // The clicked controls must not reach the saver. Only OK applies them.
    EXPECT_TRUE(ended == 2 && !other.IgnoreKeyboardEvnt && other.DrawType == dtBlank) << "close box";
    TQuillForm::Free(box);
    ScreenSaverObj = nullptr;
}

TEST_F(ScreenSaverObj_, ExitRules)
{
    // Kinds of input event sent straight to the surface's handlers.
    enum Ev { Key, Move, Click };
    struct Step {
        Ev Kind;
        int X = 0, Y = 0;
    };
    struct Row {
        bool IgnoreKeyb, IgnoreMouse, ChangeOnClick;
        QList<Step> Steps;
        int Closes;
        // Passes is compared modulo 2, as computed below.
        int Passes;  // drawing passes the clicks made
        const char* Why;
    };
    const Row rows[] = {
        {false, true, true, {{Move, 10, 10}, {Move, 500, 400}, {Move, 5, 5}}, 0, 0,
         "defaults: moving never ends the show"},
        {false, true, true, {{Click}}, 0, 1, "defaults: a click shows the next pictures"},
        {false, true, true, {{Key}}, 1, 0, "defaults: a key ends it"},
        {false, false, true, {{Move, 10, 10}, {Move, 510, 10}}, 0, 0,
         "mouse counted: 500 pixels along one axis do not end it"},
        {false, false, true, {{Move, 10, 10}, {Move, 61, 61}}, 1, 0,
         "mouse counted: 51 on both axes from the first position end it"},
        {false, false, true, {{Move, 10, 10}, {Move, 60, 60}}, 0, 0, "50 on both axes are not enough"},
        {false, false, true, {{Move, 10, 10}, {Move, 510, 10}, {Move, 61, 61}}, 1, 0,
         "the remembered position stays at the first move"},
        {false, false, false, {{Click}}, 1, 0, "no change on click: a click ends it"},
        {true, true, true, {{Key}, {Move, 1, 1}, {Move, 300, 300}, {Click}}, 0, 1,
         "everything ignored: nothing ends it"},
    };
    // Two items, so with one surface each pass moves the cursor by one and its parity shows
    // whether a pass ran.
    const QString list = MakePlaylist(Dir.path() + "/rules.Velora",
                                      {MakePicture(Pics + "r1.jpg", Qt::red), MakePicture(Pics + "r2.jpg", Qt::blue)});
    for (const Row& r : rows) {
        TScreenSaver saver;
        ScreenSaverObj = &saver;
        saver.Mode = ssRun;
        saver.PathPlaylist = list;
        ASSERT_TRUE(saver.LoadPlaylist());
        saver.IgnoreKeyboardEvnt = r.IgnoreKeyb;
        saver.IgnoreMouseMove = r.IgnoreMouse;
        saver.ChangeImageOnClick = r.ChangeOnClick;
        int closes = 0;
        saver.OnCloseRequest = [&] { ++closes; };
        // A real surface window, whose event handlers apply the exit rules.
        auto* surface = new TfrmDrawSurface;
        surface->resize(400, 300);
        saver.Forms = {surface};
        saver.StartShow();
        Settle(saver);
        // The cursor is recorded after the first pass, so only passes caused by the steps are
        // counted.
        const int before = saver.CurentImage;
        for (const Step& s : r.Steps) {
            if (s.Kind == Key)
                surface->FormKeyDown();
            else if (s.Kind == Move)
                surface->FormMouseMove(s.X, s.Y);
            else
                surface->FormClick();
            // Lets a pass started by a click finish before the next step.
            Settle(saver);
        }
        // Adding 2 keeps the difference non-negative before the modulo. For example, a cursor
        // going from 1 to 0 gives (0 - 1 + 2) % 2 = 1 pass.
        const int passes = (saver.CurentImage - before + 2) % 2;
        // Mouse moves end the show only when both axes are more than 50 pixels from the first
        // remembered position. (10, 10) to (61, 61) ends it, while (60, 60) or 500 pixels along
        // one axis does not.
        EXPECT_TRUE(closes == r.Closes && passes == r.Passes % 2) << r.Why << ": closes " << closes;
        TQuillForm::Free(surface);
        ScreenSaverObj = nullptr;
    }
}

TEST_F(ScreenSaverObj_, PreviewPicture)
{
    const QString list = MakePlaylist(Dir.path() + "/preview.Velora",
                                      {MakePicture(Pics + "p0.jpg", Qt::red), MakePicture(Pics + "p1.jpg", QColor(40, 40, 220), QSize(640, 100))});
    TScreenSaver saver;
    saver.PathPlaylist = list;
    ASSERT_TRUE(saver.LoadPlaylist());
    // Each picture of the preview decodes on a worker and comes from the event loop.
    const int64_t windowDecodes = WindowThreadDecodes();
    // Asks for the next picture at the target's size, waits for it, then paints it with
    // PaintPreview.
    const auto next = [&](QImage& Target) {
        QImage got;
        bool arrived = false;
        saver.DecodeNext(Target.size(), [&](const QImage& Img) {
            got = Img;
            arrived = true;
        });
        // The callback must not run inside DecodeNext. The picture arrives later through the event
        // loop.
        EXPECT_FALSE(arrived) << "the picture comes from the event loop";
        EXPECT_TRUE(WaitFor([&] { return arrived; }, kEventLimitMs)) << "no picture came";
        TScreenSaver::PaintPreview(Target, got);
    };
    QImage target(320, 200, QImage::Format_RGB32);
    target.fill(Qt::black);
    next(target);
    // Stretched over the whole window, the aspect ratio not kept; the name at (32, 95) on a white cell.
    struct Row {
        QPoint At;
        QColor Colour;
        const char* Why;
    };
    // With the cursor at 0, the first preview is item 1, the blue 640x100 picture. Stretched over
    // 320x200, it reaches both corners.
    const Row rows[] = {
        {QPoint(2, 2), QColor(40, 40, 220), "top-left corner"},
        {QPoint(317, 197), QColor(40, 40, 220), "bottom-right corner"},
    };
    for (const Row& r : rows)
        EXPECT_TRUE(Near(target.pixel(r.At), r.Colour, 40)) << r.Why << ": " << Describe(target.pixel(r.At)).toStdString();
    int white = 0, dark = 0;
    // The name area is 88 columns by 12 rows, 1056 pixels in all. At least 200 white and 20 dark
    // pixels mean text on a white cell.
    for (int y = 95; y < 107; ++y)
        for (int x = 32; x < 120; ++x) {
            white += target.pixel(x, y) == 0xFFFFFFFFu;
            dark += qGray(target.pixel(x, y)) < 60;
        }
    EXPECT_TRUE(white > 200 && dark > 20) << "the name in black on a white cell at (32, 95): " << white << " " << dark;
    // The next picture (the first again).
    QImage second(320, 200, QImage::Format_RGB32);
    second.fill(Qt::black);
    // The second request wraps to item 0, the red picture.
    next(second);
    EXPECT_TRUE(Near(second.pixel(2, 2), QColor(Qt::red), 40)) << Describe(second.pixel(2, 2)).toStdString();
    // Both preview decodes ran off the window thread.
    EXPECT_EQ(WindowThreadDecodes(), windowDecodes) << "a preview picture decoded on the window thread";
}
