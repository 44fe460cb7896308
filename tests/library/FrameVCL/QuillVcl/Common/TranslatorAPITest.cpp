/*
 * Drives TDeepLTranslator against a local fake of the DeepL service. The fake records every
 * request body and the texts of each batch, and it can be set to answer in a chosen failing or odd
 * way. The cases cover batching and progress, how each failure becomes LastError with the key kept
 * out of it, JSON escaping of the request, the language table, and translating one language INI
 * file into another. They also check where the API key is stored. Every case builds its own
 * service, client and temporary folders, so no request or file carries over between cases.
 */
#include <gtest/gtest.h>

#include "Platform/Secrets.h"
#include "QuillCore/INIFile.h"
#include "QuillVcl/Common/TranslatorAPI.h"
#include "support/EnvGuard.h"
#include "support/FakeDeepL.h"
#include "support/TempUserDirs.h"
#include "support/TestAppData.h"
#include "support/TestFiles.h"
#include "support/TestKeyring.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file reads as holding
// nothing.
QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A client pointed at the fake service.
struct Client {
    explicit Client(FakeDeepL& svc, const QString& key = QStringLiteral("dl-key-77"))
    {
        // Both endpoints point at the fake. The Pro one gets a "?pro" query, so the request target
        // shows which endpoint was used.
        T.FreeURL = svc.Url();
        T.ProURL = svc.Url() + QStringLiteral("?pro");
        T.SetApiKey(key);
        T.SetTimeout(10000);
    }
    TDeepLTranslator T;
};

QStringList Numbered(int n)
{
    QStringList r;
    for (int i = 0; i < n; ++i) r.append(QStringLiteral("text %1").arg(i));
    return r;
}

// The files under Root whose bytes contain Needle, relative to Root.
QStringList FilesContaining(const QString& Root, const QByteArray& Needle)
{
    QStringList hits;
    // Hidden and system files are searched too, so a key left in a dot-file is still found.
    QDirIterator it(Root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (Bytes(f).contains(Needle)) hits.append(QDir(Root).relativeFilePath(f));
    }
    return hits;
}

}  // namespace

// 120 texts go as 50, 50 and 20, each answer lands in its place, and the
// progress reports the texts done after each batch.
TEST(TranslatorAPI, BatchesOfFifty)
{
    FakeDeepL svc;
    Client c(svc);
    QStringList progress;
    // Progress comes once per batch and carries the count of texts done so far, not the batch
    // size.
    c.T.OnProgress = [&](TTranslatorAPI* Sender, int Current, int Total, const QString& Text) {
        EXPECT_EQ(Sender, &c.T);
        progress.append(QStringLiteral("%1/%2 %3").arg(Current).arg(Total).arg(Text));
    };
    const QStringList texts = Numbered(120);
    // An empty source language keeps source_lang out of the body, as the last check shows.
    const QStringList r = c.T.TranslateBatch(texts, QStringLiteral("de"), QString());
    EXPECT_EQ(c.T.LastError(), QString());
    const QList<QStringList> batches = svc.Batches();
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(batches[0], texts.mid(0, 50));
    EXPECT_EQ(batches[1], texts.mid(50, 50));
    EXPECT_EQ(batches[2], texts.mid(100));
    ASSERT_EQ(r.size(), 120);
    // The fake puts the upper-case target code and a colon before each text, so "DE:text 7" in
    // slot 7 proves each answer went back to its own place.
    for (int i = 0; i < 120; ++i) EXPECT_EQ(r[i], QStringLiteral("DE:text %1").arg(i)) << i;
    EXPECT_EQ(progress, QStringList({QStringLiteral("50/120 Translated 50 of 120 texts"),
                                     QStringLiteral("100/120 Translated 100 of 120 texts"),
                                     QStringLiteral("120/120 Translated 120 of 120 texts")}));
    EXPECT_FALSE(svc.Bodies()[0].contains("source_lang")) << "the service detects the source language";
}

