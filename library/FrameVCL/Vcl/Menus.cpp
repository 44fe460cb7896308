/*
 * Converts between Qt keys and Windows virtual-key codes, and between Qt key sequences and the
 * packed TShortCut. Letters, digits and F1 to F24 map by range arithmetic. Every other key goes
 * through the kKeys pair table, which is searched in both directions.
 */
#include "Vcl/Menus.h"

#include <utility>

namespace {

// Keys whose virtual-key codes are not a plain range.
constexpr std::pair<int, int> kKeys[] = {
    {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09}, {Qt::Key_Backtab, 0x09}, {Qt::Key_Clear, 0x0C},
    {Qt::Key_Return, 0x0D}, {Qt::Key_Enter, 0x0D}, {Qt::Key_Pause, 0x13}, {Qt::Key_CapsLock, 0x14},
    {Qt::Key_Escape, 0x1B}, {Qt::Key_Space, 0x20}, {Qt::Key_PageUp, 0x21}, {Qt::Key_PageDown, 0x22},
    {Qt::Key_End, 0x23}, {Qt::Key_Home, 0x24}, {Qt::Key_Left, 0x25}, {Qt::Key_Up, 0x26},
    {Qt::Key_Right, 0x27}, {Qt::Key_Down, 0x28}, {Qt::Key_Select, 0x29}, {Qt::Key_Print, 0x2C},
    {Qt::Key_Insert, 0x2D}, {Qt::Key_Delete, 0x2E}, {Qt::Key_Help, 0x2F}, {Qt::Key_Menu, 0x5D},
    {Qt::Key_Sleep, 0x5F}, {Qt::Key_Asterisk, 0x6A}, {Qt::Key_NumLock, 0x90},
    {Qt::Key_ScrollLock, 0x91}, {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Equal, 0xBB}, {Qt::Key_Comma, 0xBC},
    {Qt::Key_Minus, 0xBD}, {Qt::Key_Period, 0xBE}, {Qt::Key_Slash, 0xBF}, {Qt::Key_QuoteLeft, 0xC0},
    {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_Backslash, 0xDC}, {Qt::Key_BracketRight, 0xDD},
    {Qt::Key_Apostrophe, 0xDE}, {Qt::Key_VolumeMute, 0xAD}, {Qt::Key_VolumeDown, 0xAE},
    {Qt::Key_VolumeUp, 0xAF}, {Qt::Key_MediaNext, 0xB0}, {Qt::Key_MediaPrevious, 0xB1},
    {Qt::Key_MediaStop, 0xB2}, {Qt::Key_MediaPlay, 0xB3}, {Qt::Key_LaunchMail, 0xB4},
};

}  // namespace

int VirtualKeyFromQtKey(int Key)
{
    // For example, Qt::Key_S gives 0x41 + 18 = 0x53.
    if (Key >= Qt::Key_A && Key <= Qt::Key_Z) return 0x41 + (Key - Qt::Key_A);
    if (Key >= Qt::Key_0 && Key <= Qt::Key_9) return 0x30 + (Key - Qt::Key_0);
    if (Key >= Qt::Key_F1 && Key <= Qt::Key_F24) return 0x70 + (Key - Qt::Key_F1);
    for (const auto& [qt, vk] : kKeys)
        if (qt == Key) return vk;
    return 0;
}

int QtKeyFromVirtualKey(int VKey)
{
    if (VKey >= 0x41 && VKey <= 0x5A) return Qt::Key_A + (VKey - 0x41);
    if (VKey >= 0x30 && VKey <= 0x39) return Qt::Key_0 + (VKey - 0x30);
    if (VKey >= 0x60 && VKey <= 0x69) return Qt::Key_0 + (VKey - 0x60);  // number pad digits
    if (VKey >= 0x70 && VKey <= 0x87) return Qt::Key_F1 + (VKey - 0x70);
    // The first match wins, so 0x09 returns Key_Tab and 0x0D returns Key_Return, never Key_Backtab
    // or Key_Enter.
    for (const auto& [qt, vk] : kKeys)
        if (vk == VKey) return qt;
    return 0;
}

TShortCut ShortCutFromKeySequence(const QKeySequence& Seq)
{
    if (Seq.isEmpty()) return 0;
    // Only the first combination counts; Meta and any other modifiers are dropped.
    const QKeyCombination k = Seq[0];
    const int vk = VirtualKeyFromQtKey(k.key());
    if (vk == 0) return 0;
    TShortCut s = TShortCut(vk);
    const Qt::KeyboardModifiers m = k.keyboardModifiers();
    if (m & Qt::ShiftModifier) s |= scShift;
    if (m & Qt::ControlModifier) s |= scCtrl;
    if (m & Qt::AltModifier) s |= scAlt;
    // For example, Ctrl+S gives 0x53 | 0x4000 = 0x4053.
    return s;
}

QKeySequence KeySequenceFromShortCut(TShortCut ShortCut)
{
    // The modifier bits sit above the low byte, so masking with 0xFF leaves the virtual-key code.
    const int key = QtKeyFromVirtualKey(ShortCut & 0xFF);
    if (key == 0) return QKeySequence();
    Qt::KeyboardModifiers m;
    if (ShortCut & scShift) m |= Qt::ShiftModifier;
    if (ShortCut & scCtrl) m |= Qt::ControlModifier;
    if (ShortCut & scAlt) m |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(m, Qt::Key(key)));
}

void ShortCutToKey(TShortCut ShortCut, int& Key, TShiftState& Shift)
{
    Key = ShortCut & 0xFF;
    // Key gets the raw low byte, even when no Qt key matches it.
    Shift = 0;
    if (ShortCut & scShift) Shift |= ssShift;
    if (ShortCut & scCtrl) Shift |= ssCtrl;
    if (ShortCut & scAlt) Shift |= ssAlt;
}

QString ShortCutToText(TShortCut ShortCut)
{
    // PortableText keeps the English modifier names whatever the locale.
    return KeySequenceFromShortCut(ShortCut).toString(QKeySequence::PortableText);
}
