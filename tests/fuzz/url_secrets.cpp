// Fuzzes the reader of addresses' secrets with outside addresses and
// texts: no crash; the address comes back exactly as written, what it
// keeps splits no further, and a kept part of any form is put back without
// a crash; the mask of a text is masked already, and what the split takes
// out of an address the mask and the shown form hide too.
#include "QuillCore/SecretText.h"
#include "QuillCore/ShownUrl.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Stops with what was seen.
[[noreturn]] void Fail(const char* Why, const QString& Text)
{
    std::fprintf(stderr, "%s: %s\n", Why, Text.toUtf8().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString masked = MaskUrlPasswords(text);
    if (MaskUrlPasswords(masked) != masked)
        Fail("masked twice", text);
    IsSecretQueryName(text);
    // An address, then (after a line break) a kept part as a store may hold it.
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    const QString url = cut < 0 ? text : text.left(cut);
    const RUrlSecrets s = SplitUrlSecrets(url);
    const QString joined = JoinUrlSecrets(s.Url, s.Password, s.Query);
    // As written.
    const RUrlSecrets again = SplitUrlSecrets(joined);
    if (joined != url || again.Url != s.Url || again.Password != s.Password || again.Query != s.Query)
        Fail("not as written", url);
    if (!s.IsEmpty() && !SplitUrlSecrets(s.Url).IsEmpty())
        Fail("kept address splits further", url);
    // What the split took, the mask and the shown form hide, in an address
    // with its scheme and nothing that ends one in a text (a value of four
    // characters or more that the rest of the address does not hold).
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    const bool oneAddress = scheme.match(url).hasMatch()
                            && std::none_of(url.begin(), url.end(), [](QChar c) {
                                   return c.unicode() <= 0x20 || c == u'\x7f' || c == u'"' || c == u'<' || c == u'>'
                                          || c.isSpace();
                               });
    QStringList taken{s.Password};
    for (const QJsonValue v : QJsonDocument::fromJson(s.Query.toUtf8()).array()) {
        const QJsonArray e = v.toArray();
        const QString pair = e.at(1).toString();
        taken << (e.size() == 4 ? pair.mid(e.at(3).toInt()) : pair.mid(pair.indexOf(QLatin1Char('=')) + 1));
    }
    const QString shown = ShownUrl(url);
    const QString maskedUrl = oneAddress ? MaskUrlPasswords(url) : QString();
    for (const QString& t : taken)
        if (t.size() >= 4 && !s.Url.contains(t) && t.count(u'*') != t.size() && (shown.contains(t) || maskedUrl.contains(t)))
            Fail("shown or masked", url);
    if (cut >= 0)
        JoinUrlSecrets(url, QString(), text.mid(cut + 1));
    return 0;
}
