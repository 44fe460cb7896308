/*
 * Builds the email window: addresses, subject and body above a splitter, and attachment, options
 * and buttons below. Initialize must run first. It creates the SMTP settings window, loads the
 * saved body and applies the internal-server checkbox. SendEmail checks the fields and configures
 * a TSmtpClient through the settings window, then sends on the FWorker thread. The client's events
 * return to the GUI as queued calls that are dropped once FLife's weak pointer has expired.
 * Finished runs on the GUI thread, joins the worker, updates the window and emits SendFinished.
 * FCancel is shared with the client's Cancelled event and is set by closing or StopWorker.
 */
#include "FormEmailComposer.h"

#include "FormEmailServer.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/Sound.h"
#include "QuillVcl/Visual/LabelEdit.h"
#include "QuillVcl/Visual/PathEdit.h"
#include "QuillVcl/Visual/Splitter.h"
#include "QuillVcl/Common/ShownWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

TfrmComposer::TfrmComposer(QWidget* Owner) : TQuillForm(Owner, asUndefined)
{
    setObjectName(QStringLiteral("frmComposer"));
    setWindowTitle(QStringLiteral("Send email"));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);

    // Upper panel: addresses, subject and body.
    auto* pnlUpper = new QWidget(this);
    pnlUpper->setObjectName(QStringLiteral("pnlUpper"));
    auto* upper = new QVBoxLayout(pnlUpper);
    upper->setContentsMargins(0, 0, 0, 4);
    upper->setSpacing(4);
    ledFrom = AddLabelEdit(upper, pnlUpper, "ledFrom", QStringLiteral("From"), QStringLiteral("Your email address"));
    edtTo = AddLabelEdit(upper, pnlUpper, "edtTo", QStringLiteral("To"),
                         QStringLiteral("Your friend's email.\nYou can add more email addresses, comma separated."));
    edtSubject = AddLabelEdit(upper, pnlUpper, "edtSubject", QStringLiteral("Subject"), QString());
    mmoEmailBody = new QPlainTextEdit(pnlUpper);
    mmoEmailBody->setObjectName(QStringLiteral("mmoEmailBody"));
    mmoEmailBody->setToolTip(QStringLiteral("Email body"));
    // "Hello" remains only when Initialize finds no saved body file.
    mmoEmailBody->setPlainText(QStringLiteral("Hello"));
    upper->addSpacing(4);
    upper->addWidget(mmoEmailBody, 1);
    layout->addWidget(pnlUpper, 1);

    Splitter = new TBrixSplitter(this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->SetAlign(alBottom);
    Splitter->SetThickness(5);
    Splitter->SetMinSize(60);
    Splitter->SetAutoSnap(false);
    layout->addWidget(Splitter);

    // Lower panel: attachment, options and buttons.
    auto* pnlLower = new QWidget(this);
    pnlLower->setObjectName(QStringLiteral("pnlLower"));
    auto* lower = new QVBoxLayout(pnlLower);
    lower->setContentsMargins(0, 4, 0, 0);
    edtAttachment = new TquillPathEdit(pnlLower);
    edtAttachment->setObjectName(QStringLiteral("edtAttachment"));
    edtAttachment->setTitle(QStringLiteral("File"));
    edtAttachment->SetInputType(itFile);
    edtAttachment->SetShowCreateBtn(false);
    lower->addWidget(edtAttachment);
    lblInfoAttachment = new QLabel(QStringLiteral("Note: The program will automatically attach the wallpaper to the email."), pnlLower);
    lblInfoAttachment->setObjectName(QStringLiteral("lblInfoAttachment"));
    lblInfoAttachment->hide();
    lower->addWidget(lblInfoAttachment);
    auto* checks = new QHBoxLayout;
    chkSendAsHtml = new QCheckBox(QStringLiteral("Send as HTML"), pnlLower);
    chkSendAsHtml->setObjectName(QStringLiteral("chkSendAsHtml"));
    chkInternalSMTP = new QCheckBox(QStringLiteral("Use internal email server"), pnlLower);
    chkInternalSMTP->setObjectName(QStringLiteral("chkInternalSMTP"));
    checks->addWidget(chkSendAsHtml);
    checks->addWidget(chkInternalSMTP);
    checks->addStretch(1);
    lower->addLayout(checks);
    lblWarn = new QLabel(QStringLiteral("Please make sure the application is not blocked by your firewall"), pnlLower);
    lblWarn->setObjectName(QStringLiteral("lblWarn"));
    lblWarn->setStyleSheet(QStringLiteral("color: #b00000"));
    lblWarn->setToolTip(QStringLiteral(
        "Check:\n - your antivirus or personal firewall\n - the system's firewall\n - your router's settings\n"
        " - your e-mail provider's policy and firewall\n - the email server settings"));
    // The warning stays hidden until a send fails, either in Finished or in btnSendMailClick.
    lblWarn->hide();
    lower->addWidget(lblWarn);
    auto* buttons = new QHBoxLayout;
    btnServSett = new QPushButton(QStringLiteral("Server settings"), pnlLower);
    btnServSett->setObjectName(QStringLiteral("btnServSett"));
    btnSaveIni = new QPushButton(QStringLiteral("Save"), pnlLower);
    btnSaveIni->setObjectName(QStringLiteral("btnSaveIni"));
    btnSaveIni->setToolTip(QStringLiteral(
        "Save current settings.\nThe settings are saved anyway automatically when you close the program."));
    btnSendMail = new QPushButton(QStringLiteral("Send email"), pnlLower);
    btnSendMail->setObjectName(QStringLiteral("btnSendMail"));
    btnSendMail->setDefault(true);
    buttons->addWidget(btnServSett);
    buttons->addWidget(btnSaveIni);
    buttons->addStretch(1);
    buttons->addWidget(btnSendMail);
    lower->addLayout(buttons);
    // As high as its contents (the note and the warning may show later) until the splitter sets a height.
    pnlLower->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(pnlLower);

    connect(btnSendMail, &QPushButton::clicked, this, [this] { btnSendMailClick(); });
    connect(btnServSett, &QPushButton::clicked, this, [this] { btnServSettClick(); });
    connect(btnSaveIni, &QPushButton::clicked, this, [this] { btnSaveIniClick(); });
    // toggled does not fire for the starting state, so Initialize calls chkInternalSMTPClick once
    // itself.
    connect(chkInternalSMTP, &QCheckBox::toggled, this, [this] { chkInternalSMTPClick(); });
    resize(520, 480);
}

