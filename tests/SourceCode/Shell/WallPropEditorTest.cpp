// The wallpaper-properties editor offscreen: global against single items,
// animated items, the inherit flag, the track bars, the tile rule, the
// explanation and the last tab, reading back only what the user changed
// (a round trip per record and one row per control), Apply, Reset all, an
// item that goes while the dialog is open, and the playlist commands that
// open it (a global change closed with OK saves the playlist).
#include <gtest/gtest.h>

#include "FormPlaylistActions.h"
#include "FormWallProp.h"
#include "Platform/Errors.h"
#include "QuillCore/INIFileQuick.h"
#include "QuillCore/StreamMem.h"
#include "QuillVcl/Graph/BkgColorEditor.h"
#include "QuillVcl/Graph/ResizeParamFrame.h"
#include "QuillVcl/Visual/FloatSpinEdit.h"
#include "VmPlayList.h"
#include "VmThumbnails.h"
#include "VmWallpaper.h"
#include "VmWallpaperList.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "support/RecordingDialogs.h"
#include "support/Screenshot.h"
#include "support/TestAppData.h"
#include "support/WaitFor.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

// Shorthand for the recording dialog singleton; colour pickers take their answers from its
// ColorAnswers queue.
RecordingDialogs& Dlg() { return RecordingDialogs::Instance(); }

// Clicks 8 pixels from the left edge at half height, instead of QTest's default centre point.
void Click(QAbstractButton* B) { QTest::mouseClick(B, Qt::LeftButton, {}, QPoint(8, B->height() / 2)); }

// Writes a record with its own stream writer, the same one the playlist uses.
template <class R>
void Put(TBrixMemStream& S, const R& Rec)
{
    Rec.WriteToStream(&S);
}

// The stream bytes of the records an item uses, in the playlist's writers.
QByteArray RecordBytes(const TWallpaper& W)
{
    // The six records are written in a fixed order, so two items with equal bytes have equal
    // graphic settings in every field.
    TBrixMemStream s;
    Put(s, *W.ResizeParams);
    Put(s, *W.TileParams);
    Put(s, *W.SpatialParams);
    Put(s, *W.ColEnhance);
    Put(s, *W.BkgClrParams);
    Put(s, *W.AnimParams);
    return s.ToByteArray();
}

// Returns the message of an Exception thrown by Fn, or an empty string when nothing is thrown;
// other exception types pass through.
QString ErrorOf(const std::function<void()>& Fn)
{
    try {
        Fn();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

// Object names of the tabs that are shown, in tab order; hidden tabs are skipped.
QStringList VisibleTabs(const TfrmWallProp* F)
{
    QStringList r;
    for (int i = 0; i < F->PageControl->count(); ++i)
        if (F->PageControl->isTabVisible(i)) r << F->PageControl->widget(i)->objectName();
    return r;
}

// Values unlike the defaults and unlike each other, so a control that
// writes into its neighbour's field shows.
void Distinct(TWallpaper& W)
{
    // Each record is given values that differ from the defaults, so a control that writes the
    // wrong field changes the bytes.
    RResizeParams& r = W.OwnResizeParams();
    r.ResizeOpp = roForceWidth;
    r.MaxZoomUse = false;
    r.MaxZoomVal = 22;
    r.CustomZoom = 2.75f;
    r.ForcedWidth = 1111;
    r.ForcedHeight = 777;
    RTileParams& t = W.OwnTileParams();
    t.TileAuto = true;
    t.BlurBackdrop = true;
    t.TileType = {false, false, false};
    t.TileThreshold = 33;
    // The spatial record is reset first so that Flip and Mirror keep their default values; only
    // Rotation is then changed.
    W.OwnSpatialParams() = RSpatialParams();
    W.OwnSpatialParams().Rotation = rtLeft;
    REnhanceParams& e = W.OwnColEnhance();
    e.Saturation = 200;
    e.Contrast = 11;
    e.Brightness = -12;
    e.Darkness = 13;
    e.Smooth = false;
    RBkgColorParams& b = W.OwnBkgClrParams();
    b.FillType = ftSolid;
    b.EffectShape = esRectangles;
    b.EffectColor = ecAutoDetBorder;
    b.FadeSpeed = 210;
    b.EdgeSmear = 5;
    b.NeighborWeight = 110;
    b.NeighborDist = 4;
    b.Tolerance = 20;
    b.Color = 0x00445566;
    RAnimationParams& a = W.OwnAnimParams();
    a.DelayType = fdAuto;
    a.DelayValue = 250;
    a.UseAverageClr = true;
    a.Color = 0x00112233;
    a.BlankDesktop = false;
}

class WallPropEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears the in-memory log before the app data initialisation is closed.
        TestAppData()->RamLog->Clear();
        TAppDataCore::EndInitialization();
        ASSERT_TRUE(Dir.isValid());
        // Downloads and thumbnails go inside the temporary directory, and both settings are
        // cleared again in TearDown.
        TWallpaperBase::DownloadFolder = P(QStringLiteral("dl/"));
        SetThumbFolder(P(QStringLiteral("Thumbs/")));
        // Empty last-tab keys make every test open on the default tab unless it stores one itself.
        for (const QString& key : {QStringLiteral("TfrmWallProp.LastTab"), QStringLiteral("TfrmWallProp.LastTabGlobal")})
            QuickWriteString(key, QString());
        // Both explanation panels start hidden; only the explanation test turns WallProp.ShowInfo
        // on.
        QuickWriteBool(QStringLiteral("WallProp.ShowInfo"), false);
        QuickWriteBool(QStringLiteral("AutoBkg.ShowInfo"), false);
        Grid = std::make_unique<TPlayList>();
        // AutoSave is off, so editing items never writes a playlist file on its own.
        Grid->AutoSave = false;
        // Two real 320x200 JPEGs with different ramp seeds give items 0 and 1 distinct files.
        for (int i = 0; i < 2; ++i) {
            const QString path = P(QStringLiteral("pic%1.jpg").arg(i));
            ASSERT_TRUE(PictureFiles::WriteFile(path, PictureFiles::Jpeg(PictureFiles::Ramp(320, 200, i))));
            Grid->Wallpapers()->Add(TWallpaper::MakeWallpaper(path, false));
        }
    }
    void TearDown() override
    {
        // Dialogs left open are freed first, because they hold pointers into the playlist that is
        // destroyed next.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TfrmWallProp*>(w)) TQuillForm::Free(f);
        Grid.reset();
        SetThumbFolder(QString());
        TWallpaperBase::DownloadFolder.clear();
        // Restores the default playlist dialog hooks, which RegisterWallPropEditor in the command
        // tests changes.
        PlaylistDialogs() = RPlaylistDialogs();
    }
    QString P(const QString& Name) const { return Dir.path() + QLatin1Char('/') + Name; }
    TWallpaper* Def() const { return Grid->Wallpapers()->DefaultWallpaper(); }
    TWallpaper* Item(int I) const { return Grid->Wallpapers()->Items(I); }
    // An item with settings of its own.
    TWallpaper* Own(int I, const std::function<void(TWallpaper&)>& Set = {})
    {
        TWallpaper* w = Item(I);
        w->SetInheritProp(false);
        if (Set) Set(*w);
        return w;
    }
    // Def() is always passed as the default wallpaper; the close callback appends OK or cancel to
    // Results, so tests can count and check closings.
    QPointer<TfrmWallProp> Open(TWallpaper* W, TfrmWallProp::TApplyEvent Apply = {})
    {
        return TfrmWallProp::ShowEditor(Def(), W, std::move(Apply), nullptr, [this](bool Ok) { Results << Ok; });
    }
    // Waits until the QPointer goes null, that is until the dialog has deleted itself; the ASSERT
    // ends only this helper, not the calling test.
    static void CloseWith(QPointer<TfrmWallProp>& F, QAbstractButton* B)
    {
        Click(B);
        ASSERT_TRUE(WaitFor([&] { return F.isNull(); })) << "the dialog stays open";
    }

    QTemporaryDir Dir;
    std::unique_ptr<TPlayList> Grid;
    QList<bool> Results;  // OnClosed calls
};

}  // namespace

