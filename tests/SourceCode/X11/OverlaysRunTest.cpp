// The overlays in the running program: the monitor menu's checks follow the
// loaded settings, an editor's OK draws the calendar over the wallpaper,
// and the program closes in order with an editor open. Each case runs in a
// child process against the shared test X server.
#include "Overlays/FormCalendarEdt.h"
#include "MainForm.h"
#include "ProgramRun.h"
#include "QuillCore/INIFile.h"
#include "Overlays/VmMonitorOverlays.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "VmMonitors.h"
#include "Platform/MainThread.h"
#include "support/InsideABox.h"
#include "support/WaitUntil.h"

#include <QCheckBox>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QFile>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace ProgramRun;

namespace {

// The same variable name is handed both to RegisterChildScenarios and to the OverlaysRun fixture,
// so the two must stay in step.
constexpr const char* kChildVar = "VELORA_OVERLAYS_CHILD";

// dynamic_cast yields null when the monitor's overlays are of another type, which MenuChecks and
// EditorOkDrawsTheCalendar assert against before using them.
TMonitorOverlays* OverlaysOf(TVmMonitorEx* M)
{
    return dynamic_cast<TMonitorOverlays*>(M->Overlays());
}

// Opens the monitor menu of M's tile as a right click does, then closes it.
void OpenMonitorMenu(TVmMonitorEx* M)
{
    // The tile is reached as a QWidget so its customContextMenuRequested signal can be emitted
    // directly, with no mouse event; (2, 2) is a point in tile coordinates.
    auto* tile = dynamic_cast<QWidget*>(M->VisMonitor());
    ASSERT_NE(tile, nullptr);
    emit tile->customContextMenuRequested(QPoint(2, 2));
    // The check marks are read after the menu is hidden, so they must have been set by the
    // signal's handler and not by showing the menu.
    frmVelora->PopupMonitor->hide();
}

const ChildScenarioMap& Scenarios()
{
    // Built once; each key is a scenario name and its value is the body a child process runs for
    // it.
    static const ChildScenarioMap s = {
        {"MenuChecks", [] {
             // Overlays are installed and the INI made before Run starts the program, since the
             // cases depend on the overlay type and the monitor's INI.
             InstallMonitorOverlays();
             MakeIni();
             Run({MakePicture(QStringLiteral("a.jpg"), Qt::darkGreen)}, [] {
                 TVmMonitorEx* m = VisibleMonitors().value(0);
                 ASSERT_NE(m, nullptr);
                 ASSERT_NE(OverlaysOf(m), nullptr) << "the installed overlays";
                 const struct {
                     const char* Comment;
                     bool Calendar, Hardware, Name;
                 } cases[] = {
                     {"nothing shown", false, false, false},
                     {"calendar", true, false, false},
                     {"hardware", false, true, false},
                     {"file name", false, false, true},
                     {"all three", true, true, true},
                 };
                 // Each case writes all three settings, reloads them and reopens the menu; for
                 // "hardware" it writes calendar false, HardwSpecs.Show true and ShowWallName
                 // false, so only mnuHardware should be checked.
                 for (const auto& c : cases) {
                     // A fresh INI handle per case, released by the unique_ptr at the end of each
                     // pass.
                     std::unique_ptr<TIniFileEx> ini = m->OpenIni();
                     RCalendarSettings cal;
                     cal.Show = c.Calendar;
                     cal.Save(*ini);
                     ini->Write(QStringLiteral("HardwSpecs.Show"), c.Hardware);
                     ini->Write(QStringLiteral("OverlayText ShowWallName"), c.Name);
                     // Load has to follow the writes, or the menu would show the previous case's
                     // settings.
                     m->Overlays()->Load(*ini);
                     OpenMonitorMenu(m);
                     EXPECT_EQ(frmVelora->mnuCalendar->isChecked(), c.Calendar) << c.Comment;
                     EXPECT_EQ(frmVelora->mnuHardware->isChecked(), c.Hardware) << c.Comment;
                     EXPECT_EQ(frmVelora->mnuFileName->isChecked(), c.Name) << c.Comment;
                 }
             });
         }},
        {"EditorOkDrawsTheCalendar", [] {
             InstallMonitorOverlays();
             MakeIni();
             Run({MakePicture(QStringLiteral("b.jpg"), Qt::darkBlue, QSize(1280, 720))}, [] {
                 TVmMonitorEx* m = VisibleMonitors().value(0);
                 ASSERT_NE(m, nullptr);
                 TMonitorOverlays* ov = OverlaysOf(m);
                 ASSERT_NE(ov, nullptr);
                 ASSERT_TRUE(m->ViewportBMP);
                 // copy() gives the reference image its own pixels, so later drawing into
                 // ViewportBMP leaves it unchanged.
                 const QImage before = m->ViewportBMP->Image().copy();
                 m->ShowCalendarSettings();
                 QPointer<TfrmCalendarEdt> form = ov->CalendarEditor();
                 ASSERT_TRUE(form);
                 form->chkShow->setChecked(true);
                 form->chkSolidBkg->setChecked(true);
                 // Read before OK so the redraw can be shown to add no decode on the window
                 // thread.
                 const int64_t decodes = WindowThreadDecodes();
                 QTest::mouseClick(form->btnOk, Qt::LeftButton);
                 // The QPointer turns null once the form is destroyed, which is how closing is
                 // detected.
                 ASSERT_TRUE(WaitUntil([&] { return form.isNull(); }, kEventLimitMs)) << "the editor closes after OK";
                 EXPECT_TRUE(ov->CalendarShown());
                 EXPECT_TRUE(m->OpenIni()->Read(QStringLiteral("Calendar.Show"), false)) << "saved in the section";
                 // The solid grid (button face) lies over the picture at 3 % / 3 %
                 // once the picture, decoded on a worker, is drawn anew.
                 const auto at = [&](const QImage& i) {
                     // Samples 3 % of width plus 12 px and 3 % of height plus 200 px; for a
                     // 1280×720 image that is qRound(38.4) + 12 = 50 and qRound(21.6) + 200 = 222.
                     return i.pixel(qRound(i.width() * 0.03) + 12, qRound(i.height() * 0.03) + 200);
                 };
                 EXPECT_TRUE(WaitUntil([&] { return at(m->ViewportBMP->Image()) != at(before); }, kEventLimitMs));
                 // Compares with today as Now() floored to a whole day.
                 EXPECT_EQ(ov->DrawnDay(), std::floor(Now()));
                 EXPECT_EQ(WindowThreadDecodes(), decodes) << "the picture was decoded on the window thread";
                 // A refresh whose picture comes while a box is open is drawn once
                 // the box's caller returned.
                 bool drawn = false, drawnUnderBox = true;
                 // The lambda runs while a box is open; the result says whether that happened and
                 // is asserted true below.
                 const bool boxed = InsideABox([&] {
                     m->RefreshAfterOverlayChange([&] { drawn = true; });
                     // Waiting until no fit runs and then running queued calls gives the refresh
                     // every chance to draw under the box, so drawnUnderBox staying false shows it
                     // was held back.
                     ASSERT_TRUE(WaitUntil([] { return TWallpaperBase::FitsRunning() == 0; }, kEventLimitMs));
                     RunQueuedCalls();
                     drawnUnderBox = drawn;
                 });
                 ASSERT_TRUE(boxed);
                 EXPECT_FALSE(drawnUnderBox) << "drawn under the box";
                 // Once InsideABox has returned, the held-back draw must still arrive.
                 EXPECT_TRUE(WaitUntil([&] { return drawn; }, kEventLimitMs));
             });
         }},
        {"ClosesWithAnEditorOpen", [] {
             InstallMonitorOverlays();
             MakeIni();
             Run({MakePicture(QStringLiteral("c.jpg"), Qt::darkRed)}, [] {
                 TVmMonitorEx* m = VisibleMonitors().value(0);
                 ASSERT_NE(m, nullptr);
                 // The body ends with both editors open, so the program's normal close has to deal
                 // with them.
                 m->ShowHardwareSettings();
                 m->ShowOverlayTextSettings();
                 ASSERT_NE(OverlaysOf(m)->HardwareEditor(), nullptr);
                 ASSERT_NE(OverlaysOf(m)->TextEditor(), nullptr);
             });
         }},
        {"SigTermWithEditorsOpen", [] {
             InstallMonitorOverlays();
             MakeIni();
             Run({MakePicture(QStringLiteral("d.jpg"), Qt::darkCyan)}, [] {
                 TVmMonitorEx* m = VisibleMonitors().value(0);
                 ASSERT_NE(m, nullptr);
                 m->ShowCalendarSettings();
                 m->ShowHardwareSettings();
                 m->ShowOverlayTextSettings();
                 ASSERT_NE(OverlaysOf(m)->CalendarEditor(), nullptr);
                 ::kill(::getpid(), SIGTERM);  // log-out with the three editors open
             }, false);
             // Run gets false only in this scenario; after the SIGTERM the main form must be gone.
             EXPECT_EQ(frmVelora, nullptr);
             // Both sections in the settings file show that state was saved on the SIGTERM path.
             QFile ini(AppDataDir() + QStringLiteral("Velora Wallpaper.ini"));
             ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
             const QByteArray text = ini.readAll();
             for (const char* section : {"[SpecialSettings]", "[frmVelora]"})
                 EXPECT_TRUE(text.contains(section)) << section << "\n" << text.constData();
         }},
    };
    return s;
}

// The const bool makes the registration happen during static initialization, before any test runs.
const bool kRegistered = RegisterChildScenarios("OverlaysChild", kChildVar, Scenarios);

class OverlaysRun : public ProgramRunTest {
protected:
    // Passes the same child name and variable as the registration above.
    OverlaysRun() : ProgramRunTest("OverlaysChild", kChildVar) {}
};

}  // namespace

// Each test hands one scenario name to ExpectPasses; the names must match the keys in Scenarios().
TEST_F(OverlaysRun, MonitorMenuChecksFollowTheLoadedSettings) { ExpectPasses("MenuChecks"); }
TEST_F(OverlaysRun, CalendarEditorOkDrawsOverTheWallpaper) { ExpectPasses("EditorOkDrawsTheCalendar"); }
TEST_F(OverlaysRun, ProgramClosesWithEditorsOpen) { ExpectPasses("ClosesWithAnEditorOpen"); }
TEST_F(OverlaysRun, SigTermWithEditorsOpenExitsZeroAndSaves) { ExpectPasses("SigTermWithEditorsOpen"); }