TfrmComposer::~TfrmComposer()
{
    // The worker captures this, so it is cancelled and joined before the window is torn down.
    StopWorker();
    DoDestroy();
}

QString TfrmComposer::BodyFile() { return TAppDataCore::AppDataFolder(true) + QStringLiteral("Email body.txt"); }

void TfrmComposer::Initialize()
{
    // The settings window is created once, with this window as its owner.
    if (!frmSmtpSettings) {
        frmSmtpSettings = new TfrmSmtpSettings(this);
        frmSmtpSettings->Initialize();
    }
    if (QWidget* main = ApplicationMainForm()) setFont(main->font());
    const QString file = BodyFile();
    // If the body file is missing, or cannot be opened (which logs a warning), the body already in
    // the memo is kept.
    if (QFile::exists(file)) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            mmoEmailBody->setPlainText(QString::fromUtf8(f.readAll()));
        else
            EmailLogWarn(QStringLiteral("Could not load email body: ") + f.errorString());
    }
    chkInternalSMTPClick();
}

void TfrmComposer::chkInternalSMTPClick() { btnServSett->setVisible(!chkInternalSMTP->isChecked()); }

void TfrmComposer::btnServSettClick()
{
    Assert(frmSmtpSettings != nullptr, QStringLiteral("Initialize must be called first"));
    frmSmtpSettings->show();
    frmSmtpSettings->raise();
}

void TfrmComposer::btnSaveIniClick() { SaveBody(); }

void TfrmComposer::SaveBody()
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves the previous body file untouched; the failure is only logged.
    QSaveFile f(BodyFile());
    if (!f.open(QIODevice::WriteOnly) || f.write(mmoEmailBody->toPlainText().toUtf8()) < 0 || !f.commit())
        EmailLogWarn(QStringLiteral("Could not save email body: ") + f.errorString());
}

void TfrmComposer::FormDestroy()
{
    // The body is saved only if Initialize ran, because only Initialize creates frmSmtpSettings.
    if (frmSmtpSettings) SaveBody();
}

void TfrmComposer::closeEvent(QCloseEvent* Event)
{
    // Closing only raises the cancel flag; the worker stops at the client's next Cancelled check
    // and is joined in the destructor.
    if (FCancel) FCancel->store(true);
    TQuillForm::closeEvent(Event);
}

void TfrmComposer::StopWorker()
{
    if (FCancel) FCancel->store(true);
    if (FWorker.joinable()) FWorker.join();
}

