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
// True for a parameter's name that holds a key, a password or a session
// ("api_key", "token", "auth", "password", "sig", "jsessionid"...), in
// any spelling of it (SecretNameKey).
bool IsSecretQueryName(const QString& Name);

// Text with the user information of every address in it hidden: the
// password part of "scheme://user:password@host" becomes "*****" (a
// password may hold "/", "?", "#" or blanks); a user part without a
// password (often a token) becomes "*****" as a whole. The values of
// key-holding parameters ("?api_key=...", ";jsessionid=...",
// "#access_token=...") become "*****" too.
QString MaskUrlPasswords(const QString& Text);

// Text with every occurrence of each non-empty secret of Secrets (also its
// percent-encoded forms, with upper- or lower-case digits, and its forms in
// a JSON string) replaced by "***", the credentials of an
// "Authorization"-style "Bearer"/"Basic" phrase replaced likewise, and the
// addresses' passwords masked as by MaskUrlPasswords.
QString MaskSecrets(const QString& Text, const QStringList& Secrets);

// True when Url names a user ("scheme://user@host").
bool UrlHasUser(const QString& Url);

// An address's secrets split for keeping, the address read as a request
// reads it (libcurl's parser, Platform/UrlParts.h): the address without
// them, the password of its user part and the values of its key-holding
// parameters (IsSecretQueryName) as "name=value&...", both as written.
// Parameters are the query's ("&" or ";" between them), the path's
// (";jsessionid=...") and the fragment's ("#access_token=...&..."). In the
// address such a parameter keeps its name with an empty value
// ("?api_key=&size=2"), so it goes back where it was. An address libcurl
// does not read comes back as it is.
struct RUrlSecrets {
    QString Url;
    QString Password;
    QString Query;
    bool IsEmpty() const { return Password.isEmpty() && Query.isEmpty(); }
};
RUrlSecrets SplitUrlSecrets(const QString& Url);
// The address with its secrets put back (as written): the password after
// its user when it names a user without one, each value into the first
// empty parameter of its name (path, query, fragment), appended to the
// query when the address has none.
QString JoinUrlSecrets(const QString& Url, const QString& Password, const QString& Query);
// True when Url names a key-holding parameter without a value
// ("?api_key=&size=2"): the value is kept elsewhere.
bool UrlLacksQuerySecrets(const QString& Url);
