/*
 * Drives the reminder form tick by tick through its TimerTick method, with no real timer running,
 * and checks what it does at each time-up. The fixture builds a fresh form in SetUp and hands it
 * two callbacks that count time-ups and timer advances. Recording services and power requests
 * capture opened files, played tones and logind requests, and RecordingDialogs collects error
 * boxes, so each test reads them back after ticking. In every count below, one minute on the spin
 * edit equals 60 ticks.
 */
#include <gtest/gtest.h>

#include "FormReminder.h"
#include "QuillVcl/Visual/PathEdit.h"
#include "Vcl/Spin.h"
#include "library/FrameVCL/RecordingServices.h"
#include "support/RecordingDialogs.h"
#include "support/TestAppData.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

// The tone list for one beep; a time-up with Beep checked is expected to record it twice in a row
// (kOnce + kOnce).
const QList<ToneStep> kOnce = {{1000, 30}, {1200, 40}, {890, 25}, {760, 40}};

class ReminderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestAppData();
        TAppDataCore::EndInitialization();
        RecordingDialogs::Instance().Clear();
        R = std::make_unique<TfrmReminder>();
        // The second callback fires on every tick, even while the timer is disabled, so Advances
        // counts ticks rather than running seconds.
        R->Initialize([this](QObject*) { ++TimeUps; }, [this](QObject*) { ++Advances; });
    }
    void TearDown() override { R.reset(); }
    // Runs N ticks of the timer.
    void Tick(int N)
    {
        for (int i = 0; i < N; ++i) R->TimerTick();
    }

    // Declared before R, so these recorders are built before the form and destroyed after it.
    ScopedRecordingServices Services;
    RecordingPowerRequests Power;
    std::unique_ptr<TfrmReminder> R;
    int TimeUps = 0;
    int Advances = 0;
};

}  // namespace

TEST_F(ReminderTest, NothingFiresBeforeTheFirstStart)
{
    EXPECT_FALSE(R->TimerEnabled());
    // With the timer never started, 200 ticks give 200 advances but no time-up.
    Tick(200);
    R->btnStopClick();
    EXPECT_TRUE(TimeUps == 0 && R->windowTitle() == QStringLiteral("Timer disabled!") && Advances == 200)
        << TimeUps << " " << qPrintable(R->windowTitle());
    EXPECT_TRUE(R->edtPath->Path().endsWith(QStringLiteral("/Wake me up.mp3"))) << qPrintable(R->edtPath->Path());
}

TEST_F(ReminderTest, ActionsAtTimeUp)
{
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("wake up.mp3"));
    // Creates an empty file so that the file cases have an existing target to open.
    QFile(song).open(QIODevice::WriteOnly);
    struct Case {
        const char* Name;
        int Radio;  // 0 execute, 1 sleep, 2 shut down
        bool RunOnce;
        bool Beep;
        QString Path;
        bool StillRunning;     // the timer after the first time-up
        QStringList Power;     // logind requests
        QStringList Opened;    // files handed to the desktop
        int Boxes;             // error boxes
        int Tunes;
    } cases[] = {
        // Sleep stops the timer even when the action may repeat.
        {"sleep, repeat", 1, false, true, {}, false, {QStringLiteral("Suspend")}, {}, 0, 1},
        // Power-off through logind, never sent for real.
        {"shut down", 2, true, false, {}, false, {QStringLiteral("PowerOff")}, {}, 0, 0},
        // A file opened, the timer goes on for the next round.
        {"file, repeat", 0, false, true, song, true, {}, {song}, 0, 1},
        // No file: the error box.
        {"no file", 0, true, true, QStringLiteral(" "), false, {}, {}, 1, 1},
        // A missing file: reported, the timer keeps its state.
        {"missing file", 0, false, false, dir.filePath(QStringLiteral("gone.mp3")), true, {}, {}, 1, 0},
    };
    for (const Case& c : cases) {
        // Each case rebuilds the form through SetUp, which also clears the recorded dialog boxes;
        // the fixture's recorders outlive the form, so they are cleared by hand.
        R.reset();
        SetUp();
        TimeUps = 0;
        Power.Requests.clear();
        Services.Shell.Opened.clear();
        Services.Sound.Tones.clear();
        QRadioButton* radios[] = {R->radExecute, R->radSleep, R->radShutdown};
        radios[c.Radio]->setChecked(true);
        R->chkRunOnce->setChecked(c.RunOnce);
        R->chkBeep->setChecked(c.Beep);
        R->edtPath->SetPath(c.Path);
        R->spnTime->SetValue(1);
        R->btnStartClick();
        // One minute is 60 ticks, so exactly one time-up; TimeLeft back at 60 shows that the count
        // restarts after it, whether or not the timer stays enabled.
        Tick(60);
        const auto& boxes = RecordingDialogs::Instance().Boxes;
        EXPECT_TRUE(TimeUps == 1 && R->TimerEnabled() == c.StillRunning && Power.Requests == c.Power &&
                    Services.Shell.Opened == c.Opened && boxes.size() == c.Boxes &&
                    Services.Sound.Tones.size() == c.Tunes && R->TimeLeft() == 60)
            << c.Name << ": ups " << TimeUps << " running " << R->TimerEnabled() << " power "
            << qPrintable(Power.Requests.join(QLatin1Char(','))) << " opened " << Services.Shell.Opened.size()
            << " boxes " << boxes.size() << " tunes " << Services.Sound.Tones.size();
        // Only the first recorded tone list is compared, and it must hold the beep pattern twice.
        if (c.Tunes) { EXPECT_EQ(Services.Sound.Tones[0], kOnce + kOnce) << c.Name; }
    }
}

