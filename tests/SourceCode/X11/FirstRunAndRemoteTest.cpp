// The whole program in a child process on the shared test X server: the
// first run with the real wizard, agreement and style selector, and the
// minimalist window (F9) of a later run.
#include "FormIntro.h"
#include "FormMinimalist.h"
#include "FormPlaylist.h"
#include "FormSkinsDisk.h"
#include "FormUniversalEula.h"
#include "MainForm.h"
#include "ProgramChild.h"
#include "ProgramRun.h"
#include "QuillCore/INIFileQuick.h"
#include "VmPlayList.h"
#include "support/LocalHttpServer.h"
#include "support/RecordingDialogs.h"
#include "support/ServiceSwap.h"
#include "support/TestXClient.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
// Xlib last: its macros clash with the headers above.
#include <X11/keysym.h>

// Lets gtest failure messages show a QString as quoted text, converted with toStdString, instead
// of printing its bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The same variable name is given to RegisterChildScenarios and to the fixture's base, which keeps
// the child registration and the tests paired.
constexpr const char* kChildVar = "VELORA_FIRSTRUN_CHILD";

using namespace ProgramRun;

// Returns the first top-level widget of type T that is visible, or nullptr. A window that exists
// but is hidden is skipped, so the player never acts on it before it is shown.
template <class T>
T* VisibleWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
    return nullptr;
}

// Plays the user through the first-run windows, one step per tick.
class TFirstRunUser : public QObject {
public:
    // Stays -1 unless the wizard step records the playlist count, so the later check against 3
    // also fails when the wizard never ran.
    int PicturesAdded = -1;
    // Each flag gates the next stage in Tick. Each is set just before its OK click, so ticks that
    // arrive while the click is being handled already see that stage as done.
    bool WizardDone = false, AgreementDone = false, SelectorDone = false;