TEST_F(WallPropEditor, NilItemEditsTheGlobalSettings)
{
    // A null item makes the dialog edit the default wallpaper's records as the global settings.
    QPointer<TfrmWallProp> f = Open(nullptr);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Global graphic properties"));
    EXPECT_EQ(f->CurWallpaper, Def());
    EXPECT_TRUE(f->IsGlobal());
    EXPECT_FALSE(f->chkInherit->isVisibleTo(f));
    EXPECT_FALSE(f->btnApply->isVisibleTo(f));
    EXPECT_TRUE(f->PageControl->isVisibleTo(f));
    EXPECT_EQ(VisibleTabs(f), QStringList({QStringLiteral("tabResize"), QStringLiteral("tabRotateTile"),
                                           QStringLiteral("tabEnhance"), QStringLiteral("tabBackground"),
                                           QStringLiteral("tabAnimated")}));
    // Apply is hidden for the global dialog, and calling its handler directly throws the message
    // checked here.
    EXPECT_EQ(ErrorOf([&] { f->btnApplyClick(); }),
              QStringLiteral("Apply should only be accessible for CurWallpaper, not for DefaultWallpaper"));
    CloseWith(f, f->btnCancel);
    // Cancel reports exactly one close, with false.
    EXPECT_EQ(Results, QList<bool>({false}));
}

TEST_F(WallPropEditor, AnimatedItemsShowOnlyResizeAndAnimation)
{
    const QString gif = P(QStringLiteral("anim.gif"));
    // Two frames make the GIF an animated item, which gets only the resize and animation tabs.
    ASSERT_TRUE(PictureFiles::WriteFile(
        gif, PictureFiles::Gif({PictureFiles::Ramp(64, 48, 1), PictureFiles::Ramp(64, 48, 2)})));
    // Add returns the new index, which Item turns back into the item.
    TWallpaper* anim = Item(Grid->Wallpapers()->Add(TWallpaper::MakeWallpaper(gif, false)));
    const struct {
        const char* Comment;
        TWallpaper* W;
        QStringList Tabs;
        QString Current;  // with no last tab stored
        bool BorderEditor;
    } cases[] = {
        {"animated GIF", anim, {QStringLiteral("tabResize"), QStringLiteral("tabAnimated")},
         QStringLiteral("tabAnimated"), false},
        {"still picture", Item(0),
         {QStringLiteral("tabResize"), QStringLiteral("tabRotateTile"), QStringLiteral("tabEnhance"),
          QStringLiteral("tabBackground")},
         QStringLiteral("tabResize"), true},
    };
    for (const auto& c : cases) {
        QPointer<TfrmWallProp> f = Open(c.W);
        EXPECT_EQ(VisibleTabs(f), c.Tabs) << c.Comment;
        // With no last tab stored, the animated item opens on its animation tab and the still
        // picture opens on Resize.
        EXPECT_EQ(f->PageControl->currentWidget()->objectName(), c.Current) << c.Comment;
        // The border editor frame exists only for still pictures; for the animated item the
        // pointer is null.
        EXPECT_EQ(bool(f->frmBorderEditor), c.BorderEditor) << c.Comment;
        KeepScreenshot(f, QStringLiteral("WallProp-%1.png").arg(c.BorderEditor ? "still" : "animated"));
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Graphic properties for ") + QFileInfo(c.W->FilePath()).fileName())
            << c.Comment;
        CloseWith(f, f->btnCancel);
        // Closing stores the current tab, so the key is cleared to give the next case nothing
        // stored.
        QuickWriteString(QStringLiteral("TfrmWallProp.LastTab"), QString());
    }
}

