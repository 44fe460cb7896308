/*
 * Tests the email composer window, the SMTP settings window and the email sender against an
 * in-process fake SMTP server. The tests cover input validation, delivery and recipient refusal,
 * TLS modes, failure texts, cancelling, and where the password may and may not be written.
 * MailFixture prepares the app data, clears recorded dialogs, makes the client trust the fake
 * server's certificate and points the internal preset at it; its destructor restores the bundle
 * and the presets. NewComposer then builds a fully filled composer aimed at the same fake server,
 * and ClickSend drives one send to its end. MemorySecrets replaces the secret service so most
 * tests never touch a real keyring.
 */
#include <gtest/gtest.h>

#include "FormEmailComposer.h"
#include "FormEmailServer.h"
#include "InternetLabel.h"
#include "Platform/Secrets.h"
#include "QuillCore/EncodeXOR.h"
#include "QuillVcl/Common/IniFile.h"
#include "QuillVcl/Internet/EmailSender.h"
#include "QuillVcl/Visual/LabelEdit.h"
#include "QuillVcl/Visual/PathEdit.h"
#include "QuillVcl/Visual/Splitter.h"
#include "support/FakeSmtpServer.h"
#include "support/RecordingDialogs.h"
#include "support/ServiceSwap.h"
#include "support/TestAppData.h"
#include "support/TestKeyring.h"
#include "support/TempUserDirs.h"
#include "support/WaitUntil.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTest>
#include <QTemporaryDir>
#include <QMap>
#include <memory>

