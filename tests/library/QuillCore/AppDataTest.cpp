// The application-data core. It can be constructed once per process, so each
// scenario runs in a child process: a link to this test executable in a
// temporary program folder, with HOME and the XDG folders in temporary
// folders. The scenarios register themselves only inside such a child.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "support/PendingEvents.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IO.h"
#include "support/ChildProcess.h"

namespace {

// Name of the variable that marks a child process. RegisterChildScenarios and ChildProgram both
// take it, so the scenarios register only where it is set.
const char* const kChildVar = "VELORA_CORE_CHILD";

// An unset variable gives an empty QString, so paths built from it start with nothing.
QString Env(const char* name) { return qEnvironmentVariable(name); }

// Returns false if the open fails or fewer than data.size() bytes are written. Truncate replaces
// an existing file. Empty data makes a zero-length file, which is how the marker files are made.
bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A missing or unreadable file gives an empty array, so a later content check fails instead of
// throwing.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/* ------------------------------------------------------------ scenarios */

// Inside the child: HOME/XDG point at temporary folders, the program lies in
// the folder given by VELORA_PROGRAM_DIR.
const std::map<std::string, std::function<void()>>& Scenarios()
{
    // A function-local static, built on first call and kept until exit. Each key is a scenario
    // name that the parent passes to ChildProgram::Run.
    static const std::map<std::string, std::function<void()>> s = {
        {"FirstRun", [] {
             EXPECT_FALSE(Initializing);
             TAppDataCore* core = TAppDataCore::Create(QStringLiteral("VeloraTest"), QString(), true);
             EXPECT_TRUE(Initializing);
             const QString prog = Env("VELORA_PROGRAM_DIR");
             // VELORA_PROGRAM_DIR must end with a slash, because "System/" is appended straight to
             // it.
             EXPECT_EQ(TAppDataCore::AppFolder(), prog);
             EXPECT_EQ(TAppDataCore::AppSysDir(), prog + "System/");
             EXPECT_EQ(TAppDataCore::GetStyleDir(), prog + "System/Skins/");
             EXPECT_EQ(TAppDataCore::ExeShortName(), "prog");
             // With no portable marker, the data folder lies under XDG_DATA_HOME, named after the
             // app name, with a trailing slash.
             const QString data = Env("XDG_DATA_HOME") + "/VeloraTest/";
             EXPECT_EQ(TAppDataCore::AppDataFolder(), data);
             EXPECT_TRUE(QDir(data).exists());  // created by the constructor
             EXPECT_EQ(TAppDataCore::IniFile(), data + "VeloraTest.ini");
             EXPECT_FALSE(Portable);
             EXPECT_EQ(GetAppName(), "VeloraTest");
             EXPECT_EQ(core->SingleInstClassName(), "VeloraTest");
             // No INI file exists yet, so this counts as a first run with the first-run defaults:
             // tray on, opacity 250, hints as tooltips hidden after 4000 ms, and UserPath set to
             // the data folder. ExistingIniWithoutKeys shows the other set.
             EXPECT_TRUE(core->RunningFirstTime());
             EXPECT_TRUE(core->Minimize2Tray);
             EXPECT_EQ(core->Opacity, 250);
             EXPECT_EQ(core->HideHint(), 4000);
             EXPECT_EQ(core->HintType(), htTooltips);
             EXPECT_FALSE(core->ShowLogOnError());
             EXPECT_FALSE(core->AutoStartUp);
             EXPECT_FALSE(core->StartMinim);
             EXPECT_EQ(core->UserPath, data);
             EXPECT_EQ(core->CompanyName, "Torvane");
             EXPECT_FALSE(core->ProductHome.isEmpty());
             EXPECT_EQ(core->ProductHome, core->ProductSupport);
             // Until SetLastUsedFolder is called, the last folder falls back to the documents
             // folder.
             EXPECT_EQ(core->LastUsedFolder(), GetMyDocumentsFolder());
             core->SetLastUsedFolder("/x/y/");
             EXPECT_EQ(core->LastUsedFolder(), "/x/y/");
             EXPECT_FALSE(TAppDataCore::RunningHome());
             EXPECT_FALSE(core->BetaTesterMode());
             // Creating an empty betatester file beside the program turns BetaTesterMode on at the
             // next call, so the mode is read from disk on each call rather than fixed at
             // construction.
             EXPECT_TRUE(WriteFile(prog + "betatester", ""));
             EXPECT_TRUE(core->BetaTesterMode());
             // No System folder in this program folder.
             EXPECT_FALSE(core->CheckSysDir());
             // The failed check adds exactly one line, at error level, naming the exact path it
             // looked in.
             ASSERT_EQ(core->RamLog->Count(false, lvDebug), 1);
             EXPECT_EQ(core->RamLog->Lines()->getItem(0)->Msg,
                       "The program was not properly installed! The \"System\" folder is missing. Checked in: " + prog + "System/");
             EXPECT_EQ(core->RamLog->Lines()->getItem(0)->Level, lvErrors);
             // Once the folder exists the same check succeeds.
             QDir().mkpath(prog + "System");
             EXPECT_TRUE(core->CheckSysDir());
             TAppDataCore::EndInitialization();
             EXPECT_FALSE(Initializing);
             // Set just before the delete, so the saved INI must hold it with its space unchanged.
             core->LastFile = "/pics/a b.jpg";
             delete core;
             EXPECT_EQ(AppData, nullptr);  // the core never assigns it
             // The destructor saved every key of the section.
             const QString ini = QString::fromUtf8(ReadFile(data + "VeloraTest.ini"));
             // Booleans are saved as 0 or 1 and HintType as a number: htTooltips is stored as 1,
             // and StoredSettings reads 2 back as htStatBar.
             for (const char* kv : {"[AppData Settings]", "AutoStartUp=0", "StartMinim=0", "Minimize2Tray=1",
                                    "Opacity=250", "ShowOnError=0", "HintType=1", "HideHint=4000",
                                    "LastFile=/pics/a b.jpg", "LastFolder=/x/y/"})
                 EXPECT_TRUE(ini.contains(QLatin1String(kv))) << kv << "\n" << ini.toStdString();
             // Once per process, even after the first one was freed.
             try {
                 // Create throws even after the first core was deleted. The EAssertionFailed
                 // handler comes before the general one, so an assertion failure is told apart
                 // from the expected plain Exception with its message.
                 delete TAppDataCore::Create(QStringLiteral("Again"), QString(), false);
                 ADD_FAILURE() << "second core";
             } catch (const EAssertionFailed&) {
                 ADD_FAILURE() << "wrong kind";
             } catch (const Exception& e) {
                 EXPECT_EQ(e.Message(), "Error! AppDataCore already constructed!");
             }
         }},
        {"ExistingIniWithoutKeys", [] {
             // The INI exists but has no [AppData Settings] section. So this is not a first run,
             // and the load defaults apply: no tray, opacity 255, hints off after 2500 ms, and the
             // log shown on error, also on the RamLog itself.
             const QString data = Env("XDG_DATA_HOME") + "/VeloraTest/";
             QDir().mkpath(data);
             ASSERT_TRUE(WriteFile(data + "VeloraTest.ini", "[Other]\r\nx=1\r\n"));
             // A non-empty second argument becomes SingleInstClassName in place of the app name.
             TAppDataCore* core = TAppDataCore::Create(QStringLiteral("VeloraTest"), QStringLiteral("VeloraWnd"), true);
             EXPECT_EQ(core->SingleInstClassName(), "VeloraWnd");
             EXPECT_FALSE(core->RunningFirstTime());
             EXPECT_FALSE(core->Minimize2Tray);
             EXPECT_EQ(core->Opacity, 255);
             EXPECT_EQ(core->HideHint(), 2500);
             EXPECT_EQ(core->HintType(), htOff);
             EXPECT_TRUE(core->ShowLogOnError());
             EXPECT_TRUE(core->RamLog->ShowOnError);
             delete core;
         }},
        {"StoredSettings", [] {
             const QString data = Env("XDG_DATA_HOME") + "/VeloraTest/";
             QDir().mkpath(data);
             // CRLF line ends as in the INI. Any non-zero StartMinim, here 2, reads as true, and
             // ShowOnError=0 reaches the RamLog as well.
             ASSERT_TRUE(WriteFile(data + "VeloraTest.ini",
                                   "[AppData Settings]\r\nAutoStartUp=1\r\nStartMinim=2\r\nMinimize2Tray=0\r\n"
                                   "Opacity=100\r\nShowOnError=0\r\nHintType=2\r\nHideHint=1234\r\n"
                                   "LastFile=f.jpg\r\nLastFolder=/d/\r\n"));
             TAppDataCore* core = TAppDataCore::Create(QStringLiteral("VeloraTest"), QString(), true);
             EXPECT_TRUE(core->AutoStartUp);
             EXPECT_TRUE(core->StartMinim);
             EXPECT_FALSE(core->Minimize2Tray);
             EXPECT_EQ(core->Opacity, 100);
             EXPECT_FALSE(core->ShowLogOnError());
             EXPECT_FALSE(core->RamLog->ShowOnError);
             EXPECT_EQ(core->HintType(), htStatBar);
             EXPECT_EQ(core->HideHint(), 1234);
             EXPECT_EQ(core->LastFile, "f.jpg");
             EXPECT_EQ(core->LastUsedFolder(), "/d/");
             EXPECT_TRUE(core->UserPath.isEmpty());  // only the first-run defaults set it
             delete core;
         }},
        {"FailedSaveOnShutDownIsSwallowed", [] {
             TAppDataCore* core = TAppDataCore::Create(QStringLiteral("VeloraTest"), QString(), false);
             // A folder where the INI file should go: the write fails.
             ASSERT_TRUE(QDir().mkpath(TAppDataCore::IniFile() + "/x"));
             EXPECT_NO_THROW(delete core);
         }},
        {"Portable", [] {
             const QString prog = Env("VELORA_PROGRAM_DIR");
             // The parent writes portable.marker into the program folder before starting this
             // child. The data then goes beside the program, and nothing is created under
             // XDG_DATA_HOME.
             TAppDataCore* core = TAppDataCore::Create(QStringLiteral("VeloraTest"), QString(), false);
             EXPECT_TRUE(Portable);
             EXPECT_EQ(TAppDataCore::AppDataFolder(), prog);
             EXPECT_EQ(TAppDataCore::IniFile(), prog + "VeloraTest.ini");
             EXPECT_TRUE(core->RunningFirstTime());
             EXPECT_FALSE(QDir(Env("XDG_DATA_HOME") + "/VeloraTest").exists());
             // Decided once: removing the marker changes nothing now.
             QFile::remove(prog + "portable.marker");
             EXPECT_EQ(TAppDataCore::AppDataFolder(), prog);
             delete core;
         }},
        {"AllUsersFolder", [] {
             // XDG_DATA_DIRS: a missing folder, then a writable one.
             TAppDataCore* core = TAppDataCore::Create(QStringLiteral("VeloraTest"), QString(), false);
             // The parent sets this to the writable second entry of XDG_DATA_DIRS.
             const QString shared = Env("VELORA_SHARED_DIR");
             // With false the folder path is only worked out. With true it is also created, as the
             // two existence checks show.
             EXPECT_EQ(TAppDataCore::AppDataFolderAllUsers(false), shared + "/VeloraTest/");
             EXPECT_FALSE(QDir(shared + "/VeloraTest").exists());
             EXPECT_EQ(TAppDataCore::AppDataFolderAllUsers(true), shared + "/VeloraTest/");
             EXPECT_TRUE(QDir(shared + "/VeloraTest").exists());
             // With one missing and one relative entry, no shared folder qualifies, so the
             // per-user folder under XDG_DATA_HOME is returned. The variable is read again at this
             // call, so changing it here takes effect.
             qputenv("XDG_DATA_DIRS", "/nonexistent-velora-a:relative/b");
             EXPECT_EQ(TAppDataCore::AppDataFolderAllUsers(false), Env("XDG_DATA_HOME") + "/VeloraTest/");
             delete core;
         }},
        {"InvalidName", [] {
             try {
                 // The name is refused before anything is stored, so GetAppName and AppDataFolder
                 // still assert afterwards. The message joins "AppName" and the name with no
                 // space.
                 TAppDataCore::Create(QStringLiteral("Bad*Name"), QString(), false);
                 ADD_FAILURE();
             } catch (const EAssertionFailed& e) {
                 EXPECT_EQ(e.Message(), "Invalid characters in AppNameBad*Name");
             }
             try {
                 GetAppName();
                 ADD_FAILURE();
             } catch (const EAssertionFailed& e) {
                 EXPECT_EQ(e.Message(), "AppName is empty! Ensure TAppDataCore.Create was called.");
             }
             EXPECT_THROW(TAppDataCore::AppDataFolder(), EAssertionFailed);
         }},
        {"EmptyName", [] {
             try {
                 TAppDataCore::Create(QString(), QString(), false);
                 ADD_FAILURE();
             } catch (const EAssertionFailed& e) {
                 EXPECT_EQ(e.Message(), "AppName is empty!");
             }
         }},
        {"LogShortcuts", [] {
             // AppData is set by hand for this scenario and cleared before the delete, so the
             // global never points at a freed core.
             TAppDataCore* core = TAppDataCore::Create(QStringLiteral("VeloraTest"), QString(), true);
             AppData = core;
             core->LogVerb("v");
             core->LogHint("h");
             core->LogInfo("i");
             core->LogImpo("m");
             core->LogWarn("w");
             core->LogError("e");
             core->LogMsg("msg");
             core->LogBold("b");
             core->LogEmptyRow();
             TAbstractLogLines& l = *core->RamLog->Lines();
             // Nine calls give nine lines. LogMsg, LogBold and LogEmptyRow all log at lvInfos;
             // only the bold line has Bold set, and the empty row has an empty message.
             ASSERT_EQ(l.Count(), 9);
             const TLogVerbLvl levels[] = {lvVerbose, lvHints, lvInfos, lvImportant, lvWarnings, lvErrors, lvInfos, lvInfos, lvInfos};
             for (int i = 0; i < 9; ++i) EXPECT_EQ(l[i]->Level, levels[i]) << i;
             EXPECT_TRUE(l[7]->Bold);
             EXPECT_EQ(l[8]->Msg, "");
             core->SetShowLogOnError(true);
             EXPECT_TRUE(core->RamLog->ShowOnError);
             core->LogClear();
             EXPECT_EQ(l.Count(), 0);
             core->PopUpLogWindow();  // no observer: nothing happens
             AppData = nullptr;
             delete core;
         }},
        {"OverflowKeepsEveryLine", [] {
             TAppDataCore* core = TAppDataCore::Create(QStringLiteral("VeloraTest"), QString(), true);
             TRamLog& log = *core->RamLog;
             const QString data = TAppDataCore::AppDataFolder();
             // With a cap of three, the fourth line starts an overflow save: all four lines go to
             // LargeLogSave.logbin in the data folder, and the RAM log is left empty.
             log.SetMaxEntries(3);
             for (int i = 1; i <= 4; ++i) log.AddInfo(QStringLiteral("a%1").arg(i));
             EXPECT_EQ(log.Count(false, lvDebug), 0);
             // A separate log, used only to read saved files back.
             TRamLog check(false, nullptr, false);
             ASSERT_TRUE(check.LoadFromFile(data + "LargeLogSave.logbin"));
             EXPECT_EQ(check.GetAsText(), "a1\r\na2\r\na3\r\na4");
             // A second overflow keeps the first file under a number.
             for (int i = 1; i <= 4; ++i) log.AddInfo(QStringLiteral("b%1").arg(i));
             ASSERT_TRUE(check.LoadFromFile(data + "LargeLogSave.logbin"));
             EXPECT_EQ(check.GetAsText(), "b1\r\nb2\r\nb3\r\nb4");
             // The earlier overflow file now carries the number 001.
             ASSERT_TRUE(check.LoadFromFile(data + "LargeLogSave_001.logbin"));
             EXPECT_EQ(check.GetAsText(), "a1\r\na2\r\na3\r\na4");
             // A failed overflow save puts the lines back.
             ASSERT_TRUE(QDir(data).removeRecursively());
             // The data folder is removed and a plain file written at its path without the
             // trailing slash, so every save into it fails.
             ASSERT_TRUE(WriteFile(data.chopped(1), "a file where the folder was"));
             for (int i = 1; i <= 4; ++i) log.AddInfo(QStringLiteral("c%1").arg(i));
             // After the failed save, all four lines are back in RAM in their order.
             EXPECT_EQ(log.GetAsText(), "c1\r\nc2\r\nc3\r\nc4");
             // The retry waits one save interval; later lines stay behind the old ones.
             log.AddInfo("c5");
             // c5 is added behind them instead of starting another save, since the retry interval
             // has not passed.
             EXPECT_EQ(log.Count(false, lvDebug), 5);
             delete core;
         }},
        {"OverflowFilesAndUnsavedLinesStayBounded", [] {
             TAppDataCore* core = TAppDataCore::Create(QStringLiteral("VeloraTest"), QString(), true);
             TRamLog& log = *core->RamLog;
             const QString data = TAppDataCore::AppDataFolder();
             log.SetMaxEntries(1);
             log.SetSaveInterval(1);
             // 13 overflows: the newest file and the 9 before it stay.
             for (int i = 1; i <= 26; ++i) log.AddInfo(QStringLiteral("o%1").arg(i));
             // Name order lists the unnumbered file first, because '.' sorts before '_'.
             const QStringList files = QDir(data).entryList({"LargeLogSave*.logbin"}, QDir::Files, QDir::Name);
             EXPECT_EQ(files.join(' ').toStdString(),
                       "LargeLogSave.logbin LargeLogSave_004.logbin LargeLogSave_005.logbin LargeLogSave_006.logbin "
                       "LargeLogSave_007.logbin LargeLogSave_008.logbin LargeLogSave_009.logbin LargeLogSave_010.logbin "
                       "LargeLogSave_011.logbin LargeLogSave_012.logbin");
             TRamLog check(false, nullptr, false);
             ASSERT_TRUE(check.LoadFromFile(data + "LargeLogSave_004.logbin"));
             EXPECT_EQ(check.GetAsText(), "o7\r\no8");
             ASSERT_TRUE(check.LoadFromFile(data + "LargeLogSave.logbin"));
             EXPECT_EQ(check.GetAsText(), "o25\r\no26");

             // While the overflow file cannot be written: at most 2 x MaxEntries
             // lines, the oldest dropped and counted on one line.
             log.SetMaxEntries(3);
             ASSERT_TRUE(QDir(data).removeRecursively());
             ASSERT_TRUE(WriteFile(data.chopped(1), "a file where the folder was"));
             const QString note = QStringLiteral("%1 older log lines were dropped: the log could not be saved to its overflow file.");
             // 20 lines with room for six: the note counts the 15 dropped lines d1 to d15, and d16
             // to d20 follow it. The note is the only line at warning level.
             for (int i = 1; i <= 20; ++i) {
                 log.AddInfo(QStringLiteral("d%1").arg(i));
                 EXPECT_LE(log.Count(false, lvDebug), 6) << i;
             }
             TAbstractLogLines& l = *log.Lines();
             ASSERT_EQ(l.Count(), 6);
             EXPECT_EQ(l[0]->Msg, note.arg(15));
             EXPECT_EQ(l[0]->Level, lvWarnings);
             EXPECT_EQ(log.GetAsText(), note.arg(15) + "\r\nd16\r\nd17\r\nd18\r\nd19\r\nd20");
             EXPECT_EQ(log.Count(true, lvWarnings), 1);

             // Once the file can be written again the note goes with the lines.
             ASSERT_TRUE(QFile::remove(data.chopped(1)));
             ASSERT_TRUE(QDir().mkpath(data));
             // With the folder back and the interval over, d21 starts a successful overflow. The
             // note and all six lines plus d21 go to the file, and RAM is emptied.
             QThread::msleep(1100);  // the retry waits one save interval
             log.AddInfo("d21");
             EXPECT_EQ(log.Count(false, lvDebug), 0);
             ASSERT_TRUE(check.LoadFromFile(data + "LargeLogSave.logbin"));
             EXPECT_EQ(check.GetAsText(), note.arg(15) + "\r\nd16\r\nd17\r\nd18\r\nd19\r\nd20\r\nd21");
             delete core;
         }},
        {"OverflowFromWorkerKeepsRecordsUntilRefresh", [] {
             TAppDataCore* core = TAppDataCore::Create(QStringLiteral("VeloraTest"), QString(), true);
             // Populate takes the current lines under the list's lock. At the next call it checks
             // that the lines it took still have their text, so it fails if an overflow freed a
             // line it still holds.
             struct Obs : ILogObserver {
                 std::vector<PLogLine> Held;
                 TRamLog* Log = nullptr;
                 int N = 0;
                 void Populate() override
                 {
                     ++N;
                     for (PLogLine p : Held) EXPECT_FALSE(p->Msg.isEmpty());  // still alive
                     Held.clear();
                     Log->Lines()->ForEachLocked([&](PLogLine p) { Held.push_back(p); });
                 }
                 void PopUpWindow() override {}
             };
             auto obs = std::make_shared<Obs>();
             obs->Log = core->RamLog;
             core->RamLog->SetMaxEntries(3);
             core->RamLog->AddInfo("one");
             core->RamLog->AddInfo("two");
             core->RamLog->RegisterLogObserver(obs);  // holds "one", "two" after this
             core->RamLog->AddInfo("three");
             // A line added on the main thread refreshes the observer at once, so it holds all
             // three lines.
             EXPECT_EQ(obs->Held.size(), 3u);
             // "four" from the worker overflows the three-line log, leaving only "five". The lines
             // the observer took before the overflow must stay valid until its next refresh.
             std::thread([&] { core->RamLog->AddInfo("four"); core->RamLog->AddInfo("five"); }).join();
             EXPECT_EQ(core->RamLog->Count(false, lvDebug), 1);  // "five"
             // Five rounds of event handling let the refreshes posted from the worker arrive.
             // After them Populate has run twice in all and holds only "five".
             for (int i = 0; i < 5; ++i) ProcessPendingEvents();
             EXPECT_EQ(obs->N, 2);
             EXPECT_EQ(obs->Held.size(), 1u);
             delete core;
         }},
        {"PeriodicSave", [] {
             // The interval runs on the real clock: "not yet" is checked only
             // where the clock shows that the interval is not over (a busy
             // machine may stall for longer than it).
             QElapsedTimer sinceCreate;
             sinceCreate.start();
             TAppDataCore* core = TAppDataCore::Create(QStringLiteral("VeloraTest"), QString(), false);
             TRamLog& log = *core->RamLog;
             const QString file = TAppDataCore::AppDataFolder() + "PeriodicLogSave.logbin";
             // A one-second interval. "first" is saved only once that second has passed, so the
             // file is missing while less than a second has gone by since creation.
             log.SetSaveInterval(1);
             log.AddInfo("first");
             if (sinceCreate.elapsed() < 1000)
                 EXPECT_FALSE(QFile::exists(file));
             // Sleeping past the interval makes "second" start a periodic save of both lines to
             // PeriodicLogSave.logbin.
             QThread::msleep(1100);
             QElapsedTimer sinceSave;
             sinceSave.start();
             log.AddInfo("second");
             ASSERT_TRUE(QFile::exists(file));
             TRamLog check(false, nullptr, false);
             ASSERT_TRUE(check.LoadFromFile(file));
             EXPECT_EQ(check.GetAsText(), "first\r\nsecond");
             log.AddInfo("third");  // within the interval: not rewritten
             if (sinceSave.elapsed() < 1000) {
                 ASSERT_TRUE(check.LoadFromFile(file));
                 EXPECT_EQ(check.Count(false, lvDebug), 2);
             }
             delete core;
         }},
    };
    return s;
}

// Runs during static initialisation, so the scenarios are known before main. They register only
// inside a child.
const bool kRegistered = RegisterChildScenarios("CoreChild", kChildVar, Scenarios);

/* --------------------------------------------------------------- parent */

class CoreInOwnProcess : public ::testing::Test {
protected:
    // Ends each test at once if the child program folder could not be prepared.
    void SetUp() override { ASSERT_TRUE(FProg.Valid()); }

