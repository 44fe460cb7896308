#pragma once
// TfrmDeepLSettings: the window that edits the translation service's
// settings (the key, kept in the secret store, and the free or Pro
// endpoint) and tests them. Shown modally by ShowAsModal without a nested
// event loop; closing frees it. "Test Connection" runs the client on a pool
// thread and takes its answer back by a queued call guarded by the
// window's lifetime. Never translated (Tag 128). Main thread.

#include "QuillVcl/Common/TranslatorAPI.h"
#include "QuillVcl/Visual/AppDataForm.h"

#include <atomic>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmDeepLSettings : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmDeepLSettings(QWidget* Owner = nullptr);
    ~TfrmDeepLSettings() override;

    // Creates the window (position remembered) and shows it modally.
    static TfrmDeepLSettings* ShowAsModal();

    void FormPostInitialize() override;
    bool ResultOK() const { return FResultOK; }
    // A test is running.
    bool Testing() const { return FTesting; }

    QLineEdit* edtApiKey;
    QCheckBox* chkUseFreeAPI;
    QPushButton* btnTest;
    QLabel* lblStatus;
    QLabel* lblInfo;
    QPushButton* btnOK;
    QPushButton* btnCancel;

signals:
    // A connection test ended (its text is in lblStatus).
    void TestDone(bool Ok);

private:
    void btnTestClick();
    void btnOKClick();
    void SetStatus(const QString& Text, const QColor& Color);

    bool FResultOK = false;
    bool FTesting = false;
    RDeepLSettings FSettings;
    std::shared_ptr<std::atomic<bool>> FAlive;  // false once the window goes
};

extern TfrmDeepLSettings* frmDeepLSettings;
