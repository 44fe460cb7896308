// The settings dialog as the program makes it: an application object, a
// main window, the dialog created hidden with asFull and initialized. The
// application object exists once per process, so each scenario runs in a
// child process with its own HOME and XDG folders (tests/support/ChildProcess.h).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "FormSettings.h"
#include "Platform/ProcessPriority.h"
#include "Platform/ScreenSaverThemes.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Common/Registry.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/LabelEdit.h"
#include "QuillVcl/Visual/Memo.h"
#include "QuillVcl/Visual/PathEdit.h"
#include "QuillVcl/Visual/SpinEdit.h"
#include "RecordingHotKeyRegistrar.h"
#include "ShellSettings.h"
#include "ShellWindows.h"
#include "Vcl/Dialogs.h"
#include "VmThumbnails.h"
#include "VmWallpaperBase.h"
#include "support/ChildProcess.h"
#include "support/RecordingDialogs.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const char* const kChildVar = "VELORA_SETTINGS_CHILD";

QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void WriteText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

TShortCut Key(const char* text) { return ShortCutFromKeySequence(QKeySequence(QString::fromLatin1(text))); }

class TTestMain : public TQuillForm {
public:
    explicit TTestMain(QWidget* Owner = nullptr) : TQuillForm(Owner)
    {
        setObjectName(QStringLiteral("frmVelora"));
        auto* l = new QVBoxLayout(this);
        Bar = new QStatusBar(this);
        l->addWidget(Bar);
    }
    QStatusBar* Bar;
};

// Application, main window (initialization ended) and the dialog as the
// main window's post-initialization makes it.
struct TProgram {
    TAppData* App = nullptr;
    TTestMain* Main = nullptr;

    TProgram()
    {
        App = CreateAppData(QStringLiteral("VeloraSettingsTest"), QString(), true);
        App->CreateMainForm(Main, false, false, asPosOnly);
        Main->HandlePostInitialize();
    }
    TfrmSettings* MakeSettings()
    {
        TfrmSettings* f = nullptr;
        App->CreateFormHidden(f, asFull, nullptr);
        f->Initialize();
        return f;
    }
    // Frees the dialog (which saves "frmSettings") and makes it again.
    TfrmSettings* Remake(TfrmSettings* f)
    {
        TQuillForm::Free(f);
        return MakeSettings();
    }
};

RecordingDialogs& Boxes() { return RecordingDialogs::Instance(); }

/* ------------------------------------------------------------ scenarios */

void TrayAndStartUp()
{
    TProgram p;
    // A stored "Start minimized" reaches the application at Initialize.
    {
        TIniFileEx ini(QStringLiteral("frmSettings"), TAppDataCore::IniFile());
        ini.Write(QStringLiteral("chkStartMinim"), true);
    }
    TfrmSettings* s = p.MakeSettings();
    EXPECT_FALSE(s->isVisible());
    EXPECT_TRUE(p.App->StartMinim);
    s->chkStartMinim->click();  // copied on click
    EXPECT_FALSE(p.App->StartMinim);
    s->chkStartMinim->setChecked(true);  // and at release
    s->FormPreRelease();
    EXPECT_TRUE(p.App->StartMinim);

    // Design values of the tray choices.
    EXPECT_TRUE(s->TrayMinimize());
    EXPECT_TRUE(s->AnimTrayIconMinimizes());
    EXPECT_FALSE(s->TextTrayIconMinimizes());
    EXPECT_TRUE(s->AutoRunLast());

    int trayEvents = 0;
    QObject::connect(s, &TfrmSettings::TrayChanged, [&] { ++trayEvents; });
    s->chkCloseToTray->click();
    EXPECT_TRUE(s->CloseToTray());
    s->chkTrayMinimize->click();  // off: closing closes
    EXPECT_FALSE(s->chkCloseToTray->isEnabled());
    EXPECT_FALSE(s->CloseToTray());
    EXPECT_FALSE(s->AnimTrayIconMinimizes());
    s->chkTrayMinimize->click();
    EXPECT_TRUE(s->chkCloseToTray->isEnabled());
    s->chkTextTrayIcon->click();
    EXPECT_TRUE(s->TextTrayIconMinimizes());
    EXPECT_FALSE(s->AnimTrayIconMinimizes());
    EXPECT_GE(trayEvents, 3);

    // A missing key keeps the design value: a fresh INI without the key.
    TQuillForm::Free(s);
    {
        TIniFileEx ini(QStringLiteral("frmSettings"), TAppDataCore::IniFile());
        ini.DeleteKey(QStringLiteral("frmSettings"), QStringLiteral("chkStartMinim"));
    }
    p.App->StartMinim = true;
    s = p.MakeSettings();
    EXPECT_FALSE(s->chkStartMinim->isChecked());
    EXPECT_FALSE(p.App->StartMinim);
}

