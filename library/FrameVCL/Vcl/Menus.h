#pragma once
// The 16-bit shortcut value the suite stores for key combinations: a
// Windows virtual-key code in the low byte and the modifier bits scShift,
// scCtrl and scAlt; converted to and from Qt key sequences.

#include <QKeySequence>
#include <QString>
#include <cstdint>

#include "Vcl/Classes.h"

using TShortCut = uint16_t;

constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;

// The first key combination of Seq; 0 for an empty sequence or a key without
// a virtual-key code.
TShortCut ShortCutFromKeySequence(const QKeySequence& Seq);
// An empty sequence for 0 or an unknown virtual-key code.
QKeySequence KeySequenceFromShortCut(TShortCut ShortCut);
// Windows virtual-key code of a Qt key; 0 when it has none.
int VirtualKeyFromQtKey(int Key);
int QtKeyFromVirtualKey(int VKey);

// The virtual-key code and the Shift, Ctrl and Alt state of a shortcut.
void ShortCutToKey(TShortCut ShortCut, int& Key, TShiftState& Shift);
// "Ctrl+S"; empty for 0 or an unknown key.
QString ShortCutToText(TShortCut ShortCut);
