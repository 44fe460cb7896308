// The built VeloraWallpaper on an X server of its own with openbox and trayer
// (tests/support/TestDesktopSession.h), its Log and Settings windows open:
// each panic key, pressed with the focus in each of the three windows,
// withdraws all three and puts the panic picture on the desktop, without a
// balloon over the tray icon; Ctrl+Alt+R maps all three again, focuses the
// main window and brings the wallpaper back, from the first round on. A main
// window the user minimized through the manager comes back shown and focused
// with Ctrl+Alt+R too. Many rounds, each step waited for: what the manager
// holds, where the focus is and what the desktop shows. A tip shown by a
// minimize by hand goes with the panic. Ctrl+Alt+R maps the main window
// after its others, over them, and focuses it: from a panic, from behind
// the Log, and from a minimize made while the program was busy (stopped).
#include "ProgramProcess.h"
#include "support/EventLimit.h"
#include "support/TestDesktopSession.h"
#include "support/TestXClient.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <csignal>
#include <gtest/gtest.h>
// Xlib last: its macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#ifndef VELORA_TEST_RESULTS
#define VELORA_TEST_RESULTS ""
#endif

namespace {

using namespace ProgramProcess;
using WmState = TestDesktopSession::WmState;

const QRect kM1(0, 0, 1280, 720), kM2(1280, 0, 1280, 720);
// Far above one step's usual half second.
constexpr int kStepMs = 30000;

const char* StateName(WmState S)
{
    switch (S) {
    case WmState::Absent: return "no WM_STATE";
    case WmState::Withdrawn: return "withdrawn";
    case WmState::Normal: return "normal";
    case WmState::Iconic: return "iconic";
    }
    return "?";
}

// The program with its Log and Settings windows open, the pointer resting on
// the desktop (no hover tip), balloons counted from then on.
class ProgramPanicWithTray : public ProgramFixture {
protected:
    struct Win {
        const char* Name;
        unsigned long Id;
    };

    void SetUp() override
    {
        SetUpProgram(QSize(2560, 720), {{QStringLiteral("M1"), kM1}, {QStringLiteral("M2"), kM2}});
        if (IsSkipped() || HasFatalFailure()) return;
        Session = std::make_unique<TestDesktopSession>(X.DisplayName());
        ASSERT_EQ(Session->Start(), QString());
        const QString list = MakePlaylist(H + QStringLiteral("/lists/panic.Velora"),
                                          {MakePicture(H + QStringLiteral("/pics/a.jpg"), kColors[0]),
                                           MakePicture(H + QStringLiteral("/pics/b.jpg"), kColors[1])});
        Env = LaterRunEnvironment(H, X.DisplayName());
        Echo = H + QStringLiteral("/log-echo.txt");
        Env.insert(QStringLiteral("VELORA_LOG_ECHO"), Echo);
        Xc = std::make_unique<XClient>(X.DisplayName());

        App.setProcessEnvironment(Env);
        App.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        App.start(Program(), {list});
        ASSERT_TRUE(App.waitForStarted(10000));
        ASSERT_TRUE(Poll([&] { return Echoed().contains(QStringLiteral(" * Total wallpapers changed: ")); }, 120000))
            << qPrintable(Echoed());
        ASSERT_TRUE(Poll([&] {
            return !Xc->CanGrabKey(XK_p, ControlMask | Mod1Mask) && !Xc->CanGrabKey(XK_r, ControlMask | Mod1Mask);
        }, kStepMs)) << "the panic and restore keys are the program's";
        Session->MovePointer(kDesk.x(), kDesk.y());
        ASSERT_TRUE(Poll([&] { return (Main = Session->ClientTitled(QStringLiteral("Velora Wallpaper"))) != 0; }, kStepMs));
        // Ctrl+T and Ctrl+6 from the main window: Settings and Log.
        const auto openFromMain = [&](unsigned long Key, const QString& Title) {
            EXPECT_TRUE(Focus(Main));
            Xc->TypeCombo({XK_Control_L, Key});
            unsigned long w = 0;
            EXPECT_TRUE(Poll([&] { return (w = Session->ClientTitled(Title)) != 0 && Session->State(w) == WmState::Normal; },
                             kStepMs)) << qPrintable(Title);
            return w;
        };
        const unsigned long settings = openFromMain(XK_t, QStringLiteral("Settings"));
        const unsigned long log = openFromMain(XK_6, QStringLiteral("Log"));
        ASSERT_TRUE(settings && log);
        Windows = {{"main", Main}, {"Log", log}, {"Settings", settings}};
        ASSERT_TRUE(Poll([&] { return ShowsWallpaper(); }, kStepMs)) << "a picture of the playlist on the desktop";
        Session->WatchMappedOfType("_NET_WM_WINDOW_TYPE_TOOLTIP");
        SaveScreen(QStringLiteral("panic-tray-windows.png"));
    }