void HotKeys()
{
    RecordingHotKeyRegistrar reg;
    reg.Refused.insert(Key("Ctrl+Alt+P"));
    SetHotKeyRegistrar(&reg);
    TProgram p;
    QMap<int, TShortCut> commands;
    TfrmSettings* s = nullptr;
    p.App->CreateFormHidden(s, asFull, nullptr);
    QObject::connect(s, &TfrmSettings::HotKeyShortcutChanged, [&](int id, TShortCut k) { commands[id] = k; });
    s->Initialize();

    // Initialize registers the four free defaults; the refused one is only logged.
    EXPECT_EQ(reg.Held.value(hkNextWallpaper), Key("Ctrl+Alt+N"));
    EXPECT_EQ(reg.Held.value(hkHideIcons), Key("Ctrl+Alt+I"));
    EXPECT_EQ(reg.Held.value(hkTaskBar), Key("Ctrl+Alt+T"));
    EXPECT_EQ(reg.Held.value(hkRestore), Key("Ctrl+Alt+R"));
    EXPECT_FALSE(reg.Held.contains(hkPanic));
    EXPECT_TRUE(AppData->RamLog->GetAsText().contains("Cannot register global shortcut for \"Panic\""));
    EXPECT_TRUE(s->chkHotPanic->isChecked());
    EXPECT_EQ(commands.value(hkNextWallpaper), Key("Ctrl+Alt+N"));
    EXPECT_FALSE(commands.contains(hkPanic));  // no command of its own

    // Focusing an editor unregisters its key and clears its box.
    reg.Calls.clear();
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(s->hotNextWall, &in);
    EXPECT_FALSE(s->chkHotNextW->isChecked());
    EXPECT_EQ(reg.Calls, QStringList{QStringLiteral("unregister %1").arg(hkNextWallpaper)});
    // A new key, then the box: the new key is registered.
    s->hotNextWall->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Shift+F9")));
    s->chkHotNextW->click();
    EXPECT_TRUE(s->chkHotNextW->isChecked());
    EXPECT_EQ(reg.Held.value(hkNextWallpaper), Key("Ctrl+Shift+F9"));
    EXPECT_EQ(commands.value(hkNextWallpaper), Key("Ctrl+Shift+F9"));

    // An empty editor and a check: the box ends unchecked, nothing registered.
    QCoreApplication::sendEvent(s->hotTaskBar, &in);
    s->hotTaskBar->clear();
    reg.Calls.clear();
    s->chkHotTskBr->click();
    EXPECT_FALSE(s->chkHotTskBr->isChecked());
    EXPECT_FALSE(reg.Held.contains(hkTaskBar));
    EXPECT_EQ(reg.Calls, QStringList{QStringLiteral("unregister %1").arg(hkTaskBar)});

    // Unchecking releases.
    s->chkHotRestore->click();
    EXPECT_FALSE(reg.Held.contains(hkRestore));

    // Keys round-trip as 16-bit shortcuts; the dialog's end releases them all.
    s = p.Remake(s);
    EXPECT_EQ(ShortCutFromKeySequence(s->hotNextWall->keySequence()), Key("Ctrl+Shift+F9"));
    EXPECT_TRUE(s->hotTaskBar->keySequence().isEmpty());
    EXPECT_FALSE(s->chkHotRestore->isChecked());
    TQuillForm::Free(s);
    EXPECT_TRUE(reg.Held.isEmpty());

    // Without a registrar nothing is registered and nothing is logged.
    SetHotKeyRegistrar(nullptr);
    const QString before = AppData->RamLog->GetAsText();
    s = p.MakeSettings();
    s->chkHotPanic->setChecked(true);
    s->HotKeyClicked(hkPanic);
    EXPECT_TRUE(s->chkHotPanic->isChecked());
    EXPECT_EQ(AppData->RamLog->GetAsText().count("Cannot register"), before.count("Cannot register"));
}

