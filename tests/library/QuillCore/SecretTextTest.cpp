#include <gtest/gtest.h>

#include "QuillCore/SecretText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <vector>

namespace {

// The parameters a split kept ([[index, "name=value"], ...]) as
// "name=value&...".
QString KeptValues(const QString& Query)
{
    QStringList pairs;
    for (const QJsonValue v : QJsonDocument::fromJson(Query.toUtf8()).array()) {
        // ["path", n, "u:PW", at] for an address in the path.
        const QJsonArray e = v.toArray();
        pairs << e.at(e.at(0).isString() ? 2 : 1).toString();
    }
    return pairs.join(QLatin1Char('&'));
}

} // namespace

TEST(SecretText, MasksKnownSecretsCredentialsAndAddressPasswords)
{
    const QStringList secrets{QStringLiteral("sk-abc/123+x"), QStringLiteral("  hunter2 "), QString()};
    struct Case {
        const char* What;
        const char* Text;
        const char* Masked;
    } cases[] = {
        {"the key as it is", "bad key sk-abc/123+x here", "bad key *** here"},
        {"the key percent-encoded", "GET /v1?key=sk-abc%2F123%2Bx", "GET /v1?key=***"},
        {"a secret given with blanks around it", "password hunter2 refused", "password *** refused"},
        {"an echoed header with another token", "Authorization: Bearer tok_9f8e7d6c", "Authorization: Bearer ***"},
        {"basic credentials", "basic dXNlcjpwYXNz", "basic ***"},
        {"an address with a password", "POST http://alice:pw@gpu.lan:8188/prompt failed",
         "POST http://alice:*****@gpu.lan:8188/prompt failed"},
        {"two addresses, one with a token as user", "https://tok@a.example and ftp://b.example/x@y",
         "https://*****@a.example and ftp://b.example/x@y"},
        {"an \"@\" after the path is no user information", "http://h.example/who?mail=a@b",
         "http://h.example/who?mail=a@b"},
        {"a mail address is no address with user information", "mailto:me@example.com", "mailto:me@example.com"},
        {"nothing secret", "HTTP 500: oops", "HTTP 500: oops"},
        {"the key percent-encoded in lower case", "GET /v1?q=sk-abc%2f123%2bx", "GET /v1?q=***"},
        {"the key in a JSON string, its / escaped", "{\"error\":\"bad key sk-abc\\/123+x\"}", "{\"error\":\"bad key ***\"}"},
        {"a password holding /", "proxy http://alice:p/w@proxy.lan:3128 down", "proxy http://alice:*****@proxy.lan:3128 down"},
        {"a password holding # and ?", "http://alice:a#b?c@h.example/", "http://alice:*****@h.example/"},
        {"a password holding a blank", "Proxy=http://alice:two words@h.example:8080", "Proxy=http://alice:*****@h.example:8080"},
        {"an address with a port and an \"@\" in its path", "http://h.example:8080/who@b", "http://h.example:8080/who@b"},
        {"a key in an address's query", "GET https://api.example/v2?q=cats&api_key=Zx81&page=2",
         "GET https://api.example/v2?q=cats&api_key=*****&page=2"},
        {"a token and a signature in a query", "https://h.example/a?TOKEN=t1;sig=s2#top", "https://h.example/a?TOKEN=*****;sig=*****#top"},
        {"a parameter that only ends like a key", "https://h.example/a?monkey=banana", "https://h.example/a?monkey=banana"},
        {"a percent-encoded key name", "GET https://h.example/v2?api%5Fkey=Zx81&q=1", "GET https://h.example/v2?api%5Fkey=*****&q=1"},
        {"a key after \";\"", "https://h.example/a?q=1;api_key=Zx81", "https://h.example/a?q=1;api_key=*****"},
        {"a session in a path parameter", "GET http://h.example/app;jsessionid=A1B2/list", "GET http://h.example/app;jsessionid=*****/list"},
        {"a token in the fragment", "https://h.example/cb#access_token=Zx81&token_type=bearer",
         "https://h.example/cb#access_token=*****&token_type=bearer"},
        {"a key of a scheme-less address", "see www.h.example/api?x-api-key=Zx81", "see www.h.example/api?x-api-key=*****"},
        {"a key inside a percent-encoded nested address",
         "GET https://h.example/?url=https%3A%2F%2Fapi.example%2Fdata%3Fapi_key%3DZx81%26x%3D1",
         "GET https://h.example/?url=https%3A%2F%2Fapi.example%2Fdata%3Fapi_key%3D*****%26x%3D1"},
        {"the same, lower-case hexadecimal digits", "https://h.example/?url=https%3a%2f%2fapi.example%2fdata%3fapi_key%3dZx81%26x%3d1",
         "https://h.example/?url=https%3a%2f%2fapi.example%2fdata%3fapi_key%3d*****%26x%3d1"},
        {"the same, encoded twice", "https://h.example/?url=https%253A%252F%252Fapi.example%252Fd%253Fapi_key%253DZx81%2526x%253D1",
         "https://h.example/?url=https%253A%252F%252Fapi.example%252Fd%253Fapi_key%253D*****%2526x%253D1"},
        {"a nested address inside a plain nested one",
         "https://h.example/?url=https://a.example/login?next=https%3A%2F%2Fb.example%2F%3Ftoken%3DZx81&q=1",
         "https://h.example/?url=https://a.example/login?next=https%3A%2F%2Fb.example%2F%3Ftoken%3D*****&q=1"},
        {"an encoded harmless name stays", "https://h.example/?url=https%3A%2F%2Fb.example%2F%3Fmonkey%3Dbanana",
         "https://h.example/?url=https%3A%2F%2Fb.example%2F%3Fmonkey%3Dbanana"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaskSecrets(QString::fromLatin1(c.Text), secrets).toStdString(), c.Masked) << c.What;
}

// An address's secrets split as a request reads the address (libcurl's
// parser), also where Qt's strict parser calls it invalid, and put back.
TEST(SecretText, SplitsAddressSecretsAsTheRequestReadsThem)
{
    struct Case {
        const char* What;
        const char* Url;
        const char* Rest;   // the address without its secrets
        const char* Password;
        const char* Query;
        const char* Joined = nullptr;   // put back together; Url when null
    } cases[] = {
        {"a blank, \"|\" and \"{}\" (Qt: invalid)", "http://alice:PASS@host/sd api?api_key=K&token=T&q=a|b&filter={x}",
         "http://alice:@host/sd api?api_key=&token=&q=a|b&filter={x}", "PASS", "api_key=K&token=T"},
        {"a bare \"%\" (Qt: invalid)", "http://host/api?api_key=K&q=100%&sig=S", "http://host/api?api_key=&q=100%&sig=", "",
         "api_key=K&sig=S"},
        {"the usual key names, any case; others stay",
         "https://s3.example/b/o?X-Amz-Date=1&X-Amz-Signature=ab12&access_key=AK&secret_key=SK&private_token=PT"
         "&client_secret=CS&password=PW&X-Amz-Security-Token=ST&monkey=banana",
         "https://s3.example/b/o?X-Amz-Date=1&X-Amz-Signature=&access_key=&secret_key=&private_token=&client_secret="
         "&password=&X-Amz-Security-Token=&monkey=banana",
         "", "X-Amz-Signature=ab12&access_key=AK&secret_key=SK&private_token=PT&client_secret=CS&password=PW"
             "&X-Amz-Security-Token=ST"},
        {"private_key", "https://h.example/x?private_key=V&q=1", "https://h.example/x?private_key=&q=1", "", "private_key=V"},
        {"session-token", "https://h.example/x?session-token=V&q=1", "https://h.example/x?session-token=&q=1", "", "session-token=V"},
        {"authtoken", "https://h.example/x?AuthToken=V&q=1", "https://h.example/x?AuthToken=&q=1", "", "AuthToken=V"},
        {"api_token", "https://h.example/x?api_token=V&q=1", "https://h.example/x?api_token=&q=1", "", "api_token=V"},
        {"api_secret", "https://h.example/x?api_secret=V&q=1", "https://h.example/x?api_secret=&q=1", "", "api_secret=V"},
        {"app-secret", "https://h.example/x?app-secret=V&q=1", "https://h.example/x?app-secret=&q=1", "", "app-secret=V"},
        {"x-goog-signature", "https://h.example/x?X-Goog-Signature=V&q=1", "https://h.example/x?X-Goog-Signature=&q=1", "", "X-Goog-Signature=V"},
        {"x-goog-security-token", "https://h.example/x?x-goog-security-token=V&q=1", "https://h.example/x?x-goog-security-token=&q=1", "", "x-goog-security-token=V"},
        {"a percent-encoded name and password stay as written", "https://bob:p%40ss%3Aw@gpu.lan/sd?api%5Fkey=a%26b&q=%3D#%3F",
         "https://bob:@gpu.lan/sd?api%5Fkey=&q=%3D#%3F", "p%40ss%3Aw", "api%5Fkey=a%26b"},
        {"an IPv6 address", "http://u:p@[::1]:8188/?token=T", "http://u:@[::1]:8188/?token=", "p", "token=T"},
        {"no path, upper-case scheme: as written", "HTTP://u:p@h.example?token=T", "HTTP://u:@h.example?token=", "p",
         "token=T"},
        {"a dot segment, a port written with a 0, a short IPv4 address: as written",
         "http://u:p@127.1:080/feed/dot/../e?Token=T#top", "http://u:@127.1:080/feed/dot/../e?Token=#top", "p", "Token=T"},
        {"no path before the query", "http://h?token=X", "http://h?token=", "", "token=X"},
        {"a trailing dot and upper-case host", "https://u:p@IMG.Example.:443/a?q=1", "https://u:@IMG.Example.:443/a?q=1", "p",
         ""},
        {"names with digits on the end", "https://h.example/a?api_key2=A&apiKey2=B&token1=C&sig2=D&access_token2=E&v2=x",
         "https://h.example/a?api_key2=&apiKey2=&token1=&sig2=&access_token2=&v2=x", "",
         "api_key2=A&apiKey2=B&token1=C&sig2=D&access_token2=E"},
        {"hmac, id_token_hint, pw, ticket", "https://h.example/a?hmac=A&id_token_hint=B&pw=C&ticket=D&login_hint=x",
         "https://h.example/a?hmac=&id_token_hint=&pw=&ticket=&login_hint=x", "", "hmac=A&id_token_hint=B&pw=C&ticket=D"},
        {"names with brackets and \"+\"", "https://h.example/a?auth[token]=A&data[api_key]=B&user[password]=C&api+key=D&data[x]=y",
         "https://h.example/a?auth[token]=&data[api_key]=&user[password]=&api+key=&data[x]=y", "",
         "auth[token]=A&data[api_key]=B&user[password]=C&api+key=D"},
        {"a value holding a quote", "https://h.example/a?token=ab'SECRET&q=1", "https://h.example/a?token=&q=1", "",
         "token=ab'SECRET"},
        {"a nested address's password", "https://h.example/r?redirect=http://u:PW@other.example/b&q=1",
         "https://h.example/r?redirect=http://u:@other.example/b&q=1", "", "u:PW"},
        {"a nested address's password, percent-encoded", "https://h.example/r?url=http%3A%2F%2Fu%3APW%40other.example%2Fb",
         "https://h.example/r?url=http%3A%2F%2Fu%3A%40other.example%2Fb", "", "u%3APW"},
        {"a nested address's token as user, and a key beside it",
         "https://h.example/r?url=https%3A%2F%2Fghp_T%40o.example%2F%3Fapi_key%3DK",
         "https://h.example/r?url=https%3A%2F%2F%40o.example%2F%3Fapi_key%3D", "", "ghp_T&api_key%3DK"},
        {"no secret: as it is", "http://host/x?size=2&keys=visible&api_key=", "http://host/x?size=2&keys=visible&api_key=",
         "", ""},
        {"a user without a password: the user (often a token)", "http://alice@host:8080/x?q=1", "http://@host:8080/x?q=1",
         "alice", ""},
        {"oauth_token", "https://h.example/?oauth_token=V&q=1", "https://h.example/?oauth_token=&q=1", "", "oauth_token=V"},
        {"id_token", "https://h.example/?id_token=V", "https://h.example/?id_token=", "", "id_token=V"},
        {"subscription-key", "https://h.example/?subscription-key=V", "https://h.example/?subscription-key=", "",
         "subscription-key=V"},
        {"x-api-key", "https://h.example/?x-api-key=V", "https://h.example/?x-api-key=", "", "x-api-key=V"},
        {"authorization", "https://h.example/?Authorization=V", "https://h.example/?Authorization=", "", "Authorization=V"},
        {"bearer", "https://h.example/?bearer=V", "https://h.example/?bearer=", "", "bearer=V"},
        {"jwt", "https://h.example/?jwt=V", "https://h.example/?jwt=", "", "jwt=V"},
        {"client_assertion", "https://h.example/?client_assertion=V", "https://h.example/?client_assertion=", "",
         "client_assertion=V"},
        {"AWSAccessKeyId", "https://s3.example/o?AWSAccessKeyId=V&Expires=1", "https://s3.example/o?AWSAccessKeyId=&Expires=1",
         "", "AWSAccessKeyId=V"},
        {"X-Goog-Credential", "https://g.example/o?X-Goog-Credential=V", "https://g.example/o?X-Goog-Credential=", "",
         "X-Goog-Credential=V"},
        {"hf_token", "https://h.example/?hf_token=V", "https://h.example/?hf_token=", "", "hf_token=V"},
        {"sessionid", "https://h.example/?sessionid=V", "https://h.example/?sessionid=", "", "sessionid=V"},
        {"sid", "https://h.example/?sid=V&side=left", "https://h.example/?sid=&side=left", "", "sid=V"},
        {"a key after \";\"", "https://h.example/a?q=1;api_key=K;size=2", "https://h.example/a?q=1;api_key=;size=2", "",
         "api_key=K"},
        {"a session in a path parameter", "http://h.example/app;jsessionid=A1B2/list;v=2?x=1",
         "http://h.example/app;jsessionid=/list;v=2?x=1", "", "jsessionid=A1B2"},
        {"tokens in the fragment", "https://h.example/cb?q=1#state=s&access_token=T1;id_token=T2",
         "https://h.example/cb?q=1#state=s&access_token=;id_token=", "", "access_token=T1&id_token=T2"},
        {"a route and a token in the fragment", "https://h.example/#/cb?access_token=T", "https://h.example/#/cb?access_token=",
         "", "access_token=T"},
        {"a scheme-less address", "www.h.example/api?api_key=K&q=1", "www.h.example/api?api_key=&q=1", "", "api_key=K"},
        {"a scheme-less address with a user", "alice:pw@www.h.example/x", "alice:@www.h.example/x", "pw", ""},
        {"an address holding a TAB", "http://h.example/a\tb?q=x\ty&token=T", "http://h.example/a\tb?q=x\ty&token=", "",
         "token=T"},
        {"an IPv6 zone", "http://u:p@[fe80::1%25eth0]:8188/?token=T", "http://u:@[fe80::1%25eth0]:8188/?token=", "p",
         "token=T"},
        {"nothing libcurl reads as an address: as it is", "http://a@b@host/x?api_key=K", "http://a@b@host/x?api_key=K", "",
         ""},
        {"a key inside a percent-encoded nested address, the encoding kept",
         "https://h.example/r?url=https%3A%2F%2Fapi.example%2Fdata%3Fapi_key%3DK%26x%3D1",
         "https://h.example/r?url=https%3A%2F%2Fapi.example%2Fdata%3Fapi_key%3D%26x%3D1", "", "api_key%3DK"},
        {"lower-case hexadecimal digits", "https://h.example/r?url=https%3a%2f%2fapi.example%2fdata%3fapi_key%3dK%26x%3d1",
         "https://h.example/r?url=https%3a%2f%2fapi.example%2fdata%3fapi_key%3d%26x%3d1", "", "api_key%3dK"},
        {"an address encoded twice", "https://h.example/r?url=https%253A%252F%252Fapi.example%252Fd%253Fapi_key%253DK%2526x%253D1",
         "https://h.example/r?url=https%253A%252F%252Fapi.example%252Fd%253Fapi_key%253D%2526x%253D1", "", "api_key%253DK"},
        {"a nested address in a nested one, keys at both depths",
         "https://h.example/r?next=https%3A%2F%2Fa.example%2Fin%3Fnext%3Dhttps%253A%252F%252Fb.example%252Fd%253Ftoken%253DT%2526x%253D1"
         "%26sig%3DS&q=1",
         "https://h.example/r?next=https%3A%2F%2Fa.example%2Fin%3Fnext%3Dhttps%253A%252F%252Fb.example%252Fd%253Ftoken%253D%2526x%253D1"
         "%26sig%3D&q=1",
         "", "token%253DT&sig%3DS"},
        {"a query as a value; a key's own encoded \"&\" stays in it", "https://h.example/r?q=api_key%3DK%2526L%26size%3D2",
         "https://h.example/r?q=api_key%3D%26size%3D2", "", "api_key%3DK%2526L"},
        {"keys plain and encoded, an encoded fragment's token",
         "https://u:p@h.example/r?api_key=K1&url=https%3A%2F%2Fb.example%2Fcb%23access_token%3DT2%26token_type%3Dbearer",
         "https://u:@h.example/r?api_key=&url=https%3A%2F%2Fb.example%2Fcb%23access_token%3D%26token_type%3Dbearer", "p",
         "api_key=K1&access_token%3DT2"},
        {"encoded harmless names: as it is", "https://h.example/r?url=https%3A%2F%2Fb.example%2F%3Fmonkey%3Dbanana%26sid%3D",
         "https://h.example/r?url=https%3A%2F%2Fb.example%2F%3Fmonkey%3Dbanana%26sid%3D", "", ""},
        {"one slash", "http:/u:PW@h/a?token=T", "http:/u:@h/a?token=", "PW", "token=T"},
        {"three slashes", "http:///u:PW@h/", "http:///u:@h/", "PW", ""},
        {"no scheme, a user and a password", "u:PW@www.h.example/feed", "u:@www.h.example/feed", "PW", ""},
        {"no scheme, a host and a port", "192.0.2.2:7860/sdapi?api_key=K", "192.0.2.2:7860/sdapi?api_key=", "", "api_key=K"},
        {"no path, a query holding \"@\"", "https://h.example?api_key=K&email=a@b.example",
         "https://h.example?api_key=&email=a@b.example", "", "api_key=K"},
        {"an address as a query without a name", "http://h/go?http://u:PW@o/x", "http://h/go?http://u:@o/x", "", "u:PW"},
        {"the same after another parameter", "http://h/?x=1&http://u:PW@o/", "http://h/?x=1&http://u:@o/", "", "u:PW"},
        {"the same in the fragment", "http://h/#http://u:PW@o/x", "http://h/#http://u:@o/x", "", "u:PW"},
        {"the same percent-encoded", "http://h/go?http%3A%2F%2Fu%3APW%40o%2F", "http://h/go?http%3A%2F%2Fu%3A%40o%2F", "",
         "u%3APW"},
        {"an address in the path", "http://web.example/web/2020/http://u:PW@o/", "http://web.example/web/2020/http://u:@o/", "",
         "u:PW"},
        {"an address in the path right after one without a user part",
         "https://web.example/a/http://b.example:http://u:PW@o.example/",
         "https://web.example/a/http://b.example:http://u:@o.example/", "", "u:PW"},
        {"addresses in the path and in a path parameter's value",
         "http://web.example/a/http://u:P1@o/b;x=http://v:P2@q/c?token=T",
         "http://web.example/a/http://u:@o/b;x=http://v:@q/c?token=", "", "token=T&u:P1&v:P2"},
        {"a password holding <, > and a double quote", "http://u:p<s>s\"@h/x.jpg", "http://u:@h/x.jpg", "p<s>s\"", ""},
        {"a value holding a double quote and \"*\"", "http://h/x?token=ab\"c*d&q=1", "http://h/x?token=&q=1", "",
         "token=ab\"c*d"},
        {"a key's value holding \"?\"", "http://h/x?token=ab?cd&q=1", "http://h/x?token=&q=1", "", "token=ab?cd"},
        {"an address encoded twice ends at a \"&\" encoded once: no user part",
         "https://h.example/?next=https%3A%2F%2Fa.example%2Fin%3Fnext%3Dhttps%253A%252F%252Fb.example%26mail%3Dx%2540y.example",
         "https://h.example/?next=https%3A%2F%2Fa.example%2Fin%3Fnext%3Dhttps%253A%252F%252Fb.example%26mail%3Dx%2540y.example",
         "", ""},
    };
    for (const Case& c : cases) {
        const QString url = QString::fromUtf8(c.Url);
        const RUrlSecrets s = SplitUrlSecrets(url);
        EXPECT_EQ(s.Url.toStdString(), c.Rest) << c.What;
        EXPECT_EQ(s.Password.toStdString(), c.Password) << c.What;
        EXPECT_EQ(KeptValues(s.Query).toStdString(), c.Query) << c.What;
        EXPECT_EQ(JoinUrlSecrets(s.Url, s.Password, s.Query).toStdString(), c.Joined ? c.Joined : c.Url) << c.What;
        if (!s.Query.isEmpty())
            EXPECT_TRUE(UrlLacksQuerySecrets(s.Url)) << c.What;
    }
}

// A name is a secret by its words, in the split and in the mask alike; the
// address comes back exactly as written and what it keeps holds no secret.
TEST(SecretText, EveryAddressComesBackAsWrittenAndItsKeptPartHoldsNoSecret)
{
    struct Case {
        const char* What;
        const char* Url;
        std::vector<const char*> Secrets;   // none of them in the address kept, nor in the masked one
    } cases[] = {
        {"session_id", "https://h.example/x?session_id=SV1&q=1", {"SV1"}},
        {"access_key_id", "https://h.example/x?access_key_id=AK2&q=1", {"AK2"}},
        {"personal_access_token", "https://h.example/x?personal_access_token=PT3", {"PT3"}},
        {"app_key", "https://h.example/x?app_key=AP4", {"AP4"}},
        {"auth_key", "https://h.example/x?auth_key=AU5", {"AU5"}},
        {"consumer_secret", "https://h.example/x?consumer_secret=CS6", {"CS6"}},
        {"csrf_token", "https://h.example/x?csrf_token=CT7", {"CT7"}},
        {"_token", "https://h.example/x?_token=UT8", {"UT8"}},
        {"license_key", "https://h.example/x?license_key=LK9", {"LK9"}},
        {"Ocp-Apim-Subscription-Key", "https://h.example/x?Ocp-Apim-Subscription-Key=OC10", {"OC10"}},
        {"code", "https://h.example/cb?code=CO11&state=s", {"CO11"}},
        {"camelCase and one piece", "https://h.example/x?apiKey=AK12&sessionToken=ST13&apikey=AK14", {"AK12", "ST13", "AK14"}},
        {"a key inside a nested address", "https://h.example/?url=https://api.example/data?api_key=K15&x=1", {"K15"}},
        {"a token as the user part, no password", "https://ghp_TOKEN16@host.example/feed.xml", {"ghp_TOKEN16"}},
        {"a token as the user part and a key", "https://ghp_T17@host.example/f?token=T18", {"ghp_T17", "T18"}},
        {"an empty user with a password", "https://:PW19@host.example/", {"PW19"}},
        {"repeated names, the first one empty", "https://h.example/a?token=&x=1&token=T20", {"T20"}},
        {"repeated names, both with values", "https://h.example/a?token=T21&token=T22&token=", {"T21", "T22"}},
        {"empty values", "https://h.example/a?api_key=&sig=&q=", {}},
        {"a path's session holding \"&\"", "https://h.example/a;jsessionid=X23&Y24/b", {"X23&Y24"}},
        {"a path's session, then the query's", "https://h.example/a;jsessionid=S25/b?sid=S26&sid=", {"S25", "S26"}},
        {"a fragment's token after a route", "https://h.example/#/cb?x=1&access_token=T27&token_type=bearer", {"T27"}},
        {"a key inside a percent-encoded nested address", "https://h.example/?url=https%3A%2F%2Fapi.example%2Fdata%3Fapi_key%3DK28%26x%3D1",
         {"K28"}},
        {"the same in lower-case hexadecimal digits", "https://h.example/?url=https%3a%2f%2fapi.example%2fdata%3fapi_key%3dK29%26x%3d1",
         {"K29"}},
        {"an address encoded twice", "https://h.example/?url=https%253A%252F%252Fapi.example%252Fdata%253Fapi_key%253DK30%2526x%253D1",
         {"K30"}},
        {"encoded once in an address encoded once",
         "https://h.example/?u=https%3A%2F%2Fa.example%2F%3Fnext%3Dhttps%253A%252F%252Fb.example%252F%253Ftoken%253DT31%26sig%3DS32",
         {"T31", "S32"}},
        {"repeated encoded names, the first one empty", "https://h.example/?q=token%3D%26x%3D1%26token%3DT33&token=T34", {"T33", "T34"}},
        {"a plain and an encoded nested address", "https://h.example/?a=https://b.example/?sid=S35&c=https%3A%2F%2Fd.example%2F%3Bsid%3DS36",
         {"S35", "S36"}},
        {"digits on a name's end", "https://h.example/?api_key2=K37&apiKey2=K38&token1=T39&sig2=S40&access_token2=T41",
         {"K37", "K38", "T39", "S40", "T41"}},
        {"hmac, id_token_hint, pw, ticket", "https://h.example/?hmac=H42&id_token_hint=T43&pw=P44&ticket=T45",
         {"H42", "T43", "P44", "T45"}},
        {"brackets and \"+\" in names", "https://h.example/?auth[token]=T46&data[api_key]=K47&user[password]=P48&api+key=K49",
         {"T46", "K47", "P48", "K49"}},
        {"a value holding a quote", "https://h.example/?token=ab'SECRET50&q=1", {"ab'SECRET50", "SECRET50"}},
        {"a nested address's password", "https://h.example/?redirect=http://u:PW51@other.example/b", {"PW51"}},
        {"the same percent-encoded", "https://h.example/?url=http%3A%2F%2Fu%3APW52%40other.example%2Fb", {"PW52"}},
        {"the same encoded twice, lower-case digits", "https://h.example/?url=http%253a%252f%252fu%253aPW53%2540o.example%252fb",
         {"PW53"}},
        {"a nested address's token as its user", "https://h.example/?next=https://TOK54@o.example/&q=1", {"TOK54"}},
        {"an address encoded three times", "https://h.example/?u=https%25253A%25252F%25252Fa.example%25252F%25253Ftoken%25253DT55",
         {"T55"}},
        {"an address encoded four times", "https://h.example/?u=a.example%2525253Ftoken%2525253DT56%25252526x%2525253D1",
         {"T56"}},
        {"an encoded key's value holding an \"=\" as deep", "https://h.example/?q=api_key%3DK57%3DL58%26x%3D1",
         {"K57%3DL58", "L58"}},
        {"upper-case scheme, dot segment, port with a 0", "HTTP://u:PW59@127.1:080/feed/dot/../c?Token=T60", {"PW59", "T60"}},
        {"keys one after another in a value", "http://h/?url=x%3Fapi_key%3DK61%3Fapi_key%3DK62%3Fapi_key%3DK63",
         {"K61", "K62", "K63"}},
        {"the same encoded twice", "http://h/?url=x%253Fapi_key%253DK64%253Fapi_key%253DK65", {"K64", "K65"}},
        {"nested addresses' passwords one after another",
         "http://h/?url=http%3A%2F%2Fu%3APW66%40h%2Chttp%3A%2F%2Fu%3APW67%40h%2Chttp%3A%2F%2Fu%3APW68%40h%2C",
         {"PW66", "PW67", "PW68"}},
    };
    const QStringList harmless{QStringLiteral("monkey"), QStringLiteral("keys"), QStringLiteral("side"),
                               QStringLiteral("token_type"), QStringLiteral("author"), QStringLiteral("passage"),
                               QStringLiteral("user"), QStringLiteral("X-Amz-Date"), QStringLiteral("v2"),
                               QStringLiteral("page2"), QStringLiteral("login_hint"), QStringLiteral("power")};
    for (const QString& name : harmless)
        EXPECT_FALSE(IsSecretQueryName(name)) << name.toStdString();
    for (const Case& c : cases) {
        const QString url = QString::fromUtf8(c.Url);
        const RUrlSecrets s = SplitUrlSecrets(url);
        EXPECT_EQ(JoinUrlSecrets(s.Url, s.Password, s.Query).toStdString(), c.Url) << c.What;
        const QString masked = MaskUrlPasswords(url);
        for (const char* secret : c.Secrets) {
            EXPECT_FALSE(s.Url.contains(QString::fromUtf8(secret))) << c.What << ": " << s.Url.toStdString();
            EXPECT_TRUE((s.Password + s.Query).contains(QString::fromUtf8(secret))) << c.What;
            // The mask hides all of it ("X&Y" as well as "X").
            for (const QString& piece : QString::fromUtf8(secret).split(QLatin1Char('&')))
                EXPECT_FALSE(masked.contains(piece)) << c.What << ": " << masked.toStdString();
        }
        if (!s.Url.isEmpty())
            EXPECT_TRUE(SplitUrlSecrets(s.Url).IsEmpty()) << c.What << ": the kept address splits no further";
    }
}

// The mask reads the addresses of a text as a request reads them and hides
// what is inside them; the text around them (a file's path, settings)
// stays as written, whatever "=", ";", "#" or "&" it holds.
TEST(SecretText, MasksInsideAddressesOnly)
{
    struct Case {
        const char* What;
        const char* Text;
        const char* Masked;   // null: as written
    } cases[] = {
        {"a data folder holding \"#sid=\"", "Persisted desktop wallpaper to: /home/u/d#sid=7/ Wallpaper/VeloraWallpaper.bmp"},
        {"a file name holding \";sid=\"", "Cannot open /home/u/My;sid=3.jpg"},
        {"a file name holding \"&code=\"", "Playlist saved: /home/u/a&code=1.Velora"},
        {"settings", "Settings: Hotkeys=Ctrl+Alt+P;Session=3;Tray=1"},
        {"a bracketed pair", "(ratio=0.5;key=ok)"},
        {"a mail address", "Sent to alice@example.com with token=abc"},
        {"a path after an address", "Saved http://h.example/a.jpg?token=T1 to /home/u/b;sid=4.jpg",
         "Saved http://h.example/a.jpg?token=***** to /home/u/b;sid=4.jpg"},
        {"a key and no \"@\"", "GET https://h.example/v?api_key=K2 failed", "GET https://h.example/v?api_key=***** failed"},
        {"a password and no \"=\"", "GET ftp://u:PW3@h.example/x failed", "GET ftp://u:*****@h.example/x failed"},
        {"a value holding a quote", "GET https://h.example/v?token=ab'SECRET&q=1", "GET https://h.example/v?token=*****&q=1"},
        {"names with brackets and \"+\"", "https://h.example/?auth[token]=A&data[api_key]=B&user[password]=C&api+key=D",
         "https://h.example/?auth[token]=*****&data[api_key]=*****&user[password]=*****&api+key=*****"},
        {"a nested address's password", "see https://h.example/?redirect=http://u:PW4@o.example/b done",
         "see https://h.example/?redirect=http://u:*****@o.example/b done"},
        {"the same percent-encoded", "https://h.example/?url=http%3A%2F%2Fu%3APW5%40o.example%2Fb",
         "https://h.example/?url=http%3A%2F%2Fu%3A*****%40o.example%2Fb"},
        {"an address in a path", "https://web.example/web/2020/http://u:PW6@o.example/",
         "https://web.example/web/2020/http://u:*****@o.example/"},
        {"a user part holding two \"@\"", "http://a@b@h/?api_key=K7", "http://*****@b@h/?api_key=*****"},
        {"an empty port or a password holding \"?\": both read", "https://h.example:?r=x/u:PW9@o.example/b&token=T10",
         "https://h.example:*****@o.example/b&token=*****"},
        {"in double quotes", "{\"url\":\"http://h.example/?sid=S8\",\"path\":\"/a;sid=9\"}",
         "{\"url\":\"http://h.example/?sid=*****\",\"path\":\"/a;sid=9\"}"},
        {"a second address starting in the first one's host", "http://u:p@x:http://v:SECRET@y/",
         "http://u:*****@x:http://v:*****@y/"},
        {"the same, its scheme the host's end", "http://u:p@a://v:SECRET@y/", "http://u:*****@a://v:*****@y/"},
        {"the same, with no user before", "http://x://v:SECRET@y/", "http://x://v:*****@y/"},
        {"four such addresses", "a://b:c@a://b:c@a://b:c@a://b:c@", "a://b:*****@a://b:*****@a://b:*****@a://b:*****@"},
        {"masked already", "https://u:*****@h.example/?token=*****", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaskUrlPasswords(QString::fromUtf8(c.Text)).toStdString(), c.Masked ? c.Masked : c.Text) << c.What;
}

// The mask reads an address wherever libcurl reads one (one or three "/",
// no scheme, nested in a query, a fragment or a path, quotes and brackets
// inside it) and leaves the text outside addresses as written: mail
// addresses, words without a host, a later word after an address.
TEST(SecretText, MasksWhatLibcurlReadsAndNothingOutsideAddresses)
{
    struct Case {
        const char* What;
        const char* Text;
        const char* Masked;   // null: as written
    } cases[] = {
        {"one slash", "GET http:/u:PW1@h.example/a?token=T1 failed", "GET http:/u:*****@h.example/a?token=***** failed"},
        {"three slashes", "http:///u:PW2@h.example/", "http:///u:*****@h.example/"},
        {"one slash, upper-case scheme, a key", "HTTPS:/u:PW3@h/x?api_key=K3", "HTTPS:/u:*****@h/x?api_key=*****"},
        {"one slash after no scheme libcurl knows: no address", "Saved to:/home/u/a;sid=3.jpg"},
        {"no scheme: a user and a password", "Feed u:PW4@www.h.example/feed failed", "Feed u:*****@www.h.example/feed failed"},
        {"no scheme: a host and a port", "POST 192.0.2.2:7860/sdapi?api_key=K5", "POST 192.0.2.2:7860/sdapi?api_key=*****"},
        {"no scheme: a host with a dot and a query", "fetch h.example/feed?token=T6 now", "fetch h.example/feed?token=***** now"},
        {"no scheme: in double quotes", "server=\"localhost:7860/sdapi?api_key=K7\"", "server=\"localhost:7860/sdapi?api_key=*****\""},
        {"no scheme: after \"=\"", "url=h.example/a?sid=S8;x=1", "url=h.example/a?sid=*****;x=1"},
        {"no scheme: the user part from the word's start", "Proxy=u:PW9@h.example:8080", "Proxy=u:*****@h.example:8080"},
        {"no scheme: the scheme guessed as libcurl does", "http:u:PW10@h", "http:*****@h"},
        {"mail addresses", "mail x@y.example or mailto:me@example.com, alice@example.com."},
        {"words without a host", "photos/a;sid=1 and name=value;key=2, 12:30, Settings: a=b"},
        {"a password holding a blank, \":/\" alone marking its first word", "proxy http://alice:two words@h.example:8080 down",
         "proxy http://alice:*****@h.example:8080 down"},
        {"a user part does not reach a later mail address", "Cannot reach http://host:abc then mail x@y.example"},
        {"but a password may reach an address's \"@\"", "Cannot reach http://host:abc then u:PW11@h.example/",
         "Cannot reach http://host:*****@h.example/"},
        {"an address as a query without a name", "http://h/go?http://u:PW12@o/x", "http://h/go?http://u:*****@o/x"},
        {"the same after another parameter", "http://h/?x=1&http://u:PW13@o/", "http://h/?x=1&http://u:*****@o/"},
        {"the same in the fragment", "http://h/#http://u:PW14@o/x", "http://h/#http://u:*****@o/x"},
        {"the same percent-encoded", "http://h/go?http%3A%2F%2Fu%3APW15%40o%2F", "http://h/go?http%3A%2F%2Fu%3A*****%40o%2F"},
        {"only \"%\" marks the word", "see www.h.example/go?http%3A%2F%2Fu%3APW24%40o%2F",
         "see www.h.example/go?http%3A%2F%2Fu%3A*****%40o%2F"},
        {"an address in the path right after one without a user part",
         "https://web.example/a/http://b.example:http://u:PW25@o.example/",
         "https://web.example/a/http://b.example:http://u:*****@o.example/"},
        {"a password holding <, > and a double quote", "Failed: http://u:p<s>s\"16@h/x.jpg done", "Failed: http://u:*****@h/x.jpg done"},
        {"a value holding a double quote", "GET https://h/v?token=ab\"cd17&q=1", "GET https://h/v?token=*****&q=1"},
        {"a value holding \"*\"", "GET https://h/v?token=ab*cd18&q=1", "GET https://h/v?token=*****&q=1"},
        {"a key's value holding \"?\"", "GET https://h/v?token=ab?cd23&q=1", "GET https://h/v?token=*****&q=1"},
        {"a password holding \"*\"", "http://u:p*ss19@h/", "http://u:*****@h/"},
        {"an angle bracket closes what it opened", "see <http://h/?sid=S20> and \"http://h/?sid=S21\"",
         "see <http://h/?sid=*****> and \"http://h/?sid=*****\""},
        {"no path, a query holding \"@\"", "https://h.example?api_key=K22&email=a@b.example",
         "https://h.example?api_key=*****&email=a@b.example"},
        {"an address encoded twice ends at a \"&\" encoded once",
         "https://h.example/?next=https%3A%2F%2Fa.example%2Fin%3Fnext%3Dhttps%253A%252F%252Fb.example%26mail%3Dx%2540y.example"},
        {"an encoded address ends at a \"/\" encoded as deep", "https://h.example/?u=http%3A%2F%2Fb.example%2Fa%40c.example"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaskUrlPasswords(QString::fromUtf8(c.Text)).toStdString(), c.Masked ? c.Masked : c.Text) << c.What;
}
