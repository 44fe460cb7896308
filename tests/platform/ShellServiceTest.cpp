// The desktop shell, sound and volume services run against stand-in tools
// (xdg-open, paplay, test programs) that the tests put on PATH, so nothing
// real is opened or played.
#include <gtest/gtest.h>

#include "Platform/Shell.h"
#include "Platform/ShellFolders.h"
#include "Platform/Sound.h"
#include "Platform/Volume.h"
#include "support/EnvGuard.h"
#include "support/EventLimit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// With executable false the file keeps its default rights. That is used for data files and for the
// plain-text case that must fail to start.
void WriteScript(const QString& path, const QByteArray& body, bool executable = true)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(body);
    f.close();
    if (executable)
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Waits until File exists with content (a detached program writes it).
QStringList WaitLines(const QString& file, int ms = kEventLimitMs)
{
    // Polls every 10 ms and accepts the content only once it ends with "END\n", so a file still
    // being written is never read half-way.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QFile f(file);
        if (f.exists() && f.open(QIODevice::ReadOnly)) {
            const QByteArray all = f.readAll();
            if (all.endsWith("END\n")) {
                // Splitting on '\n' leaves an empty item after END, so two items are dropped. On
                // timeout a single "<timeout>" item makes the caller's comparison fail visibly.
                QStringList lines = QString::fromUtf8(all).split(QLatin1Char('\n'));
                lines.removeLast();  // after END
                lines.removeLast();  // END
                return lines;
            }
        }
        QThread::msleep(10);
    }
    return {QStringLiteral("<timeout>")};
}

// A tool that writes its arguments, one per line, to Out and exits with Code.
QByteArray RecorderScript(const QString& out, int code)
{
    // The script writes pwd as its first line, so callers use mid(1) for the arguments. printf
    // '%s\n' writes arguments that start with "-" or contain backslashes exactly as they are. The
    // output path sits in single quotes, so it must not contain one.
    return QStringLiteral("#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo END; } > '%1'\nexit %2\n")
        .arg(out)
        .arg(code)
        .toUtf8();
}

class ShellService : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Bin = Dir.filePath(QStringLiteral("bin"));
        ASSERT_TRUE(QDir().mkpath(Bin));
        Env.Set("PATH", QFile::encodeName(Bin) + ":/usr/bin:/bin");
    }
    QTemporaryDir Dir;
    QString Bin;
    EnvGuard Env;
};

}  // namespace

// The program path holds a space and quotes. The arguments hold a space, quotes, a command
// substitution, a semicolon, an empty string and non-ASCII text; each must arrive verbatim as its
// own argument.
TEST_F(ShellService, StartProgramPassesArgumentsUntouchedAndSetsWorkDir)
{
    const QString out = Dir.filePath(QStringLiteral("args.txt"));
    const QString prog = Dir.filePath(QStringLiteral("my tool \"x\".sh"));
    WriteScript(prog, RecorderScript(out, 0));
    const QString work = Dir.filePath(QStringLiteral("work dir"));
    ASSERT_TRUE(QDir().mkpath(work));
    const QStringList args = {QStringLiteral("a b"), QStringLiteral("\"quoted\""), QStringLiteral("$(touch pwned)"),
                              QStringLiteral("semi;colon"), QString(), QStringLiteral("Grüße")};
    const ShellResult r = Shell().StartProgram(prog, args, work);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Code, SE_SUCCESS);
    const QStringList lines = WaitLines(out);
    // One line more than the arguments because the first line is the working folder. The empty
    // argument still counts as its own empty line.
    ASSERT_EQ(lines.size(), args.size() + 1) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[0], work);
    EXPECT_EQ(lines.mid(1), args);
    // A "pwned" file would mean a shell had expanded $(touch pwned).
    EXPECT_FALSE(QFileInfo::exists(QDir(work).filePath(QStringLiteral("pwned"))));
}