// Each failure of the service, and what the client makes of it.
TEST(TranslatorAPI, ServiceFailures)
{
    struct Case {
        const char* what;
        FakeDeepL::TMode mode;
        const char* key;
        int texts;
        QString error;     // LastError, or its start when prefix
        bool prefix;
        int requests;      // requests the service saw
    };
    // The quota case with 120 texts would need three batches but sees only one request, so a
    // failed batch ends the run. A key of two blanks counts as not set, and nothing is sent.
    const Case cases[] = {
        {"wrong key", FakeDeepL::Translate, "other-key", 3, "Authentication failed. Check your API key.", false, 1},
        {"403", FakeDeepL::Forbidden, "dl-key-77", 3,
         "Access forbidden. Your API key may not have sufficient permissions.", false, 1},
        {"429", FakeDeepL::TooMany, "dl-key-77", 3, "Too many requests. Rate limit exceeded. Please try again later.",
         false, 1},
        {"456 stops at the first batch", FakeDeepL::Quota, "dl-key-77", 120,
         "Quota exceeded. You have reached your character limit.", false, 1},
        {"other status with its body, the key masked", FakeDeepL::ServerError, "dl-key-77", 3,
         "HTTP error 500: boom DeepL-Auth-Key ***", false, 1},
        {"empty body", FakeDeepL::EmptyBody, "dl-key-77", 3, "Empty response from server", false, 1},
        {"HTML page", FakeDeepL::Html, "dl-key-77", 3, "Invalid JSON response", false, 1},
        {"no translations array", FakeDeepL::NoList, "dl-key-77", 3, "No translations found in response", false, 1},
        {"49 answers for 50 texts", FakeDeepL::OneShort, "dl-key-77", 50, "Expected 50 translations, got 49", false, 1},
        {"a body above the cap", FakeDeepL::Huge, "dl-key-77", 3, "HTTP request failed: ", true, 1},
        {"empty key: nothing sent", FakeDeepL::Translate, "  ", 3, "API key is not set", false, 0},
    };
    // A fresh service for each case, so Batches counts only this case's requests.
    for (const Case& k : cases) {
        FakeDeepL svc;
        svc.Mode = k.mode;
        Client c(svc, QString::fromLatin1(k.key));
        c.T.TranslateBatch(Numbered(k.texts), QStringLiteral("DE"), QString());
        const QString e = c.T.LastError();
        // Errors whose tail varies, such as the network layer's message for an oversized body, are
        // matched by their start only.
        EXPECT_TRUE(k.prefix ? e.startsWith(k.error) : e == k.error) << k.what << ": " << e.toStdString();
        // The 500 case shows the key masked as *** where the server's body echoes the auth header.
        EXPECT_FALSE(e.contains(QStringLiteral("dl-key-77"))) << k.what << ": " << e.toStdString();
        EXPECT_EQ(svc.Batches().size(), k.requests) << k.what;
    }
    // No server listening at all.
    QString deadUrl;
    {
        LocalHttpServer gone;
        deadUrl = gone.Url(QStringLiteral("/v2/translate"));
    }
    TDeepLTranslator t;
    t.FreeURL = deadUrl;
    t.SetApiKey(QStringLiteral("dl-key-77"));
    t.TranslateText(QStringLiteral("x"), QStringLiteral("DE"), QString());
    EXPECT_TRUE(t.LastError().startsWith(QStringLiteral("HTTP request failed: "))) << t.LastError().toStdString();

    // An address from the INI file in plain http to another host: the key is never sent there.
    t.FreeURL = QStringLiteral("http://translate.example.org/v2/translate");
    t.TranslateText(QStringLiteral("x"), QStringLiteral("DE"), QString());
    // The address is refused before any request goes out, and the message quotes it.
    EXPECT_EQ(t.LastError(), QStringLiteral("The translation service address must use https (plain http only to this "
                                            "computer): http://translate.example.org/v2/translate"));
}

