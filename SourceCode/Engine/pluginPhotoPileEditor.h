#pragma once
// "Photo Pile": the settings dialog of the photo-pile plug-in. It edits the
// plug-in's Parameters: the background (the item under the cursor, a file
// from disk or none), photo size, spacing and its randomness, frame size
// and colour, rotation and the background's blur. OK (or Enter, which
// keeps the dialog open) stores them in the monitor's section; Escape and
// Cancel store nothing. "Build new pile" stores them and builds a pile at
// once. The new settings take effect at the plug-in's next pile.
//
// Modal without a nested event loop: ShowEditorModal returns the open
// dialog at once and it frees itself when closed. Boxes go through the
// platform dialog service. Main thread only.

#include "QuillVcl/Visual/AppDataForm.h"

#include "Platform/Color.h"

#include <QPointer>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TBrixGroupBox;
class TPlgPhotoPile;
class TSpinEdit;
class TVmMonitor;
class TquillPathEdit;

// The apply handler the dialog keeps (it never calls it).
using TOnApply = std::function<void(QObject* Sender)>;

class TfrmPhotoPile : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmPhotoPile(QWidget* Owner = nullptr);
    ~TfrmPhotoPile() override;

    // Refuses while the application initializes; asserts that the plug-in's
    // monitor has a playlist ("Playlist cannot be NIL!"). Shows the dialog
    // (modal, returns at once) and gives it back.
    static TfrmPhotoPile* ShowEditorModal(TPlgPhotoPile* aPlugin, TOnApply OnApplyEvent);

    // Copies the controls into the plug-in's Parameters and stores them.
    // Refuses (warning box, nothing changed, False) a photo size plus
    // spacing below 1 pixel.
    bool btnOkClick();
    void btnColorClick();
    // A background radio button was clicked.
    void SourceChanged();
    // Stores the settings and builds a pile, unless the playlist is empty
    // or the background file from disk is missing (a box says which).
    void btnBuildClick();

    TOnApply OnApply;
    TVmMonitor* Monitor = nullptr;
    QPointer<TPlgPhotoPile> Plugin;

    QWidget* Container = nullptr;
    QLabel* lblDescription = nullptr;
    QLabel* imgSample = nullptr;
    TBrixGroupBox* grpBackground = nullptr;
    QRadioButton* radUnderCursor = nullptr;
    QRadioButton* radFromDisk = nullptr;
    QRadioButton* radNone = nullptr;
    TquillPathEdit* edtBkgFile = nullptr;
    TSpinEdit* spnPhotoSize = nullptr;
    TSpinEdit* spnSpacing = nullptr;
    TSpinEdit* spnSpacingRnd = nullptr;
    TSpinEdit* spnFrameSize = nullptr;
    TSpinEdit* spnRotation = nullptr;
    QPushButton* btnColor = nullptr;
    QCheckBox* chkFuzzy = nullptr;
    TSpinEdit* spnFuzzy = nullptr;
    QPushButton* btnBuild = nullptr;
    QPushButton* btnReset = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    // The colour the frame-colour dialog starts with and returned.
    TColor FrameColor = 0xFFFFFF;

protected:
    void FormDestroy() override;

private:
    void GuiFromObject();
    // False (with the warning) when the controls give a cell under 1 pixel.
    bool ObjectFromGUI();
    bool PlaylistEmpty() const;
};
