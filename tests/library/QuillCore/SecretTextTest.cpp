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
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaskSecrets(QString::fromLatin1(c.Text), secrets), QString::fromLatin1(c.Masked)) << c.What;
}
