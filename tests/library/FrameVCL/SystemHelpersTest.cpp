/*
 * Checks the platform helpers on Linux against a temporary user environment. Windows-style queries
 * such as version checks, file version info, registry values, shortcuts and file associations are
 * answered by user files and folders that TempUserDirs redirects. Number and size texts and the
 * live memory, processor and uptime figures are checked by exact tables or by ranges. Helpers that
 * show message boxes or start programs are run against RecordingServices or RecordingDialogs, so
 * no real dialog or process appears unless a test asks for one. RecordingDialogs is a single
 * shared instance, so it is cleared before each count of boxes.
 */
#include <gtest/gtest.h>

#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "support/EventLimit.h"
#include "support/PendingEvents.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFileQuick.h"
#include "QuillVcl/Common/ExeVersion.h"
#include "QuillVcl/Common/ExecuteProc.h"
#include "QuillVcl/Common/Registry.h"
#include "QuillVcl/Common/Shell.h"
#include "QuillVcl/Common/SystemInfo.h"
#include "QuillVcl/Common/WinVersion.h"
#include "RecordingServices.h"
#include "support/RecordingDialogs.h"
#include "support/TempUserDirs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <limits>

namespace {

// Decodes the whole file as UTF-8. A file that cannot be opened gives an empty string, so a later
// contains() check fails instead of throwing.
QString ReadText(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Runs f and returns the message of any EAssertionFailed it throws. If f returns normally, the
// marker text appears in the mismatch report. Other exceptions are not caught and still fail the
// test.
template <typename F>
QString AssertText(F f)
{
    try {
        f();
    } catch (const EAssertionFailed& e) {
        return e.Message();
    }
    return QStringLiteral("<no assertion>");
}

} // namespace

// On Linux the version checks answer as if on a recent system: it is not XP itself, but it is at
// least every version asked about.
TEST(WinVersion, LinuxAnswersAsACurrentSystem)
{
    EXPECT_FALSE(IsWindowsXP());
    EXPECT_TRUE(IsWindowsXPUp());
    EXPECT_TRUE(IsWindowsVistaUp());
    EXPECT_TRUE(IsWindows7Up());
    EXPECT_TRUE(IsWindows8Up());
}

TEST(ExeVersion, RunningProgramReportsItsApplicationVersion)
{
    // Zero-initialised, so the fields hold known values before any call fills them.
    TVSFixedFileInfo info{};
    // An empty file name must trip the assertion before any lookup is made.
    EXPECT_EQ(AssertText([&] { GetVersionInfoFile(QString(), info); }),
              QStringLiteral("GetVersionInfoFile: FileName parameter cannot be empty"));
    const QString self = QCoreApplication::applicationFilePath();
    const QString old = QCoreApplication::applicationVersion();
    // The application version text is split into four 16-bit parts: 4.12.3.1077 gives MS = 4 << 16
    // | 12 and LS = 3 << 16 | 1077, and the lines below check each half.
    QCoreApplication::setApplicationVersion(QStringLiteral("4.12.3.1077"));
    ASSERT_TRUE(GetVersionInfoFile(self, info));
    EXPECT_EQ(info.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(info.dwFileVersionMS >> 16, 4u);
    EXPECT_EQ(info.dwFileVersionMS & 0xFFFF, 12u);
    EXPECT_EQ(info.dwFileVersionLS >> 16, 3u);
    EXPECT_EQ(info.dwFileVersionLS & 0xFFFF, 1077u);
    // Only the running program reports a version here. Another existing executable fails, and so
    // does a path that does not exist.
    EXPECT_FALSE(GetVersionInfoFile(QStringLiteral("/bin/sh"), info));
    EXPECT_FALSE(GetVersionInfoFile(QStringLiteral("/no/such/file"), info));
    QCoreApplication::setApplicationVersion(QString());
    // With an empty application version, even the running program has no version info. The old
    // version is restored next so that later tests are not affected.
    EXPECT_FALSE(GetVersionInfoFile(self, info));
    QCoreApplication::setApplicationVersion(old);
    // 70000 does not fit in a 16-bit part (at most 65535), so the text is refused, and so is a
    // fifth part.
    EXPECT_FALSE(VersionTextToFixedInfo(QStringLiteral("1.70000"), info));
    EXPECT_FALSE(VersionTextToFixedInfo(QStringLiteral("1.2.3.4.5"), info));
    // Missing parts count as zero: "2.1" gives MS = 2 << 16 | 1 = 0x00020001 and LS = 0.
    ASSERT_TRUE(VersionTextToFixedInfo(QStringLiteral("2.1"), info));
    EXPECT_EQ(info.dwFileVersionMS, 0x00020001u);
    EXPECT_EQ(info.dwFileVersionLS, 0u);
}

TEST(RegistryHelpers, AllRootsShareTheUserStore)
{
    // TempUserDirs points the user folders at temporary ones, so the values written here go to a
    // fresh store for this test.
    TempUserDirs dirs;
    const QString key = QStringLiteral("Software\\Brix\\ZRQ");
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, key, QStringLiteral("Last playlist"), QStringLiteral("none")), QStringLiteral("none"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, key, QStringLiteral("Last playlist"), QStringLiteral("/p/a.Velora"), false));
    // A value written under HKEY_CURRENT_USER reads back under HKEY_LOCAL_MACHINE, and also
    // through RegStore directly, because all roots share one store.
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key, QStringLiteral("Last playlist"), QString()), QStringLiteral("/p/a.Velora"));
    EXPECT_EQ(RegStore::ReadString(key, QStringLiteral("Last playlist")).value(), QStringLiteral("/p/a.Velora"));
    // The key is written with a leading backslash and read back without one, so both spellings
    // must name the same key. An empty value name is also accepted.
    ASSERT_TRUE(RegWriteInteger(HKEY_LOCAL_MACHINE, QStringLiteral("\\Software\\X"), QString(), 42, true));
    EXPECT_EQ(RegReadInteger(HKEY_CURRENT_USER, QStringLiteral("Software\\X"), QString(), 0), 42);
    // Missing key, missing value, other type: the default.
    EXPECT_EQ(RegReadInteger(HKEY_CURRENT_USER, QStringLiteral("Software\\None"), QStringLiteral("v"), -3), -3);
    EXPECT_EQ(RegReadInteger(HKEY_CURRENT_USER, key, QStringLiteral("v"), -3), -3);
    // "Last playlist" holds a string, so reading it as an integer gives the default rather than a
    // conversion.
    EXPECT_EQ(RegReadInteger(HKEY_CURRENT_USER, key, QStringLiteral("Last playlist"), -3), -3);
}

