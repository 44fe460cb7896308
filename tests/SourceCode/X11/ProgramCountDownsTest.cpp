// The whole program in a child process, on the shared test X server's
// monitors: a stress of the count-downs. One-second count-downs on every
// monitor while panics come and go, stills and a video are handed over, the
// span style changes, a tile's next button and the effect chooser are used
// and boxes open, the CPU load crosses the power gate's threshold, with a
// large JPEG and damaged files in the playlist. Every count-down that runs
// must bring a change or tell on its ring that the gate postponed it; every
// ring shows whether its count-down runs; every way out of the panic
// picture brings back each count-down that ran before it.
#include "EffectEditors.h"
#include "FormMultimonCfg.h"
#include "FormPlaylist.h"
#include "FormWallType.h"
#include "MainForm.h"
#include "PluginBase.h"
#include "ProgramRun.h"
#include "VmMonitorVis.h"
#include "VmMonitors.h"
#include "VmPlayList.h"
#include "Platform/AudioOut.h"
#include "Platform/Dialogs.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/LogRam.h"
#include "QuillVcl/Common/IniFile.h"
#include "QuillVcl/Common/PowerSettings.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/CountDown.h"
#include "QuillVcl/Visual/RadioButton.h"
#include "support/AnimFiles.h"
#include "support/ChildProcess.h"
#include "support/QtBoxes.h"
#include "support/ServiceSwap.h"
#include "support/TestPictures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTimer>
#include <gtest/gtest.h>
#include <iterator>

namespace {

constexpr const char* kChildVar = "VELORA_COUNTDOWNS_CHILD";
// The count-downs' start value, and how long one may run without a change
// (a full-size decode of the large JPEG on a loaded machine included).
constexpr quint32 kCycleMs = 1000;
constexpr qint64 kStallMs = 6000;

// Each kind of step several times, in every span style; a panic is left at
// the next step, by each of its ways in turn. 10 turns the CPU load above
// the power gate's threshold and back; 9 opens a box for a second; the step
// after a panic leaves it (its number is not read).
constexpr int kScript[] = {3, 10, 0, 0, 5, 9, 10, 2, 0, 0, 9, 6, 0, 0, 5, 4,
                           10, 0, 0, 1, 8, 3, 10, 0, 0, 7, 9, 0, 0, 8, 3, 0};
constexpr int kSteps = int(std::size(kScript)) + 6;

// The script's length on a quiet machine, at most: every step's pause, a
// busy CPU held longer than a stall, a box open for a second, the quiet end.
constexpr qint64 ScriptMs()
{
    qint64 ms = 4 * kCycleMs;
    for (int i = 0; i < kSteps; ++i) {
        const int op = kScript[i % std::size(kScript)];
        ms += op == 10 ? kStallMs + 1500 : 800;
        if (op == 9)
            ms += 1000;
    }
    return ms;
}
// The run may take five times its script on a busy machine, after the start.
constexpr int kStressLimitMs = int(ProgramRun::kScenarioLimitMs + 5 * ScriptMs());

using namespace ProgramRun;

TPluginBaseStatic* Still(TVmMonitorEx* M) { return dynamic_cast<TPluginBaseStatic*>(M->PluginObj()); }

bool CountDownRuns(TVmMonitorEx* M)
{
    TPluginBaseStatic* s = Still(M);
    return s && s->CntDown && s->CntDown->Enabled();
}

QString Name(TVmMonitorEx* M)
{
    TWallpaper* w = M->Wallpaper();
    return M->ID() + QStringLiteral(" (") + (M->PluginObj() ? M->PluginObj()->Name() : QStringLiteral("no effect")) +
           QStringLiteral(", ") + (w ? QFileInfo(w->FilePath()).fileName() : QStringLiteral("no item")) +
           QStringLiteral(")");
}

// Watches every visible monitor: one whose count-down runs (no panic
// picture, no box open) must change its item within kStallMs, not counting
// the time the pictures of the last change still decode.
class StallWatch {
public:
    StallWatch()
    {
        FClock.start();
        FTimer.setInterval(50);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Look(); });
        FTimer.start();
    }
    void Look()
    {
        TMonitorsEx* list = frmVelora ? frmVelora->Monitors() : nullptr;
        if (!list)
            return;
        // Time the event loop was blocked (a large decode on a loaded
        // machine) is no time a count-down had to fire in.
        const qint64 real = FClock.elapsed();
        FNow += std::min<qint64>(real - FLast, 200);
        FLast = real;
        const qint64 now = FNow;
        // A change waits for the pictures the last one brought: their
        // decodes (long on a loaded machine) are no stall, up to the limit.
        bool coming = false;
        for (int i = 0; i < list->Count(); ++i)
            if (TPluginBaseStatic* s = list->Items(i)->Visible() ? Still(list->Items(i)) : nullptr)
                coming = coming || s->PictureStillComing();
        if (!coming)
            FComingSince = -1;
        else if (FComingSince < 0)
            FComingSince = now;
        const bool waitsForPictures = coming && now - FComingSince < kEventLimitMs;
        for (int i = 0; i < list->Count(); ++i) {
            TVmMonitorEx* m = list->Items(i);
            const QString id = m->ID();
            RSeen& seen = FSeen[id];
            TPluginBaseStatic* still = m->Visible() && !m->InPanic() ? Still(m) : nullptr;
            // The ring tells the truth: turning while the count-down runs, the
            // play sign while it is stopped (a click on it toggles).
            if (still && still->aciCountDown && still->aciCountDown->Animate() != still->CntDown->Enabled() &&
                !seen.RingTold) {
                seen.RingTold = true;
                Stalls << QStringLiteral("%1 s: the ring of %2 shows %3 while its count-down %4; last op: %5")
                              .arg(now / 1000.0, 0, 'f', 1)
                              .arg(Name(m))
                              .arg(still->aciCountDown->Animate() ? QStringLiteral("turning") : QStringLiteral("the play sign"))
                              .arg(still->CntDown->Enabled() ? QStringLiteral("runs") : QStringLiteral("is stopped"))
                              .arg(LastOp);
            }
            // A change the power gate held back is told on the ring: no stall.
            const bool postponed = still && still->PostponedChanges() > 0 &&
                                   still->aciCountDown->toolTip().startsWith(QStringLiteral("Wallpaper change postponed: "));
            if ((postponed || waitsForPictures) && m->Wallpaper() == seen.Item && seen.Watched)
                seen.Since = now;
            const bool watched = m->Visible() && !m->InPanic() && !DialogBoxOpen() && CountDownRuns(m);
            if (!watched || m->Wallpaper() != seen.Item || !seen.Watched) {
                if (watched && seen.Watched && m->Wallpaper() != seen.Item)
                    ++Changes[id];
                seen = {m->Wallpaper(), watched, now, false, seen.RingTold};
                continue;
            }
            if (now - seen.Since > kStallMs && !seen.Told) {
                seen.Told = true;
                Stalls << QStringLiteral("%1 s: %2 did not change for %3 s, style %4, its count-down running; last op: %5")
                              .arg(now / 1000.0, 0, 'f', 1)
                              .arg(Name(m))
                              .arg(kStallMs / 1000)
                              .arg(SpanStyleToText(list->SpanStyle()))
                              .arg(LastOp);
            }
        }
    }
    QStringList Stalls;
    QMap<QString, int> Changes;  // by monitor: changes seen while its count-down ran
    QString LastOp;

