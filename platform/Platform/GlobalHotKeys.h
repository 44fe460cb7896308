#pragma once
// System-wide hot keys: a key combination that reaches the program whichever
// window has the focus. Each key is grabbed with XGrabKey on the root window
// of Qt's own X connection, four times (plain, with NumLock, with CapsLock,
// with both) so that the lock keys do not hide it; a native event filter
// turns the grabbed presses into HotKeyPressed. The root window's KeyPress is
// never selected, so no other key is seen.
//
// When the keyboard mapping changes (a layout switch: MappingNotify) the
// keys are looked up again and grabbed under their new key codes.
//
// A combination that another client holds fails (BadAccess, caught under a
// scoped error handler) and leaves no partial grab behind; so does one that
// another registration of this process holds. Grabs go when their id is
// unregistered, when their owner is destroyed and when the application ends.
// Without X11 every registration fails. Main thread only.

#include <QObject>
#include <QPointer>
#include <vector>

// Modifier mask of a hot key, the values RegisterHotKey takes.
constexpr unsigned MOD_ALT = 1, MOD_CONTROL = 2, MOD_SHIFT = 4, MOD_WIN = 8;

class THotKeyFilter;

class TGlobalHotKeys : public QObject {
    Q_OBJECT
public:
    static TGlobalHotKeys& Instance();

    // Grabs VKey (a Windows virtual-key code) with Modifiers (MOD_* bits) for
    // Id of Owner; an earlier key of the same Owner and Id is released first.
    // False without X11, for a key with no keysym or no key code on this
    // keyboard, and when the combination is held elsewhere.
    bool Register(QObject* Owner, int Id, unsigned Modifiers, int VKey);
    // Releases the key of Id of Owner; False when none is registered.
    bool Unregister(QObject* Owner, int Id);
    void UnregisterAll(QObject* Owner);
    int Count() const { return int(FKeys.size()); }
    // True when hot keys can work at all (an X11 display).
    static bool Available();

    // The X keysym of a virtual-key code; 0 when the table has none.
    static unsigned long VKeyToKeySym(int VKey);

signals:
    // A registered combination was pressed (queued after the key event):
    // the owner, its id, the modifier mask and the virtual key, as WM_HOTKEY.
    void HotKeyPressed(QObject* Owner, int Id, unsigned Modifiers, int VKey);

private:
    friend class THotKeyFilter;
    struct TKey {
        QPointer<QObject> Owner;
        QObject* OwnerId;  // compared after the owner is gone
        int Id;
        unsigned Modifiers;
        int VKey;
        unsigned KeyCode;
        unsigned XMods;
        unsigned NumLock;  // the NumLock modifier bit when it was grabbed
    };
    TGlobalHotKeys();
    ~TGlobalHotKeys() override;
    void Release(const TKey& k);
    void ReleaseAll();
    // Called by the event filter with a key press on a root window.
    bool KeyPressed(unsigned KeyCode, unsigned State);
    // Called by the event filter with a MappingNotify: refreshes Xlib's
    // key table now and grabs the keys again after the current event.
    void MappingChanged(int Request, unsigned FirstKeyCode, unsigned Count);
    void Regrab();
    // Grabs the four lock variants of the key; false (nothing left grabbed) when refused.
    static bool Grab(unsigned KeyCode, unsigned XMods, unsigned& NumLock);
    bool FRegrabQueued = false;

    std::vector<TKey> FKeys;
    THotKeyFilter* FFilter = nullptr;
};