void CategoriesAndFolders()
{
    TProgram p;
    TfrmSettings* s = p.MakeSettings();
    const QString appData = EnsureTrailingDelimiter(TAppDataCore::AppDataFolder());

    // No folder chosen: the application-data folder, written into the editor.
    EXPECT_EQ(s->InternalPath(), appData);
    EXPECT_EQ(s->edtTempFolder->Path(), appData);
    EXPECT_EQ(ThumbFolder(), appData + "Thumbs/");
    EXPECT_EQ(TWallpaperBase::DownloadFolder, appData + "Downloaded wallpapers/");
    EXPECT_TRUE(QFileInfo(appData + "Thumbs").isDir());
    // The category folder defaults to the pictures folder.
    EXPECT_TRUE(s->CategoryFolder().endsWith("Velora categories/")) << s->CategoryFolder().toStdString();

    // A chosen folder moves the download and thumbnail folders.
    const QString mine = QDir::homePath() + "/My Velora/";
    s->edtTempFolder->SetPath(mine);
    s->SetInternalPath();
    EXPECT_EQ(s->InternalPath(), mine);
    EXPECT_EQ(ThumbFolder(), mine + "Thumbs/");
    EXPECT_EQ(TWallpaperBase::DownloadFolder, mine + "Downloaded wallpapers/");
    EXPECT_TRUE(QFileInfo(mine + "Thumbs").isDir());

    const struct {
        QString Folder;
        const char* Why;
    } fallbacks[] = {
        {QDir::homePath() + "/a|b", "a character not allowed in a path"},
        {"relative/folder", "a relative path"},
    };
    for (const auto& c : fallbacks) {
        s->edtTempFolder->SetPath(c.Folder);
        EXPECT_EQ(s->InternalPath(), appData) << c.Why;
        EXPECT_EQ(s->edtTempFolder->Path(), appData) << c.Why;
    }

    // Three categories give exactly three lines.
    const QString file = appData + "Categories.txt";
    int rebuilt = 0;
    QObject::connect(s, &TfrmSettings::CategoriesChanged, [&] { ++rebuilt; });
    s->mmoCategories->SetLines({"Cars", "", "Sea\tside", "Mountains"});
    s->CategoriesApply();
    EXPECT_TRUE(Boxes().Boxes.isEmpty());
    EXPECT_EQ(ReadText(file), "Cars\nSea_side\nMountains\n");
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(s->Categories(), (QStringList{"Cars", "Sea_side", "Mountains"}));

    // Invalid names: the error, and the file keeps its lines.
    const struct {
        QString Line;
        const char* Why;
    } invalid[] = {
        {"A|B", "a pipe"},
        {"x/y", "a folder separator"},
        {"..", "the parent folder"},
    };
    for (const auto& c : invalid) {
        Boxes().Clear();
        s->mmoCategories->SetLines({"Fine", c.Line});
        s->CategoriesApply();
        ASSERT_EQ(Boxes().Boxes.size(), 1) << c.Why;
        EXPECT_EQ(Boxes().Last().Text, "Invalid characters in " + c.Line
                                           + "\nThe following characters cannot be used\n< >  : \"  /  \\  |  ?  *")
            << c.Why;
        EXPECT_EQ(ReadText(file), "Cars\nSea_side\nMountains\n") << c.Why;
    }
    EXPECT_EQ(rebuilt, 1);

    // With no file at all, "|" leaves none.
    QFile::remove(file);
    s->mmoCategories->SetLines({"|"});
    s->CategoriesApply();
    EXPECT_FALSE(QFileInfo::exists(file));

    // The saved list comes back in a new dialog.
    s->mmoCategories->SetLines({"One", "Two"});
    s->CategoriesApply();
    s = p.Remake(s);
    EXPECT_EQ(s->Categories(), (QStringList{"One", "Two"}));
}

