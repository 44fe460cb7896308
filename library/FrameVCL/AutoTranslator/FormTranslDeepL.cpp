/*
 * Builds and runs the settings window for the translation service: a masked API key box, a choice
 * between the free and Pro endpoint, a connection test, and OK and Cancel buttons. Each time the
 * window is shown, FormPostInitialize fills the controls from freshly loaded RDeepLSettings. OK
 * checks the key and saves a copy of those settings, Cancel only closes, and ResultOK tells which
 * of the two happened. The test builds its own client from the current, unsaved control values and
 * runs it on the long-work pool. The shared FAlive flag cancels that client and drops its queued
 * answer once the window is destroyed.
 */
#include "AutoTranslator/FormTranslDeepL.h"

#include "Platform/MainThread.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/GroupBox.h"
#include "Vcl/Forms.h"
#include "Platform/LongWorkPool.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

// Points at the most recently constructed window; the destructor resets it only while it still
// names that same instance.
TfrmDeepLSettings* frmDeepLSettings = nullptr;

// FAlive starts true; pool tasks copy the shared_ptr, so the flag outlives the window and they can
// still read it after the window is freed.
TfrmDeepLSettings::TfrmDeepLSettings(QWidget* Owner)
    : TQuillForm(Owner), FAlive(std::make_shared<std::atomic<bool>>(true))
{
    setObjectName(QStringLiteral("frmDeepLSettings"));
    setWindowTitle(QStringLiteral("DeepL API Settings"));
    SetComponentTag(this, 128);
    DefaultCloseAction = caFree;
    frmDeepLSettings = this;

    auto* root = new QVBoxLayout(this);
    auto* group = new TBrixGroupBox(QStringLiteral(" API Configuration "), this);
    group->setObjectName(QStringLiteral("grpApi"));
    root->addWidget(group);
    auto* grid = new QGridLayout(group);
    auto* lbl = new QLabel(QStringLiteral("API Key"), group);
    lbl->setObjectName(QStringLiteral("lblApiKey"));
    grid->addWidget(lbl, 0, 0);
    edtApiKey = new QLineEdit(group);
    edtApiKey->setObjectName(QStringLiteral("edtApiKey"));
    edtApiKey->setToolTip(QStringLiteral("Your DeepL API authentication key"));
    edtApiKey->setEchoMode(QLineEdit::Password);
    edtApiKey->setMinimumWidth(320);
    lbl->setBuddy(edtApiKey);
    grid->addWidget(edtApiKey, 0, 1, 1, 2);
    chkUseFreeAPI = new QCheckBox(QStringLiteral("Use Free API (500K chars/month limit)"), group);
    chkUseFreeAPI->setObjectName(QStringLiteral("chkUseFreeAPI"));
    // Only a default: FormPostInitialize overwrites it with the stored UseFreeAPI value.
    chkUseFreeAPI->setChecked(true);
    chkUseFreeAPI->setToolTip(QStringLiteral("Checked: use the free API endpoint.\nUnchecked: use the Pro API endpoint."));
    grid->addWidget(chkUseFreeAPI, 1, 1, 1, 2);
    btnTest = new QPushButton(QStringLiteral("Test Connection"), group);
    btnTest->setObjectName(QStringLiteral("btnTest"));
    btnTest->setToolTip(QStringLiteral("Test the connection with current settings"));
    grid->addWidget(btnTest, 2, 1);
    lblStatus = new QLabel(group);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    grid->addWidget(lblStatus, 2, 2);
    // Column 2 takes the spare width, so a long error text wraps beside the Test button instead of
    // widening the window.
    grid->setColumnStretch(2, 1);

    lblInfo = new QLabel(this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setStyleSheet(QStringLiteral("color: gray"));
    lblInfo->setWordWrap(true);
    root->addWidget(lblInfo);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setShortcut(Qt::Key_Escape);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    root->addLayout(buttons);

    resize(sizeHint());
    connect(btnTest, &QPushButton::clicked, this, [this] { btnTestClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    // Cancel clears FResultOK itself and writes nothing; any values typed into the controls are
    // discarded.
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        FResultOK = false;
        close();
    });
}

TfrmDeepLSettings::~TfrmDeepLSettings()
{
    FAlive->store(false);  // a running test aborts; its answer is dropped
    DoDestroy();
    // Checking first means destroying an older window does not clear the pointer to a newer one.
    if (frmDeepLSettings == this) frmDeepLSettings = nullptr;
}

TfrmDeepLSettings* TfrmDeepLSettings::ShowAsModal()
{
    TfrmDeepLSettings* f = nullptr;
    // CreateFormModal fills f through its reference argument; because closing frees the window,
    // the pointer is usable only until it closes.
    TAppData::Instance()->CreateFormModal(f, asPosOnly, nullptr);
    return f;
}

void TfrmDeepLSettings::FormPostInitialize()
{
    // Reset on every show so that ResultOK reflects only this showing; the status text of an
    // earlier test is cleared for the same reason.
    FResultOK = false;
    lblStatus->clear();
    // FSettings is the baseline that both the test and OK copy, so fields this window does not
    // edit, such as AccountURL, keep their loaded values.
    FSettings.Load();
    edtApiKey->setText(FSettings.ApiKey);
    // The placeholder shows only while the edit is empty, which happens when the key could not be
    // read from the keyring.
    if (FSettings.ApiKeyUnreadable) edtApiKey->setPlaceholderText(QStringLiteral("(kept in the locked keyring)"));
    chkUseFreeAPI->setChecked(FSettings.UseFreeAPI);
    lblInfo->setText(QStringLiteral("Get your API key at %1\nFree account: 500K chars/month\n"
                                    "Pro account: $5.49/mo -> $25 per million chars")
                         .arg(FSettings.AccountURL));
}

// Colours through the palette's WindowText; passing the window's own text colour, as the test
// does, undoes an earlier green or red.
void TfrmDeepLSettings::SetStatus(const QString& Text, const QColor& Color)
{
    lblStatus->setText(Text);
    QPalette p = lblStatus->palette();
    p.setColor(QPalette::WindowText, Color);
    lblStatus->setPalette(p);
}

void TfrmDeepLSettings::btnTestClick()
{
    // FTesting blocks a second test while one is out; disabling OK also keeps the window from
    // being saved and closed mid-test.
    if (FTesting) return;
    FTesting = true;
    btnTest->setEnabled(false);
    btnOK->setEnabled(false);
    SetStatus(QStringLiteral("Testing connection..."), palette().color(QPalette::WindowText));
    // The shared_ptr captured by the pool task keeps the client alive even if the window is
    // destroyed first.
    auto client = std::make_shared<TDeepLTranslator>();
    // The test works on a copy, so FSettings and the stored settings stay untouched until OK.
    RDeepLSettings s = FSettings;
    s.ApiKey = edtApiKey->text();
    s.UseFreeAPI = chkUseFreeAPI->isChecked();
    s.Apply(*client);
    std::shared_ptr<std::atomic<bool>> alive = FAlive;
    // Captures only the flag, never this, so the client can ask about cancellation from the pool
    // thread after the window has gone.
    client->Cancelled = [alive] { return !alive->load(); };
    // The pool thread touches only the client; this is used only inside the queued call, after the
    // flag check.
    LongWorkPool().start([this, client, alive] {
        const bool ok = client->TestConnection();
        const QString error = client->LastError();
        QueueOnMainThread([this, alive, ok, error] {
            // The check and the destructor both run on the main thread, so the window cannot
            // vanish between this check and the widget calls below.
            if (!alive->load()) return;
            FTesting = false;
            btnTest->setEnabled(true);
            btnOK->setEnabled(true);
            if (ok)
                SetStatus(QStringLiteral("Connection successful!"), QColor(0, 128, 0));
            else
                SetStatus(QStringLiteral("Failed: ") + error, QColor(Qt::red));
            // Emitted after SetStatus, so TestDone listeners find the result text already in
            // lblStatus.
            emit TestDone(ok);
        });
    });
}

void TfrmDeepLSettings::btnOKClick()
{
    // A key made only of spaces is rejected, but a valid key is saved exactly as typed, without
    // trimming.
    if (edtApiKey->text().trimmed().isEmpty()) {
        MessageWarning(QStringLiteral("Please enter an API key."));
        return;
    }
    RDeepLSettings s = FSettings;
    s.ApiKey = edtApiKey->text();
    s.UseFreeAPI = chkUseFreeAPI->isChecked();
    // The key now comes from the edit, so the unreadable marker no longer applies to it.
    s.ApiKeyUnreadable = false;
    // On failure the window stays open and FResultOK remains false.
    if (!s.Save()) {
        MessageError(QStringLiteral("The API key could not be stored in the keyring or the secret file."));
        return;
    }
    FResultOK = true;
    close();
}
