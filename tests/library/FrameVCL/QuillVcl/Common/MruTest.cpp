/*
 * Tests TMostRecentFiles: a list of recent paths kept newest first, mirrored as numbered entries
 * in an owner QMenu with separators around them. A click on an entry moves it up, or drops it when
 * the file has gone. The list is loaded from an INI file or the registry store when one is set,
 * and written back when the object is destroyed. The fixture creates seven empty files in a
 * temporary directory, and TestAppData provides the application data folder used for bare INI
 * names.
 */
#include <gtest/gtest.h>

#include "Platform/Registry.h"
#include "QuillCore/IniEngine.h"
#include "QuillVcl/Common/Mru.h"
#include "support/RecordingDialogs.h"
#include "support/TestAppData.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

namespace {

class Mru : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Called first, so TAppDataCore's folders exist for the bare-name test.
        TestAppData();
        ASSERT_TRUE(Dir.isValid());
        // Seven files, one more than the default limit of six, so adding them all overflows.
        for (const char* n : {"a.Velora", "b.Velora", "c.Velora", "d.Velora", "e.Velora", "f.Velora", "g.Velora"}) {
            QFile f(P(n));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    QString P(const char* name) const { return Dir.path() + QLatin1Char('/') + QLatin1String(name); }
    // Captions of the whole menu, separators as "-".
    static QStringList Captions(QMenu& m)
    {
        QStringList r;
        for (QAction* a : m.actions())
            r << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return r;
    }

    QTemporaryDir Dir;
};

TEST_F(Mru, AddItemMovesToTopAndTrims)
{
    QMenu menu;
    TMostRecentFiles mru;
    // Without an owner menu, AddItem refuses and the list stays empty.
    EXPECT_FALSE(mru.AddItem(P("a.Velora"))) << "no owner menu";
    EXPECT_TRUE(mru.RecentFiles.isEmpty());

    mru.SetOwnerMenuItem(&menu);
    for (const char* n : {"a.Velora", "b.Velora", "c.Velora"})
        EXPECT_TRUE(mru.AddItem(P(n)));
    EXPECT_EQ(mru.RecentFiles, QStringList({P("c.Velora"), P("b.Velora"), P("a.Velora")}));

    // Returns false when the path is already first, since nothing changes.
    EXPECT_FALSE(mru.AddItem(P("c.Velora"))) << "already first";
    EXPECT_TRUE(mru.AddItem(P("a.Velora"))) << "third moves up";
    EXPECT_EQ(mru.RecentFiles, QStringList({P("a.Velora"), P("c.Velora"), P("b.Velora")}));
    // Entry captions are "&N", two spaces, then the full path.
    EXPECT_EQ(Captions(menu).first(), QStringLiteral("&1  ") + P("a.Velora"));

    // Linux names: another case is another file.
    EXPECT_TRUE(mru.AddItem(P("A.Velora")));
    EXPECT_EQ(mru.RecentFiles.size(), 4);

    // Six at most by default: the oldest go.
    for (const char* n : {"d.Velora", "e.Velora", "f.Velora", "g.Velora"})
        mru.AddItem(P(n));
    // Before this, the list is A, a, c, b. Adding d, e, f and g gives g, f, e, d, A, a, so c and b
    // fall off.
    EXPECT_EQ(mru.RecentFiles.size(), 6);
    EXPECT_EQ(mru.RecentFiles.first(), P("g.Velora"));
    EXPECT_FALSE(mru.RecentFiles.contains(P("b.Velora")));
    EXPECT_EQ(mru.EntryActions().size(), 6);
}

TEST_F(Mru, MaxFilesBounds)
{
    // Out-of-range values are corrected: anything below 1 gives 1, anything above 60 gives 8.
    const struct { int In, Out; } rows[] = {
        {0, 1},    // below 1
        {-5, 1},   // negative
        {61, 8},   // above 60 falls back to 8
        {60, 60},  // the top value itself
        {12, 12},  // the recent-playlists value
    };
    for (const auto& r : rows) {
        TMostRecentFiles mru;
        mru.SetMaxFiles(r.In);
        EXPECT_EQ(mru.MaxFiles(), r.Out) << "set " << r.In;
    }
}

TEST_F(Mru, SeparatorRules)
{
    const QString e1 = QStringLiteral("&1  ") + P("a.Velora");
    // Each row lists the owner's items, the insert position and the whole menu expected after one
    // entry is added. A separator is added only where the entry would otherwise touch an item.
    const struct {
        const char* Case;
        QStringList Own;  // the owner's items before ("-" a separator)
        int Position;
        QStringList Expected;
    } rows[] = {
        {"after two items, nothing follows", {"Open", "Save"}, 2, {"Open", "Save", "-", e1}},
        {"before items", {"Open", "Save"}, 0, {e1, "-", "Open", "Save"}},
        {"between items", {"Open", "Save"}, 1, {"Open", "-", e1, "-", "Save"}},
        {"after a separator", {"Open", "-", "Save"}, 2, {"Open", "-", e1, "-", "Save"}},
        {"before a separator", {"Open", "-"}, 1, {"Open", "-", e1, "-"}},
        {"position past the end", {"Open"}, 9, {"Open", "-", e1}},
    };
    for (const auto& r : rows) {
        QMenu menu;
        for (const QString& c : r.Own) {
            if (c == QLatin1String("-"))
                menu.addSeparator();
            else
                menu.addAction(c);
        }
        TMostRecentFiles mru;
        // Position is set before the menu is attached, so the first build already uses it.
        mru.SetMenuPosition(r.Position);
        mru.SetOwnerMenuItem(&menu);
        mru.AddItem(P("a.Velora"));
        EXPECT_EQ(Captions(menu), r.Expected) << r.Case;
        // A rebuild replaces only its own entries.
        mru.AddItem(P("a.Velora"));
        mru.SetShowFullPath(false);
        QStringList again = r.Expected;
        again.replace(again.indexOf(e1), QStringLiteral("&1  a.Velora"));
        EXPECT_EQ(Captions(menu), again) << r.Case;
    }
}

TEST_F(Mru, ClickMovesUpOrDropsDeadEntry)
{
    QMenu menu;
    menu.addAction(QStringLiteral("Open"));
    TMostRecentFiles mru;
    // Entries go after "Open".
    mru.SetMenuPosition(1);
    mru.SetOwnerMenuItem(&menu);
    QStringList clicked;
    mru.OnMenuClick = [&](QObject*, const QString& f) { clicked << f; };
    for (const char* n : {"a.Velora", "b.Velora", "c.Velora"})
        mru.AddItem(P(n));

    // The third entry exists: it goes to the top and the event fires.
    mru.EntryActions().at(2)->trigger();
    EXPECT_EQ(clicked, QStringList({P("a.Velora")}));
    EXPECT_EQ(mru.RecentFiles.first(), P("a.Velora"));

    // A deleted file: the box, the entry goes, no click event.
    ASSERT_TRUE(QFile::remove(P("b.Velora")));
    auto& dlg = RecordingDialogs::Instance();
    dlg.Clear();
    mru.EntryActions().at(2)->trigger();  // b is last now
    ASSERT_EQ(dlg.Boxes.size(), 1);
    // Without OnFileNotExist, a message box names the missing path, and OnMenuClick is not called.
    EXPECT_EQ(dlg.Last().Text, QStringLiteral("The file/folder \"") + P("b.Velora") + QStringLiteral("\"\nno longer exists."));
    EXPECT_EQ(clicked.size(), 1);
    EXPECT_EQ(mru.RecentFiles, QStringList({P("a.Velora"), P("c.Velora")}));
    EXPECT_EQ(mru.EntryActions().size(), 2);

    // With OnFileNotExist set, it replaces the box.
    QStringList gone;
    mru.OnFileNotExist = [&](QObject*, const QString& f) { gone << f; };
    ASSERT_TRUE(QFile::remove(P("c.Velora")));
    // After b was dropped the list is a, c, so index 1 is c.
    mru.EntryActions().at(1)->trigger();
    EXPECT_EQ(gone, QStringList({P("c.Velora")}));
    EXPECT_EQ(dlg.Boxes.size(), 1);
    EXPECT_EQ(mru.RecentFiles, QStringList({P("a.Velora")}));
}

TEST_F(Mru, ClearDeadPathKeepsFilesAndFolders)
{
    TMostRecentFiles mru;
    // Covers an existing file, a missing file, an existing folder and a missing folder with a
    // trailing slash. Two symbolic links are added below, one to an existing file and one
    // dangling.
    mru.RecentFiles = {P("a.Velora"), P("gone.Velora"), Dir.path(), Dir.path() + QStringLiteral("/nofolder/")};
    ASSERT_TRUE(QFile::link(P("a.Velora"), P("link.Velora")));
    ASSERT_TRUE(QFile::link(P("gone.Velora"), P("dangling.Velora")));
    mru.RecentFiles << P("link.Velora") << P("dangling.Velora");
    mru.ClearDeadPath();
    // Only entries that still resolve to something on disk remain.
    EXPECT_EQ(mru.RecentFiles, QStringList({P("a.Velora"), Dir.path(), P("link.Velora")}));
}

TEST_F(Mru, IniStoreRoundTripAndGaps)
{
    const QString file = Dir.path() + QStringLiteral("/Recent.txt");
    {
        QMenu menu;
        TMostRecentFiles mru;
        mru.SetOwnerMenuItem(&menu);
        // With a limit of 12, all twelve keys are written even with two entries, and key 13 is
        // not.
        mru.SetMaxFiles(12);
        mru.SetIniFile(file);
        mru.AddItem(P("a.Velora"));
        mru.AddItem(P("b.Velora"));
    }  // stored on destruction
    TMemIniFile ini(file);
    // Key 1 holds the newest entry.
    EXPECT_EQ(ini.ReadString(QStringLiteral("MRU List"), QStringLiteral("1"), QString()), P("b.Velora"));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("MRU List"), QStringLiteral("12")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("MRU List"), QStringLiteral("13")));

    QMenu menu;
    TMostRecentFiles back;
    back.SetMaxFiles(12);
    back.SetOwnerMenuItem(&menu);
    back.SetIniFile(file);
    // Loading restores the same order, newest first.
    EXPECT_EQ(back.RecentFiles, QStringList({P("b.Velora"), P("a.Velora")}));
    EXPECT_EQ(back.EntryActions().size(), 2);

    // Keys 1 and 3 without 2: one entry.
    TMemIniFile gap(file);
    gap.EraseSection(QStringLiteral("MRU List"));
    gap.WriteString(QStringLiteral("MRU List"), QStringLiteral("1"), P("a.Velora"));
    gap.WriteString(QStringLiteral("MRU List"), QStringLiteral("3"), P("c.Velora"));
    gap.UpdateFile();
    // Setting the INI file again reloads the list from it.
    back.SetIniFile(file);
    EXPECT_EQ(back.RecentFiles, QStringList({P("a.Velora")}));
}

