#pragma once
// Keeps secrets out of texts that are shown, logged or copied: an error text
// that quotes a server's answer, a reply line of a mail server, a settings
// file pasted into a support request. Pure text functions, any thread.
//
//   err = MaskSecrets(QStringLiteral("HTTP 401: ") + body, {apiKey});
//   ini = MaskUrlPasswords(ini);   // "http://alice:*****@host/"

#include <QString>
#include <QStringList>

// A parameter's name as it is judged: percent-decoded, in lower case, "-"
// taken as "_" ("API%5Fkey", "api-key" and "api_key" are one name).
QString SecretNameKey(const QString& Name);
// The words of a parameter's name, percent-decoded, in lower case: cut at
// every sign that is no letter or digit and between camelCase's words
// ("X-Amz-Security-Token", "AWSAccessKeyId": "aws", "access", "key", "id").
QStringList SecretNameParts(const QString& Name);
// True for a parameter's name that holds a key, a password or a session:
// one of its words (SecretNameParts) is a secret's (token, key, secret,
// pass, pw, password, session, sid, signature, sig, hmac, auth, code,
// ticket, credential...) alone or written together with others ("apikey",
// "jsessionid"), digits on its end aside ("token1", "apiKey2"), unless the
// last one names a property of it ("token_type"). The one rule of the
// split and of the mask.
bool IsSecretQueryName(const QString& Name);

// Text with the secrets of every address in it hidden, the text outside
// addresses as it is (a file's path, settings, a mail address). An
// address is what libcurl reads as one: it starts at "scheme://",
// "scheme:/" or "scheme:///" (a scheme libcurl knows), at "www.", or
// without a scheme where the text shows a host ("user:pw@host",
// "host:port/...", "h.example/...?token=..."); it ends at a blank or a
// control, or at the double quote or angle bracket that opened it (any
// other is part of it). It is read as the split reads it
// (SplitUrlSecrets), by one reader, in time linear in Text's length; a
// word without ":/", "@", "=" or "%" is passed over at once. The password
// part of "scheme://user:password@host" becomes "*****" (a password may
// hold "/", "?", "#", quotes or blanks, though a blank not before the "@"
// of a mail address); a user part without a password
// (often a token) becomes "*****" as a whole. The values of key-holding
// parameters ("?api_key=...", ";jsessionid=...", "#access_token=...")
// become "*****" too, whatever they hold up to the next parameter
// ("token=ab'c", "token=a?b"), also the passwords and keys of an address
// or a query in a value, in a piece without a name or in the path, plain
// or percent-encoded ("?redirect=http://u:*****@h", "?http://u:*****@h",
// "/web/http://u:*****@h", "?url=https%3A%2F%2Fh%2Fd%3Fapi_key%3D*****",
// either case of hexadecimal digits, encoded up to four times).
QString MaskUrlPasswords(const QString& Text);

// Text with every occurrence of each non-empty secret of Secrets (also its
// percent-encoded forms, with upper- or lower-case digits, and its forms in
// a JSON string) replaced by "***", the credentials of an
// "Authorization"-style "Bearer"/"Basic" phrase replaced likewise, and the
// addresses' passwords masked as by MaskUrlPasswords.
QString MaskSecrets(const QString& Text, const QStringList& Secrets);

// True when Url names a user ("scheme://user@host").
bool UrlHasUser(const QString& Url);
// True when Url's user part lacks its secret: "scheme://@host" (the user
// is kept elsewhere), "scheme://user:@host" or "scheme://user@host" (the
// password).
bool UrlLacksUserSecret(const QString& Url);

// An address's secrets split for keeping, taken out of its text where a
// request reads them (libcurl's parser, Platform/UrlParts.h, finds the
// parts where the text has them: "http:/u:pw@h", "u:pw@h/feed",
// "host:7860/?api_key=..."): the address without them, the secret of its
// user part and the values of its key-holding parameters
// (IsSecretQueryName) and of the user parts of addresses in a value, in a
// piece without a name ("?http://u:pw@o/") or in the path
// ("/web/2020/http://u:pw@o/"). The
// user part's secret is its password (the address keeps "user:@host"), or
// the user itself when it has none, a token as often ("https://@host/"),
// also in an address in a value ("?redirect=http://u:@h",
// "?url=http%3A%2F%2Fu%3A%40h"). Parameters are the query's ("&" or ";"
// between them, "?" before those of an address in a value, and those of an
// address or a query percent-encoded in a value, up to four times:
// "?url=https%3A%2F%2Fh%2Fd%3Fapi_key%3DK%26x%3D1"), the path's
// (";jsessionid=...") and the fragment's ("#access_token=...&..."). In the
// address such a parameter keeps its name with an empty value
// ("?api_key=&size=2", "%3Fapi_key%3D%26x%3D1"); Query holds where each
// value was, so the address comes back exactly as written, its encoding
// kept byte for byte. An address libcurl does not read comes
// back as it is.
struct RUrlSecrets {
    QString Url;
    QString Password;
    QString Query;
    bool IsEmpty() const { return Password.isEmpty() && Query.isEmpty(); }
};
RUrlSecrets SplitUrlSecrets(const QString& Url);
// The address with its secrets put back (as written): the password after
// its user ("user:@host", or "user@host" of an earlier version), the user
// into "@host"; each value into the parameter it was taken from, else the
// first empty parameter of its name (an earlier version's "name=value&..."
// too), else appended to the query.
QString JoinUrlSecrets(const QString& Url, const QString& Password, const QString& Query);
// True when Url names a key-holding parameter without a value
// ("?api_key=&size=2", "%3Fapi_key%3D%26", a nested "http://u:@h"): the
// value is kept elsewhere.
bool UrlLacksQuerySecrets(const QString& Url);
// Url without the user part libcurl reads in it ("http://u:pw@h/a" becomes
// "http://h/a", "u:pw@h/a" "h/a"); Url as it is without one.
QString UrlWithoutUserPart(const QString& Url);
// Url ("scheme://@host...") with User and an empty password in its user
// part ("scheme://User:@host..."), the rest as written; Url as it is
// without an empty user part.
QString UrlWithUser(const QString& Url, const QString& User);