namespace {

const QString kUser = QStringLiteral("me@test.example");
const QString kPsw = QStringLiteral("Pw-7f3a\u00e9-zz");
const QString kRefused = QStringLiteral("nobody@test.example");

// The forms in which the password could be written down.
bool HasSecret(const QByteArray& Bytes)
{
    // Covers the raw password, its Base64, the SMTP AUTH PLAIN token (NUL, user, NUL, password, in
    // Base64) and the older shifted-character encoding, so any of these in logs, errors or files
    // counts as a leak.
    const QByteArray u = kUser.toUtf8(), p = kPsw.toUtf8();
    for (const QByteArray& s : {p, p.toBase64(), ('\0' + u + '\0' + p).toBase64(), EncodeShiftChars(kPsw).toUtf8()})
        if (Bytes.contains(s)) return true;
    return false;
}

// A secret store in memory, installed while it lives: tests that do not
// look at the desktop store never reach the caller's keyring.
// Locked: held values read as unreadable and cannot be removed, as with a
// locked keyring.
struct MemorySecrets final : ISecretService {
    QMap<QString, QString> Values;
    bool Locked = false;
    // A missing name yields a default lookup, a locked store yields Unreadable with no value, and
    // otherwise the held value is returned.
    TSecretLookup Lookup(const QString& Name) override
    {
        if (!Values.contains(Name)) return {};
        if (Locked) return {TSecretState::Unreadable, QString()};
        return {TSecretState::Found, Values.value(Name)};
    }
    // Every store succeeds and reports the keyring as its place, even while Locked is set.
    TSecretPlace Store(const QString& Name, const QString& Value) override
    {
        Values[Name] = Value;
        return TSecretPlace::Keyring;
    }
    // Refuses only when locked and the name is held; removing an absent name reports success.
    bool Remove(const QString& Name) override
    {
        if (Locked && Values.contains(Name)) return false;
        Values.remove(Name);
        return true;
    }
    // Declared last, so the swap runs after Values and Locked exist and is the first member torn
    // down.
    ServiceSwap<ISecretService> Use{Secrets, SetSecretService, this};
};

// Each test: the log, a fake server trusted by the client, the built-in
// preset pointed at it.
struct MailFixture {
    std::unique_ptr<MemorySecrets> Memory;
    FakeSmtpServer Srv;
    // By default the server refuses kRefused. With DesktopSecrets set, Memory stays null, so the
    // desktop secret store installed by the caller is used instead.
    explicit MailFixture(const FakeSmtpServer::Options& Opt = {.Refuse = kRefused}, bool DesktopSecrets = false)
        : Memory(DesktopSecrets ? nullptr : std::make_unique<MemorySecrets>()), Srv(Opt)
    {
        TestAppData();
        RecordingDialogs::Instance().Clear();
        // Trusts the fake server's certificate so TLS handshakes to it succeed.
        SetSmtpCaBundle(Srv.CertFile());
        // The internal preset is aimed at the fake's STARTTLS port, so "internal" sends also reach
        // it.
        EmailPresets().InternalHost = QStringLiteral("127.0.0.1");
        EmailPresets().InternalPort = Srv.Port();
    }
    ~MailFixture()
    {
        SetSmtpCaBundle(QString());
        // Resets every preset field, including the host and port changed above, so later tests
        // start clean.
        EmailPresets() = REmailPresets();
    }
};

// A composer with filled-in addresses, using the user's server (the fake).
std::unique_ptr<TfrmComposer> NewComposer(const MailFixture& M, TSmtpTls Tls = TSmtpTls::Require)
{
    auto f = std::make_unique<TfrmComposer>();
    f->Initialize();
    f->ledFrom->setText(kUser);
    f->edtTo->setText(QStringLiteral("you@test.example"));
    f->edtSubject->setText(QStringLiteral("I have a nice picture for you..."));
    f->mmoEmailBody->setPlainText(QStringLiteral("Hi there!\nTake a look at this cool wallpaper"));
    TfrmSmtpSettings* s = f->frmSmtpSettings;
    s->ledHost->setText(QStringLiteral("127.0.0.1"));
    // Implicit TLS needs the fake's separate implicit-TLS port; every other mode uses the plain
    // port.
    s->spnPort->setValue(Tls == TSmtpTls::Implicit ? M.Srv.ImplicitPort() : M.Srv.Port());
    s->edtUserName->setText(kUser);
    s->edtPsw->setText(kPsw);
    (Tls == TSmtpTls::Implicit ? s->radTslImplic : Tls == TSmtpTls::Explicit ? s->radTslExpl
                               : Tls == TSmtpTls::None ? s->radTslNone : s->radTslRequire)->setChecked(true);
    return f;
}

// Clicks "Send email" and waits for the end of the send.
bool ClickSend(TfrmComposer& F)
{
    bool finished = false, ok = false;
    // Connected before the click so that a SendFinished emitted during click() itself is still
    // seen.
    auto c = QObject::connect(&F, &TfrmComposer::SendFinished, [&](bool Ok) { finished = true; ok = Ok; });
    F.btnSendMail->click();
    WaitUntil([&] { return finished; }, kEventLimitMs);
    QObject::disconnect(c);
    // A timeout reports false just like a failed send.
    return finished && ok;
}

int Count(const QString& Text, const QString& Part) { return Text.count(Part); }

// Saves a picture of a window where VELORA_SCREENSHOT_DIR asks for one.
void KeepScreenshot(QWidget& W, const QString& Name)
{
    const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
    // An unset or empty variable skips the screenshot entirely.
    if (dir.isEmpty()) return;
    // Shown first so the widget is laid out before it is grabbed.
    W.show();
    W.grab().save(QDir(dir).filePath(Name));
}

}  // namespace

