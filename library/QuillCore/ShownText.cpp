#include "QuillCore/ShownText.h"

#include "QuillCore/SecretText.h"
#include "QuillCore/ShownUrl.h"

#include <QStringView>

namespace {

const QChar kEllipsis(0x2026);

// Run cut to Max characters, the ellipsis one of them: its head and its
// tail, never between the halves of a surrogate pair.
void AppendCut(QString& Out, QStringView Run, qsizetype Max)
{
    if (Run.size() <= Max) {
        Out += Run;
        return;
    }
    const qsizetype kept = qMax<qsizetype>(0, Max - 1);
    qsizetype head = kept - kept / 2;
    qsizetype tail = Run.size() - kept / 2;
    if (head > 0 && Run[head - 1].isHighSurrogate())
        --head;
    if (tail < Run.size() && Run[tail].isLowSurrogate())
        ++tail;
    Out += Run.left(head);
    Out += kEllipsis;
    Out += Run.mid(tail);
}

} // namespace

QString BoundShownText(const QString& Text, qsizetype WordMax, qsizetype TextMax)
{
    if (Text.size() <= qMin(WordMax, TextMax))
        return Text;
    // Words first: a text of many long words keeps a part of each.
    QString words;
    qsizetype copied = 0;   // Text before this is in words
    qsizetype start = 0;    // of the current word
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && !Text[i].isSpace())
            continue;
        if (i - start > WordMax) {
            if (words.isEmpty())
                words.reserve(qMin(n, TextMax + WordMax));
            words += QStringView(Text).mid(copied, start - copied);
            AppendCut(words, QStringView(Text).mid(start, i - start), WordMax);
            copied = i;
        }
        start = i + 1;
    }
    if (copied == 0 && n <= TextMax)
        return Text;
    if (copied < n)
        words += QStringView(Text).mid(copied);
    if (words.size() <= TextMax)
        return words;
    QString out;
    out.reserve(TextMax);
    AppendCut(out, words, TextMax);
    return out;
}

TShownText::TShownText(const QString& Text) : TShownText(TMasked{}, MaskUrlPasswords(Text)) {}

TShownText::TShownText(TMasked, QString Masked) : FFull(std::move(Masked)), FText(BoundShownText(FFull)) {}

TShownText TShownText::Address(const QString& Url, const QString& After)
{
    return TShownText(TMasked{}, After.isEmpty() ? ShownUrl(Url) : ShownUrl(Url) + MaskUrlPasswords(After));
}
