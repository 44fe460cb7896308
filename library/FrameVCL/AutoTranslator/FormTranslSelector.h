#pragma once
// TfrmTranslSelector: the language chooser. Lists the language files of
// both language folders (a user's file hides a shipped one of the same
// name) and applies an entry as soon as it is clicked; "New translation..."
// opens the translation editor (hidden on the first run, as is "Refresh").
// Shown modally by ShowAsModal without a nested event loop; closing frees
// it. Never translated (Tag 128). Main thread.

#include "QuillVcl/Visual/AppDataForm.h"

class QLabel;
class QPushButton;
class TBrixListBox;

class TfrmTranslSelector : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmTranslSelector(QWidget* Owner = nullptr);
    ~TfrmTranslSelector() override;

    // Asserts a translator; creates the window (position remembered) and
    // shows it modally.
    static TfrmTranslSelector* ShowAsModal();

    void FormPostInitialize() override;
    // Fills the list again and selects the current language (else the first).
    void PopulateLanguageFiles();
    // Applies the selected entry.
    void LoadSelected();
    // True when nothing is selected or the selection is "English".
    bool IsEnglish() const;

    TBrixListBox* lbxLanguages;
    QLabel* lblAuthors;
    QPushButton* btnOK;
    QPushButton* btnNewTransl;
    QPushButton* btnRefresh;

protected:
    void changeEvent(QEvent* e) override;
};

extern TfrmTranslSelector* frmTranslSelector;