// Each case spoils one field of an otherwise valid composer. The send must fail with the expected
// message box, leave the server with no bytes, show the warning label and failure title, and open
// the server settings only for server-side problems.
TEST(EmailComposer, InputErrorsStopBeforeTheServer)
{
    MailFixture m;
    struct Case {
        const char* What;
        std::function<void(TfrmComposer&)> Spoil;
        QString Warning;
        bool SettingsShown;
    };
    const Case cases[] = {
        {"empty subject", [](TfrmComposer& f) { f.edtSubject->setText(QStringLiteral("  ")); },
         QStringLiteral("Please enter a subject..."), false},
        {"empty sender", [](TfrmComposer& f) { f.ledFrom->clear(); }, QStringLiteral("Please enter your email address..."), false},
        {"no recipient", [](TfrmComposer& f) { f.edtTo->clear(); },
         QStringLiteral("Where do you want to send the email? Please fill in the field..."), false},
        {"user name still the GMail placeholder",
         [&m](TfrmComposer& f) {
             // The GMail defaults also replace the host and port, so both are set back to the
             // fake, leaving the placeholder user name as the only fault.
             f.frmSmtpSettings->btnGMailDefClick();
             f.frmSmtpSettings->ledHost->setText(QStringLiteral("127.0.0.1"));
             f.frmSmtpSettings->spnPort->setValue(m.Srv.Port());
         },
         QStringLiteral("Please check the email server settings."), true},
        {"no password", [](TfrmComposer& f) { f.frmSmtpSettings->edtPsw->clear(); },
         QStringLiteral("Please check the email server settings."), true},
    };
    for (const Case& c : cases) {
        // Cleared per case so Last() can only be this case's box.
        RecordingDialogs::Instance().Clear();
        auto f = NewComposer(m);
        c.Spoil(*f);
        const bool ok = ClickSend(*f);
        // An empty text stands for "no box shown", which matches no expected warning.
        const QString box = RecordingDialogs::Instance().Boxes.isEmpty() ? QString() : RecordingDialogs::Instance().Last().Text;
        EXPECT_TRUE(!ok && box == c.Warning && f->frmSmtpSettings->isVisible() == c.SettingsShown && m.Srv.ClearText().isEmpty() &&
                    f->lblWarn->isVisibleTo(f.get()) && f->windowTitle().startsWith(QStringLiteral("Failed to send email!")))
            << c.What << ": box \"" << box.toStdString() << "\", settings shown " << f->frmSmtpSettings->isVisible()
            << ", server saw " << m.Srv.ClearText().size() << " bytes";
    }
}

// Clicked directly and checked at once: an empty host must open the settings window without
// starting a send or showing a box.
TEST(EmailComposer, EmptyHostOpensTheServerSettings)
{
    MailFixture m;
    auto f = NewComposer(m);
    f->frmSmtpSettings->ledHost->clear();
    f->btnSendMail->click();
    EXPECT_TRUE(f->frmSmtpSettings->isVisible());
    EXPECT_FALSE(f->Sending());
    EXPECT_TRUE(RecordingDialogs::Instance().Boxes.isEmpty());
}

// The internal preset skips the user's settings, so cleared user name, password and host must not
// block the send. The server-settings button is hidden while the preset is chosen.
TEST(EmailComposer, InternalPresetIsNotValidated)
{
    MailFixture m;
    auto f = NewComposer(m);
    f->chkInternalSMTP->setChecked(true);
    EXPECT_FALSE(f->btnServSett->isVisibleTo(f.get()));
    f->frmSmtpSettings->edtUserName->clear();
    f->frmSmtpSettings->edtPsw->clear();
    f->frmSmtpSettings->ledHost->clear();
    // On failure, prints the last 600 characters of the log.
    ASSERT_TRUE(ClickSend(*f)) << TestLogText().right(600).toStdString();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Email sent"));
    EXPECT_FALSE(f->lblWarn->isVisibleTo(f.get()));
    EXPECT_EQ(m.Srv.WaitMessages(1).size(), 1);
    EXPECT_TRUE(m.Srv.AuthLog().isEmpty());  // the preset carries no user name or password
}

