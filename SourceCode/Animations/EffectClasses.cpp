#include "EffectClasses.h"

#include "PluginRegistry.h"
#include "pluginNull.h"
#include "pluginPhotoPile.h"
#include "pluginSlideshow.h"

void RegisterEffectClasses()
{
    RegisterPluginClass<TPlgNull>();
    // The default plug-in of every monitor, with the effects for one call.
    RegisterPluginClass<TPlgSlideshow>();
    RegisterPluginClass<TPlgPhotoPile>();
}
