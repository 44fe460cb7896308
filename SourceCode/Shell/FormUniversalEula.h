#pragma once
// TfrmEULA: the agreement dialog of the first run. A stay-on-top window with
// the agreement text ("Eula.txt" from the System folder, read by its
// byte-order mark, else as UTF-8 when valid, else as the 1252 code page;
// without the file the text built in here) and an "OK" button. OK, Enter
// and Escape close it; it frees itself on close. RegisterAgreementWindow
// puts it into the secondary-window table (swAgreement). Main thread only.

#include "QuillVcl/Visual/AppDataForm.h"

class QPlainTextEdit;
class QPushButton;

class TfrmEULA : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmEULA(QWidget* Owner = nullptr);
    ~TfrmEULA() override;

    // Modal without a nested loop, centred on the main window's monitor,
    // without saved state. Returns the window at once.
    static TfrmEULA* ShowAsModal();
    // The text the dialog shows: "Eula.txt" of the System folder, else BuiltInText().
    static QString AgreementText();
    static QString BuiltInText();

    QPlainTextEdit* mmoEULA = nullptr;
    QPushButton* btnOK = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

void RegisterAgreementWindow();
