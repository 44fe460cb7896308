#pragma once
// Puts the effect editor windows in place: the count-down editor behind the
// tiles' count-down buttons (IPluginEditors) and the effect chooser behind
// the tiles' effects buttons (TVmMonitorEx::EffectChooser). The program's
// main calls it once; so do tests that open them through the tiles.

void InstallEffectEditors();
