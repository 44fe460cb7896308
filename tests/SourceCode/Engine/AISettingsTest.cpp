#include <gtest/gtest.h>

#include "Platform/Errors.h"
#include "Platform/Secrets.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/UrlSecrets.h"
#include "VmAIEngine.h"
#include "support/EnvGuard.h"
#include "support/TempUserDirs.h"
#include "support/TestAppData.h"
#include "support/TestKeyring.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <memory>
#include <sys/stat.h>

namespace {

QString IniPath(const TempUserDirs& dirs)
{
    return dirs.Home() + QStringLiteral("/VeloraWallpaper.ini");
}

std::unique_ptr<TIniFileEx> Section(const TempUserDirs& dirs)
{
    return std::make_unique<TIniFileEx>(QStringLiteral("SpecialSettings"), IniPath(dirs));
}

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Neither the key nor its scrambled form is anywhere in Text.
bool Traceless(const QByteArray& text, const QString& key)
{
    return !text.contains(key.toUtf8()) && !text.contains(EncodeAPIKey(key).toUtf8());
}

} // namespace

// Values the INI holds and what Load makes of them.
TEST(AISettings, LoadRules)
{
    struct Case {
        const char* what;
        QList<QPair<QString, QString>> ini;  // keys written before Load
        std::function<bool(const RAISettings&)> check;
    };
    const Case cases[] = {
        {"no AI key at all: the Reset values, prompts included", {},
         [](const RAISettings& s) {
             return !s.Enabled && s.ProviderType == ptStabilityAI && s.ServerURL == QLatin1String("http://127.0.0.1:8188")
                    && s.APIKey.isEmpty() && s.Quality == 75 && s.ProcessingMode == pmOnDemand
                    && s.MaxCacheSizeMB == 500 && s.CheckpointName.isEmpty() && !s.EnableUpscaling
                    && s.UpscaleModelName.isEmpty() && s.Prompt == QLatin1String(kAIDefaultPrompt)
                    && s.NegativePrompt == QLatin1String(kAIDefaultNegativePrompt);
         }},
        {"provider type 7 becomes the hosted service", {{"AI.ProviderType", "7"}},
         [](const RAISettings& s) { return s.ProviderType == ptStabilityAI; }},
        {"provider type 2 stays", {{"AI.ProviderType", "2"}},
         [](const RAISettings& s) { return s.ProviderType == ptSDWebUI; }},
        {"processing mode -1 becomes on demand", {{"AI.ProcessingMode", "-1"}},
         [](const RAISettings& s) { return s.ProcessingMode == pmOnDemand; }},
        {"quality -7 reads as 75", {{"AI.Quality", "-7"}}, [](const RAISettings& s) { return s.Quality == 75; }},
        {"quality 250 is kept (the steps formula clamps)", {{"AI.Quality", "250"}},
         [](const RAISettings& s) { return s.Quality == 250; }},
        {"an empty prompt that was saved stays empty", {{"AI.Prompt", ""}},
         [](const RAISettings& s) { return s.Prompt.isEmpty(); }},
        {"a damaged scrambled key loads as none", {{"AI.APIKey", "4G41"}},
         [](const RAISettings& s) { return s.APIKey.isEmpty(); }},
    };
    for (const Case& c : cases) {
        TempUserDirs dirs;
        EnvGuard env;
        env.Unset("DBUS_SESSION_BUS_ADDRESS");
        {
            auto ini = Section(dirs);
            for (const auto& kv : c.ini)
                ini->Write(kv.first, kv.second);
        }
        RAISettings s;
        s.Enabled = true;
        s.Quality = 1;
        auto ini = Section(dirs);
        s.Load(ini.get());
        EXPECT_TRUE(c.check(s)) << c.what;
    }
}

TEST(AISettings, NilIniAsserts)
{
    RAISettings s;
    EXPECT_THROW(s.Load(nullptr), EAssertionFailed);
    EXPECT_THROW(s.Save(nullptr), EAssertionFailed);
}

