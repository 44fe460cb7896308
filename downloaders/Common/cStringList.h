#pragma once
// TTSL: the string list of the older helpers, a QStringList with the
// clean-ups the crawler uses (word lists, link lists). Main thread only.

#include <QString>
#include <QStringList>

class TTSL : public QStringList {
public:
    using QStringList::QStringList;
    TTSL() = default;
    TTSL(const QStringList& other) : QStringList(other) {}

    // Index of the first line containing Needle (case-sensitive); -1 when none.
    int FindLine(const QString& Needle) const;
    // Deletes the lines that contain BadWord (any case); returns how many.
    int RemoveLines(const QString& BadWord);
    // Deletes the lines that do not contain KeepText (any case); returns how many.
    int KeepLines(const QString& KeepText);
    // Asserts aCount <= Count.
    void RemoveTopLines(int aCount);
    void RemoveEmptyLines();          // a line of spaces stays
    void Trim();                      // control characters out, then spaces trimmed
    void SortReverse();
    void Shuffle();
    // Sorted, one line of each group equal without regard to case.
    void RemoveDuplicates();
    // From the last line up, deletes the first line equal to S (ASCII letters any case).
    void RemoveDuplicateString(const QString& S);
    void RemoveDuplicateFile(const QString& FileName) { RemoveDuplicateString(FileName); }

    QString Text() const;             // every line followed by CR LF
    void SetText(const QString& Text);
};
