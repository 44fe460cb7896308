/*
 * Bit sets of the four font styles, with constexpr construction, membership tests and single-bit
 * edits. ToInt and FromInt convert to and from the stored integer.
 */
#pragma once
// Font styles: a set of TFontStyle, stored as the integer whose bit n is member n.

#include <cstdint>
#include <initializer_list>

enum TFontStyle : uint8_t { fsBold = 0, fsItalic = 1, fsUnderline = 2, fsStrikeOut = 3 };

struct TFontStyles {
    uint8_t Bits = 0;
    constexpr TFontStyles() = default;
    // For example, {fsBold, fsUnderline} sets bits 0 and 2, so Bits is 5.
    constexpr TFontStyles(std::initializer_list<TFontStyle> list)
    {
        for (TFontStyle s : list)
            Bits = uint8_t(Bits | (1u << s));
    }
    // Only the low four bits are kept. For example, FromInt(0x13) gives 0x03, which is bold and
    // italic.
    static constexpr TFontStyles FromInt(int v) { TFontStyles r; r.Bits = uint8_t(v & 0x0F); return r; }
    constexpr int ToInt() const { return Bits; }
    constexpr bool Contains(TFontStyle s) const { return (Bits >> s) & 1u; }
    constexpr bool IsEmpty() const { return Bits == 0; }
    constexpr void Include(TFontStyle s) { Bits = uint8_t(Bits | (1u << s)); }
    constexpr void Exclude(TFontStyle s) { Bits = uint8_t(Bits & ~(1u << s)); }
    bool operator==(const TFontStyles&) const = default;
};
