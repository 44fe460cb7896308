#pragma once
// A desktop session on a test X server: openbox as the window manager and
// trayer as the notification area, each started as a process of its own
// (with a temporary home, so no user setting reaches them) and waited for
// until it really serves: openbox once _NET_SUPPORTING_WM_CHECK on the root
// names its check window, trayer once it owns _NET_SYSTEM_TRAY_S<screen>.
// Stop() (and the destructor) ends trayer, then openbox, by their process
// ids. The queries read what a user sees of the session: the windows the
// manager holds, their ICCCM state, the focus, and the mapping of windows
// of a given type (a balloon is a tooltip window). Test thread only.
//
//   TestXServer x;  x.Start(...);
//   TestDesktopSession session(x.DisplayName());
//   ASSERT_EQ(session.Start(), QString());

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

struct _XDisplay;

class TestDesktopSession {
public:
    // ICCCM's WM_STATE; Absent when the window has none (withdrawn).
    enum class WmState { Absent = -1, Withdrawn = 0, Normal = 1, Iconic = 3 };

    explicit TestDesktopSession(const QByteArray& DisplayName);
    ~TestDesktopSession();
    TestDesktopSession(const TestDesktopSession&) = delete;
    TestDesktopSession& operator=(const TestDesktopSession&) = delete;

    // Starts openbox, then trayer; empty once both serve, else the reason.
    QString Start(int TimeoutMs = 60000);
    void Stop();
    qint64 WindowManagerPid() const { return FWm ? FWm->processId() : 0; }
    qint64 TrayPid() const { return FTray ? FTray->processId() : 0; }

    // The client windows the manager holds (_NET_CLIENT_LIST).
    QList<unsigned long> Clients();
    // The client window whose title (_NET_WM_NAME, else WM_NAME) is Title
    // or starts with it; 0: none.
    unsigned long ClientTitled(const QString& Title);
    QString Title(unsigned long Window);
    // The client windows from the bottom of the stack to its top
    // (_NET_CLIENT_LIST_STACKING).
    QList<unsigned long> Stacking();
    WmState State(unsigned long Window);
    // True while the window itself is viewable (mapped with its parents).
    bool Viewable(unsigned long Window);
    // The window with the keyboard focus, as its top-level client window
    // (the child of a frame or of the root that holds it); 0: none.
    unsigned long Focused();
    // Asks the manager to activate Window, as a click on it or a pager does.
    void Activate(unsigned long Window);
    // Asks the manager to iconify Window, as its minimize button does
    // (ICCCM's WM_CHANGE_STATE).
    void Iconify(unsigned long Window);
    // Moves the pointer to a point of the screen.
    void MovePointer(int X, int Y);

    // Counts, from now on, the windows mapped with _NET_WM_WINDOW_TYPE Type
    // (e.g. "_NET_WM_WINDOW_TYPE_TOOLTIP"); MappedOfType() reads what came,
    // ShownOfType() how many of them are mapped now.
    void WatchMappedOfType(const QByteArray& Type);
    int MappedOfType();
    int ShownOfType();
    // Records, from now on, the order in which these client windows are
    // mapped; MapsSeen() reads it.
    void WatchMaps(const QList<unsigned long>& Windows);
    QList<unsigned long> MapsSeen();

    _XDisplay* Dpy() const { return FDpy; }

private:
    unsigned long Intern(const char* Name);
    // A client message about W to the window manager.
    void AskManager(unsigned long W, const char* Message, long Data0, long Data1);
    void Drain();
    QByteArray FDisplay;
    _XDisplay* FDpy = nullptr;
    QTemporaryDir FHome;
    std::unique_ptr<QProcess> FWm, FTray;
    QByteArray FWatchedType;
    int FMappedOfType = 0;
    QList<unsigned long> FShownOfType;
    QList<unsigned long> FMapsWatched, FMapsSeen;
};
