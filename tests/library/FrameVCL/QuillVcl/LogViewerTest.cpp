// The log viewer, its verbosity filter and the RTF export.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <thread>

#include "Platform/DateTime.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/LogFilter.h"
#include "QuillVcl/Common/LogViewer.h"
#include "QuillVcl/Common/RtfWriter.h"
#include "QuillVcl/Visual/INIFile.h"
#include "support/ErrorOf.h"
#include "support/TestAppData.h"
#include "support/EventLimit.h"

namespace {

// Each test gets a new viewer with a fixed font, a white window colour and a 400x230 size, so row
// counts, column widths and DarkColors are predictable; copy commands go to FClip instead of the
// system clipboard.
class LogViewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetClipboardWriter([this](const QString& t) { FClip.append(t); });
        FViewer.setFont(QFont(QStringLiteral("Sans"), 10));
        QPalette light;
        light.setColor(QPalette::Window, Qt::white);
        FViewer.setPalette(light);
        FViewer.resize(400, 230);
        FViewer.show();
    }
    void TearDown() override { SetClipboardWriter(nullptr); }
    // The viewer's own log; each line added to it updates the viewer's counts at once in these
    // tests.
    TRamLog* Log() { return FViewer.RamLog(); }

    QStringList FClip;
    TLogViewer FViewer;
};

TEST_F(LogViewer, VisibleRowsFollowTheHeight)
{
    EXPECT_EQ(FViewer.VisibleRows(), 9);  // trunc(230 / 22) - 1
    FViewer.resize(400, 30);
    EXPECT_EQ(FViewer.VisibleRows(), 1);  // never fewer than one
    FViewer.resize(400, 66);
    // 66 / 22 = 3 rows, minus one gives 2.
    EXPECT_EQ(FViewer.VisibleRows(), 2);
}

TEST_F(LogViewer, ScrollBarOnlyWhenLinesDoNotFit)
{
    FViewer.SetVerbosity(lvInfos);
    for (int i = 0; i < 5; ++i) Log()->AddInfo(QStringLiteral("line %1").arg(i));
    Log()->AddHint(QStringLiteral("hidden"));  // below the verbosity
    // Only the five info lines are counted; the hint is below lvInfos.
    EXPECT_EQ(FViewer.FilteredRowCount(), 5);
    EXPECT_TRUE(FViewer.ScrollBar()->isHidden());
    EXPECT_EQ(FViewer.ScrollBar()->value(), 0);
    EXPECT_EQ(FViewer.RowLine(4)->Msg, "line 4");
    // A row past the last filtered line gives nullptr.
    EXPECT_EQ(FViewer.RowLine(5), nullptr);

    for (int i = 5; i < 20; ++i) Log()->AddInfo(QStringLiteral("line %1").arg(i));
    EXPECT_FALSE(FViewer.ScrollBar()->isHidden());
    EXPECT_EQ(FViewer.ScrollBar()->maximum(), 11);
    EXPECT_EQ(FViewer.ScrollBar()->value(), 11);  // auto-scroll keeps the newest in view
    EXPECT_EQ(FViewer.RowLine(0)->Msg, "line 11");
    EXPECT_EQ(FViewer.RowLine(8)->Msg, "line 19");

    FViewer.SetAutoScroll(false);
    FViewer.ScrollBar()->setValue(3);
    EXPECT_EQ(FViewer.RowLine(0)->Msg, "line 3");
    // With auto-scroll off a new line only extends the range and leaves the top row as it was.
    Log()->AddInfo(QStringLiteral("line 20"));
    EXPECT_EQ(FViewer.RowLine(0)->Msg, "line 3");  // stays where the user put it
}