    void TearDown() override
    {
        if (App.state() != QProcess::NotRunning) {
            ::kill(pid_t(App.processId()), SIGTERM);
            if (!App.waitForFinished(60000)) App.kill();
        }
        Xc.reset();
        Session.reset();
    }

    QString Echoed()
    {
        QFile f(Echo);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // As a user's click, clicked again while the focus is elsewhere (the
    // program may still focus its main window after a restore).
    bool Focus(unsigned long W)
    {
        return Poll([&] {
            if (Session->Focused() == W) return true;
            Session->Activate(W);
            return false;
        }, kStepMs);
    }
    // The desktop at the bottom right of the second monitor, away from the
    // windows the manager places and from the tray at the top.
    QRgb Desktop() { return Xc->GrabNow(Xc->Root(), QRect(kDesk, QSize(1, 1))).pixel(0, 0); }
    bool ShowsWallpaper() { return Near(Desktop(), kColors[0]) || Near(Desktop(), kColors[1]); }
    // System/Panic.png: a dark blue-grey gradient.
    bool ShowsPanic()
    {
        const QRgb p = Desktop();
        return qBlue(p) > qRed(p) && qMax(qRed(p), qMax(qGreen(p), qBlue(p))) < 90;
    }
    QString Describe()
    {
        QStringList out;
        for (const Win& w : Windows)
            out << QStringLiteral("%1: %2%3").arg(QLatin1String(w.Name), QLatin1String(StateName(Session->State(w.Id))),
                                                 Session->Viewable(w.Id) ? QStringLiteral(", viewable") : QString());
        const unsigned long f = Session->Focused();
        out << QStringLiteral("focus: %1").arg(f ? Session->Title(f) : QStringLiteral("none"));
        out << QStringLiteral("desktop: #%1").arg(Desktop() & 0xFFFFFF, 6, 16, QLatin1Char('0'));
        out << QStringLiteral("balloons: %1").arg(Session->MappedOfType());
        return out.join(QStringLiteral("; "));
    }
    bool AllShown()
    {
        for (const Win& w : Windows)
            if (Session->State(w.Id) != WmState::Normal || !Session->Viewable(w.Id)) return false;
        return true;
    }
    bool AllWithdrawn()
    {
        for (const Win& w : Windows) {
            const WmState s = Session->State(w.Id);
            if ((s != WmState::Absent && s != WmState::Withdrawn) || Session->Viewable(w.Id)) return false;
        }
        return true;
    }
    // The screen as a picture beside the test results (to look at).
    void SaveScreen(const QString& Name)
    {
        if (QStringLiteral(VELORA_TEST_RESULTS) == QString()) return;
        QDir().mkpath(QStringLiteral(VELORA_TEST_RESULTS));
        Xc->GrabNow(Xc->Root(), QRect(QPoint(0, 0), QSize(2560, 720))).save(QStringLiteral(VELORA_TEST_RESULTS "/") + Name);
    }
    bool RestoredFocused() { return AllShown() && Session->Focused() == Main && ShowsWallpaper(); }
    // The main window above its Log and Settings windows.
    bool MainOnTop()
    {
        const QList<unsigned long> stack = Session->Stacking();
        for (const Win& w : Windows)
            if (w.Id != Main && stack.indexOf(w.Id) > stack.indexOf(Main)) return false;
        return stack.contains(Main);
    }
    QString Names(const QList<unsigned long>& Ids)
    {
        QStringList out;
        for (unsigned long id : Ids) {
            QString name = QStringLiteral("?");
            for (const Win& w : Windows)
                if (w.Id == id) name = QLatin1String(w.Name);
            out << name;
        }
        return out.join(QStringLiteral(", "));
    }
    void Restore() { Xc->TypeCombo({XK_Control_L, XK_Alt_L, XK_r}); }
    // After a wrong cycle: true once a few more restores brought all back.
    bool Recover()
    {
        for (int i = 0; i < 4 && !AllShown(); ++i) {
            Restore();
            Poll([&] { return AllShown(); }, 8000);
        }
        return AllShown();
    }

    static inline const QList<QColor> kColors{QColor(220, 60, 40), QColor(60, 200, 70)};
    static inline const QPoint kDesk{2540, 700};
    std::unique_ptr<TestDesktopSession> Session;
    std::unique_ptr<XClient> Xc;
    QProcess App;
    QString Echo;
    unsigned long Main = 0;
    QList<Win> Windows;
};

}  // namespace

TEST_F(ProgramPanicWithTray, EachPanicKeyFromEachWindowHidesAllAndRestoreBringsAllBackFocused)
{
    struct Key {
        const char* Name;
        QList<unsigned long> Combo;
    };
    const Key keys[] = {
        {"Ctrl+Alt+P", {XK_Control_L, XK_Alt_L, XK_p}},  // the global panic key
        {"F1", {XK_F1}},                                 // the program's panic command
    };
    // The first round comes right after the windows opened.
    constexpr int kRounds = 7;
    const QList<Win> from = Windows;
    int cycles = 0, right = 0, firstRight = 0;
    QStringList wrong;
    for (int round = 0; round < kRounds; ++round)
        for (const Key& key : keys)
            for (const Win& w : from) {
                ++cycles;
                const QString cycle = QStringLiteral("round %1, %2 from %3").arg(round).arg(QLatin1String(key.Name),
                                                                                       QLatin1String(w.Name));
                const int balloons = Session->MappedOfType();
                if (!Focus(w.Id)) {
                    wrong << cycle + QStringLiteral(": could not focus (") + Describe() + QLatin1Char(')');
                    break;
                }
                Xc->TypeCombo(key.Combo);
                const bool panicked = Poll([&] { return AllWithdrawn() && ShowsPanic(); }, kStepMs);
                const QString afterPanic = Describe();
                if (cycles == 1) SaveScreen(QStringLiteral("panic-tray-panic.png"));
                Restore();
                const bool restored = Poll([&] { return RestoredFocused(); }, kStepMs);
                const bool quiet = Session->MappedOfType() == balloons;
                if (panicked && restored && quiet) {
                    ++right;
                    if (round == 0) ++firstRight;
                    continue;
                }
                wrong << cycle + QStringLiteral(": after the panic key (") + afterPanic +
                             QStringLiteral("), after Ctrl+Alt+R (") + Describe() + QLatin1Char(')');
                if (!Recover()) {
                    wrong << QStringLiteral("the windows stay away after four more Ctrl+Alt+R (") + Describe() + QLatin1Char(')');
                    break;
                }
            }
    const int total = kRounds * int(std::size(keys)) * int(from.size());
    std::printf("panic and restore under openbox with trayer: %d right of %d cycles (first round: %d of %d)\n", right, total,
                firstRight, int(std::size(keys)) * int(from.size()));
    EXPECT_EQ(right, total) << qPrintable(wrong.join(QLatin1Char('\n')));
    EXPECT_EQ(cycles, total);
}

TEST_F(ProgramPanicWithTray, MainWindowMinimizedByHandComesBackShownAndFocusedWithRestoreKey)
{
    // When Ctrl+Alt+R comes.
    enum class Until { Iconic, InTray };
    struct Case {
        const char* Name;
        int FocusAt;  // index in Windows: where the focus is when the main window is minimized
        Until Wait;
    };
    const Case cases[] = {
        {"minimize button, restore at once", 0, Until::Iconic},            // once the manager iconified it
        {"minimize button, restore from the tray", 0, Until::InTray},      // once the program put it into the tray
        {"from the Log, restore at once", 1, Until::Iconic},               // a taskbar minimizes it while Log has the focus
        {"from Settings, restore from the tray", 2, Until::InTray},
    };
    constexpr int kRounds = 3;
    int cycles = 0, right = 0, stayedIconic = 0;
    QStringList wrong;
    for (int round = 0; round < kRounds; ++round)
        for (const Case& c : cases) {
            ++cycles;
            const QString cycle = QStringLiteral("round %1, %2").arg(round).arg(QLatin1String(c.Name));
            if (!Focus(Windows[c.FocusAt].Id)) {
                wrong << cycle + QStringLiteral(": could not focus (") + Describe() + QLatin1Char(')');
                break;
            }
            // Clicked again while the window is still up (as just above).
            bool away = Poll([&] {
                const WmState s = Session->State(Main);
                if (s == WmState::Normal) Session->Iconify(Main);
                const bool withdrawn = (s == WmState::Absent || s == WmState::Withdrawn) && !Session->Viewable(Main);
                return c.Wait == Until::InTray ? withdrawn : withdrawn || s == WmState::Iconic;
            }, kStepMs);
            // Qt may not learn of a minimize the manager made: the window then
            // stays iconic instead of going into the tray; the restore must
            // bring it back all the same.
            if (!away && Session->State(Main) == WmState::Iconic) {
                ++stayedIconic;
                away = true;
            }
            const QString afterMinimize = Describe();
            Restore();
            const bool restored = Poll([&] { return RestoredFocused(); }, kStepMs);
            if (away && restored) {
                ++right;
                continue;
            }
            wrong << cycle + QStringLiteral(": after the minimize (") + afterMinimize + QStringLiteral("), after Ctrl+Alt+R (") +
                         Describe() + QLatin1Char(')');
            if (!Recover()) {
                wrong << QStringLiteral("the windows stay away after four more Ctrl+Alt+R (") + Describe() + QLatin1Char(')');
                break;
            }
        }
    const int total = kRounds * int(std::size(cases));
    std::printf("restore of a main window minimized by hand under openbox with trayer: %d right of %d cycles"
                " (%d not put into the tray)\n", right, total, stayedIconic);
    EXPECT_EQ(right, total) << qPrintable(wrong.join(QLatin1Char('\n')));
    EXPECT_EQ(cycles, total);
}

// The tip a minimize by hand shows above the tray (10 s) is taken down by
// the panic: it is unmapped by the time the panic has withdrawn the windows
// (the panic takes it down before it hides them).
TEST_F(ProgramPanicWithTray, TipShownBeforeThePanicGoesWithIt)
{
    // Ctrl+Alt+P with the focus in the Log, the main window in the tray.
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        // Minimized through the manager; the program puts it into the tray and
        // shows the tip. Qt may not learn of a minimize the manager made (the
        // window stays iconic, no tip): restored, the minimize is made again.
        bool tip = false;
        QStringList missed;
        for (int attempt = 0; attempt < 3 && !tip; ++attempt) {
            ASSERT_TRUE(Focus(Main)) << "round " << round << ": " << qPrintable(Describe());
            tip = Poll([&] {
                if (Session->State(Main) == WmState::Normal) Session->Iconify(Main);
                return Session->ShownOfType() > 0;
            }, kStepMs);
            if (tip) break;
            missed << Describe();
            Restore();
            ASSERT_TRUE(Poll([&] { return RestoredFocused(); }, kEventLimitMs)) << "round " << round << ": " << qPrintable(Describe());
        }
        ASSERT_TRUE(tip) << "round " << round << ": no tip after a minimize by hand (" << qPrintable(missed.join(QStringLiteral(" / ")))
                         << ")";
        if (round == 0) SaveScreen(QStringLiteral("panic-tray-tip.png"));
        ASSERT_TRUE(Focus(Windows[1].Id)) << "round " << round << ": " << qPrintable(Describe());
        ASSERT_GT(Session->ShownOfType(), 0) << "round " << round << ": the tip went before the panic key";
        Xc->TypeCombo({XK_Control_L, XK_Alt_L, XK_p});
        const bool panicked = Poll([&] { return AllWithdrawn() && ShowsPanic(); }, kEventLimitMs);
        const int tips = Session->ShownOfType();
        if (round == 0) SaveScreen(QStringLiteral("panic-tray-tip-panic.png"));
        EXPECT_TRUE(panicked) << "round " << round << ": " << qPrintable(Describe());
        EXPECT_EQ(tips, 0) << "round " << round << ": the tip stays over the panic picture (" << qPrintable(Describe()) << ")";
        Restore();
        ASSERT_TRUE(Poll([&] { return RestoredFocused(); }, kEventLimitMs)) << "round " << round << ": " << qPrintable(Describe());
        EXPECT_EQ(Session->ShownOfType(), 0) << "round " << round << ": a tip after the restore";
    }
}