TEST_F(ShellService, StartProgramFindsBareNamesOnPath)
{
    const QString out = Dir.filePath(QStringLiteral("args.txt"));
    WriteScript(QDir(Bin).filePath(QStringLiteral("velora-fake-tool")), RecorderScript(out, 0));
    // The bare name is resolved through PATH, which the fixture pointed at Bin.
    EXPECT_TRUE(Shell().StartProgram(QStringLiteral("velora-fake-tool"), {QStringLiteral("x")}, QString()).Ok());
    EXPECT_EQ(WaitLines(out).mid(1), QStringList{QStringLiteral("x")});
}

// The expected mapping is: a missing file gives FNF; a missing parent folder gives PNF; an unknown
// bare name gives FNF; a file without execute rights gives ACCESSDENIED; an executable with no
// valid header gives BADFORMAT; a folder gives ACCESSDENIED; a missing working folder gives PNF
// even for a valid program.
TEST_F(ShellService, StartProgramFailuresMapToShellNumbers)
{
    const QString plain = Dir.filePath(QStringLiteral("notes.txt"));
    WriteScript(plain, "hello", false);
    const QString noShebang = Dir.filePath(QStringLiteral("garbage.bin"));
    WriteScript(noShebang, QByteArray("\x01\x02\x03 not a program", 20));
    struct Case { QString program; QString work; int code; } cases[] = {
        {Dir.filePath(QStringLiteral("missing")), QString(), SE_ERR_FNF},
        {Dir.filePath(QStringLiteral("no/such/dir/tool")), QString(), SE_ERR_PNF},
        {QStringLiteral("velora-no-such-program"), QString(), SE_ERR_FNF},
        {plain, QString(), SE_ERR_ACCESSDENIED},
        {noShebang, QString(), SE_ERR_BADFORMAT},
        {Dir.path(), QString(), SE_ERR_ACCESSDENIED},
        {QStringLiteral("/bin/true"), Dir.filePath(QStringLiteral("gone")), SE_ERR_PNF},
    };
    for (const Case& c : cases) {
        const ShellResult r = Shell().StartProgram(c.program, {}, c.work);
        EXPECT_FALSE(r.Ok()) << c.program.toStdString();
        EXPECT_EQ(r.Code, c.code) << c.program.toStdString();
        EXPECT_FALSE(r.Message.isEmpty());
    }
}

TEST_F(ShellService, OpenWithDesktopRunsXdgOpenAndMapsItsExitStatus)
{
    const QString out = Dir.filePath(QStringLiteral("xdg.txt"));
    const QString target = QStringLiteral("https://example.org/a b?\"q\"");
    // xdg-open's exit status maps as follows: 0 gives success, 2 gives FNF, and both 3 and 4 give
    // NOASSOC. The target, with its spaces and quotes, must still arrive as one argument.
    for (auto [exit, code] : {std::pair{0, int(SE_SUCCESS)}, {2, SE_ERR_FNF}, {3, SE_ERR_NOASSOC}, {4, SE_ERR_NOASSOC}}) {
        // Removing the output file keeps WaitLines from reading the previous loop's output.
        QFile::remove(out);
        WriteScript(QDir(Bin).filePath(QStringLiteral("xdg-open")), RecorderScript(out, exit));
        const ShellResult r = Shell().OpenWithDesktop(target);
        EXPECT_EQ(r.Code, code) << exit;
        EXPECT_EQ(WaitLines(out).mid(1), QStringList{target});
    }
}

TEST_F(ShellService, OpenWithDesktopNeverPassesAnOption)
{
    const QString out = Dir.filePath(QStringLiteral("xdg.txt"));
    WriteScript(QDir(Bin).filePath(QStringLiteral("xdg-open")), RecorderScript(out, 0));
    EXPECT_TRUE(Shell().OpenWithDesktop(QStringLiteral("--manual")).Ok());
    // A target starting with "-" is prefixed with "./", so xdg-open reads it as a path rather than
    // an option.
    EXPECT_EQ(WaitLines(out).mid(1), QStringList{QStringLiteral("./--manual")});
}

