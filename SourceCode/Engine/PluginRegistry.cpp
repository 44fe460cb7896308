/*
 * Keeps one plug-in class entry per effect type, indexed by the type's ordinal, so a stored effect
 * type finds its class. Registering fills a slot, unregistering or clearing empties it, and lookup
 * raises for an out-of-range or empty slot.
 */
#include "PluginRegistry.h"

#include "Platform/Errors.h"

#include <array>
#include <optional>

namespace {

// A function-local static, built on first use, so registrations made during static start-up find
// it ready; slot 0 (efUnknown) is never filled.
std::array<std::optional<TPluginClassInfo>, kLastEffectType + 1>& Classes()
{
    static std::array<std::optional<TPluginClassInfo>, kLastEffectType + 1> classes;
    return classes;
}

}  // namespace

void RegisterPluginClass(const TPluginClassInfo& Info)
{
    const int type = int(Info.EffectType);
    Assert(type >= 1 && type <= kLastEffectType,
           QStringLiteral("RegisterPluginClass: invalid effect type %1").arg(type));
    Assert(Info.Create || Info.CreateStatic,
           QStringLiteral("RegisterPluginClass: no constructor for effect type %1").arg(type));
    // A second registration for the same type replaces the first.
    Classes()[size_t(type)] = Info;
}

void ClearPluginClasses()
{
    for (auto& c : Classes())
        c.reset();
}

void UnregisterPluginClass(TEffectType aType)
{
    if (int(aType) >= 1 && int(aType) <= kLastEffectType)
        Classes()[size_t(aType)].reset();
}

TPluginClass PluginTypeToClass(int aType)
{
    if (aType < 1 || aType > kLastEffectType)
        throw Exception(QStringLiteral("PluginTypeToClass - Unknown plugin type!"));
    const auto& c = Classes()[size_t(aType)];
    if (!c)
        throw Exception(QStringLiteral("PluginTypeToClass - No plug-in class registered for effect type %1").arg(aType));
    // The pointer refers into the table and stays valid until that slot is reset or re-registered.
    return &*c;
}

bool IsPluginClassRegistered(int aType)
{
    return aType >= 1 && aType <= kLastEffectType && Classes()[size_t(aType)].has_value();
}
