/*
 * Grabs system-wide key combinations on the root window of Qt's X connection and turns matching
 * presses into queued HotKeyPressed signals. Register maps a virtual-key code to a keysym and key
 * code, grabs it in each lock variant and records a TKey in FKeys. The native event filter is
 * installed after the first successful grab. It passes root-window key presses to KeyPressed and
 * MappingNotify events to MappingChanged, which refreshes Xlib's key table and regrabs the keys
 * once per burst. Every release path takes a key out of FKeys before ungrabbing it.
 */
#include "Platform/GlobalHotKeys.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>
#include <QTimer>
// Xlib after Qt: it defines Bool, None and Status as macros.
#include "Platform/X11Util.h"
#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <utility>

namespace {

// The singleton, also read by the event filter, which lets every event pass while it is null.
TGlobalHotKeys* gInstance = nullptr;

// Qt's own Xlib display; null when there is no GUI application or it does not run on X11, which
// makes every registration fail.
Display* QtDisplay()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// Virtual-key codes that are not a plain range, with their keysyms.
constexpr std::pair<int, unsigned long> kKeySyms[] = {
    {0x08, XK_BackSpace}, {0x09, XK_Tab}, {0x0C, XK_Clear}, {0x0D, XK_Return}, {0x13, XK_Pause},
    {0x14, XK_Caps_Lock}, {0x1B, XK_Escape}, {0x20, XK_space}, {0x21, XK_Prior}, {0x22, XK_Next},
    {0x23, XK_End}, {0x24, XK_Home}, {0x25, XK_Left}, {0x26, XK_Up}, {0x27, XK_Right}, {0x28, XK_Down},
    {0x29, XK_Select}, {0x2A, XK_Print}, {0x2B, XK_Execute}, {0x2C, XK_Print}, {0x2D, XK_Insert},
    {0x2E, XK_Delete}, {0x2F, XK_Help}, {0x5D, XK_Menu}, {0x5F, XF86XK_Sleep},
    {0x6A, XK_KP_Multiply}, {0x6B, XK_KP_Add}, {0x6C, XK_KP_Separator}, {0x6D, XK_KP_Subtract},
    {0x6E, XK_KP_Decimal}, {0x6F, XK_KP_Divide}, {0x90, XK_Num_Lock}, {0x91, XK_Scroll_Lock},
    {0xAD, XF86XK_AudioMute}, {0xAE, XF86XK_AudioLowerVolume}, {0xAF, XF86XK_AudioRaiseVolume},
    {0xB0, XF86XK_AudioNext}, {0xB1, XF86XK_AudioPrev}, {0xB2, XF86XK_AudioStop}, {0xB3, XF86XK_AudioPlay},
    {0xB4, XF86XK_Mail}, {0xBA, XK_semicolon}, {0xBB, XK_equal}, {0xBC, XK_comma}, {0xBD, XK_minus},
    {0xBE, XK_period}, {0xBF, XK_slash}, {0xC0, XK_grave}, {0xDB, XK_bracketleft}, {0xDC, XK_backslash},
    {0xDD, XK_bracketright}, {0xDE, XK_apostrophe},
};

// The modifier bit that NumLock sets on this keyboard (0 when it has none).
unsigned NumLockMask(Display* dpy)
{
    // Without a key code for NumLock no modifier can carry it, so only the plain and CapsLock
    // variants are grabbed.
    const KeyCode num = XKeysymToKeycode(dpy, XK_Num_Lock);
    if (num == 0) return 0;
    unsigned mask = 0;
    if (XModifierKeymap* map = XGetModifierMapping(dpy)) {
        // Each of the eight modifier rows holds max_keypermod key codes. The first row containing
        // NumLock's code gives the mask, e.g. row 4 gives 1 << 4 (Mod2Mask), and the outer loop
        // stops once a row has matched.
        for (int mod = 0; mod < 8 && mask == 0; ++mod)
            for (int i = 0; i < map->max_keypermod; ++i)
                if (map->modifiermap[mod * map->max_keypermod + i] == num) {
                    mask = 1u << mod;
                    break;
                }
        XFreeModifiermap(map);
    }
    return mask;
}

unsigned ToXMods(unsigned Modifiers)
{
    unsigned m = 0;
    // Alt maps to Mod1 and Win to Mod4, so MOD_CONTROL | MOD_ALT (3) becomes ControlMask |
    // Mod1Mask.
    if (Modifiers & MOD_ALT) m |= Mod1Mask;
    if (Modifiers & MOD_CONTROL) m |= ControlMask;
    if (Modifiers & MOD_SHIFT) m |= ShiftMask;
    if (Modifiers & MOD_WIN) m |= Mod4Mask;
    return m;
}

// Only these bits take part in matching a press; KeyPressed drops the CapsLock and NumLock bits of
// the event state.
constexpr unsigned kRelevantMods = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// The four lock states a key is grabbed in.
QList<unsigned> LockVariants(unsigned num)
{
    // Two variants when the keyboard has no NumLock modifier, four otherwise.
    QList<unsigned> v{0u, unsigned(LockMask)};
    if (num) v << num << (num | LockMask);
    return v;
}

}  // namespace

class THotKeyFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || !gInstance) return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        // The high bit of response_type marks a sent event, so it is masked off before the type is
        // compared.
        if ((ev->response_type & 0x7F) == XCB_MAPPING_NOTIFY) {
            auto* map = reinterpret_cast<xcb_mapping_notify_event_t*>(ev);
            gInstance->MappingChanged(map->request, map->first_keycode, map->count);
            return false;  // Qt refreshes its own key table too
        }
        if ((ev->response_type & 0x7F) != XCB_KEY_PRESS) return false;
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
        if (key->event != key->root) return false;  // a key of one of our own windows
        // True consumes the press so Qt does not deliver it further.
        return gInstance->KeyPressed(key->detail, key->state);
    }
};

TGlobalHotKeys::TGlobalHotKeys() = default;

TGlobalHotKeys::~TGlobalHotKeys()
{
    // Ungrabs every key first; the filter is then detached only if an application still exists.
    ReleaseAll();
    if (FFilter) {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(FFilter);
        delete FFilter;
    }
}

TGlobalHotKeys& TGlobalHotKeys::Instance()
{
    if (!gInstance) {
        // Created on first use; without an application no post routine is added and the instance
        // stays.
        gInstance = new TGlobalHotKeys();
        // Before Qt closes its display connection: release every grab.
        if (QCoreApplication::instance())
            qAddPostRoutine([] {
                delete gInstance;
                gInstance = nullptr;
            });
    }
    return *gInstance;
}

bool TGlobalHotKeys::Available()
{
    return QtDisplay() != nullptr;
}

unsigned long TGlobalHotKeys::VKeyToKeySym(int VKey)
{
    // Letters map to lowercase keysyms, e.g. 0x43 gives XK_a + 2, XK_c. Digits, keypad digits and
    // F1 to F24 (0x70 to 0x87) are offsets too; the rest come from kKeySyms by linear search.
    if (VKey >= 0x41 && VKey <= 0x5A) return XK_a + (VKey - 0x41);
    if (VKey >= 0x30 && VKey <= 0x39) return XK_0 + (VKey - 0x30);
    if (VKey >= 0x60 && VKey <= 0x69) return XK_KP_0 + (VKey - 0x60);
    if (VKey >= 0x70 && VKey <= 0x87) return XK_F1 + (VKey - 0x70);
    for (const auto& [vk, sym] : kKeySyms)
        if (vk == VKey) return sym;
    return 0;
}

bool TGlobalHotKeys::Register(QObject* Owner, int Id, unsigned Modifiers, int VKey)
{
    if (!Owner) return false;
    // Registering the same Owner and Id again replaces the old grab instead of failing on it as a
    // duplicate.
    Unregister(Owner, Id);
    Display* dpy = QtDisplay();
    if (!dpy) return false;
    const unsigned long sym = VKeyToKeySym(VKey);
    if (sym == 0) return false;
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    if (code == 0) return false;
    const unsigned xmods = ToXMods(Modifiers);
    // Keys are compared by key code and X modifiers, so two virtual keys that resolve to one key
    // code also collide.
    for (const TKey& k : FKeys)
        if (k.KeyCode == code && k.XMods == xmods) return false;  // held by another id of ours

    unsigned numLock = 0;
    if (!Grab(code, xmods, numLock)) return false;
    if (!FFilter) {
        FFilter = new THotKeyFilter;
        QCoreApplication::instance()->installNativeEventFilter(FFilter);
    }
    // One destroyed connection per owner: it is made only when none of the owner's keys is
    // registered yet.
    if (Owner && !std::any_of(FKeys.begin(), FKeys.end(), [Owner](const TKey& k) { return k.OwnerId == Owner; }))
        connect(Owner, &QObject::destroyed, this, [this, Owner] { UnregisterAll(Owner); });
    // OwnerId keeps the raw pointer because the QPointer is already null by the time destroyed
    // reaches UnregisterAll.
    FKeys.push_back(TKey{Owner, Owner, Id, Modifiers, VKey, code, xmods, numLock});
    return true;
}

void TGlobalHotKeys::Release(const TKey& k)
{
    Display* dpy = QtDisplay();
    if (!dpy) return;
    const Window root = DefaultRootWindow(dpy);
    TXErrorTrap trap(dpy);
    // Uses the NumLock bit stored at grab time, which can differ from the current one after a
    // mapping change.
    for (unsigned lock : LockVariants(k.NumLock))
        XUngrabKey(dpy, k.KeyCode, k.XMods | lock, root);
    // Sync flushes the ungrabs and swallows their errors, e.g. for a variant that was never
    // granted.
    trap.Sync();
}