TEST_F(WallPropEditor, InheritClickMarksTheItemAtOnce)
{
    const struct {
        const char* Comment;
        bool Ok;
    } cases[] = {
        {"cancelled after the click", false},
        {"closed with OK", true},
    };
    for (const auto& c : cases) {
        TWallpaper* w = Item(0);
        // Each case starts with the item inheriting, so the page control is hidden and the inherit
        // note is shown.
        w->SetInheritProp(true);
        QPointer<TfrmWallProp> f = Open(w);
        EXPECT_TRUE(f->chkInherit->isChecked()) << c.Comment;
        EXPECT_FALSE(f->PageControl->isVisible()) << c.Comment;
        EXPECT_TRUE(f->lblInherits->isVisible()) << c.Comment;
        EXPECT_FALSE(f->btnApply->isVisible()) << c.Comment;
        // Unchecking inherit takes effect on the item at the click: it gets its own records and
        // TileParams points at them.
        Click(f->chkInherit);
        EXPECT_TRUE(f->PageControl->isVisible()) << c.Comment;
        EXPECT_FALSE(f->lblInherits->isVisible()) << c.Comment;
        EXPECT_TRUE(f->btnApply->isVisible()) << c.Comment;
        EXPECT_TRUE(f->btnResetAll->isVisible()) << c.Comment;
        EXPECT_FALSE(w->InheritProp()) << c.Comment << ": stored at the click";
        EXPECT_EQ(w->TileParams, &w->OwnTileParams()) << c.Comment;
        // Even Cancel keeps the item's own records, because the change was stored at the click and
        // not at close.
        CloseWith(f, c.Ok ? f->btnOK : f->btnCancel);
        EXPECT_FALSE(w->InheritProp()) << c.Comment;
    }
    // Checking it again lets the item use the global records.
    TWallpaper* w = Item(1);
    w->SetInheritProp(false);
    QPointer<TfrmWallProp> f = Open(w);
    // Checking inherit again points the item's records back at the default wallpaper's.
    Click(f->chkInherit);
    EXPECT_TRUE(w->InheritProp());
    EXPECT_EQ(w->TileParams, Def()->TileParams);
    CloseWith(f, f->btnCancel);
}

TEST_F(WallPropEditor, TrackBarsShowNegatedValues)
{
    // Stored saturation 256 must show as -256 on the slider, since the track bars show negated
    // values.
    TWallpaper* w = Own(0, [](TWallpaper& W) { W.OwnColEnhance().Saturation = 256; });
    QPointer<TfrmWallProp> f = Open(w);
    EXPECT_EQ(f->trkSaturation->value(), -256);
    EXPECT_EQ(f->lblReadout->text(), QStringLiteral("Move the sliders"));
    // Slider -300 means saturation 300, and the readout names the stored value; in the same way
    // darkness slider 128 reads -128.
    f->trkSaturation->setValue(-300);
    EXPECT_EQ(f->lblReadout->text(), QStringLiteral("Saturation: 300"));
    f->trkDarkness->setValue(128);
    EXPECT_EQ(f->lblReadout->text(), QStringLiteral("Darkness: -128"));
    CloseWith(f, f->btnOK);
    EXPECT_EQ(w->ColEnhance->Saturation, 300);
    EXPECT_EQ(w->ColEnhance->Darkness, -128);

    // "Reset" on the page: all four to 0 and no smoothing.
    w->OwnColEnhance().Smooth = true;
    f = Open(w);
    Click(f->btnResetEnhance);
    CloseWith(f, f->btnOK);
    const REnhanceParams& e = *w->ColEnhance;
    EXPECT_EQ(QList<int>({e.Saturation, e.Contrast, e.Brightness, e.Darkness}), QList<int>({0, 0, 0, 0}));
    EXPECT_FALSE(e.Smooth);
}

TEST_F(WallPropEditor, TileRule)
{
    TWallpaper* w = Own(0, [](TWallpaper& W) {
        W.OwnTileParams().TileAuto = true;
        W.OwnTileParams().BlurBackdrop = false;
        W.OwnTileParams().TileType = {true, false, true};
    });
    QPointer<TfrmWallProp> f = Open(w);
    // The tab is shown so that the isVisible checks on its labels mean something.
    f->PageControl->setCurrentWidget(f->tabRotateTile);
    const struct {
        const char* Comment;
        QAbstractButton* Press;
        bool OneRowChecked, OneRowEnabled, MirrorsEnabled, Conflict;
    } steps[] = {
        {"automatic as stored", nullptr, true, true, true, true},
        {"vertical mirror clears and disables one row", f->chkVertMirror, false, false, true, true},
        {"vertical mirror off enables it again", f->chkVertMirror, false, true, true, true},
        {"no tile disables all three", f->radNoTile, false, false, false, false},
        {"blur backdrop likewise", f->radBlurBackdrop, false, false, false, false},
        {"automatic again", f->radTileAuto, false, true, true, true},
    };
    // The steps build on each other: each press acts on the state the previous steps left,
    // starting from the stored automatic tiling.
    for (const auto& s : steps) {
        // A null press checks the state just as the dialog opened.
        if (s.Press) Click(s.Press);
        EXPECT_EQ(f->chkOneRow->isChecked(), s.OneRowChecked) << s.Comment;
        EXPECT_EQ(f->chkOneRow->isEnabled(), s.OneRowEnabled) << s.Comment;
        EXPECT_EQ(f->chkVertMirror->isEnabled(), s.MirrorsEnabled) << s.Comment;
        EXPECT_EQ(f->chkHorizMirror->isEnabled(), s.MirrorsEnabled) << s.Comment;
        EXPECT_EQ(f->lblTileConflict->isVisible(), s.Conflict) << s.Comment;
    }
    CloseWith(f, f->btnCancel);
}