TEST(EmailComposer, SendsAttachmentAndReportsRefusedRecipient)
{
    MailFixture m;
    QTemporaryDir dir;
    QByteArray wallpaper;
    // 100000 bytes of a varying pattern, so a truncated or re-encoded attachment cannot compare
    // equal. For example, i = 9 gives 279 % 251 = 28.
    for (int i = 0; i < 100000; ++i) wallpaper += char(i * 31 % 251);
    struct Case {
        const char* What;
        // An empty Attachment makes the loop create a real file named after the case number.
        QString Attachment;  // empty: an existing file is made
        QString To;
        QStringList WantRcpts;
        bool WantAttachment;
        int WantFailedLines;
    };
    const Case cases[] = {
        {"attachment bytes arrive", QString(), QStringLiteral("you@test.example"), {QStringLiteral("you@test.example")}, true, 0},
        {"a missing attachment sends without one", dir.filePath(QStringLiteral("gone.jpg")), QStringLiteral("you@test.example"),
         {QStringLiteral("you@test.example")}, false, 0},
        {"the refused recipient is logged, the others receive",
         QString(), QStringLiteral("a@test.example, ") + kRefused + QStringLiteral(" ,b@test.example"),
         {QStringLiteral("a@test.example"), QStringLiteral("b@test.example")}, true, 1},
    };
    // The server and its message list are shared by all cases, so n is the total number of
    // messages expected so far.
    int n = 0;
    for (const Case& c : cases) {
        QString att = c.Attachment;
        if (att.isEmpty()) {
            // A distinct name per case, so no case reuses an earlier file.
            att = dir.filePath(QStringLiteral("My wallpaper %1.jpg").arg(n));
            QFile file(att);
            file.open(QIODevice::WriteOnly);
            file.write(wallpaper);
        }
        const QString logBefore = TestLogText();
        auto f = NewComposer(m);
        f->edtTo->setText(c.To);
        f->edtAttachment->SetPath(att);
        const bool ok = ClickSend(*f);
        // Counted even when the send failed. A short message list then leaves `last` empty and the
        // case fails on every field.
        ++n;
        const QList<QJsonObject> got = m.Srv.WaitMessages(n);
        const QJsonObject last = got.size() == n ? got.last() : QJsonObject();
        QStringList rcpts;
        for (const QJsonValue& v : last.value("rcpts").toArray()) rcpts << v.toString();
        QByteArray attached;
        for (const QJsonValue& p : last.value("parts").toArray())
            if (p.toObject().value("disposition").toString() == QStringLiteral("attachment"))
                attached = QByteArray::fromBase64(p.toObject().value("data").toString().toLatin1());
        // Only the log text written during this case is inspected.
        const QString log = TestLogText().mid(logBefore.size());
        // The refusal must be logged once with the fake's 550 code for that address.
        const int failedLines = Count(log, QStringLiteral("Failed recipient: ") + kRefused + QStringLiteral(" - Code: 550 - "));
        EXPECT_TRUE(ok && rcpts == c.WantRcpts && (c.WantAttachment ? attached == wallpaper : attached.isEmpty()) &&
                    failedLines == c.WantFailedLines && last.value("subject").toString() == f->edtSubject->text())
            << c.What << ": ok " << ok << ", rcpts " << rcpts.join(',').toStdString() << ", attachment "
            << attached.size() << " bytes, failed lines " << failedLines;
    }
}

