// Stacking requests on the test X server. A second client plays the window
// manager's part: it publishes _NET_CLIENT_LIST and reads the client
// messages sent to the root window.
#include "Platform/WindowStack.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"

#include <QWidget>
#include <gtest/gtest.h>
// Xlib after gtest and Qt: it defines Bool and None as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The client messages of Type that reached the root window so far.
QList<XClientMessageEvent> RootMessages(Display* d, Atom type)
{
    QList<XClientMessageEvent> out;
    XSync(d, False);
    while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == ClientMessage && ev.xclient.message_type == type) out.append(ev.xclient);
    }
    return out;
}

void SetClientList(Display* d, const QList<Window>& clients)
{
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(clients.constData()), int(clients.size()));
    XSync(d, False);
}

}  // namespace

TEST(WindowStack, KeepAboveGoesToTheWindowManagerOrIntoTheProperty)
{
    XClient wm;
    Display* d = wm.Dpy();
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);

    // Not shown yet: the state waits in the property.
    QWidget form;
    form.resize(200, 100);
    SetWindowKeepAbove(&form, true);
    EXPECT_TRUE(WindowKeepsAbove(&form));
    SetWindowKeepAbove(&form, false);
    EXPECT_FALSE(WindowKeepsAbove(&form));

    // Shown: the manager is asked, add then remove.
    form.show();
    ASSERT_TRUE(WaitUntil([&] { return form.isVisible(); }));
    RootMessages(d, state);
    SetWindowKeepAbove(&form, true);
    SetWindowKeepAbove(&form, false);
    QList<XClientMessageEvent> msgs;
    ASSERT_TRUE(WaitUntil([&] {
        msgs += RootMessages(d, state);
        return msgs.size() >= 2;
    }));
    EXPECT_EQ(msgs[0].window, Window(form.winId()));
    EXPECT_EQ(msgs[0].data.l[0], 1);
    EXPECT_EQ(Atom(msgs[0].data.l[1]), above);
    EXPECT_EQ(msgs[1].data.l[0], 0);
}

TEST(WindowStack, IconifiesEveryMappedClientButTheGivenOne)
{
    XClient wm;
    Display* d = wm.Dpy();
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    const Window ours = wm.MakeWindow(QRect(0, 0, 50, 50), false);
    const Window other1 = wm.MakeWindow(QRect(60, 0, 50, 50), false);
    const Window other2 = wm.MakeWindow(QRect(120, 0, 50, 50), false);
    const Window unmapped = wm.MakeWindow(QRect(180, 0, 50, 50), false);
    XUnmapWindow(d, unmapped);
    const Window minimized = wm.MakeWindow(QRect(240, 0, 50, 50), false);
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    const long iconic[2] = {IconicState, 0};
    XChangeProperty(d, minimized, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(iconic), 2);
    SetClientList(d, {ours, other1, unmapped, other2, minimized, Window(0x7FFFFF)});  // the last one is gone

    const Atom change = XInternAtom(d, "WM_CHANGE_STATE", False);
    RootMessages(d, change);
    EXPECT_EQ(IconifyClientsExcept(ours), 2);
    QList<Window> asked;
    WaitUntil([&] {
        for (const XClientMessageEvent& m : RootMessages(d, change)) {
            EXPECT_EQ(m.data.l[0], IconicState);
            asked.append(m.window);
        }
        return asked.size() >= 2;
    });
    EXPECT_EQ(asked, (QList<Window>{other1, other2}));

    SetClientList(d, {});
    EXPECT_EQ(IconifyClientsExcept(ours), 0);
    XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False));
    for (Window w : {ours, other1, other2, unmapped, minimized})
        wm.Destroy(w);
}