TEST_F(WallPropEditor, ExplanationStaysClosedOnceClosed)
{
    // The explanation starts enabled so the first open shows it.
    QuickWriteBool(QStringLiteral("WallProp.ShowInfo"), true);
    const struct {
        const char* Comment;
        std::function<void(TfrmWallProp*)> Act;
        bool ShownNextTime;
    } steps[] = {
        {"left open", [](TfrmWallProp*) {}, true},
        {"closed by a click", [](TfrmWallProp* f) { QTest::mouseClick(f->lblExplain, Qt::LeftButton); }, false},
        {"still closed", [](TfrmWallProp*) {}, false},
        {"help button shows it", [](TfrmWallProp* f) { Click(f->btnHelp); }, true},
    };
    // shown holds what the stored flag promises for the next open; it starts true to match the
    // line above.
    bool shown = true;
    for (const auto& s : steps) {
        QPointer<TfrmWallProp> f = Open(Item(0));
        EXPECT_EQ(f->pnlExplain->isVisible(), shown) << s.Comment;
        if (shown) KeepScreenshot(f, QStringLiteral("WallProp-explanation.png"));
        // The action may close the panel with a click or reopen it with Help; the choice is stored
        // in WallProp.ShowInfo.
        s.Act(f);
        CloseWith(f, f->btnCancel);
        shown = s.ShownNextTime;
        EXPECT_EQ(QuickReadBool(QStringLiteral("WallProp.ShowInfo"), true), shown) << s.Comment;
    }
}

TEST_F(WallPropEditor, LastTabComesBackByNameApartForGlobalAndItems)
{
    const struct {
        const char* Comment;
        bool Global;
        QString Expect;  // the tab shown when opened
        QWidget* TfrmWallProp::*Choose;
    } steps[] = {
        {"item, first time", false, QStringLiteral("tabResize"), &TfrmWallProp::tabEnhance},
        {"global, first time", true, QStringLiteral("tabResize"), &TfrmWallProp::tabBackground},
        {"item keeps its own", false, QStringLiteral("tabEnhance"), &TfrmWallProp::tabRotateTile},
        {"global keeps its own", true, QStringLiteral("tabBackground"), &TfrmWallProp::tabAnimated},
        {"item again", false, QStringLiteral("tabRotateTile"), &TfrmWallProp::tabRotateTile},
        {"global again", true, QStringLiteral("tabAnimated"), &TfrmWallProp::tabAnimated},
    };
    // Item 0 gets its own settings, so its dialog shows the page control rather than the inherit
    // note.
    Own(0);
    for (const auto& s : steps) {
        QPointer<TfrmWallProp> f = Open(s.Global ? nullptr : Item(0));
        // Items and the global dialog keep separate keys (LastTab and LastTabGlobal), so the
        // alternating steps never see each other's tab.
        EXPECT_EQ(f->PageControl->currentWidget()->objectName(), s.Expect) << s.Comment;
        KeepScreenshot(f, QStringLiteral("WallProp-%1-%2.png").arg(s.Global ? "global" : "item", s.Expect));
        // The tab chosen here is stored when the dialog closes, even though it is closed with
        // Cancel.
        f->PageControl->setCurrentWidget(f.data()->*s.Choose);
        CloseWith(f, f->btnCancel);
    }
    // A stored tab the still item does not show falls back to "Resize".
    QuickWriteString(QStringLiteral("TfrmWallProp.LastTab"), QStringLiteral("tabAnimated"));
    QPointer<TfrmWallProp> f = Open(Item(0));
    EXPECT_EQ(f->PageControl->currentWidget()->objectName(), QStringLiteral("tabResize"));
    CloseWith(f, f->btnCancel);
}

