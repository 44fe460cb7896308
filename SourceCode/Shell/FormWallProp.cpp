/*
 * Builds and runs the graphic-properties dialog for one playlist wallpaper or for the global
 * default. ShowEditor creates the window, and SetUp binds it to a wallpaper, choosing the visible
 * pages and restoring the last tab. GuiFromObject then fills the controls. ObjectFromGUI writes
 * them back on Apply or OK, but only after ItemsAlive has confirmed through life tokens that both
 * wallpapers still exist. TileRule and InheritRule keep the enabled and visible states consistent.
 * FormDestroy saves the explanation flag and the last tab. RegisterWallPropEditor installs the
 * dialog as the playlist's wallpaper-properties action.
 */
#include "FormWallProp.h"

#include "FormPlaylistActions.h"
#include "MainForm.h"
#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFileQuick.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Graph/BkgColorEditor.h"
#include "QuillVcl/Graph/ParamControls.h"
#include "QuillVcl/Graph/ResizeParamFrame.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/GroupBox.h"
#include "QuillVcl/Visual/SettingsDialog.h"
#include "Vcl/Dialogs.h"
#include "VmMonitors.h"
#include "VmWallpaper.h"
#include "QuillVcl/Common/ShownWidgets.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdint>
#include <limits>

namespace {

// Whether the floating explanation panel is open; it is read in SetUp and written in FormDestroy.
const QString kShowInfoKey = QStringLiteral("WallProp.ShowInfo");
// The last page is stored under one of two keys, chosen by LastTabKey, so the global editor and
// the per-item editor each reopen on their own tab.
const QString kLastTabGlobalKey = QStringLiteral("TfrmWallProp.LastTabGlobal");
const QString kLastTabKey = QStringLiteral("TfrmWallProp.LastTab");

// These ranges are used both to set up the spin boxes and in the ShowInSpin calls of
// GuiFromObject, so both places must change together.
constexpr int kThresholdMin = 1, kThresholdMax = 99;
constexpr int kDelayMin = 1, kDelayMax = 10000, kDelayStep = 10;  // Page Up/Down: 10 steps

QRadioButton* MakeRadio(QWidget* Parent, const char* Name, const QString& Caption)
{
    auto* r = new QRadioButton(Caption, Parent);
    r->setObjectName(QLatin1String(Name));
    return r;
}

QCheckBox* MakeCheck(QWidget* Parent, const char* Name, const QString& Caption)
{
    auto* c = new QCheckBox(Caption, Parent);
    c->setObjectName(QLatin1String(Name));
    return c;
}

// The page's object name is what FormDestroy saves and what SetUp passes to SetActivePage, so
// renaming a page loses the tab that users had saved.
QWidget* MakePage(QTabWidget* Pages, const char* Name, const QString& Caption)
{
    auto* page = new QWidget(Pages);
    page->setObjectName(QLatin1String(Name));
    Pages->addTab(page, Caption);
    return page;
}

// A track bar whose positions are the negated values of a signed field of
// type T: every stored value has a position, every position a value.
template <class T>
QSlider* MakeTrackBar(QWidget* Parent, const char* Name)
{
    auto* t = new QSlider(Qt::Horizontal, Parent);
    t->setObjectName(QLatin1String(Name));
    // The range is the negated limits of T, so the value v sits at position -v. For int16_t this
    // gives -32767..32768, and the stored -32768 maps to 32768, which still fits an int. For
    // int8_t it gives -127..128. Position 0 is the neutral value 0.
    t->setRange(-int(std::numeric_limits<T>::max()), -int(std::numeric_limits<T>::min()));
    t->setSingleStep(1);
    t->setPageStep(10);
    t->setValue(0);
    return t;
}

}  // namespace