    // The timer starts at construction, so the object must exist before Run starts the program.
    // From then on it polls every 50 ms for the next window.
    TFirstRunUser()
    {
        connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
        FTimer.start(50);
    }

private:
    // Works through the stages strictly in order: wizard, agreement, style selector. A stage whose
    // window is not visible yet returns and is retried on the next tick.
    void Tick()
    {
        if (!WizardDone) {
            if (auto* w = VisibleWindow<TfrmIntro>()) Wizard(w);
            return;
        }
        if (!AgreementDone) {
            if (auto* a = VisibleWindow<TfrmEULA>()) {
                // The scenario places no Eula.txt, so the window must fall back to
                // TfrmEULA::BuiltInText().
                EXPECT_EQ(a->mmoEULA->toPlainText(), TfrmEULA::BuiltInText()) << "no Eula.txt: the built-in text";
                EXPECT_TRUE(a->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
                AgreementDone = true;
                a->btnOK->click();
            }
            return;
        }
        if (!SelectorDone) {
            if (auto* s = VisibleWindow<TfrmStyleDisk>()) {
                // An empty QString stands for "nothing selected", so that case fails with a
                // readable value instead of dereferencing null.
                EXPECT_EQ(s->lBox->currentItem() ? s->lBox->currentItem()->text() : QString(),
                          QString::fromLatin1(kFirstRunStyle));
                SelectorDone = true;
                s->btnOK->click();
                // Stops the ticks once the last window is answered; nothing else remains to play.
                FTimer.stop();
            }
        }
    }

    // The whole wizard is played within a single tick, and its checks run in the order the user
    // would see them.
    void Wizard(TfrmIntro* w)
    {
        // The first-run style is in force on the main window.
        EXPECT_FALSE(qApp->styleSheet().isEmpty());
        // Lightness runs from 0 to 255, so a value below 60 means the main window has the dark
        // look of the first-run style.
        EXPECT_LT(frmVelora->palette().color(QPalette::Window).lightness(), 60);
        EXPECT_FALSE(w->btnOK->isVisible());
        // Next fills the playlist from the temporary home's Pictures folder, and its count is kept
        // for the scenario's final check.
        w->btnNext->click();
        // Anything but None means the wizard tried the connectivity URL, which the scenario points
        // at a local server.
        EXPECT_NE(w->OnlineCheck(), TfrmIntro::TOnlineCheck::None) << "\"Add a bunch of online images\" checks the Internet";
        PicturesAdded = frmPlaylist->PlayList->Count();
        EXPECT_TRUE(w->btnOK->isVisible());
        EXPECT_FALSE(w->grpPlaylist->isVisible());
        EXPECT_TRUE(w->grpGUI->isVisible());

        // "OK" without the agreement box: the wizard stays.
        w->btnOK->click();
        // Both OK and close are refused while the agreement box is unchecked, so the wizard must
        // still be visible.
        w->close();
        EXPECT_TRUE(w->isVisible());

        // Each interface radio switches the main window at once.
        struct Case {
            QRadioButton* Radio;
            TGUIType Gui;
        };
        // The order matters: it ends on Simple, which the scenario checks as the final GUI type
        // after the run.
        for (const Case& c : {Case{w->radFull, gtAdvanced}, Case{w->radSimple, gtSimple}}) {
            c.Radio->click();
            EXPECT_EQ(frmVelora->GUIType(), c.Gui) << c.Radio->text().toStdString();
            EXPECT_EQ(frmVelora->mnuGUIFull->isChecked(), c.Gui == gtAdvanced);
            // isVisibleTo tests the button relative to the main window, so it holds even when the
            // main window itself is not shown.
            EXPECT_EQ(frmVelora->btnApplyCur->isVisibleTo(frmVelora), c.Gui == gtAdvanced);
        }
        EXPECT_EQ(w->grpGUI->title(), QStringLiteral("Excellent choice!"));

        w->chkAgree->click();
        // Set before the click, as with the other stages.
        WizardDone = true;
        w->btnOK->click();
    }

    QTimer FTimer;
};

// Copies only the top-level files from the test binary's System/Skins into the child program's
// directory. QFile::copy does not overwrite an existing file, and copy failures are ignored.
void PrepareSkins(const ChildProgram& Prog)
{
    const QString from = QCoreApplication::applicationDirPath() + QStringLiteral("/System/Skins/");
    const QString to = Prog.ProgramDir() + QStringLiteral("System/Skins/");
    QDir().mkpath(to);
    for (const QString& f : QDir(from).entryList(QDir::Files)) QFile::copy(from + f, to + f);
}

// The mouse on a widget, at a global point.
void SendMouse(QWidget* W, QEvent::Type Type, const QPoint& Global, Qt::MouseButtons Buttons)
{
    // The local position is derived from the global one, so both agree. Move events carry NoButton
    // as their cause, while Buttons reports what is held.
    const QPointF local = W->mapFromGlobal(QPointF(Global));
    QMouseEvent e(Type, local, QPointF(Global), Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Buttons,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(W, &e);
}

const ChildScenarioMap& Scenarios()
{
    // The map is built once, on the first call; each key names a scenario that the child process
    // runs.
    static const ChildScenarioMap s = {
        {"FirstRun", [] {
             RecordingShell shell;
             // Shell calls are routed to the recording shell instead of the real shell service.
             ServiceSwap useShell(Shell, SetShellService, &shell);
             RegisterStyleWindow();
             RegisterFirstRunWindow();
             RegisterAgreementWindow();
             // Three pictures in the Pictures folder of the temporary home.
             const QString pictures = Env("HOME") + QStringLiteral("/Pictures/");
             QDir().mkpath(pictures);
             for (const char* name : {"one.jpg", "two.jpg", "three.jpg"})
                 ASSERT_TRUE(QFile::copy(MakePicture(QString::fromLatin1(name), Qt::darkCyan), pictures + name));
             // "Add a bunch of online images" checks a local page.
             LocalHttpServer srv;
             srv.SetHtml(QStringLiteral("/"), "<html>pong</html>");
             // The lambda holds srv by reference. It is reset at the end of this block while srv
             // is still alive.
             TfrmIntro::ConnectivityUrl = [&srv] { return srv.Url(QStringLiteral("/")); };
             // Created before Run, so its timer is already polling when the first window appears.
             TFirstRunUser user;
             Run({}, [&] {
                 EXPECT_TRUE(user.WizardDone && user.AgreementDone && user.SelectorDone);
                 EXPECT_EQ(user.PicturesAdded, 3) << "Next filled the playlist from the Pictures folder";
                 EXPECT_EQ(frmPlaylist->PlayList->Count(), 3) << "and the start kept it";
                 // No message box may mention a missing "My Pictures" folder.
                 for (const MessageBoxRequest& b : RecordingDialogs::Instance().Boxes)
                     EXPECT_FALSE(b.Text.contains(QStringLiteral("My Pictures"))) << b.Text.toStdString();
                 EXPECT_EQ(frmVelora->GUIType(), gtSimple);
             });
             // After the run, the style chosen in the selector must be stored as LastStyle.
             EXPECT_EQ(QuickReadString(QStringLiteral("LastStyle")), QString::fromLatin1(kFirstRunStyle));
             TfrmIntro::ConnectivityUrl = nullptr;
         }},
        {"Remote", [] {
             MakeIni();
             InstallMinimalist();
             Run({}, [] {
                 QAction* f9 = frmVelora->actRemote;
                 ASSERT_EQ(f9->shortcut(), QKeySequence(Qt::Key_F9));
                 int nexts = 0;
                 // Counts triggers of the main window's next-wallpaper action; the remote's Next
                 // button must cause exactly one.
                 QObject::connect(frmVelora->actNexWallp, &QAction::triggered, [&] { ++nexts; });
                 XClient x;
                 // A green window under everything that opens from now on.
                 const QRect desk = QGuiApplication::primaryScreen()->virtualGeometry();
                 // The green window covers the whole virtual desktop, so any cut-out pixel of the
                 // remote reads as 0x00FF00.
                 const quint64 green = x.MakeWindow(desk, false, 0x00FF00);

                 f9->trigger();
                 ASSERT_TRUE(RemoteExists());
                 TFrmRemote* r = FrmRemote;
                 EXPECT_TRUE(r->isVisible());
                 EXPECT_TRUE(!frmVelora->isVisible() || frmVelora->isMinimized()) << "the remote stands in for it";
                 EXPECT_TRUE(f9->isChecked());
                 EXPECT_TRUE(r->windowFlags().testFlag(Qt::FramelessWindowHint));
                 EXPECT_TRUE(r->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
                 // The expected opacity is 235/255, about 0.92, with a tolerance of 0.01.
                 EXPECT_NEAR(r->windowOpacity(), 235 / 255.0, 0.01);

                 // The red corners are cut out: the green beneath shows; the body does not.
                 r->move(600, 400);
                 r->raise();
                 QTRY_COMPARE_WITH_TIMEOUT(r->geometry().topLeft(), QPoint(600, 400), kEventLimitMs);
                 // Flushes pending X requests before pixels are grabbed from the root window.
                 QApplication::sync();
                 struct Pixel {
                     QPoint At;     // inside the remote
                     bool Desktop;  // the window beneath shows
                 };
                 // The two opposite corners must show green. Points two pixels inside the top and
                 // left edges must show the remote's body.
                 for (const Pixel& p : {Pixel{{0, 0}, true}, Pixel{{r->width() - 1, r->height() - 1}, true},
                                        Pixel{{r->width() / 2, 2}, false}, Pixel{{2, r->height() / 2}, false}}) {
                     QRgb seen = 0;
                     QElapsedTimer drawn;  // until the server has drawn it
                     drawn.start();
                     for (;;) {
                         // Masking with 0xFFFFFF drops the alpha byte. The grab repeats every 50
                         // ms until the expectation holds or kEventLimitMs passes.
                         seen = x.Grab(x.Root(), QRect(QPoint(600, 400) + p.At, QSize(1, 1))).pixel(0, 0) & 0xFFFFFF;
                         if ((seen == 0x00FF00) == p.Desktop || drawn.elapsed() > kEventLimitMs) break;
                         QTest::qWait(50);
                     }
                     EXPECT_EQ(seen == 0x00FF00, p.Desktop) << p.At.x() << "," << p.At.y() << " " << std::hex << seen;
                     EXPECT_NE(seen, 0xFF0000u) << "no red shows";
                 }
                 x.Destroy(green);

                 // Snapping to the work area within 3 pixels.
                 const QRect work = r->screen()->availableGeometry();
                 struct Snap {
                     QPoint To, Expected;
                 };
                 // With a 3-pixel limit, x = left+3 snaps to left, while left+4 stays put. At the
                 // right edge, x = right−width−1 becomes right−width+1, which puts the window's
                 // last column on work.right(); top+2 snaps to top.
                 for (const Snap& c : {Snap{work.topLeft() + QPoint(3, 50), work.topLeft() + QPoint(0, 50)},
                                       Snap{work.topLeft() + QPoint(4, 50), work.topLeft() + QPoint(4, 50)},
                                       Snap{QPoint(work.right() - r->width() - 1, work.top() + 2),
                                            QPoint(work.right() - r->width() + 1, work.top())}})
                     EXPECT_EQ(r->Snapped(c.To), c.Expected) << c.To.x() << "," << c.To.y();

                 // A drag by the logo moves by the mouse's way, no jump.
                 const QPoint start = r->lblLogo->mapToGlobal(QPoint(5, 5));
                 SendMouse(r->lblLogo, QEvent::MouseButtonPress, start, Qt::LeftButton);
                 SendMouse(r->lblLogo, QEvent::MouseMove, start + QPoint(1, 1), Qt::LeftButton);
                 EXPECT_EQ(r->pos(), QPoint(601, 401));
                 SendMouse(r->lblLogo, QEvent::MouseMove, start + QPoint(40, 30), Qt::LeftButton);
                 EXPECT_EQ(r->pos(), QPoint(640, 430));
                 SendMouse(r->lblLogo, QEvent::MouseButtonRelease, start + QPoint(40, 30), Qt::NoButton);

                 // "Next" runs the main window's command.
                 r->btnNext->click();
                 EXPECT_EQ(nexts, 1);

                 // F9 pressed on the keyboard in the remote: closed, the main window back.
                 const struct {
                     const char* Case;
                     // Covers a window manager that keeps the main window minimized while its F9
                     // action stays enabled.
                     bool MainMinimized;  // as a window manager keeps it, with its F9 alive
                 } rows[] = {{"the main window hidden", false}, {"the main window minimized", true}};
                 for (const auto& row : rows) {
                     // The first row opens the remote if needed; later rows reopen it after the
                     // previous row closed it.
                     if (!RemoteExists()) f9->trigger();
                     ASSERT_TRUE(RemoteExists()) << row.Case;
                     // The QPointer turns null once the remote is deleted, which is how its
                     // closing is detected.
                     QPointer<TFrmRemote> alive(FrmRemote);
                     if (row.MainMinimized) frmVelora->showMinimized();
                     x.Focus(FrmRemote->winId());
                     // Waits until the remote is the active window, so the typed F9 reaches it and
                     // not the main window.
                     QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == FrmRemote, kEventLimitMs);
                     x.TypeCombo({XK_F9});
                     QElapsedTimer gone;
                     gone.start();
                     while (alive && gone.elapsed() < kEventLimitMs) QTest::qWait(50);
                     EXPECT_FALSE(alive) << row.Case;
                     EXPECT_FALSE(RemoteExists()) << row.Case;
                     EXPECT_TRUE(frmVelora->isVisible() && !frmVelora->isMinimized()) << row.Case;
                     EXPECT_FALSE(f9->isChecked()) << row.Case;
                     // If the remote survived, it is freed so the next row starts from a closed
                     // remote.
                     if (alive) FreeRemote();
                 }

                 // It reopens where it was closed; the tray's restore frees it.
                 f9->trigger();
                 ASSERT_TRUE(RemoteExists());
                 // 640,430 is where the drag left the remote before it was closed.
                 EXPECT_EQ(FrmRemote->pos(), QPoint(640, 430));
                 // Restoring the main window, as the tray does, must free the remote and uncheck
                 // F9.
                 frmVelora->RestoreVelora();
                 EXPECT_FALSE(RemoteExists());
                 EXPECT_TRUE(frmVelora->isVisible());
                 EXPECT_FALSE(f9->isChecked());
             });
         }},
    };
    return s;
}

// Runs during static initialization, before any test, so the child process can find the scenarios
// by name.
const bool kRegistered = RegisterChildScenarios("FirstRunChild", kChildVar, Scenarios);

class FirstRunAndRemote : public ProgramRunTest {
protected:
    FirstRunAndRemote() : ProgramRunTest("FirstRunChild", kChildVar) {}
    void SetUp() override
    {
        ProgramRunTest::SetUp();
        // Runs after the base SetUp, so that FProg's program directory is already prepared when
        // the skins are copied.
        PrepareSkins(FProg);
    }
};

// Each test runs its named scenario in the child process and passes only if every check there
// passed.
TEST_F(FirstRunAndRemote, WizardAgreementAndStyleSelectorOfTheFirstRun) { ExpectPasses("FirstRun"); }
TEST_F(FirstRunAndRemote, MinimalistWindowOpensClosesDragsAndLetsTheDesktopThrough) { ExpectPasses("Remote"); }

}  // namespace
