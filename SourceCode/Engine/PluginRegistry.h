#pragma once
// The plug-in classes by effect type. Each class registers its effect type,
// name, playlist need and constructors; the program's start and the tests
// register the classes explicitly (RegisterPluginClass<T>()), the effects
// through their own registration function. PluginTypeToClass finds the
// class of a stored effect type. Main thread only.

#include "PluginBase.h"

#include <QString>
#include <functional>
#include <type_traits>

struct TPluginClassInfo {
    TEffectType EffectType = efUnknown;
    QString Name;
    bool NeedsPlaylist = false;
    // The one-argument constructor (every animated plug-in has it).
    std::function<TPluginBase*(TVmMonitor* aMonitor)> Create;
    // The three-argument constructor of a static plug-in; empty otherwise.
    std::function<TPluginBaseStatic*(TVmMonitor* aMonitor, bool aStarTQuillCountDown, TPowerSettings* aPowerSettings)>
        CreateStatic;
};
using TPluginClass = const TPluginClassInfo*;

// Registers (or replaces) the class of Info.EffectType. Asserts an effect
// type within 1..23 and at least one constructor.
void RegisterPluginClass(const TPluginClassInfo& Info);
// Forgets every registration (tests).
void ClearPluginClasses();
// Forgets the class of one effect type (tests).
void UnregisterPluginClass(TEffectType aType);

// The class of aType. Raises "PluginTypeToClass - Unknown plugin type!" for
// efUnknown and ordinals outside 1..23, and "PluginTypeToClass - No plug-in
// class registered for effect type N" for a valid type nobody registered.
TPluginClass PluginTypeToClass(int aType);
inline TPluginClass PluginTypeToClass(TEffectType aType) { return PluginTypeToClass(int(aType)); }
// True when aType is within 1..23 and a class is registered for it.
bool IsPluginClassRegistered(int aType);

// T names its type (kEffectType), ClassName() and ClassNeedsPlaylist().
template <class T> void RegisterPluginClass()
{
    TPluginClassInfo info;
    info.EffectType = T::kEffectType;
    info.Name = T::ClassName();
    info.NeedsPlaylist = T::ClassNeedsPlaylist();
    if constexpr (std::is_constructible_v<T, TVmMonitor*>)
        info.Create = [](TVmMonitor* m) -> TPluginBase* { return new T(m); };
    if constexpr (std::is_constructible_v<T, TVmMonitor*, bool, TPowerSettings*>)
        info.CreateStatic = [](TVmMonitor* m, bool start, TPowerSettings* power) -> TPluginBaseStatic* {
            return new T(m, start, power);
        };
    RegisterPluginClass(info);
}