void TfrmComposer::SetBusy(bool Busy)
{
    // Disabling the send button prevents a second click while a send is running.
    btnSendMail->setEnabled(!Busy);
    if (Busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

bool TfrmComposer::SendEmail()
{
    // The fields are checked in the order subject, sender, recipient; text made only of spaces
    // counts as empty, and only the first empty field is reported.
    if (edtSubject->text().trimmed().isEmpty()) {
        MessageWarning(QStringLiteral("Please enter a subject..."));
        return false;
    }
    if (ledFrom->text().trimmed().isEmpty()) {
        MessageWarning(QStringLiteral("Please enter your email address..."));
        return false;
    }
    if (edtTo->text().trimmed().isEmpty()) {
        MessageWarning(QStringLiteral("Where do you want to send the email? Please fill in the field..."));
        return false;
    }
    Assert(frmSmtpSettings != nullptr, QStringLiteral("Initialize must be called before SendEmail"));
    // FDone is the worker's last step. While it is false, a send is still running and this returns
    // false. Otherwise the finished thread is joined, because assigning to a joinable std::thread
    // would terminate the program.
    if (FWorker.joinable()) {
        if (!FDone) return false;  // one send at a time
        FWorker.join();
    }

    TSmtpClient client;
    if (chkInternalSMTP->isChecked()) {
        frmSmtpSettings->UseInternalMailer(&client);
    } else {
        frmSmtpSettings->UseExternalMailer(&client);
        if (!frmSmtpSettings->IsValid(&client)) {
            MessageWarning(QStringLiteral("Please check the email server settings."));
            frmSmtpSettings->show();
            return false;
        }
    }
    QString body = mmoEmailBody->toPlainText();
    if (!Advert.isEmpty()) body += QStringLiteral("\r\n\r\n") + Advert;

    // The client's events reach the window as queued calls while it lives.
    const std::weak_ptr<int> life = FLife;
    // Each Call goes to qApp's thread and runs only if the weak pointer has not expired by
    // delivery time.
    auto post = [life](std::function<void()> Call) {
        QMetaObject::invokeMethod(
            qApp, [life, Call] { if (!life.expired()) Call(); }, Qt::QueuedConnection);
    };
    auto caption = [post, this](const QString& Text) {
        const TShownText shown = Text;   // made here, off the window thread
        post([this, shown] { SetShownTitle(this, shown); });
    };
    // The worker logs a disconnection only if the Connected event actually fired.
    auto connected = std::make_shared<std::atomic<bool>>(false);
    // Each send gets a new cancel flag; closeEvent and StopWorker set whichever flag is current.
    FCancel = std::make_shared<std::atomic<bool>>(false);
    RSmtpEvents& ev = client.Events;
    ev.Status = caption;
    ev.Connected = [connected] {
        connected->store(true);
        EmailLogVerb(QStringLiteral("Connected to SMTP server"));
    };
    ev.TlsNotAvailable = [] { EmailLogError(QStringLiteral("TLS not available on SMTP server")); };
    ev.WorkBegin = [caption] { caption(QStringLiteral("Sending data...")); };
    ev.Work = [caption](qint64 Bytes) { caption(QStringLiteral("Progress: %1 bytes").arg(Bytes)); };
    ev.WorkEnd = [caption] { caption(QStringLiteral("Data sent")); };
    ev.FailedRecipient = [post](const QString& Address, int Code, const QString& Text) {
        EmailLogError(QStringLiteral("Failed recipient: ") + Address + QStringLiteral(" - Code: ") + QString::number(Code) +
                 QStringLiteral(" - ") + Text);
        // The error is logged on the client's thread; only the beep is sent to the GUI thread.
        post([] { BeepShort(); });
    };
    ev.Cancelled = [cancel = FCancel] { return cancel->load(); };

    // The widgets are read here on the GUI thread; the worker uses only these copies.
    const QString to = edtTo->text(), from = ledFrom->text(), subject = edtSubject->text();
    const QString attachment = edtAttachment->Path();
    const bool html = chkSendAsHtml->isChecked();
    SetBusy(true);
    FDone = false;
    // The lambda copies client and the strings; mutable lets it pass its own client copy's
    // address.
    FWorker = std::thread([=, this]() mutable {
        bool ok = false;
        try {
            // EEmailSendError gives false without another log line here, and any other
            // std::exception is logged before giving false.
            ok = ::SendEmail(&client, to, from, subject, body, QString(), attachment, html);
        } catch (const EEmailSendError&) {
            ok = false;
        } catch (const std::exception& e) {
            EmailLogError(QStringLiteral("Email: ") + QString::fromUtf8(e.what()));
        }
        if (connected->load()) EmailLogVerb(QStringLiteral("Disconnected from SMTP server"));
        // Finished is queued before FDone is set, so it can run while the worker is still
        // finishing; its join waits for that last store.
        post([this, ok] { Finished(ok); });
        FDone = true;
    });
    return true;
}

void TfrmComposer::Finished(bool Ok)
{
    if (FWorker.joinable()) FWorker.join();
    SetBusy(false);
    FLastOk = Ok;
    // The firewall warning is shown after a failure and hidden again after a success.
    lblWarn->setVisible(!Ok);
    setWindowTitle(Ok ? QStringLiteral("Email sent")
                      : QStringLiteral("Failed to send email! Please see the log. Make sure this app is not blocked by your firewall."));
    emit SendFinished(Ok);
}

void TfrmComposer::btnSendMailClick()
{
    Assert(frmSmtpSettings != nullptr, QStringLiteral("Initialize must be called before sending emails"));
    // When an external server is chosen but no host is set, the settings window opens instead; the
    // title and the signal are left unchanged.
    if (!chkInternalSMTP->isChecked() && frmSmtpSettings->ledHost->text().trimmed().isEmpty()) {
        btnServSettClick();
        return;
    }
    setWindowTitle(QStringLiteral("Sending email..."));
    // true means only that the worker started; the outcome arrives later through Finished. false
    // covers empty fields, invalid settings and a send already in progress, all reported at once
    // as a failure.
    if (!SendEmail()) {
        FLastOk = false;
        lblWarn->show();
        setWindowTitle(QStringLiteral("Failed to send email! Please see the log. Make sure this app is not blocked by your firewall."));
        emit SendFinished(false);
    }
}
