#include <gtest/gtest.h>

#include "Platform/Secrets.h"
#include "QuillCore/SecretText.h"
#include "QuillCore/UrlSecrets.h"
#include "support/EnvGuard.h"
#include "support/TempUserDirs.h"

#include <QFile>
#include <QTemporaryDir>

#include <vector>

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
        {"the same host and port, another scheme", "https://a.example/x?token=T", "", "", "http://a.example:443/x?token=",
         "http://a.example:443/x?token=", "https://a.example:443/x?token=", "https://a.example:443/x?token=T"},
        {"another user of the host", "http://alice:PW@a.example/", "", "", "http://bob@a.example/", "http://bob@a.example/",
         "http://alice@a.example/", "http://alice:PW@a.example/"},
        {"an address Qt calls invalid", "http://alice:PASS@host/sd api?api_key=K&token=T&q=a|b&filter={x}", "", "",
         "http://alice@host/sd api?api_key=&token=&q=a|b&filter={x}",
         "http://alice:PASS@host/sd api?api_key=K&token=T&q=a|b&filter={x}", "http://alice@other/sd api?api_key=&token=",
         "http://alice@other/sd api?api_key=&token="},
        {"an international name, as typed and in ACE", "https://alice:pw@B\xC3\xBC" "cher.Example/?token=T", "", "",
         "https://alice@xn--bcher-kva.example./?token=", "https://alice:pw@xn--bcher-kva.example./?token=T",
         "https://alice@b\xC3\xBC" "cher.example:443/?token=", "https://alice:pw@b\xC3\xBC" "cher.example:443/?token=T"},
        {"an IPv6 address, written otherwise: as written", "http://u:p@[::1]:8188/?token=T", "", "",
         "http://u@[0:0::1]:8188/?token=", "http://u:p@[0:0::1]:8188/?token=T", "http://u@[::2]:8188/?token=", "http://u@[::2]:8188/?token="},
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

// Addresses that differ only in a secret stay apart: each comes back with
// its own after a restart (a new book), also beside one that lacks it.
TEST(UrlSecrets, ABookKeepsAddressesThatDifferOnlyInASecretApart)
{
    const struct {
        const char* What;
        std::vector<const char*> Urls;   // in the order taken and given
    } cases[] = {
        {"Feedpull's list: two keys of one feed, the last used again",
         {"http://h.example:8801/feed?user=me&api_key=AAA", "http://h.example:8801/feed?user=me&api_key=BBB",
          "http://h.example:8801/feed?user=me&api_key=BBB"}},
        {"Sitesweep's pages: sessions in the query and the path",
         {"http://h.example/p?sid=S1", "http://h.example/p?sid=S2", "http://h.example/a;jsessionid=J1/b",
          "http://h.example/a;jsessionid=J2/b", "http://h.example/p?sid=S3"}},
        {"one without the key among those with it",
         {"http://h.example/f?api_key=", "http://h.example/f?api_key=K1", "http://h.example/f?api_key=K2"}},
        {"users of one host", {"http://alice:PA@h.example/", "http://alice:PB@h.example/", "http://tok1@h.example/",
                               "http://tok2@h.example/"}},
    };
    for (const auto& c : cases) {
        TempUserDirs dirs;
        EnvGuard env;
        env.Unset("DBUS_SESSION_BUS_ADDRESS");
        QStringList kept;
        {
            TUrlSecretBook book(QStringLiteral("Test/Book"));
            for (const char* url : c.Urls)
                kept << book.Take(QString::fromUtf8(url));
            ASSERT_TRUE(book.Save()) << c.What;
        }
        for (qsizetype i = 0; i < kept.size(); ++i)
            EXPECT_TRUE(SplitUrlSecrets(kept[i]).IsEmpty()) << c.What << ": " << kept[i].toStdString();
        TUrlSecretBook book(QStringLiteral("Test/Book"));
        book.Load();
        for (qsizetype i = 0; i < kept.size(); ++i)
            EXPECT_EQ(book.Give(kept[i]).toStdString(), c.Urls[size_t(i)]) << c.What << ", address " << i;
    }
}

