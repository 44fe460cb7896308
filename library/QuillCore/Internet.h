#pragma once
// URLs taken apart (scheme and host, domain, path, file name, query), local
// file names for downloaded files, and the machine and user names.
// Positions in the descriptions are 1-based; searches ignore case.

#include <QString>

bool IsHttpUrl(const QString& S);          // starts with http:// or https://
bool IsUrl(const QString& S);              // IsHttpUrl, or "www." at position 1..9
QString AddHttpPrefix(const QString& S);
bool IsValidUrlChars(const QString& S);

// "https://www.a.com:80/x/y?q" -> "https://www.a.com:80". Raises "Empty URL.".
QString ExtractSchemeAndHost(const QString& URL);
QString RemovePort(const QString& S);
QString ExtractHost(const QString& URL);        // "www.a.com"
QString ExtractHostNoWww(const QString& URL);   // "a.com"
QString ExtractDomain(const QString& URL);      // "b.a.com" -> "a.com"
QString ExtractUrlPath(const QString& URL);     // "/x/y"
QString ExtractUrlFileName(const QString& URL, bool CutQuery);
QString RemoveUrlParams(const QString& URL);
// The path a local file or folder is named after: URL's path as libcurl
// reads it (Platform/UrlParts.h), as written, without the query, the
// fragment and each segment's parameters ("http://h/a;jsessionid=X/p.jpg;v=2?k=1"
// gives "/a/p.jpg"); empty when libcurl does not read URL. Every name a
// downloader makes from an address comes from it.
QString UrlNamePath(const QString& URL);
// The last segment of UrlNamePath ("p.jpg"); empty for a folder's address.
QString UrlNameFile(const QString& URL);

// Domain + "_" + the URL's path flattened into one name (+ "_" + random
// text of RandomLen characters before the extension). Always one file name:
// never holds "/" or "\", is never "." or "..", and fits NAME_MAX bytes.
// Made of the host and UrlNamePath: without the user part, the query or a
// segment's parameters.
QString UrlToLocalFileName(const QString& URL, int RandomLen);

// Machine and user
QString GetComputerNameStr();  // short host name, upper case, at most 15 characters
QString GetUserNameUpper();
QString GetLocalHostName();
QString GetUserDomain();       // $USERDOMAIN, else the computer name

// The application's screen cursor: hourglass / default arrow.
void SetCursorBusy();
void SetCursorDefault();
