#pragma once
// "The Matrix": the matrix effect's dialog, with nothing to set. Opened
// application-modal by ShowEditorModal, which returns at once; Escape
// closes it and it frees itself when closed. Main thread only.

#include "QuillVcl/Visual/AppDataForm.h"

class TPlgMatrix;

class TfrmMatrix : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmMatrix(QWidget* Owner = nullptr);
    ~TfrmMatrix() override;

    // Refuses while the application initializes; asserts the plug-in.
    static TfrmMatrix* ShowEditorModal(TPlgMatrix* aPlugin);

    TPlgMatrix* Plugin = nullptr;

protected:
    void keyPressEvent(QKeyEvent* Event) override;
};
