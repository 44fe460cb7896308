/*
 * Edits QStringList values in place: it removes entries by substring, by emptiness or by
 * whole-string match, trims lines, removes duplicates, and splits text into lines. Every match and
 * comparison here ignores case.
 */
#include "QuillCore/StringList.h"

#include "QuillCore.h"

#include <algorithm>

int RemoveLinesContaining(QStringList& List, const QString& S)
{
    int removed = 0;
    // Walking backwards means removeAt never shifts an index that has not been visited yet.
    for (qsizetype i = List.size() - 1; i >= 0; --i)
        if (List.at(i).contains(S, Qt::CaseInsensitive)) {
            List.removeAt(i);
            ++removed;
        }
    return removed;
}

void RemoveEmptyLines(QStringList& List)
{
    List.removeIf([](const QString& s) { return s.isEmpty(); });
}

void TrimLines(QStringList& List)
{
    for (QString& line : List) {
        line = RemoveControlChars(line);
        // Only plain spaces are trimmed, and only after RemoveControlChars has run on the line.
        qsizetype a = 0, b = line.size();
        while (a < b && line.at(a) == u' ')
            ++a;
        while (b > a && line.at(b - 1) == u' ')
            --b;
        line = line.mid(a, b - a);
    }
}

void RemoveString(QStringList& List, const QString& S)
{
    // Searching from the end removes only the last match: ["a","A"] with "a" leaves ["a"].
    for (qsizetype i = List.size() - 1; i >= 0; --i)
        if (List.at(i).compare(S, Qt::CaseInsensitive) == 0) {
            List.removeAt(i);
            return;
        }
}

void RemoveDuplicates(QStringList& List)
{
    auto less = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
    auto same = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    // The stable sort keeps the original order among case variants, so unique keeps the first one:
    // ["b","a","B"] becomes ["a","b"]. The list is left sorted.
    std::stable_sort(List.begin(), List.end(), less);
    List.erase(std::unique(List.begin(), List.end(), same), List.end());
}

QStringList TextToStringList(const QString& Text)
{
    QStringList out;
    qsizetype start = 0;
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = Text.at(i);
        if (c == u'\r' || c == u'\n') {
            out.append(Text.mid(start, i - start));
            // CR LF counts as one break: "a\r\nb" gives ["a","b"], while "a\n\nb" gives
            // ["a","","b"].
            if (c == u'\r' && i + 1 < n && Text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    // Text after the last break becomes a final line; text that ends with a break adds nothing
    // more.
    if (start < n)
        out.append(Text.mid(start));
    return out;
}
