/*
 * Tests the about window TfrmAboutVm in three ways: opening a tab by name through ShowAboutTab,
 * copying its system information with INI secrets masked, and resetting settings by deleting the
 * INI file. SetUp rebuilds the test app data, clears the recorded dialogs, sends clipboard writes
 * to the Clipboard member and deletes the INI file, so each test starts without settings. TearDown
 * undoes the process-wide hooks and deletes any about window still open. OpenWindow finds the
 * window ShowAboutTab opened, and WriteIni plants INI text before a form reads it.
 */
#include <gtest/gtest.h>

#include "FormAbout.h"
#include "QuillCore/IniEngine.h"
#include "QuillVcl/Common/Dialogs.h"
#include "library/FrameVCL/RecordingServices.h"
#include "support/ErrorOf.h"
#include "support/RecordingDialogs.h"
#include "support/TestAppData.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>

namespace {

class AboutWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestAppData();
        // Initialization is ended before any window is built, and the system info text checked
        // later begins with "Initializing: No".
        TAppDataCore::EndInitialization();
        RecordingDialogs::Instance().Clear();
        // CopyAllClick's text lands in the member instead of the system clipboard, so it can be
        // inspected. The lambda captures this, which is why TearDown clears the writer before the
        // fixture is destroyed.
        SetClipboardWriter([this](const QString& Text) { Clipboard = Text; });
        QFile::remove(TAppDataCore::IniFile());
    }
    void TearDown() override
    {
        // These hooks are process-wide, so leaving them set would carry one test's clipboard
        // target, INI marker or interface mode into the next test.
        SetClipboardWriter(nullptr);
        SetIniFileReadOnly(QString());
        TfrmAboutVm::IsFullInterface = nullptr;
        // ShowAboutTab's windows are top-level and owned by no test object; any that a failed
        // assertion left open are deleted here.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TfrmAboutVm*>(w)) delete w;
    }
    static TfrmAboutVm* OpenWindow()
    {
        // Only a visible about window counts. The result is null when none is shown, which the
        // last check of the first test relies on.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TfrmAboutVm*>(w); f && f->isVisible()) return f;
        return nullptr;
    }
    static void WriteIni(const QByteArray& Text)
    {
        QFile f(TAppDataCore::IniFile());
        // An ASSERT in a void helper returns only from the helper, so the calling test carries on
        // after a failed open.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Text);
    }
    ScopedRecordingServices Services;
    QString Clipboard;
};

}  // namespace

TEST_F(AboutWindow, ShowAboutTabOpensThePageByNameWithoutCase)
{
    struct Case {
        const char* Tab;
        bool Full;  // the main window's full interface
        const char* Page;
    } cases[] = {
        {"TABSYSINFO", true, "tabSysInfo"},    // capitals
        {"tabsysinfo", false, "tabSysInfo"},   // hidden in the simple interface, shown on request
        {"tabMemInfo", false, "tabMemInfo"},
        {"tabAbout", true, "tabAbout"},
    };
    for (const Case& c : cases) {
        // The lambda holds c by reference, so it is valid only for this iteration; TearDown clears
        // the hook.
        TfrmAboutVm::IsFullInterface = [&c] { return c.Full; };
        ShowAboutTab(QString::fromLatin1(c.Tab));
        TfrmAboutVm* f = OpenWindow();
        ASSERT_NE(f, nullptr) << c.Tab;
        QWidget* page = f->PageControl->currentWidget();
        // other is the index of the companion tab, which the simple interface hides: tabMemInfo
        // for the sysinfo and about rows, tabSysInfo for the memory row. For "tabsysinfo" with
        // Full false, tabMemInfo must be hidden while the requested tabSysInfo is shown.
        const int other = f->PageControl->indexOf(QString::fromLatin1(c.Page) == QStringLiteral("tabMemInfo") ? f->tabSysInfo : f->tabMemInfo);
        EXPECT_TRUE(page->objectName() == QString::fromLatin1(c.Page) && f->PageControl->isTabVisible(f->PageControl->currentIndex()) &&
                    f->PageControl->isTabVisible(other) == c.Full)
            << c.Tab << ": " << qPrintable(page->objectName());
        if (page == f->tabSysInfo) {
            EXPECT_TRUE(f->mmoSysInfo->toPlainText().startsWith(QStringLiteral("Initializing: No"))) << qPrintable(f->mmoSysInfo->toPlainText());
        }
        if (page == f->tabMemInfo) {
            EXPECT_TRUE(f->lblTotalRam->text().startsWith(QStringLiteral("Physical mem (RAM): ")) &&
                        f->lblNonPaged->text() == QStringLiteral("Nonpaged pool usage: n/a") &&
                        f->lblMemWaste->text().startsWith(QStringLiteral("Right now Velora uses less than ")))
                << qPrintable(f->lblTotalRam->text());
        }
        if (page == f->tabAbout) { EXPECT_FALSE(f->aboutImage->pixmap().isNull()) << "the shipped picture"; }
        // Each row deletes its window, so the next OpenWindow finds only the newly opened one.
        delete f;
    }
    // An unknown name gives the error text "Tab not found: " plus the name, and no window is left
    // open.
    EXPECT_EQ(ErrorOf([] { ShowAboutTab(QStringLiteral("tabNothing")); }), QStringLiteral("Tab not found: tabNothing"));
    EXPECT_EQ(OpenWindow(), nullptr);
}

