#pragma once
// TfrmSmtpSettings: the window of the user's own SMTP server (host, port,
// user name, password, TLS mode) and the "GMail defaults", plus the two
// ways of configuring the SMTP client: the user's server or the built-in
// preset (REmailPresets). Owned by the composer; main thread.
//
// The window's controls are kept in its INI section, except the password:
// it lives in the secret store (Platform/Secrets.h) under
// "<program>/Email.Password". A changed password is stored when the user
// leaves its edit, when the window is closed, when a send uses it and when
// the window is released. A password that an earlier version left encoded
// in the INI section ("edtPsw") moves to the store at Initialize.

#include "QuillVcl/Internet/EmailSender.h"
#include "QuillVcl/Visual/AppDataForm.h"

class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QGroupBox;
class TBrixLabelEdit;
class TInternetLabel;

class TfrmSmtpSettings : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmSmtpSettings(QWidget* Owner = nullptr);
    ~TfrmSmtpSettings() override;

    // Loads the state (when not created through the application object) and
    // the password from the secret store.
    void Initialize();
    bool Initialized() const { return FInitialized; }

    void UseExternalMailer(TSmtpClient* SMTP);
    void UseInternalMailer(TSmtpClient* SMTP);
    bool IsValid(TSmtpClient* SMTP) const;

    // "Use GMail defaults" and "Show".
    void btnGMailDefClick();
    void btnShowPasswordClick();

    // The name of the password in the secret store.
    static QString PasswordSecretName();
    // Moves a password that an earlier version left encoded in the window's
    // INI section ("edtPsw") to the secret store and removes it from the
    // file. The password moved, or empty when there was none or the store
    // kept nothing (then the file keeps it and a warning is logged).
    static QString MoveOldPassword();

    TBrixLabelEdit* ledHost = nullptr;
    QSpinBox* spnPort = nullptr;
    TBrixLabelEdit* edtUserName = nullptr;
    TBrixLabelEdit* edtPsw = nullptr;
    QPushButton* btnShowPassword = nullptr;
    QGroupBox* grpTLS = nullptr;
    QRadioButton* radTslNone = nullptr;
    QRadioButton* radTslImplic = nullptr;
    QRadioButton* radTslRequire = nullptr;
    QRadioButton* radTslExpl = nullptr;
    QPushButton* btnGMailDef = nullptr;
    TInternetLabel* inetAllowLessSecure = nullptr;
    QLabel* lblClearText = nullptr;  // the password would travel in clear

protected:
    void FormPreRelease() override;
    void hideEvent(QHideEvent* Event) override;

private:
    // Writes the password edit's text to the secret store (removes it when
    // empty) when it differs from the stored one.
    void StorePassword();
    void UpdateClearTextWarning();
    TSmtpTls SelectedTls() const;

    bool FInitialized = false;
    bool FClearTextLogged = false;
    QString FStoredPsw;  // what the secret store holds, as far as known
};