// The scrambled form of older INI files.
TEST(AISettings, ScrambledKeyForm)
{
    struct Case {
        const char* what;
        QString key;
    };
    const Case cases[] = {
        {"ASCII key", QStringLiteral("sk-ABCdef0123")},
        {"non-ASCII key", QStringLiteral("clé-ключ-鍵")},
        {"one character", QStringLiteral("x")},
    };
    for (const Case& c : cases) {
        const QString stored = EncodeAPIKey(c.key);
        EXPECT_EQ(DecodeAPIKey(stored), c.key) << c.what;
        EXPECT_EQ(stored.size(), c.key.toUtf8().size() * 2) << c.what;
        for (const QChar ch : stored)
            ASSERT_TRUE((ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('F')))
                << c.what;
        // An odd last character is ignored.
        EXPECT_EQ(DecodeAPIKey(stored + QLatin1Char('7')), c.key) << c.what;
        // One pair that is no hex number spoils the whole key.
        EXPECT_EQ(DecodeAPIKey(stored + QStringLiteral("G0")), QString()) << c.what;
    }
    EXPECT_EQ(EncodeAPIKey(QString()), QString());
    EXPECT_EQ(DecodeAPIKey(QString()), QString());
}

// Without a session bus the key goes to the 0600 file; no trace in the INI
// or the log, and Load finds it again.
TEST(AISettings, KeyInSecretFileWithoutBus)
{
    TestAppData();
    const QString keys[] = {QStringLiteral("sk-live-123"), QStringLiteral("ключ-🔑")};
    for (const QString& key : keys) {
        TempUserDirs dirs;
        EnvGuard env;
        env.Unset("DBUS_SESSION_BUS_ADDRESS");
        RAISettings s;
        s.APIKey = key;
        s.Save(Section(dirs).get());
        EXPECT_TRUE(Traceless(Bytes(IniPath(dirs)), key)) << key.toStdString();
        EXPECT_TRUE(Bytes(SecretFilePath()).contains(key.toUtf8())) << key.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(SecretFilePath()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << key.toStdString();
        RAISettings back;
        back.Load(Section(dirs).get());
        EXPECT_EQ(back.APIKey, key);
        EXPECT_TRUE(Traceless(TestLogText().toUtf8(), key)) << key.toStdString();
    }
}

// A scrambled key found in the INI moves to the secret store.
TEST(AISettings, ScrambledKeyMoves)
{
    TempUserDirs dirs;
    EnvGuard env;
    env.Unset("DBUS_SESSION_BUS_ADDRESS");
    const QString key = QStringLiteral("old-key-ü");
    Section(dirs)->Write(QStringLiteral("AI.APIKey"), EncodeAPIKey(key));
    RAISettings s;
    s.Load(Section(dirs).get());
    EXPECT_EQ(s.APIKey, key);
    EXPECT_TRUE(Traceless(Bytes(IniPath(dirs)), key));
    EXPECT_EQ(Secrets().Lookup(QString::fromLatin1(kAIKeySecretName)).Value, key);
}

// Clearing the key removes it; a store that cannot keep it logs a warning
// without the key.
TEST(AISettings, ClearedAndUnstorableKey)
{
    TestAppData();
    {
        TempUserDirs dirs;
        EnvGuard env;
        env.Unset("DBUS_SESSION_BUS_ADDRESS");
        RAISettings s;
        s.APIKey = QStringLiteral("to-be-cleared");
        s.Save(Section(dirs).get());
        s.APIKey.clear();
        s.Save(Section(dirs).get());
        EXPECT_EQ(Secrets().Lookup(QString::fromLatin1(kAIKeySecretName)).State, TSecretState::Missing);
    }
    {
        TempUserDirs dirs;
        EnvGuard env;
        env.Unset("DBUS_SESSION_BUS_ADDRESS");
        // The secret folder's parent is a file: nothing can be stored.
        QFile blocker(dirs.ConfigHome() + QStringLiteral("/velora"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        RAISettings s;
        s.APIKey = QStringLiteral("unstorable-key-42");
        s.Save(Section(dirs).get());
        EXPECT_TRUE(TestLogText().contains(QStringLiteral("AI settings: the API key could not be stored")));
        EXPECT_TRUE(Traceless(TestLogText().toUtf8(), s.APIKey));
        EXPECT_TRUE(Traceless(Bytes(IniPath(dirs)), s.APIKey));
    }
}

// A keyring on a private bus keeps the key; locked, Save keeps the key
// that Load could not read.
TEST(AISettings, KeyringKeepsKey)
{
    TempUserDirs dirs;
    TestKeyring keyring;
    ASSERT_TRUE(keyring.Running()) << keyring.Failure().toStdString();
    const QString key = QStringLiteral("keyring-key-ß");
    RAISettings s;
    s.APIKey = key;
    s.Save(Section(dirs).get());
    EXPECT_EQ(keyring.ItemCount(), 1);
    EXPECT_FALSE(Bytes(SecretFilePath()).contains(key.toUtf8()));
    EXPECT_TRUE(Traceless(Bytes(IniPath(dirs)), key));
    RAISettings back;
    back.Load(Section(dirs).get());
    EXPECT_EQ(back.APIKey, key);

    ASSERT_TRUE(keyring.Lock());
    RAISettings locked;
    locked.Load(Section(dirs).get());
    EXPECT_TRUE(locked.APIKey.isEmpty());
    EXPECT_TRUE(locked.APIKeyUnreadable);
    locked.Save(Section(dirs).get());
    RAISettings copy = locked; // the settings page works on copies
    copy.Save(Section(dirs).get());
    EXPECT_EQ(keyring.ItemCount(), 1) << "the locked key survives Save";
    EXPECT_FALSE(QFile::exists(SecretFilePath()) && Bytes(SecretFilePath()).contains("AI.APIKey"))
        << "no empty copy in the file";
}

// An address typed with "user:password@": the INI keeps it without the
// password, the store has the password, Load gives the address as typed.
TEST(AISettings, ServerAddressPasswordGoesToTheStore)
{
    TestAppData();
    struct Case {
        const char* Typed;
        const char* InIni;     // "AI.ServerURL" after Save
        const char* Password;  // in the store, "" for none
    } cases[] = {
        {"http://alice:s3cret@ai.example.com:8188/", "http://alice:@ai.example.com:8188/", "s3cret"},
        {"https://bob:p%40ss%3Aw@gpu.lan/sd", "https://bob:@gpu.lan/sd", "p@ss:w"},  // encoded "@" and ":"
        {"http://carol@ai.example.com/", "http://@ai.example.com/", ""},            // a user, no password: to the store too
        {"http://127.0.0.1:8188", "http://127.0.0.1:8188", ""},
    };
    for (const Case& c : cases) {
        TempUserDirs dirs;
        EnvGuard env;
        env.Unset("DBUS_SESSION_BUS_ADDRESS");
        RAISettings s;
        s.ServerURL = QString::fromUtf8(c.Typed);
        s.Save(Section(dirs).get());
        EXPECT_EQ(Section(dirs)->Read(QStringLiteral("AI.ServerURL"), QString()), QString::fromUtf8(c.InIni)) << c.Typed;
        // The store gives it back to the address the INI holds.
        const RUrlSecretNames names{QString::fromLatin1(kAIServerPasswordSecretName),
                                    QString::fromLatin1(kAIServerQuerySecretName)};
        const QUrl joined(LookUpUrlSecrets(QString::fromUtf8(c.InIni), names));
        EXPECT_EQ(joined.password(QUrl::FullyDecoded), QString::fromUtf8(c.Password)) << c.Typed;
        if (*c.Password)
            EXPECT_FALSE(Bytes(IniPath(dirs)).contains(c.Password)) << c.Typed;
        RAISettings back;
        back.Load(Section(dirs).get());
        // The address as typed (the same user, password, host and path).
        const QUrl loaded(back.ServerURL), typed(QString::fromUtf8(c.Typed));
        EXPECT_EQ(loaded.password(QUrl::FullyDecoded), typed.password(QUrl::FullyDecoded)) << c.Typed;
        EXPECT_EQ(loaded.adjusted(QUrl::RemovePassword), typed.adjusted(QUrl::RemovePassword)) << c.Typed;
    }
}

// An INI of an earlier version: the address's password and the settings
// dialog's own copy of the key move out at once.
TEST(AISettings, OldPasswordAndDialogKeyMoveOut)
{
    TestAppData();
    TempUserDirs dirs;
    EnvGuard env;
    env.Unset("DBUS_SESSION_BUS_ADDRESS");
    Section(dirs)->Write(QStringLiteral("AI.ServerURL"), QStringLiteral("http://alice:old-pw@ai.example.com/"));
    TIniFileEx dialog(QStringLiteral("frmSettings"), IniPath(dirs));
    dialog.Write(QStringLiteral("edtAPIKey"), QStringLiteral("dialog-key-81"));
    RAISettings::MoveOldServerPassword(Section(dirs).get());
    EXPECT_EQ(RAISettings::MoveOldDialogKey(&dialog), QStringLiteral("dialog-key-81"));
    const QByteArray ini = Bytes(IniPath(dirs));
    EXPECT_FALSE(ini.contains("old-pw")) << ini.constData();
    EXPECT_FALSE(ini.contains("dialog-key-81")) << ini.constData();
    EXPECT_TRUE(ini.contains("AI.ServerURL=http://alice:@ai.example.com/")) << ini.constData();
    EXPECT_EQ(Secrets().Lookup(QString::fromLatin1(kAIServerPasswordSecretName)).State, TSecretState::Found);
    EXPECT_EQ(Secrets().Lookup(QString::fromLatin1(kAIKeySecretName)).Value, QStringLiteral("dialog-key-81"));
    RAISettings s;
    s.Load(Section(dirs).get());
    EXPECT_EQ(s.ServerURL, QStringLiteral("http://alice:old-pw@ai.example.com/"));
    EXPECT_EQ(s.APIKey, QStringLiteral("dialog-key-81"));
    // The store's own key wins over an older dialog's copy.
    dialog.Write(QStringLiteral("edtAPIKey"), QStringLiteral("stale-copy"));
    RAISettings::MoveOldDialogKey(&dialog);
    EXPECT_EQ(Secrets().Lookup(QString::fromLatin1(kAIKeySecretName)).Value, QStringLiteral("dialog-key-81"));
    EXPECT_FALSE(Bytes(IniPath(dirs)).contains("stale-copy"));
}

// The keys in a server address's query ("?api_key=...", "&auth=...") go to
// the store as its password does: the INI keeps each parameter's name with
// an empty value, Load gives the address as typed.
TEST(AISettings, ServerAddressQueryKeysGoToTheStore)
{
    TestAppData();
    const struct {
        const char* Typed;
        const char* InIni;
        const char* Secrets[3];   // values that must not be in the INI
    } cases[] = {
        // A blank, "|" and "{}", and a bare "%": addresses Qt's strict parser
        // calls invalid, which a request sends as they are.
        {"http://alice:PASS-3q@host.example/sd api?api_key=KEY-7k&token=TOK-9x&q=a|b&filter={x}",
         "http://alice:@host.example/sd api?api_key=&token=&q=a|b&filter={x}", {"PASS-3q", "KEY-7k", "TOK-9x"}},
        {"http://host.example/api?api_key=KEY-7k&q=100%&sig=SIG-2w", "http://host.example/api?api_key=&q=100%&sig=",
         {"KEY-7k", "SIG-2w", ""}},
        {"http://alice:pw-5@host.example/sdapi?api_key=QUERYKEY9", "http://alice:@host.example/sdapi?api_key=",
         {"QUERYKEY9", "pw-5", ""}},
        {"http://host.example/x?size=2&token=T0K3N&auth=AU7H&x=1", "http://host.example/x?size=2&token=&auth=&x=1",
         {"T0K3N", "AU7H", ""}},
        {"http://host.example/x?API_KEY=a%26b%3Dc", "http://host.example/x?API_KEY=", {"a%26b%3Dc", "a&b=c", ""}},
        {"http://host.example/x?size=2&keys=visible", "http://host.example/x?size=2&keys=visible", {"", "", ""}},
    };
    for (const auto& c : cases) {
        TempUserDirs dirs;
        EnvGuard env;
        env.Unset("DBUS_SESSION_BUS_ADDRESS");
        RAISettings s;
        s.ServerURL = QString::fromUtf8(c.Typed);
        EXPECT_TRUE(s.Save(Section(dirs).get())) << c.Typed;
        EXPECT_EQ(Section(dirs)->Read(QStringLiteral("AI.ServerURL"), QString()), QString::fromUtf8(c.InIni)) << c.Typed;
        const QByteArray ini = Bytes(IniPath(dirs));
        for (const char* secret : c.Secrets)
            if (*secret)
                EXPECT_FALSE(ini.contains(secret)) << c.Typed << "\n" << ini.constData();
        RAISettings back;
        back.Load(Section(dirs).get());
        EXPECT_EQ(back.ServerURL, QString::fromUtf8(c.Typed));
    }
}

// A long address keeps its key across saves and loads (a start and an end
// of the program, twice): the INI holds it whole without the key, the store
// has the key, Load gives the address as typed.
TEST(AISettings, ALongServerAddressKeepsItsKeyAcrossRestarts)
{
    TestAppData();
    TempUserDirs dirs;
    EnvGuard env;
    env.Unset("DBUS_SESSION_BUS_ADDRESS");
    const QString path = QStringLiteral("http://host.example/sdapi?prompt=") + QString(6000, QLatin1Char('p'));
    const QString typed = path + QStringLiteral("&token=T0K3N-LONG&size=2");
    const QString inIni = path + QStringLiteral("&token=&size=2");
    RAISettings s;
    s.ServerURL = typed;
    EXPECT_TRUE(s.Save(Section(dirs).get()));
    for (int start = 1; start <= 2; ++start) {
        RAISettings back;
        back.Load(Section(dirs).get());
        EXPECT_EQ(back.ServerURL, typed) << "start " << start;
        EXPECT_TRUE(back.Save(Section(dirs).get())) << "start " << start;
        EXPECT_EQ(Section(dirs)->Read(QStringLiteral("AI.ServerURL"), QString()), inIni) << "start " << start;
        EXPECT_FALSE(Bytes(IniPath(dirs)).contains("T0K3N-LONG")) << "start " << start;
        EXPECT_EQ(Secrets().Lookup(QString::fromLatin1(kAIServerQuerySecretName)).State, TSecretState::Found)
            << "start " << start;
    }
}

// With a locked keyring an older dialog's copy of the key cannot be
// compared with the stored one: it stays in the INI (and says so) instead
// of being deleted unstored. With both an old INI key and a dialog copy,
// the copy that is dropped is logged.
TEST(AISettings, OldDialogKeyLeavesTheIniOnlyOnceTheStoreHoldsIt)
{
    TestAppData();
    TempUserDirs dirs;
    TestKeyring keyring;
    ASSERT_TRUE(keyring.Running()) << keyring.Failure().toStdString();
    TIniFileEx dialog(QStringLiteral("frmSettings"), IniPath(dirs));

    // Both old forms: the INI's scrambled key moves, the dialog's differing copy goes with a log line.
    Section(dirs)->Write(QStringLiteral("AI.APIKey"), EncodeAPIKey(QStringLiteral("ini-key-1")));
    dialog.Write(QStringLiteral("edtAPIKey"), QStringLiteral("dialog-key-2"));
    EXPECT_EQ(RAISettings::MoveOldKey(Section(dirs).get()), QStringLiteral("ini-key-1"));
    EXPECT_EQ(RAISettings::MoveOldDialogKey(&dialog), QStringLiteral("ini-key-1"));
    EXPECT_TRUE(TestLogText().contains(QStringLiteral("an older settings dialog's copy of the API key differs from "
                                                      "the stored key and was dropped")))
        << TestLogText().toStdString();
    EXPECT_FALSE(Bytes(IniPath(dirs)).contains("dialog-key-2"));
    EXPECT_EQ(Secrets().Lookup(QString::fromLatin1(kAIKeySecretName)).Value, QStringLiteral("ini-key-1"));

    ASSERT_TRUE(keyring.Lock());
    dialog.Write(QStringLiteral("edtAPIKey"), QStringLiteral("dialog-key-3"));
    EXPECT_EQ(RAISettings::MoveOldDialogKey(&dialog), QString());
    EXPECT_TRUE(dialog.ValueExists(QStringLiteral("edtAPIKey")));
    EXPECT_TRUE(Bytes(IniPath(dirs)).contains("edtAPIKey=dialog-key-3")) << "the only copy was deleted";
    EXPECT_TRUE(TestLogText().contains(QStringLiteral("the keyring is locked; an older settings dialog's copy")));
}
