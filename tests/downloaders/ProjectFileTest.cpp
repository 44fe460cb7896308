#include <gtest/gtest.h>

#include "MadeFoldersShown.h"
#include "RecordingSiteLog.h"
#include "cSiteStripper.h"
#include "support/ErrorOf.h"
#include "support/SecretTraces.h"
#include "support/TempUserDirs.h"
#include "support/TestKeyring.h"

#include "Platform/Secrets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <QTemporaryDir>

namespace {

QByteArray ReadAll(const QString& name)
{
    QFile f(name);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void WriteAll(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

struct Project {
    QTemporaryDir dir;
    RecordingSiteLog log;
    TSiteStripper e;
    QString file;
    Project()
    {
        e.SetLog(&log);
        file = dir.filePath(QStringLiteral("Project.SWP"));
        e.FileName = file;
        e.SiteRoot = QStringLiteral("http://www.d.tld");
    }
    void Fill()
    {
        e.StartingUrl = QStringLiteral("http://www.d.tld/");
        e.Pages.AddUrl(QStringLiteral("http://www.d.tld/"));
        e.Pages.AddUrl(QStringLiteral("http://www.d.tld/\u65e5\u672c.html"));   // outside the 1252 table
        e.Pages[0].Downloaded = true;
        e.Images.AddImg(QStringLiteral("/a.jpg"), QStringLiteral("caf\u00e9"), 800, 600, QStringLiteral("http://www.d.tld/"));
        e.Images.AddImg(QStringLiteral("/b.jpg"), QString(), -3, -3, QStringLiteral("http://www.d.tld/"));
        e.Images[1].Status = TImgStatus::isDownFailed;
        e.TotalDown = 7;
        e.FailedDown = 2;
        e.FilteredImages = 3;
        e.Depth = 3;
        e.ServerDelay = 250;
        e.Restriction = TRestriction::reFolder;
        // Names with a blank, a tab, a line break and a "%" in them.
        e.MadeFolders.Add({dir.path(), 2049, 5308417, 1797499235702553646});
        e.MadeFolders.Add({dir.path() + QStringLiteral("/www.d.tld/a b\t%41"), 2049, 5308418, 0});
        e.MadeFolders.Add({dir.path() + QStringLiteral("/down noname\n"), 64770, 12, 1797499235000000001});
        e.ProcessExcludedWords();
    }
};

}  // namespace

TEST(ProjectFile, EmptyListsTailAndWordText)
{
    Project p;
    p.e.ProcessExcludedWords();
    ASSERT_TRUE(p.e.SaveToFile(p.file));
    const QByteArray bytes = ReadAll(p.file);
    EXPECT_EQ(bytes.left(5), QByteArray("SWP\x04\x00", 5));

    QByteArray tail(1001, '\0');
    tail += "Pages";
    tail += QByteArray("\x00\x00\x00\x00" "\x00" "\x00\x00\x00\x00" "\xFF\xFF", 11);
    tail += QByteArray(2048, '\0');
    tail += QByteArray("\x0A\x00\x00\x00", 4) + "#ImageList";
    tail += QByteArray(1024, '\0');
    tail += QByteArray(4, '\0');
    // The folders the downloads made, after the lists.
    tail += QByteArray("\x0C\x00\x00\x00", 4) + "#MadeFolders";
    tail += QByteArray(4, '\0');
    EXPECT_TRUE(bytes.endsWith(tail));

    const QByteArray words("adverti\r\nbanner\r\ncache\r\njavascript\r\nsearch\r\nthumb\r\n");
    EXPECT_EQ(words.size(), 51);
    EXPECT_TRUE(bytes.contains(QByteArray("\x33\x00\x00\x00", 4) + words));
}

TEST(ProjectFile, SaveLoadSaveGivesTheSameBytes)
{
    Project a;
    a.Fill();
    ASSERT_TRUE(a.e.SaveToFile(a.file));
    const QByteArray first = ReadAll(a.file);

    Project b;
    ASSERT_TRUE(b.e.LoadFromFile(a.file));
    EXPECT_EQ(b.e.Pages.Count(), 2);
    EXPECT_TRUE(b.e.Pages[0].Downloaded);
    EXPECT_EQ(b.e.Pages[1].URL, QStringLiteral("http://www.d.tld/%E6%97%A5%E6%9C%AC.html"));
    EXPECT_EQ(b.e.Images.Count(), 2);
    EXPECT_EQ(b.e.Images[0].Alt, QStringLiteral("caf\u00e9"));
    EXPECT_EQ(b.e.Images[1].Status, TImgStatus::isDownFailed);
    EXPECT_EQ(b.e.Images[0].Parent, &b.e);
    EXPECT_EQ(b.e.TotalDown, 7);
    EXPECT_EQ(b.e.ServerDelay, 250u);
    EXPECT_EQ(b.e.Restriction, TRestriction::reFolder);
    EXPECT_EQ(b.e.FileName, a.file);
    EXPECT_EQ(Shown(b.e.MadeFolders.Items()), Shown(a.e.MadeFolders.Items()));
    EXPECT_EQ(b.e.MadeFolders.Count(), 3);
    ASSERT_TRUE(b.e.SaveToFile(a.file));
    EXPECT_EQ(ReadAll(a.file), first);
    EXPECT_EQ(QDir(a.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Project.SWP")});

    // A project of an earlier version ends with the lists: it made no folders.
    WriteAll(a.file, first.left(first.lastIndexOf("#MadeFolders") - 4));
    Project c;
    ASSERT_TRUE(c.e.LoadFromFile(a.file));
    EXPECT_EQ(c.e.Images.Count(), 2);
    EXPECT_TRUE(c.e.MadeFolders.IsEmpty());
}

TEST(ProjectFile, RefusedFilesChangeNothing)
{
    Project src;
    src.Fill();
    ASSERT_TRUE(src.e.SaveToFile(src.file));
    const QByteArray good = ReadAll(src.file);

    QByteArray v3 = good; v3[3] = 3;
    QByteArray v5 = good; v5[3] = 5;
    QByteArray magic = good; magic[0] = 'X';
    QByteArray pages = good; pages.replace("Pages", "Pagez");
    QByteArray images = good; images.replace("#ImageList", "#ImageLisT");
    QByteArray status = good;
    const qsizetype firstImage = good.indexOf("#ImageList") + 10 + 1024 + 4;
    status[firstImage] = 9;                                 // no such status
    QByteArray count = good;
    count[good.indexOf("Pages") + 5 + 3] = char(0x7F);     // a page count far beyond the file
    const struct { const char* why; QByteArray bytes; } cases[] = {
        {"version 3", v3}, {"version 5", v5}, {"magic", magic}, {"page marker", pages}, {"image marker", images},
        {"bad status", status}, {"huge count", count},
        {"cut in the options", good.left(60)},
        {"cut in a record", good.left(good.lastIndexOf("#MadeFolders") - 4 - 20)},
        {"cut in the folder list", good.left(good.size() - 2)},
        {"another block after the lists", good.left(good.lastIndexOf("#MadeFolders")) + "#MadeFolderz" + good.right(good.size() - good.lastIndexOf("#MadeFolders") - 12)},
        {"empty", QByteArray()}, {"two bytes", QByteArray("SW")},
    };
    for (const auto& c : cases) {
        Project p;
        p.e.StartingUrl = QStringLiteral("http://keep.tld/");
        p.e.Pages.AddUrl(QStringLiteral("http://www.d.tld/kept.html"));
        p.e.Depth = 9;
        const QString name = p.dir.filePath(QStringLiteral("bad.SWP"));
        WriteAll(name, c.bytes);
        EXPECT_FALSE(p.e.LoadFromFile(name)) << c.why;
        EXPECT_EQ(p.e.StartingUrl, QStringLiteral("http://keep.tld/")) << c.why;
        EXPECT_EQ(p.e.Pages.Count(), 1) << c.why;
        EXPECT_EQ(p.e.Depth, 9) << c.why;
        EXPECT_EQ(p.e.Images.Count(), 0) << c.why;
    }
    Project missing;
    EXPECT_TRUE(ErrorOf([&] { missing.e.LoadFromFile(missing.dir.filePath(QStringLiteral("none.SWP"))); })
                    .startsWith(QStringLiteral("Cannot open ")));
}

TEST(ProjectFile, BooleansAndTheStoredFileName)
{
    Project p;
    p.e.SaveWebpages = false;
    p.e.FileName = p.dir.path() + QLatin1Char('/');
    ASSERT_TRUE(p.e.SaveToFile(p.file));
    QByteArray bytes = ReadAll(p.file);
    // The stored FileName is the path saved to; point it at the folder instead.
    const QByteArray path = p.file.toUtf8();
    const QByteArray folder = (p.dir.path() + QLatin1Char('/')).toUtf8();
    const qsizetype at = bytes.indexOf(path);
    ASSERT_GT(at, 4);
    QByteArray len(4, '\0');
    len[0] = char(folder.size());
    bytes = bytes.left(at - 4) + len + folder + bytes.mid(at + path.size());
    bytes[at - 4 + 4 + folder.size()] = 0x01;   // SaveWebpages as 0x01
    WriteAll(p.file, bytes);
    Project q;
    ASSERT_TRUE(q.e.LoadFromFile(p.file));
    EXPECT_TRUE(q.e.SaveWebpages);
    EXPECT_EQ(q.e.FileName, p.dir.path() + QStringLiteral("/Project.SWP"));
}

namespace {

// A store that keeps nothing, as a locked keyring beside an unwritable file.
class RefusingStore : public ISecretService {
public:
    TSecretLookup Lookup(const QString&) override { return {}; }
    TSecretPlace Store(const QString&, const QString&) override { return TSecretPlace::None; }
    bool Remove(const QString&) override { return false; }
};

// A project whose addresses hold secrets: a password, a key after ";", a
// session in a path parameter, a signature, a token in a fragment.
void FillWithSecrets(TSiteStripper& e)
{
    e.SiteRoot = QStringLiteral("http://www.d.tld");
    e.StartingUrl = QStringLiteral("http://alice:pw-S1@www.d.tld/?q=1;api_key=key-S2");
    e.Pages.AddUrl(e.StartingUrl);
    e.Pages.AddUrl(QStringLiteral("http://www.d.tld/app;jsessionid=sess-S3/list"));
    e.Images.AddImg(QStringLiteral("http://img.d.tld/a.jpg?X-Amz-Signature=sig-S4&w=2"), QString(), 800, 600,
                    QStringLiteral("http://www.d.tld/cb?x=1#access_token=tok-S5"));
}

const QStringList kProjectSecrets{QStringLiteral("pw-S1"), QStringLiteral("key-S2"), QStringLiteral("sess-S3"),
                                  QStringLiteral("sig-S4"), QStringLiteral("tok-S5")};

QStringList Addresses(const TSiteStripper& e)
{
    QStringList a{e.StartingUrl};
    for (int i = 0; i < e.Pages.Count(); ++i)
        a << e.Pages[i].URL;
    for (int i = 0; i < e.Images.Count(); ++i)
        a << e.Images[i].URL << e.Images[i].Referrer;
    return a;
}

// Saves a project filled by FillWithSecrets to File; Whole takes its
// addresses as they were. False when the save failed.
bool SaveWithSecrets(const QString& File, QStringList& Whole)
{
    RecordingSiteLog log;
    TSiteStripper e;
    e.SetLog(&log);
    e.FileName = File;
    FillWithSecrets(e);
    Whole = Addresses(e);
    return e.SaveToFile(File);
}

}  // namespace

// The project file keeps its addresses without their secrets, which the
// store keeps for them: no file under the home holds one, and loading gives
// every address back whole. On another account (the store lacks them) the
// file loads with the secrets' names left empty.
TEST(ProjectFile, SecretsOfTheAddressesGoToTheStore)
{
    QByteArray saved;
    QStringList whole;
    {
        TempUserDirs dirs;
        TestKeyring keyring;
        ASSERT_TRUE(keyring.Running()) << keyring.Failure().toStdString();
        const QString file = dirs.Home() + QStringLiteral("/Pictures/Sitesweep/WebSite.SWP");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        ASSERT_TRUE(SaveWithSecrets(file, whole));
        for (const QString& secret : kProjectSecrets)
            ASSERT_TRUE(whole.join(QLatin1Char(' ')).contains(secret)) << secret.toStdString();
        EXPECT_EQ(SecretTraces(dirs.Home(), kProjectSecrets), "");
        saved = ReadAll(file);
        EXPECT_EQ(saved.left(5), QByteArray("SWP\x04\x00", 5)) << "the format stays";
        TSiteStripper back;
        ASSERT_TRUE(back.LoadFromFile(file));
        EXPECT_EQ(Addresses(back), whole);
    }
    TempUserDirs other;
    TestKeyring keyring;
    ASSERT_TRUE(keyring.Running()) << keyring.Failure().toStdString();
    const QString copy = other.Home() + QStringLiteral("/WebSite.SWP");
    WriteAll(copy, saved);
    TSiteStripper there;
    ASSERT_TRUE(there.LoadFromFile(copy));
    const QStringList a = Addresses(there);
    ASSERT_EQ(a.size(), whole.size());
    EXPECT_EQ(a.first(), QStringLiteral("http://alice:@www.d.tld/?q=1;api_key="));
    EXPECT_TRUE(a.contains(QStringLiteral("http://www.d.tld/app;jsessionid=/list"))) << a.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(a.contains(QStringLiteral("http://img.d.tld/a.jpg?X-Amz-Signature=&w=2"))) << a.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(a.last().endsWith(QStringLiteral("#access_token="))) << a.last().toStdString();
}

// Pages that differ only in a session come back each with its own after a
// restart (a new window loads the file); a page taken out of the project
// takes its session out of the store at the next save.
TEST(ProjectFile, PagesThatDifferOnlyInASessionKeepTheirOwn)
{
    TempUserDirs dirs;
    TestKeyring keyring;
    ASSERT_TRUE(keyring.Running()) << keyring.Failure().toStdString();
    const QString file = dirs.Home() + QStringLiteral("/Pictures/Sitesweep/Sessions.SWP");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    const QStringList pages{QStringLiteral("http://www.d.tld/p?sid=sid-one"), QStringLiteral("http://www.d.tld/p?sid=sid-two"),
                            QStringLiteral("http://www.d.tld/a;jsessionid=js-one/b"),
                            QStringLiteral("http://www.d.tld/a;jsessionid=js-two/b"),
                            QStringLiteral("http://www.d.tld/p?sid=sid-three")};
    RecordingSiteLog log;
    QStringList whole;
    {
        TSiteStripper e;
        e.SetLog(&log);
        e.SiteRoot = QStringLiteral("http://www.d.tld");
        e.StartingUrl = pages.first();
        for (const QString& page : pages)
            e.Pages.AddUrl(page);
        ASSERT_EQ(e.Pages.Count(), pages.size());
        whole = Addresses(e);
        ASSERT_TRUE(e.SaveToFile(file));
    }
    EXPECT_EQ(SecretTraces(dirs.Home(), {QStringLiteral("sid-one"), QStringLiteral("sid-two"), QStringLiteral("js-one"),
                                         QStringLiteral("js-two"), QStringLiteral("sid-three")}),
              "");
    TSiteStripper back;
    back.SetLog(&log);
    ASSERT_TRUE(back.LoadFromFile(file));
    EXPECT_EQ(Addresses(back), whole);
    // Without the third page.
    TSiteStripper fewer;
    fewer.SetLog(&log);
    fewer.SiteRoot = QStringLiteral("http://www.d.tld");
    fewer.SecretsId = back.SecretsId;
    fewer.StartingUrl = pages.first();
    fewer.Pages.AddUrl(pages[0]);
    fewer.Pages.AddUrl(pages[1]);
    ASSERT_EQ(fewer.Pages.Count(), 2);
    ASSERT_TRUE(fewer.SaveToFile(file));
    TSecretLookup kept = Secrets().Lookup(QStringLiteral("Sitesweep/Project.") + back.SecretsId);
    EXPECT_TRUE(kept.Value.contains(QStringLiteral("sid-two"))) << kept.Value.toStdString();
    EXPECT_FALSE(kept.Value.contains(QStringLiteral("js-one"))) << kept.Value.toStdString();
}

// A project that holds its secrets in clear (an earlier version's, or one
// saved while the store took nothing) opens whole and is saved again
// without them once the store takes them.
TEST(ProjectFile, SecretsKeptInClearMoveToTheStoreOnLoad)
{
    TempUserDirs dirs;
    TestKeyring keyring;
    ASSERT_TRUE(keyring.Running()) << keyring.Failure().toStdString();
    const QString file = dirs.Home() + QStringLiteral("/Old.SWP");
    QStringList whole;
    {
        RefusingStore refusing;
        SetSecretService(&refusing);
        const bool ok = SaveWithSecrets(file, whole);
        SetSecretService(nullptr);
        ASSERT_TRUE(ok);
    }
    const std::string clear = SecretTraces(dirs.Home(), kProjectSecrets);
    ASSERT_EQ(std::count(clear.begin(), clear.end(), '\n'), kProjectSecrets.size()) << "kept in clear:\n" << clear;
    TSiteStripper e;
    ASSERT_TRUE(e.LoadFromFile(file));
    EXPECT_EQ(Addresses(e), whole);
    EXPECT_EQ(SecretTraces(dirs.Home(), kProjectSecrets), "");
    TSiteStripper again;
    ASSERT_TRUE(again.LoadFromFile(file));
    EXPECT_EQ(Addresses(again), whole);
}
