#pragma once
// IHotKeyRegistrar: where the settings dialog registers the program's
// system-wide hot keys. An id names one hot key of the program; registering
// an id that is already registered replaces its key (the old grab goes
// first). The X11 implementation lives with the main window's commands;
// tests install a recording one. Main thread only.
//
// Without an installed registrar the settings dialog leaves its boxes as
// they are and registers nothing.

#include "Vcl/Menus.h"

class IHotKeyRegistrar {
public:
    virtual ~IHotKeyRegistrar() = default;
    // Grabs ShortCut system-wide under Id; false when the key cannot be had
    // (another program owns it, no key code, no display).
    virtual bool RegisterHotKey(int Id, TShortCut ShortCut) = 0;
    // Releases the grab of Id; nothing happens for an id that holds none.
    virtual void UnregisterHotKey(int Id) = 0;
};

// The installed registrar, or nullptr.
IHotKeyRegistrar* HotKeyRegistrar();
// Installs a registrar (not owned); nullptr removes it.
void SetHotKeyRegistrar(IHotKeyRegistrar* Registrar);

// The ids of the program's five hot keys.
enum THotKeyId : int {
    hkNextWallpaper = 1,
    hkTaskBar = 2,
    hkHideIcons = 3,
    hkPanic = 4,
    hkRestore = 5,
};
