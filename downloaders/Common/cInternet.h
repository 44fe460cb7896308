#pragma once
// URLs taken apart the way the crawler needs them (site root, host, domain,
// folder, file name), the local path of a downloaded file, the internet
// check and the download speed text. Case-insensitive tests use
// PosInsensitive. Main thread, except the pure text routines.

#include <QString>

#include <functional>

namespace Brix {

bool IsHttp(const QString& URL);          // starts with http:// or https://
bool IsWww(const QString& URL);           // "www." at position 1..9
bool IsUrl(const QString& URL);           // IsHttp or IsWww
QString AddHttpPrefix(const QString& URL);
QString FixProtocolRelative(const QString& URL);   // "//h/x" -> "http://h/x"

// "http://www.a.com:8080/x/y?q" -> "http://www.a.com:8080". Raises "Empty URL.".
QString ExtractSiteRoot(const QString& URL);
QString RemoveScheme(const QString& URL);
QString RemovePort(const QString& Host);
QString ExtractHost(const QString& URL);           // "www.a.com"
QString ExtractHostNoWww(const QString& URL);      // "a.com"
QString ExtractDomain(const QString& URL);         // "b.a.com" -> "a.com"
int ExtractUrlPort(const QString& URL);            // 0 when none
QString ExtractUrlObject(const QString& URL);      // path and query
QString ExtractUrlPathNoQuery(const QString& URL); // "/x/y"
QString ExtractUrlPath(const QString& URL);        // up to and including the last "/"
QString ExtractUrlFileName(const QString& URL, bool CutQuery);
QString RemoveUrlParams(const QString& URL);
// The file name an address gives (QuillCore/Internet.h UrlNameFile): its
// path's last segment without query, fragment or parameters.
QString UrlNameFile(const QString& URL);
QString ExtractParentFolderName(const QString& URL);
QString ExtractGrandParentFolderName(const QString& URL);
bool SameDomain(const QString& A, const QString& B);
bool SameHost(const QString& A, const QString& B);
bool UrlInFolder(const QString& Folder, const QString& URL);
bool IsWebPageLink(const QString& Link);
// Absolute URLs stay; "/x" goes after the site root of BaseUrl, anything
// else after the site root and "/". Asserts "ExpandURL.ShortUrl is empty!".
QString ExpandURL(const QString& ShortUrl, const QString& BaseUrl);

// The host a request for URL goes to (libcurl's reading, letters as
// written) + its path without query, fragment or the segments' parameters
// (UrlNamePath) as a relative local path, "/" separated, each segment
// through LocalName. Never starts with "/".
QString UrlToLocalPath(const QString& URL);
// One path segment made safe: "", ".", ".." and names made only of dots
// become "_", "/", "\" and control characters become "_", and it fits
// NAME_MAX bytes.
QString SafePathSegment(const QString& Segment);
// The percent-escapes of one URL segment decoded where they are valid UTF-8
// of a character a file name keeps; the others stay as written ("%FF",
// "%2F"), so two segments never decode to one name.
QString DecodeNameEscapes(const QString& UrlSegment);
// The local name of one URL segment: DecodeNameEscapes, the
// Windows-invalid characters made "_" (names the program makes stay
// portable), then SafePathSegment. The one rule for saved pictures, pages
// and folders.
QString LocalName(const QString& UrlSegment);

// A network interface other than loopback is up.
bool IsInternetConnected();
// -1 not connected; 1 when the address kept in the INI file (key
// "InternetTestURL") answered with text; 0 otherwise (also when Cancelled
// returned true). Any thread; ends by DeadlineMs.
int TestInternetAccess(const std::function<bool()>& Cancelled = {}, int DeadlineMs = 30000);
// The box that says what TestInternetAccess found (main thread).
void ShowInternetAccess(int Result, bool ShowSuccess);
// TestInternetAccess, then its box; on the caller's thread.
int CheckInternetMsg(bool ShowSuccess);
// Before a crawl: the site of URL (its scheme and host) answers at all, any
// HTTP status counting. A local or intranet site needs no Internet. On
// failure an error box says why; False.
bool CheckSiteMsg(const QString& URL, int TimeoutMs = 15000);
// The same check without a box, for any thread: empty when the site
// answered, else the error text. Ends by DeadlineMs, or at once when
// Cancelled returns true.
QString CheckSite(const QString& URL, const std::function<bool()>& Cancelled, int TimeoutMs = 15000,
                  int DeadlineMs = 30000);

// The shared download stopwatch (monotonic clock).
void StartSpeedTimer();
// "Speed " + FormatBytes(1, bytes per second) + "/sec" since StartSpeedTimer.
QString DownloadSpeedText(qint64 ByteCount);
// The same for a given elapsed time (below 1 ms counts as 1 ms).
QString DownloadSpeedText(qint64 ByteCount, qint64 ElapsedMs);
void DebugOutput(const QString& Text);

}  // namespace Brix