    // Runs one scenario in a new child process with extraEnv added to its environment. The output
    // is kept so a test can search the messages the child printed.
    void ExpectPasses(const char* scenario, const std::map<QString, QString>& extraEnv = {})
    {
        const ChildRun r = FProg.Run(scenario, extraEnv);
        EXPECT_TRUE(r.Passed()) << r.Output.toStdString();
        FLastOutput = r.Output;
    }

    // A new fixture, and so a new ChildProgram, is built for each test.
    ChildProgram FProg{"CoreChild", kChildVar};
    QString FLastOutput;
};

TEST_F(CoreInOwnProcess, FirstRunDefaultsFoldersAndOneInstance) { ExpectPasses("FirstRun"); }

TEST_F(CoreInOwnProcess, ExistingIniWithoutKeysGivesLoadDefaults) { ExpectPasses("ExistingIniWithoutKeys"); }

TEST_F(CoreInOwnProcess, StoredSettingsAreRead) { ExpectPasses("StoredSettings"); }

TEST_F(CoreInOwnProcess, FailedSaveOnShutDownIsLoggedAndSwallowed)
{
    ExpectPasses("FailedSaveOnShutDownIsSwallowed");
    // The failed save shows up in the child's output and is not thrown.
    EXPECT_TRUE(FLastOutput.contains("TAppDataCore: saving the settings failed: ")) << FLastOutput.toStdString();
}

TEST_F(CoreInOwnProcess, PortableMarkerPutsDataBesideTheProgram)
{
    // The marker must exist before the child starts, because the portable choice is made when the
    // core is constructed.
    ASSERT_TRUE(WriteFile(FProg.ProgramDir() + "portable.marker", ""));
    ExpectPasses("Portable");
}

TEST_F(CoreInOwnProcess, AllUsersFolderIsTheFirstWritableDataDir)
{
    const QString shared = FProg.Home() + "/shared";
    QDir().mkpath(shared);
    // The first XDG_DATA_DIRS entry does not exist, so the second, created just above, is the one
    // chosen.
    ExpectPasses("AllUsersFolder", {{"XDG_DATA_DIRS", "/nonexistent-velora:" + shared},
                                    {"VELORA_SHARED_DIR", shared}});
}

TEST_F(CoreInOwnProcess, InvalidOrEmptyNameAsserts)
{
    // Each scenario runs in its own child, so the failed Create in the first leaves nothing behind
    // for the second.
    ExpectPasses("InvalidName");
    ExpectPasses("EmptyName");
}

TEST_F(CoreInOwnProcess, LogShortcutsForwardToTheLog) { ExpectPasses("LogShortcuts"); }

TEST_F(CoreInOwnProcess, OverflowSavesKeepEveryLine)
{
    ExpectPasses("OverflowKeepsEveryLine");
    // The failed overflow save in the scenario's third step reports its reason on the child's
    // output after this prefix.
    EXPECT_TRUE(FLastOutput.contains("TRamLog: Overflow save (file create) failed: ")) << FLastOutput.toStdString();
}

TEST_F(CoreInOwnProcess, OverflowFilesAndUnsavedLinesStayBounded) { ExpectPasses("OverflowFilesAndUnsavedLinesStayBounded"); }

TEST_F(CoreInOwnProcess, OverflowFromWorkerKeepsRecordsUntilRefresh)
{
    ExpectPasses("OverflowFromWorkerKeepsRecordsUntilRefresh");
}

TEST_F(CoreInOwnProcess, PeriodicSave) { ExpectPasses("PeriodicSave"); }

}  // namespace
