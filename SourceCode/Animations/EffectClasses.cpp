#include "EffectClasses.h"

#include "FormAnimFramesEditor.h"
#include "PlaylistDialogs.h"
#include "PluginFireDoom.h"
#include "PluginRegistry.h"
#include "PluginParallax.h"
#include "PluginShaderAurora.h"
#include "PluginShaderFire.h"
#include "PluginShaderKaleidoscope.h"
#include "PluginShaderMetaballs.h"
#include "PluginShaderNeonFlower.h"
#include "PluginShaderPlasma.h"
#include "PluginShaderStarfield.h"
#include "PluginShaderTunnel.h"
#include "PluginShaderWaterRipples.h"
#include "PluginShaderWavescape.h"
#include "VmWallpaper.h"
#include "pluginAnimFrames.h"
#include "pluginAnimAvi.h"
#include "pluginAnimGIF.h"
#include "pluginAnimWebP.h"
#include "pluginClock.h"
#include "pluginGravity.h"
#include "pluginMatrix.h"
#include "pluginNull.h"
#include "pluginPhotoPile.h"
#include "pluginRainDrop.h"
#include "pluginSlideshow.h"

void RegisterEffectClasses()
{
    RegisterPluginClass<TPlgNull>();
    // The default plug-in of every monitor, with the effects for one call.
    RegisterPluginClass<TPlgSlideshow>();
    RegisterPluginClass<TPlgPhotoPile>();
    // The shader scenes.
    RegisterPluginClass<TPlgShaderStarfield>();
    RegisterPluginClass<TPlgShaderPlasma>();
    RegisterPluginClass<TPlgShaderFire>();
    RegisterPluginClass<TPlgShaderAurora>();
    RegisterPluginClass<TPlgShaderWaterRipples>();
    RegisterPluginClass<TPlgShaderMetaballs>();
    RegisterPluginClass<TPlgShaderWavescape>();
    RegisterPluginClass<TPlgShaderTunnel>();
    RegisterPluginClass<TPlgShaderKaleidoscope>();
    RegisterPluginClass<TPlgShaderNeonFlower>();
    // The CPU effects.
    RegisterPluginClass<TPlgMatrix>();
    RegisterPluginClass<TPlgClock>();
    RegisterPluginClass<TPlgFireDoom>();
    RegisterPluginClass<TPlgRainDrop>();
    RegisterPluginClass<TPlgGravity>();
    // The players of animated playlist items.
    RegisterPluginClass<TPlgAnimGif>();
    RegisterPluginClass<TPlgAnimWebP>();
    RegisterPluginClass<TPlgAnimFrames>();
    RegisterPluginClass<TPlgAnimAvi>();
    PlaylistDialogs().FramesFolderSettings = [](TWallpaper* Item) {
        if (Item)
            TfrmAnimFramesEditor::ShowEditorModal(Item->FilePath());
    };
    PlaylistDialogsChanged();
    // The parallax scenes.
    RegisterPluginClass<TPlgParallax>();
}