// FloatToStrDecimals cuts extra decimals instead of rounding: 2.999 gives 2.99, 3.7 with no
// decimals gives 3, and -1.23456 gives -1.234. Trailing zeros go, so 5 gives "5". Very small and
// very large values switch to exponent form. 0.1 + 0.2 prints as 0.3 even though the double lies
// just above it.
TEST(SystemInfoHelpers, NumberAndSizeTexts)
{
    const struct { int dec; double v; const char* text; } floats[] = {
        {2, 3.14159, "3.14"}, {2, 2.999, "2.99"}, {2, 5, "5"}, {0, 3.7, "3"}, {3, -1.23456, "-1.234"},
        {1, 1.5e-5, "1.5E-5"}, {2, 1.23456789e20, "1.23E20"}, {2, 0.1 + 0.2, "0.3"},
    };
    for (const auto& f : floats)
        EXPECT_EQ(FloatToStrDecimals(f.dec, f.v), QLatin1String(f.text)) << f.v;
    EXPECT_EQ(AssertText([] { FloatToStrDecimals(2, std::numeric_limits<double>::quiet_NaN()); }),
              QStringLiteral("Float number is NAN!"));

    // Sizes step up in units of 1024. 1048575 bytes is 1023.999 KB and is cut to 1023.99. 104858
    // bytes is just over 0.1 MB, giving 5.10 MB. 94372 is just over 0.09 MB, giving 5.09. Zero
    // alone reads "0 Bytes", and from 1024 GB on the text is " Huge size!" with its leading blank.
    const struct { qint64 size; const char* text; } sizes[] = {
        {0, "0 Bytes"}, {1, "1 bytes"}, {1023, "1023 bytes"}, {-5, "-5 bytes"}, {1024, "1 KB"}, {1536, "1.5 KB"},
        {1048575, "1023.99 KB"}, {1048576, "1 MB"}, {5 * 1048576 + 104858, "5.10 MB"}, {5 * 1048576 + 94372, "5.09 MB"}, {1073741824, "1 GB"},
        {Q_INT64_C(1099511627775), "1023.99 GB"}, {Q_INT64_C(1099511627776), " Huge size!"},
    };
    for (const auto& s : sizes)
        EXPECT_EQ(FormatMemSize(2, s.size), QLatin1String(s.text)) << s.size;
}