TEST_F(ShellService, OpenWithDesktopWithoutXdgOpenHasNoHandler)
{
    // With PATH holding only Bin there is no xdg-open at all, so the call reports no handler and
    // gives a message.
    Env.Set("PATH", QFile::encodeName(Bin));
    const ShellResult r = Shell().OpenWithDesktop(Dir.path());
    EXPECT_EQ(r.Code, SE_ERR_NOASSOC);
    EXPECT_FALSE(r.Message.isEmpty());
}

TEST_F(ShellService, OpenWithDesktopDoesNotWaitForAHandlerThatStays)
{
    // The handler stays far longer than the service's short wait, however
    // busy the machine.
    WriteScript(QDir(Bin).filePath(QStringLiteral("xdg-open")), "#!/bin/sh\nexec sleep 40 </dev/null >/dev/null 2>&1\n");
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(Shell().OpenWithDesktop(Dir.path()).Ok());
    // The call must return well before the 40 s sleep ends; the 30 s bound leaves room on a slow
    // machine.
    EXPECT_LT(t.elapsed(), 30000);
}

// Opening without waiting: the call returns while the handler still runs
// (OpenWithDesktop waits two seconds for one that stays), and the handler
// gets the target.
TEST_F(ShellService, OpenWithDesktopLaterReturnsBeforeTheHandlerEnds)
{
    const QString out = Dir.filePath(QStringLiteral("xdg.txt"));
    const QString gate = Dir.filePath(QStringLiteral("gate"));
    WriteScript(QDir(Bin).filePath(QStringLiteral("xdg-open")),
                "#!/bin/sh\nwhile [ ! -e '" + QFile::encodeName(gate) + "' ]; do sleep 0.05; done\n"
                    + RecorderScript(out, 0).mid(RecorderScript(out, 0).indexOf('\n') + 1));
    QElapsedTimer t;
    t.start();
    Shell().OpenWithDesktopLater(Dir.path());
    const qint64 took = t.elapsed();
    EXPECT_LT(took, 2000) << "the caller waited for the handler";
    // The gate is created only after the timing, which lets the handler go on to record its
    // target.
    WriteScript(gate, "", false);
    EXPECT_EQ(WaitLines(out).mid(1), QStringList{Dir.path()});
}

TEST_F(ShellService, ShowInFolderFallsBackToOpeningTheFolder)
{
    // With no session bus address, the fallback opens the containing folder through xdg-open. The
    // folder's name has a comma and a space, and is passed as it is.
    Env.Unset("DBUS_SESSION_BUS_ADDRESS");
    const QString out = Dir.filePath(QStringLiteral("xdg.txt"));
    WriteScript(QDir(Bin).filePath(QStringLiteral("xdg-open")), RecorderScript(out, 0));
    const QString sub = Dir.filePath(QStringLiteral("pics, old"));
    ASSERT_TRUE(QDir().mkpath(sub));
    const QString file = sub + QStringLiteral("/a.jpg");
    WriteScript(file, "x", false);
    EXPECT_TRUE(Shell().ShowInFolder(file));
    EXPECT_EQ(WaitLines(out).mid(1), QStringList{sub});
}

TEST_F(ShellService, ShowInFolderAsksTheFileManagerOverDBus)
{
    Env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    const QString out = Dir.filePath(QStringLiteral("dbus.txt"));
    WriteScript(QDir(Bin).filePath(QStringLiteral("dbus-send")), RecorderScript(out, 0));
    const QString file = Dir.filePath(QStringLiteral("a,b c.jpg"));
    WriteScript(file, "x", false);
    EXPECT_TRUE(Shell().ShowInFolder(file));
    const QStringList args = WaitLines(out).mid(1);
    // Of the seven arguments, index 4 is the method and index 5 the item as a file URI, with a
    // space written as %20 and a comma as %2C. Spaces in the temporary path are encoded the same
    // way.
    ASSERT_EQ(args.size(), 7);
    EXPECT_EQ(args[4], QStringLiteral("org.freedesktop.FileManager1.ShowItems"));
    EXPECT_EQ(args[5], QStringLiteral("array:string:file://") + QString(Dir.path()).replace(QLatin1Char(' '), QStringLiteral("%20")) +
                           QStringLiteral("/a%2Cb%20c.jpg"));
}