TEST_F(AboutWindow, CopyAllPutsNoSecretOnTheClipboard)
{
    // Key-like names are planted in several spellings: dotted, with blanks around '=', quoted,
    // lower case with an underscore, and password and token names. Plain entries such as the
    // server URL and User sit alongside them and must be copied unchanged.
    WriteIni("[SpecialSettings]\nAI.APIKey=4D5A1F2E3C\nAI.ServerURL=http://127.0.0.1:8188\n"
             "[Mail]\nSMTPPassword=hunter2-planted\nUser=me\n[DeepL]\nApiKey = dl-planted-key\nAuthToken=tok-planted\n"
             "[Old]\napi_key=\"quoted-planted\"\n");
    TfrmAboutVm f;
    f.ShowTab(QStringLiteral("tabSysInfo"));
    f.CopyAllClick();
    for (const char* secret : {"4D5A1F2E3C", "hunter2-planted", "dl-planted-key", "tok-planted", "quoted-planted"})
        EXPECT_FALSE(Clipboard.contains(QString::fromLatin1(secret))) << secret;
    // The copy is the system info text, then a line of underscores and the INI text with CRLF line
    // ends, with key values shown as five asterisks.
    EXPECT_TRUE(Clipboard.startsWith(QStringLiteral("Initializing: No")) &&
                Clipboard.contains(QStringLiteral("______________________________\r\n\r\nINI FILE (from previous run!)\r\n")) &&
                Clipboard.contains(QStringLiteral("AI.APIKey=*****")) && Clipboard.contains(QStringLiteral("User=me")) &&
                Clipboard.contains(QStringLiteral("AI.ServerURL=http://127.0.0.1:8188")))
        << qPrintable(Clipboard);
}

TEST_F(AboutWindow, ResetSettingsDeletesTheIniFileAndKeepsItDeleted)
{
    struct Case {
        const char* Name;
        int Answer;
        bool Blocked;  // the INI file cannot be deleted
        bool Gone;
        QString LastBox;
    } cases[] = {
        {"No", IDNO, false, false, QStringLiteral("This will shutdown Velora. Are you sure?")},
        {"Yes, cannot delete", IDYES, true, false, QStringLiteral("Cannot delete file")},
        {"Yes", IDYES, false, true,
         QStringLiteral("The settings were reset (INI file was deleted). The program needs to restart now in order to see the change.")},
    };
    const QString ini = TAppDataCore::IniFile();
    for (const Case& c : cases) {
        // A successful reset marks the INI path so later writes do not recreate the file. That
        // mark is cleared before each case so every row starts with a writable path.
        SetIniFileReadOnly(QString());
        // Both a folder left by the blocked row and a plain file are removed, whichever the
        // previous row left behind.
        QDir(ini).removeRecursively();
        QFile::remove(ini);
        if (c.Blocked) {
            // A folder of that name with content: the delete fails.
            QDir().mkpath(ini + QStringLiteral("/keep"));
        } else {
            WriteIni("[frmVelora]\nLeft=10\n");
        }
        RecordingDialogs::Instance().Clear();
        // The single queued answer replies to the first box, the shutdown question. IDNO stops
        // there, while IDYES goes on to the delete and its result box.
        RecordingDialogs::Instance().Answers.push_back(c.Answer);
        TfrmAboutVm f;
        f.ResetSettingsClick();
        // A write after the reset must not bring the file back.
        if (c.Gone) {
            // This is the same write a running program would make. In the Yes row the file must
            // still be absent after it.
            TIniFile w(ini);
            w.WriteInteger(QStringLiteral("frmVelora"), QStringLiteral("Left"), 20);
        }
        const auto& boxes = RecordingDialogs::Instance().Boxes;
        // The last box differs per row, while the first box's caption always names the
        // factory-defaults reset.
        EXPECT_TRUE(QFileInfo::exists(ini) != c.Gone && !boxes.isEmpty() && boxes.last().Text == c.LastBox &&
                    boxes.first().Caption.endsWith(QStringLiteral(" - Initialization to factory defaults")))
            << c.Name << ": exists " << QFileInfo::exists(ini) << " last box " << qPrintable(boxes.isEmpty() ? QString() : boxes.last().Text);
    }
    // The folder left by the blocked row would otherwise stand at the INI path for later tests.
    QDir(ini).removeRecursively();
}