// Builds every page up front; SetUp later hides the ones that don't apply to the edited wallpaper.
TfrmWallProp::TfrmWallProp(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmWallProp"));
    setWindowTitle(QStringLiteral("Wallpaper properties"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Closing frees the window, so callers must not keep its pointer after OnClosed has run.
    DefaultCloseAction = caFree;
    // The animation fill color is held in this dialog between GuiFromObject (SetColor) and
    // ObjectFromGUI (Color); it is not kept in a control.
    AnimColorDialog = new TColorDialog(this);
    AnimColorDialog->setObjectName(QStringLiteral("AnimColorDialog"));

    auto* outer = new QVBoxLayout(this);

    // ---- top strip
    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto* top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(0, 0, 0, 0);
    chkInherit = MakeCheck(pnlTop, "chkInherit", QStringLiteral("&Inherit"));
    btnHelp = MakeDialogButton(pnlTop, QStringLiteral("btnHelp"), QStringLiteral("?"));
    btnHelp->setMaximumWidth(32);
    top->addWidget(chkInherit);
    top->addStretch(1);
    top->addWidget(btnHelp);
    outer->addWidget(pnlTop);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    outer->addWidget(PageControl, 1);

    // ---- "Resize"
    tabResize = MakePage(PageControl, "tabResize", QStringLiteral("Resize"));
    // The resize parameters are loaded and saved entirely by this frame's own GUIFromObject and
    // ObjectFromGUI.
    ResizeFrame = new TResizeParameters(tabResize);
    (new QVBoxLayout(tabResize))->addWidget(ResizeFrame);

    // ---- "Rotate && Tile"
    tabRotateTile = MakePage(PageControl, "tabRotateTile", QStringLiteral("Rotate && Tile"));
    auto* rt = new QGridLayout(tabRotateTile);
    auto* grpRotate = new TBrixGroupBox(QStringLiteral("Rotate"), tabRotateTile);
    grpRotate->setObjectName(QStringLiteral("grpRotate"));
    auto* rot = new QVBoxLayout(grpRotate);
    radRotExif = MakeRadio(grpRotate, "radRotExif", QStringLiteral("Auto-rotate (EXIF)"));
    radRotLeft = MakeRadio(grpRotate, "radRotLeft", QStringLiteral("Rotate 90º (left)"));
    radRotRight = MakeRadio(grpRotate, "radRotRight", QStringLiteral("Rotate 90º (right)"));
    radRotNone = MakeRadio(grpRotate, "radRotNone", QStringLiteral("None"));
    // The four buttons share the group box as their parent, so Qt's auto-exclusivity makes them a
    // single choice; the same holds for the tile, speed and color radio groups.
    for (QRadioButton* r : {radRotExif, radRotLeft, radRotRight, radRotNone})
        rot->addWidget(r);
    rot->addStretch(1);
    auto* grpFlip = new TBrixGroupBox(QStringLiteral("Flip"), tabRotateTile);
    grpFlip->setObjectName(QStringLiteral("grpFlip"));
    auto* flip = new QVBoxLayout(grpFlip);
    chkFlip = MakeCheck(grpFlip, "chkFlip", QStringLiteral("Flip wallpaper horizontally"));
    chkMirror = MakeCheck(grpFlip, "chkMirror", QStringLiteral("Mirror effect"));
    flip->addWidget(chkFlip);
    flip->addWidget(chkMirror);
    flip->addStretch(1);
    auto* grpTile = new TBrixGroupBox(QStringLiteral("Tile"), tabRotateTile);
    grpTile->setObjectName(QStringLiteral("grpTile"));
    auto* tile = new QVBoxLayout(grpTile);
    auto* autoRow = new QHBoxLayout;
    // The caption continues through the spin box and the label after it, so together they read as
    // one sentence.
    radTileAuto = MakeRadio(grpTile, "radTileAuto", QStringLiteral("Automatic (tile images that are under"));
    spnTileThreshold = new QSpinBox(grpTile);
    spnTileThreshold->setObjectName(QStringLiteral("spnTileThreshold"));
    spnTileThreshold->setRange(kThresholdMin, kThresholdMax);
    // Only a starting value; GuiFromObject overwrites it with the wallpaper's threshold.
    spnTileThreshold->setValue(40);
    autoRow->addWidget(radTileAuto);
    autoRow->addWidget(spnTileThreshold);
    autoRow->addWidget(new QLabel(QStringLiteral("% of the desktop area)"), grpTile));
    autoRow->addStretch(1);
    tile->addLayout(autoRow);
    auto* mirrors = new QVBoxLayout;
    mirrors->setContentsMargins(20, 0, 0, 0);
    chkOneRow = MakeCheck(grpTile, "chkOneRow", QStringLiteral("Tile only one row"));
    chkHorizMirror = MakeCheck(grpTile, "chkHorizMirror", QStringLiteral("Horizontal mirror"));
    chkVertMirror = MakeCheck(grpTile, "chkVertMirror", QStringLiteral("Vertical mirror"));
    mirrors->addWidget(chkOneRow);
    mirrors->addWidget(chkHorizMirror);
    mirrors->addWidget(chkVertMirror);
    tile->addLayout(mirrors);
    radBlurBackdrop = MakeRadio(grpTile, "radBlurBackdrop", QStringLiteral("Blur backdrop (center image on blurred background)"));
    radNoTile = MakeRadio(grpTile, "radNoTile", QStringLiteral("No tile"));
    tile->addWidget(radBlurBackdrop);
    tile->addWidget(radNoTile);
    // Shown only while automatic tiling is chosen; see TileRule.
    lblTileConflict = new QLabel(
        QStringLiteral("Small images are tiled only when they stay small: with \"Fill\" or \"Fit\" on the Resize "
                       "page they are enlarged instead."),
        grpTile);
    lblTileConflict->setObjectName(QStringLiteral("lblTileConflict"));
    lblTileConflict->setWordWrap(true);
    tile->addWidget(lblTileConflict);
    rt->addWidget(grpRotate, 0, 0);
    rt->addWidget(grpFlip, 0, 1);
    rt->addWidget(grpTile, 1, 0, 1, 2);
    rt->setRowStretch(2, 1);

    // ---- "Enhance"
    tabEnhance = MakePage(PageControl, "tabEnhance", QStringLiteral("Enhance"));
    auto* en = new QGridLayout(tabEnhance);
    trkSaturation = MakeTrackBar<int16_t>(tabEnhance, "trkSaturation");
    trkContrast = MakeTrackBar<int16_t>(tabEnhance, "trkContrast");
    trkBrightness = MakeTrackBar<int16_t>(tabEnhance, "trkBrightness");
    // Darkness is an 8-bit field, so its bar has a much shorter range than the three 16-bit ones.
    trkDarkness = MakeTrackBar<int8_t>(tabEnhance, "trkDarkness");
    const std::pair<QString, QSlider*> bars[] = {{QStringLiteral("Saturation"), trkSaturation},
                                                 {QStringLiteral("Contrast"), trkContrast},
                                                 {QStringLiteral("Brightness"), trkBrightness},
                                                 {QStringLiteral("Darkness"), trkDarkness}};
    int row = 0;
    for (const auto& [caption, bar] : bars) {
        en->addWidget(new QLabel(caption, tabEnhance), row, 0);
        en->addWidget(bar, row++, 1);
    }
    // TrackBarMoved rewrites this readout with the stored value of the bar that moved.
    lblReadout = new QLabel(QStringLiteral("Move the sliders"), tabEnhance);
    lblReadout->setObjectName(QStringLiteral("lblReadout"));
    en->addWidget(lblReadout, row++, 1);
    auto* enButtons = new QHBoxLayout;
    btnResetEnhance = MakeDialogButton(tabEnhance, QStringLiteral("btnResetEnhance"), QStringLiteral("Reset"));
    chkSmooth = MakeCheck(tabEnhance, "chkSmooth", QStringLiteral("Smoothing"));
    enButtons->addWidget(btnResetEnhance);
    enButtons->addWidget(chkSmooth);
    enButtons->addStretch(1);
    en->addLayout(enButtons, row++, 0, 1, 2);
    en->setRowStretch(row, 1);
    en->setColumnStretch(1, 1);

    // ---- "Background": the border-fill editor moves in when an item is set.
    tabBackground = MakePage(PageControl, "tabBackground", QStringLiteral("Background"));

    // ---- "Animated wallpapers"
    tabAnimated = MakePage(PageControl, "tabAnimated", QStringLiteral("Animated wallpapers"));
    auto* an = new QVBoxLayout(tabAnimated);
    chkBlankDesktop = MakeCheck(tabAnimated, "chkBlankDesktop", QStringLiteral("Blank desktop"));
    an->addWidget(chkBlankDesktop);
    auto* grpPlaySpeed = new TBrixGroupBox(QStringLiteral("Play Speed"), tabAnimated);
    grpPlaySpeed->setObjectName(QStringLiteral("grpPlaySpeed"));
    auto* speed = new QGridLayout(grpPlaySpeed);
    radSpeedAuto = MakeRadio(grpPlaySpeed, "radSpeedAuto", QStringLiteral("Automatic"));
    radSpeedUser = MakeRadio(grpPlaySpeed, "radSpeedUser", QStringLiteral("User defined"));
    // Used only when "User defined" speed is chosen; ObjectFromGUI saves its value either way.
    numDelay = new QSpinBox(grpPlaySpeed);
    numDelay->setObjectName(QStringLiteral("numDelay"));
    numDelay->setRange(kDelayMin, kDelayMax);
    numDelay->setSingleStep(kDelayStep);
    numDelay->setSuffix(QStringLiteral(" ms"));
    numDelay->setToolTip(QStringLiteral("Delay between frames"));
    speed->addWidget(radSpeedAuto, 0, 0);
    speed->addWidget(radSpeedUser, 1, 0);
    speed->addWidget(numDelay, 1, 1, Qt::AlignLeft);
    speed->setColumnStretch(2, 1);
    an->addWidget(grpPlaySpeed);
    auto* grpAnimBkg = new TBrixGroupBox(QStringLiteral("Background fill color"), tabAnimated);
    grpAnimBkg->setObjectName(QStringLiteral("grpAnimBkg"));
    auto* abkg = new QGridLayout(grpAnimBkg);
    radAnimUserColor = MakeRadio(grpAnimBkg, "radAnimUserColor", QStringLiteral("User defined color"));
    btnAnimColor = MakeDialogButton(grpAnimBkg, QStringLiteral("btnAnimColor"), QStringLiteral("..."));
    btnAnimColor->setMaximumWidth(40);
    radAnimFirstFrame = MakeRadio(grpAnimBkg, "radAnimFirstFrame", QStringLiteral("Extract color from the first frame"));
    abkg->addWidget(radAnimUserColor, 0, 0);
    abkg->addWidget(btnAnimColor, 0, 1, Qt::AlignLeft);
    abkg->addWidget(radAnimFirstFrame, 1, 0);
    abkg->setColumnStretch(2, 1);
    an->addWidget(grpAnimBkg);
    an->addStretch(1);

    // ---- bottom
    lblInherits = new QLabel(QStringLiteral("This wallpaper inherits its graphic settings from the global settings."), this);
    lblInherits->setObjectName(QStringLiteral("lblInherits"));
    lblInherits->setWordWrap(true);
    outer->addWidget(lblInherits);
    outer->addStretch(0);  // takes the room of the hidden pages
    btnResetAll = MakeDialogButton(this, QStringLiteral("btnResetAll"), QStringLiteral("Reset all"));
    btnApply = MakeDialogButton(this, QStringLiteral("btnApply"), QStringLiteral("Apply"));
    btnOK = MakeDialogButton(this, QStringLiteral("btnOK"), QStringLiteral("OK"));
    btnOK->setDefault(true);
    btnCancel = MakeDialogButton(this, QStringLiteral("btnCancel"), QStringLiteral("Cancel"));
    outer->addLayout(MakeButtonRow({btnResetAll}, {btnApply, btnOK, btnCancel}));

    // ---- the explanation floats over the pages
    auto* explain = new QFrame(this);
    explain->setFrameShape(QFrame::Box);
    explain->setAutoFillBackground(true);
    pnlExplain = explain;
    pnlExplain->setObjectName(QStringLiteral("pnlExplain"));
    lblExplain = new QLabel(
        QStringLiteral("Every wallpaper in the playlist uses the global graphic properties, unless you uncheck "
                       "\"Inherit\" in its own properties: then it keeps settings of its own.\n\n"
                       "The global properties are set with \"Global wallpaper properties\".\n\n"
                       "Click here to close this message."),
        pnlExplain);
    lblExplain->setObjectName(QStringLiteral("lblExplain"));
    lblExplain->setWordWrap(true);
    (new QVBoxLayout(pnlExplain))->addWidget(lblExplain);
    // Stays hidden until SetUp reads the saved flag.
    pnlExplain->setVisible(false);

    // ---- events
    connect(chkInherit, &QCheckBox::clicked, this, [this] { RunWithErrorBox([this] { chkInheritClick(); }); });
    // toggled fires for the button losing the check and for the one gaining it, so TileRule runs
    // twice per switch; this is harmless because it only recomputes states.
    for (QRadioButton* r : {radTileAuto, radBlurBackdrop, radNoTile})
        connect(r, &QRadioButton::toggled, this, [this] { TileRule(); });
    connect(chkVertMirror, &QCheckBox::clicked, this, [this] { chkVertMirrorClick(); });
    for (QSlider* t : {trkSaturation, trkContrast, trkBrightness, trkDarkness})
        connect(t, &QSlider::valueChanged, this, [this, t] { TrackBarMoved(t); });
    connect(btnResetEnhance, &QPushButton::clicked, this, [this] { btnResetEnhanceClick(); });
    connect(btnResetAll, &QPushButton::clicked, this, [this] { RunWithErrorBox([this] { btnResetAllClick(); }); });
    connect(btnAnimColor, &QPushButton::clicked, this, [this] { btnAnimColorClick(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
    connect(btnApply, &QPushButton::clicked, this, [this] { RunWithErrorBox([this] { btnApplyClick(); }); });
    connect(btnOK, &QPushButton::clicked, this, [this] { RunWithErrorBox([this] { btnOkClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
    // OnClosed is taken out before it is called, so it runs at most once. It receives false unless
    // btnOkClick set ClosedWithOk.
    connect(this, &TQuillForm::Closed, this, [this] {
        if (TClosedEvent done = std::exchange(OnClosed, nullptr)) done(ClosedWithOk);
    });
    // Sets the tile controls' enabled states before any wallpaper is loaded.
    TileRule();
}

TfrmWallProp::~TfrmWallProp()
{
    DoDestroy();
}

// FSetUp is false when SetUp threw and ShowEditor freed the window, so a window that was never
// shown saves no state.
void TfrmWallProp::FormDestroy()
{
    // The border editor takes its panel back, then goes.
    if (frmBorderEditor) TQuillForm::Free(frmBorderEditor.data());
    if (!AppData || !FSetUp) return;
    QuickWriteBool(kShowInfoKey, FExplainShown);
    if (QWidget* page = PageControl->currentWidget()) QuickWriteString(LastTabKey(), page->objectName());
}

// The window is created with the main form as parent. The callbacks and monitors are stored before
// SetUp so that they exist by the time the user can click.
TfrmWallProp* TfrmWallProp::ShowEditor(TWallpaper* aDefaultWallpaper, TWallpaper* aWallpaper, TApplyEvent OnApplyEvent,
                                       TMonitorsEx* Monitors, TClosedEvent OnClosed)
{
    TAppData::RaiseIfStillInitializing();
    Assert(aDefaultWallpaper != nullptr, QStringLiteral("DefWallpaper cannot be NIL!"));
    auto* form = new TfrmWallProp(ApplicationMainForm());
    form->LoadFormState();
    form->FOnApply = std::move(OnApplyEvent);
    form->Monitors = Monitors;
    form->OnClosed = std::move(OnClosed);
    try {
        form->SetUp(aDefaultWallpaper, aWallpaper);
    } catch (...) {
        form->OnClosed = nullptr;
        TQuillForm::Free(form);
        throw;
    }
    TAppData::ShowModal(form);
    // The panel is placed after ShowModal; eventFilter then keeps it centered on every resize.
    form->PlaceExplanation();
    return form;
}

QString TfrmWallProp::LastTabKey() const { return IsGlobal() ? kLastTabGlobalKey : kLastTabKey; }

// A null aWallpaper means the global default is edited: FGlobal is true, the Inherit strip and
// Apply are hidden, and every page stays visible. Only items can be animated.
void TfrmWallProp::SetUp(TWallpaper* aDefaultWallpaper, TWallpaper* aWallpaper)
{
    DefWallpaper = aDefaultWallpaper;
    CurWallpaper = aWallpaper ? aWallpaper : aDefaultWallpaper;
    // The life tokens let ItemsAlive detect that a wallpaper was removed while the dialog was
    // open.
    FDefToken = DefWallpaper->LifeToken();
    FCurToken = CurWallpaper->LifeToken();
    FGlobal = CurWallpaper == DefWallpaper;
    const bool global = FGlobal;
    FAnimated = !global && CurWallpaper->IsAnimated();

    pnlTop->setVisible(!global);
    chkInherit->setVisible(!global);
    btnApply->setVisible(!global);
    FExplainShown = AppData ? QuickReadBool(kShowInfoKey, true) : true;
    pnlExplain->setVisible(FExplainShown);

    if (!global) {
        // An animated item shows Animated and Resize only; any other item shows every page except
        // Animated.
        PageControl->setTabVisible(PageControl->indexOf(tabAnimated), FAnimated);
        for (QWidget* page : {tabRotateTile, tabEnhance, tabBackground})
            PageControl->setTabVisible(PageControl->indexOf(page), !FAnimated);
    }
    if (!FAnimated) {
        // The border editor is built only for non-animated wallpapers, and it is told the current
        // item's token.
        frmBorderEditor = TfrmBorderEditor::CreateParented(tabBackground, &CurWallpaper->OwnBkgClrParams());
        frmBorderEditor->SetRecordToken(FCurToken);
    }

    const QString last = AppData ? QuickReadString(LastTabKey()) : QString();
    if ((last.isEmpty() || !SetActivePage(PageControl, last)) && FAnimated)
        SetActivePage(PageControl, tabAnimated->objectName());
    if (!PageControl->isTabVisible(PageControl->currentIndex())) PageControl->setCurrentWidget(tabResize);

    if (global) {
        setWindowTitle(QStringLiteral("Global graphic properties"));
        pnlTop->setToolTip(QStringLiteral("Graphic properties for all wallpapers, except those that have the "
                                          "properties customized by you (Inherit is not set)."));
    } else {
        SetShownTitle(this, QStringLiteral("Graphic properties for ") + CurWallpaper->ItemNameShort());
        pnlTop->setToolTip(QStringLiteral("Graphic properties for this wallpaper."));
    }

    GuiFromObject(CurWallpaper);
    InheritRule();

    // The window sees key presses before its controls (Enter = OK, Escape).
    installEventFilter(this);
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    // The window is at least 560 by 520 pixels, or larger if its contents need it.
    resize(sizeHint().expandedTo(QSize(560, 520)));
    FSetUp = true;
}

// Copies every parameter group of Wallpaper into the controls without writing anything back;
// TileRule runs at the end.
void TfrmWallProp::GuiFromObject(TWallpaper* Wallpaper)
{
    Assert(Wallpaper != nullptr, QStringLiteral("GuiFromObject Wallpaper is NIL!"));
    FFilling = true;
    // The guard clears FFilling even when the unknown-rotation exception leaves the method, so the
    // readout does not stay frozen.
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{FFilling};

    chkInherit->setChecked(Wallpaper->InheritProp());

    const RTileParams& tile = *Wallpaper->TileParams;
    // Blur wins over automatic tiling when both flags are set. The raw flags are kept so that
    // ObjectFromGUI writes them back unchanged if the user keeps the same radio. For example,
    // TileAuto and BlurBackdrop both true shows Blur, and both flags stay true.
    FShownTile = tile.BlurBackdrop ? radBlurBackdrop : tile.TileAuto ? radTileAuto : radNoTile;
    FShownTileAuto = tile.TileAuto;
    FShownBlur = tile.BlurBackdrop;
    FShownTile->setChecked(true);
    chkOneRow->setChecked(tile.TileType.OneRow);
    chkHorizMirror->setChecked(tile.TileType.Horizon);
    chkVertMirror->setChecked(tile.TileType.Vertical);
    ShowInSpin(spnTileThreshold, kThresholdMin, kThresholdMax, tile.TileThreshold);

    const RSpatialParams& spatial = *Wallpaper->SpatialParams;
    chkMirror->setChecked(spatial.Mirror);
    chkFlip->setChecked(spatial.Flip);
    switch (spatial.Rotation) {
    case rtNone: radRotNone->setChecked(true); break;
    case rtLeft: radRotLeft->setChecked(true); break;
    case rtRight: radRotRight->setChecked(true); break;
    case rtExif: radRotExif->setChecked(true); break;
    default: throw Exception(QStringLiteral("Unknown rotation type"));
    }

    ResizeFrame->GUIFromObject(Wallpaper->ResizeParams);

    const REnhanceParams& enhance = *Wallpaper->ColEnhance;
    // Bars are negated, so a stored contrast of 25 puts the bar at -25.
    trkSaturation->setValue(-int(enhance.Saturation));
    trkContrast->setValue(-int(enhance.Contrast));
    trkBrightness->setValue(-int(enhance.Brightness));
    trkDarkness->setValue(-int(enhance.Darkness));
    chkSmooth->setChecked(enhance.Smooth);

    if (frmBorderEditor) frmBorderEditor->GuiFromRecord(*Wallpaper->BkgClrParams);

    const RAnimationParams& anim = *Wallpaper->AnimParams;
    // Any DelayType other than fdAuto shows as user defined.
    radSpeedAuto->setChecked(anim.DelayType == fdAuto);
    radSpeedUser->setChecked(anim.DelayType != fdAuto);
    ShowInSpin(numDelay, kDelayMin, kDelayMax, anim.DelayValue);
    AnimColorDialog->SetColor(anim.Color);
    chkBlankDesktop->setChecked(anim.BlankDesktop);
    radAnimFirstFrame->setChecked(anim.UseAverageClr);
    radAnimUserColor->setChecked(!anim.UseAverageClr);

    // Needed because chkVertMirror reacts only to clicks: setChecked above does not run
    // chkVertMirrorClick, so One row would keep a stale enabled state.
    TileRule();
}

// Inherit is written only for non-default wallpapers. An inheriting wallpaper gets nothing else
// written, so its own settings stay as they were.
void TfrmWallProp::ObjectFromGUI(TWallpaper* Wallpaper)
{
    Assert(Wallpaper != nullptr, QStringLiteral("ObjectFromGUI: Wallpaper is NIL!"));
    if (!Wallpaper->IsDefault()) Wallpaper->SetInheritProp(chkInherit->isChecked());
    if (Wallpaper->InheritProp()) return;

    RTileParams& tile = *Wallpaper->TileParams;
    QRadioButton* tileChoice = radBlurBackdrop->isChecked() ? radBlurBackdrop
                               : radTileAuto->isChecked()   ? radTileAuto
                                                            : radNoTile;
    // If the radio was not changed, the original flag pair is restored. If it was changed, exactly
    // one of TileAuto and BlurBackdrop is set, or neither for "No tile".
    if (tileChoice == FShownTile) {
        tile.TileAuto = FShownTileAuto;
        tile.BlurBackdrop = FShownBlur;
    } else {
        tile.TileAuto = tileChoice == radTileAuto;
        tile.BlurBackdrop = tileChoice == radBlurBackdrop;
    }
    tile.TileType.OneRow = chkOneRow->isChecked();
    tile.TileType.Horizon = chkHorizMirror->isChecked();
    tile.TileType.Vertical = chkVertMirror->isChecked();
    tile.TileThreshold = spnTileThreshold->value();

    RSpatialParams& spatial = *Wallpaper->SpatialParams;
    spatial.Mirror = chkMirror->isChecked();
    spatial.Flip = chkFlip->isChecked();
    if (radRotNone->isChecked()) spatial.Rotation = rtNone;
    else if (radRotLeft->isChecked()) spatial.Rotation = rtLeft;
    else if (radRotRight->isChecked()) spatial.Rotation = rtRight;
    else if (radRotExif->isChecked()) spatial.Rotation = rtExif;
    else throw Exception(QStringLiteral("Unknown rotation type!"));

    ResizeFrame->ObjectFromGUI(Wallpaper->ResizeParams);

    REnhanceParams& enhance = *Wallpaper->ColEnhance;
    // Negating the position back gives the stored value; the ranges from MakeTrackBar make the
    // cast exact, for example 32768 becomes -32768.
    enhance.Saturation = int16_t(-trkSaturation->value());
    enhance.Contrast = int16_t(-trkContrast->value());
    enhance.Brightness = int16_t(-trkBrightness->value());
    enhance.Darkness = int8_t(-trkDarkness->value());
    enhance.Smooth = chkSmooth->isChecked();

    // The border editor writes only to the record it was given in SetUp, which belongs to
    // CurWallpaper.
    if (frmBorderEditor && Wallpaper == CurWallpaper) frmBorderEditor->ObjectFromGUI();

    RAnimationParams& anim = *Wallpaper->AnimParams;
    anim.DelayType = radSpeedAuto->isChecked() ? fdAuto : fdUser;
    anim.DelayValue = numDelay->value();
    anim.Color = AnimColorDialog->Color();
    anim.BlankDesktop = chkBlankDesktop->isChecked();
    anim.UseAverageClr = radAnimFirstFrame->isChecked();
}

// While Inherit is checked, the pages and "Reset all" are hidden and the label explains why. Apply
// appears only for a non-inheriting item.
void TfrmWallProp::InheritRule()
{
    const bool inherit = chkInherit->isChecked();
    lblInherits->setVisible(inherit);
    PageControl->setVisible(!inherit);
    btnResetAll->setVisible(!inherit);
    btnApply->setVisible(!inherit && !IsGlobal());
}

// The mirror and one-row options apply only to automatic tiling. One row is also disabled while
// the vertical mirror is on.
void TfrmWallProp::TileRule()
{
    const bool autoTile = radTileAuto->isChecked();
    chkVertMirror->setEnabled(autoTile);
    chkHorizMirror->setEnabled(autoTile);
    chkOneRow->setEnabled(autoTile && !chkVertMirror->isChecked());
    lblTileConflict->setVisible(autoTile);
}

// The inherit flag is written to the wallpaper at once, so Cancel does not undo it.
void TfrmWallProp::chkInheritClick()
{
    InheritRule();
    if (IsGlobal() || !ItemsAlive()) return;
    CurWallpaper->SetInheritProp(chkInherit->isChecked());
}

void TfrmWallProp::chkVertMirrorClick()
{
    // Vertical mirroring excludes one-row tiling, so it is unchecked before TileRule disables it.
    if (chkVertMirror->isChecked()) chkOneRow->setChecked(false);
    TileRule();
}

// Shows the stored value, which is the negated position: a Contrast bar at -25 reads "Contrast:
// 25". Any bar not matched above is Darkness.
void TfrmWallProp::TrackBarMoved(QSlider* TrackBar)
{
    if (FFilling) return;
    QString caption;
    if (TrackBar == trkSaturation) caption = QStringLiteral("Saturation: ");
    else if (TrackBar == trkContrast) caption = QStringLiteral("Contrast: ");
    else if (TrackBar == trkBrightness) caption = QStringLiteral("Brightness: ");
    else caption = QStringLiteral("Darkness: ");
    lblReadout->setText(caption + QString::number(-TrackBar->value()));
}

// Only the controls change; the wallpaper gets the zeros on Apply or OK.
void TfrmWallProp::btnResetEnhanceClick()
{
    for (QSlider* t : {trkSaturation, trkContrast, trkBrightness, trkDarkness})
        t->setValue(0);
    chkSmooth->setChecked(false);
}

// Unlike the enhance reset, this resets the wallpaper itself at once and then reloads the controls
// from it.
void TfrmWallProp::btnResetAllClick()
{
    if (!ItemsAlive()) return;
    CurWallpaper->ResetGraphProperties();
    GuiFromObject(CurWallpaper);
}

void TfrmWallProp::btnAnimColorClick() { AnimColorDialog->Execute(); }

// Toggles the panel; the new state is what FormDestroy saves.
void TfrmWallProp::btnHelpClick()
{
    FExplainShown = !FExplainShown;
    pnlExplain->setVisible(FExplainShown);
    PlaceExplanation();
}

void TfrmWallProp::HideExplanation()
{
    FExplainShown = false;
    pnlExplain->setVisible(false);
}

void TfrmWallProp::PlaceExplanation()
{
    // The width is the window width minus 40, kept between 160 and 420. A 560-pixel window gives
    // 420; a 180-pixel one gives 140, raised to 160. The height comes from heightForWidth so the
    // wrapped text fits.
    const int w = std::max(160, std::min(width() - 40, 420));
    pnlExplain->resize(w, pnlExplain->layout()->heightForWidth(w));
    CenterChild(pnlExplain, this);
    pnlExplain->raise();
}

// Writes the controls to the item and notifies FOnApply, but leaves the window open.
void TfrmWallProp::btnApplyClick()
{
    Assert(!IsGlobal(), QStringLiteral("Apply should only be accessible for CurWallpaper, not for DefaultWallpaper"));
    if (!ItemsAlive()) return;
    ObjectFromGUI(CurWallpaper);
    if (FOnApply) FOnApply(CurWallpaper);
}

// Writes the controls, then closes with ClosedWithOk set, so the Closed handler passes true to
// OnClosed.
void TfrmWallProp::btnOkClick()
{
    if (!ItemsAlive()) return;
    ObjectFromGUI(CurWallpaper);
    ClosedWithOk = true;
    close();
}

// If either wallpaper was destroyed, the pointers are cleared and the window closes as cancelled.
// Callers return at once when this returns false, so nothing is written through a stale pointer.
bool TfrmWallProp::ItemsAlive()
{
    if (!FCurToken.expired() && !FDefToken.expired()) return true;
    if (AppData) AppData->LogWarn(QStringLiteral("Wallpaper properties: the wallpaper was removed; nothing is changed."));
    CurWallpaper = nullptr;
    DefWallpaper = nullptr;
    ClosedWithOk = false;
    close();
    return false;
}

bool TfrmWallProp::eventFilter(QObject* Watched, QEvent* Event)
{
    // Only key presses inside this window are handled. Enter anywhere, even in a spin box, acts as
    // OK, and Escape closes without saving.
    if (Event->type() == QEvent::KeyPress && Watched->isWidgetType() &&
        static_cast<QWidget*>(Watched)->window() == this) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            RunWithErrorBox([this] { btnOkClick(); });
            return true;
        }
        if (key == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    // A click on the panel or on its text closes the explanation.
    if ((Watched == pnlExplain || Watched == lblExplain) && Event->type() == QEvent::MouseButtonRelease)
        HideExplanation();
    // Keeps the panel centered while the window is resized, but only while it is shown.
    if (Watched == this && Event->type() == QEvent::Resize && pnlExplain->isVisibleTo(this)) PlaceExplanation();
    // All events, handled ones included, are then passed to the base class's filter.
    return TQuillForm::eventFilter(Watched, Event);
}

void RegisterWallPropEditor()
{
    // The monitors are held through a QPointer, so an Apply after they are destroyed does nothing.
    // The caller's OnOk runs only when the dialog closed with OK.
    PlaylistDialogs().WallpaperProperties = [](TWallpaper* Default, TWallpaper* Item, std::function<void()> OnOk) {
        QPointer<TMonitorsEx> monitors = frmVelora ? frmVelora->Monitors() : nullptr;
        TfrmWallProp::ShowEditor(
            Default, Item,
            [monitors](TWallpaper* Wallpaper) {
                if (monitors) monitors->OnApplyEvent(Wallpaper);
            },
            monitors, [OnOk = std::move(OnOk)](bool Ok) {
                if (Ok && OnOk) OnOk();
            });
    };
    // Called after the WallpaperProperties hook has been replaced.
    PlaylistDialogsChanged();
}