// What an earlier version kept (one value for each address without its
// secrets) comes back for every address of that text, and is kept in the
// new form at the next save.
TEST(UrlSecrets, ABookReadsWhatAnEarlierVersionKept)
{
    TempUserDirs dirs;
    EnvGuard env;
    env.Unset("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(Secrets().Store(QStringLiteral("Test/Book"),
                              QStringLiteral(R"([["http://h.example/f?api_key=","","api_key=OLD"],)"
                                             R"(["http://alice@h.example/","PW",""]])")),
              TSecretPlace::None);
    TUrlSecretBook book(QStringLiteral("Test/Book"));
    book.Load();
    EXPECT_EQ(book.Give(QStringLiteral("http://h.example/f?api_key=")), QStringLiteral("http://h.example/f?api_key=OLD"));
    EXPECT_EQ(book.Give(QStringLiteral("http://h.example/f?api_key=")), QStringLiteral("http://h.example/f?api_key=OLD"));
    EXPECT_EQ(book.Give(QStringLiteral("http://alice@h.example/")), QStringLiteral("http://alice:PW@h.example/"));
    EXPECT_EQ(book.Give(QStringLiteral("http://h.example/other?api_key=")), QStringLiteral("http://h.example/other?api_key="));
    const QString kept = book.Take(QStringLiteral("http://alice:PW@h.example/"));
    ASSERT_TRUE(book.Save());
    TUrlSecretBook again(QStringLiteral("Test/Book"));
    again.Load();
    EXPECT_EQ(again.Give(kept), QStringLiteral("http://alice:PW@h.example/"));
    EXPECT_EQ(again.Give(QStringLiteral("http://h.example/f?api_key=")), QStringLiteral("http://h.example/f?api_key="));
}

// Files that share a name (copies of a project) keep their own secrets; a
// secret taken out of a file leaves the store at its next save, and so do
// those of a copy that is gone.
TEST(UrlSecrets, EachFileOfABookKeepsItsOwnSecretsAndOnlyThem)
{
    TempUserDirs dirs;
    EnvGuard env;
    env.Unset("DBUS_SESSION_BUS_ADDRESS");
    QTemporaryDir folder;
    const QString a = folder.filePath(QStringLiteral("A.SWP")), b = folder.filePath(QStringLiteral("B.SWP"));
    for (const QString& file : {a, b}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString name = QStringLiteral("Test/Project");
    const auto save = [&name](const QString& File, const QStringList& Urls) {
        TUrlSecretBook book(name, File);
        for (const QString& url : Urls)
            book.Take(url);
        return book.Save(true);
    };
    const auto stored = [&name] { return Secrets().Lookup(name).Value; };
    ASSERT_TRUE(save(a, {QStringLiteral("http://h.example/p?sid=A1"), QStringLiteral("http://h.example/q?sid=GONE")}));
    ASSERT_TRUE(save(b, {QStringLiteral("http://h.example/p?sid=B1")}));
    // A saved again without its second page.
    ASSERT_TRUE(save(a, {QStringLiteral("http://h.example/p?sid=A1")}));
    EXPECT_FALSE(stored().contains(QStringLiteral("GONE"))) << stored().toStdString();
    TUrlSecretBook bookB(name, b);
    bookB.Load();
    EXPECT_EQ(bookB.Give(QStringLiteral("http://h.example/p?sid=")), QStringLiteral("http://h.example/p?sid=B1"));
    // B is gone: its secrets leave at A's next save.
    ASSERT_TRUE(QFile::remove(b));
    ASSERT_TRUE(save(a, {QStringLiteral("http://h.example/p?sid=A1")}));
    EXPECT_FALSE(stored().contains(QStringLiteral("B1"))) << stored().toStdString();
    // A copy made elsewhere finds the secrets of the file it was copied from.
    TUrlSecretBook copy(name, folder.filePath(QStringLiteral("Copy of A.SWP")));
    copy.Load();
    EXPECT_EQ(copy.Give(QStringLiteral("http://h.example/p?sid=")), QStringLiteral("http://h.example/p?sid=A1"));
}

// A token kept for an origin goes only to that scheme, host and port; an
// earlier version's bare token belongs to the address the settings held.
TEST(UrlSecrets, ATokenGoesOnlyToTheOriginItWasGivenFor)
{
    const QString name = QStringLiteral("Test/Token");
    {
        TempUserDirs dirs;
        EnvGuard env;
        env.Unset("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(StoreSecretForOrigin(name, QStringLiteral("https://h.example/api"), QStringLiteral("TOK")));
        EXPECT_EQ(LookUpSecretForOrigin(name, QStringLiteral("https://h.example:443/other"), QString()), QStringLiteral("TOK"));
        EXPECT_EQ(LookUpSecretForOrigin(name, QStringLiteral("http://h.example:443/api"), QString()), QString());
        EXPECT_EQ(LookUpSecretForOrigin(name, QStringLiteral("https://h.example:8443/api"), QString()), QString());
    }
    {
        TempUserDirs dirs;
        EnvGuard env;
        env.Unset("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_NE(Secrets().Store(name, QStringLiteral("OLD")), TSecretPlace::None);
        EXPECT_EQ(LookUpSecretForOrigin(name, QStringLiteral("https://b.example/"), QStringLiteral("https://a.example/")),
                  QString());
        EXPECT_EQ(LookUpSecretForOrigin(name, QStringLiteral("https://a.example/x"), QStringLiteral("https://b.example/")),
                  QStringLiteral("OLD"));
    }
}

// "user@host" as an earlier version kept it, the password in the store:
// saved again, the password stays and the address keeps its user.
TEST(UrlSecrets, AnEarlierVersionsUserWithoutItsPasswordKeepsThePassword)
{
    for (const bool bare : {false, true}) {
        TempUserDirs dirs;
        EnvGuard env;
        env.Unset("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_NE(Secrets().Store(kNames.Password, bare ? QStringLiteral("PW")
                                                         : QStringLiteral(R"({"for":"http://alice@a.example:80","value":"PW"})")),
                  TSecretPlace::None);
        const RStoredUrl kept = StoreUrlSecrets(QStringLiteral("http://alice@a.example/x?api_key=K"), kNames);
        EXPECT_EQ(kept.Url.toStdString(), "http://alice:@a.example/x?api_key=") << "bare: " << bare;
        EXPECT_EQ(LookUpUrlSecrets(kept.Url, kNames).toStdString(), "http://alice:PW@a.example/x?api_key=K") << "bare: " << bare;
    }
    // Without a password in the store the user is taken whole.
    TempUserDirs dirs;
    EnvGuard env;
    env.Unset("DBUS_SESSION_BUS_ADDRESS");
    const RStoredUrl kept = StoreUrlSecrets(QStringLiteral("https://ghp_T0K@a.example/feed.xml"), kNames);
    EXPECT_EQ(kept.Url.toStdString(), "https://@a.example/feed.xml");
    EXPECT_EQ(LookUpUrlSecrets(kept.Url, kNames).toStdString(), "https://ghp_T0K@a.example/feed.xml");
}

// An address saved again without its user part takes the password out of
// the store; one that names the same user of the same host without the
// password keeps it.
TEST(UrlSecrets, APasswordLeavesTheStoreWithItsUserPart)
{
    const struct {
        const char* What;
        const char* Then;    // saved after "http://alice:PW@a.example/x?api_key=K"
        bool Kept;           // the password is still in the store
    } cases[] = {
        {"no user part, nothing else", "http://a.example/x", false},
        {"no user part, the key still there", "http://a.example/x?api_key=K", false},
        {"no user part, the key as kept", "http://a.example/x?api_key=", false},
        {"an \"@\" in the query is no user part", "http://a.example/x?mail=a@b", false},
        {"the user without the password, as kept", "http://alice:@a.example/x?api_key=", true},
        {"the user as an earlier version kept it", "http://alice@a.example/x?api_key=", true},
        {"another user without a password", "http://bob:@a.example/x?api_key=", false},
        {"an empty user part", "http://@a.example/x?api_key=", false},
        {"the user of another host", "http://alice:@b.example/x?api_key=", false},
        {"no user part, upper-case scheme and no path", "HTTP://a.example?api_key=", false},
    };
    for (const auto& c : cases) {
        TempUserDirs dirs;
        EnvGuard env;
        env.Unset("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(StoreUrlSecrets(QStringLiteral("http://alice:PW@a.example/x?api_key=K"), kNames).AllStored()) << c.What;
        StoreUrlSecrets(QString::fromUtf8(c.Then), kNames);
        EXPECT_EQ(Secrets().Lookup(kNames.Password).State == TSecretState::Found, c.Kept) << c.What;
    }
}

// Wherever libcurl reads a password or a key, or a value holds an address
// with one, the book keeps it, not the address a file holds.
TEST(UrlSecrets, ABookTakesSecretsOfEveryFormLibcurlReads)
{
    const struct {
        const char* What;
        const char* Url;
        const char* Secret;   // not in the address kept
    } cases[] = {
        {"one slash", "http:/u:PW1@h.example/a", "PW1"},
        {"three slashes", "https:///u:PW2@h.example/a", "PW2"},
        {"no scheme, a user and a password", "u:PW3@www.h.example/feed", "PW3"},
        {"no scheme, a port and a key", "192.0.2.2:7860/sdapi?api_key=K4", "K4"},
        {"an address in the path", "http://web.example/web/2020/http://u:PW5@o.example/", "PW5"},
        {"an address as a query without a name", "http://h.example/go?http://u:PW6@o.example/x", "PW6"},
        {"the same percent-encoded in the fragment", "http://h.example/#http%3A%2F%2Fu%3APW7%40o.example", "PW7"},
    };
    for (const auto& c : cases) {
        TempUserDirs dirs;
        EnvGuard env;
        env.Unset("DBUS_SESSION_BUS_ADDRESS");
        QString kept;
        {
            TUrlSecretBook book(QStringLiteral("Test/Book"));
            kept = book.Take(QString::fromUtf8(c.Url));
            ASSERT_TRUE(book.Save()) << c.What;
        }
        EXPECT_FALSE(kept.contains(QString::fromUtf8(c.Secret))) << c.What << ": " << kept.toStdString();
        TUrlSecretBook book(QStringLiteral("Test/Book"));
        book.Load();
        EXPECT_EQ(book.Give(kept).toStdString(), c.Url) << c.What;
    }
}