TEST_F(WallPropEditor, RecordsSurviveTheDialogUntouched)
{
    const struct {
        const char* Comment;
        std::function<void(TWallpaper&)> Set;
    } cases[] = {
        {"defaults (blur backdrop over automatic tiling)", [](TWallpaper&) {}},
        {"distinct values everywhere", Distinct},
        {"resize: forced height, fractional custom zoom",
         [](TWallpaper& W) {
             W.OwnResizeParams().ResizeOpp = roForceHeight;
             W.OwnResizeParams().ForcedHeight = 1234;
             W.OwnResizeParams().CustomZoom = 1.2345f;
             W.OwnResizeParams().MaxZoomVal = -99;
         }},
        {"tile: automatic, vertical mirror with one row",
         [](TWallpaper& W) {
             W.OwnTileParams().BlurBackdrop = false;
             W.OwnTileParams().TileType = {false, true, true};
             W.OwnTileParams().TileThreshold = 99;
         }},
        {"tile: blur backdrop alone", [](TWallpaper& W) { W.OwnTileParams().TileAuto = false; }},
        {"tile: none",
         [](TWallpaper& W) {
             W.OwnTileParams().TileAuto = false;
             W.OwnTileParams().BlurBackdrop = false;
         }},
        {"spatial: flipped, mirrored, right",
         [](TWallpaper& W) {
             W.OwnSpatialParams().Flip = true;
             W.OwnSpatialParams().Mirror = true;
             W.OwnSpatialParams().Rotation = rtRight;
         }},
        {"spatial: no rotation", [](TWallpaper& W) { W.OwnSpatialParams().Rotation = rtNone; }},
        {"enhance: the ends of the fields",
         [](TWallpaper& W) {
             W.OwnColEnhance().Saturation = -32768;
             W.OwnColEnhance().Contrast = 32767;
             W.OwnColEnhance().Brightness = -32768;
             W.OwnColEnhance().Darkness = -128;
             W.OwnColEnhance().Smooth = true;
         }},
        {"enhance: darkness at its top", [](TWallpaper& W) { W.OwnColEnhance().Darkness = 127; }},
        {"border: fade with triangles",
         [](TWallpaper& W) {
             W.OwnBkgClrParams().FillType = ftFade;
             W.OwnBkgClrParams().EffectShape = esTriangles;
             W.OwnBkgClrParams().EffectColor = ecAutoDetBorder;
             W.OwnBkgClrParams().EdgeSmear = 250;
         }},
        {"animation: user delay and colour",
         [](TWallpaper& W) {
             W.OwnAnimParams().DelayType = fdUser;
             W.OwnAnimParams().DelayValue = 20000;
             W.OwnAnimParams().UseAverageClr = false;
             W.OwnAnimParams().Color = 0x00A0B0C0;
         }},
    };
    // Every case runs twice: once on an item with its own records and once on the global records.
    for (bool global : {false, true})
        for (const auto& c : cases) {
            const std::string where = std::string(global ? "global: " : "item: ") + c.Comment;
            TWallpaper* w = global ? Def() : Own(0);
            // Each run starts from defaults and then applies the case, so cases do not add up.
            w->ResetGraphProperties();
            c.Set(*w);
            // The bytes taken before opening are compared after OK with nothing touched, so any
            // control that reads back a different value, such as CustomZoom 1.2345f or MaxZoomVal
            // -99, shows as a difference.
            const QByteArray before = RecordBytes(*w);
            QPointer<TfrmWallProp> f = Open(global ? nullptr : w);
            CloseWith(f, f->btnOK);
            EXPECT_EQ(RecordBytes(*w), before) << where;
            // The default wallpaper is reset after every run, so a global case does not leak into
            // the next one.
            Def()->ResetGraphProperties();
        }
}

