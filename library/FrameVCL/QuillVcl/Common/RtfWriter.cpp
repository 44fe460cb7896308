/*
 * BuildRtf first collects the colour table in order of first use, then writes the font and colour
 * tables, then one paragraph line per TRtfLine. Every piece of text, the font name included, goes
 * through RtfEscape.
 */
#include "QuillVcl/Common/RtfWriter.h"

#include <QHash>

QByteArray RtfEscape(const QString& Text)
{
    QByteArray out;
    out.reserve(Text.size() + 8);
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out.append('\\').append(char(u));
        } else if (u == u'\t') {
            out.append("\\tab ");
        } else if (u < 0x20 || u == 0x7F) {
            continue;
        } else if (u < 0x80) {
            out.append(char(u));
        } else {
            out.append("\\u").append(QByteArray::number(int(int16_t(u)))).append('?');
        }
    }
    return out;
}

QByteArray BuildRtf(const std::vector<TRtfLine>& Lines, const QString& FontName, int FontSizePt)
{
    QHash<TColor, int> index;  // colour -> number in the table (from 1)
    std::vector<TColor> table;
    for (const TRtfLine& line : Lines)
        if (!index.contains(line.Color)) {
            table.push_back(line.Color);
            // Numbering starts at 1 because entry 0 is the empty default colour written as the
            // leading ";"; colours A, B, A give A=1, B=2.
            index.insert(line.Color, int(table.size()));
        }
    QByteArray out;
    out.append("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil ");
    out.append(RtfEscape(FontName)).append(";}}\r\n{\\colortbl ;");
    for (const TColor c : table)
        out.append("\\red").append(QByteArray::number(GetRValue(c)))
           .append("\\green").append(QByteArray::number(GetGValue(c)))
           .append("\\blue").append(QByteArray::number(GetBValue(c))).append(';');
    // \fs counts half-points, so 10 pt becomes \fs20.
    out.append("}\r\n\\pard\\f0\\fs").append(QByteArray::number(FontSizePt * 2)).append("\r\n");
    for (const TRtfLine& line : Lines) {
        // Every line's colour was collected above, so the lookup always finds a number.
        out.append("\\cf").append(QByteArray::number(index.value(line.Color)));
        // Bold is set on every line, because character formatting carries over past \par.
        out.append(line.Bold ? "\\b " : "\\b0 ");
        out.append(RtfEscape(line.Text)).append("\\par\r\n");
    }
    out.append("}\r\n");
    return out;
}
