#include "EffectClasses.h"

#include "PluginRegistry.h"
#include "pluginNull.h"

void RegisterEffectClasses()
{
    RegisterPluginClass<TPlgNull>();
}