void OpacityFontAndRoundTrip()
{
    TProgram p;
    auto* splash = new TQuillForm();
    splash->setObjectName("frmSplash");
    auto* other = new TQuillForm();
    other->setObjectName("frmOther");
    TfrmSettings* s = p.MakeSettings();

    s->spnOpacity->SetValue(90);
    EXPECT_EQ(p.Main->AlphaBlendValue(), 90);
    EXPECT_TRUE(p.Main->AlphaBlend());
    EXPECT_EQ(other->AlphaBlendValue(), 90);
    EXPECT_EQ(s->AlphaBlendValue(), 90);
    EXPECT_FALSE(splash->AlphaBlend());
    EXPECT_EQ(p.App->Opacity, 90);

    // The font picker: Apply and OK both reach every window.
    QFont applied("DejaVu Serif", 14);
    QFont chosen("DejaVu Sans Mono", 11);
    Boxes().FontApplies.push_back(applied);
    Boxes().FontAnswers.push_back(chosen);
    int fontEvents = 0;
    QObject::connect(s, &TfrmSettings::FontApplied, [&] { ++fontEvents; });
    s->btnFont->click();
    EXPECT_EQ(Boxes().FontDialogs, 1);
    EXPECT_EQ(fontEvents, 2);
    EXPECT_EQ(p.Main->font().family(), chosen.family());
    EXPECT_EQ(other->font().pointSize(), 11);
    EXPECT_EQ(p.Main->Bar->height(), QFontMetrics(s->font()).boundingRect("pT|").height() + 5);
    // Cancel changes nothing.
    s->btnFont->click();
    EXPECT_EQ(fontEvents, 2);

    // Every control kind round-trips through "frmSettings".
    s->chkCloseToTray->setChecked(true);                                  // check box
    s->chkTextTrayIcon->setChecked(true);                                 // radio button
    s->radDontChange->setChecked(true);
    s->hotPanic->setKeySequence(QKeySequence("Ctrl+Alt+F12"));            // key editor
    s->spnOpacity->SetValue(200);                                         // split spin edit
    s->pnlPreviewDelay->SetValue(1230);
    s->spnHintHideAfter->SetValue(17);
    s->spn_SSInterval->SetValue(42);
    s->edtSndFile->setText("/tmp/ding.oga");                              // edit
    s->chkMakeSound->setChecked(true);
    s->edtExtEditor->setText("/opt/editor/bin/edit");                     // labelled edit
    s->edtCategFolder->SetPath(QDir::homePath() + "/Categories/");        // path edit
    s->chkMoveFile->setChecked(false);
    s->chkKeepInPlaylist->setChecked(false);
    s->chkShowTipsBar->setChecked(true);
    s->chkUsePassword->setChecked(true);
    s->PageControl->setCurrentWidget(s->tabScreenSaver);                  // page control
    s->trkPriority->setValue(2);                                          // track bar
    s = p.Remake(s);
    EXPECT_TRUE(s->chkCloseToTray->isChecked());
    EXPECT_TRUE(s->chkTextTrayIcon->isChecked());
    EXPECT_FALSE(s->chkAnimTrayIcon->isChecked());
    EXPECT_TRUE(s->radDontChange->isChecked());
    EXPECT_FALSE(s->AutoRunLast());
    EXPECT_EQ(ShortCutFromKeySequence(s->hotPanic->keySequence()), Key("Ctrl+Alt+F12"));
    EXPECT_EQ(s->spnOpacity->Value(), 200);
    EXPECT_EQ(p.Main->AlphaBlendValue(), 200);  // applied again at Initialize
    EXPECT_EQ(s->pnlPreviewDelay->Value(), 1230);
    EXPECT_EQ(s->spnHintHideAfter->Value(), 17);
    EXPECT_EQ(p.App->HideHint(), 17000);
    EXPECT_EQ(s->spn_SSInterval->Value(), 42);
    EXPECT_EQ(s->SoundFile(), "/tmp/ding.oga");
    EXPECT_TRUE(s->MakeSound());
    EXPECT_EQ(s->ExternalEditor(), "/opt/editor/bin/edit");
    EXPECT_EQ(s->CategoryFolder(), QDir::homePath() + "/Categories/");
    EXPECT_FALSE(s->MoveFiles());
    EXPECT_FALSE(s->KeepInPlaylist());
    EXPECT_TRUE(s->ShowHintsInStatusBar());
    EXPECT_TRUE(s->chkUsePassword->isChecked());
    EXPECT_EQ(s->PageControl->currentWidget(), s->tabScreenSaver);
    EXPECT_EQ(s->FontDialog->Font().family(), chosen.family());  // the font dialog's font
    EXPECT_EQ(p.Main->font().family(), chosen.family());
    const QString ini = ReadText(TAppDataCore::IniFile());
    EXPECT_TRUE(ini.contains("[frmSettings]"));
    EXPECT_TRUE(ini.contains("spn_SSInterval=42"));

    // Emptying the sound file clears "Make sound".
    s->edtSndFile->clear();
    EXPECT_FALSE(s->chkMakeSound->isChecked());
    TQuillForm::Free(s);
    delete splash;
    delete other;
}

