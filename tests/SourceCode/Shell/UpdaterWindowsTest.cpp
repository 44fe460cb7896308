/*
 * Drives the updater's windows offscreen against a local HTTP server: the notifier form, the
 * check-for-news button, the settings dialog and the news-record editor. Each test gets a fresh
 * TUpdater that points at the server's /news.ini and has no delay. It is built only after the app
 * data is initialised and the ini file removed, so no earlier test's settings carry over. TearDown
 * deletes any leftover forms before it destroys the updater, so forms that hook the updater's
 * events let go of them while the updater still exists. Message boxes go to RecordingDialogs,
 * where the tests read their texts.
 */
#include <gtest/gtest.h>

#include "FormUpdater.h"
#include "InternetLabel.h"
#include "QuillCore/IniEngine.h"
#include "QuillVcl/Visual/RichLog.h"
#include "Vcl/Spin.h"
#include "ciUpdater.h"
#include "support/LocalHttpServer.h"
#include "support/RecordingDialogs.h"
#include "support/TestAppData.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

class UpdaterWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The app data must exist, and its initialisation must be ended, before the ini path is
        // read and the updater is built below.
        TestAppData();
        TAppDataCore::EndInitialization();
        // Clearing the recorded boxes here means Boxes and Last() in each test see only that
        // test's own messages.
        RecordingDialogs::Instance().Clear();
        // Removing the ini makes the settings test read back only what its own dialog wrote.
        QFile::remove(TAppDataCore::IniFile());
        // Srv serves the news file, and the updater is given that URL directly, so no test reaches
        // a real server.
        U = std::make_unique<TUpdater>(Srv.Url(QStringLiteral("/news.ini")));
        // Delay starts at 0 here; the check test expects it to read 1 after a successful manual
        // check.
        U->Delay = 0;
    }
    void TearDown() override
    {
        // Forms still open are deleted before U is reset, because a form unhooks the updater's
        // events when it goes and needs the updater alive for that.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TQuillForm*>(w)) delete w;
        U.reset();
    }
    LocalHttpServer Srv;
    std::unique_ptr<TUpdater> U;
};

}  // namespace

TEST_F(UpdaterWindows, NotifierShowsTheStateOfTheUpdater)
{
    // One row per notifier state: the error flag, the two links, the online version and whether
    // the update is marked critical.
    struct Case {
        const char* Name;
        bool ConnectionError;
        QString Download, History;
        QString Online;
        bool Critical;
    } cases[] = {
        // A failed background check: the error label at once, its text empty.
        {"failed check, no links", true, {}, {}, QStringLiteral("?"), false},
        // Links given: both labels show.
        {"links", false, QStringLiteral("https://example.org/dl"), QStringLiteral("https://example.org/history"), QStringLiteral("99.0"), true},
        // Only a download page.
        {"download only", false, QStringLiteral("https://example.org/dl"), {}, QStringLiteral("0.0.1"), false},
    };
    // Each case sets the updater's state before the form is constructed, since the form reads that
    // state when it is built.
    for (const Case& c : cases) {
        U->ConnectionError = c.ConnectionError;
        U->URLDownload = c.Download;
        U->URLRelHistory = c.History;
        U->NewsRec.AppVersion = c.Online;
        U->NewsRec.CriticalUpd = c.Critical;
        TFrmUpdater f;
        // The expected label uses CRLF separators and adds the critical line only when Critical is
        // set; for "links" it ends with "Online version is 99.0" and then "CRITICAL UPDATE!".
        const QString version = QStringLiteral("You are running version ") + ProgramVersion3() + QStringLiteral("\r\nOnline version is ") +
                                c.Online + (c.Critical ? QStringLiteral("\r\nCRITICAL UPDATE!") : QString());
        // A visible label must match a non-empty link, and the version label's filled background
        // must follow NewVersionFound for the running version.
        EXPECT_TRUE(f.lblConnectError->isVisibleTo(&f) == c.ConnectionError && f.lblConnectError->text().isEmpty() &&
                    f.lblDownload->isVisibleTo(&f) == !c.Download.isEmpty() && f.lblDownload->Link() == c.Download &&
                    f.lblRelHistory->isVisibleTo(&f) == !c.History.isEmpty() && f.lblVersion->text() == version &&
                    f.lblVersion->autoFillBackground() == U->NewVersionFound(ProgramVersion3()))
            << c.Name << ": " << qPrintable(f.lblVersion->text());
    }
    // The events are unhooked when the window goes.
    EXPECT_TRUE(!U->OnUpdateStart && !U->OnUpdateEnd && !U->OnHasNews && !U->OnNoNews && !U->OnConnectError);
}