// These figures come from the running machine, so they are checked only by ranges and by how they
// relate to each other.
TEST(SystemInfoHelpers, MemoryProcessorAndUptimeFigures)
{
    EXPECT_GT(GetWindowsUptimeDays(), 0.0);
    EXPECT_GT(GetTotalRam(), 16 * 1024 * 1024);
    EXPECT_TRUE(GetTotalRamStr().endsWith(QStringLiteral(" GB")));
    EXPECT_TRUE(GetFreeRamStr().contains(QLatin1Char(' ')));
    EXPECT_GE(GetMemoryLoad(), 0);
    EXPECT_LE(GetMemoryLoad(), 100);
    EXPECT_GE(GetMemStatus(4), GetTotalRam());
    EXPECT_LE(GetMemStatus(5), GetMemStatus(4));
    EXPECT_GT(GetMemStatus(6), GetMemStatus(7));
    EXPECT_GT(GetMemStatus(7), 0);
    // Index 3 of GetMemStatus reads 0 here. For GetProcessMemCounter, index 5 reads 0, while
    // indices 0 and 10 throw.
    EXPECT_EQ(GetMemStatus(3), 0);
    EXPECT_TRUE(GetMemStatusStr(4).endsWith(QStringLiteral(" MB")));

    EXPECT_GT(GetWorkingSet(), 0);
    EXPECT_GE(GetProcessMemCounter(3), GetProcessMemCounter(1));
    EXPECT_GT(GetProcessMemCounter(2), 0);
    EXPECT_EQ(GetProcessMemCounter(5), 0);
    EXPECT_GE(GetProcessMemCounter(9), GetProcessMemCounter(8));
    EXPECT_THROW(GetProcessMemCounter(10), Exception);
    EXPECT_THROW(GetProcessMemCounter(0), Exception);
    EXPECT_TRUE(GetWorkingSetStr().endsWith(QStringLiteral(" MB")));
    EXPECT_FALSE(GetPeakWorkingSetStr().isEmpty());

#if defined(__x86_64__)
    // The vendor text from the x86 CPUID instruction is always 12 characters, so the check is
    // limited to that architecture.
    EXPECT_EQ(GetCpuVendor().size(), 12);
    EXPECT_TRUE(GetCpuIdentifier().contains(QStringLiteral(" Family "))) << GetCpuIdentifier().toStdString();
#endif
    const int mhz = GetCpuSpeedMHz();
    // -1 stands for a speed that could not be found. Any other answer must be positive.
    EXPECT_TRUE(mhz == -1 || mhz > 0);
}

