/*
 * Converts colours between TColor values, their texts and QColor. Both text directions share one
 * name table. ColorToQColor resolves system colours through the application palette and passes
 * other values on to ToQColor.
 */
#include "Vcl/Graphics.h"

#include <QApplication>
#include <QPalette>
#include <utility>

namespace {

// Both conversions search this table in order, and the first match wins.
const std::pair<TColor, const char*> kNames[] = {
    {clBlack, "clBlack"}, {clMaroon, "clMaroon"}, {clGreen, "clGreen"}, {clOlive, "clOlive"},
    {clNavy, "clNavy"}, {clPurple, "clPurple"}, {clTeal, "clTeal"}, {clGray, "clGray"},
    {clSilver, "clSilver"}, {clRed, "clRed"}, {clLime, "clLime"}, {clYellow, "clYellow"},
    {clBlue, "clBlue"}, {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"}, {clWhite, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"}, {0xF0CAA6, "clSkyBlue"}, {0xF0FBFF, "clCream"}, {0xA4A0A0, "clMedGray"},
    {clScrollBar, "clScrollBar"}, {clBackground, "clBackground"}, {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"}, {clMenu, "clMenu"}, {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"}, {clMenuText, "clMenuText"}, {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"}, {clActiveBorder, "clActiveBorder"}, {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"}, {clHighlight, "clHighlight"}, {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"}, {clBtnShadow, "clBtnShadow"}, {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"}, {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"}, {cl3DDkShadow, "cl3DDkShadow"}, {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"}, {clInfoBk, "clInfoBk"}, {clNone, "clNone"}, {clDefault, "clDefault"},
};

}  // namespace

QString ColorToString(TColor Color)
{
    for (const auto& [c, name] : kNames)
        if (c == Color) return QString::fromLatin1(name);
    // A value without a name becomes "$" and eight uppercase hex digits; for example, 0x00ABCDEF
    // gives "$00ABCDEF".
    return QStringLiteral("$%1").arg(Color, 8, 16, QLatin1Char('0')).toUpper();
}

bool TryStringToColor(const QString& Text, TColor& Color)
{
    const QString t = Text.trimmed();
    // Names match case-insensitively after trimming, so " clred " reads as clRed.
    for (const auto& [c, name] : kNames)
        if (t.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            Color = c;
            return true;
        }
    bool ok = false;
    qlonglong v = 0;
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    // Numbers may be "$" or "0x" hex, or decimal. Anything from INT32_MIN to UINT32_MAX is kept as
    // 32 bits, so -16777211 becomes 0xFF000005, which is clWindow.
    if (!ok || v < INT32_MIN || v > UINT32_MAX) return false;
    Color = TColor(uint32_t(v));
    return true;
}

QColor ColorToQColor(TColor Color)
{
    // A top byte of 0xFF marks a system colour; those without a palette role here fall back to the
    // window background colour.
    if ((Color & 0xFF000000) == 0xFF000000) {
        const QPalette p = QApplication::palette();
        switch (Color) {
        case clWindow: return p.color(QPalette::Base);
        case clWindowText: return p.color(QPalette::Text);
        case clBtnFace: return p.color(QPalette::Button);
        case clBtnText: return p.color(QPalette::ButtonText);
        case clHighlight: return p.color(QPalette::Highlight);
        case clHighlightText: return p.color(QPalette::HighlightedText);
        case clGrayText: return p.color(QPalette::Disabled, QPalette::Text);
        case clInfoBk: return p.color(QPalette::ToolTipBase);
        case clInfoText: return p.color(QPalette::ToolTipText);
        default: return p.color(QPalette::Window);
        }
    }
    // Any other value loses its top byte before ToQColor.
    return ToQColor(Color & 0xFFFFFF);
}