void DefaultsFromTheDesktop()
{
    // PATH holds a krita (no gimp); the sound theme is installed.
    TProgram p;
    TfrmSettings* s = p.MakeSettings();
    EXPECT_EQ(s->ExternalEditor(), qEnvironmentVariable("VELORA_EXPECT_EDITOR"));
    EXPECT_EQ(s->SoundFile(), qEnvironmentVariable("VELORA_EXPECT_SOUND"));
    EXPECT_FALSE(s->MakeSound());
}

void AutoStart()
{
    TProgram p;
    TfrmSettings* s = p.MakeSettings();
    const QString desktop = qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/"
                            + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".desktop";
    s->btnStartUpEnable->click();
    ASSERT_EQ(Boxes().Boxes.size(), 1);
    EXPECT_EQ(Boxes().Last().Text, "Done!");
    EXPECT_TRUE(QFileInfo::exists(desktop)) << desktop.toStdString();
    EXPECT_TRUE(ReadText(desktop).contains(QCoreApplication::applicationFilePath()));
    s->btnStartUpDisable->click();
    ASSERT_EQ(Boxes().Boxes.size(), 2);
    EXPECT_EQ(Boxes().Last().Text, "Done!");
    EXPECT_FALSE(QFileInfo::exists(desktop));

    // An autostart folder that cannot be made: the Part's warning.
    QDir(qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart").removeRecursively();
    WriteText(qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart", "a file in the way");
    s->btnStartUpEnable->click();
    EXPECT_EQ(Boxes().Last().Text, "Cannot add Velora to 'StartUp' folder!");
}

void ScreenSaver()
{
    TProgram p;
    TfrmSettings* s = p.MakeSettings();
    const QString program = TAppDataCore::AppFolder() + "velorass";
    const QString theme = qEnvironmentVariable("XDG_DATA_HOME") + "/applications/screensavers/velorass.desktop";
    const QString xss = QDir::homePath() + "/.xscreensaver";

    // No screen-saver program: every button says so and does nothing else.
    for (QPushButton* b : {s->btnSSDefault, s->btnSSMore, s->btnSSPreview}) {
        Boxes().Clear();
        b->click();
        ASSERT_EQ(Boxes().Boxes.size(), 1) << b->objectName().toStdString();
        EXPECT_EQ(Boxes().Last().Text, "File does not exist!\n" + program) << b->objectName().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(theme));

    // A stand-in velorass, and a running "xscreensaver" with a settings file.
    ASSERT_TRUE(QFile::copy("/bin/true", program));
    const QString fakeSaver = QDir::homePath() + "/bin/xscreensaver";
    QDir().mkpath(QDir::homePath() + "/bin");
    ASSERT_TRUE(QFile::copy("/bin/sleep", fakeSaver));
    WriteText(xss, "timeout:\t0:10:00\nmode:\t\trandom\nprograms:\t\t\t\t\\\n\t\t\t\tmaze -root\t\t\\n\\\n"
                   "\t\t\t\tqix -root\t\t\\n\n\nlock:\t\tFalse\n");
    QProcess saver;
    saver.start(fakeSaver, {"600"});  // killed at the end
    ASSERT_TRUE(saver.waitForStarted());
    ASSERT_TRUE(XScreenSaverRunning());

    Boxes().Clear();
    s->btnSSDefault->click();
    ASSERT_EQ(Boxes().Boxes.size(), 1);
    EXPECT_EQ(Boxes().Last().Text, "Done!");
    const QString entry = ReadText(theme);
    EXPECT_TRUE(entry.contains("Categories=Screensaver;"));
    EXPECT_TRUE(entry.contains("Exec=\"" + program + "\" \"--root\"")) << entry.toStdString();
    const QString list = ReadText(xss);
    EXPECT_TRUE(list.startsWith("timeout:\t0:10:00\nmode:\t\trandom\nprograms:\t\t\t\t\\\n"
                                "  \"Velora Screen Saver\"  '" + program + "' --root  \\n\\\n\t\t\t\tmaze -root"))
        << list.toStdString();
    EXPECT_TRUE(list.endsWith("qix -root\t\t\\n\n\nlock:\t\tFalse\n")) << list.toStdString();
    // A second time adds no second line.
    s->btnSSDefault->click();
    EXPECT_EQ(ReadText(xss), list);

    // The time-out goes to xscreensaver's file too (the X server's needs a display).
    s->spn_SSInterval->SetValue(7);
    EXPECT_TRUE(ReadText(xss).startsWith("timeout:\t\t0:07:00\nmode:"));

    // "Use password" stays a stored value.
    s->chkUsePassword->click();
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "ScreenSaverIsSecure", ""), "1");
    saver.kill();
    saver.waitForFinished();
}