// Drives SendEmail directly without a window. Each failure must raise EEmailSendError with the
// expected opening text, log the expected line, leak no form of the password and deliver nothing.
TEST(EmailSender, FailuresRaiseWithTheirText)
{
    struct Case {
        const char* What;
        FakeSmtpServer::Options Opt;
        bool TrustServer;
        QString To;
        QString WantError;  // start of the exception's text
        QString WantLog;
    };
    const Case cases[] = {
        {"untrusted certificate", {}, false, QStringLiteral("you@test.example"),
         QStringLiteral("Cannot connect to the email server: "), QStringLiteral("Cannot connect to the email server: ")},
        {"no STARTTLS offered", {.NoStartTls = true}, true, QStringLiteral("you@test.example"),
         QStringLiteral("Cannot connect to the email server: "), QStringLiteral("TLS not available on SMTP server")},
        {"every recipient refused", {.Refuse = kRefused}, true, kRefused, QStringLiteral("Send failed: "),
         QStringLiteral("Connected to server but could not send email: ")},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case, because the server options differ.
        MailFixture m(c.Opt);
        // Swaps the trusted bundle for an unrelated certificate, so the fake's certificate fails
        // verification.
        if (!c.TrustServer) SetSmtpCaBundle(m.Srv.OtherCertFile());
        TSmtpClient client;
        client.Host = QStringLiteral("127.0.0.1");
        client.Port = m.Srv.Port();
        client.Username = kUser;
        client.Password = kPsw;
        client.UseTLS = TSmtpTls::Require;
        // This handler supplies the log line that the "no STARTTLS offered" case expects.
        client.Events.TlsNotAvailable = [] { TestAppData()->LogError(QStringLiteral("TLS not available on SMTP server")); };
        const QString logBefore = TestLogText();
        QString error;
        try {
            // SendEmail reports failure by throwing. If it does not throw, `error` stays empty and
            // the startsWith check fails.
            SendEmail(&client, c.To, kUser, QStringLiteral("S"), QStringLiteral("B"), QString(), QString(), false);
        } catch (const EEmailSendError& e) {
            error = e.Message();
        }
        const QString log = TestLogText().mid(logBefore.size());
        // Checked for both the error text and the new log text; the server must also have stored
        // no message.
        EXPECT_TRUE(error.startsWith(c.WantError) && log.contains(c.WantLog) && !HasSecret(error.toUtf8()) &&
                    !HasSecret(log.toUtf8()) && m.Srv.Messages().isEmpty())
            << c.What << ": error \"" << error.toStdString() << "\"";
    }
}

