// Fuzzes the door of the texts that reach a window or a log with outside
// texts: no crash; what a window shows is bounded (no word past its bound,
// the whole past its), is the masked text itself when that fits, and cuts
// no surrogate pair; the whole form is the mask of the text.
#include "QuillCore/SecretText.h"
#include "QuillCore/ShownText.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* Why, const QString& Text)
{
    std::fprintf(stderr, "%s: %s\n", Why, Text.left(2000).toUtf8().constData());
    std::abort();
}

// The longest run without a blank.
qsizetype LongestWord(const QString& Text)
{
    qsizetype longest = 0, run = 0;
    for (QChar c : Text) {
        run = c.isSpace() ? 0 : run + 1;
        longest = qMax(longest, run);
    }
    return longest;
}

// A low surrogate without its high one before it, or a high one alone.
bool CutsAPair(const QString& Shown, const QString& Whole)
{
    auto lone = [](const QString& T) {
        qsizetype n = 0;
        for (qsizetype i = 0; i < T.size(); ++i) {
            if (T[i].isHighSurrogate() && (i + 1 >= T.size() || !T[i + 1].isLowSurrogate()))
                ++n;
            if (T[i].isLowSurrogate() && (i == 0 || !T[i - 1].isHighSurrogate()))
                ++n;
        }
        return n;
    };
    return lone(Shown) > lone(Whole);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // Small bounds, so that short inputs reach the cuts too.
    const QString small = BoundShownText(text, 12, 40);
    // A word is cut to 12; the whole cut may join two pieces at its ellipsis.
    if (small.size() > 40 || LongestWord(small) > 2 * 12 + 1)
        Fail("small bounds not kept", text);
    if (text.size() <= 12 && small != text)
        Fail("a short text changed", text);
    if (CutsAPair(small, text))
        Fail("a pair cut", text);
    const TShownText shown(text);
    if (shown.Full() != MaskUrlPasswords(text))
        Fail("whole form is not the mask", text);
    if (shown.Text().size() > TShownText::ShownTextMax || LongestWord(shown.Text()) > 2 * TShownText::ShownWordMax + 1)
        Fail("shown text not bounded", text);
    if (shown.Full().size() <= TShownText::ShownWordMax && shown.Text() != shown.Full())
        Fail("a fitting text changed", text);
    const TShownText address = TShownText::Address(text);
    if (address.Text().size() > TShownText::ShownTextMax)
        Fail("shown address not bounded", text);
    return 0;
}
