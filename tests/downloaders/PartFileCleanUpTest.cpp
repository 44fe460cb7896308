#include <gtest/gtest.h>

#include "RecordingSiteLog.h"
#include "cSiteStripper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

void Touch(const QString& Path)
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    f.open(QIODevice::WriteOnly);
}

} // namespace

// A project's opening removes what its cut runs left only where the
// project writes: its host folders (with their subfolders) and "down
// noname", and the project folder's own files when the pictures go there.
// The rest of the folder the project file is in stays untouched: other
// programs' folders, a host the project never named, a folder link (also
// one in a host folder's place). The same for a project in a home folder
// and one in Downloads.
TEST(SiteStripper, TheCleanUpStaysInTheFoldersTheProjectWrites)
{
    const struct {
        const char* Name;   // under the project's folder
        bool Gone;          // pictures saved in host folders
        bool GoneFlat;      // pictures saved beside the project file
    } cases[] = {
        {"www.d.tld/.part-abc123", true, true},                // the host of the start and the pages
        {"www.d.tld/a/b/.part-abc124", true, true},            // a path under it
        {"img.e.tld/p/.part-abc125", true, true},              // the host of a picture
        {"down noname/.part-abc126", true, true},              // pictures without a name
        {".part-abc127", false, true},                         // beside the project file
        {".cache/otherapp/x/.part-Zz9Yy8", false, false},      // another program's folder
        {"Documents/taxes/.part-report2026", false, false},      // the user's documents
        {"other.tld/.part-abc128", false, false},              // a host the project never named
        {"www.d.tld/linked/.part-abc129", false, false},       // through a folder link in a host folder
        {"h3.tld/.part-abc130", false, false},                 // a host folder that is a link
    };
    for (const char* place : {"", "/Downloads"}) {
        for (const bool flat : {false, true}) {
            QTemporaryDir home;
            const QString root = home.path() + QLatin1String(place);
            const QString outside = home.path() + QStringLiteral("/elsewhere");
            QDir().mkpath(outside);
            for (const auto& c : cases)
                if (!QString::fromLatin1(c.Name).startsWith(QStringLiteral("www.d.tld/linked/"))
                    && !QString::fromLatin1(c.Name).startsWith(QStringLiteral("h3.tld/")))
                    Touch(root + QLatin1Char('/') + QLatin1String(c.Name));
            Touch(outside + QStringLiteral("/.part-abc129"));
            Touch(outside + QStringLiteral("/.part-abc130"));
            ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/www.d.tld/linked")));
            ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/h3.tld")));

            RecordingSiteLog log;
            TSiteStripper e;
            e.SetLog(&log);
            e.FileName = root + QStringLiteral("/My.SWP");
            e.SaveInSubFolder = !flat;
            e.StartingUrl = QStringLiteral("http://pl:PW1@www.d.tld/");
            e.Pages.AddUrl(QStringLiteral("http://www.d.tld/a/b/page.html"));
            e.Images.AddImg(QStringLiteral("http://img.e.tld/p/x.jpg"), QString(), 800, 600,
                            QStringLiteral("http://www.d.tld/"));
            e.Images.AddImg(QStringLiteral("http://h3.tld/y.jpg"), QString(), 800, 600, QStringLiteral("http://www.d.tld/"));
            ASSERT_EQ(e.WrittenFolders(), (QStringList{QStringLiteral("down noname"), QStringLiteral("h3.tld"),
                                                        QStringLiteral("img.e.tld"), QStringLiteral("www.d.tld")}));
            e.RemoveLeftPartFiles(false);

            for (const auto& c : cases) {
                const bool gone = flat ? c.GoneFlat : c.Gone;
                EXPECT_EQ(QFileInfo::exists(root + QLatin1Char('/') + QLatin1String(c.Name)), !gone)
                    << c.Name << " in " << (*place ? place : "the home folder")
                    << (flat ? ", pictures beside the project" : ", pictures in host folders");
            }
        }
    }
}
