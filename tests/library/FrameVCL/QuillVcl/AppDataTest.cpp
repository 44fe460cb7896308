// The application object, the base form and the log window. The
// application object exists once per process, so every scenario runs in a
// child process of its own (tests/support/ChildProcess.h); the single-
// instance hand-off and SIGTERM run between real processes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <QThread>
#include <QToolTip>
#include <QUrl>
#include <csignal>

#include "Platform/Registry.h"
#include "Platform/SingleInstance.h"
#include "QuillCore/INIFile.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/LogFilter.h"
#include "QuillVcl/Common/LogViewer.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/LogForm.h"
#include "support/ChildProcess.h"
#include "support/EnvGuard.h"
#include "support/ErrorOf.h"
#include "support/RecordingDialogs.h"
#include "support/WaitUntil.h"

namespace {

// Marks a process as a scenario child. The scenario table below and ChildProgram in the fixture
// are both given this same name, so the parent and the child agree on it.
const char* const kChildVar = "VELORA_APP_CHILD";

// Reads the variables the parent hands to each child, such as VELORA_OUT, the file the child
// reports to.
QString Env(const char* name) { return qEnvironmentVariable(name); }

// Returns an empty string when the file cannot be opened, so a missing INI or output file reads as
// holding nothing rather than failing the test.
QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Children report their progress through this file, and the parent polls it in WaitForLine. If the
// file cannot be opened, the line is dropped.
void AppendLine(const QString& path, const QString& line)
{
    QFile f(path);
    if (f.open(QIODevice::Append)) f.write((line + "\n").toUtf8());
}

// Events of the test windows, in order.
QStringList& Events()
{
    // One list per process. Each scenario runs in its own child, so the list starts empty, and the
    // scenarios clear it between steps.
    static QStringList e;
    return e;
}

// Form that appends each lifecycle hook it receives to Events(), prefixed with its object name, so
// scenarios can check which hooks ran and in what order.
class TTestForm : public TQuillForm {
public:
    explicit TTestForm(QWidget* Owner = nullptr) : TQuillForm(Owner)
    {
        // TTestMain's constructor also passes through here before renaming itself. That makes the
        // first plain form after the main form frmTest2 and the next frmTest3, the sections the
        // scenario pre-writes before creating them.
        setObjectName(QStringLiteral("frmTest%1").arg(++Made));
        resize(300, 200);
    }
    // DoDestroy runs while the object is still a TTestForm, so virtual calls made from it reach
    // these overrides. Once the destructor has passed into the base, they would no longer reach
    // them.
    ~TTestForm() override { DoDestroy(); }
    // "(init)" would show that the global Initializing flag was still set during
    // post-initialization. The first scenario expects plain "frmMain.post".
    void FormPostInitialize() override { Events().append(objectName() + ".post" + (Initializing ? "(init)" : "")); }
    void FormPreRelease() override { Events().append(objectName() + ".prerelease"); }
    // Calls the base after recording so the INI section is really written. The IniHasSection
    // checks depend on this.
    void SaveForm() override
    {
        Events().append(objectName() + ".save");
        TQuillForm::SaveForm();
    }
    void FormDestroy() override { Events().append(objectName() + ".destroy"); }
    using TQuillForm::CloseQuery;
    using TQuillForm::DoClose;
    // Counter behind the frmTestN names, shared by every TTestForm and TTestMain in the process.
    static inline int Made = 0;
};

// Hooks only: its destructor leaves the steps to the base.
class TBareForm : public TQuillForm {
public:
    using TQuillForm::TQuillForm;
    // Unlike TTestForm, its SaveForm does not call the base, so it only records the call.
    void FormPreRelease() override { Events().append(objectName() + ".prerelease"); }
    void SaveForm() override { Events().append(objectName() + ".save"); }
    void FormDestroy() override { Events().append(objectName() + ".destroy"); }
};

// Main window of the scenarios. It is 500x300, so a centred 300x200 child lands at ((500-300)/2,
// (300-200)/2) = (100, 50).
class TTestMain : public TTestForm {
public:
    explicit TTestMain(QWidget* Owner = nullptr) : TTestForm(Owner)
    {
        setObjectName(QStringLiteral("frmMain"));
        resize(500, 300);
    }
};

TAppData* NewApp()
{
    // The main caption shows only "v1.2.3" of this four-part version.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3.4"));
    // Creates the process's single application object, which is also published as the global
    // AppData. A second call raises.
    return CreateAppData(QStringLiteral("VeloraTest"), QStringLiteral("VeloraTestWnd"), true);
}

// Plain text search for the "[section]" header in the application's INI file.
bool IniHasSection(const QString& section) { return ReadText(TAppDataCore::IniFile()).contains("[" + section + "]"); }

/* ------------------------------------------------------------ scenarios */

const ChildScenarioMap& Scenarios()
{
    // Scenario name mapped to a body that runs inside a child process. The parent tests below pick
    // one by name, and each body ends with FreeAppData.
    static const ChildScenarioMap s = {
        {"FormsBeforeAndAfterTheMainForm", [] {
             TAppData* app = NewApp();
             EXPECT_EQ(AppData, app);
             EXPECT_EQ(ErrorOf([] { NewApp(); }), "AppData already created! Only one instance allowed (Singleton).");
             TTestForm* early = nullptr;
             // Creating an ordinary form before the main form raises, and the form pointer stays
             // unset.
             EXPECT_EQ(ErrorOf([&] { app->CreateForm(early, false, asNone); }),
                       "Probably you forgot to create the main form with AppData.CreateMainForm!");
             // Only the fixed opening of the message is compared.
             EXPECT_EQ(ErrorOf([] { TAppData::RaiseIfStillInitializing(); }).left(37), "Application not properly initialized.");
             // An opacity below 255 gives the main form alpha blending at that value. It is set
             // back to 255 before the later forms, which then get none.
             app->Opacity = 254;
             TTestMain* main = nullptr;
             app->CreateMainForm(main, false, true, asPosOnly);
             EXPECT_EQ(ApplicationMainForm(), main);
             EXPECT_TRUE(main->AlphaBlend());
             EXPECT_EQ(main->AlphaBlendValue(), 254);
             EXPECT_EQ(main->windowTitle(), "VeloraTest v1.2.3");  // MainFormCaption without extra text
             TQuillForm::MainFormCaption("Doc");
             EXPECT_EQ(main->windowTitle(), "VeloraTest v1.2.3 - Doc");
             EXPECT_EQ(ErrorOf([&] { app->CreateMainForm(main, false, true, asPosOnly); }), "MainForm already exists!");
             // The post-initialization of the main form waits for the loop.
             EXPECT_TRUE(Initializing);
             EXPECT_FALSE(Events().contains("frmMain.post"));
             // Post-initialization is queued to the event loop. WaitUntil processes events until
             // the hook has run.
             WaitUntil([] { return Events().contains("frmMain.post"); });
             EXPECT_EQ(Events(), QStringList{"frmMain.post"});  // the flag was cleared first
             EXPECT_FALSE(Initializing);
             Events().clear();

             app->Opacity = 255;
             // asNone: neither loaded nor saved.
             {
                 // Pre-writes a position under the name the next form will get, so the asNone form
                 // can prove it ignores it. The block ends the writer before the form is created.
                 TIniFileEx ini("frmTest2", TAppDataCore::IniFile());
                 ini.Write(QString("Left"), 40);
                 ini.Write(QString("Top"), 50);
             }
             TTestForm* none = nullptr;
             app->CreateForm(none, true, asNone);
             EXPECT_FALSE(none->AlphaBlend());
             EXPECT_NE(none->pos(), QPoint(40, 50));
             // After initialization, post-initialization runs during CreateForm itself, not later.
             EXPECT_EQ(Events(), QStringList{"frmTest2.post"});  // inside the creation
             none->close();
             // A close alone runs the pre-release hook but neither a save nor the destroy hook.
             EXPECT_EQ(Events(), (QStringList{"frmTest2.post", "frmTest2.prerelease"}));
             // asUndefined: loaded, never saved.
             {
                 TIniFileEx ini("frmTest3", TAppDataCore::IniFile());
                 ini.Write(QString("Left"), 60);
                 ini.Write(QString("Top"), 70);
             }
             Events().clear();
             TTestForm* undefined = nullptr;
             app->CreateForm(undefined, true, asUndefined);
             EXPECT_EQ(undefined->pos(), QPoint(60, 70));
             undefined->close();
             TQuillForm::Free(undefined);
             EXPECT_EQ(Events(), (QStringList{"frmTest3.post", "frmTest3.prerelease", "frmTest3.destroy"}));
             // No "Width=300" line means no 300-wide test form wrote its size.
             EXPECT_FALSE(ReadText(TAppDataCore::IniFile()).contains("Width=300"));

             // Parented: a child of the owner, centred, never at a negative offset.
             main->resize(500, 300);
             TTestForm* child = nullptr;
             // Child of main rather than its own window, centred at (100, 50) as traced at
             // TTestMain.
             app->CreateForm(child, true, asNone, main, true);
             EXPECT_EQ(child->parentWidget(), main);
             EXPECT_FALSE(child->isWindow());
             EXPECT_EQ(child->pos(), QPoint(100, 50));
             TTestForm* big = new TTestForm();
             big->resize(900, 900);
             big->setParent(main, Qt::Widget);
             // A 900x900 form inside 500x300 would centre at (-200, -300). Both offsets are
             // clamped to 0.
             CenterChild(big, main);
             EXPECT_EQ(big->pos(), QPoint(0, 0));
             delete big;

             // Save once: refused close saves, a later close does not.
             Events().clear();
             TTestForm* refusing = nullptr;
             app->CreateForm(refusing, true, asPosOnly);
             refusing->OnCloseQuery = [] { return false; };
             // The first close is refused, but it already saves. The second close succeeds and
             // must not save again, so the count stays 1.
             EXPECT_FALSE(refusing->close());
             EXPECT_TRUE(refusing->isVisible());
             refusing->OnCloseQuery = nullptr;
             EXPECT_TRUE(refusing->close());
             const QString name = refusing->objectName();
             EXPECT_EQ(Events().count(name + ".save"), 1);
             EXPECT_TRUE(IniHasSection(name));
             // caHide: the close itself does not save; destruction does.
             Events().clear();
             TTestForm* hiding = nullptr;
             app->CreateForm(hiding, true, asPosOnly);
             const QString hname = hiding->objectName();
             TCloseAction action = caHide;
             // DoClose is reachable through the using-declaration in TTestForm. With caHide, the
             // close path runs without a save.
             hiding->DoClose(action);
             EXPECT_EQ(Events().count(hname + ".save"), 0);
             // Two dropped files: the caption shows the second.
             QMimeData mime;
             mime.setUrls({QUrl::fromLocalFile("/pics/one.jpg"), QUrl::fromLocalFile("/pics/two words.png")});
             // Straight to the window, as the platform's drop target receives it.
             QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
             // The cast reaches the public QObject::event, while QWidget's is protected. Virtual
             // dispatch still delivers the event to the form's own handler.
             static_cast<QObject*>(hiding)->event(&enter);
             EXPECT_TRUE(enter.isAccepted());
             QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
             static_cast<QObject*>(hiding)->event(&drop);
             // Of the two dropped paths, the caption shows the second, with its space kept as is.
             EXPECT_EQ(hiding->windowTitle(), "/pics/two words.png");
             TQuillForm::Free(hiding);
             // After the caHide close, freeing the form runs the save between pre-release and
             // destroy.
             EXPECT_EQ(Events(), (QStringList{hname + ".post", hname + ".prerelease", hname + ".save", hname + ".destroy"}));

             // Modal windows come up modal without a nested loop.
             TTestForm* modal = nullptr;
             // CreateFormModal returns with the form shown and application-modal, so the scenario
             // continues without an exec loop.
             app->CreateFormModal(modal, asNone, nullptr);
             EXPECT_TRUE(modal->isVisible());
             EXPECT_EQ(modal->windowModality(), Qt::ApplicationModal);
             modal->close();
             TTestForm* centred = app->CreateFormModalCentered<TTestForm>();
             EXPECT_TRUE(centred->isModal());
             centred->close();

             // Freed with its owner: the derived steps run, whatever the owner is.
             for (const bool formOwner : {false, true}) {
                 Events().clear();
                 // With a TQuillForm owner, the owner is set to asNone so that only the bare
                 // form's save is expected. Deleting the owner deletes the bare form as its Qt
                 // child.
                 QWidget* owner = formOwner ? new TTestForm() : new QWidget();
                 if (formOwner) static_cast<TQuillForm*>(owner)->SetAutoState(asNone);
                 auto* bare = new TBareForm(owner, asPosOnly);
                 bare->setObjectName("frmBare");
                 delete owner;
                 EXPECT_TRUE(Events().contains("frmBare.prerelease") && Events().contains("frmBare.save") &&
                             Events().contains("frmBare.destroy"))
                     << "form owner " << formOwner << ": " << Events().join(' ').toStdString();
             }

             // Autostart of a program named Tool.
             EXPECT_TRUE(TAppData::RunFileAtStartUp("/opt/velora tools/Tool", true));
             // The entry sits under XDG_CONFIG_HOME/autostart, named after the program's file
             // name. Its Exec path is quoted because it contains a space.
             const QString desktop = Env("XDG_CONFIG_HOME") + "/autostart/Tool.desktop";
             EXPECT_TRUE(ReadText(desktop).contains("Exec=\"/opt/velora tools/Tool\"")) << ReadText(desktop).toStdString();
             EXPECT_TRUE(TAppData::RunFileAtStartUp("/opt/velora tools/Tool", false));
             EXPECT_FALSE(QFile::exists(desktop));
             FreeAppData();
             // FreeAppData also resets the global AppData.
             EXPECT_EQ(AppData, nullptr);
         }},
        {"FirstRunWritesRegistry", [] {
             TAppData* app = NewApp();
             // ASSERT, because the registry values are only expected on a first run.
             ASSERT_TRUE(app->RunningFirstTime());
             TTestMain* main = nullptr;
             app->CreateMainForm(main, false, false, asPosOnly);
             const QString key = "Software\\Brixwell\\VeloraTest";
             const QString un = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VeloraTest";
             // The Read*Folder helpers below return the same folders the first run stored.
             EXPECT_EQ(RegStore::ReadString(key, "App data path"), TAppDataCore::AppDataFolder());
             EXPECT_EQ(RegStore::ReadString(key, "Install path"), TAppDataCore::AppFolder());
             EXPECT_EQ(RegStore::ReadString(un, "DisplayName"), "VeloraTest");
             EXPECT_EQ(RegStore::ReadString(un, "UninstallString"), TAppDataCore::AppFolder() + "Uninstall.exe");
             EXPECT_EQ(TAppData::ReadAppDataFolder("VeloraTest"), TAppDataCore::AppDataFolder());
             EXPECT_EQ(TAppData::ReadInstallationFolder("VeloraTest"), TAppDataCore::AppFolder());
             FreeAppData();
         }},
        {"SecondRunWritesNoRegistry", [] {
             TAppData* app = NewApp();
             // The parent runs this right after FirstRunWritesRegistry in the same home, with the
             // registry store deleted, so the second run is not a first run.
             ASSERT_FALSE(app->RunningFirstTime());
             TTestMain* main = nullptr;
             app->CreateMainForm(main, false, false, asPosOnly);
             EXPECT_FALSE(RegStore::KeyExists("Software\\Brixwell\\VeloraTest"));
             // The store file must not even be recreated.
             EXPECT_FALSE(QFile::exists(RegStore::FilePath()));
             FreeAppData();
         }},
        {"MainClosedBeforePostInitSavesNothing", [] {
             TAppData* app = NewApp();
             TTestMain* main = nullptr;
             app->CreateMainForm(main, false, true, asPosOnly);
             // Closed and freed before the posted post-initialization ran.
             main->close();
             // Both the close and an explicit SaveFormState come before the queued
             // post-initialization. While Initializing holds, neither writes the section.
             main->SaveFormState();
             EXPECT_TRUE(Initializing);
             FreeAppData();
             EXPECT_FALSE(Events().contains("frmMain.post"));
             EXPECT_FALSE(Events().contains("frmMain.save"));
             EXPECT_TRUE(Events().contains("frmMain.destroy"));
             EXPECT_TRUE(RecordingDialogs::Instance().Boxes.isEmpty());  // not a development machine
             EXPECT_FALSE(IniHasSection("frmMain"));
         }},
        {"LogWindow", [] {
             TAppData* app = NewApp();
             TTestMain* main = nullptr;
             app->CreateMainForm(main, false, true, asPosOnly);
             // LogWindow returns the log form without showing it, while FormLog below shows it.
             TfrmRamLog* log = app->LogWindow();  // made by CreateMainForm
             ASSERT_NE(log, nullptr);
             EXPECT_NE(static_cast<QWidget*>(log), ApplicationMainForm());
             EXPECT_EQ(log->parent(), nullptr);
             EXPECT_EQ(log->windowTitle(), "Log");
             // The log form takes the same Opacity as the forms created by the application object.
             EXPECT_EQ(log->AlphaBlendValue(), app->Opacity);  // the shared settings apply to it too
             // Fresh INI: date and time, scroll down, lvHints, show on error.
             EXPECT_TRUE(log->Log->ShowDate());
             EXPECT_TRUE(log->Log->ShowTime());
             EXPECT_TRUE(log->Log->AutoScroll());
             EXPECT_EQ(log->Log->Verbosity(), lvHints);
             EXPECT_TRUE(log->chkShowDate->isChecked());
             EXPECT_TRUE(log->chkLogOnError->isChecked());
             EXPECT_TRUE(app->RamLog->ShowOnError);
             EXPECT_EQ(log->LogFilter->Verbosity(), lvHints);
             EXPECT_EQ(log->Log->RamLog(), app->RamLog);
             // Created hidden; the second read shows it.
             EXPECT_TRUE(log->isHidden());
             EXPECT_EQ(app->FormLog(), log);
             EXPECT_TRUE(log->isVisible());
             // Closing hides it; the next warning brings it back.
             EXPECT_TRUE(log->close());
             EXPECT_TRUE(log->isHidden());
             app->LogInfo("just info");
             EXPECT_TRUE(log->isHidden());
             app->LogWarn("a warning");
             EXPECT_TRUE(log->isVisible());
             // At least the info row and the warning row pass the filter.
             EXPECT_GE(log->Log->FilteredRowCount(), 2);
             // The warning is painted in its colour.
             log->resize(760, 320);
             Pump(200);
             const QImage shot = log->grab().toImage();
             // Setting VELORA_SHOT saves the grab to that path for inspection.
             if (!Env("VELORA_SHOT").isEmpty()) shot.save(Env("VELORA_SHOT"));
             bool orange = false;
             for (int y = 0; y < shot.height() && !orange; ++y)
                 for (int x = 0; x < shot.width() && !orange; ++x) {
                     const QColor c = shot.pixelColor(x, y);
                     // Any one pixel with red above 220, green between 91 and 149 and blue below
                     // 40 counts as the warning colour.
                     orange = c.red() > 220 && c.green() > 90 && c.green() < 150 && c.blue() < 40;
                 }
             EXPECT_TRUE(orange);
             // The settings are saved when the application object goes.
             log->chkShowDate->setChecked(false);
             log->Log->SetVerbosity(lvWarnings);
             // Waits for initialization to end before freeing. The MainClosedBeforePostInit
             // scenario shows that nothing is saved while Initializing holds.
             WaitUntil([] { return !Initializing; });
             FreeAppData();
             TIniFileEx ini("Log Settings", TAppDataCore::IniFile());
             EXPECT_FALSE(ini.Read(QString("ShowDate"), true));
             EXPECT_TRUE(ini.Read(QString("ShowTime"), false));
             EXPECT_EQ(ini.Read(QString("Verbosity"), 0), int(lvWarnings));
             // The log form's own geometry is saved under its object name.
             EXPECT_TRUE(IniHasSection("frmRamLog"));
         }},
        {"ShutDownOrder", [] {
             TAppData* app = NewApp();
             TTestMain* main = nullptr;
             app->CreateMainForm(main, false, true, asPosOnly);
             WaitUntil([] { return !Initializing; });
             TTestForm *a = nullptr, *b = nullptr;
             app->CreateForm(a, false, asPosOnly);
             app->CreateForm(b, false, asPosOnly);
             const QString aName = a->objectName(), bName = b->objectName();
             Events().clear();
             // Queued with delay 0, so the close runs only once Run has entered the loop.
             QTimer::singleShot(0, main, [main] { main->close(); });
             app->Run();
             // The windows go newest first, each saving once.
             QStringList destroys;
             for (const QString& e : Events())
                 if (e.endsWith(".destroy")) destroys.append(e);
             // Creation order was main, a, b, so newest first means b, a, main.
             EXPECT_EQ(destroys, (QStringList{bName + ".destroy", aName + ".destroy", "frmMain.destroy"}))
                 << Events().join(",").toStdString();
             EXPECT_EQ(Events().count("frmMain.save"), 1);
             EXPECT_TRUE(app->OwnedForms().isEmpty());
             FreeAppData();
             EXPECT_TRUE(IniHasSection("frmMain"));
         }},
        {"SigTermSavesOnce", [] {
             TAppData* app = NewApp();
             TTestMain* main = nullptr;
             app->CreateMainForm(main, false, true, asPosOnly);
             WaitUntil([] { return !Initializing; });
             AppendLine(Env("VELORA_OUT"), "ready");
             // The parent sends SIGTERM after it reads "ready". Run must return so the save count
             // can be checked.
             app->Run();  // until SIGTERM
             EXPECT_EQ(Events().count("frmMain.save"), 1) << Events().join(",").toStdString();
             FreeAppData();
             EXPECT_TRUE(IniHasSection("frmMain"));
         }},
        {"HandOffFirst", [] {
             TAppData* app = NewApp();
             // Nothing else is registered under this test's own XDG_RUNTIME_DIR.
             ASSERT_FALSE(app->InstanceRunning());
             TTestMain* main = nullptr;
             app->CreateMainForm(main, false, true, asPosOnly);
             // Minimised, so each message can show whether handling it restored the window.
             main->showMinimized();
             const QString out = Env("VELORA_OUT");
             auto original = app->InstanceServer()->OnMessage;
             // Wraps the server's handler. Before each message it minimises the window again, so
             // each reported line shows the restore for that message alone. It then writes tag,
             // data length and result, but only from a replaced Taken callback that first runs the
             // original one.
             app->InstanceServer()->OnMessage = [&, original](THandOffMessage& m) {
                 main->showMinimized();
                 original(m);
                 // Restored only once taken: when the second start heard the answer.
                 const QString line = QStringLiteral("tag=%1 len=%2 result=%3").arg(m.Tag).arg(m.Data.size()).arg(m.Result);
                 m.Taken = [&, taken = m.Taken, line] {
                     if (taken) taken();
                     AppendLine(out, line + QStringLiteral(" restored=%1").arg(!main->isMinimized()));
                 };
             };
             // A handed-off file name arrives through InstanceData. Quitting ends Run, so the
             // parent's final Finish sees this child exit.
             QObject::connect(app, &TAppData::InstanceData, [&](const QString& file) {
                 AppendLine(out, "open " + file);
                 QCoreApplication::quit();
             });
             // A zero-delay timer fires only once Run's loop is running, so "listening" tells the
             // parent that messages can be answered.
             QTimer::singleShot(0, [&] { AppendLine(out, "listening"); });
             app->Run();
             FreeAppData();
         }},
        {"HintHidePause", [] {
             TAppData* app = NewApp();
             TTestMain* main = nullptr;
             app->CreateMainForm(main, false, true, asNone);
             WaitUntil([] { return !Initializing; });
             QWidget tipped;
             tipped.setToolTip("A short hint");
             tipped.resize(100, 40);
             tipped.show();
             WaitUntil([&] { return tipped.isVisible(); });
             struct Case {
                 const char* Name;
                 THintType Type;
                 int Pause;
                 bool Shown;
             };
             // Qt alone keeps a short tip up for 10 s.
             const Case cases[] = {
                 {"tool tips, a short pause", htTooltips, 500, true},
                 {"hints off", htOff, 500, false},
             };
             for (const Case& c : cases) {
                 // Hint type and hide pause are set before each tooltip request.
                 app->SetHintType(c.Type);
                 app->SetHideHint(c.Pause);
                 // A synthetic help event at (5, 5) asks the widget to show its tooltip.
                 QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), tipped.mapToGlobal(QPoint(5, 5)));
                 QApplication::sendEvent(&tipped, &help);
                 // Seen at once or soon: the pause may be over before a busy
                 // machine's next look; a tip that must not come gets a second.
                 const bool shown = QToolTip::isVisible() ||
                                    WaitUntil([] { return QToolTip::isVisible(); }, c.Shown ? kEventLimitMs : 1000);
                 EXPECT_EQ(shown, c.Shown) << c.Name;
                 // With a 500 ms pause, the shown tip must vanish well inside the limit, far
                 // sooner than the 10 s Qt alone would keep it.
                 EXPECT_TRUE(WaitUntil([] { return !QToolTip::isVisible(); }, kEventLimitMs)) << c.Name << ": hidden after the pause";
             }
             FreeAppData();
         }},
        {"HandOffSecond", [] {
             TAppData* app = NewApp();
             // The second instance must find the one started by HandOffFirst.
             ASSERT_TRUE(app->InstanceRunning());
             const QStringList args = QCoreApplication::arguments();
             // Hands over the last argument, trimmed, or an empty text when started without one.
             app->ResurrectInstance(args.size() > 1 ? args.last().trimmed() : QString());
             FreeAppData();
         }},
    };
    return s;
}

