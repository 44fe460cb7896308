#include <gtest/gtest.h>

#include "CrawlFixture.h"
#include "MadeFoldersShown.h"
#include "RecordingSiteLog.h"
#include "cMadeFolders.h"
#include "cSiteStripper.h"

#include "support/EventLimit.h"
#include "support/LocalHttpServer.h"
#include "support/TestSite.h"

#include "Platform/PartFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <sys/stat.h>

namespace {

void Touch(const QString& Path)
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    f.open(QIODevice::WriteOnly);
}

QByteArray ReadAll(const QString& Name)
{
    QFile f(Name);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The folder made as a download makes it.
RMadeFolder Made(const QString& Path)
{
    const RMadeFolder f = MakeFolder(Path);
    EXPECT_EQ(f.Path, Path) << "not made";
    return f;
}

QStringList Paths(const QList<RMadeFolder>& Folders)
{
    QStringList out;
    for (const RMadeFolder& f : Folders)
        out << f.Path;
    return out;
}

// RemoveLeftPartFiles(false) on a thread left behind should it block: the
// test ends by its limit. -1 when it did not end.
int CleanUp(const TSiteStripper& E)
{
    auto result = std::make_shared<std::promise<int>>();
    std::future<int> walk = result->get_future();
    std::thread([&E, result] { result->set_value(E.RemoveLeftPartFiles(false)); }).detach();
    if (walk.wait_for(std::chrono::milliseconds(kEventLimitMs)) != std::future_status::ready)
        return -1;
    return walk.get();
}

// A site of one page whose picture /pics/a.jpg is saved.
struct OnePictureSite {
    LocalHttpServer srv;
    TestSite site{srv};
    explicit OnePictureSite(const QString& More = QString())
    {
        site.Page(QStringLiteral("/index.html"), QStringLiteral("<img src=\"/pics/a.jpg\">") + More);
        site.Picture(QStringLiteral("/pics/a.jpg"), TestSite::Jpeg(800, 600), "image/jpeg");
    }
    QString Url() { return site.Url(QStringLiteral("/index.html")); }
};

}  // namespace

