// Screen-saver theme entries and xscreensaver's settings file: the entry is
// added and the time-out set without touching anything else in the file.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "Platform/ScreenSaverThemes.h"
#include "support/TempUserDirs.h"

namespace {

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE inside a void helper only leaves the helper, so the calling test carries on after a
// failed open and fails at its later comparison instead.
void Write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

TEST(XScreenSaverFile, ProgramEntryIsAddedOnceAndNothingElseChanges)
{
    // The expected texts show the entry's shape: the name in double quotes, two spaces, the
    // command, two spaces and a literal \n. A one-line list such as "programs: maze -root" is
    // rewritten as "programs:\t\" with its old item moved onto a continuation line indented by two
    // spaces.
    const struct {
        const char* Why;
        QByteArray Before;  // null: no file
        QByteArray After;
    } cases[] = {
        {"no file: a list of its own", QByteArray(), "programs:\t\\\n  \"Velora\"  'v' -s  \\n\n\n"},
        {"no list: appended after the rest", "lock:\tTrue\n",
         "lock:\tTrue\nprograms:\t\\\n  \"Velora\"  'v' -s  \\n\n\n"},
        {"a list over lines: first entry, the rest kept",
         "timeout:\t0:10:00\nprograms:\t\\\n\t\tmaze -root\t\\n\\\n\t\tqix -root\t\\n\n\nlock:\tFalse\n",
         "timeout:\t0:10:00\nprograms:\t\\\n  \"Velora\"  'v' -s  \\n\\\n\t\tmaze -root\t\\n\\\n\t\tqix -root\t\\n\n\n"
         "lock:\tFalse\n"},
        {"a one-line list continues onto new lines", "programs: maze -root\nlock:\tFalse\n",
         "programs:\t\\\n  \"Velora\"  'v' -s  \\n\\\n  maze -root\nlock:\tFalse\n"},
        {"already listed: unchanged", "programs:\t\\\n  \"Velora\"  'v' -s  \\n\\\n\t\tmaze -root\t\\n\n",
         "programs:\t\\\n  \"Velora\"  'v' -s  \\n\\\n\t\tmaze -root\t\\n\n"},
        {"no final line break", "lock:\tTrue", "lock:\tTrue\nprograms:\t\\\n  \"Velora\"  'v' -s  \\n\n\n"},
        {"an empty one-line list", "programs:\nlock:\tFalse\n", "programs:\t\\\n  \"Velora\"  'v' -s  \\n\nlock:\tFalse\n"},
    };
    for (const auto& c : cases) {
        // A fresh TempUserDirs for each case makes XScreenSaverConfigFile point at a new, empty
        // place, so no case sees the file that an earlier case wrote.
        TempUserDirs dirs;
        const QString file = XScreenSaverConfigFile();
        // A null Before means no write at all, which is how the "no file" case is set up.
        if (!c.Before.isNull()) Write(file, c.Before);
        EXPECT_TRUE(AddXScreenSaverProgram("Velora", "'v' -s")) << c.Why;
        EXPECT_EQ(Read(file), c.After) << c.Why;
    }
}

// A line break in the command or in the name would start a new setting in the file, for example
// "lock: False". Both calls must return false and leave no file behind.
TEST(XScreenSaverFile, LineBreaksAreRefused)
{
    TempUserDirs dirs;
    EXPECT_FALSE(AddXScreenSaverProgram("Velora", "v\nlock: False"));
    EXPECT_FALSE(AddXScreenSaverProgram("Vel\nora", "v"));
    EXPECT_FALSE(QFileInfo::exists(XScreenSaverConfigFile()));
}

// Seconds are written as H:MM:SS after two tabs: 420 gives 0:07:00, 3*3600+5 = 10805 gives
// 3:00:05, and 60 gives 0:01:00. An existing timeout line is replaced where it stands; otherwise
// the new line goes first.
TEST(XScreenSaverFile, TimeoutLineIsReplacedOrAdded)
{
    const struct {
        const char* Why;
        QByteArray Before;
        int Seconds;
        QByteArray After;
    } cases[] = {
        {"replaced in place", "mode:\trandom\ntimeout:\t0:10:00\nlock:\tFalse\n", 420,
         "mode:\trandom\ntimeout:\t\t0:07:00\nlock:\tFalse\n"},
        {"added at the top", "mode:\trandom\n", 3 * 3600 + 5, "timeout:\t\t3:00:05\nmode:\trandom\n"},
        {"a new file", QByteArray(), 60, "timeout:\t\t0:01:00\n"},
    };
    for (const auto& c : cases) {
        TempUserDirs dirs;
        const QString file = XScreenSaverConfigFile();
        if (!c.Before.isNull()) Write(file, c.Before);
        EXPECT_TRUE(SetXScreenSaverTimeout(c.Seconds)) << c.Why;
        EXPECT_EQ(Read(file), c.After) << c.Why;
    }
}

// Exec quotes the path, which contains a space, and quotes each argument. TryExec keeps the bare
// path.
TEST(ScreenSaverTheme, EntryStartsTheProgramWithItsSwitch)
{
    TempUserDirs dirs;
    ASSERT_TRUE(InstallScreenSaverTheme("velorass", "Velora Screen Saver", "/opt/my saver/velorass", {"-s"}));
    const QByteArray t = Read(UserScreenSaverThemesFolder() + "/velorass.desktop");
    EXPECT_TRUE(t.contains("Exec=\"/opt/my saver/velorass\" \"-s\"\n")) << t.constData();
    EXPECT_TRUE(t.contains("TryExec=/opt/my saver/velorass\n"));
    EXPECT_TRUE(t.contains("Categories=Screensaver;\n"));
    // A name containing "../" and an argument containing a line break are both refused.
    EXPECT_FALSE(InstallScreenSaverTheme("../x", "X", "/bin/true", {}));
    EXPECT_FALSE(InstallScreenSaverTheme("x", "X", "/bin/true", {"a\nb"}));
}

}  // namespace