TEST_F(ShellService, MoveToTrashUsesTheUsersTrashAndKeepsFilesItCannotTrash)
{
    // HOME and XDG_DATA_HOME point into the temporary folder, so the trash lands under data/Trash,
    // with the file in files/ and a .trashinfo entry in info/.
    Env.Set("HOME", QFile::encodeName(Dir.path()));
    Env.Set("XDG_DATA_HOME", QFile::encodeName(Dir.filePath(QStringLiteral("data"))));
    const QString file = Dir.filePath(QStringLiteral("old photo.jpg"));
    WriteScript(file, "x", false);
    EXPECT_TRUE(Shell().MoveToTrash(file));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(QFileInfo::exists(Dir.filePath(QStringLiteral("data/Trash/files/old photo.jpg"))));
    EXPECT_TRUE(QFileInfo::exists(Dir.filePath(QStringLiteral("data/Trash/info/old photo.jpg.trashinfo"))));

    // A path that does not exist and an empty path both return false.
    EXPECT_FALSE(Shell().MoveToTrash(Dir.filePath(QStringLiteral("never there"))));
    EXPECT_FALSE(Shell().MoveToTrash(QString()));

    // A Trash that cannot be made: the file stays.
    const QString blocker = Dir.filePath(QStringLiteral("blocker"));
    // blocker is a regular file, so blocker/data can never become a folder and no trash can be
    // made. The file must stay, and nothing may land in a files/ folder under the current
    // directory.
    WriteScript(blocker, "x", false);
    Env.Set("XDG_DATA_HOME", QFile::encodeName(blocker + QStringLiteral("/data")));
    const QString keep = Dir.filePath(QStringLiteral("keep.jpg"));
    WriteScript(keep, "x", false);
    EXPECT_FALSE(Shell().MoveToTrash(keep));
    EXPECT_TRUE(QFileInfo::exists(keep));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("files/keep.jpg"))));
}

TEST_F(ShellService, DisplaySettingsCommandComesFromPath)
{
    // PATH holds only Bin, and the display and session variables are unset, so no running desktop
    // can be detected and, with no tool present, the result is empty.
    Env.Set("PATH", QFile::encodeName(Bin));
    // A desktop named by no variable is not looked for on the machine's display.
    Env.Unset("DISPLAY");
    Env.Unset("XDG_SESSION_DESKTOP");
    Env.Unset("DESKTOP_SESSION");
    EXPECT_TRUE(Shell().DisplaySettingsCommand().isEmpty());
    WriteScript(QDir(Bin).filePath(QStringLiteral("xfce4-display-settings")), "#!/bin/sh\n");
    // With a single tool installed, that tool is returned whatever the desktop.
    EXPECT_EQ(Shell().DisplaySettingsCommand(), QStringList{QDir(Bin).filePath(QStringLiteral("xfce4-display-settings"))});
    WriteScript(QDir(Bin).filePath(QStringLiteral("gnome-control-center")), "#!/bin/sh\n");
    WriteScript(QDir(Bin).filePath(QStringLiteral("kcmshell6")), "#!/bin/sh\n");
    WriteScript(QDir(Bin).filePath(QStringLiteral("lxqt-config-monitor")), "#!/bin/sh\n");
    // With several installed, the running desktop's own tool.
    struct Case {
        const char* Desktop;
        QStringList Command;
    } cases[] = {
        {"XFCE", {QStringLiteral("xfce4-display-settings")}},
        {"KDE", {QStringLiteral("kcmshell6"), QStringLiteral("kcm_kscreen")}},
        {"ubuntu:GNOME", {QStringLiteral("gnome-control-center"), QStringLiteral("display")}},
        {"LXQt", {QStringLiteral("lxqt-config-monitor")}},
        {"Openbox", {QStringLiteral("gnome-control-center"), QStringLiteral("display")}},  // none of its own
    };
    for (const Case& c : cases) {
        // "ubuntu:GNOME" shows a colon-separated list matched on one of its parts. "Openbox" has
        // no tool of its own and gets gnome-control-center with "display".
        Env.Set("XDG_CURRENT_DESKTOP", c.Desktop);
        QStringList want = c.Command;
        // Only the program is turned into a full path; its arguments stay as they are.
        want[0] = QDir(Bin).filePath(want[0]);
        EXPECT_EQ(Shell().DisplaySettingsCommand(), want) << c.Desktop;
    }
}

