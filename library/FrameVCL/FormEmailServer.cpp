/*
 * Builds and runs the window for the user's own SMTP server. The constructor lays out the host,
 * port, user, password, TLS radios, a clear-text warning and the preset button, and wires their
 * signals. Initialize must run before UseExternalMailer or UseInternalMailer. It loads the saved
 * state, then moves a password left in the INI section into the secret store, or else reads the
 * password from the store. FStoredPsw mirrors what the store holds, so StorePassword writes only
 * on a change. StorePassword runs on leaving the password edit, on hide, on release and on each
 * external send. UseExternalMailer copies the window's values into a TSmtpClient,
 * UseInternalMailer copies the preset, and IsValid checks the client's values.
 */
#include "FormEmailServer.h"

#include "InternetLabel.h"
#include "Platform/Secrets.h"
#include "QuillCore/AppData.h"
#include "QuillCore/EncodeXOR.h"
#include "QuillVcl/Common/IniFile.h"
#include "QuillVcl/Common/IniSkip.h"
#include "QuillVcl/Visual/LabelEdit.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

// Starts in asUndefined: Initialize loads the saved state only while the form is still in that
// state, and then switches it to asFull.
TfrmSmtpSettings::TfrmSmtpSettings(QWidget* Owner) : TQuillForm(Owner, asUndefined)
{
    setObjectName(QStringLiteral("frmSmtpSettings"));
    setWindowTitle(QStringLiteral("Email server settings"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    auto* edits = new QVBoxLayout;
    edits->setSpacing(4);
    ledHost = AddLabelEdit(edits, this, "ledHost", QStringLiteral("Host (SMTP server)"),
                           QStringLiteral("Example: smtp.example.com"));

    auto* portRow = new QHBoxLayout;
    auto* lblPort = new QLabel(QStringLiteral("Port"), this);
    lblPort->setObjectName(QStringLiteral("lblPort"));
    spnPort = new QSpinBox(this);
    spnPort->setObjectName(QStringLiteral("spnPort"));
    // Covers the whole TCP port range; 0 can be entered here, but IsValid rejects a client whose
    // port is 0.
    spnPort->setRange(0, 65535);
    spnPort->setValue(587);
    spnPort->setToolTip(QStringLiteral("Usualy is 25 or 110. \nGMail is 587."));
    lblPort->setBuddy(spnPort);
    portRow->addWidget(lblPort);
    portRow->addWidget(spnPort);
    portRow->addStretch(1);
    edits->addLayout(portRow);

    edtUserName = AddLabelEdit(edits, this, "edtUserName", QStringLiteral("User name"),
                               QStringLiteral("in many cases it also works with a blank password."));
    edtPsw = AddLabelEdit(edits, this, "edtPsw", QStringLiteral("Password"),
                          QStringLiteral("The password is kept in the desktop's keyring, not in the settings file."));
    edtPsw->setEchoMode(QLineEdit::Password);
    // Marked so the INI saving leaves the edit out; the password reaches the secret store only
    // through StorePassword.
    edtPsw->setProperty(kIniSkipProperty, true);  // the secret store keeps it
    btnShowPassword = new QPushButton(QStringLiteral("Show"), this);
    btnShowPassword->setObjectName(QStringLiteral("btnShowPassword"));
    btnShowPassword->setToolTip(QStringLiteral("Show password"));
    auto* pswRow = new QHBoxLayout;
    pswRow->addStretch(1);
    pswRow->addWidget(btnShowPassword);
    edits->addLayout(pswRow);
    layout->addLayout(edits);

    grpTLS = new QGroupBox(QStringLiteral("Authentification type"), this);
    grpTLS->setObjectName(QStringLiteral("grpTLS"));
    grpTLS->setToolTip(QStringLiteral("Check your server documentation to see if it uses TLS or not.\nModern servers are using TLS now."));
    auto* tls = new QVBoxLayout(grpTLS);
    // Each radio is a child of grpTLS, so Qt makes the four radios exclusive of one another.
    auto addRadio = [&](QRadioButton*& Radio, const char* Name, const QString& Caption, const QString& Hint) {
        Radio = new QRadioButton(Caption, grpTLS);
        Radio->setObjectName(QString::fromLatin1(Name));
        Radio->setToolTip(Hint);
        tls->addWidget(Radio);
    };
    addRadio(radTslNone, "radTslNone", QStringLiteral("No TSL support"), QStringLiteral("Sends the password unencrypted"));
    addRadio(radTslImplic, "radTslImplic", QStringLiteral("Implicit TSL"), QString());
    addRadio(radTslRequire, "radTslRequire", QStringLiteral("Require TSL"), QStringLiteral("Default\nencrypted connection"));
    addRadio(radTslExpl, "radTslExpl", QStringLiteral("Explicit TSL"), QStringLiteral("STARTTLS"));
    // Require is checked by default; SelectedTls returns None only when no radio is checked at
    // all.
    radTslRequire->setChecked(true);
    layout->addWidget(grpTLS);

    lblClearText = new QLabel(this);
    lblClearText->setObjectName(QStringLiteral("lblClearText"));
    lblClearText->setWordWrap(true);
    lblClearText->setStyleSheet(QStringLiteral("color: #b00000"));
    lblClearText->setText(QStringLiteral("Warning: without TLS the password travels unencrypted to the server."));
    lblClearText->hide();
    layout->addWidget(lblClearText);

    btnGMailDef = new QPushButton(QStringLiteral("Use GMail defaults"), this);
    btnGMailDef->setObjectName(QStringLiteral("btnGMailDef"));
    btnGMailDef->setToolTip(QStringLiteral(
        "Fills in the settings of GMail's public mail service.\nYou then enter your own GMail address and password.\n"
        "GMail may refuse the program until \"Allow less secure apps\" is enabled in your Google account."));
    layout->addWidget(btnGMailDef);
    inetAllowLessSecure = new TInternetLabel(this);
    inetAllowLessSecure->setObjectName(QStringLiteral("inetAllowLessSecure"));
    inetAllowLessSecure->setText(
        QStringLiteral("If you use GMail you need to enable \"Allow Less Secure Apps\" into your google account"));
    inetAllowLessSecure->setWordWrap(true);
    // Stays hidden until btnGMailDefClick shows it.
    inetAllowLessSecure->SetLink(EmailPresets().HelpPage);
    inetAllowLessSecure->hide();
    layout->addWidget(inetAllowLessSecure);
    layout->addStretch(1);

    connect(btnShowPassword, &QPushButton::clicked, this, [this] { btnShowPasswordClick(); });
    connect(btnGMailDef, &QPushButton::clicked, this, [this] { btnGMailDefClick(); });
    // Leaving the edit stores the password at once, so a typed password reaches the store even if
    // the window is never hidden.
    connect(edtPsw, &QLineEdit::editingFinished, this, [this] { StorePassword(); });
    connect(ledHost, &QLineEdit::textChanged, this, [this] { UpdateClearTextWarning(); });
    // toggled fires on both check and uncheck, so choosing another mode hides the warning again.
    connect(radTslNone, &QRadioButton::toggled, this, [this] { UpdateClearTextWarning(); });
    resize(360, sizeHint().height());
}

TfrmSmtpSettings::~TfrmSmtpSettings() { DoDestroy(); }

QString TfrmSmtpSettings::PasswordSecretName()
{
    // The key is the application name, or a fixed fallback when none is set, followed by
    // "/Email.Password"; for an application named X the key is "X/Email.Password".
    return (HasAppName() ? GetAppName() : QStringLiteral("Velora")) + QStringLiteral("/Email.Password");
}

void TfrmSmtpSettings::Initialize()
{
    // The form state is loaded only on the first Initialize of a form that was created in
    // asUndefined.
    if (AutoState() == asUndefined) {
        SetAutoState(asFull);
        LoadForm();
    }
    const QString name = PasswordSecretName();
    // An encoded password left by an earlier version moves to the store
    // (the program's start moves it already); kept when the store cannot.
    {
        const QString moved = MoveOldPassword();
        // A moved password is already in the store, so FStoredPsw is set to it and the next
        // StorePassword has nothing to write.
        if (!moved.isEmpty()) {
            FStoredPsw = moved;
            edtPsw->setText(moved);
        } else {
            // The move failed or there was no entry. A leftover entry is decoded into the edit for
            // this session; FStoredPsw stays empty, so the next StorePassword tries the store
            // again.
            TIniFileApp ini(objectName());
            const QString old = ini.Read(QStringLiteral("edtPsw"), QString());
            if (!old.isEmpty()) edtPsw->setText(DecodeShiftChars(old));
        }
    }
    // Only an empty edit is filled from the store, so a password just moved or decoded from the
    // INI takes precedence.
    if (edtPsw->text().isEmpty()) {
        const TSecretLookup got = Secrets().Lookup(name);
        if (got.State == TSecretState::Found) {
            FStoredPsw = got.Value;
            edtPsw->setText(got.Value);
        } else if (got.State == TSecretState::Unreadable) {
            EmailLogWarn(QStringLiteral("Email settings: the password is in a locked keyring"));
        }
    }
    // Until this is set StorePassword returns at once, so nothing that happens before loading can
    // overwrite the stored password.
    FInitialized = true;
    UpdateClearTextWarning();
}

QString TfrmSmtpSettings::MoveOldPassword()
{
    TIniFileApp ini(QStringLiteral("frmSmtpSettings"));
    const QString old = ini.Read(QStringLiteral("edtPsw"), QString());
    // With no entry nothing is stored, logged or deleted.
    if (old.isEmpty()) return {};
    const QString plain = DecodeShiftChars(old);
    // On failure the INI entry is left in place, so the password is never lost between the two
    // places.
    if (Secrets().Store(PasswordSecretName(), plain) == TSecretPlace::None) {
        EmailLogWarn(QStringLiteral("Email settings: the password could not be moved to the secret store"));
        return {};
    }
    // The key is deleted only after the store accepted the password.
    ini.DeleteKey(ini.Section(), QStringLiteral("edtPsw"));
    return plain;
}

void TfrmSmtpSettings::StorePassword()
{
    // An empty edit over a locked keyring leaves the stored password alone.
    const QString psw = edtPsw->text();
    // Repeated editingFinished signals with unchanged text cause no writes.
    if (!FInitialized || psw == FStoredPsw) return;
    const QString name = PasswordSecretName();
    if (psw.isEmpty()) {
        // FStoredPsw is cleared only when Remove succeeds, so a failed removal is tried again on
        // the next call.
        if (Secrets().Remove(name)) FStoredPsw.clear();
    } else if (Secrets().Store(name, psw) != TSecretPlace::None) {
        FStoredPsw = psw;
    } else {
        EmailLogWarn(QStringLiteral("Email settings: the password could not be stored in the secret store"));
    }
}

void TfrmSmtpSettings::FormPreRelease() { StorePassword(); }

void TfrmSmtpSettings::hideEvent(QHideEvent* Event)
{
    // Stored before the base class handles the hide, so closing the window persists a changed
    // password.
    StorePassword();
    TQuillForm::hideEvent(Event);
}

TSmtpTls TfrmSmtpSettings::SelectedTls() const
{
    // The radios are checked in a fixed order; with none checked the result is None.
    if (radTslImplic->isChecked()) return TSmtpTls::Implicit;
    if (radTslExpl->isChecked()) return TSmtpTls::Explicit;
    if (radTslRequire->isChecked()) return TSmtpTls::Require;
    return TSmtpTls::None;
}

void TfrmSmtpSettings::UseExternalMailer(TSmtpClient* SMTP)
{
    Assert(SMTP != nullptr, QStringLiteral("SMTP component cannot be nil"));
    Assert(FInitialized, QStringLiteral("Initialize must be called before UseExternalMailer (password still encoded)"));
    SMTP->UseTLS = SelectedTls();
    // The password sent is the edit's current text, and StorePassword then persists it, so every
    // external send saves the password it used.
    SMTP->Password = edtPsw->text();
    StorePassword();
    SMTP->Username = edtUserName->text();
    SMTP->Port = spnPort->value();
    SMTP->Host = ledHost->text();
    // Logged at most once per window, and only for no TLS with a non-empty password and a host
    // that SmtpHostIsLoopback does not accept.
    if (SMTP->UseTLS == TSmtpTls::None && !SMTP->Password.isEmpty() && !SmtpHostIsLoopback(SMTP->Host) &&
        !FClearTextLogged) {
        FClearTextLogged = true;
        EmailLogWarn(QStringLiteral("No TLS: the email password travels unencrypted to ") + SmtpHeaderText(SMTP->Host.trimmed()));
    }
}

void TfrmSmtpSettings::UseInternalMailer(TSmtpClient* SMTP)
{
    Assert(SMTP != nullptr, QStringLiteral("SMTP component cannot be nil"));
    Assert(FInitialized, QStringLiteral("Initialize must be called before UseInternalMailer"));
    // The built-in preset always uses Explicit TLS with an empty user and password.
    SMTP->UseTLS = TSmtpTls::Explicit;
    SMTP->Password.clear();
    SMTP->Username.clear();
    SMTP->Port = EmailPresets().InternalPort;
    SMTP->Host = EmailPresets().InternalHost;
}

bool TfrmSmtpSettings::IsValid(TSmtpClient* SMTP) const
{
    Assert(SMTP != nullptr, QStringLiteral("SMTP component cannot be nil"));
    const QString user = SMTP->Username.trimmed();
    // Read from the window's radios, not from the client.
    const bool anyTls = radTslNone->isChecked() || radTslImplic->isChecked() || radTslRequire->isChecked() ||
                        radTslExpl->isChecked();
    // Needs a non-blank user other than the preset placeholder, a non-blank password and host, a
    // non-zero port and a checked radio. Right after "Use GMail defaults" the placeholder user
    // still fails until the user types their own.
    return !user.isEmpty() && user != EmailPresets().PlaceholderUser && !SMTP->Password.trimmed().isEmpty() &&
           !SMTP->Host.trimmed().isEmpty() && SMTP->Port != 0 && anyTls;
}

void TfrmSmtpSettings::btnGMailDefClick()
{
    // The host comes from the built-in preset, but the port is set to 587 here rather than to
    // InternalPort, and the user is the placeholder.
    ledHost->setText(EmailPresets().InternalHost);
    spnPort->setValue(587);
    edtUserName->setText(EmailPresets().PlaceholderUser);
    radTslExpl->setChecked(true);
    inetAllowLessSecure->show();
}

void TfrmSmtpSettings::btnShowPasswordClick()
{
    // Flips between hidden and plain text on each click.
    edtPsw->setEchoMode(edtPsw->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
}

void TfrmSmtpSettings::UpdateClearTextWarning()
{
    const QString host = ledHost->text().trimmed();
    // Unlike the log in UseExternalMailer, the warning does not depend on whether a password is
    // set.
    lblClearText->setVisible(radTslNone->isChecked() && !host.isEmpty() && !SmtpHostIsLoopback(host));
}