// DelayProcessingMessages must keep handling events while it waits, so the callback queued before
// the wait has run by the time it returns.
TEST(SystemInfoHelpers, DelayKeepsTheEventLoopRunning)
{
    bool ran = false;
    QueueOnMainThread([&] { ran = true; });
    QElapsedTimer t;
    t.start();
    DelayProcessingMessages(30);
    EXPECT_GE(t.elapsed(), 30);
    EXPECT_TRUE(ran);
    t.restart();
    DelayProcessingMessages(0); // one round even for no time
    // Only a loose bound is set here, so a slow machine does not fail the single round with zero
    // delay.
    EXPECT_LT(t.elapsed(), 10000);
}

// ExecuteProc splits the command line itself, without a shell. Double quotes group a program path
// or an argument that contains blanks, and "$(rm)" and ";x" arrive as literal arguments.
TEST(ExecuteProcTest, CommandLineIsSplitWithoutAShell)
{
    EXPECT_EQ(AssertText([] { ExecuteProc(QString()); }), QStringLiteral("ExecuteProc: ExeFile parameter cannot be empty"));
    {
        ScopedRecordingServices rec;
        EXPECT_TRUE(ExecuteProc(QStringLiteral("\"/opt/My Tools/Sitesweep\" -a \"b c\" $(rm) ;x")));
        ASSERT_EQ(rec.Shell.Starts.size(), 1);
        EXPECT_EQ(rec.Shell.Starts[0].Program, QStringLiteral("/opt/My Tools/Sitesweep"));
        EXPECT_EQ(rec.Shell.Starts[0].Args,
                  (QStringList{QStringLiteral("-a"), QStringLiteral("b c"), QStringLiteral("$(rm)"), QStringLiteral(";x")}));
        // The recording shell reports a file-not-found code, which ExecuteProc must turn into
        // false.
        rec.Shell.StartResult.Code = SE_ERR_FNF;
        EXPECT_FALSE(ExecuteProc(QStringLiteral("/opt/Scalora")));
    }
    // The real start: a program that exists, and one that does not.
    EXPECT_TRUE(ExecuteProc(QStringLiteral("/bin/true")));
    {
        // A sibling tool in a folder with blanks, started by its full path.
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("My Tools"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString marker = dir.filePath(QStringLiteral("ran"));
        // The path contains blanks and is passed without quotes. It must still start the tool, so
        // the whole existing path is taken as the program rather than split at the blanks.
        const QString tool = folder + QStringLiteral("/Site sweep");
        QFile f(tool);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Written aside and renamed, so the marker never shows up empty.
        f.write(QStringLiteral("#!/bin/sh\necho ok > '%1.part' && mv '%1.part' '%1'\n").arg(marker).toUtf8());
        f.close();
        // The owner execute bit is needed, or the script cannot be started.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_TRUE(ExecuteProc(tool));
        QElapsedTimer wait;
        wait.start();
        // The tool runs as its own process, so the test polls for the marker up to the event limit
        // instead of reading it straight away.
        while (!QFile::exists(marker) && wait.elapsed() < kEventLimitMs)
            QThread::msleep(10);
        EXPECT_EQ(ReadText(marker), QStringLiteral("ok\n"));
    }
    // Boxes from earlier tests would upset the count of one below.
    RecordingDialogs::Instance().Clear();
    EXPECT_FALSE(ExecuteProcMsg(QStringLiteral("/no/such/program --x")));
    ASSERT_EQ(RecordingDialogs::Instance().Boxes.size(), 1);
    // The box text is "Cannot execute file", a line break, then the whole command line as given.
    EXPECT_EQ(RecordingDialogs::Instance().Last().Text, QStringLiteral("Cannot execute file\n/no/such/program --x"));
    EXPECT_TRUE(RecordingDialogs::Instance().Last().Flags & MB_ICONERROR);
    EXPECT_TRUE(RecordingDialogs::Instance().Last().Caption.endsWith(QStringLiteral("Error")));
}

TEST(IniFileQuick, ValuesLandInTheApplicationSection)
{
    // Static, so the redirected folders stay in place for the process-wide AppData that may be
    // created on the next line.
    static TempUserDirs dirs;
    // A program core is created only if none exists yet. Otherwise the one made first in this
    // process is used, which is why the section name is taken from GetAppName.
    if (!AppData)
        AppData = TAppDataCore::Create(QStringLiteral("QuickIniTests"), QString(), false);
    EXPECT_EQ(QuickReadString(QStringLiteral("Name"), QStringLiteral("def")), QStringLiteral("def"));
    EXPECT_TRUE(QuickReadBool(QStringLiteral("Flag"), true));
    // Non-ASCII letters and an embedded " = " must survive the round trip through the INI file.
    QuickWriteString(QStringLiteral("Name"), QStringLiteral("Grüße = ok"));
    QuickWriteBool(QStringLiteral("Flag"), false);
    EXPECT_EQ(QuickReadString(QStringLiteral("Name")), QStringLiteral("Grüße = ok"));
    EXPECT_FALSE(QuickReadBool(QStringLiteral("Flag"), true));
    const QString ini = ReadText(TAppDataCore::IniFile());
    // The section of whichever program core the process made first.
    EXPECT_TRUE(ini.contains(QLatin1Char('[') + GetAppName() + QLatin1Char(']'))) << ini.toStdString();
}

// Shortcuts are written as .desktop files. With true they go to the desktop folder, and with false
// to the applications menu folder under DataHome.
TEST(ShellHelpers, ShortcutsLandOnTheDesktopOrInTheMenu)
{
    TempUserDirs dirs;
    EXPECT_EQ(AssertText([] { CreateShortcut(QString(), QStringLiteral("/bin/sh"), true); }),
              QStringLiteral("ShortcutName cannot be empty!"));
    EXPECT_EQ(AssertText([] { CreateShortcut(QStringLiteral("x"), QString(), true); }),
              QStringLiteral("ShortcutTo cannot be empty!"));
    ASSERT_TRUE(CreateShortcutToSelf(QStringLiteral("Velora Tests"), true));
    const QString onDesktop = ReadText(dirs.Desktop() + QStringLiteral("/Velora Tests.desktop"));
    EXPECT_TRUE(onDesktop.contains(QStringLiteral("Exec=\"") + QCoreApplication::applicationFilePath() + QLatin1Char('"')));
    EXPECT_TRUE(onDesktop.contains(QStringLiteral("Path=") + QCoreApplication::applicationDirPath()));
    // The launcher shows the program's icon.
    const QString logo = QCoreApplication::applicationDirPath() + QStringLiteral("/System/Velora.png");
    // The expected icon is System/Velora.png beside the program if that file exists, or else the
    // program's base file name.
    const QString icon = QFileInfo::exists(logo) ? logo : QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    EXPECT_TRUE(onDesktop.contains(QStringLiteral("\nIcon=") + icon + QLatin1Char('\n'))) << onDesktop.toStdString();
    ASSERT_TRUE(CreateShortcut(QStringLiteral("Shell"), QStringLiteral("/bin/sh"), false));
    EXPECT_TRUE(QFileInfo::exists(dirs.DataHome() + QStringLiteral("/applications/Shell.desktop")));
}

// An association writes three files: a desktop entry, a MIME package, and a default in
// mimeapps.list. Each is named after the lowercased program name plus "-velora_file". The MIME
// type uses the lowercased extension, while the glob keeps its case.
TEST(ShellHelpers, AssociationWritesTheFileTypeOrReportsTheFailure)
{
    TempUserDirs dirs;
    // Extensions are checked in this order: empty, missing the leading dot, then an invalid
    // character.
    for (const auto& c : {std::pair<const char*, const char*>{"", "FileExtension is empty!"},
                          {"abc", "FileExtension should start with dot!"},
                          {".a*", "Invalid file extension in AssociateWith!"}})
        EXPECT_EQ(AssertText([&] { AssociateWith(QLatin1String(c.first), QStringLiteral("d"), false, true, false); }),
                  QLatin1String(c.second));

    ASSERT_TRUE(AssociateWith(QStringLiteral(".Velora"), QStringLiteral("Velora playlist"), true, true, true));
    // The program name the helpers use: the core's once one was created in this process.
    const QString app = (AppData ? GetAppName() : QCoreApplication::applicationName()).toLower();
    const QString entry = ReadText(dirs.DataHome() + QStringLiteral("/applications/") + app + QStringLiteral("-velora_file.desktop"));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=\"") + QCoreApplication::applicationFilePath() + QStringLiteral("\" %f\n")))
        << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nMimeType=application/x-velora-file;\n")));
    EXPECT_TRUE(ReadText(dirs.DataHome() + QStringLiteral("/mime/packages/") + app + QStringLiteral("-velora_file.xml"))
                    .contains(QStringLiteral("<glob pattern=\"*.Velora\"/>")));
    EXPECT_TRUE(ReadText(dirs.ConfigHome() + QStringLiteral("/mimeapps.list"))
                    .contains(QStringLiteral("application/x-velora-file=") + app + QStringLiteral("-velora_file.desktop;")));

    // The applications folder cannot be created: failure, reported once when asked.
    QFile::remove(dirs.DataHome() + QStringLiteral("/applications/") + app + QStringLiteral("-velora_file.desktop"));
    QDir(dirs.DataHome() + QStringLiteral("/applications")).removeRecursively();
    // An ordinary file put where the applications folder belongs makes the folder impossible to
    // create.
    QFile blocker(dirs.DataHome() + QStringLiteral("/applications"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RecordingDialogs::Instance().Clear();
    // With the fourth argument false the failure is silent. The same failure with true shows
    // exactly one warning box.
    EXPECT_FALSE(AssociateWith(QStringLiteral(".txt"), QStringLiteral("Text"), false, false, false));
    EXPECT_TRUE(RecordingDialogs::Instance().Boxes.isEmpty());
    EXPECT_FALSE(AssociateWith(QStringLiteral(".txt"), QStringLiteral("Text"), false, true, false));
    ASSERT_EQ(RecordingDialogs::Instance().Boxes.size(), 1);
    EXPECT_EQ(RecordingDialogs::Instance().Last().Text, QStringLiteral("Cannot associate application with .txt"));
    EXPECT_EQ(RecordingDialogs::Instance().Last().Flags & MB_ICONMASK, MB_ICONWARNING);
}

TEST(ShellHelpers, RecentDocsAndLanguage)
{
    TempUserDirs dirs;
    EXPECT_EQ(AssertText([] { AddToRecentDocs(QString()); }), QStringLiteral("FileName cannot be empty!"));
    AddToRecentDocs(QStringLiteral("/tmp/list one.Velora"));
    // The entry in recently-used.xbel is a file URL with the blank encoded as %20.
    EXPECT_TRUE(ReadText(dirs.DataHome() + QStringLiteral("/recently-used.xbel")).contains(QStringLiteral("file:///tmp/list%20one.Velora")));

    // The region in parentheses is dropped, together with the blank before it. A name without a
    // region comes back unchanged.
    EXPECT_EQ(LanguageWithoutRegion(QStringLiteral("English (United States)")), QStringLiteral("English"));
    EXPECT_EQ(LanguageWithoutRegion(QStringLiteral("Deutsch")), QStringLiteral("Deutsch"));
    EXPECT_FALSE(GetUserLanguageName().isEmpty());
    EXPECT_FALSE(GetOSLanguage().contains(QLatin1Char('(')));
    ShowTaskBar(true); // offscreen session: nothing to do, must not touch any display
}
