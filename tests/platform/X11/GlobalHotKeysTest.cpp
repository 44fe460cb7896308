// Hot keys grabbed on the test X server's root window through Qt's own
// connection; a second client checks the grabs and types keys with XTest.
#include "Platform/GlobalHotKeys.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"

#include <QObject>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>
// Xlib after gtest and Qt: it defines Bool and None as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <vector>

namespace {

constexpr int VK_N = 0x4E, VK_T = 0x54, VK_P = 0x50, VK_F9 = 0x78;

// The four lock states a key is grabbed in (NumLock is Mod2 on the test server).
const unsigned kLocks[] = {0, LockMask, Mod2Mask, Mod2Mask | LockMask};

// How many of the four lock variants of the combination the other client can
// still grab (4: nobody holds it, 0: all four are held).
int FreeVariants(XClient& other, unsigned long keysym, unsigned mods)
{
    int free = 0;
    for (unsigned lock : kLocks)
        free += other.CanGrabKey(keysym, mods | lock) ? 1 : 0;
    return free;
}

class GlobalHotKeys : public ::testing::Test {
protected:
    void TearDown() override { TGlobalHotKeys::Instance().UnregisterAll(&owner); }
    TGlobalHotKeys& keys = TGlobalHotKeys::Instance();
    QObject owner;
    XClient other;
};

}  // namespace

TEST_F(GlobalHotKeys, GrabsAllFourLockVariantsAndReleasesThemOnUnregister)
{
    ASSERT_TRUE(TGlobalHotKeys::Available());
    ASSERT_EQ(FreeVariants(other, XK_n, ControlMask | Mod1Mask), 4);
    ASSERT_TRUE(keys.Register(&owner, 1, MOD_CONTROL | MOD_ALT, VK_N));
    EXPECT_EQ(FreeVariants(other, XK_n, ControlMask | Mod1Mask), 0);
    // Other modifiers of the same key stay free.
    EXPECT_EQ(FreeVariants(other, XK_n, ControlMask), 4);
    EXPECT_TRUE(keys.Unregister(&owner, 1));
    EXPECT_FALSE(keys.Unregister(&owner, 1));
    EXPECT_EQ(FreeVariants(other, XK_n, ControlMask | Mod1Mask), 4);
}

