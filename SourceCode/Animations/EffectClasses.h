#pragma once
// Registers the effect classes and the slideshow with the plug-in registry
// (PluginRegistry.h).
// The program's start calls it once; so do the tests that make plug-ins by
// effect type.

void RegisterEffectClasses();
