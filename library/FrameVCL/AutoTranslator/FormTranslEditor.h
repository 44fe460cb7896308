#pragma once
// TfrmTranslEditor: the translators' window. Lists the open windows, writes
// a language file from them ("Extact from live forms") or has the
// translation service translate them ("Auto translate": every text of a new
// file, only the gaps of an existing one). Files go to the translator's
// per-user language folder; an existing file is backed up into its
// "Backups/" folder first. The service runs on a pool thread; the window
// shows its busy state and takes the result back by a queued call guarded
// by its lifetime. Not translated unless "Also translate this form" is
// ticked. Closing frees it. Main thread.

#include "QuillVcl/Visual/AppDataForm.h"

#include <atomic>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class TBrixLabelEdit;
class TBrixListBox;
class TQuillDownSearch;

class TfrmTranslEditor : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmTranslEditor(QWidget* Owner = nullptr);
    ~TfrmTranslEditor() override;

    static TfrmTranslEditor* ShowEditor();
    // TargetLang (when not empty) goes into the target box; AutoTranslate
    // starts "Auto translate" at once.
    static TfrmTranslEditor* ShowEditor(const QString& TargetLang, bool AutoTranslate);

    void FormPostInitialize() override;
    void ListLiveForms();
    void ManualTranslate();
    void AutoTranslate();
    // A translation is running on the pool thread.
    bool Busy() const { return FBusy; }

protected:
    void closeEvent(QCloseEvent* Event) override;

public:
    // Puts exactly one blank line before every section header after the first line.
    static QString SpaceSections(const QString& Text);
    // The file of a language in the user's language folder; empty (after an
    // error box) when the name cannot be a file name.
    static QString TargetFileOf(const QString& Language);

    TBrixListBox* lbxForms;
    QCheckBox* chkTranslateTranslator;
    TQuillDownSearch* sbxTargetLang;
    TBrixLabelEdit* edtAuthor;
    QPushButton* btnAutoTranslate;
    QPushButton* btnManualTranslate;
    QPushButton* btnLoadTranslation;
    QCheckBox* chkDontSaveEmpty;
    QCheckBox* chkOverwrite;
    QCheckBox* chkParseCtrlsAction;
    QPushButton* btnDeepLSettings;
    QPushButton* btnHelp;
    QLabel* lblGoogle;
    QLabel* lblDeepL;
    QLabel* lblInfo;

signals:
    // An automatic translation ended (after its boxes).
    void AutoTranslateDone(bool Ok);

private:
    void CopyOptions();
    // Writes English.ini from the open windows when no language folder has
    // it; true when it was written.
    bool WriteEnglishIfMissing();
    void LoadTranslationClick();
    void SetBusy(bool On);
    static bool Reformat(const QString& FileName);

    bool FBusy = false;
    std::shared_ptr<void> FBusyCursor;
    std::shared_ptr<std::atomic<bool>> FAlive;  // false once the window goes
};

extern TfrmTranslEditor* frmTranslEditor;