// Registers the table under "AppChild" and kChildVar at static initialization. ChildProgram in the
// fixture uses the same two names to start children.
const bool kRegistered = RegisterChildScenarios("AppChild", kChildVar, Scenarios);

/* --------------------------------------------------------------- parent */

class AppInOwnProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FProg.Valid());
        QDir().mkpath(Runtime());
        // Owner-only permissions on the runtime directory, as XDG_RUNTIME_DIR is meant to have.
        QFile::setPermissions(Runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString Runtime() const { return FProg.Home() + "/run"; }
    QString Out() const { return FProg.Home() + "/out.txt"; }
    // Each child gets this test's own runtime directory and the shared output file.
    std::map<QString, QString> Env() const { return {{"XDG_RUNTIME_DIR", Runtime()}, {"VELORA_OUT", Out()}}; }

    void ExpectPasses(const char* scenario)
    {
        // Runs the scenario in a child and waits for it. The child's output is shown on failure.
        const ChildRun r = FProg.Run(scenario, Env());
        EXPECT_TRUE(r.Passed()) << r.Output.toStdString();
    }
    // Waits until the output file holds Line.
    bool WaitForLine(const QString& line, int ms = kEventLimitMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            // Compares whole lines, so a wanted line does not match inside a longer one. Polls
            // every 50 ms until ms runs out.
            if (ReadText(Out()).split('\n').contains(line)) return true;
            QThread::msleep(50);
        }
        return false;
    }

    // Home() holds the runtime directory, the output file and the children's configuration.
    ChildProgram FProg{"AppChild", kChildVar};
};