TEST_F(WallPropEditor, EachControlMovesItsOwnField)
{
    using F = TfrmWallProp;
    const struct {
        const char* Comment;
        std::function<void(F*)> Act;
        std::function<void(TWallpaper&)> Expect;
    } rows[] = {
        {"auto zoom", [](F* f) { f->ResizeFrame->radZoomAuto->setChecked(true); },
         [](TWallpaper& w) { w.OwnResizeParams().ResizeOpp = roAutoDetect; }},
        {"custom zoom", [](F* f) { f->ResizeFrame->radZoomCustom->setChecked(true); },
         [](TWallpaper& w) { w.OwnResizeParams().ResizeOpp = roCustom; }},
        {"fit", [](F* f) { f->ResizeFrame->radZoomFit->setChecked(true); },
         [](TWallpaper& w) { w.OwnResizeParams().ResizeOpp = roFit; }},
        {"fill", [](F* f) { f->ResizeFrame->radZoomFill->setChecked(true); },
         [](TWallpaper& w) { w.OwnResizeParams().ResizeOpp = roFill; }},
        {"no zoom", [](F* f) { f->ResizeFrame->radZoomNone->setChecked(true); },
         [](TWallpaper& w) { w.OwnResizeParams().ResizeOpp = roNone; }},
        {"stretch", [](F* f) { f->ResizeFrame->radStretch->setChecked(true); },
         [](TWallpaper& w) { w.OwnResizeParams().ResizeOpp = roStretch; }},
        {"force height", [](F* f) { f->ResizeFrame->radForceHeight->setChecked(true); },
         [](TWallpaper& w) { w.OwnResizeParams().ResizeOpp = roForceHeight; }},
        {"zoom limit used", [](F* f) { f->ResizeFrame->chkZoomMax->setChecked(true); },
         [](TWallpaper& w) { w.OwnResizeParams().MaxZoomUse = true; }},
        {"zoom limit", [](F* f) { f->ResizeFrame->spnZoomMax->setValue(64); },
         [](TWallpaper& w) { w.OwnResizeParams().MaxZoomVal = 64; }},
        {"custom factor", [](F* f) { f->ResizeFrame->spnZoomCustom->SetValue(3.5); },
         [](TWallpaper& w) { w.OwnResizeParams().CustomZoom = 3.5f; }},
        {"forced width", [](F* f) { f->ResizeFrame->numForceWidth->setValue(1920); },
         [](TWallpaper& w) { w.OwnResizeParams().ForcedWidth = 1920; }},
        {"forced height", [](F* f) { f->ResizeFrame->numForceHeight->setValue(1080); },
         [](TWallpaper& w) { w.OwnResizeParams().ForcedHeight = 1080; }},
        {"rotate: exif", [](F* f) { f->radRotExif->setChecked(true); },
         [](TWallpaper& w) { w.OwnSpatialParams().Rotation = rtExif; }},
        {"rotate: right", [](F* f) { f->radRotRight->setChecked(true); },
         [](TWallpaper& w) { w.OwnSpatialParams().Rotation = rtRight; }},
        {"rotate: none", [](F* f) { f->radRotNone->setChecked(true); },
         [](TWallpaper& w) { w.OwnSpatialParams().Rotation = rtNone; }},
        {"tile: automatic only", [](F* f) { f->radTileAuto->setChecked(true); },
         [](TWallpaper& w) { w.OwnTileParams().BlurBackdrop = false; }},
        {"tile: none", [](F* f) { f->radNoTile->setChecked(true); },
         [](TWallpaper& w) {
             w.OwnTileParams().BlurBackdrop = false;
             w.OwnTileParams().TileAuto = false;
         }},
        {"tile: blur backdrop picked again keeps both flags",
         [](F* f) {
             // Distinct already has TileAuto and BlurBackdrop both true; going to none and back to
             // blur backdrop must restore both, so want stays unchanged.
             f->radNoTile->setChecked(true);
             f->radBlurBackdrop->setChecked(true);
         },
         [](TWallpaper&) {}},
        {"one row", [](F* f) { f->chkOneRow->setChecked(true); },
         [](TWallpaper& w) { w.OwnTileParams().TileType.OneRow = true; }},
        {"horizontal mirror", [](F* f) { f->chkHorizMirror->setChecked(true); },
         [](TWallpaper& w) { w.OwnTileParams().TileType.Horizon = true; }},
        {"vertical mirror", [](F* f) { f->chkVertMirror->setChecked(true); },
         [](TWallpaper& w) { w.OwnTileParams().TileType.Vertical = true; }},
        {"threshold", [](F* f) { f->spnTileThreshold->setValue(71); },
         [](TWallpaper& w) { w.OwnTileParams().TileThreshold = 71; }},
        {"flip", [](F* f) { f->chkFlip->setChecked(true); }, [](TWallpaper& w) { w.OwnSpatialParams().Flip = true; }},
        {"mirror", [](F* f) { f->chkMirror->setChecked(true); },
         [](TWallpaper& w) { w.OwnSpatialParams().Mirror = true; }},
        {"saturation", [](F* f) { f->trkSaturation->setValue(-300); },
         [](TWallpaper& w) { w.OwnColEnhance().Saturation = 300; }},
        {"contrast", [](F* f) { f->trkContrast->setValue(40); },
         [](TWallpaper& w) { w.OwnColEnhance().Contrast = -40; }},
        {"brightness", [](F* f) { f->trkBrightness->setValue(-50); },
         [](TWallpaper& w) { w.OwnColEnhance().Brightness = 50; }},
        {"darkness", [](F* f) { f->trkDarkness->setValue(-60); },
         [](TWallpaper& w) { w.OwnColEnhance().Darkness = 60; }},
        {"smoothing", [](F* f) { f->chkSmooth->setChecked(true); },
         [](TWallpaper& w) { w.OwnColEnhance().Smooth = true; }},
        {"fade", [](F* f) { f->frmBorderEditor->radFade->setChecked(true); },
         [](TWallpaper& w) { w.OwnBkgClrParams().FillType = ftFade; }},
        {"shape: triangles", [](F* f) { f->frmBorderEditor->radShapeTraing->setChecked(true); },
         [](TWallpaper& w) { w.OwnBkgClrParams().EffectShape = esTriangles; }},
        {"shape: solid", [](F* f) { f->frmBorderEditor->radShapeSolid->setChecked(true); },
         [](TWallpaper& w) { w.OwnBkgClrParams().EffectShape = esOneColor; }},
        {"colour: image average", [](F* f) { f->frmBorderEditor->radImageAverage->setChecked(true); },
         [](TWallpaper& w) { w.OwnBkgClrParams().EffectColor = ecImageAverage; }},
        {"colour: user", [](F* f) { f->frmBorderEditor->radUserColor->setChecked(true); },
         [](TWallpaper& w) { w.OwnBkgClrParams().EffectColor = ecUserColor; }},
        {"fade speed", [](F* f) { f->frmBorderEditor->spnFallSpeed->setValue(300); },
         [](TWallpaper& w) { w.OwnBkgClrParams().FadeSpeed = 300; }},
        {"edge smear", [](F* f) { f->frmBorderEditor->spnEdgeSmear->setValue(90); },
         [](TWallpaper& w) { w.OwnBkgClrParams().EdgeSmear = 90; }},
        {"neighbour weight", [](F* f) { f->frmBorderEditor->spnNeighborWeight->setValue(140); },
         [](TWallpaper& w) { w.OwnBkgClrParams().NeighborWeight = 140; }},
        {"fuzzyness", [](F* f) { f->frmBorderEditor->spnNeighborDistance->setValue(8); },
         [](TWallpaper& w) { w.OwnBkgClrParams().NeighborDist = 8; }},
        {"tolerance", [](F* f) { f->frmBorderEditor->spnPixTolerance->setValue(180); },
         [](TWallpaper& w) { w.OwnBkgClrParams().Tolerance = 180; }},
        {"border colour picked", [](F* f) {
             // The colour answer is queued before the click, so the recorded picker returns (1, 2,
             // 3) when the button opens it.
             Dlg().ColorAnswers.push_back(QColor(1, 2, 3));
             Click(f->frmBorderEditor->btnBackgroundClr);
         },
         [](TWallpaper& w) { w.OwnBkgClrParams().Color = RGBToColor(1, 2, 3); }},
        {"user delay", [](F* f) { f->radSpeedUser->setChecked(true); },
         [](TWallpaper& w) { w.OwnAnimParams().DelayType = fdUser; }},
        {"delay", [](F* f) { f->numDelay->setValue(40); }, [](TWallpaper& w) { w.OwnAnimParams().DelayValue = 40; }},
        {"blank desktop", [](F* f) { f->chkBlankDesktop->setChecked(true); },
         [](TWallpaper& w) { w.OwnAnimParams().BlankDesktop = true; }},
        {"animation: user colour", [](F* f) { f->radAnimUserColor->setChecked(true); },
         [](TWallpaper& w) { w.OwnAnimParams().UseAverageClr = false; }},
        {"animation colour picked", [](F* f) {
             Dlg().ColorAnswers.push_back(QColor(4, 5, 6));
             Click(f->btnAnimColor);
         },
         [](TWallpaper& w) { w.OwnAnimParams().Color = RGBToColor(4, 5, 6); }},
    };
    // w is changed through the dialog and want directly; both start from Distinct each round, so
    // only the row's own field may differ.
    TWallpaper* w = Own(0);
    TWallpaper* want = Own(1);
    for (const auto& r : rows) {
        w->ResetGraphProperties();
        Distinct(*w);
        want->ResetGraphProperties();
        Distinct(*want);
        // Only want gets the expected edit; the byte comparison then fails if the control also
        // changed another field.
        r.Expect(*want);
        QPointer<TfrmWallProp> f = Open(w);
        // The row's control is changed without mouse clicks, except in the two colour rows.
        r.Act(f);
        CloseWith(f, f->btnOK);
        EXPECT_EQ(RecordBytes(*w), RecordBytes(*want)) << r.Comment;
    }
}