// Uses a real keyring in a temporary home. After a real send and the windows' own saving, the
// password must exist only in the secret store: not in the INI, the log or any file under the
// home.
TEST(EmailSettings, PasswordLivesOnlyInTheSecretStore)
{
    TestAppData();
    // Without this, the windows would not write their state on destruction, and the INI check
    // below would prove nothing.
    TAppDataCore::EndInitialization();  // the windows save their state
    TempUserDirs home;
    TestKeyring keyring;
    ASSERT_TRUE(keyring.Running()) << keyring.Failure().toStdString();
    // DesktopSecrets leaves the keyring installed above in use instead of a MemorySecrets.
    MailFixture m({}, true);
    // Removes any value left from an earlier run so the lookup below proves this send stored it.
    Secrets().Remove(TfrmSmtpSettings::PasswordSecretName());
    {
        auto f = NewComposer(m, TSmtpTls::Explicit);
        ASSERT_TRUE(ClickSend(*f)) << TestLogText().right(600).toStdString();
        // Showing the password must not make the settings window keep it in clear text.
        f->frmSmtpSettings->btnShowPasswordClick();  // shown, yet not kept in clear
    }  // the composer and its settings window save their state
    const TSecretLookup got = Secrets().Lookup(TfrmSmtpSettings::PasswordSecretName());
    EXPECT_TRUE(got.State == TSecretState::Found && got.Value == kPsw);
    const QString ini = TIniFileApp::AsString();
    // The settings section must exist, proving state was saved, while its password key must be
    // absent.
    EXPECT_TRUE(ini.contains(QStringLiteral("[frmSmtpSettings]")) && !ini.contains(QStringLiteral("edtPsw"))) << ini.toStdString();
    // Nothing under the temporary home holds it: files, INI, log, body.
    TestAppData()->RamLog->SaveAsText(TAppDataCore::AppDataFolder(true) + QStringLiteral("log.txt"));
    QStringList holders;
    // Recursive, and including hidden and system files, so dot-files and config folders are
    // scanned too.
    for (QDirIterator it(home.Home(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && HasSecret(file.readAll())) holders << file.fileName();
    }
    EXPECT_TRUE(holders.isEmpty()) << holders.join(", ").toStdString();
    EXPECT_FALSE(HasSecret(TestLogText().toUtf8()));
    // The next window shows it again.
    auto again = std::make_unique<TfrmComposer>();
    again->Initialize();
    EXPECT_EQ(again->frmSmtpSettings->edtPsw->text(), kPsw);
}

// Each case starts with kOld held in a fresh store, types a new text, then confirms by Enter,
// close or a send. Typing alone must write nothing; a confirmation must leave the expected value
// or none.
TEST(EmailSettings, PasswordStoredWhenConfirmedOrUsed)
{
    TestAppData();
    const QString name = TfrmSmtpSettings::PasswordSecretName();
    const QString kOld = QStringLiteral("old-secret");
    struct Case {
        const char* What;
        bool Locked;    // the store holds kOld but cannot be read
        QString Typed;  // the edit's new text
        std::function<void(TfrmSmtpSettings&)> Confirm;
        bool WantHeld;  // the store holds a value afterwards
        QString Want;   // that value
    };
    const auto leave = [](TfrmSmtpSettings& s) { QTest::keyClick(s.edtPsw, Qt::Key_Return); };
    const auto close = [](TfrmSmtpSettings& s) { s.close(); };
    const auto use = [](TfrmSmtpSettings& s) {
        TSmtpClient client;
        s.UseExternalMailer(&client);
    };
    const Case cases[] = {
        {"Enter in the edit stores the new one", false, kPsw, leave, true, kPsw},
        {"closing the window stores the new one", false, kPsw, close, true, kPsw},
        {"a send stores the one it uses", false, kPsw, use, true, kPsw},
        {"a cleared edit removes it on close", false, QString(), close, false, QString()},
        {"an untouched edit over a locked store keeps the password", true, QString(), use, true, kOld},
        {"a new one over a locked store replaces it", true, kPsw, use, true, kPsw},
    };
    for (const Case& c : cases) {
        MemorySecrets memory;
        memory.Values[name] = kOld;
        memory.Locked = c.Locked;
        // Declared after `memory`, so the window is destroyed first and any saving in its
        // destructor still reaches this store.
        TfrmSmtpSettings s;
        s.Initialize();
        s.show();
        // A locked store must load as an empty edit; an unlocked one must show kOld.
        const bool loaded = s.edtPsw->text() == (c.Locked ? QString() : kOld);
        s.edtPsw->setText(c.Typed);
        const bool heldBefore = memory.Values.value(name) == kOld;  // typing alone writes nothing
        c.Confirm(s);
        const bool held = memory.Values.contains(name);
        EXPECT_TRUE(loaded && heldBefore && held == c.WantHeld && memory.Values.value(name) == c.Want)
            << c.What << ": loaded " << loaded << ", held before " << heldBefore << ", held " << held << " \""
            << memory.Values.value(name).toStdString() << "\"";
    }
}

TEST(EmailSettings, OldEncodedPasswordMoves)
{
    TestAppData();
    TempUserDirs home;
    TestKeyring keyring;
    ASSERT_TRUE(keyring.Running()) << keyring.Failure().toStdString();
    Secrets().Remove(TfrmSmtpSettings::PasswordSecretName());
    {
        // The old-format value is written in its own scope, so this INI object is gone before the
        // window reads the same section.
        TIniFileApp ini(QStringLiteral("frmSmtpSettings"));
        ini.Write(QStringLiteral("edtPsw"), EncodeShiftChars(kPsw));
    }
    TfrmSmtpSettings s;
    // Loading must decode the old value, move it to the secret store and delete the INI key.
    s.Initialize();
    EXPECT_EQ(s.edtPsw->text(), kPsw);
    TIniFileApp ini(QStringLiteral("frmSmtpSettings"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("edtPsw")));
    const TSecretLookup got = Secrets().Lookup(TfrmSmtpSettings::PasswordSecretName());
    EXPECT_TRUE(got.State == TSecretState::Found && got.Value == kPsw);
}

// Sending without TLS to a non-loopback host must show the clear-text label and log the warning
// once. Loopback hosts and TLS connections must not warn.
TEST(EmailSettings, ClearTextWarning)
{
    TestAppData();
    MemorySecrets memory;
    struct Case {
        const char* What;
        QString Host;
        bool NoTls;
        bool Warns;  // label shown and one log line for two uses
    };
    const Case cases[] = {
        {"no TLS to another host", QStringLiteral("smtp.example.org"), true, true},
        {"no TLS to this machine", QStringLiteral("127.0.0.1"), true, false},
        {"no TLS to localhost", QStringLiteral("localhost"), true, false},
        {"TLS to another host", QStringLiteral("smtp.example.org"), false, false},
    };
    for (const Case& c : cases) {
        TfrmSmtpSettings s;
        s.Initialize();
        s.ledHost->setText(c.Host);
        s.edtUserName->setText(kUser);
        s.edtPsw->setText(kPsw);
        (c.NoTls ? s.radTslNone : s.radTslRequire)->setChecked(true);
        const QString before = TestLogText();
        TSmtpClient client;
        // Called twice so the check can prove the warning is logged only once, not once per use.
        s.UseExternalMailer(&client);
        s.UseExternalMailer(&client);
        const int lines = Count(TestLogText().mid(before.size()), QStringLiteral("travels unencrypted"));
        EXPECT_TRUE(s.lblClearText->isVisibleTo(&s) == c.Warns && lines == (c.Warns ? 1 : 0) &&
                    (client.UseTLS == TSmtpTls::None) == c.NoTls)
            << c.What << ": label " << s.lblClearText->isVisibleTo(&s) << ", log lines " << lines;
    }
}

// UseExternalMailer must copy host, port, credentials and the chosen TLS mode into the client.
// UseInternalMailer must switch it to the preset with explicit TLS and no credentials, which
// IsValid rejects.
TEST(EmailSettings, ClientFromTheWindow)
{
    TestAppData();
    MemorySecrets memory;
    TfrmSmtpSettings s;
    s.Initialize();
    s.ledHost->setText(QStringLiteral("mail.example.org"));
    // Port 465 is kept for every TLS mode, showing that the radio button does not change the port.
    s.spnPort->setValue(465);
    s.edtUserName->setText(kUser);
    s.edtPsw->setText(kPsw);
    struct Case {
        const char* What;
        QRadioButton* Radio;
        TSmtpTls Want;
    };
    const Case cases[] = {
        {"implicit", s.radTslImplic, TSmtpTls::Implicit},
        {"require", s.radTslRequire, TSmtpTls::Require},
        {"explicit", s.radTslExpl, TSmtpTls::Explicit},
        {"none", s.radTslNone, TSmtpTls::None},
    };
    for (const Case& c : cases) {
        c.Radio->setChecked(true);
        TSmtpClient client;
        s.UseExternalMailer(&client);
        EXPECT_TRUE(client.UseTLS == c.Want && client.Host == s.ledHost->text() && client.Port == 465 &&
                    client.Username == kUser && client.Password == kPsw && s.IsValid(&client))
            << c.What;
        s.UseInternalMailer(&client);
        EXPECT_TRUE(client.UseTLS == TSmtpTls::Explicit && client.Username.isEmpty() && client.Password.isEmpty() &&
                    client.Host == EmailPresets().InternalHost && client.Port == EmailPresets().InternalPort && !s.IsValid(&client))
            << c.What << " (internal)";
    }
    // The GMail defaults select explicit TLS on port 587 with the placeholder user, which must be
    // invalid, and show the less-secure-apps label.
    s.btnGMailDefClick();
    TSmtpClient client;
    s.UseExternalMailer(&client);
    EXPECT_TRUE(s.radTslExpl->isChecked() && client.Username == EmailPresets().PlaceholderUser && client.Port == 587 &&
                !s.IsValid(&client) && s.inetAllowLessSecure->isVisibleTo(&s));
    // Set only so the optional screenshot shows the clear-text state.
    s.radTslNone->setChecked(true);
    KeepScreenshot(s, QStringLiteral("smtp-settings.png"));
    // A new window starts with "Require TSL".
    TfrmSmtpSettings fresh;
    EXPECT_TRUE(fresh.radTslRequire->isChecked());
}

// The body is kept in a file in the app data folder. It is written both by the save button and
// when the window is destroyed, and the next window reads back the last text.
TEST(EmailComposer, BodyFileKeptBetweenRuns)
{
    TestAppData();
    MemorySecrets memory;
    const QString file = TAppDataCore::AppDataFolder(true) + QStringLiteral("Email body.txt");
    // Removed first so the first window shows the default "Hello" body.
    QFile::remove(file);
    {
        TfrmComposer f;
        f.Initialize();
        EXPECT_EQ(f.mmoEmailBody->toPlainText(), QStringLiteral("Hello"));
        f.mmoEmailBody->setPlainText(QStringLiteral("Gr\u00fc\u00dfe\nzweite Zeile"));
        // Both labels are shown only to appear in the optional screenshot.
        f.lblInfoAttachment->show();
        f.lblWarn->show();
        KeepScreenshot(f, QStringLiteral("email-composer.png"));
        f.btnSaveIni->click();
        EXPECT_TRUE(QFile::exists(file));
        // Changed after the explicit save; the next window must see this text, so destruction must
        // have saved again.
        f.mmoEmailBody->setPlainText(QStringLiteral("saved at the end"));
    }
    TfrmComposer g;
    g.Initialize();
    EXPECT_EQ(g.mmoEmailBody->toPlainText(), QStringLiteral("saved at the end"));
    QFile::remove(file);
}

// Dragging the splitter up by 40 pixels must grow the lower panel by exactly 40 while the body
// edit keeps a positive height.
TEST(EmailComposer, SplitterResizesTheLowerPanel)
{
    TestAppData();
    MemorySecrets memory;
    TfrmComposer f;
    f.Initialize();
    f.show();
    f.lblInfoAttachment->show();  // shown after construction: the panel grows to hold it
    QWidget* lower = f.findChild<QWidget*>(QStringLiteral("pnlLower"));
    ASSERT_TRUE(lower);
    // Forces the pending layouts to run so the heights reflect the label shown above.
    lower->layout()->activate();
    f.layout()->activate();
    const int before = lower->height();
    const bool fits = before >= lower->sizeHint().height();
    // Pressed at y = 1 and released at y = -39: a 40-pixel move upward.
    QTest::mousePress(f.Splitter, Qt::LeftButton, {}, QPoint(20, 1));
    QTest::mouseMove(f.Splitter, QPoint(20, -39));
    QTest::mouseRelease(f.Splitter, Qt::LeftButton, {}, QPoint(20, -39));
    f.layout()->activate();
    EXPECT_TRUE(fits && lower->height() == before + 40 && f.mmoEmailBody->height() > 0)
        << "fits " << fits << ", lower panel " << before << " -> " << lower->height();
}

// Sends through the internal preset to a server that accepts the connection but never answers.
// Closing and destroying the window must cancel the send within ten seconds, and nothing reaches
// the fake SMTP server.
TEST(EmailComposer, ClosingCancelsTheSend)
{
    MailFixture m;
    // A server that accepts and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Replaces the fixture's preset port so the internal send goes to the silent server.
    EmailPresets().InternalPort = silent.serverPort();
    auto f = NewComposer(m);
    f->chkInternalSMTP->setChecked(true);
    QString title;
    f->btnSendMail->click();
    ASSERT_TRUE(f->Sending());
    EXPECT_FALSE(f->btnSendMail->isEnabled());  // busy
    // Waits until the worker has actually connected, so the cancel happens mid-send.
    ASSERT_TRUE(WaitUntil([&] { return silent.hasPendingConnections() || silent.waitForNewConnection(10); }, kEventLimitMs));
    QElapsedTimer t;
    t.start();
    f->close();
    f.reset();  // cancels and waits for the worker
    EXPECT_LT(t.elapsed(), 10000);
    Pump(50);  // queued captions of the dead window are dropped
    EXPECT_TRUE(m.Srv.Messages().isEmpty());
}