void Priority()
{
    // A thread that exists before the change follows it too.
    std::atomic<pid_t> tid{0};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (tid == 0) std::this_thread::yield();

    TProgram p;
    TfrmSettings* s = p.MakeSettings();
    EXPECT_EQ(s->trkPriority->value(), 2);
    s->trkPriority->setValue(1);
    EXPECT_EQ(ProcessNice(), 19);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(tid.load())), 19);
    stop = true;
    worker.join();
    // Back to normal needs a right a normal user does not have: the choice
    // stays on the track bar (it is what is saved) and the refusal is logged.
    // Checked in a forked process that runs as a normal user (CI runs as
    // root: it drops to "nobody" there).
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(10);
        if (geteuid() == 0) _exit(11);
        s->trkPriority->setValue(2);
        if (ProcessNice() != 19) _exit(12);  // the refusal happened
        if (s->trkPriority->value() != 2) _exit(13);
        if (!AppData->RamLog->GetAsText().contains("Cannot change the process priority to Normal")) _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 12: refused nothing; 13: the track bar went back; 14: nothing logged.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

void ThumbCacheReset()
{
    TProgram p;
    TfrmSettings* s = p.MakeSettings();
    const QString thumbs = ThumbFolder();
    WriteText(thumbs + "ab/abcdef.jpg", "x");
    WriteText(thumbs + "ab/abcdef.jpg.123.tmp", "x");
    WriteText(thumbs + "cd/cdef01.jpg", "x");
    WriteText(thumbs + "flat0001.jpg", "x");
    WriteText(thumbs + "ab/notes.txt", "mine");        // not the cache's
    WriteText(thumbs + "Holiday/photo.jpg", "mine");   // a folder of the user's
    WriteText(thumbs + "readme.txt", "mine");
    s->btnResetCache->click();
    EXPECT_FALSE(QFileInfo::exists(thumbs + "ab/abcdef.jpg"));
    EXPECT_FALSE(QFileInfo::exists(thumbs + "ab/abcdef.jpg.123.tmp"));
    EXPECT_FALSE(QFileInfo::exists(thumbs + "cd"));
    EXPECT_FALSE(QFileInfo::exists(thumbs + "flat0001.jpg"));
    EXPECT_TRUE(QFileInfo::exists(thumbs + "ab/notes.txt"));
    EXPECT_TRUE(QFileInfo::exists(thumbs + "Holiday/photo.jpg"));
    EXPECT_TRUE(QFileInfo::exists(thumbs + "readme.txt"));

    // Cleaning orphans asks first; No does nothing.
    Boxes().Clear();
    Boxes().Answers.push_back(IDNO);
    s->btnCleanOrphans->click();
    EXPECT_EQ(Boxes().Boxes.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(thumbs + "Holiday/photo.jpg"));
    Boxes().Clear();
    // An orphan has a thumbnail's name (32 hex digits) in its shard; the user's files stay.
    const QString orphan = thumbs + "ef/ef0123456789abcdef0123456789abcd.jpg";
    WriteText(orphan, "orphan");
    s->btnCleanOrphans->click();
    ASSERT_EQ(Boxes().Boxes.size(), 2);
    EXPECT_TRUE(Boxes().Last().Text.startsWith("Scanned 0 playlists, found 0 referenced thumbs.\nDeleted "))
        << Boxes().Last().Text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(orphan));
    EXPECT_TRUE(QFileInfo::exists(thumbs + "Holiday/photo.jpg"));
    EXPECT_TRUE(QFileInfo::exists(thumbs + "ab/notes.txt"));
}

