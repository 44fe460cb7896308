#pragma once
// TfrmTranslatorIniEditor: the raw editor of one language file. The left
// memo holds the file's text; "Save" writes it (UTF-8 with a byte-order
// mark, atomically), "Apply" saves and applies it to every window at once;
// "Values >>" lists the values alone in a right-hand panel for copying.
// A file of the shipped, read-only "Lang/" folder is saved as the user's
// own copy, which then hides the shipped one. Not modal; closing frees it.
// Never translated (Tag 128). Main thread.

#include "QuillVcl/Visual/AppDataForm.h"

class QLabel;
class QPushButton;
class QWidget;
class TQuillMemo;

class TfrmTranslatorIniEditor : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmTranslatorIniEditor(QWidget* Owner = nullptr);
    ~TfrmTranslatorIniEditor() override;

    // Creates the window, loads FileName and shows it.
    static TfrmTranslatorIniEditor* ShowEditor(const QString& FileName);

    void LoadFile(const QString& FileName);
    // False (after an error box) when the file could not be written.
    bool Save();
    void Apply();
    QString CurLangFile() const { return FCurLangFile; }

    // For each line holding "=", the text after the first "="; other lines
    // unchanged; each line followed by a line break.
    static QString ValuesOnly(const QString& Text);

    TQuillMemo* mmoLeft;
    TQuillMemo* mmoRight;
    QWidget* pnlRight;
    QPushButton* btnSave;
    QPushButton* btnApply;
    QPushButton* btnCopy;
    QPushButton* btnValues;
    QPushButton* btnCopyRight;

private:
    QString FCurLangFile;
};