TEST_F(ReminderTest, OneMinuteRepeatsEvery60Ticks)
{
    R->radExecute->setChecked(true);
    R->edtPath->SetPath(QString());
    R->chkRunOnce->setChecked(false);
    R->chkBeep->setChecked(false);
    R->spnTime->SetValue(1);
    R->btnStartClick();
    struct Step {
        int Ticks;
        int TimeUps;
    } steps[] = {{59, 0}, {1, 1}, {59, 1}, {1, 2}, {60, 3}};
    // Tick counts add up: after 60, 120 and 180 ticks in total the time-ups reach 1, 2 and 3, and
    // 59 ticks always fall one short.
    for (const Step& s : steps) {
        Tick(s.Ticks);
        EXPECT_EQ(TimeUps, s.TimeUps) << "after " << s.Ticks << " more ticks";
    }
    EXPECT_TRUE(R->TimerEnabled());
}

TEST_F(ReminderTest, NewMinutesRestartTheCount)
{
    R->spnTime->SetValue(5);
    R->btnStartClick();
    Tick(100);
    // Five minutes is 300 seconds; 100 ticks leave 200.
    EXPECT_EQ(R->TimeLeft(), 200);
    R->spnTime->SetValue(2);
    // Changing the minutes while running restarts the count at 2 × 60 = 120 without stopping the
    // timer.
    EXPECT_TRUE(R->TimeLeft() == 120 && R->TimerEnabled()) << R->TimeLeft();
    EXPECT_TRUE(R->windowTitle().startsWith(QStringLiteral("Reminder in "))) << qPrintable(R->windowTitle());
    R->btnStopClick();
    R->btnResetClick();
    // Stop, then Reset, keeps the latest minutes value of 120 and leaves the timer off.
    EXPECT_TRUE(R->TimeLeft() == 120 && !R->TimerEnabled() && R->windowTitle() == QStringLiteral("Timer disabled!"));
}

TEST_F(ReminderTest, ReminderTextIsShownWithoutADesktopWindow)
{
    R->radExecute->setChecked(true);
    // A path of one space counts as no file, so at time-up the form shows its text window instead.
    R->edtPath->SetPath(QStringLiteral(" "));
    R->spnTime->SetValue(1);
    R->btnStartClick();
    Tick(60);
    QWidget* w = R->TextWindow();
    ASSERT_NE(w, nullptr);
    auto* label = qobject_cast<QLabel*>(w);
    EXPECT_TRUE(label && label->text() == QStringLiteral("Reminder!") && w->isVisible() &&
                w->windowFlags().testFlag(Qt::WindowTransparentForInput));
    // Switching the radio button updates grpExecute at once, with no tick needed.
    EXPECT_TRUE(R->grpExecute->isEnabled());
    R->radSleep->setChecked(true);
    EXPECT_FALSE(R->grpExecute->isEnabled()) << "the file group only for \"Execute a file\"";
}
