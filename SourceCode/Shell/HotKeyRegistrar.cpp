/*
 * A file-local pointer holds the installed registrar; it is not owned, and setting it replaces the
 * old one.
 */
#include "HotKeyRegistrar.h"

namespace {
IHotKeyRegistrar* GRegistrar = nullptr;
}

IHotKeyRegistrar* HotKeyRegistrar() { return GRegistrar; }

void SetHotKeyRegistrar(IHotKeyRegistrar* Registrar) { GRegistrar = Registrar; }
