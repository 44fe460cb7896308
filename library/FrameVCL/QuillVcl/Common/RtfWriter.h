#pragma once
// A small RTF writer for coloured plain-text lines (the log viewer's export).
// One font, a colour table of the colours used (in order of first use), bold
// per line. Text is escaped: "\", "{", "}" get a backslash, a tab becomes
// \tab, other control characters are dropped, and every character above
// 0x7F is written as \uN? with N the signed 16-bit UTF-16 unit. Lines end
// with \par and CR LF. Pure function, any thread.

#include <QByteArray>
#include <QString>
#include <vector>

#include "Platform/Color.h"

struct TRtfLine {
    QString Text;
    TColor Color = 0;
    bool Bold = false;
};

QByteArray BuildRtf(const std::vector<TRtfLine>& Lines, const QString& FontName, int FontSizePt);
// The text escaped for RTF (see above).
QByteArray RtfEscape(const QString& Text);
