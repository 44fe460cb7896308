/*
 * Registers each effect, scene and player plug-in class with the plug-in registry, in groups. It
 * also gives the playlist dialogs a hook that edits a frames-folder item, then announces that the
 * dialogs changed. The parallax scenes are registered last, after the hook is set.
 */
#include "EffectClasses.h"

#include "Items/FormAnimFramesEditor.h"
#include "PlaylistDialogs.h"
#include "Scenes/PluginFireDoom.h"
#include "PluginRegistry.h"
#include "Parallax/PluginParallax.h"
#include "Shaders/PluginShaderAurora.h"
#include "Shaders/PluginShaderFire.h"
#include "Shaders/PluginShaderKaleidoscope.h"
#include "Shaders/PluginShaderMetaballs.h"
#include "Shaders/PluginShaderNeonFlower.h"
#include "Shaders/PluginShaderPlasma.h"
#include "Shaders/PluginShaderStarfield.h"
#include "Shaders/PluginShaderTunnel.h"
#include "Shaders/PluginShaderWaterRipples.h"
#include "Shaders/PluginShaderWavescape.h"
#include "VmWallpaper.h"
#include "Items/pluginAnimFrames.h"
#include "Items/pluginAnimAvi.h"
#include "Items/pluginAnimGIF.h"
#include "Items/pluginAnimWebP.h"
#include "Scenes/pluginClock.h"
#include "Scenes/pluginGravity.h"
#include "Scenes/pluginMatrix.h"
#include "pluginNull.h"
#include "pluginPhotoPile.h"
#include "Scenes/pluginRainDrop.h"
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
    // The hook opens the frames editor modally on the item's file path and ignores a null item.
    PlaylistDialogs().FramesFolderSettings = [](TWallpaper* Item) {
        if (Item)
            TfrmAnimFramesEditor::ShowEditorModal(Item->FilePath());
    };
    // Called after the hook is assigned, so the hook is already in place when the change is
    // announced.
    PlaylistDialogsChanged();
    // The parallax scenes.
    RegisterPluginClass<TPlgParallax>();
}