TEST_F(Mru, BareIniNameLivesInAppDataFolder)
{
    const QString name = QStringLiteral("MruBareNameTest.txt");
    {
        TMostRecentFiles mru;
        // A name without a directory is resolved in the application data folder. The list is
        // stored there on destruction even without an owner menu.
        mru.SetIniFile(name);
        mru.RecentFiles = {P("a.Velora")};
    }
    const QString stored = TAppDataCore::AppDataFolder() + name;
    EXPECT_TRUE(QFile::exists(stored));
    TMostRecentFiles back;
    back.SetIniFile(name);
    EXPECT_EQ(back.IniPath(), stored);
    EXPECT_EQ(back.RecentFiles, QStringList({P("a.Velora")}));
    QFile::remove(stored);
}

TEST_F(Mru, RegistryStoreAndGaps)
{
    const QString key = QStringLiteral("Software\\Brix\\MruTest");
    // Starts from an empty key, so only the two values written here exist.
    RegStore::DeleteKey(key);
    RegStore::WriteString(key, QStringLiteral("MRU1"), P("a.Velora"));
    RegStore::WriteString(key, QStringLiteral("MRU3"), P("c.Velora"));
    {
        TMostRecentFiles mru;
        mru.SetIniFile(QStringLiteral("NotThisOne.txt"));
        // Once a registry path is set, it is used instead of the INI file: that file is never
        // created.
        mru.SetRegPath(key);
        EXPECT_EQ(mru.RecentFiles, QStringList({P("a.Velora")})) << "MRU1 and MRU3 without MRU2";
        mru.RecentFiles.prepend(P("b.Velora"));
    }
    EXPECT_EQ(RegStore::ReadString(key, QStringLiteral("MRU1")).value_or(QString()), P("b.Velora"));
    EXPECT_EQ(RegStore::ReadString(key, QStringLiteral("MRU2")).value_or(QString()), P("a.Velora"));
    // MRU6 exists but is empty: all six default slots are written, unused ones as empty text. The
    // default "x" tells a missing value from an empty one.
    EXPECT_EQ(RegStore::ReadString(key, QStringLiteral("MRU6")).value_or(QStringLiteral("x")), QString());
    EXPECT_FALSE(QFile::exists(TAppDataCore::AppDataFolder() + QStringLiteral("NotThisOne.txt")));
    RegStore::DeleteKey(key);
}

}  // namespace