TEST_F(WallPropEditor, CancelAndEscapeKeepTheRecordsOkAndEnterStoreThem)
{
    const struct {
        const char* Comment;
        std::function<void(TfrmWallProp*)> Close;
        bool Stored;
    } cases[] = {
        {"OK", [](TfrmWallProp* f) { Click(f->btnOK); }, true},
        {"Enter", [](TfrmWallProp* f) { QTest::keyClick(f->chkFlip, Qt::Key_Return); }, true},
        {"Cancel", [](TfrmWallProp* f) { Click(f->btnCancel); }, false},
        {"Escape", [](TfrmWallProp* f) { QTest::keyClick(f->chkFlip, Qt::Key_Escape); }, false},
    };
    for (const auto& c : cases) {
        // Results is cleared each round so the check below sees only this close.
        Results.clear();
        TWallpaper* w = Own(0);
        w->ResetGraphProperties();
        QPointer<TfrmWallProp> f = Open(w);
        f->chkFlip->setChecked(true);
        c.Close(f);
        ASSERT_TRUE(WaitFor([&] { return f.isNull(); })) << c.Comment;
        // Flip is stored only by OK and Enter, and the close callback reports the same true or
        // false.
        EXPECT_EQ(w->SpatialParams->Flip, c.Stored) << c.Comment;
        EXPECT_EQ(Results, QList<bool>({c.Stored})) << c.Comment;
    }
}

TEST_F(WallPropEditor, ApplyStoresAndHandsTheItemOver)
{
    TWallpaper* w = Own(0);
    QList<TWallpaper*> applied;
    // The apply event checks that the record already holds roFit when it is called.
    QPointer<TfrmWallProp> f = Open(w, [&](TWallpaper* W) {
        applied << W;
        EXPECT_EQ(W->ResizeParams->ResizeOpp, roFit) << "stored before the apply event";
    });
    f->ResizeFrame->radZoomFit->setChecked(true);
    Click(f->btnApply);
    EXPECT_EQ(applied, QList<TWallpaper*>({w}));
    // Apply stores the change and calls the event once, but the dialog stays open.
    ASSERT_FALSE(f.isNull()) << "Apply keeps the dialog open";
    // "Reset all" sets the item's defaults at once and shows them.
    Click(f->btnResetAll);
    EXPECT_EQ(RecordBytes(*w), [] {
        TWallpaper fresh(true);
        return RecordBytes(fresh);
    }());
    EXPECT_TRUE(f->ResizeFrame->radZoomAuto->isChecked());
    CloseWith(f, f->btnCancel);
    // Neither Reset all nor the final Cancel calls the apply event again.
    EXPECT_EQ(applied.size(), 1);
}

TEST_F(WallPropEditor, ItemRemovedWhileOpenIsNotTouched)
{
    for (const char* button : {"btnOK", "btnApply", "btnResetAll"}) {
        // A new item is added each round at the end of the list, so deleting it leaves items 0 and
        // 1 as they were.
        Grid->Wallpapers()->Add(TWallpaper::MakeWallpaper(P(QStringLiteral("pic0.jpg")), false));
        const int last = Grid->Wallpapers()->Count() - 1;
        TWallpaper* w = Own(last);
        int applied = 0;
        Results.clear();
        QPointer<TfrmWallProp> f = Open(w, [&](TWallpaper*) { ++applied; });
        f->chkFlip->setChecked(true);
        // The item is deleted while its dialog is open; whichever button is then pressed must
        // close the dialog without applying or storing.
        Grid->Wallpapers()->Delete(last);
        // The button is found by its object name, so one loop covers all three.
        Click(f->findChild<QPushButton*>(QLatin1String(button)));
        ASSERT_TRUE(WaitFor([&] { return f.isNull(); })) << button << ": the dialog closes";
        EXPECT_EQ(applied, 0) << button;
        EXPECT_EQ(Results, QList<bool>({false})) << button;
    }
}