TEST_F(AppInOwnProcess, FormsBeforeAndAfterTheMainForm) { ExpectPasses("FormsBeforeAndAfterTheMainForm"); }

TEST_F(AppInOwnProcess, FirstRunWritesFourRegistryValuesSecondRunNone)
{
    ExpectPasses("FirstRunWritesRegistry");
    // Deleting the store lets the second run prove it writes none.
    ASSERT_TRUE(QFile::remove(FProg.Home() + "/config/velora/registry.json"));
    ExpectPasses("SecondRunWritesNoRegistry");
}

TEST_F(AppInOwnProcess, MainWindowClosedBeforePostInitializationWritesNothing)
{
    ExpectPasses("MainClosedBeforePostInitSavesNothing");
}

TEST_F(AppInOwnProcess, LogWindow) { ExpectPasses("LogWindow"); }
TEST_F(AppInOwnProcess, HintsHideAfterTheHidePause) { ExpectPasses("HintHidePause"); }

TEST_F(AppInOwnProcess, ShutDownDestroysNewestFirstAndSavesOnce) { ExpectPasses("ShutDownOrder"); }

TEST_F(AppInOwnProcess, SigTermSavesTheMainWindowOnce)
{
    std::unique_ptr<QProcess> p = FProg.Start("SigTermSavesOnce", Env());
    ASSERT_TRUE(WaitForLine("ready")) << p->readAll().toStdString();
    ::kill(pid_t(p->processId()), SIGTERM);
    // Waits for the child to exit and collects its output and result.
    const ChildRun r = ChildProgram::Finish(*p);
    EXPECT_TRUE(r.Passed()) << r.Output.toStdString();
}