// Ctrl+Alt+R maps the main window after its others (the manager may focus
// each window it maps), puts it over them and focuses it.
TEST_F(ProgramPanicWithTray, RestoreMapsTheMainWindowLastOverItsOthersAndFocusesIt)
{
    enum class From {
        Panic,      // the panic key withdrew all three
        Behind,     // the main window shown under the focused Log
        Unlearnt,   // minimized through the manager while the program was busy, Ctrl+Alt+R pressed meanwhile
    };
    struct Case {
        const char* Name;
        From Start;
    };
    const Case cases[] = {
        {"after the panic", From::Panic},
        {"behind the Log", From::Behind},
        {"minimized while the program is busy", From::Unlearnt},
    };
    constexpr int kRounds = 2;
    QStringList wrong;
    for (int round = 0; round < kRounds; ++round)
        for (const Case& c : cases) {
            const QString cycle = QStringLiteral("round %1, %2").arg(round).arg(QLatin1String(c.Name));
            ASSERT_TRUE(Focus(Windows[c.Start == From::Behind ? 1 : 0].Id)) << qPrintable(cycle + QStringLiteral(": ") + Describe());
            if (c.Start == From::Panic) {
                Xc->TypeCombo({XK_Control_L, XK_Alt_L, XK_p});
                ASSERT_TRUE(Poll([&] { return AllWithdrawn() && ShowsPanic(); }, kEventLimitMs)) << qPrintable(cycle + QStringLiteral(": ") + Describe());
            }
            Session->WatchMaps({Windows[0].Id, Windows[1].Id, Windows[2].Id});
            if (c.Start == From::Unlearnt) {
                // The program hears of the minimize and of the key together, once it runs again.
                ::kill(pid_t(App.processId()), SIGSTOP);
                const bool iconic = Poll([&] {
                    if (Session->State(Main) == WmState::Normal) Session->Iconify(Main);
                    return Session->State(Main) == WmState::Iconic;
                }, kEventLimitMs);
                Restore();
                ::kill(pid_t(App.processId()), SIGCONT);
                ASSERT_TRUE(iconic) << qPrintable(cycle + QStringLiteral(": ") + Describe());
            } else {
                Restore();
            }
            const bool restored = Poll([&] { return RestoredFocused() && MainOnTop(); }, kEventLimitMs);
            const QList<unsigned long> maps = Session->MapsSeen();
            const bool mainLast = c.Start != From::Panic || (maps.size() == 3 && maps.last() == Main);
            if (restored && mainLast) continue;
            wrong << cycle + QStringLiteral(": mapped in order (") + Names(maps) + QStringLiteral("), stack (") +
                         Names(Session->Stacking()) + QStringLiteral("), ") + Describe();
            if (!Recover()) break;
        }
    EXPECT_TRUE(wrong.isEmpty()) << qPrintable(wrong.join(QLatin1Char('\n')));
}