TEST(ShellFolders, VirtualFoldersAreEmptyAndUserFoldersFollowXdg)
{
    // Each of the listed numbers gives an empty path.
    for (int csidl : {1, 3, 4, 10, 17, 18, 49, 58, 61, 0x7777})
        EXPECT_TRUE(ShellFolderPath(csidl).isEmpty()) << csidl;
    // The profile is the home folder. The Windows and system ids map to SystemRootFolder and
    // SystemProgramsFolder.
    EXPECT_EQ(ShellFolderPath(CSIDL_PROFILE), QDir::homePath());
    EXPECT_FALSE(ShellFolderPath(CSIDL_PERSONAL).isEmpty());
    EXPECT_EQ(ShellFolderPath(CSIDL_WINDOWS), SystemRootFolder());
    EXPECT_EQ(ShellFolderPath(CSIDL_SYSTEM), SystemProgramsFolder());
}

TEST(Volume, SpaceOfTheVolumeThatHoldsAPath)
{
    QTemporaryDir dir;
    VolumeSpace s;
    ASSERT_TRUE(QueryVolume(dir.path(), s));
    EXPECT_GT(s.Total, 0);
    EXPECT_LE(s.Available, s.Free);
    EXPECT_LE(s.Free, s.Total);
    EXPECT_FALSE(QueryVolume(dir.filePath(QStringLiteral("missing")), s));
    EXPECT_EQ(s.Total, 0);
    EXPECT_FALSE(QueryVolume(QString(), s));
    EXPECT_TRUE(FolderReadable(dir.path()));
    EXPECT_FALSE(FolderReadable(dir.filePath(QStringLiteral("missing"))));
}

TEST(Volume, ExclusiveProbeFailsOnAnExistingFileAndLeavesNothing)
{
    QTemporaryDir dir;
    const QString probe = dir.filePath(QStringLiteral("probe.tmp"));
    // The probe creates the file and removes it again.
    EXPECT_TRUE(ProbeCreateExclusive(probe));
    EXPECT_FALSE(QFileInfo::exists(probe));
    WriteScript(probe, "user data", false);
    // With a file already at that path the probe fails and leaves the user's bytes unchanged. A
    // missing parent folder also fails.
    EXPECT_FALSE(ProbeCreateExclusive(probe));
    QFile f(probe);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("user data"));
    EXPECT_FALSE(ProbeCreateExclusive(dir.filePath(QStringLiteral("no/dir/probe.tmp"))));
}

TEST(Volume, FileHeldByOtherSeesExclusiveLocks)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("f.bin"));
    WriteScript(file, "x", false);
    EXPECT_FALSE(FileHeldByOther(file));
    const int fd = open(QFile::encodeName(file).constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    // The exclusive flock is taken on a separate descriptor, yet it still counts as held.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_TRUE(FileHeldByOther(file));
    close(fd);
    EXPECT_FALSE(FileHeldByOther(file));
    // A missing file is reported as held.
    EXPECT_TRUE(FileHeldByOther(dir.filePath(QStringLiteral("missing"))));
}