TEST_F(UpdaterWindows, CheckForNewsKeepsTheHourglassUntilTheEnd)
{
    // The 600 ms slow reply keeps the check running long enough to see the busy state before the
    // news arrives.
    Srv.SetSlow(QStringLiteral("/news.ini"), 600,
                "[Header]\nSignature=QuillUpdater\nVersion=4\n[News]\nNewsID=4\nNewsHeadline=Big news\nNewsBody=a|b\n");
    TFrmUpdater f;
    f.show();
    // The click returns while the request is still pending, so the disabled button, the override
    // cursor and the status text can be checked at once.
    f.btnCheckClick();
    EXPECT_TRUE(!f.btnCheck->isEnabled() && QApplication::overrideCursor() && f.lblStatus->text() == QStringLiteral("Checking for news..."));
    // The button comes back only when the check has ended, so waiting on it means waiting for the
    // whole request.
    ASSERT_TRUE(WaitFor([&] { return f.btnCheck->isEnabled(); }, kEventLimitMs));
    // After success the hourglass is gone, Delay has become 1 and the headline has been written to
    // the log.
    EXPECT_TRUE(f.lblStatus->text() == QStringLiteral("We have news for you!") && !QApplication::overrideCursor() && U->Delay == 1 &&
                f.Log->toPlainText().contains(QStringLiteral("Big news")))
        << qPrintable(f.lblStatus->text());
    // A failing check: the message in the error label, the status hidden.
    Srv.SetStatus(QStringLiteral("/news.ini"), 404);
    // The same button now meets a 404, which must go to the error label and not to the status
    // line.
    f.btnCheckClick();
    ASSERT_TRUE(WaitFor([&] { return f.btnCheck->isEnabled(); }, kEventLimitMs));
    EXPECT_TRUE(f.lblConnectError->isVisible() && f.lblConnectError->text().startsWith(QStringLiteral("HTTP error 404")) &&
                !f.lblStatus->isVisible())
        << qPrintable(f.lblConnectError->text());
}

TEST_F(UpdaterWindows, SettingsWindowRules)
{
    // "Never" with 72 hours: back to 24, the notice and the warning.
    U->When = cwHours;
    U->CheckEvery = 72;
    // The dialog deletes itself on close; the QPointer turns null at that point, and that is what
    // the Escape step waits on.
    QPointer<TfrmUpdaterSettings> s = TfrmUpdaterSettings::CreateModal();
    // With a 72-hour interval the spin box shows 72 and is enabled, and the privacy notice stays
    // hidden.
    EXPECT_TRUE(s->spnHours->Value() == 72 && s->spnHours->isEnabled() && !s->lblPrivacy->isVisibleTo(s));
    // Choosing Never drops the hours to 24, disables the spin box, shows the privacy notice and
    // raises exactly one confirmation box.
    s->cmbWhen->setCurrentIndex(cwNever);
    const auto& boxes = RecordingDialogs::Instance().Boxes;
    EXPECT_TRUE(s->spnHours->Value() == 24 && !s->spnHours->isEnabled() && s->lblPrivacy->isVisibleTo(s) && boxes.size() == 1 &&
                boxes[0].Text.startsWith(QStringLiteral("Are you really really sure")));
    // Escape closes the window and keeps the changes.
    s->chkConnectFail->setChecked(false);
    // Escape is sent to the combo box; the dialog closes and keeps what was changed, both in U and
    // in the ini file.
    QTest::keyClick(s->cmbWhen, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return s.isNull(); }, kEventLimitMs));
    // A fresh reader on the ini file proves the values were written to disk and not only kept in
    // memory.
    TMemIniFile ini(TAppDataCore::IniFile());
    EXPECT_TRUE(U->When == cwNever && U->CheckEvery == 24 && !U->ShowConnectFail &&
                ini.ReadInteger(QStringLiteral("Updater"), QStringLiteral("When"), -1) == cwNever &&
                ini.ReadInteger(QStringLiteral("Updater"), QStringLiteral("CheckEvery"), -1) == 24 &&
                !ini.ReadBool(QStringLiteral("Updater"), QStringLiteral("ShowConnectFail"), true));
}

TEST_F(UpdaterWindows, EditorFileLoadsBackEqual)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("my news.ini"));
    // A minimal valid record saved first gives LoadFile a file it accepts; the controls are then
    // filled with other values.
    RNews seed;
    seed.NewsID = 1;
    seed.SaveTo(file);
    auto* e = TfrmRecEditor::CreateFormModal(nullptr);
    ASSERT_TRUE(e->LoadFile(file));
    e->spnNewsID->SetValue(31);
    e->cmbTarget->setCurrentIndex(2);
    e->spnShow->SetValue(3);
    e->edtVersion->setText(QStringLiteral("14.4.0"));
    e->chkCritical->setChecked(true);
    e->edtHeadline->setText(QStringLiteral("Spring release"));
    e->mmoBody->setPlainText(QStringLiteral("line one\nline two"));
    e->edtComment->setText(QStringLiteral("for all"));
    // The record is taken from the controls before saving, so that it can be compared with what a
    // second editor loads back.
    const RNews written = e->RecordFromControls();
    e->SaveClick();
    EXPECT_EQ(RecordingDialogs::Instance().Last().Text, QStringLiteral("File saved as ") + file);
    auto* again = TfrmRecEditor::CreateFormModal(nullptr);
    ASSERT_TRUE(again->LoadFile(file));
    // The memo's LF line break comes back as CRLF in NewsBody, and every other field must survive
    // the save and load unchanged.
    EXPECT_TRUE(again->RecordFromControls() == written && written.NewsBody == QStringLiteral("line one\r\nline two"));
    // A file that is no news file: the error, the controls unchanged.
    QFile bad(dir.filePath(QStringLiteral("bad.ini")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The header has the right signature but version 3, and LoadFile must refuse it.
    bad.write("[Header]\nSignature=QuillUpdater\nVersion=3\n");
    bad.close();
    EXPECT_FALSE(again->LoadFile(bad.fileName()));
    // A refused file leaves the controls as they were and reports the signature/version message.
    EXPECT_TRUE(again->RecordFromControls() == written &&
                RecordingDialogs::Instance().Last().Text ==
                    QStringLiteral("Cannot load: not a valid QuillUpdater news file (signature/version mismatch)."));
}