TEST_F(AppInOwnProcess, SecondInstanceHandsItsFileToTheFirst)
{
    std::unique_ptr<QProcess> first = FProg.Start("HandOffFirst", Env());
    ASSERT_TRUE(WaitForLine("listening")) << first->readAll().toStdString();
    // Without a parameter: an empty text, answered, restored, nothing opened.
    EXPECT_TRUE(FProg.Run("HandOffSecond", Env()).Passed());
    EXPECT_TRUE(WaitForLine("tag=QuillstoneCopyDataID len=0 result=2006 restored=1")) << ReadText(Out()).toStdString();
    // A foreign message: left alone, no restore.
    {
        EnvGuard env;
        env.Set("XDG_RUNTIME_DIR", QFile::encodeName(Runtime()));
        // Sends a message with a foreign tag straight to the window name given in NewApp. EnvGuard
        // points this process at the same runtime directory and restores it when the block ends.
        EXPECT_EQ(SendHandOff("VeloraTestWnd", "SomethingElse", "x"), 0);
    }
    EXPECT_TRUE(WaitForLine("tag=SomethingElse len=2 result=0 restored=0")) << ReadText(Out()).toStdString();
    // A relative file name arrives as an absolute path.
    const QString work = FProg.Home() + "/work";
    QDir().mkpath(work + "/pics");
    // Started in work with a relative argument, which must reach the first instance resolved
    // against work.
    EXPECT_TRUE(FProg.Run("HandOffSecond", Env(), {"pics/sea wall.jpg"}, work).Passed());
    EXPECT_TRUE(WaitForLine("open " + work + "/pics/sea wall.jpg")) << ReadText(Out()).toStdString();
    // The first instance quit after logging the opened file, so Finish only collects its result.
    const ChildRun r = ChildProgram::Finish(*first);
    EXPECT_TRUE(r.Passed()) << r.Output.toStdString();
}

}  // namespace
