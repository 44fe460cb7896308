// TAppData::Restore under openbox: a main window the manager iconified
// before the program heard of it (its window thread busy) is mapped again,
// shown and focused (by its deiconify, or by the activation, which openbox
// takes as a deiconify too); without a window manager, by its own map of
// the window. Each case runs in a child process of its own (one
// application object per process) on that child's own X server.
#include <gtest/gtest.h>

#include "Platform/WindowStack.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/AppDataForm.h"
#include "support/ChildProcess.h"
#include "support/EventLimit.h"
#include "support/TestDesktopSession.h"
#include "support/TestXServer.h"
#include "support/WaitFor.h"
#include "support/WaitWithoutEvents.h"

#include <QDir>
#include <QFile>
// Xlib last: its macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using WmState = TestDesktopSession::WmState;

const char* const kChildVar = "VELORA_RESTORE_CHILD";

class TMain : public TQuillForm {
public:
    explicit TMain(QWidget* Owner = nullptr) : TQuillForm(Owner)
    {
        setObjectName(QStringLiteral("frmMain"));
        setWindowTitle(QStringLiteral("Restore main"));
        resize(400, 300);
    }
    ~TMain() override { DoDestroy(); }
};

const ChildScenarioMap& Scenarios()
{
    static const ChildScenarioMap s{
        {"IconifiedUnheard", [] {
             TestDesktopSession session(TestXServer::Shared().DisplayName());
             ASSERT_EQ(session.Start(), QString());
             TAppData* app = CreateAppData(QStringLiteral("VeloraTest"), QStringLiteral("VeloraTestWnd"), true);
             TMain* main = nullptr;
             app->CreateMainForm(main, false, true, asNone);
             const unsigned long w = NativeWindowOf(main);
             const auto seen = [&] {
                 return QStringLiteral("WM_STATE %1, %2, Qt %3, focus %4")
                     .arg(int(session.State(w)))
                     .arg(session.Viewable(w) ? QStringLiteral("viewable") : QStringLiteral("not viewable"))
                     .arg(main->isMinimized() ? QStringLiteral("minimized") : QStringLiteral("not minimized"))
                     .arg(session.Focused() == w ? QStringLiteral("on it") : QStringLiteral("elsewhere"));
             };
             ASSERT_TRUE(WaitFor([&] { return session.State(w) == WmState::Normal && session.Viewable(w); }))
                 << qPrintable(seen());
             // The manager's minimize button, the program busy meanwhile.
             session.Iconify(w);
             ASSERT_TRUE(WaitWithoutEvents([&] { return session.State(w) == WmState::Iconic; })) << qPrintable(seen());
             ASSERT_FALSE(main->isMinimized()) << "Qt heard of the minimize";
             app->Restore();
             EXPECT_TRUE(WaitFor([&] {
                 return session.State(w) == WmState::Normal && session.Viewable(w) && session.Focused() == w &&
                        !main->isMinimized();
             })) << qPrintable(seen());
             FreeAppData();
         }},
        {"IconicUnheardNoManager", [] {
             // The window manager's part played here: no manager runs, so only
             // the restore's own map can bring the window back.
             Display* dpy = XOpenDisplay(TestXServer::Shared().DisplayName().constData());
             ASSERT_NE(dpy, nullptr);
             TAppData* app = CreateAppData(QStringLiteral("VeloraTest"), QStringLiteral("VeloraTestWnd"), true);
             TMain* main = nullptr;
             app->CreateMainForm(main, false, true, asNone);
             const Window w = Window(NativeWindowOf(main));
             const auto viewable = [&] {
                 XWindowAttributes a{};
                 return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
             };
             ASSERT_TRUE(WaitFor(viewable)) << "the main window shown";
             // ICCCM's iconify: WM_STATE IconicState, the window unmapped.
             const Atom wmState = XInternAtom(dpy, "WM_STATE", False);
             const long iconic[2] = {IconicState, 0};
             XChangeProperty(dpy, w, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(iconic), 2);
             XUnmapWindow(dpy, w);
             XSync(dpy, False);
             ASSERT_FALSE(viewable());
             ASSERT_FALSE(main->isMinimized()) << "Qt heard of the minimize";
             app->Restore();
             EXPECT_TRUE(WaitFor(viewable)) << "the main window stays unmapped";
             FreeAppData();
             XCloseDisplay(dpy);
         }},
    };
    return s;
}

const bool kRegistered = RegisterChildScenarios("RestoreChild", kChildVar, Scenarios);

}  // namespace

// Each case in a child process on an X server of its own (the window
// manager there manages no window of this process), with a runtime folder
// of its own.
class RestoreX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Prog.Valid());
        ASSERT_EQ(X.Start(), QString());
        QDir().mkpath(Run);
        QFile::setPermissions(Run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Scenario on X's display, Qt on xcb; Env adds to the child's environment.
    ChildRun RunChild(const char* Scenario, std::map<QString, QString> Env = {})
    {
        Env.insert({{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                    {QStringLiteral("XDG_RUNTIME_DIR"), Run},
                    {QStringLiteral("VELORA_TEST_DISPLAY"), QString::fromLatin1(X.DisplayName())}});
        return Prog.Run(Scenario, Env, {}, QString(), 3 * kEventLimitMs);
    }

    ChildProgram Prog{"RestoreChild", kChildVar};
    TestXServer X;
    const QString Run = Prog.Home() + QStringLiteral("/run");
};

TEST_F(RestoreX11, MainWindowIconifiedBeforeTheProgramHeardOfItComesBackFocused)
{
    // openbox's themes
    const ChildRun r =
        RunChild("IconifiedUnheard", {{QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share")}});
    EXPECT_TRUE(r.Passed()) << r.Output.toStdString();
}

// No window manager: the restore maps an iconic main window itself.
TEST_F(RestoreX11, IconicMainWindowIsMappedByTheRestoreItself)
{
    const ChildRun r = RunChild("IconicUnheardNoManager");
    EXPECT_TRUE(r.Passed()) << r.Output.toStdString();
}