bool TGlobalHotKeys::Grab(unsigned KeyCode, unsigned XMods, unsigned& NumLock)
{
    Display* dpy = QtDisplay();
    if (!dpy || KeyCode == 0) return false;
    const Window root = DefaultRootWindow(dpy);
    // NumLock is written back to the caller even when the grab fails; Regrab stores it in the key
    // this way.
    NumLock = NumLockMask(dpy);
    const QList<unsigned> locks = LockVariants(NumLock);
    TXErrorTrap trap(dpy);
    for (unsigned lock : locks)
        XGrabKey(dpy, int(KeyCode), XMods | lock, root, False, GrabModeAsync, GrabModeAsync);
    if (trap.Sync()) return true;
    // Some variants may have been granted: give them back. Grabs of other
    // clients are not touched by our ungrab.
    for (unsigned lock : locks)
        XUngrabKey(dpy, int(KeyCode), XMods | lock, root);
    trap.Sync();
    return false;
}

void TGlobalHotKeys::MappingChanged(int Request, unsigned FirstKeyCode, unsigned Count)
{
    Display* dpy = QtDisplay();
    // Pointer button mappings change no key codes and are ignored.
    if (!dpy || Request == MappingPointer) return;
    // Rebuilt as an Xlib event from the xcb fields so that XRefreshKeyboardMapping updates the
    // table XKeysymToKeycode reads; otherwise keysyms would still resolve to the old codes.
    XMappingEvent e{};
    e.type = MappingNotify;
    e.display = dpy;
    e.request = Request;
    e.first_keycode = int(FirstKeyCode);
    e.count = int(Count);
    XRefreshKeyboardMapping(&e);
    // Nothing is queued while no keys are registered, and a regrab already queued covers later
    // notifications.
    if (FRegrabQueued || FKeys.empty()) return;
    // One regrab for a burst of notifications, after the current event.
    FRegrabQueued = true;
    QTimer::singleShot(0, this, [this] {
        FRegrabQueued = false;
        Regrab();
    });
}

void TGlobalHotKeys::Regrab()
{
    Display* dpy = QtDisplay();
    if (!dpy) return;
    // All old grabs are released under their old key codes before any new grab is made.
    for (const TKey& k : FKeys) Release(k);
    // Walks backwards so erasing a key that cannot be grabbed leaves the indices still to visit
    // valid.
    for (size_t i = FKeys.size(); i-- > 0;) {
        TKey& k = FKeys[i];
        const KeyCode code = XKeysymToKeycode(dpy, VKeyToKeySym(k.VKey));
        if (Grab(code, k.XMods, k.NumLock)) {
            k.KeyCode = code;
            continue;
        }
        // The key is gone from this layout or another client took it: the
        // registration ends (grabbed again by a new Register).
        qWarning("Global hot key %d of id %d cannot be grabbed after the keyboard mapping changed", k.VKey, k.Id);
        FKeys.erase(FKeys.begin() + qsizetype(i));
    }
}

bool TGlobalHotKeys::Unregister(QObject* Owner, int Id)
{
    for (auto it = FKeys.begin(); it != FKeys.end(); ++it)
        if (it->OwnerId == Owner && it->Id == Id) {
            // Copied before erase, which invalidates the iterator; the entry leaves FKeys before
            // its grab is released.
            const TKey k = *it;
            FKeys.erase(it);
            Release(k);
            return true;
        }
    return false;
}

void TGlobalHotKeys::UnregisterAll(QObject* Owner)
{
    // Walks backwards, as Regrab does, so erasing never shifts an index still to visit.
    for (size_t i = FKeys.size(); i-- > 0;)
        if (FKeys[i].OwnerId == Owner) {
            const TKey k = FKeys[i];
            FKeys.erase(FKeys.begin() + qsizetype(i));
            Release(k);
        }
}

void TGlobalHotKeys::ReleaseAll()
{
    std::vector<TKey> keys;
    // FKeys is already empty while the keys are released, so no press can match them during the
    // ungrab.
    keys.swap(FKeys);
    for (const TKey& k : keys)
        Release(k);
}

bool TGlobalHotKeys::KeyPressed(unsigned KeyCode, unsigned State)
{
    // E.g. Ctrl+Alt+T with CapsLock on arrives as ControlMask | Mod1Mask | LockMask, is masked to
    // ControlMask | Mod1Mask and matches the grab.
    const unsigned mods = State & kRelevantMods;
    for (const TKey& k : FKeys)
        if (k.KeyCode == KeyCode && k.XMods == mods) {
            // Queued: the handler may show boxes or take long; the key event
            // itself is finished first.
            QPointer<QObject> owner = k.Owner;
            // The values are copied because FKeys may change or the owner may die before the timer
            // fires; the QPointer is null then and no signal is emitted.
            const int id = k.Id;
            const unsigned m = k.Modifiers;
            const int vk = k.VKey;
            QTimer::singleShot(0, this, [this, owner, id, m, vk] {
                if (owner) emit HotKeyPressed(owner.data(), id, m, vk);
            });
            // Consumes the press; only the first matching key fires.
            return true;
        }
    return false;
}
