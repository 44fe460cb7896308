// The matrix, clock and fire effects as plug-ins over the real monitor
// model, the test INI file and the desktop window of the test X server:
// made from the registry, started, drawn only inside their viewport (the
// window's picture and what a second client reads back) and stopped; the
// matrix's missing sheets and narrow viewport; the clock's digits against
// an injected clock; the clock and fire dialogs' Apply, OK, Cancel and keys.
#include "Animations/EffectClasses.h"
#include "Animations/Scenes/FormFireDoomEditor.h"
#include "Animations/Scenes/PluginFireDoom.h"
#include "Animations/Scenes/pluginClock.h"
#include "Animations/Scenes/pluginClockEditor.h"
#include "Animations/Scenes/pluginMatrix.h"
#include "Animations/Scenes/pluginMatrixEditor.h"
#include "Platform/DesktopWindow.h"
#include "Platform/MainThread.h"
#include "Platform/Resample.h"
#include "PluginRegistry.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/LogRam.h"
#include "TestMonitor.h"
#include "VmDrawingForm.h"
#include "support/RecordingDialogs.h"
#include "support/TestPictures.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"
#include "Vcl/Imaging/DecodeBudget.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Opaque colour painted over the whole window before an effect runs; any sampled pixel that still
// equals it was not drawn by the effect.
constexpr QRgb kFill = 0xFF123456;

QByteArray IniBytes()
{
    // Reads the whole test INI file so a case can compare it byte for byte before and after a
    // dialog action.
    QFile f(TAppDataCore::IniFile());
    // A file that cannot be opened yields an empty array, so two failed reads still compare equal.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void KeepScreenshot(QWidget* W, const QString& Name)
{
    // Screenshots are only kept when this variable names a folder; otherwise the grab is skipped
    // entirely.
    const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) W->grab().save(QDir(dir).filePath(Name));
}

int ErrorLines()
{
    // Counts only the RAM log lines that pass the error filter, so a case can check how many
    // errors it added.
    return AppData->RamLog->Lines()->CountFiltered(lvErrors);
}

// Gtest fixture over the two-monitor desk, which supplies the Mon list and the drawing Form used
// by every case below.
class CpuEffects : public ::testing::Test, public TwoMonitorDesk {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Make());
        // Restacks the test form's desktop window before each case draws into it.
        Form->Window()->Restack();
        RegisterEffectClasses();
        // Each monitor's INI section is forgotten before and after every case, so stored settings
        // never leak from one case into the next.
        for (auto& m : Mon) m->ForgetSection();
        // Clears the recorded dialog boxes so a case sees only the message boxes it caused itself.
        RecordingDialogs::Instance().Clear();
    }
    void TearDown() override
    {
        for (auto& m : Mon) m->ForgetSection();
    }
    // Opens the test INI file at the section named by the monitor's ID, where the plug-ins read
    // and write their parameters.
    TIniFileEx Section(int I) { return TIniFileEx(Mon[I]->ID(), TAppDataCore::IniFile()); }

    template <class T> std::unique_ptr<T> Create(int Monitor = 0)
    {
        // The plug-in is made through the registry by effect type, not constructed directly, so
        // the registration itself is under test.
        TPluginBase* p = PluginTypeToClass(T::kEffectType)->Create(Mon[Monitor].get());
        auto* t = dynamic_cast<T*>(p);
        // A registry entry of the wrong class is deleted here and a null pointer returned, which
        // the callers' ASSERT_NE then reports.
        if (!t) delete p;
        return std::unique_ptr<T>(t);
    }
    void FillWindow()
    {
        // Fills the kept image and sends it all, so every pixel the effect leaves untouched keeps
        // the fill colour.
        Form->Window()->Image().fill(kFill);
        Form->Window()->UpdateAll();
    }
    // Pixels of R (window coordinates) that still show the fill, every Step pixels.
    int FillCount(const QImage& Img, const QRect& R, int Step = 4)
    {
        // Example: a 1920 by 1080 rect with Step 4 samples 480 columns times 270 rows, 129600
        // pixels.
        int n = 0;
        for (int y = R.top(); y <= R.bottom(); y += Step)
            for (int x = R.left(); x <= R.right(); x += Step) n += (Img.pixel(x, y) | 0xFF000000u) == kFill;
        return n;
    }
};

}  // namespace