// A picture's folder is made when its download has bytes to write into it:
// requests that are refused and an answer without a body leave no folder, and the project and the journal name only the folders written into
// (and the project's own, which the crawl made to hold it).
TEST(SiteStripper, AFolderIsMadeOnlyWhenADownloadHasBytesForIt)
{
    OnePictureSite site(QStringLiteral("<img src=\"/documents/x.jpg\"><img src=\"http://127.0.0.1:1/documents/x.jpg\">"
                                       "<img src=\"http://127.0.0.1:1/photos/2024/y.jpg\"><img src=\"http://127.0.0.1:1/_/_.jpg\">"));
    site.srv.SetStatus(QStringLiteral("/documents/x.jpg"), 404);
    Crawl c;
    c.e.Journal = c.root.filePath(QStringLiteral("journal.txt"));
    c.e.Start(site.Url());
    ASSERT_TRUE(c.Finish());
    ASSERT_EQ(c.e.Images.Count(), 5);
    EXPECT_EQ(c.e.TotalDown, 1);
    EXPECT_EQ(c.e.FailedDown, 4);
    QStringList folders;
    QDirIterator it(c.root.path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << QDir(c.root.path()).relativeFilePath(it.next());
    folders.sort();
    EXPECT_EQ(Shown(folders), Shown({QStringLiteral("project"), QStringLiteral("project/127.0.0.1"),
                                     QStringLiteral("project/127.0.0.1/pics")}));
    const QString out = QDir::cleanPath(c.out);
    EXPECT_EQ(Shown(Paths(c.e.MadeFolders.Items())), Shown({out, out + QStringLiteral("/127.0.0.1/pics")}));
    EXPECT_EQ(Shown(JournalMadeFolders(c.e.Journal, c.e.SecretsId)), Shown(c.e.MadeFolders.Items()));
}

// The clean-up removes what cut runs left only in the folders the project's
// downloads made, each one's own files, and only while each is still the
// folder made: not a folder on the way to a made one, a subfolder, another
// program's folder, a made folder replaced by a link, moved aside or made
// again by someone else, nor a folder a record names with another folder's
// identity or one number off its own. A FIFO, a socket or a link of the
// pattern inside a made folder is never opened (the walk ends). The same
// for a project in a home folder and one in Downloads.
TEST(SiteStripper, TheCleanUpStaysInTheFoldersTheProjectMade)
{
    const struct {
        const char* Name;   // under the project's folder
        bool Gone;
    } cases[] = {
        {"www.d.tld/a/b/.part-abc124", true},          // a folder a download made
        {"img.e.tld/p/.part-abc125", true},            // another one, of a picture's host
        {"down noname/.part-abc126", true},            // pictures without a name
        {"www.d.tld/.part-abc123", false},             // a folder on the way to a made one
        {"www.d.tld/a/b/c/.part-abc127", false},       // a subfolder of a made one
        {".part-abc128", false},                       // beside the project file
        {"documents/.part-docsA1B2", false},           // named with a made folder's identity
        {"documents/taxes/.part-taxes2026", false},    // named one inode, then one birth time off
        {".cache/otherapp/x/.part-Zz9Yy8", false},     // another program's folder
        {"h3.tld/.part-abc130", false},                // a made folder replaced by a link
        {"remade/.part-abc131", false},                // a made folder made again by another program
        {"moved aside/.part-abc132", false},           // the made folder itself, at another path
    };
    for (const char* place : {"", "/Downloads"}) {
        QTemporaryDir home;
        const QString root = home.path() + QLatin1String(place);
        const QString outside = home.path() + QStringLiteral("/elsewhere");
        QDir().mkpath(outside);
        RecordingSiteLog log;
        TSiteStripper e;
        e.SetLog(&log);
        e.Journal.clear();
        e.FileName = root + QStringLiteral("/My.SWP");
        const RMadeFolder ab = Made(root + QStringLiteral("/www.d.tld/a/b"));
        e.MadeFolders.Add(ab);
        e.MadeFolders.Add(Made(root + QStringLiteral("/img.e.tld/p")));
        e.MadeFolders.Add(Made(root + QStringLiteral("/down noname")));
        e.MadeFolders.Add(Made(root + QStringLiteral("/h3.tld")));
        ASSERT_TRUE(QDir().rmdir(root + QStringLiteral("/h3.tld")));
        ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/h3.tld")));
        // Moved aside, and another folder made at its path.
        e.MadeFolders.Add(Made(root + QStringLiteral("/remade")));
        ASSERT_TRUE(QDir().rename(root + QStringLiteral("/remade"), root + QStringLiteral("/moved aside")));
        ASSERT_TRUE(QDir().mkdir(root + QStringLiteral("/remade")));
        // Records a hand could write: another folder's identity, near misses.
        e.MadeFolders.Add({root + QStringLiteral("/documents"), ab.Device, ab.Inode, ab.BornNs});
        RMadeFolder taxes = Made(root + QStringLiteral("/documents/taxes"));
        ++taxes.Inode;
        e.MadeFolders.Add(taxes);
        --taxes.Inode;
        ++taxes.BornNs;
        e.MadeFolders.Add(taxes);
        for (const auto& c : cases)
            if (!QString::fromLatin1(c.Name).startsWith(QStringLiteral("h3.tld/")))
                Touch(root + QLatin1Char('/') + QLatin1String(c.Name));
        Touch(outside + QStringLiteral("/.part-abc130"));
        // What the walk must neither open nor follow, in a made folder.
        const QString made = root + QStringLiteral("/www.d.tld/a/b/");
        ASSERT_EQ(::mkfifo(QFile::encodeName(made + QStringLiteral(".part-fifo01")).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(outside + QStringLiteral("/.part-abc130"), made + QStringLiteral(".part-link01")));

        EXPECT_EQ(CleanUp(e), 3) << "-1: the walk opened something that blocks";
        for (const auto& c : cases)
            EXPECT_EQ(QFileInfo::exists(root + QLatin1Char('/') + QLatin1String(c.Name)), !c.Gone)
                << c.Name << " in " << (*place ? place : "the home folder");
        for (const char* kept : {".part-fifo01", ".part-link01"})
            EXPECT_TRUE(QFileInfo(made + QLatin1String(kept)).isSymLink() || QFileInfo::exists(made + QLatin1String(kept)))
                << kept;
        EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/.part-abc130"))) << "the link's target";
    }
}

// A project file's folder list is believed only in the exact form this
// program writes, and only for what it can prove: an older project's paths
// relative to the project file and records written by hand name nothing,
// and loading them leaves them out, so the next save drops them.
TEST(SiteStripper, OlderAndHandWrittenFolderListsNameNothing)
{
    QTemporaryDir home;
    const QString root = home.path() + QStringLiteral("/Pictures/Sitesweep");
    const RMadeFolder good = Made(root + QStringLiteral("/127.0.0.1/good"));
    const RMadeFolder ab = Made(root + QStringLiteral("/www.d.tld/a/b"));
    const QString abText = MadeFolderText(ab);
    const QString tail = abText.mid(abText.indexOf(QLatin1Char('\t')));
    const QString dev = QString::number(ab.Device), ino = QString::number(ab.Inode), born = QString::number(ab.BornNs);
    const struct {
        const char* Why;
        QString Text;
    } entries[] = {
        {"an older project's relative path", QStringLiteral("www.d.tld/a/b")},
        {"an older project's own folder", QStringLiteral(".")},
        {"a relative path climbing out", QStringLiteral("../elsewhere")},
        {"an unclean path", root + QStringLiteral("/www.d.tld/./a/b") + tail},
        {"an unclean path climbing back", root + QStringLiteral("/www.d.tld/a/b/../b") + tail},
        {"a relative path with its identity", QStringLiteral("www.d.tld/a/b") + tail},
        {"a device with a leading zero", root + QStringLiteral("/www.d.tld/a/b\t0") + dev + QLatin1Char('\t') + ino + QLatin1Char('\t') + born},
        {"a signed inode", root + QStringLiteral("/www.d.tld/a/b\t") + dev + QStringLiteral("\t+") + ino + QLatin1Char('\t') + born},
        {"a field too many", abText + QStringLiteral("\t0")},
        {"no birth time", root + QStringLiteral("/www.d.tld/a/b\t") + dev + QLatin1Char('\t') + ino},
        {"the path left as it is (unencoded blank)", root + QStringLiteral("/www.d.tld/a/b c") + tail},
    };
    QStringList texts;
    for (const auto& c : entries)
        texts << c.Text;
    texts << MadeFolderText(good);
    for (const auto& c : entries)
        EXPECT_TRUE(MadeFolderFromText(c.Text).Path.isEmpty()) << c.Why;
    EXPECT_EQ(Shown({MadeFolderFromText(abText)}), Shown({ab}));

    // A project file whose folder block holds those texts.
    const QString file = root + QStringLiteral("/WebSite.SWP");
    {
        TSiteStripper w;
        w.Journal.clear();
        w.FileName = file;
        ASSERT_TRUE(w.Save());
    }
    QByteArray bytes = ReadAll(file);
    ASSERT_TRUE(bytes.endsWith(QByteArray("#MadeFolders") + QByteArray(4, '\0')));
    bytes.chop(4);
    const QByteArray block = texts.join(QStringLiteral("\r\n")).toUtf8();
    const quint32 size = qToLittleEndian(quint32(block.size()));
    bytes += QByteArray(reinterpret_cast<const char*>(&size), 4) + block;
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    for (const QString& part : {root + QStringLiteral("/.part-proj01"), root + QStringLiteral("/www.d.tld/a/b/.part-ab0001"),
                                home.path() + QStringLiteral("/Pictures/elsewhere/.part-else01"),
                                root + QStringLiteral("/127.0.0.1/good/.part-good01")})
        Touch(part);

    TSiteStripper e;
    e.Journal.clear();
    ASSERT_TRUE(e.LoadFromFile(file));
    e.FileName = file;
    EXPECT_EQ(Shown(Paths(e.MadeFolders.Items())), good.Path.toStdString());
    EXPECT_EQ(CleanUp(e), 1);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/127.0.0.1/good/.part-good01")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/.part-proj01")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/www.d.tld/a/b/.part-ab0001")));
    EXPECT_TRUE(QFileInfo::exists(home.path() + QStringLiteral("/Pictures/elsewhere/.part-else01")));
}

// A crawled project opened after it was copied or moved cleans the part
// files left in the folders its crawl made, where they are, and nothing
// beside its new place: not a part file next to it, nor in folders there
// named like the ones it made. Moved with its folders, it cleans nothing:
// the folder now at the old place is another program's.
TEST(SiteStripper, ACopiedOrMovedProjectCleansOnlyWhatItMade)
{
    OnePictureSite site;
    const struct {
        const char* Why;
        const char* To;        // the project file's new place, under the home folder
        bool WholeFolder;      // the project's folder moved, another one made at its place
        int Removed;
    } cases[] = {
        {"copied to Downloads", "Downloads/WebSite.SWP", false, 1},
        {"moved to the home folder", "WebSite.SWP", false, 1},
        {"moved with its folders", "Moved/Sitesweep/WebSite.SWP", true, 0},
    };
    for (const auto& c : cases) {
        Crawl crawl;
        const QString home = crawl.root.path();
        const QString folder = home + QStringLiteral("/Pictures/Sitesweep");
        crawl.e.Journal = home + QStringLiteral("/journal.txt");
        crawl.e.FileName = folder + QStringLiteral("/WebSite.SWP");
        crawl.e.Start(site.Url());
        ASSERT_TRUE(crawl.Finish());
        ASSERT_EQ(crawl.e.TotalDown, 1) << c.Why;
        ASSERT_EQ(Shown(Paths(crawl.e.MadeFolders.Items())), Shown({folder, folder + QStringLiteral("/127.0.0.1/pics")}));
        ASSERT_TRUE(crawl.e.Save());

        const QString to = home + QLatin1Char('/') + QLatin1String(c.To);
        const QString beside = QFileInfo(to).absolutePath();
        QDir().mkpath(QFileInfo(beside).absolutePath());
        if (c.WholeFolder) {
            ASSERT_TRUE(QDir().rename(folder, beside));
            QDir().mkpath(folder + QStringLiteral("/127.0.0.1/pics"));
        } else if (QLatin1String(c.To).startsWith(QLatin1String("Downloads"))) {
            QDir().mkpath(beside);
            ASSERT_TRUE(QFile::copy(crawl.e.FileName, to));
        } else {
            ASSERT_TRUE(QFile::rename(crawl.e.FileName, to));
        }
        // Other programs' part files, named like ours, in folders we did not make.
        const QStringList others{beside + QStringLiteral("/.part-dlCopy01"), beside + QStringLiteral("/127.0.0.1/pics/.part-dlPics1"),
                                 beside + QStringLiteral("/documents/.part-docsA1B2"), home + QStringLiteral("/.part-home01")};
        for (const QString& f : others)
            Touch(f);
        // A cut run of ours in the picture's folder, where it was made.
        const QString left = folder + QStringLiteral("/127.0.0.1/pics/.part-left01");
        Touch(left);
        if (c.WholeFolder)
            Touch(beside + QStringLiteral("/127.0.0.1/pics/.part-left02"));

        TSiteStripper e;
        e.Journal = crawl.e.Journal;
        ASSERT_TRUE(e.LoadFromFile(to)) << c.Why;
        e.FileName = to;
        EXPECT_EQ(CleanUp(e), c.Removed) << c.Why;
        EXPECT_EQ(QFileInfo::exists(left), c.Removed == 0) << c.Why;
        for (const QString& f : others)
            EXPECT_TRUE(QFileInfo::exists(f)) << c.Why << ": " << f.toStdString();
        if (c.WholeFolder)
            EXPECT_TRUE(QFileInfo::exists(beside + QStringLiteral("/127.0.0.1/pics/.part-left02"))) << c.Why;
    }
}

// The journal holds each folder under the key of the project that made it
// (not its file's path: every new default project has the same one) until
// that project is saved: a project opened takes its own lines, never
// another's, also when both were saved as one file name, and its save
// drops its own lines and keeps the others'.
TEST(SiteStripper, TheJournalKeepsEachProjectsFoldersUntilItIsSaved)
{
    OnePictureSite siteA;
    OnePictureSite siteB;
    QTemporaryDir home;
    const QString journal = home.filePath(QStringLiteral("Made folders.txt"));
    const QString file = home.filePath(QStringLiteral("Pictures/Sitesweep/WebSite.SWP"));
    QDir().mkpath(QFileInfo(file).absolutePath());

    // A: saved before its crawl, then killed before its next save.
    QString keyA;
    RMadeFolder picsA;
    {
        Crawl a;
        a.e.Journal = journal;
        a.e.FileName = file;
        ASSERT_TRUE(a.e.Save());
        keyA = a.e.SecretsId;
        a.e.Start(siteA.Url());
        ASSERT_TRUE(a.Finish());
        ASSERT_EQ(a.e.MadeFolders.Count(), 1);
        picsA = a.e.MadeFolders.Items()[0];
    }
    ASSERT_EQ(picsA.Path, QFileInfo(file).absolutePath() + QStringLiteral("/127.0.0.1/pics"));
    const QByteArray savedA = ReadAll(file);
    // B: a new project of the same file name, into another folder, not saved.
    Crawl b;
    b.e.Journal = journal;
    b.e.FileName = home.filePath(QStringLiteral("B/WebSite.SWP"));
    b.e.Start(siteB.Url());
    ASSERT_TRUE(b.Finish());
    ASSERT_NE(b.e.SecretsId, keyA);
    const QList<RMadeFolder> madeB = b.e.MadeFolders.Items();
    ASSERT_EQ(madeB.size(), 2);
    b.e.FileName = file;   // saved over A's file later

    EXPECT_EQ(Shown(JournalMadeFolders(journal, keyA)), Shown({picsA}));
    EXPECT_EQ(Shown(JournalMadeFolders(journal, b.e.SecretsId)), Shown(madeB));
    Touch(picsA.Path + QStringLiteral("/.part-AAAAAA"));
    Touch(madeB[1].Path + QStringLiteral("/.part-BBBBBB"));

    // A again: its own lines join what its file names.
    TSiteStripper a;
    a.Journal = journal;
    ASSERT_TRUE(a.LoadFromFile(file));
    a.FileName = file;
    EXPECT_EQ(Shown(a.MadeFolders.Items()), Shown({picsA}));
    EXPECT_EQ(CleanUp(a), 1);
    EXPECT_FALSE(QFileInfo::exists(picsA.Path + QStringLiteral("/.part-AAAAAA")));
    EXPECT_TRUE(QFileInfo::exists(madeB[1].Path + QStringLiteral("/.part-BBBBBB")));
    // Saved: its file names the folder, the journal no longer does.
    ASSERT_TRUE(a.Save());
    EXPECT_EQ(Shown(JournalMadeFolders(journal, keyA)), "");
    EXPECT_EQ(Shown(JournalMadeFolders(journal, b.e.SecretsId)), Shown(madeB));
    TSiteStripper again;
    again.Journal = journal;
    ASSERT_TRUE(again.LoadFromFile(file));
    EXPECT_EQ(Shown(again.MadeFolders.Items()), Shown({picsA}));
    EXPECT_NE(ReadAll(file), savedA);

    // B saved as that same file name: its own lines go, and A's project
    // file (the one it overwrote) never took them.
    ASSERT_TRUE(b.e.Save());
    EXPECT_EQ(Shown(JournalMadeFolders(journal, QString())), "");
    TSiteStripper c;
    c.Journal = journal;
    ASSERT_TRUE(c.LoadFromFile(file));
    EXPECT_EQ(Shown(c.MadeFolders.Items()), Shown(madeB));
}

// Something other than a regular file at the journal's name (a FIFO, a link
// to another file) is neither waited on nor followed: reads find nothing,
// notes and forgets write nowhere.
TEST(MadeFoldersJournal, OnlyARegularFileIsTheJournal)
{
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("Made folders.txt"));
    const QString target = dir.filePath(QStringLiteral("elsewhere.txt"));
    {
        QFile t(target);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly) && t.write("kept as it is\n") == 14);
    }
    RMadeFolder made;
    made.Path = dir.filePath(QStringLiteral("pics"));
    const struct {
        const char* what;
        std::function<bool()> make;
    } cases[] = {
        {"a FIFO", [&] { return ::mkfifo(QFile::encodeName(journal).constData(), 0600) == 0; }},
        {"a link to another file", [&] { return QFile::link(target, journal); }},
    };
    for (const auto& c : cases) {
        QFile::remove(journal);
        ASSERT_TRUE(c.make()) << c.what;
        auto done = std::async(std::launch::async, [&] {
            const QList<RMadeFolder> read = JournalMadeFolders(journal, QStringLiteral("P"));
            NoteMadeFolder(journal, QStringLiteral("P"), made);
            ForgetMadeFolders(journal, QStringLiteral("P"), TMadeFolders());
            return read.size();
        });
        if (done.wait_for(std::chrono::milliseconds(kEventLimitMs)) != std::future_status::ready) {
            // Free the reader so the test can end.
            const int fd = ::open(QFile::encodeName(journal).constData(), O_RDWR | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            ADD_FAILURE() << c.what << ": the journal's name was waited on";
            done.wait();
            continue;
        }
        EXPECT_EQ(done.get(), 0) << c.what;
        EXPECT_EQ(ReadAll(target), QByteArray("kept as it is\n")) << c.what;
    }
}