TEST_F(LogViewer, CountsFollowRemovedAndMovedLines)
{
    FViewer.SetVerbosity(lvInfos);
    for (int i = 0; i < 30; ++i) Log()->AddInfo(QStringLiteral("a%1").arg(i));
    EXPECT_EQ(FViewer.FilteredRowCount(), 30);
    Log()->Clear();
    EXPECT_EQ(FViewer.FilteredRowCount(), 0);
    EXPECT_EQ(FViewer.RowLine(0), nullptr);
    for (int i = 0; i < 3; ++i) Log()->AddInfo(QStringLiteral("b%1").arg(i));
    EXPECT_EQ(FViewer.FilteredRowCount(), 3);
    EXPECT_EQ(FViewer.RowLine(2)->Msg, "b2");
    // Lines moved out (as by an overflow save), then new ones: a full recount.
    std::unique_ptr<TAbstractLogLines> moved = Log()->Lines()->SnapshotAndClear();
    Log()->AddInfo("c0");
    EXPECT_EQ(FViewer.FilteredRowCount(), 1);
    EXPECT_EQ(FViewer.RowLine(0)->Msg, "c0");
    // The lines come back in front: counted again, newest still last.
    Log()->Lines()->MoveLinesFrom(*moved, true);
    // After moving the old lines in front, Populate rebuilds the view: the three b lines come
    // before c0, which is therefore row 3.
    FViewer.Populate();
    EXPECT_EQ(FViewer.FilteredRowCount(), 4);
    EXPECT_EQ(FViewer.RowLine(3)->Msg, "c0");
    FViewer.SetVerbosity(lvErrors);
    // None of the remaining lines is an error, so the count drops to 0.
    EXPECT_EQ(FViewer.FilteredRowCount(), 0);
}

TEST_F(LogViewer, VerbosityFiltersCountAndRows)
{
    // One line per level from lowest to highest, so with everything shown row 0 is the debug line.
    for (int l = LogVerbLvlFirst; l <= LogVerbLvlLast; ++l) {
        TLogVerbLvl level = TLogVerbLvl(l);
        switch (level) {
        case lvDebug: Log()->AddDebug("d"); break;
        case lvVerbose: Log()->AddVerb("v"); break;
        case lvHints: Log()->AddHint("h"); break;
        case lvInfos: Log()->AddInfo("i"); break;
        case lvImportant: Log()->AddImpo("m"); break;
        case lvWarnings: Log()->AddWarn("w"); break;
        case lvErrors: Log()->AddError("e"); break;
        }
    }
    int changes = 0;
    // Two events in all: setting lvDebug counts as a change, so the starting verbosity is some
    // other level.
    QObject::connect(&FViewer, &TLogViewer::VerbChanged, [&] { ++changes; });
    FViewer.SetVerbosity(lvDebug);
    EXPECT_EQ(FViewer.Count(), 7);
    EXPECT_EQ(FViewer.RowLine(0)->Msg, "d");
    FViewer.SetVerbosity(lvErrors);
    EXPECT_EQ(FViewer.Count(), 1);
    EXPECT_EQ(FViewer.RowLine(0)->Msg, "e");
    EXPECT_EQ(FViewer.RowLine(1), nullptr);
    FViewer.SetVerbosity(lvErrors);  // unchanged: no event
    EXPECT_EQ(changes, 2);
}

TEST_F(LogViewer, CopyFilteredUnfilteredAndCurrentLine)
{
    FViewer.SetVerbosity(lvInfos);
    Log()->AddDebug("debug");
    Log()->AddInfo("info");
    Log()->AddError("error");
    FViewer.CopyVisible();
    FViewer.CopyAll();
    FViewer.CopyCurLine();  // nothing selected: nothing copied
    FViewer.SetSelectedRow(1);
    FViewer.CopyCurLine();
    // CopyVisible leaves out the debug line, CopyAll keeps it; lines are joined by CRLF with no
    // trailing break. Selected row 1 counts filtered rows, so it is "error".
    EXPECT_EQ(FClip, (QStringList{"info\r\nerror", "debug\r\ninfo\r\nerror", "error"}));
}

