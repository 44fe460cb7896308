#pragma once
// TfrmComposer: the window that mails a message (and a picture) to a
// friend: From, To (comma-separated), Subject, the body, an attachment,
// "Send as HTML", the built-in server or the user's own (its settings window
// is owned here). The body is kept in "Email body.txt" in the program's
// data folder.
//
// Sending runs on a worker thread: the window shows its busy state, the
// client's captions and the result arrive as queued calls guarded by the
// window's lifetime, and closing or destroying the window cancels the send
// (the destructor waits for the worker to end). Main thread.

#include "QuillVcl/Internet/EmailSender.h"
#include "QuillVcl/Visual/AppDataForm.h"

#include <atomic>
#include <memory>
#include <thread>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TBrixLabelEdit;
class TBrixSplitter;
class TfrmSmtpSettings;
class TquillPathEdit;

class TfrmComposer : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmComposer(QWidget* Owner = nullptr);
    ~TfrmComposer() override;

    void Initialize();

    // Checks the input and starts the send; false (after a warning box or
    // opening the server settings) when it did not start.
    bool SendEmail();
    // "Send email": SendEmail with its captions and the firewall warning.
    void btnSendMailClick();
    void btnServSettClick();
    void btnSaveIniClick();
    void chkInternalSMTPClick();

    // True while a send runs.
    bool Sending() const { return FWorker.joinable() && !FDone; }
    // The result of the last send: true when it went out.
    bool LastSendOk() const { return FLastOk; }

    QString Advert;  // appended to the body after two line breaks when set

    TfrmSmtpSettings* frmSmtpSettings = nullptr;
    TBrixLabelEdit* ledFrom = nullptr;
    TBrixLabelEdit* edtTo = nullptr;
    TBrixLabelEdit* edtSubject = nullptr;
    QPlainTextEdit* mmoEmailBody = nullptr;
    TquillPathEdit* edtAttachment = nullptr;
    QCheckBox* chkSendAsHtml = nullptr;
    QCheckBox* chkInternalSMTP = nullptr;
    QPushButton* btnServSett = nullptr;
    QPushButton* btnSaveIni = nullptr;
    QPushButton* btnSendMail = nullptr;
    QLabel* lblInfoAttachment = nullptr;
    QLabel* lblWarn = nullptr;
    TBrixSplitter* Splitter = nullptr;

signals:
    // A send ended (after the caption and the warning label were set).
    void SendFinished(bool Ok);

protected:
    void FormDestroy() override;
    void closeEvent(QCloseEvent* Event) override;

private:
    static QString BodyFile();
    void SaveBody();
    void StopWorker();
    void Finished(bool Ok);
    void SetBusy(bool Busy);

    std::thread FWorker;
    std::shared_ptr<std::atomic<bool>> FCancel;
    std::shared_ptr<int> FLife = std::make_shared<int>(0);
    std::atomic<bool> FDone{true};
    bool FLastOk = false;
};
