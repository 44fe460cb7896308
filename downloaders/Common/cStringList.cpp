/*
 * Keeps a QStringList subclass with in-place line clean-ups. Some are done here, and others go to
 * same-named free helpers that act on the list itself. Counts returned are lines removed.
 */
#include "cStringList.h"

#include "Platform/Errors.h"
#include "QuillCore/StreamFormat.h"
#include "QuillCore/StringList.h"

#include <QRandomGenerator>
#include <algorithm>

int TTSL::FindLine(const QString& Needle) const
{
    for (int i = 0; i < size(); ++i)
        if (at(i).contains(Needle))
            return i;
    return -1;
}

int TTSL::RemoveLines(const QString& BadWord)
{
    return ::RemoveLinesContaining(*this, BadWord);
}

int TTSL::KeepLines(const QString& KeepText)
{
    const qsizetype before = size();
    // A line stays only if it contains KeepText in any letter case. The result is the drop in
    // size: 10 lines with 3 matches returns 7.
    removeIf([&](const QString& s) { return !s.contains(KeepText, Qt::CaseInsensitive); });
    return int(before - size());
}

void TTSL::RemoveTopLines(int aCount)
{
    // A negative count passes the assert and then removes nothing.
    Assert(aCount <= size(), QStringLiteral("RemoveTopLines: count larger than the list"));
    if (aCount > 0)
        remove(0, aCount);
}

void TTSL::RemoveEmptyLines() { ::RemoveEmptyLines(*this); }

void TTSL::Trim() { ::TrimLines(*this); }

void TTSL::SortReverse()
{
    // Orders by the locale's collation, largest first, not by raw code units.
    std::sort(begin(), end(), [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) > 0; });
}

void TTSL::Shuffle()
{
    auto* rnd = QRandomGenerator::global();
    // Fisher-Yates shuffle: each slot from the end swaps with a random index in 0..i, so every
    // order is equally likely. Lists of 0 or 1 line are left as they are.
    for (qsizetype i = size() - 1; i >= 1; --i)
        swapItemsAt(i, qsizetype(rnd->bounded(quint64(i + 1))));
}

void TTSL::RemoveDuplicates() { ::RemoveDuplicates(*this); }

namespace {
// Equal with ASCII letters compared without case (other characters exactly).
bool SameAsciiNoCase(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        // Only a-z are raised, by the ASCII distance of 32, so accented letters still differ by
        // case.
        if (x >= u'a' && x <= u'z') x -= 32;
        if (y >= u'a' && y <= u'z') y -= 32;
        if (x != y)
            return false;
    }
    return true;
}
}  // namespace

void TTSL::RemoveDuplicateString(const QString& S)
{
    // The scan runs from the end, so only the last equal line goes and earlier copies remain.
    for (qsizetype i = size() - 1; i >= 0; --i)
        if (SameAsciiNoCase(at(i), S)) {
            removeAt(i);
            return;
        }
}

QString TTSL::Text() const { return StringsText(*this); }

void TTSL::SetText(const QString& Text) { SetStringsText(*this, Text); }