TEST(Volume, FolderEntryKindsReadTheListingOnce)
{
    QTemporaryDir dir;
    const QString d = dir.path() + QLatin1Char('/');
    WriteScript(d + QStringLiteral("a.jpg"), "x", false);
    WriteScript(d + QStringLiteral("B.jpg"), "x", false);
    // A folder with a picture's name must be reported as a folder. The listing then holds six
    // entries: a.jpg, B.jpg, holiday.jpg, sub, to-sub and pipe.
    ASSERT_TRUE(QDir().mkpath(d + QStringLiteral("holiday.jpg")));
    ASSERT_TRUE(QDir().mkpath(d + QStringLiteral("sub")));
    ASSERT_EQ(symlink("sub", QFile::encodeName(d + QStringLiteral("to-sub")).constData()), 0);
    ASSERT_EQ(mkfifo(QFile::encodeName(d + QStringLiteral("pipe")).constData(), 0600), 0);
    const QStringList names = {
        QStringLiteral("a.jpg"),        // a file
        QStringLiteral("holiday.jpg"),  // a folder with a picture's name
        QStringLiteral("sub"),          // a folder
        QStringLiteral("to-sub"),       // a link to a folder: left to a lookup
        QStringLiteral("pipe"),         // neither file nor folder
        QStringLiteral("b.jpg"),        // "B.jpg" is another name
        QStringLiteral("missing.jpg"),  // not there
        QStringLiteral("a.jpg"),        // asked twice
    };
    // One value per asked name, in order. 0 is given for a.jpg and for the pipe, and 1 for both
    // folders. -1 is given for the link, for the name that differs only in case, and for the
    // absent name. The repeated a.jpg gets 0 again.
    const std::vector<signed char> expected = {0, 1, 1, -1, 0, -1, -1, 0};
    struct Case {
        const char* What;
        QString Folder;
        qsizetype MaxEntries;
        std::vector<signed char> Kinds;
    };
    // One -1 for each asked name, the duplicate included.
    const std::vector<signed char> unknown(size_t(names.size()), -1);
    // A limit of 3 is below the six entries, so every kind is unknown. A missing folder, or a file
    // given as the folder, gives the same result.
    const Case cases[] = {
        {"the whole listing", dir.path(), 100, expected},
        {"a listing longer than allowed", dir.path(), 3, unknown},
        {"no such folder", d + QStringLiteral("gone"), 100, unknown},
        {"a file as the folder", d + QStringLiteral("a.jpg"), 100, unknown},
    };
    for (const Case& c : cases) {
        const std::vector<signed char> got = FolderEntryKinds(c.Folder, names, c.MaxEntries);
        EXPECT_EQ(got, c.Kinds) << c.What;
    }
}

TEST(SoundService, TonesBecomePcmOfTheirLengthWithSilentPauses)
{
    const QList<ToneStep> tones = {{700, 70}, {0, 50}, {300, 300}};
    // At 8000 Hz, 70 ms gives 560 samples, 50 ms gives 400 and 300 ms gives 2400. At 2 bytes per
    // sample that is (560+400+2400)*2 = 6720 bytes.
    const QByteArray pcm = SynthesizeTones(tones, 8000);
    ASSERT_EQ(pcm.size(), (560 + 400 + 2400) * 2);
    const auto* s = reinterpret_cast<const qint16*>(pcm.constData());
    int peak = 0;
    for (int i = 0; i < 560; ++i) peak = std::max(peak, std::abs(int(s[i])));
    EXPECT_GT(peak, 8000);
    // Frequency 0 makes the 50 ms pause silent, which is samples 560 to 959.
    for (int i = 560; i < 960; ++i) ASSERT_EQ(s[i], 0) << i;
    EXPECT_TRUE(SynthesizeTones({}, 8000).isEmpty());
    // An empty list and a negative length both give no data.
    EXPECT_TRUE(SynthesizeTones({{440, -5}}, 8000).isEmpty());
}