TEST_F(LogViewer, TimeColumnWithoutDate)
{
    Log()->AddInfo("x");
    FViewer.SetVerbosity(lvDebug);
    EXPECT_EQ(FViewer.ColCount(), 1);
    EXPECT_EQ(FViewer.CellText(0, FViewer.RowLine(0)), "x");
    FViewer.SetShowTime(true);
    EXPECT_EQ(FViewer.ColCount(), 2);
    const PLogLine line = FViewer.RowLine(0);
    // The time cell is a leading space and the time as hh:mm.
    EXPECT_EQ(FViewer.CellText(0, line), " " + QDateTimeFromDateTime(line->Time).toString("hh:mm"));
    EXPECT_EQ(FViewer.CellText(1, line), "x");
    EXPECT_EQ(ErrorOf([&] { FViewer.CellText(2, line); }), "GridDrawCell: Invalid column index");
    EXPECT_GT(FViewer.ColWidth(0), 0);
    // The two columns plus one pixel fill the viewer's width.
    EXPECT_EQ(FViewer.ColWidth(0) + FViewer.ColWidth(1) + 1, FViewer.width());
    FViewer.SetShowDate(true);
    EXPECT_TRUE(FViewer.CellText(0, line).endsWith(" " + QDateTimeFromDateTime(line->Time).toString("hh:mm")));
    // With the date shown the date precedes the time, making the cell longer than the six
    // characters of " hh:mm".
    EXPECT_GT(FViewer.CellText(0, line).size(), 6);
}

TEST_F(LogViewer, ColoursOfBothSets)
{
    struct Row {
        TLogVerbLvl level;
        TColor bright, dark;
    };
    // TColor is 0xBBGGRR: warnings' 0x0078FF is red 255, green 120, blue 0, as the RTF colour
    // table below shows. The dark set lightens the greys and turns black info text white.
    const Row rows[] = {
        {lvDebug, 0x909090, 0x909090},    {lvVerbose, 0x808080, 0xB0B0B0}, {lvHints, 0x707070, 0xC0C0C0},
        {lvInfos, 0x000000, 0xFFFFFF},    {lvImportant, 0x0099CC, 0x99CCFF}, {lvWarnings, 0x0078FF, 0x0078FF},
        {lvErrors, 0x0000FF, 0x0000FF},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(TLogViewer::Verbosity2Color(r.level, false), r.bright) << r.level;
        EXPECT_EQ(TLogViewer::Verbosity2Color(r.level, true), r.dark) << r.level;
    }
    EXPECT_EQ(ErrorOf([] { TLogViewer::Verbosity2Color(TLogVerbLvl(7), false); }), "Verbosity2Color: Invalid log verbosity level");
    EXPECT_FALSE(FViewer.DarkColors());
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    FViewer.setPalette(dark);
    // DarkColors follows the palette's window colour, and a dark grey switches it on.
    EXPECT_TRUE(FViewer.DarkColors());
}

TEST_F(LogViewer, RtfOfAThreeLineLog)
{
    Log()->AddInfo("Hello {world}");
    Log()->AddWarn("Caf\u00e9 C:\\path", true);
    Log()->AddError(QString::fromUtf8("\u4e2d\uff21\tend"));
    QTemporaryDir dir;
    const QString file = dir.filePath("log.rtf");
    FViewer.SaveAsRtf(file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray expected =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Sans;}}\r\n"
        "{\\colortbl ;\\red0\\green0\\blue0;\\red255\\green120\\blue0;\\red255\\green0\\blue0;}\r\n"
        "\\pard\\f0\\fs20\r\n"
        "\\cf1\\b0 Hello \\{world\\}\\par\r\n"
        "\\cf2\\b Caf\\u233? C:\\\\path\\par\r\n"
        "\\cf3\\b0 \\u20013?\\u-223?\\tab end\\par\r\n"
        "}\r\n";
    EXPECT_EQ(f.readAll(), expected);
    EXPECT_EQ(ErrorOf([&] { FViewer.SaveAsRtf(QString()); }), "SaveAsRtf: FullPath parameter cannot be empty");
}

TEST_F(LogViewer, FilterFollowsTheViewerAndTheUser)
{
    // The link works both ways: SetLog takes the viewer's level, moving the track bar sets the
    // viewer, and setting the viewer moves the track bar.
    TLogVerbFilter filter;
    FViewer.SetVerbosity(lvWarnings);
    filter.SetLog(&FViewer);
    EXPECT_EQ(filter.Verbosity(), lvWarnings);
    EXPECT_EQ(filter.VerboLabel->text(), "Verbosity: Warnings");
    filter.TrackBar()->setValue(int(lvInfos));  // the user moves it
    EXPECT_EQ(FViewer.Verbosity(), lvInfos);
    EXPECT_EQ(filter.VerboLabel->text(), "Verbosity: Info");
    FViewer.SetVerbosity(lvErrors);
    EXPECT_EQ(filter.TrackBar()->value(), int(lvErrors));
    // lvDebug only with ShowDebugMsg; the viewer keeps its own level.
    FViewer.SetVerbosity(lvDebug);
    EXPECT_EQ(FViewer.Verbosity(), lvDebug);
    // While debug messages are off the bar starts at 1, so it cannot show lvDebug even though the
    // viewer keeps that level.
    EXPECT_EQ(filter.TrackBar()->minimum(), 1);
    filter.SetShowDebugMsg(true);
    EXPECT_EQ(filter.TrackBar()->minimum(), 0);
}