private:
    struct RSeen {
        TWallpaper* Item = nullptr;
        bool Watched = false;
        qint64 Since = 0;
        bool Told = false;
        bool RingTold = false;
    };
    QMap<QString, RSeen> FSeen;
    QElapsedTimer FClock;
    qint64 FNow = 0;
    qint64 FLast = 0;
    qint64 FComingSince = -1;  // since when a picture is still coming (-1: none)
    QTimer FTimer;
};

// The monitors whose count-down runs.
QStringList Running()
{
    QStringList ids;
    for (TVmMonitorEx* m : VisibleMonitors())
        if (CountDownRuns(m))
            ids << m->ID();
    return ids;
}

// One-second count-downs everywhere: the running ones now, and every
// plug-in made later (the value is read from the monitor's section).
void ShortCountDowns()
{
    TMonitorsEx* list = frmVelora->Monitors();
    for (int i = 0; i < list->Count(); ++i) {
        TVmMonitorEx* m = list->Items(i);
        m->IniFile()->Write(QStringLiteral("CntDown.StartValue"), int(kCycleMs));
        if (TPluginBaseStatic* s = Still(m))
            s->CntDown->SetStartValue(kCycleMs);
    }
}

void SwitchStyle(TSpanStyle Style)
{
    QPointer<TfrmMultimonCfg> f = TfrmMultimonCfg::ShowEditor(frmVelora->Monitors());
    ASSERT_TRUE(f);
    (Style == ssClone ? f->radSpanClone : Style == ssExpand ? f->radSpanExpand : f->radSpanIndiv)->setChecked(true);
    f->btnOK->click();
    if (f)
        delete f.data();
}

void ChooseEffect(TVmMonitorEx* M, TEffectType Effect)
{
    auto* tile = dynamic_cast<TMonitorVis*>(M->VisMonitor());
    ASSERT_TRUE(tile && tile->btnEffects);
    tile->btnEffects->click();
    TfrmWallType* chooser = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TfrmWallType*>(w); f && f->isVisible())
            chooser = f;
    ASSERT_NE(chooser, nullptr);
    ASSERT_NE(chooser->RowOf(Effect), nullptr);
    chooser->RowOf(Effect)->Radio->click();
    chooser->btnOK->click();
}