// Answers of the wrong shape inside a "translations" array give empty texts,
// not a failure; the Pro endpoint is used when the free one is off.
TEST(TranslatorAPI, AnswerShapesAndEndpoint)
{
    FakeDeepL svc;
    svc.Mode = FakeDeepL::WrongTypes;
    Client c(svc);
    // WrongTypes answers the first two texts with entries of the wrong shape. Those come back as
    // empty strings in their places, and LastError stays empty.
    const QStringList r = c.T.TranslateBatch({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                                             QStringLiteral("DE"), QString());
    EXPECT_EQ(c.T.LastError(), QString());
    EXPECT_EQ(r, QStringList({QString(), QString(), QStringLiteral("ok")}));

    svc.Mode = FakeDeepL::Translate;
    // With the free endpoint off, TestConnection goes to ProURL and sends the single text Hello.
    c.T.SetUseFreeAPI(false);
    EXPECT_TRUE(c.T.TestConnection()) << c.T.LastError().toStdString();
    EXPECT_EQ(svc.Server.Requests().last().Target, QByteArray("/v2/translate?pro"));
    EXPECT_EQ(svc.Batches().last(), QStringList({QStringLiteral("Hello")}));
}

// A text outside ASCII reaches the server as \u escapes and comes back as
// the service returns it.
TEST(TranslatorAPI, NonAsciiAsEscapes)
{
    FakeDeepL svc;
    Client c(svc);
    // Mixes non-ASCII letters, a quote and a newline, all of which must be escaped in the body.
    const QString text = QStringLiteral("Größe 日本 \"q\"\n");
    const QString r = c.T.TranslateText(text, QStringLiteral("fr"), QStringLiteral("en"));
    EXPECT_EQ(r, QStringLiteral("FR:") + text);
    const QByteArray body = svc.Bodies().first();
    EXPECT_TRUE(body.contains(R"("text":["Gr\u00f6\u00dfe \u65e5\u672c \"q\"\n"])")) << body.constData();
    // Language codes go out in upper case, target before source, though they were passed in lower
    // case.
    EXPECT_TRUE(body.contains(R"("target_lang":"FR","source_lang":"EN")")) << body.constData();
    // Every body byte is printable ASCII, so the newline is sent as an escape and no raw UTF-8
    // goes out.
    for (char ch : body) EXPECT_GE(static_cast<unsigned char>(ch), 32u) << body.constData();
    for (char ch : body) EXPECT_LT(static_cast<unsigned char>(ch), 128u) << body.constData();
}

// The language table: names without regard to case, codes back to names.
TEST(TranslatorAPI, LanguageTable)
{
    struct Case { const char* in; const char* code; } cases[] = {
        {"german", "DE"},       // lower case
        {"GERMAN", "DE"},       // upper case
        {"Norwegian", "NB"},    // a code that is not the name's start
        {"Vietnamese", "VI"},   // the last row
        {"Klingon", ""},        // outside the table
        {"", ""},               // nothing
    };
    // Names match without regard to case; a name outside the table, or an empty one, gives an
    // empty code.
    for (const Case& k : cases)
        EXPECT_EQ(GetLanguageCode(QString::fromLatin1(k.in)), QString::fromLatin1(k.code)) << k.in;
    // Code lookup ignores case too: "de" finds German, and an unknown code gives an empty name.
    EXPECT_EQ(GetLanguageName(QStringLiteral("de")), QStringLiteral("German"));
    EXPECT_EQ(GetLanguageName(QStringLiteral("XX")), QString());
    const QStringList names = GetLanguageNames();
    EXPECT_EQ(names.size(), 31);
    EXPECT_EQ(names.first(), QStringLiteral("Arabic"));
    EXPECT_EQ(names.last(), QStringLiteral("Vietnamese"));
    // Characters are counted as string lengths: 3 + 0 + 2 = 5.
    EXPECT_EQ(TTranslatorAPI::EstimateCharacters({QStringLiteral("abc"), QString(), QStringLiteral("日本")}), 5);
}

// Translating one language file into another.
TEST(TranslatorAPI, TranslateIniFile)
{
    TestAppData();
    // Starts with a UTF-8 byte order mark. lblBlank.Caption holds only blanks, so it is never sent
    // for translation.
    const QByteArray source =
        "\xEF\xBB\xBF[Authors]\nName=Ana\nSite=example.org\n\n[frmMain]\nbtnOk.Caption=OK\nbtnOk.Hint=Close it\n"
        "lblBlank.Caption=  \n\n[frmAbout]\nlblTitle.Caption=About\n";
    struct Case {
        const char* what;
        QByteArray target;     // existing target ("" = none)
        bool emptyOnly;
        FakeDeepL::TMode mode;
        QStringList sent;      // texts the service sees
        QList<QPair<const char*, const char*>> expect;  // "section/key" -> value afterwards
    };
    // With the gaps option, a value is sent only when the target lacks it or holds only blanks.
    // Existing authors are kept and empty ones filled from the source, and Authors values are
    // never sent. Three texts fit in one batch, so the first batch is the whole request.
    const Case cases[] = {
        {"a new file: every value, blank ones left out, authors copied", "", false, FakeDeepL::Translate,
         {"OK", "Close it", "About"},
         {{"Authors/Name", "Ana"}, {"frmMain/btnOk.Caption", "DE:OK"}, {"frmMain/btnOk.Hint", "DE:Close it"},
          {"frmMain/lblBlank.Caption", "<missing>"}, {"frmAbout/lblTitle.Caption", "DE:About"}}},
        {"only the gaps: missing and blank values; authors kept, an empty author filled",
         "[Authors]\nName=Bob\nSite=\n[frmMain]\nbtnOk.Caption=Gut\nbtnOk.Hint= \n", true, FakeDeepL::Translate,
         {"Close it", "About"},
         {{"Authors/Name", "Bob"}, {"Authors/Site", "example.org"}, {"frmMain/btnOk.Caption", "Gut"},
          {"frmMain/btnOk.Hint", "DE:Close it"}, {"frmAbout/lblTitle.Caption", "DE:About"}}},
        {"nothing missing: no request, the file still written", "[frmMain]\nbtnOk.Caption=A\nbtnOk.Hint=B\n"
         "[frmAbout]\nlblTitle.Caption=C\n", true, FakeDeepL::Translate, {},
         {{"Authors/Name", "Ana"}, {"frmMain/btnOk.Caption", "A"}}},
        {"all values again without the gaps option", "[frmMain]\nbtnOk.Caption=Gut\n", false, FakeDeepL::Translate,
         {"OK", "Close it", "About"}, {{"frmMain/btnOk.Caption", "DE:OK"}}},
    };
    for (const Case& k : cases) {
        QTemporaryDir dir;
        FakeDeepL svc;
        svc.Mode = k.mode;
        Client c(svc);
        const QString src = dir.filePath(QStringLiteral("_temp_source_.ini"));
        const QString dst = dir.filePath(QStringLiteral("German.ini"));
        WriteTestFile(src, source);
        if (!k.target.isEmpty()) WriteTestFile(dst, k.target);
        // The last argument picks gaps only; false sends every value again and overwrites Gut in
        // the last case.
        c.T.TranslateINIFile(src, dst, QStringLiteral("DE"), k.emptyOnly);
        EXPECT_EQ(c.T.LastError(), QString()) << k.what;
        const QList<QStringList> batches = svc.Batches();
        // A run with no request compares as an empty list, which is what the nothing-missing case
        // expects.
        EXPECT_EQ(batches.isEmpty() ? QStringList() : batches.first(), k.sent) << k.what;
        TMemIniFile out(dst);
        for (const auto& [where, value] : k.expect) {
            const QStringList p = QString::fromLatin1(where).split(QLatin1Char('/'));
            // The "<missing>" default shows a key that is absent from the written file.
            EXPECT_EQ(out.ReadString(p[0], p[1], QStringLiteral("<missing>")), QString::fromUtf8(value))
                << k.what << ": " << where;
        }
    }
}

// A failed run never writes the target; a missing source is reported.
TEST(TranslatorAPI, FailedRunLeavesTarget)
{
    TestAppData();
    struct Case { const char* what; FakeDeepL::TMode mode; bool target; QString error; } cases[] = {
        {"quota on an existing file", FakeDeepL::Quota, true, "Quota exceeded. You have reached your character limit."},
        {"quota on a new file", FakeDeepL::Quota, false, "Quota exceeded. You have reached your character limit."},
        {"49 of 50", FakeDeepL::OneShort, true, "Expected 50 translations, got 49"},
        {"HTML answer", FakeDeepL::Html, true, "Invalid JSON response"},
    };
    // Sixty values make batches of 50 and 10, so a failure in the first batch comes before any
    // translation is complete.
    QByteArray source = "[frmMain]\n";
    for (int i = 0; i < 60; ++i) source += "k" + QByteArray::number(i) + ".Caption=Text " + QByteArray::number(i) + "\n";
    // The existing target has a byte order mark, CRLF line ends and a comment, so any rewrite
    // would change its bytes.
    const QByteArray target = "\xEF\xBB\xBF[frmMain]\r\nk1.Caption=Eins\r\n; a comment\r\n";
    for (const Case& k : cases) {
        QTemporaryDir dir;
        FakeDeepL svc;
        svc.Mode = k.mode;
        Client c(svc);
        const QString src = dir.filePath(QStringLiteral("src.ini"));
        const QString dst = dir.filePath(QStringLiteral("German.ini"));
        WriteTestFile(src, source);
        if (k.target) WriteTestFile(dst, target);
        // Gaps only: the target holds just k1, so the 59 missing values still fill a first batch
        // of 50.
        c.T.TranslateINIFile(src, dst, QStringLiteral("DE"), true);
        EXPECT_EQ(c.T.LastError(), k.error) << k.what;
        if (k.target)
            EXPECT_EQ(Bytes(dst), target) << k.what;
        else
            EXPECT_FALSE(QFile::exists(dst)) << k.what;
        // Only the source and, where one was given, the target remain, so the failed run leaves no
        // partial or temporary file beside them.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), k.target ? 2 : 1) << k.what << ": no stray file";
    }
    TDeepLTranslator t;
    t.SetApiKey(QStringLiteral("k"));
    t.TranslateINIFile(QStringLiteral("/nonexistent/En.ini"), QStringLiteral("/nonexistent/De.ini"), QStringLiteral("DE"),
                       false);
    // The message names the missing source path.
    EXPECT_EQ(t.LastError(), QStringLiteral("Source file not found: /nonexistent/En.ini"));
}

// The key lives in the secret store: saved there, never in the INI file;
// one left in the INI file by an older version moves there once.
TEST(TranslatorAPI, KeyInSecretStore)
{
    TestAppData();
    const QString key = QStringLiteral("dl-key-77");
    struct Case { const char* what; bool keyring; bool oldIni; } cases[] = {
        {"file store, saved from the window", false, false},
        {"file store, moved from the INI file", false, true},
        {"desktop keyring, saved from the window", true, false},
        {"desktop keyring, moved from the INI file", true, true},
    };
    for (const Case& k : cases) {
        TempUserDirs dirs;
        EnvGuard env;
        std::unique_ptr<TestKeyring> keyring;
        if (k.keyring) {
            keyring = std::make_unique<TestKeyring>();
            ASSERT_TRUE(keyring->Running()) << keyring->Failure().toStdString();
        } else {
            // With no session bus address, the file-store cases expect the key only in
            // SecretFilePath(), as the check below shows.
            env.Unset("DBUS_SESSION_BUS_ADDRESS");
        }
        const QString ini = TAppDataCore::IniFile();  // in the temporary home
        ASSERT_TRUE(ini.startsWith(dirs.Home())) << ini.toStdString();
        // Clears the DeepL section and any stored secret, so each case starts with no key
        // anywhere.
        TIniFileEx(QStringLiteral("DeepL"), ini).EraseSection(QStringLiteral("DeepL"));
        Secrets().Remove(RDeepLSettings::SecretName());
        if (k.oldIni) {
            // Writes the key straight into the INI file, the old place that Load moves it out of.
            TIniFileEx(QStringLiteral("DeepL"), ini).Write(QStringLiteral("ApiKey"), key);
        } else {
            RDeepLSettings s;
            s.ApiKey = key;
            // Saved as false so the loaded flag can be seen to come back; the old-INI cases keep
            // the default, true.
            s.UseFreeAPI = false;
            EXPECT_TRUE(s.Save()) << k.what;
        }
        RDeepLSettings back;
        back.Load();
        EXPECT_EQ(back.ApiKey, key) << k.what;
        EXPECT_EQ(back.UseFreeAPI, k.oldIni) << k.what;
        EXPECT_EQ(back.FreeURL, QString::fromLatin1(TDeepLTranslator::kDefaultFreeURL)) << k.what;
        // After Load, the key must be gone from the INI file and must never have been logged.
        EXPECT_FALSE(Bytes(ini).contains(key.toUtf8())) << k.what;
        EXPECT_FALSE(TestLogText().contains(key)) << k.what;
        // Under the temporary home, the file store may hold the key only in its secret file. The
        // keyring keeps it in no file and holds exactly one item.
        const QStringList where = FilesContaining(dirs.Home(), key.toUtf8());
        const QStringList expected =
            k.keyring ? QStringList() : QStringList({QDir(dirs.Home()).relativeFilePath(SecretFilePath())});
        EXPECT_EQ(where, expected) << k.what;
        if (k.keyring) {
            EXPECT_EQ(keyring->ItemCount(), 1) << k.what;
        }
        RDeepLSettings again;
        again.Load();
        // A second Load finds the key in the secret store, now that no INI copy is left.
        EXPECT_EQ(again.ApiKey, key) << k.what << ": found again after the move";
        // Removed so the next case starts without a stored key.
        Secrets().Remove(RDeepLSettings::SecretName());
    }
}
