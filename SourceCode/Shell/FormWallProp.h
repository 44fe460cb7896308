#pragma once
// TfrmWallProp ("Wallpaper properties"): edits the graphic properties of one
// playlist item, or the global ones when it is given the playlist's default
// wallpaper: resize (the embedded resize frame), rotation, tiling and
// flipping, colour enhancement, the border fill (the embedded border-fill
// editor) and, for animated items, the animation settings. An item either
// inherits all of them from the default wallpaper ("&Inherit") or has its
// own.
//
// The records change only on OK, Enter or Apply (Apply also hands the item
// to the apply event, which shows it on the monitors); a click on
// "&Inherit" stores the flag at once, and a colour picked with the border
// editor's "..." is in the record at once. Reading the controls back
// changes only what the user changed. Saving the playlist is the caller's
// business (OnClosed tells it about OK).
//
// Modal without a nested event loop: ShowEditor returns the open dialog at
// once; it frees itself when closed. The items belong to the playlist: the
// dialog holds their lifetime tokens and closes, touching nothing, once
// one of them has gone. Colour pickers and boxes go through the platform
// dialog service. Main thread only.
//
// RegisterWallPropEditor puts the editor behind the playlist commands'
// "Wallpaper properties..." and "Global wallpaper properties", applying on
// the main window's monitor list.

#include "QuillVcl/Visual/AppDataForm.h"

#include <QPointer>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class TColorDialog;
class TMonitorsEx;
class TResizeParameters;
class TWallpaper;
class TfrmBorderEditor;

class TfrmWallProp : public TQuillForm {
    Q_OBJECT
public:
    using TApplyEvent = std::function<void(TWallpaper* Wallpaper)>;
    using TClosedEvent = std::function<void(bool Ok)>;

    explicit TfrmWallProp(QWidget* Owner = nullptr);
    ~TfrmWallProp() override;

    // Refused while the application starts; asserts the default wallpaper.
    // aWallpaper nil (or the default wallpaper) edits the global settings.
    // Monitors is kept as the apply event's context. OnClosed runs once
    // when the dialog closes, with true for OK.
    static TfrmWallProp* ShowEditor(TWallpaper* aDefaultWallpaper, TWallpaper* aWallpaper, TApplyEvent OnApplyEvent,
                                    TMonitorsEx* Monitors, TClosedEvent OnClosed = {});

    // The controls from the records the item uses now / back into the
    // item's own records (nothing but the flag while it inherits).
    void GuiFromObject(TWallpaper* Wallpaper);
    void ObjectFromGUI(TWallpaper* Wallpaper);
    bool IsGlobal() const { return FGlobal; }

    // Rules and buttons.
    void InheritRule();
    void TileRule();
    void chkInheritClick();
    void chkVertMirrorClick();
    void TrackBarMoved(QSlider* TrackBar);
    void btnResetEnhanceClick();
    void btnResetAllClick();
    void btnAnimColorClick();
    void btnHelpClick();
    void btnApplyClick();
    void btnOkClick();
    void HideExplanation();

    TWallpaper* CurWallpaper = nullptr;
    TWallpaper* DefWallpaper = nullptr;
    TApplyEvent FOnApply;
    TClosedEvent OnClosed;
    QPointer<TMonitorsEx> Monitors;
    bool ClosedWithOk = false;

    QWidget* pnlTop = nullptr;
    QCheckBox* chkInherit = nullptr;
    QPushButton* btnHelp = nullptr;
    QTabWidget* PageControl = nullptr;
    QWidget* tabResize = nullptr;
    QWidget* tabRotateTile = nullptr;
    QWidget* tabEnhance = nullptr;
    QWidget* tabBackground = nullptr;
    QWidget* tabAnimated = nullptr;
    TResizeParameters* ResizeFrame = nullptr;
    QRadioButton* radRotExif = nullptr;
    QRadioButton* radRotLeft = nullptr;
    QRadioButton* radRotRight = nullptr;
    QRadioButton* radRotNone = nullptr;
    QRadioButton* radTileAuto = nullptr;
    QSpinBox* spnTileThreshold = nullptr;
    QRadioButton* radBlurBackdrop = nullptr;
    QRadioButton* radNoTile = nullptr;
    QCheckBox* chkOneRow = nullptr;
    QCheckBox* chkHorizMirror = nullptr;
    QCheckBox* chkVertMirror = nullptr;
    QLabel* lblTileConflict = nullptr;
    QCheckBox* chkFlip = nullptr;
    QCheckBox* chkMirror = nullptr;
    QSlider* trkSaturation = nullptr;
    QSlider* trkContrast = nullptr;
    QSlider* trkBrightness = nullptr;
    QSlider* trkDarkness = nullptr;
    QLabel* lblReadout = nullptr;
    QPushButton* btnResetEnhance = nullptr;
    QCheckBox* chkSmooth = nullptr;
    QPointer<TfrmBorderEditor> frmBorderEditor;
    QCheckBox* chkBlankDesktop = nullptr;
    QRadioButton* radSpeedAuto = nullptr;
    QRadioButton* radSpeedUser = nullptr;
    QSpinBox* numDelay = nullptr;
    QRadioButton* radAnimUserColor = nullptr;
    QRadioButton* radAnimFirstFrame = nullptr;
    QPushButton* btnAnimColor = nullptr;
    TColorDialog* AnimColorDialog = nullptr;
    QWidget* pnlExplain = nullptr;
    QLabel* lblExplain = nullptr;
    QLabel* lblInherits = nullptr;
    QPushButton* btnApply = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnResetAll = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void FormDestroy() override;

private:
    void SetUp(TWallpaper* aDefaultWallpaper, TWallpaper* aWallpaper);
    QString LastTabKey() const;
    // False, after closing the dialog, once an edited item has been freed.
    bool ItemsAlive();
    void PlaceExplanation();

    std::weak_ptr<const int> FCurToken;
    std::weak_ptr<const int> FDefToken;
    bool FGlobal = true;
    bool FSetUp = false;
    bool FAnimated = false;
    bool FExplainShown = true;
    bool FFilling = false;
    // The tile choice as filled, with the two flags it came from: an
    // unchanged choice keeps them.
    QRadioButton* FShownTile = nullptr;
    bool FShownTileAuto = false;
    bool FShownBlur = false;
};

// Fills the playlist commands' wallpaper-properties slot (and shows their
// actions): the editor applies on the main window's monitor list.
void RegisterWallPropEditor();