void Pages()
{
    TProgram p;
    int made = 0;
    QStringList activity;
    TfrmSettings* s = p.MakeSettings();
    auto visible = [&](QWidget* tab) { return s->PageControl->isTabVisible(s->PageControl->indexOf(tab)); };
    // No page registered: the three hosted tabs are hidden.
    EXPECT_FALSE(visible(s->tabPower));
    EXPECT_FALSE(visible(s->tabPlaylist));
    EXPECT_FALSE(visible(s->tabAI));
    s->ShowAITab();
    EXPECT_TRUE(s->isVisible());
    EXPECT_NE(s->PageControl->currentWidget(), s->tabAI);

    RegisterSettingsPage("tabPower", {[&](QWidget* tab) {
                                          ++made;
                                          auto* page = new QLabel("power page", tab);
                                          page->setObjectName("PowerPage");
                                          return page;
                                      },
                                      [&](QWidget*, bool active) { activity.append(active ? "on" : "off"); }});
    QCoreApplication::processEvents();
    EXPECT_TRUE(visible(s->tabPower));
    EXPECT_EQ(made, 0);  // made on first activation
    s->PageControl->setCurrentWidget(s->tabPower);
    EXPECT_EQ(made, 1);
    EXPECT_NE(s->tabPower->findChild<QLabel*>("PowerPage"), nullptr);
    s->ShowGeneralTab();
    EXPECT_EQ(s->PageControl->currentWidget(), s->tabGeneral);
    s->PageControl->setCurrentWidget(s->tabPower);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(activity, (QStringList{"on", "off", "on"}));
    s->ShowStartUpTab();
    EXPECT_EQ(s->PageControl->currentWidget(), s->tabStartUp);
    s->ShowScreenSaverTab();
    EXPECT_EQ(s->PageControl->currentWidget(), s->tabScreenSaver);
    TQuillForm::Free(s);
    EXPECT_EQ(activity.last(), "off");
}

void ShellTable()
{
    TProgram p;
    RegisterSettingsWindow();
    EXPECT_FALSE(ShellSettingsInstalled());
    ASSERT_TRUE(CreateShellWindow(swSettings));
    ASSERT_NE(frmSettings, nullptr);
    EXPECT_FALSE(frmSettings->isVisible());
    EXPECT_EQ(frmSettings->AutoState(), asFull);
    EXPECT_TRUE(frmSettings->Initialized());
    // The main window reads the dialog in place of the design values.
    ASSERT_TRUE(ShellSettingsInstalled());
    EXPECT_EQ(ShellSettings().InternalPath(), EnsureTrailingDelimiter(TAppDataCore::AppDataFolder()));
    frmSettings->radDontChange->click();
    EXPECT_EQ(ShellSettings().StartUpChoice(), TStartUpChoice::DontChange);
    frmSettings->chkTextTrayIcon->click();
    EXPECT_EQ(ShellSettings().TrayIcon(), TTrayIconKind::Text);
    frmSettings->chkCloseToTray->click();
    EXPECT_TRUE(ShellSettings().CloseToTray());
    frmSettings->chkTrayMinimize->click();
    EXPECT_FALSE(ShellSettings().CloseToTray());  // the close button closes
    frmSettings->chkStartMinim->click();
    EXPECT_TRUE(ShellSettings().StartMinimized());

    // The late step loads the categories file and asks for the menu.
    WriteText(ShellSettings().InternalPath() + "Categories.txt", "Birds\nTrees\n");
    int rebuilt = 0;
    QObject::connect(frmSettings, &TfrmSettings::CategoriesChanged, [&] { ++rebuilt; });
    ASSERT_TRUE(LateShellWindow(swSettings));
    EXPECT_EQ(frmSettings->Categories(), (QStringList{"Birds", "Trees"}));
    EXPECT_EQ(rebuilt, 1);

    // Freeing saves the section and gives the design values back.
    ASSERT_TRUE(FreeShellWindow(swSettings));
    EXPECT_EQ(frmSettings, nullptr);
    EXPECT_FALSE(ShellSettingsInstalled());
    EXPECT_EQ(ShellSettings().StartUpChoice(), TStartUpChoice::AutoRunLast);
    ASSERT_TRUE(CreateShellWindow(swSettings));
    EXPECT_EQ(ShellSettings().StartUpChoice(), TStartUpChoice::DontChange);
    EXPECT_TRUE(ShellSettings().StartMinimized());
    EXPECT_TRUE(p.App->StartMinim);
    FreeShellWindow(swSettings);
}

