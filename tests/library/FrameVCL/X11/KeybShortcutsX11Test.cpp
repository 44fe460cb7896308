// SetHotKey against the test X server: a second client checks which
// combination is grabbed.
#include "QuillVcl/Common/KeybShortcuts.h"
#include "support/TestXClient.h"

#include <QObject>
#include <gtest/gtest.h>
// Xlib after gtest and Qt: it defines Bool and None as macros.
#include <X11/Xlib.h>
#include <X11/keysym.h>

TEST(KeybShortcutsX11, SetHotKeyTwiceWithOneIdLeavesOnlyTheSecondGrabbed)
{
    XClient other;
    QObject window;
    const unsigned ctrlAlt = ControlMask | Mod1Mask;
    ASSERT_TRUE(SetHotKey(&window, 1, TShortCut(scCtrl | scAlt | 0x4E)));  // Ctrl+Alt+N
    EXPECT_FALSE(other.CanGrabKey(XK_n, ctrlAlt));
    ASSERT_TRUE(SetHotKey(&window, 1, TShortCut(scCtrl | scAlt | 0x49)));  // Ctrl+Alt+I
    EXPECT_TRUE(other.CanGrabKey(XK_n, ctrlAlt));
    EXPECT_FALSE(other.CanGrabKey(XK_i, ctrlAlt));
    EXPECT_FALSE(other.CanGrabKey(XK_i, ctrlAlt | Mod2Mask | LockMask));
    EXPECT_TRUE(UnregisterHotKey(&window, 1));
    EXPECT_TRUE(other.CanGrabKey(XK_i, ctrlAlt));
}
