#pragma once
// An address as libcurl's URL parser reads it, the parser the requests of
// Platform/Http.h go out with: what it finds in an address is what a
// request sends, also where Qt's strict parser gives up ("/sd api",
// "q=a|b", "{x}", a bare "%"). An address without a scheme
// ("www.example.com/api") is read as http, and a TAB in it is taken as it
// is (libcurl refuses it). QuillCore/SecretText.h takes an address's
// secrets out of its text only where libcurl reads them. Any thread;
// libcurl is opened at the first call (Platform/CurlLibrary.h).
//
//   const std::optional<RUrlParts> p = ReadUrlParts(url);
//   if (p && p->Password) ...   // the request sends a password

#include <QString>
#include <optional>

struct RUrlParts {
    QString Url;                       // the whole address as libcurl puts it together (a request's)
    QString Scheme;                    // lower case
    std::optional<QString> User;       // as written, percent-encoding kept; none: no user part
    std::optional<QString> Password;
    QString Host;                      // as judged: ACE, lower case, without trailing dots, IPv6 without brackets
    QString Zone;                      // an IPv6 address's zone ("eth0"), empty for none
    int Port = 0;                      // the scheme's own when none is written
    QString Path;                      // as written, "/" at least
    std::optional<QString> Query;      // as written, without the "?"
    std::optional<QString> Fragment;   // as written, without the "#"
};

// The parts of Url; none when libcurl does not read it as an address (or
// cannot be opened).
std::optional<RUrlParts> ReadUrlParts(const QString& Url);
// The parts of Location read relative to Base, as libcurl's own following
// of a redirect reads it (blanks and characters beyond ASCII
// percent-encoded in Url).
std::optional<RUrlParts> ReadUrlParts(const QString& Location, const QString& Base);
// True when A and B are one origin: scheme, host, the IPv6 address's zone
// and port.
bool SameUrlOrigin(const RUrlParts& A, const RUrlParts& B);
// "scheme://host[:port]" of Url: the host as RUrlParts holds it (an IPv6
// address in brackets), the port only when it is not the scheme's own;
// empty when libcurl does not read Url.
QString UrlOrigin(const QString& Url);
// Url without its user part and fragment: UrlOrigin, then the path and the
// query as written, blanks and characters beyond ASCII percent-encoded;
// empty when libcurl does not read Url.
QString UrlWithoutUserAndFragment(const QString& Url);