// Pictures of the pages for a look by eye: run by hand as a child
// (VELORA_SETTINGS_CHILD=1, VELORA_SHOTS=<folder>, a temporary HOME).
void Screenshots()
{
    const QString folder = qEnvironmentVariable("VELORA_SHOTS");
    if (folder.isEmpty()) GTEST_SKIP();
    TProgram p;
    RegisterSettingsPage("tabPower", {[](QWidget* tab) { return new QLabel("(power page)", tab); }, {}});
    TfrmSettings* s = p.MakeSettings();
    s->show();
    for (int i = 0; i < s->PageControl->count(); ++i) {
        if (!s->PageControl->isTabVisible(i)) continue;
        s->PageControl->setCurrentIndex(i);
        QCoreApplication::processEvents();
        EXPECT_TRUE(s->grab().save(folder + "/" + s->PageControl->widget(i)->objectName() + ".png"));
    }
}

const ChildScenarioMap& Scenarios()
{
    static const ChildScenarioMap s = {
        {"TrayAndStartUp", TrayAndStartUp},
        {"HotKeys", HotKeys},
        {"CategoriesAndFolders", CategoriesAndFolders},
        {"OpacityFontAndRoundTrip", OpacityFontAndRoundTrip},
        {"DefaultsFromTheDesktop", DefaultsFromTheDesktop},
        {"AutoStart", AutoStart},
        {"ScreenSaver", ScreenSaver},
        {"Priority", Priority},
        {"ThumbCacheReset", ThumbCacheReset},
        {"Pages", Pages},
        {"ShellTable", ShellTable},
        {"Screenshots", Screenshots},
    };
    return s;
}

const bool kRegistered = RegisterChildScenarios("SettingsChild", kChildVar, Scenarios);

/* --------------------------------------------------------------- parent */

class SettingsDialog : public ::testing::TestWithParam<const char*> {};

TEST_P(SettingsDialog, Scenario)
{
    ChildProgram prog("SettingsChild", kChildVar);
    ASSERT_TRUE(prog.Valid());
    const ChildRun r = prog.Run(GetParam());
    EXPECT_TRUE(r.Passed()) << r.Output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsDialog,
                         ::testing::Values("TrayAndStartUp", "HotKeys", "CategoriesAndFolders",
                                           "OpacityFontAndRoundTrip", "AutoStart", "ScreenSaver", "Priority",
                                           "ThumbCacheReset", "Pages", "ShellTable"));

TEST(SettingsDialogDefaults, EditorFromPathAndSoundFromTheTheme)
{
    ChildProgram prog("SettingsChild", kChildVar);
    ASSERT_TRUE(prog.Valid());
    const QString bin = prog.Home() + "/bin", data = prog.Home() + "/share";
    QDir().mkpath(bin);
    ASSERT_TRUE(QFile::copy("/bin/true", bin + "/krita"));
    ASSERT_TRUE(QFile::copy("/bin/true", bin + "/pinta"));
    const QString sound = data + "/sounds/freedesktop/stereo/complete.oga";
    QDir().mkpath(QFileInfo(sound).absolutePath());
    QFile f(sound);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const ChildRun r = prog.Run("DefaultsFromTheDesktop", {{"PATH", bin + ":/usr/bin:/bin"},
                                                           {"XDG_DATA_DIRS", data},
                                                           {"VELORA_EXPECT_EDITOR", bin + "/krita"},
                                                           {"VELORA_EXPECT_SOUND", sound}});
    EXPECT_TRUE(r.Passed()) << r.Output.toStdString();
}

}  // namespace
