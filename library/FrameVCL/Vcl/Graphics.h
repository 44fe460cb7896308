#pragma once
// Colour texts as the suite's INI files hold them: a colour constant's name
// ("clRed", "clWindow") or "$" and eight hexadecimal digits of 0x00BBGGRR.

#include "Platform/Color.h"

#include <QString>

// System colours keep their VCL values (0xFF000000 | index).
constexpr TColor clScrollBar = 0xFF000000, clBackground = 0xFF000001, clActiveCaption = 0xFF000002,
                 clInactiveCaption = 0xFF000003, clMenu = 0xFF000004, clWindow = 0xFF000005,
                 clWindowFrame = 0xFF000006, clMenuText = 0xFF000007, clWindowText = 0xFF000008,
                 clCaptionText = 0xFF000009, clActiveBorder = 0xFF00000A, clInactiveBorder = 0xFF00000B,
                 clAppWorkSpace = 0xFF00000C, clHighlight = 0xFF00000D, clHighlightText = 0xFF00000E,
                 clBtnFace = 0xFF00000F, clBtnShadow = 0xFF000010, clGrayText = 0xFF000011,
                 clBtnText = 0xFF000012, clInactiveCaptionText = 0xFF000013, clBtnHighlight = 0xFF000014,
                 cl3DDkShadow = 0xFF000015, cl3DLight = 0xFF000016, clInfoText = 0xFF000017,
                 clInfoBk = 0xFF000018, clNone = 0x1FFFFFFF, clDefault = 0x20000000;

QString ColorToString(TColor Color);
// False (Color untouched) for text that is neither a colour name nor a number.
bool TryStringToColor(const QString& Text, TColor& Color);
// The RGB colour a TColor shows as (system colours through the palette).
QColor ColorToQColor(TColor Color);