TEST_F(ShellService, SoundIsSilentWithoutASoundServer)
{
    Env.Unset("PULSE_SERVER");
    // Without PULSE_SERVER, and with a runtime folder that has no pulse/native, no server is
    // found. Both calls then return within 250 ms and never start paplay.
    Env.Set("XDG_RUNTIME_DIR", QFile::encodeName(Dir.path()));
    const QString out = Dir.filePath(QStringLiteral("paplay.txt"));
    WriteScript(QDir(Bin).filePath(QStringLiteral("paplay")), RecorderScript(out, 0));
    const QString wav = Dir.filePath(QStringLiteral("ding.wav"));
    WriteScript(wav, "RIFF", false);
    EXPECT_FALSE(SoundServerRunning());
    QElapsedTimer t;
    t.start();
    Sound().PlayTones({{800, 300}});
    Sound().PlayFile(wav);
    EXPECT_LT(t.elapsed(), 250);
    QThread::msleep(100);
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST_F(ShellService, StartedTonesReturnAtOnceAndStillSound)
{
    Env.Unset("PULSE_SERVER");
    Env.Set("XDG_RUNTIME_DIR", QFile::encodeName(Dir.path()));
    ASSERT_TRUE(QDir().mkpath(Dir.filePath(QStringLiteral("pulse"))));
    WriteScript(Dir.filePath(QStringLiteral("pulse/native")), "", false);
    // A player that takes the samples, then plays until the test has seen the
    // caller return (20 s at most: a caller that waited for it takes that long).
    const QString pcm = Dir.filePath(QStringLiteral("pcm.raw"));
    const QString go = Dir.filePath(QStringLiteral("go"));
    const QString done = Dir.filePath(QStringLiteral("done.txt"));
    WriteScript(QDir(Bin).filePath(QStringLiteral("paplay")),
                QStringLiteral("#!/bin/sh\ncat > '%1'\ni=0\nwhile [ ! -e '%2' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                               "echo END > '%3'\n")
                    .arg(pcm, go, done)
                    .toUtf8());
    const QList<ToneStep> tones{{700, 70}, {0, 50}, {300, 300}, {800, 300}};
    QElapsedTimer t;
    t.start();
    Sound().StartTones(tones);
    EXPECT_LT(t.elapsed(), 10000) << "the caller waited for the player";
    WriteScript(go, "", false);
    // Processing events lets the player's process report its finish while the test waits for done.
    while (!QFileInfo::exists(done) && t.elapsed() < kEventLimitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    EXPECT_TRUE(QFileInfo::exists(done)) << "the player ran to its end";
    // The sample count matches a synthesis at 22050 Hz, the rate passed to paplay in the next
    // test.
    EXPECT_EQ(QFileInfo(pcm).size(), SynthesizeTones(tones, 22050).size());
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();  // the player's object goes
}

TEST_F(ShellService, SoundGoesToPaplayWhenAServerRuns)
{
    Env.Unset("PULSE_SERVER");
    Env.Set("XDG_RUNTIME_DIR", QFile::encodeName(Dir.path()));
    ASSERT_TRUE(QDir().mkpath(Dir.filePath(QStringLiteral("pulse"))));
    WriteScript(Dir.filePath(QStringLiteral("pulse/native")), "", false);
    EXPECT_TRUE(SoundServerRunning());

    const QString out = Dir.filePath(QStringLiteral("paplay.txt"));
    const QString pcm = Dir.filePath(QStringLiteral("pcm.raw"));
    // Only --raw mode reads standard input; both modes record their arguments.
    WriteScript(QDir(Bin).filePath(QStringLiteral("paplay")),
                QStringLiteral("#!/bin/sh\n[ \"$1\" = --raw ] && cat > '%1'\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo END; } > '%2'\n")
                    .arg(pcm, out).toUtf8());
    Sound().PlayTones({{800, 50}});
    const QStringList args = WaitLines(out);
    EXPECT_EQ(args, (QStringList{QStringLiteral("--raw"), QStringLiteral("--rate=22050"), QStringLiteral("--channels=1"),
                                 QStringLiteral("--format=s16le")}));
    // 50 ms at 22050 Hz is 22050*50/1000 = 1102 samples in integer maths, which at 2 bytes each is
    // 2204 bytes.
    EXPECT_EQ(QFileInfo(pcm).size(), 22050 * 50 / 1000 * 2);

    QFile::remove(out);
    const QString wav = Dir.filePath(QStringLiteral("a ding.wav"));
    WriteScript(wav, "RIFF", false);
    Sound().PlayFile(wav);
    // A file is passed as its single argument, space included, without --raw.
    EXPECT_EQ(WaitLines(out), QStringList{wav});
    QFile::remove(out);
    // For a missing file paplay is never started.
    Sound().PlayFile(Dir.filePath(QStringLiteral("missing.wav")));
    QThread::msleep(100);
    EXPECT_FALSE(QFileInfo::exists(out));
}
