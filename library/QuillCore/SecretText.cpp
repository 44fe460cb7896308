#include "QuillCore/SecretText.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

QString MaskUrlPasswords(const QString& Text)
{
    // scheme "://" userinfo "@": the user information ends at the last "@"
    // before the first "/", "?", "#" or blank of the authority.
    static const QRegularExpression authority(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)([^/?#\\s\"'<>]*)@"));
    QString out;
    out.reserve(Text.size());
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = authority.globalMatch(Text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString info = m.captured(2);
        const qsizetype colon = info.indexOf(QLatin1Char(':'));
        out += QStringView(Text).mid(from, m.capturedStart(2) - from);
        out += colon >= 0 ? info.left(colon + 1) + QStringLiteral("*****") : QStringLiteral("*****");
        out += QLatin1Char('@');
        from = m.capturedEnd(0);
    }
    out += QStringView(Text).mid(from);
    return out;
}

QString MaskSecrets(const QString& Text, const QStringList& Secrets)
{
    QString out = Text;
    // Longest first: a secret that contains another is masked whole.
    QStringList secrets;
    for (const QString& s : Secrets) {
        const QString t = s.trimmed();
        if (t.isEmpty()) continue;
        secrets << t;
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(t));
        if (encoded != t) secrets << encoded;
    }
    std::sort(secrets.begin(), secrets.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& s : secrets) out.replace(s, QStringLiteral("***"));
    static const QRegularExpression credentials(QStringLiteral("\\b(Bearer|Basic)\\s+[A-Za-z0-9._~+/=-]{4,}"),
                                                QRegularExpression::CaseInsensitiveOption);
    out.replace(credentials, QStringLiteral("\\1 ***"));
    return MaskUrlPasswords(out);
}

RUrlPassword SplitUrlPassword(const QString& Url)
{
    QUrl u(Url, QUrl::StrictMode);
    if (!u.isValid() || u.password().isEmpty())
        return {Url, {}};
    const QString password = u.password(QUrl::FullyDecoded);
    u.setPassword(QString());
    return {u.toString(), password};
}

QString JoinUrlPassword(const QString& Url, const QString& Password)
{
    QUrl u(Url, QUrl::StrictMode);
    if (Password.isEmpty() || !u.isValid() || u.userName().isEmpty() || !u.password().isEmpty())
        return Url;
    u.setPassword(Password, QUrl::DecodedMode);
    return u.toString();
}

bool UrlHasUser(const QString& Url)
{
    const QUrl u(Url, QUrl::StrictMode);
    return u.isValid() && !u.userName().isEmpty();
}