TEST_F(CpuEffects, EachStartsFromTheRegistryDrawsOnlyInItsViewportAndStops)
{
    // Frames is how many hand-driven steps each effect gets; MinLit is the least number of
    // non-black samples its picture must show.
    struct TCase { TEffectType Type; const char* Name; int Frames; int MinLit; };
    const TCase cases[] = {
        {efMatrix, "The Matrix", 30, 100},
        {efClockOnD, "Clock", 2, 100},
        {efFireDoom, "Fire (DOOM)", 10, 100},
        // 500 particles of 2 x 2 pixels with their trails on black.
        {efGravity, "Gravity", 10, 10},
    };
    XClient x;
    // Effects run on monitor 1, so its viewport must be fully drawn while monitor 0's viewport
    // must keep the fill.
    const QRect inside = Mon[1]->ViewPortRect();
    const QRect outside = Mon[0]->ViewPortRect();
    for (const TCase& c : cases) {
        TPluginClass cls = PluginTypeToClass(c.Type);
        EXPECT_EQ(cls->Name, QString::fromUtf8(c.Name));
        // None of these effects needs a playlist to run.
        EXPECT_FALSE(cls->NeedsPlaylist) << c.Name;
        std::unique_ptr<TPluginBase> p(cls->Create(Mon[1].get()));
        // Frame stepping and the frame timer live in the animated base, so every case must be one.
        auto* anim = dynamic_cast<TPluginBaseAnim*>(p.get());
        ASSERT_NE(anim, nullptr) << c.Name;
        EXPECT_EQ(p->Name(), QString::fromUtf8(c.Name));
        EXPECT_EQ(p->EffectType(), c.Type);
        FillWindow();
        ASSERT_TRUE(p->Start()) << c.Name;
        // The matrix decodes its sheets off the window thread, so its first frames are only
        // meaningful once loading ends.
        if (auto* m = dynamic_cast<TPlgMatrix*>(p.get()))
            ASSERT_TRUE(WaitUntil([m] { return !m->Loading(); })) << "the sheets arrive";
        EXPECT_EQ(p->Status(), asRunning) << c.Name;
        EXPECT_TRUE(anim->FrameTimer->isActive()) << c.Name;
        // A step waits while the window still sends the last one.
        for (int i = 0; i < c.Frames; ++i) {
            // Finishing all pending sends first makes each DrawNextFrame call produce a frame
            // instead of waiting.
            TDesktopWindow::FinishAll();
            anim->DrawNextFrame(nullptr);
        }
        TDesktopWindow::FinishAll();
    const QImage& kept = Form->Window()->Image();
        // Zero fill samples inside means the effect covered every sampled pixel of its viewport.
        EXPECT_EQ(FillCount(kept, inside), 0) << c.Name << ": the whole viewport is the effect's";
        // Expected count for an untouched rect: FillCount visits (width + 3) / 4 columns and
        // (height + 3) / 4 rows with its default step of 4.
        const int probes = ((outside.width() + 3) / 4) * ((outside.height() + 3) / 4);
        EXPECT_EQ(FillCount(kept, outside), probes) << c.Name << ": nothing drawn beside the viewport";
        // What the server shows is what was drawn.
        const QImage shown = x.Grab(Form->Handle(), inside);
        ASSERT_EQ(shown.size(), inside.size()) << c.Name;
        // The grab is saved per effect, named by the effect type's number, only when a screenshot
        // folder is set.
        if (const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR"); !dir.isEmpty())
            shown.save(QDir(dir).filePath(QStringLiteral("cpu-effect-%1.png").arg(int(c.Type))));
        // Every fifth pixel of the server's picture is compared with the kept image on its colour
        // bits only, and counted as lit when it is not black.
        int differ = 0, lit = 0;
        for (int y = 0; y < inside.height(); y += 5)
            for (int x0 = 0; x0 < inside.width(); x0 += 5) {
                const QRgb s = shown.pixel(x0, y) & 0xFFFFFF;
                differ += s != (kept.pixel(inside.left() + x0, inside.top() + y) & 0xFFFFFF);
                lit += s != 0;
            }
        EXPECT_EQ(differ, 0) << c.Name;
        // Gravity's threshold is lower because its sparse particles leave most of the black
        // viewport unlit.
        EXPECT_GT(lit, c.MinLit) << c.Name << " shows something besides black";
        p->Stop();
        EXPECT_EQ(p->Status(), asStopped) << c.Name;
        // Stop must also halt the frame timer, not just change the status.
        EXPECT_FALSE(anim->FrameTimer->isActive()) << c.Name;
    }
}

// ------------------------------------------------------------------ matrix

TEST_F(CpuEffects, MatrixWithoutUsableSheetsRefusesWithOneLoggedError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both sheet paths point into the temporary folder, which each case fills in its own way.
    const QString dark = dir.filePath(QStringLiteral("MatrixDark.png"));
    const QString light = dir.filePath(QStringLiteral("MatrixLight.png"));
    // Real sheets are copied from the shipped system folder when a case needs a valid one.
    const QString shipped = TAppDataCore::AppSysDir();
    struct TCase {
        const char* Comment;
        std::function<void()> Make;
        bool RefusedAtOnce;  // else it stops when the sheets' decode ends
    };
    const TCase cases[] = {
        {"no sheets at all", [] {}, true},
        {"the dark sheet is not a picture",
         [&] {
             QFile f(dark);
             f.open(QIODevice::WriteOnly);
             f.write("not a png at all");
             QFile::copy(QDir(shipped).filePath(QStringLiteral("MatrixLight.png")), light);
         },
         false},
        {"the bright sheet is missing",
         [&] { QFile::copy(QDir(shipped).filePath(QStringLiteral("MatrixDark.png")), dark); }, true},
        {"a sheet of 10 glyphs",
         [&] {
             QFile::copy(QDir(shipped).filePath(QStringLiteral("MatrixDark.png")), dark);
             // A blank picture that decodes but does not hold enough glyphs, so the refusal again
             // comes after the decode.
             QImage(20, 200, QImage::Format_RGB32).save(light);
         },
         false},
    };
    for (const TCase& c : cases) {
        // Both files are removed before every case so nothing from the previous case is picked up.
        QFile::remove(dark);
        QFile::remove(light);
        c.Make();
        std::unique_ptr<TPlgMatrix> p = Create<TPlgMatrix>(1);
        ASSERT_NE(p, nullptr);
        // Pointing the plug-in at the temporary folder replaces the shipped sheets for this case.
        p->SheetFolder = dir.path();
        const int before = ErrorLines();
        // Snapshot of window-thread decodes; an unchanged count afterwards shows the decode ran
        // elsewhere.
        const int64_t windowDecodes = WindowThreadDecodes();
        EXPECT_EQ(p->Start(), !c.RefusedAtOnce) << c.Comment;
        // Waiting until loading ends lets a late decode failure log its error before the count is
        // checked.
        ASSERT_TRUE(WaitUntil([&] { return !p->Loading(); })) << c.Comment;
        EXPECT_EQ(WindowThreadDecodes(), windowDecodes) << c.Comment << ": the sheets are decoded on a worker";
        // Exactly one error line per failure; on mismatch the whole RAM log is printed to show
        // what was logged.
        EXPECT_EQ(ErrorLines() - before, 1) << c.Comment << "\n" << AppData->RamLog->GetAsText().toStdString();
        EXPECT_EQ(p->Status(), asStopped) << c.Comment;
        EXPECT_FALSE(p->FrameTimer->isActive()) << c.Comment;
        EXPECT_TRUE(p->Columns().empty()) << c.Comment;
        // Drawing with no columns must be a no-op, leaving FrameCount at zero.
        p->DrawNextFrame(nullptr);  // nothing to draw, nothing breaks
        EXPECT_EQ(p->FrameCount, 0u) << c.Comment;
        // The failure goes to the log only; no message box may be shown.
        EXPECT_TRUE(RecordingDialogs::Instance().Boxes.isEmpty()) << c.Comment;
    }
}

// The sheets are decoded off the window thread; the columns come with
// them, and the sheets of a start that a Stop or a later Start overtook
// are dropped.
TEST_F(CpuEffects, MatrixSheetsArriveFromAWorker)
{
    struct TCase {
        const char* Comment;
        int Starts;      // Start calls in a row
        bool StopAfter;  // Stop right after them
    };
    const TCase cases[] = {
        {"one start: the columns come with the sheets", 1, false},
        {"three starts in a row: the last one's sheets make the columns", 3, false},
        {"stopped before the sheets came: they are dropped", 1, true},
    };
    for (const TCase& c : cases) {
        std::unique_ptr<TPlgMatrix> p = Create<TPlgMatrix>(1);
        ASSERT_NE(p, nullptr);
        FillWindow();
        const int64_t windowDecodes = WindowThreadDecodes();
        for (int i = 0; i < c.Starts; ++i)
            ASSERT_TRUE(p->Start()) << c.Comment;
        EXPECT_TRUE(p->Columns().empty()) << c.Comment << ": Start returns before the sheets are decoded";
        // Stopping before the worker delivers means the sheets, when they come, must be dropped.
        if (c.StopAfter)
            p->Stop();
        ASSERT_TRUE(WaitUntil([&] { return !p->Loading(); })) << c.Comment;
        if (c.StopAfter) {
            // The dropped sheets' call has run by the time a later one does.
            ASSERT_TRUE(WaitUntil([] { return TPlgMatrix::SheetWorkers() == 0; })) << c.Comment;
            bool flushed = false;
            // Queued main-thread calls run in order, so once this one has run, the earlier sheet
            // delivery has run too.
            QueueOnMainThread([&] { flushed = true; });
            ASSERT_TRUE(WaitUntil([&] { return flushed; })) << c.Comment;
        }
        EXPECT_EQ(WindowThreadDecodes(), windowDecodes) << c.Comment << ": no sheet decoded on the window thread";
        if (c.StopAfter) {
            EXPECT_TRUE(p->Columns().empty()) << c.Comment;
            EXPECT_EQ(p->Status(), asStopped) << c.Comment;
            continue;
        }
        // A successful load builds exactly kColumns columns.
        ASSERT_EQ(int(p->Columns().size()), TPlgMatrix::kColumns) << c.Comment;
        EXPECT_EQ(p->Status(), asRunning) << c.Comment;
        // The frame timer may have drawn while the test waited; step by hand from here.
        p->FrameTimer->stop();
        const auto drawn = p->FrameCount;
        // A step waits while the window still sends the last one.
        for (int i = 0; i < 30; ++i) {
            TDesktopWindow::FinishAll();
            p->DrawNextFrame(nullptr);
        }
        // With the timer stopped and each send finished, every one of the 30 calls counts as a
        // frame.
        EXPECT_EQ(p->FrameCount - drawn, 30u) << c.Comment;
        TDesktopWindow::FinishAll();
        const QImage& kept = Form->Window()->Image();
        const QRect vp = p->ViewPortRect();
        int lit = 0;
        for (int y = vp.top(); y <= vp.bottom(); y += 5)
            for (int x = vp.left(); x <= vp.right(); x += 5) lit += (kept.pixel(x, y) & 0xFFFFFF) != 0;
        EXPECT_GT(lit, 100) << c.Comment << ": the glyphs are drawn";
        p->Stop();
    }
}

TEST_F(CpuEffects, MatrixColumnsStayInSlotsAndRunAtTheLeftEdgeUnderTwentyPixels)
{
    struct TCase { const char* Comment; int Width; };
    const TCase cases[] = {
        {"no slot: every column at the left edge", 15},
        {"one slot", 39},
        {"the monitor's width", 1920},
    };
    const int width = Mon[1]->Width;
    for (const TCase& c : cases) {
        // The width is changed only while the plug-in is made, since its viewport is taken at
        // creation; restoring it at once keeps the monitor intact for later cases.
        Mon[1]->Width = c.Width;
        std::unique_ptr<TPlgMatrix> p = Create<TPlgMatrix>(1);
        Mon[1]->Width = width;
        ASSERT_NE(p, nullptr);
        // A fixed seed makes column placement and the blank count repeat on every run.
        p->Rng.Seed(11);
        ASSERT_TRUE(p->Start()) << c.Comment;
        ASSERT_TRUE(WaitUntil([&] { return !p->Loading(); })) << c.Comment;
        const QRect vp = p->ViewPortRect();
        ASSERT_EQ(vp.width(), c.Width);
        // The column count does not depend on the viewport's width; narrow viewports just stack
        // columns.
        ASSERT_EQ(int(p->Columns().size()), 165);
        int blank = 0;
        for (int frame = 0; frame < 200; ++frame) {
            for (const TMatrixColumn& col : p->Columns()) {
                // Columns sit on a 20-pixel grid measured from the viewport's left edge.
                ASSERT_EQ((col.ColumnX - vp.left()) % 20, 0) << c.Comment;
                // Example: width 15 gives 15/20 - 1 = -1, clamped to 0, so every column is at the
                // left edge; width 39 gives 0 too; width 1920 allows up to left + 95 * 20 = left +
                // 1900.
                ASSERT_LE(col.ColumnX, vp.left() + std::max(0, (c.Width / 20 - 1) * 20)) << c.Comment;
                ASSERT_GE(col.ColumnX, vp.left()) << c.Comment;
            }
            p->DrawNextFrame(nullptr);
        }
        // Blank columns are counted after 200 frames, out of 165.
        for (const TMatrixColumn& col : p->Columns()) blank += col.IsBlank;
        EXPECT_GT(blank, 20) << c.Comment << ": about one column in three is blank";
        EXPECT_LT(blank, 100) << c.Comment;
        p->Stop();
    }
}

TEST_F(CpuEffects, MatrixDialogShowsItsLineAndEscapeClosesIt)
{
    std::unique_ptr<TPlgMatrix> p = Create<TPlgMatrix>(0);
    ASSERT_NE(p, nullptr);
    // The editor returns with its dialog still shown, so it can be found as the active modal
    // widget.
    p->ShowEditorModal();
    auto* dlg = qobject_cast<TfrmMatrix*>(QApplication::activeModalWidget());
    // The guarded pointer turns null if closing the dialog deletes it.
    QPointer<TfrmMatrix> guard = dlg;
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("The Matrix"));
    EXPECT_EQ(dlg->Plugin, p.get());
    auto* label = dlg->findChild<QLabel*>(QStringLiteral("lblPill"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Blue pill or red pill?"));
    KeepScreenshot(dlg, QStringLiteral("matrix-editor.png"));
    QTest::keyClick(dlg, Qt::Key_Escape);
    // Pending deferred deletes are run so a deleteLater from closing takes effect; either deletion
    // or hiding counts as closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
}

// ------------------------------------------------------------------- clock

TEST_F(CpuEffects, ClockDigitsFollowTheInjectedClockAndTickAfterEachSecond)
{
    struct TCase {
        const char* Comment;
        // Key and bool pairs written into monitor 0's section before the clock is made.
        QList<QPair<const char*, bool>> Stored;
        int H, N, S, Ms;
        const char* Text;
        int Size;
    };
    const TCase cases[] = {
        {"no section: AM/PM, the last second at 158", {}, 14, 25, 59, 0, "02:25:59 PM", 158},
        {"the next minute falls back to 40", {}, 14, 26, 0, 4, "02:26:00 PM", 40},
        {"IncreaseFont False without AMPM is ignored", {{"RDigitalClockParams.IncreaseFont", false}}, 8, 1, 30, 0,
         "08:01:30 AM", 100},
        {"24-hour, fixed size",
         {{"RDigitalClockParams.AMPM", false}, {"RDigitalClockParams.IncreaseFont", false}}, 23, 59, 59, 500,
         "23:59:59", 40},
    };
    for (const TCase& c : cases) {
        Mon[0]->ForgetSection();
        {
            // The block ends the INI object's life before Create reads the section.
            TIniFileEx ini = Section(0);
            for (const auto& kv : c.Stored) ini.Write(QString::fromUtf8(kv.first), kv.second);
        }
        std::unique_ptr<TPlgClock> p = Create<TPlgClock>(0);
        ASSERT_NE(p, nullptr);
        // Format settings are reset to their defaults so the expected strings do not depend on
        // what an earlier case left.
        p->FormatSettings = TFormatSettings();
        const TDateTime t = EncodeDateTime(2026, 12, 14, c.H, c.N, c.S, c.Ms);
        // The lambda copies t, so every call the clock makes returns the same moment.
        p->Clock = [t] { return t; };
        const int previews = Mon[0]->Previews;
        ASSERT_TRUE(p->Start()) << c.Comment;
        // Starting the clock asks the monitor for exactly one preview.
        EXPECT_EQ(Mon[0]->Previews, previews + 1) << c.Comment;
        EXPECT_EQ(p->LastText, QString::fromUtf8(c.Text)) << c.Comment;
        EXPECT_EQ(p->LastFontSize, c.Size) << c.Comment;
        // The timer waits for just after the next second.
        EXPECT_EQ(p->FrameTimer->interval(), 1000 - c.Ms + 3) << c.Comment;
        EXPECT_TRUE(p->FrameTimer->isActive()) << c.Comment;
        p->Stop();
    }
}

TEST_F(CpuEffects, ClockDialogApplyRestartsOkSavesCancelAndEscapeSaveNothing)
{
    enum TEnd { eOk, eCancel, eEnter, eEscape };
    struct TCase {
        const char* Comment;
        TEnd End;
        bool Saved;
        bool Open;  // still open afterwards
    };
    const TCase cases[] = {
        {"OK saves and closes", eOk, true, false},
        {"Cancel closes, saves nothing", eCancel, false, false},
        {"Enter saves and stays open", eEnter, true, true},
        {"Escape closes, saves nothing", eEscape, false, false},
    };
    for (const TCase& c : cases) {
        Mon[0]->ForgetSection();
        std::unique_ptr<TPlgClock> p = Create<TPlgClock>(0);
        ASSERT_NE(p, nullptr);
        p->FormatSettings = TFormatSettings();
        p->Clock = [] { return EncodeDateTime(2026, 12, 14, 17, 3, 9); };
        ASSERT_TRUE(p->Start());
        EXPECT_EQ(p->LastText, QStringLiteral("05:03:09 PM"));
        // Snapshot of the INI file to prove Apply saves nothing by comparing bytes.
        const QByteArray before = IniBytes();
        p->ShowEditorModal();
        QPointer<TfrmClockEditor> dlg = p->Editor();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Clock on desktop"));
        KeepScreenshot(dlg, QStringLiteral("clock-editor.png"));
        // With no stored section both options start checked.
        EXPECT_TRUE(dlg->radAMPM->isChecked());
        EXPECT_TRUE(dlg->chkIncreaseFont->isChecked());
        dlg->rad24h->setChecked(true);
        dlg->chkIncreaseFont->setChecked(false);
        // Apply: the running clock redraws with the new settings; nothing saved.
        QTest::mouseClick(dlg->btnStart, Qt::LeftButton);
        EXPECT_EQ(p->LastText, QStringLiteral("17:03:09")) << c.Comment;
        EXPECT_EQ(p->LastFontSize, 40) << c.Comment;
        EXPECT_EQ(IniBytes(), before) << c.Comment;
        switch (c.End) {
        case eOk: QTest::mouseClick(dlg->btnOK, Qt::LeftButton); break;
        case eCancel: QTest::mouseClick(dlg->btnCancel, Qt::LeftButton); break;
        // Return and Escape are sent to a focused child so the dialog's own key handling decides
        // what happens.
        case eEnter: QTest::keyClick(dlg->chkIncreaseFont, Qt::Key_Return); break;
        case eEscape: QTest::keyClick(dlg->chkIncreaseFont, Qt::Key_Escape); break;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(!dlg.isNull() && dlg->isVisible(), c.Open) << c.Comment;
        // The monitor becomes known only when its section was written, so this tells whether
        // anything was saved.
        EXPECT_EQ(Mon[0]->MonitorIsKnown(), c.Saved) << c.Comment;
        if (c.Saved) {
            // Reading with a default of true means false can only come from a saved value.
            EXPECT_FALSE(Section(0).Read(QStringLiteral("RDigitalClockParams.AMPM"), true)) << c.Comment;
            EXPECT_FALSE(Section(0).Read(QStringLiteral("RDigitalClockParams.IncreaseFont"), true)) << c.Comment;
        }
        // Applied settings stay in the running clock.
        EXPECT_FALSE(p->Parameters.AMPM) << c.Comment;
        p->Stop();
        p.reset();
        // Destroying the plug-in also closes its dialog, so the guarded pointer is null.
        EXPECT_TRUE(dlg.isNull()) << c.Comment << ": the plug-in closes its dialog";
    }
}

// -------------------------------------------------------------------- fire

TEST_F(CpuEffects, FireAtDefaultsSimulatesHalfTheViewportAndEnlargesIt)
{
    std::unique_ptr<TPlgFireDoom> p = Create<TPlgFireDoom>(0);
    ASSERT_NE(p, nullptr);
    // The expected numbers below assume monitor 0's viewport is the full 1920 by 1080 screen.
    ASSERT_EQ(Mon[0]->ViewPortRect(), QRect(0, 0, 1920, 1080));
    // 33 ms is 1000 / 30 rounded down; fps 50 gives 20 ms in the dialog test.
    EXPECT_EQ(p->FrameTimer->interval(), 33);
    FillWindow();
    ASSERT_TRUE(p->Start());
    // Start draws a frame; stopping right after keeps that frame in place while it is checked.
    p->Stop();
    // Default render scale 0.5: 1920 * 0.5 = 960 and 1080 * 0.5 = 540.
    EXPECT_EQ(p->Animator()->RenderW(), 960);
    EXPECT_EQ(p->Animator()->RenderH(), 540);
    ASSERT_EQ(p->FrameBMP().Width(), 1920);
    ASSERT_EQ(p->FrameBMP().Height(), 1080);
    // The window holds the enlarged frame; its top is cold (black), its bottom row burns.
    QImage enlarged(1920, 1080, QImage::Format_RGB32);
    // The expected picture is made with the same linear enlargement from the animator's half-size
    // frame.
    Resample::EnlargeLinearInto(p->Animator()->Frame().Image(), enlarged);
    TDesktopWindow::FinishAll();
    const QImage& kept = Form->Window()->Image();
    int differ = 0;
    for (int y = 0; y < 1080; y += 7)
        for (int x = 0; x < 1920; x += 7)
            differ += (kept.pixel(x, y) & 0xFFFFFF) != (enlarged.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differ, 0);
    // Top centre is black and the bottom row's red exceeds 200.
    EXPECT_EQ(kept.pixel(960, 10) & 0xFFFFFF, 0u);
    EXPECT_GT(qRed(kept.pixel(960, 1079)), 200);
}

// After the first frame only the rows below the cold sky are enlarged and
// shown again; the window must still hold exactly the whole enlargement of
// every frame, also after something else drew over the sky and after the
// palette changed.
TEST_F(CpuEffects, FireRedrawsOnlyBelowItsColdSkyYetShowsEachWholeFrame)
{
    std::unique_ptr<TPlgFireDoom> p = Create<TPlgFireDoom>(1);
    ASSERT_NE(p, nullptr);
    FillWindow();
    ASSERT_TRUE(p->Start());
    // The timer is stopped so each frame below is drawn only by the loop.
    p->Stop();  // frames by hand from here
    const QRect vp = Mon[1]->ViewPortRect();
    QImage whole(vp.size(), QImage::Format_RGB32);
    int skippedRows = 0;
    for (int f = 1; f <= 40; ++f) {
        // A white rect painted over the sky at frame 12 must be covered again by later frames even
        // though the sky is not redrawn.
        if (f == 12) {
            // Another painter over the sky, shown at once.
            const QRect over(vp.left() + 40, vp.top() + 30, 300, 120);
            TCanvas& c = Form->Canvas();
            c.Brush.Style = bsSolid;
            c.Brush.Color = clWhite;
            c.FillRect(over);
            Form->Invalidate(over);
        }
        // Changing the colour temperature at frame 25 recolours the whole frame, sky rows
        // included.
        if (f == 25) {
            p->Parameters.ColorTemp = 0.2f;
            p->ApplyLiveSettings();
        }
        p->DrawNextFrame(nullptr);
        // ChangedTop is the first row the animator redrew; the largest seen across frames is kept.
        skippedRows = std::max(skippedRows, p->Animator()->ChangedTop());
        Resample::EnlargeLinearInto(p->Animator()->Frame().Image(), whole);
        TDesktopWindow::FinishAll();
        // Every frame the window must match the whole enlargement, not just the redrawn rows.
        ASSERT_EQ(PixelsDiffering(Form->Window()->Image(), vp, whole), 0) << "frame " << f;
    }
    // More than half the render height was skipped at least once, so the sky was not sent again.
    EXPECT_GT(skippedRows, p->Animator()->RenderH() / 2) << "the cold sky was not painted again";
}

TEST_F(CpuEffects, FireDialogLiveChangesApplyRestartsOkSavesCancelSavesNothing)
{
    {
        TIniFileEx ini = Section(0);
        // Render scale is stored as a percent: 25 reads back as 0.25.
        ini.Write(QStringLiteral("RFireDoomParams.Speed"), 4);
        ini.Write(QStringLiteral("RFireDoomParams.RenderScale"), 25);
    }
    struct TCase { const char* Comment; bool Ok; };
    // Ok runs first and restores the stored values at its end, so the Cancel case opens with the
    // same section.
    for (TCase c : {TCase{"Ok saves", true}, TCase{"Cancel saves nothing", false}}) {
        std::unique_ptr<TPlgFireDoom> p = Create<TPlgFireDoom>(0);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(p->Start());
        const RFireDoomParams opened = p->Parameters;
        EXPECT_EQ(opened.Speed, 4);
        EXPECT_FLOAT_EQ(opened.RenderScale, 0.25f);
        const QByteArray before = IniBytes();
        p->ShowEditorModal();
        QPointer<TfrmFireDoomEditor> dlg = p->Editor();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Fire (DOOM) Settings"));
        KeepScreenshot(dlg, QStringLiteral("fire-editor.png"));
        // Opening changes nothing.
        EXPECT_EQ(p->Parameters.Speed, 4) << c.Comment;
        // Colour temperature is not stored, so it keeps its default 0.85.
        EXPECT_FLOAT_EQ(p->Parameters.ColorTemp, 0.85f) << c.Comment;
        EXPECT_EQ(dlg->lblSpeed->text(), QStringLiteral("4"));
        EXPECT_EQ(dlg->lblRenderScale->text(), QStringLiteral("25%"));
        EXPECT_EQ(dlg->lblColorTemp->text(), QStringLiteral("0.85"));
        EXPECT_EQ(dlg->lblFPS->text(), QStringLiteral("30 fps"));
        // Live: colour temperature and frame rate reach the running fire at once.
        dlg->trkColorTemp->setValue(30);
        EXPECT_EQ(dlg->lblColorTemp->text(), QStringLiteral("0.30"));
        EXPECT_FLOAT_EQ(p->Animator()->ColorTemp(), 0.3f) << c.Comment;
        // The palette is recomputed at once when the temperature changes.
        EXPECT_EQ(GetBValue(p->Animator()->PaletteEntry(84)), 102) << c.Comment << ": the cool branch";
        dlg->trkFPS->setValue(50);
        EXPECT_EQ(p->FrameTimer->interval(), 20) << c.Comment;
        // Render scale only moves its label until Apply.
        dlg->trkRenderScale->setValue(40);
        EXPECT_EQ(dlg->lblRenderScale->text(), QStringLiteral("40%"));
        EXPECT_FLOAT_EQ(p->Parameters.RenderScale, 0.25f) << c.Comment;
        // A frame drawn after the slider moved still renders at 1920 * 0.25 = 480 wide.
        p->DrawNextFrame(nullptr);
        EXPECT_EQ(p->Animator()->RenderW(), 480) << c.Comment;
        QTest::mouseClick(dlg->btnApply, Qt::LeftButton);
        // Apply restarts at 0.4: 1920 * 0.4 = 768.
        EXPECT_EQ(p->Animator()->RenderW(), 768) << c.Comment << ": restarted at 0.4";
        EXPECT_EQ(p->Status(), asRunning) << c.Comment;
        EXPECT_EQ(IniBytes(), before) << c.Comment << ": Apply saves nothing";
        QTest::mouseClick(c.Ok ? dlg->btnOk : dlg->btnCancel, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dlg.isNull() || !dlg->isVisible()) << c.Comment;
        if (c.Ok) {
            // Values are saved in slider units: temperature 30, scale 40 percent, 50 fps.
            EXPECT_EQ(Section(0).Read(QStringLiteral("RFireDoomParams.ColorTemp"), 0), 30) << c.Comment;
            EXPECT_EQ(Section(0).Read(QStringLiteral("RFireDoomParams.RenderScale"), 0), 40) << c.Comment;
            EXPECT_EQ(Section(0).Read(QStringLiteral("RFireDoomParams.TargetFPS"), 0), 50) << c.Comment;
            // Back to the stored values for the Cancel case.
            TIniFileEx ini = Section(0);
            // The section is erased and the two original values written again.
            ini.EraseSection(Mon[0]->ID());
            ini.Write(QStringLiteral("RFireDoomParams.Speed"), 4);
            ini.Write(QStringLiteral("RFireDoomParams.RenderScale"), 25);
        } else {
            EXPECT_EQ(IniBytes(), before) << c.Comment;
            // Cancel saves nothing, but live changes already made stay in the running fire.
            EXPECT_FLOAT_EQ(p->Parameters.ColorTemp, 0.3f) << c.Comment << ": live values stay";
        }
        p->Stop();
    }
}

TEST_F(CpuEffects, FireOkOnAMonitorWithoutASectionCreatesIt)
{
    // SetUp forgot monitor 1's section, so it starts without one.
    ASSERT_FALSE(Mon[1]->MonitorIsKnown());
    std::unique_ptr<TPlgFireDoom> p = Create<TPlgFireDoom>(1);
    ASSERT_NE(p, nullptr);
    p->ShowEditorModal();
    QPointer<TfrmFireDoomEditor> dlg = p->Editor();
    ASSERT_NE(dlg, nullptr);
    dlg->trkCooling->setValue(8);  // not running: nothing live
    // Cooling stays at its prior value 3 because a stopped plug-in takes no live changes.
    EXPECT_EQ(p->Parameters.Cooling, 3);
    // Return on the slider acts as OK, saving and creating the section.
    QTest::keyClick(dlg->trkCooling, Qt::Key_Return);
    EXPECT_TRUE(Mon[1]->MonitorIsKnown());
    EXPECT_EQ(Section(1).Read(QStringLiteral("RFireDoomParams.Cooling"), 0), 8);
    // The unchanged render scale is saved too, as its default 50 percent.
    EXPECT_EQ(Section(1).Read(QStringLiteral("RFireDoomParams.RenderScale"), 0), 50);
}