TEST_F(WallPropEditor, UnknownRotation)
{
    // A playlist cannot bring one: the reader makes it "None".
    RSpatialParams stored;
    stored.Rotation = rtRight;
    // The record is written, one byte of it is changed, and it is read back through the stream
    // reader, the only way a playlist can supply it.
    TBrixMemStream s;
    stored.WriteToStream(&s);
    QByteArray bytes = s.ToByteArray();
    bytes[2] = char(9);
    TBrixMemStream in;
    in.WriteBuffer(bytes.constData(), bytes.size());
    // The stream is rewound before reading, since writing left the position at the end.
    in.SetPosition(0);
    TWallpaper* w = Own(0);
    w->OwnSpatialParams().ReadFromStream(&in);
    QPointer<TfrmWallProp> f = Open(w);
    // The dialog shows no rotation for what the reader produced.
    EXPECT_TRUE(f->radRotNone->isChecked());
    CloseWith(f, f->btnCancel);
    // Any other way there is a programming error.
    w->OwnSpatialParams().Rotation = TRotateSense(7);
    EXPECT_EQ(ErrorOf([&] { Open(w); }), QStringLiteral("Unknown rotation type"));
    w->OwnSpatialParams().Rotation = rtNone;
    // A null default wallpaper is refused before any dialog is made.
    EXPECT_EQ(ErrorOf([] { TfrmWallProp::ShowEditor(nullptr, nullptr, {}, nullptr); }),
              QStringLiteral("DefWallpaper cannot be NIL!"));
}

// The playlist window's commands with the editor registered.
class WallPropCommands : public WallPropEditor {
protected:
    void SetUp() override
    {
        WallPropEditor::SetUp();
        // The commands need a playlist with a parent window; the fixture's grid is destroyed first
        // and a parented one takes its place.
        Window = std::make_unique<QWidget>();
        Grid.reset();
        Grid = std::make_unique<TPlayList>(Window.get());
        Grid->AutoSave = false;
        // The commands object is given the window as parent and is not deleted in this fixture.
        Cmd = new TPlaylistActions(Grid.get(), Window.get());
        const QString path = P(QStringLiteral("pic0.jpg"));
        Grid->Wallpapers()->Add(TWallpaper::MakeWallpaper(path, false));
        File = P(QStringLiteral("list.vpl"));
        // The saved file is what StoredMode reads back, so each test starts with the default
        // resize mode on disk.
        Grid->SaveAs(File);
        ASSERT_TRUE(QFileInfo::exists(File));
    }
    void TearDown() override
    {
        // The base TearDown frees dialogs and the grid while the window they were made with still
        // exists.
        WallPropEditor::TearDown();
        Window.reset();
    }
    // The command opens the dialog on its own, so it is found among the visible top-level widgets.
    static TfrmWallProp* OpenDialog()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TfrmWallProp*>(w); f && f->isVisible()) return f;
        return nullptr;
    }
    // The default wallpaper's resize mode in the file (read back into the
    // list after the one in memory was spoilt).
    TResizeOp StoredMode() const
    {
        // The in-memory mode is spoilt first, so the value returned can only have come from the
        // reloaded file.
        Grid->Wallpapers()->DefaultWallpaper()->ResizeParams->ResizeOpp = roStretch;
        Grid->Load(File);
        return Grid->Wallpapers()->DefaultWallpaper()->ResizeParams->ResizeOpp;
    }

    std::unique_ptr<QWidget> Window;
    TPlaylistActions* Cmd = nullptr;
    QString File;
};

TEST_F(WallPropCommands, RegisteredEditorShowsTheActionsAndSavesGlobalChanges)
{
    // Before the editor is registered, the global properties action stays hidden.
    Cmd->UpdateDialogActions();
    EXPECT_FALSE(Cmd->actGlobalProperties->isVisible());
    RegisterWallPropEditor();
    EXPECT_TRUE(Cmd->actGlobalProperties->isVisible());
    EXPECT_TRUE(Cmd->actWallProperties->isVisible());
    // The file starts with automatic zoom, the value the cancelled case must leave in place.
    ASSERT_EQ(StoredMode(), roAutoDetect);

    const struct {
        const char* Comment;
        bool Ok;
        TResizeOp Stored;
    } cases[] = {
        {"cancelled: the file stays", false, roAutoDetect},
        {"OK: saved at once", true, roFit},
    };
    for (const auto& c : cases) {
        Cmd->actGlobalProperties->trigger();
        QPointer<TfrmWallProp> f = OpenDialog();
        ASSERT_TRUE(f) << c.Comment;
        EXPECT_TRUE(f->IsGlobal()) << c.Comment;
        f->ResizeFrame->radZoomFit->setChecked(true);
        CloseWith(f, c.Ok ? f->btnOK : f->btnCancel);
        // OK on the global dialog saves the playlist file at once, while Cancel leaves it
        // unchanged.
        EXPECT_EQ(StoredMode(), c.Stored) << c.Comment;
    }

    // The item command opens it on the current item; the playlist is not saved.
    Grid->SetCursorPosition(0);
    Cmd->actWallProperties->trigger();
    QPointer<TfrmWallProp> f = OpenDialog();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->CurWallpaper, Grid->Wallpapers()->Items(0));
    CloseWith(f, f->btnCancel);
}