const ChildScenarioMap& Scenarios()
{
    static const ChildScenarioMap s = {
        {"Stress", [] {
             InstallMonitorTiles();
             InstallEffectEditors();
             ForceNullAudioSink(true);
             MakeIni();
             QStringList stills;
             const QColor colours[] = {QColor(30, 60, 200), QColor(40, 170, 60), QColor(170, 60, 40), QColor(200, 200, 40)};
             for (int i = 0; i < 4; ++i)
                 stills << MakePicture(QStringLiteral("p%1.jpg").arg(i), colours[i]);
             // About 4.5 MB.
             const QString big = MakePicture(QStringLiteral("large.jpg"), QColor(90, 90, 90), QSize(4000, 3000));
             const QString damaged = Env("HOME") + QStringLiteral("/pics/damaged.jpg");
             const QString broken = Env("HOME") + QStringLiteral("/pics/broken.png");
             {
                 QFile f(damaged);
                 ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                 f.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + NoisePngBytes(200, 200).mid(40));
                 QFile g(broken);
                 ASSERT_TRUE(g.open(QIODevice::WriteOnly));
                 g.write(NoisePngBytes(300, 200).left(3000));
             }
             StallWatch watch;
             QStringList failures;
             Run({stills[0]}, [&] {
                 TPlayList* list = frmPlaylist->PlayList;
                 for (const QString& f : stills.mid(1) + QStringList{big, damaged, broken})
                     list->Wallpapers()->AppendFile(f);
                 list->ListChanged();
                 ASSERT_GE(list->Wallpapers()->FindFile(damaged), 0) << "the damaged JPEG is in the playlist";
                 // The load is the script's: the machine's never holds a change
                 // back (a still clock takes no new sample after this one).
                 TPowerSettings* power = frmVelora->PowerSettings();
                 power->Clock = [] { return qint64(0); };
                 power->Sample();
                 power->LastCpuUsage = 0;
                 power->HighCpuThreshold = 80;
                 power->CheckBatteries = false;
                 ShortCountDowns();
                 for (TVmMonitorEx* m : VisibleMonitors())
                     if (Still(m))
                         Still(m)->StarTQuillCountDown();

                 // A fixed seed by default; VELORA_STRESS_SEED tries others.
                 const QString seed = Env("VELORA_STRESS_SEED");
                 auto* rnd = new QRandomGenerator(seed.isEmpty() ? 20261216u : seed.toUInt());
                 auto* step = new int(0);
                 auto* panics = new int(0);
                 auto* beforePanic = new QStringList;
                 auto* next = new std::function<void()>;
                 *next = [=, &watch, &failures] {
                     TMonitorsEx* mons = frmVelora->Monitors();
                     const QList<TVmMonitorEx*> shown = VisibleMonitors();
                     TVmMonitorEx* any = shown.value(int(rnd->bounded(shown.size())));
                     const int op = kScript[*step % std::size(kScript)];
                     QString what;
                     if (mons->InPanic()) {
                         // Out of the panic picture by one of its ways.
                         const int way = (*panics)++ % 4;
                         const char* ways[] = {"the panic command again", "restore", "the window brought back",
                                               "start slideshow"};
                         what = QStringLiteral("leave the panic picture: ") + QLatin1String(ways[way]);
                         switch (way) {
                         case 0: frmVelora->actPanic->trigger(); break;
                         case 1: frmVelora->RestoreVelora(); break;
                         case 2: frmVelora->showNormal(); break;
                         default: frmVelora->actStartSlideshow->trigger(); break;
                         }
                         if (mons->InPanic())
                             failures << what + QStringLiteral(": still in panic");
                         for (const QString& id : *beforePanic) {
                             TVmMonitorEx* m = mons->FindMonitorByID(id);
                             if (m && m->Visible() && Still(m) && !CountDownRuns(m))
                                 failures << what + QStringLiteral(": the count-down of ") + Name(m) +
                                                 QStringLiteral(" ran before the panic and is paused now");
                         }
                         beforePanic->clear();
                     } else {
                         switch (op) {
                         case 0:
                             what = QStringLiteral("panic");
                             *beforePanic = Running();
                             frmVelora->actPanic->trigger();
                             break;
                         case 1:
                             what = QStringLiteral("hand over a still");
                             frmVelora->HandOver(stills.value(int(rnd->bounded(stills.size()))));
                             break;
                         case 2:
                             what = QStringLiteral("hand over a video");
                             frmVelora->HandOver(Env("VELORA_TEST_CLIP"));
                             break;
                         case 3:
                         case 4: {
                             const TSpanStyle from = mons->SpanStyle();
                             const TSpanStyle to = from == ssClone ? ssIndiv : (op == 3 ? ssClone : ssExpand);
                             what = QStringLiteral("span style ") + SpanStyleToText(from) + QStringLiteral(" -> ") +
                                    SpanStyleToText(to);
                             SwitchStyle(to);
                             // Right after a switch to Clone the damaged JPEG comes next:
                             // its failed decode must not hold a monitor's changes back.
                             if (to == ssClone) {
                                 TPlayList* list = frmPlaylist->PlayList;
                                 const int at = list->Wallpapers()->FindFile(damaged);
                                 if (at >= 0)
                                     list->SetCursorPosition(at > 0 ? at - 1 : list->Count() - 1);
                                 what += QStringLiteral(", the damaged JPEG next");
                             }
                             break;
                         }
                         case 5:
                             what = QStringLiteral("next item on the tile of ") + Name(any);
                             if (Still(any) && Still(any)->btnNextItem)
                                 Still(any)->btnNextItem->click();
                             break;
                         case 6:
                             what = QStringLiteral("the video effect chosen for ") + Name(any);
                             ChooseEffect(any, efAnimAvi);
                             break;
                         case 7:
                             what = QStringLiteral("the slideshow chosen for ") + Name(any);
                             ChooseEffect(any, efSlideShow);
                             break;
                         case 8:
                             what = frmVelora->isMinimized() ? QStringLiteral("window back") : QStringLiteral("window minimized");
                             if (frmVelora->isMinimized())
                                 frmVelora->showNormal();
                             else
                                 frmVelora->showMinimized();
                             break;
                         case 10:
                             power->LastCpuUsage = power->LastCpuUsage ? 0 : 95;
                             what = power->LastCpuUsage ? QStringLiteral("the CPU busy") : QStringLiteral("the CPU quiet");
                             break;
                         default: {
                             what = QStringLiteral("a box open for a second");
                             ServiceSwap<IDialogService> qt(Dialogs, SetDialogService, nullptr);
                             QObject scope;
                             AnswerBoxLater(&scope, 1000, QMessageBox::Ok);
                             RejectDialogLater(&scope, 8000);
                             ShowMessageBox(QStringLiteral("Picture saved."), QStringLiteral("Velora"), MB_OK);
                             break;
                         }
                         }
                     }
                     ShortCountDowns();
                     watch.LastOp = what;
                     if (AppData)
                         AppData->LogInfo(QStringLiteral("Stress step %1: ").arg(*step) + what);
                     if (++*step < kSteps) {
                         // A busy CPU stays longer than a stall: a change it holds back
                         // silently would be one.
                         const bool busy = op == 10 && power->LastCpuUsage > 0;
                         QTimer::singleShot(busy ? int(kStallMs + 1500) : int(200 + rnd->bounded(600)), *next);
                         return;
                     }
                     // Quiet at the end: every running count-down fires on.
                     power->LastCpuUsage = 0;
                     if (mons->InPanic())
                         frmVelora->actPanic->trigger();
                     if (frmVelora->isMinimized())
                         frmVelora->showNormal();
                     watch.LastOp = QStringLiteral("(the quiet end)");
                     const QMap<QString, int> before = watch.Changes;
                     const auto unchanged = [&watch, before] {
                         QList<TVmMonitorEx*> still;
                         for (TVmMonitorEx* m : VisibleMonitors())
                             if (!m->InPanic() && CountDownRuns(m) && watch.Changes.value(m->ID()) == before.value(m->ID()))
                                 still << m;
                         return still;
                     };
                     WhenTrue([unchanged] { return unchanged().isEmpty(); }, [&failures, unchanged] {
                         for (TVmMonitorEx* m : unchanged())
                             failures << QStringLiteral("the quiet end: no change on ") + Name(m);
                         ForceClose = true;
                         frmVelora->close();
                     });
                 };
                 QTimer::singleShot(500, *next);
             }, false, kStressLimitMs);
             EXPECT_TRUE(watch.Stalls.isEmpty()) << watch.Stalls.join(u'\n').toStdString();
             EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
         }},
    };
    return s;
}

const bool kRegistered = RegisterChildScenarios("CountDownsChild", kChildVar, Scenarios);

class ProgramCountDowns : public ProgramRunTest {
protected:
    ProgramCountDowns() : ProgramRunTest("CountDownsChild", kChildVar) {}
};

}  // namespace

TEST_F(ProgramCountDowns, EveryRunningCountDownFiresThroughPanicsHandOversAndStyleSwitches)
{
    const QString clip = FProg.Home() + QStringLiteral("/videos/clip one.mp4");
    QDir().mkpath(QFileInfo(clip).path());
    ASSERT_TRUE(AnimFiles::Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-c:v", "libx264",
                                   "-pix_fmt", "yuv420p", clip}));
    ExpectPasses("Stress", {{QStringLiteral("VELORA_TEST_CLIP"), clip}}, kStressLimitMs);
}