TEST_F(GlobalHotKeys, KeyHeldByAnotherClientFailsWithoutLeakingPartialGrabs)
{
    // The other client holds only the NumLock variant: our plain and CapsLock
    // grabs succeed first and must be given back.
    Display* d = other.Dpy();
    const KeyCode t = XKeysymToKeycode(d, XK_t);
    XGrabKey(d, t, ControlMask | Mod1Mask | Mod2Mask, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    EXPECT_FALSE(keys.Register(&owner, 2, MOD_CONTROL | MOD_ALT, VK_T));
    EXPECT_EQ(keys.Count(), 0);
    XUngrabKey(d, t, ControlMask | Mod1Mask | Mod2Mask, DefaultRootWindow(d));
    XSync(d, False);
    EXPECT_EQ(FreeVariants(other, XK_t, ControlMask | Mod1Mask), 4);
    // Once the other program lets go, the key can be had.
    EXPECT_TRUE(keys.Register(&owner, 2, MOD_CONTROL | MOD_ALT, VK_T));
}

TEST_F(GlobalHotKeys, RefusedRegistrations)
{
    struct Case {
        const char* what;
        int vkey;
    } cases[] = {
        {"virtual key without a keysym", 0xFF},
        {"no key at all", 0},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(keys.Register(&owner, 3, MOD_CONTROL, c.vkey)) << c.what;
    // A combination that another id of ours holds.
    ASSERT_TRUE(keys.Register(&owner, 4, MOD_CONTROL | MOD_ALT, VK_P));
    QObject second;
    EXPECT_FALSE(keys.Register(&second, 5, MOD_CONTROL | MOD_ALT, VK_P));
    EXPECT_FALSE(keys.Register(nullptr, 6, MOD_CONTROL, VK_F9));
    EXPECT_EQ(keys.Count(), 1);
}

TEST_F(GlobalHotKeys, OwnerDestroyedReleasesItsKeys)
{
    {
        QObject window;
        ASSERT_TRUE(keys.Register(&window, 1, MOD_CONTROL | MOD_SHIFT, VK_F9));
        EXPECT_EQ(FreeVariants(other, XK_F9, ControlMask | ShiftMask), 0);
    }
    EXPECT_EQ(keys.Count(), 0);
    EXPECT_EQ(FreeVariants(other, XK_F9, ControlMask | ShiftMask), 4);
}

TEST_F(GlobalHotKeys, PressWithNumLockOnReachesTheOwner)
{
    ASSERT_TRUE(keys.Register(&owner, 7, MOD_CONTROL | MOD_ALT, VK_N));
    QSignalSpy spy(&keys, &TGlobalHotKeys::HotKeyPressed);
    other.TypeCombo({XK_Num_Lock});
    ASSERT_TRUE(other.NumLockOn());
    other.TypeCombo({XK_Control_L, XK_Alt_L, XK_n});
    EXPECT_TRUE(WaitUntil([&] { return spy.count() >= 1; }));
    other.TypeCombo({XK_Num_Lock});
    EXPECT_FALSE(other.NumLockOn());
    ASSERT_EQ(spy.count(), 1);
    const QList<QVariant> args = spy.takeFirst();
    EXPECT_EQ(args[0].value<QObject*>(), &owner);
    EXPECT_EQ(args[1].toInt(), 7);
    EXPECT_EQ(args[2].toUInt(), MOD_CONTROL | MOD_ALT);
    EXPECT_EQ(args[3].toInt(), VK_N);
    // A combination nobody registered is not seen.
    other.TypeCombo({XK_Control_L, XK_n});
    Pump(200);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(GlobalHotKeys, KeyStillFiresAfterTheKeyboardMappingChanged)
{
    ASSERT_TRUE(keys.Register(&owner, 8, MOD_CONTROL | MOD_ALT, VK_N));
    Display* d = other.Dpy();
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(d, &minCode, &maxCode);
    const KeyCode oldCode = XKeysymToKeycode(d, XK_n);
    const KeyCode control = XKeysymToKeycode(d, XK_Control_L), alt = XKeysymToKeycode(d, XK_Alt_L);
    ASSERT_NE(oldCode, 0);
    // A key code without symbols takes the symbols of "n" (a layout switch); the old one loses them.
    KeyCode newCode = 0;
    for (int c = maxCode; c >= minCode && newCode == 0; --c) {
        KeySym* syms = XGetKeyboardMapping(d, KeyCode(c), 1, &perCode);
        bool empty = true;
        for (int i = 0; i < perCode; ++i) empty = empty && syms[i] == NoSymbol;
        XFree(syms);
        if (empty) newCode = KeyCode(c);
    }
    ASSERT_NE(newCode, 0) << "a free key code";
    KeySym* oldSyms = XGetKeyboardMapping(d, oldCode, 1, &perCode);
    std::vector<KeySym> nSyms(oldSyms, oldSyms + perCode), none(size_t(perCode), NoSymbol);
    XFree(oldSyms);
    auto remap = [&](KeyCode To, KeyCode From) {
        XChangeKeyboardMapping(d, To, perCode, nSyms.data(), 1);
        XChangeKeyboardMapping(d, From, perCode, none.data(), 1);
        XSync(d, False);
    };
    auto press = [&](KeyCode Code) {
        for (KeyCode k : {control, alt, Code}) XTestFakeKeyEvent(d, k, True, 0);
        for (KeyCode k : {Code, alt, control}) XTestFakeKeyEvent(d, k, False, 0);
        XSync(d, False);
    };
    // The notification reaches the program, which grabs again: all four lock
    // variants of Ctrl+Alt under the key code are held.
    auto grabbedUnder = [&](KeyCode Code) {
        return WaitUntil([&] {
            int held = 0;
            for (unsigned lock : kLocks) held += other.CanGrabKeyCode(Code, ControlMask | Mod1Mask | lock) ? 0 : 1;
            return held == 4;
        });
    };
    QSignalSpy spy(&keys, &TGlobalHotKeys::HotKeyPressed);
    remap(newCode, oldCode);
    ASSERT_TRUE(grabbedUnder(newCode)) << "grabbed again under the new key code";
    press(newCode);
    EXPECT_TRUE(WaitUntil([&] { return spy.count() >= 1; })) << "Ctrl+Alt+N under its new key code";
    // And back.
    remap(oldCode, newCode);
    ASSERT_TRUE(grabbedUnder(oldCode)) << "grabbed again under the first key code";
    press(oldCode);
    EXPECT_TRUE(WaitUntil([&] { return spy.count() >= 2; })) << "Ctrl+Alt+N under its first key code";
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1)[3].toInt(), VK_N);
    EXPECT_EQ(keys.Count(), 1);
    EXPECT_TRUE(keys.Unregister(&owner, 8));
}