TEST(LogViewerExternal, WorkerThreadsRefreshAnExternalLogSafely)
{
    auto external = std::make_unique<TRamLog>(false, nullptr, true);
    {
        TLogViewer viewer;
        viewer.resize(400, 230);
        viewer.AssignExternalRamLog(external.get());
        viewer.SetVerbosity(lvDebug);
        std::vector<std::thread> workers;
        // Four threads add 1000 hints each; the loop below processes events until the viewer has
        // counted all 4000 or kEventLimitMs runs out.
        for (int t = 0; t < 4; ++t)
            workers.emplace_back([log = external.get(), t] {
                for (int i = 0; i < 1000; ++i) log->AddHint(QStringLiteral("w%1 %2").arg(t).arg(i));
            });
        for (auto& w : workers) w.join();
        QElapsedTimer timer;
        timer.start();
        while (viewer.FilteredRowCount() < 4000 && timer.elapsed() < kEventLimitMs) QCoreApplication::processEvents();
        EXPECT_EQ(viewer.FilteredRowCount(), 4000);
        EXPECT_NE(viewer.RowLine(8), nullptr);
        // The viewer goes away with a refresh still queued by a worker.
        std::thread late([log = external.get()] { log->AddInfo("late"); });
        late.join();
    }
    QCoreApplication::processEvents();  // the queued refresh finds no viewer
    external->AddInfo("after");          // and the log has no observer left
    // 4000 hints plus "late" and "after" make 4002; counting from lvDebug includes them all.
    EXPECT_EQ(external->Count(false, lvDebug), 4002);
    EXPECT_EQ(ErrorOf([] { TLogViewer v; v.AssignExternalRamLog(nullptr); }),
              "AssignExternalRamLog: ExternalLog parameter cannot be nil");
}

TEST_F(LogViewer, PopUpShowsTheWindow)
{
    QWidget window;
    // The parent window is the one PopUpWindow acts on: it shows it and brings it back from
    // minimised, but does nothing once SetFormDestroying(true) is set.
    TLogViewer* inside = new TLogViewer(&window);
    EXPECT_TRUE(window.isHidden());
    inside->PopUpWindow();
    EXPECT_TRUE(window.isVisible());
    window.showMinimized();
    inside->PopUpWindow();
    EXPECT_FALSE(window.isMinimized());
    inside->SetFormDestroying(true);
    window.hide();
    inside->PopUpWindow();
    EXPECT_TRUE(window.isHidden());
}

}  // namespace

namespace {

TEST(LogViewerIni, FullFormStateKeepsTheVerbosity)
{
    TestAppData();
    QWidget form;
    form.setObjectName("frmWithLog");
    auto* viewer = new TLogViewer(&form);
    viewer->setObjectName("LogView");
    viewer->SetVerbosity(lvImportant);
    {
        TIniFileVCL ini("frmWithLog");
        // asFull saves the viewer's verbosity under its object name; the braces end each
        // TIniFileVCL before the file is read again.
        ini.SaveForm(&form, asFull);
    }
    TIniFileEx check("frmWithLog", TAppDataCore::IniFile());
    // The default of -1 tells a missing key apart from any level.
    EXPECT_EQ(check.Read(QString("LogView"), -1), int(lvImportant));
    EXPECT_FALSE(check.ValueExists(QString("LogScrollBar")));  // its parts are not walked
    viewer->SetVerbosity(lvDebug);
    {
        TIniFileVCL ini("frmWithLog");
        ini.LoadForm(&form, asFull);
    }
    // Loading the form replaces lvDebug with the saved lvImportant.
    EXPECT_EQ(viewer->Verbosity(), lvImportant);
}

}  // namespace
