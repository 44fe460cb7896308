#include <gtest/gtest.h>

#include "Platform/Secrets.h"
#include "QuillCore/UrlSecrets.h"
#include "support/EnvGuard.h"
#include "support/TempUserDirs.h"

namespace {

const RUrlSecretNames kNames{QStringLiteral("Test/Address.Password"), QStringLiteral("Test/Address.Query")};

} // namespace

// A secret goes back only into an address for the scheme, user, host and
// port it was given for; a bare value an earlier version stored goes to the
// address the settings hold and stays with it.
TEST(UrlSecrets, SecretsGoOnlyToTheAddressTheyWereGivenFor)
{
    struct Case {
        const char* What;
        const char* Saved;        // stored with StoreUrlSecrets first ("" for none)
        const char* OldPassword;  // a bare value of an earlier version ("" for none)
        const char* OldQuery;
        const char* Asked;        // looked up
        const char* Given;
        const char* ThenAsked;    // looked up afterwards
        const char* ThenGiven;
    } cases[] = {
        {"the same address", "http://alice:PW@a.example:8188/x?api_key=K", "", "", "http://alice@a.example:8188/y?api_key=",
         "http://alice:PW@a.example:8188/y?api_key=K", "http://alice@A.example.:8188/?api_key=",
         "http://alice:PW@A.example.:8188/?api_key=K"},
        {"another host with an empty key", "http://a.example/x?api_key=K", "", "", "http://b.example/x?api_key=",
         "http://b.example/x?api_key=", "http://a.example/x?api_key=", "http://a.example/x?api_key=K"},
        {"another port, another scheme", "http://a.example/x?token=T", "", "", "http://a.example:8080/x?token=",
         "http://a.example:8080/x?token=", "https://a.example/x?token=", "https://a.example/x?token="},
        {"another user of the host", "http://alice:PW@a.example/", "", "", "http://bob@a.example/", "http://bob@a.example/",
         "http://alice@a.example/", "http://alice:PW@a.example/"},
        {"an address Qt calls invalid", "http://alice:PASS@host/sd api?api_key=K&token=T&q=a|b&filter={x}", "", "",
         "http://alice@host/sd api?api_key=&token=&q=a|b&filter={x}",
         "http://alice:PASS@host/sd api?api_key=K&token=T&q=a|b&filter={x}", "http://alice@other/sd api?api_key=&token=",
         "http://alice@other/sd api?api_key=&token="},
        {"an international name, as typed and in ACE", "https://alice:pw@B\xC3\xBC" "cher.Example/?token=T", "", "",
         "https://alice@xn--bcher-kva.example./?token=", "https://alice:pw@xn--bcher-kva.example./?token=T",
         "https://alice@b\xC3\xBC" "cher.example:443/?token=", "https://alice:pw@b\xC3\xBC" "cher.example:443/?token=T"},
        {"an IPv6 address, written otherwise (libcurl writes it back short)", "http://u:p@[::1]:8188/?token=T", "", "",
         "http://u@[0:0::1]:8188/?token=", "http://u:p@[::1]:8188/?token=T", "http://u@[::2]:8188/?token=", "http://u@[::2]:8188/?token="},
        {"an IPv6 address's zone is part of the host", "http://u:p@[fe80::1%25eth0]:8188/?token=T", "", "",
         "http://u@[fe80::1%25eth0]:8188/?token=", "http://u:p@[fe80::1%25eth0]:8188/?token=T",
         "http://u@[fe80::1%25eth1]:8188/?token=", "http://u@[fe80::1%25eth1]:8188/?token="},
        {"a session in a path parameter and a fragment's token", "https://h.example/app;jsessionid=S/x#access_token=T",
         "", "", "https://h.example/app;jsessionid=/x#access_token=", "https://h.example/app;jsessionid=S/x#access_token=T",
         "https://h.example:8443/app;jsessionid=/x#access_token=", "https://h.example:8443/app;jsessionid=/x#access_token="},
        {"an earlier version's values: to the address asked first, then only to it", "", "p@ss w", "api_key=OLD",
         "http://alice@a.example/x?api_key=", "http://alice:p%40ss%20w@a.example/x?api_key=OLD",
         "http://alice@b.example/x?api_key=", "http://alice@b.example/x?api_key="},
    };
    for (const Case& c : cases) {
        TempUserDirs dirs;
        EnvGuard env;
        env.Unset("DBUS_SESSION_BUS_ADDRESS");   // the store's own file
        if (*c.Saved) {
            const RStoredUrl kept = StoreUrlSecrets(QString::fromUtf8(c.Saved), kNames);
            ASSERT_TRUE(kept.AllStored()) << c.What;
        }
        if (*c.OldPassword)
            ASSERT_NE(Secrets().Store(kNames.Password, QString::fromUtf8(c.OldPassword)), TSecretPlace::None);
        if (*c.OldQuery)
            ASSERT_NE(Secrets().Store(kNames.Query, QString::fromUtf8(c.OldQuery)), TSecretPlace::None);
        EXPECT_EQ(LookUpUrlSecrets(QString::fromUtf8(c.Asked), kNames).toStdString(), c.Given) << c.What;
        EXPECT_EQ(LookUpUrlSecrets(QString::fromUtf8(c.ThenAsked), kNames).toStdString(), c.ThenGiven) << c.What;
    }
}

// Saving an address with an empty key for another host keeps the first
// host's key for the first host and gives none to the other.
TEST(UrlSecrets, AnEmptyKeyForAnotherHostGetsNoKey)
{
    TempUserDirs dirs;
    EnvGuard env;
    env.Unset("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_EQ(StoreUrlSecrets(QStringLiteral("https://a.example/api?api_key=KEY-A"), kNames).Url,
              QStringLiteral("https://a.example/api?api_key="));
    const RStoredUrl other = StoreUrlSecrets(QStringLiteral("https://b.example/api?api_key="), kNames);
    EXPECT_EQ(other.Url, QStringLiteral("https://b.example/api?api_key="));
    EXPECT_EQ(LookUpUrlSecrets(other.Url, kNames), QStringLiteral("https://b.example/api?api_key="));
    EXPECT_EQ(LookUpUrlSecrets(QStringLiteral("https://a.example/api?api_key="), kNames),
              QStringLiteral("https://a.example/api?api_key=KEY-A"));
    // The address without the parameter at all: the user took the key out.
    StoreUrlSecrets(QStringLiteral("https://a.example/api"), kNames);
    EXPECT_EQ(Secrets().Lookup(kNames.Query).State, TSecretState::Missing);
}
