#include <gtest/gtest.h>

#include "QuillCore/SecretText.h"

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
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaskSecrets(QString::fromLatin1(c.Text), secrets).toStdString(), c.Masked) << c.What;
}
