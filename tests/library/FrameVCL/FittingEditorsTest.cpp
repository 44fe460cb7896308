// The border-fill editor and the resize frame offscreen: what the colour
// source does to the shape, Reset, Cancel against a picked colour, the
// one-time explanation, the round trip of records through the controls and
// the programming errors.
#include <gtest/gtest.h>

#include "Platform/Errors.h"
#include "QuillCore/INIFileQuick.h"
#include "QuillCore/StreamMem.h"
#include "QuillVcl/Graph/BkgColorEditor.h"
#include "QuillVcl/Graph/ResizeParamFrame.h"
#include "QuillVcl/Graph/ResizeParams.h"
#include "QuillVcl/Visual/GroupBox.h"
#include "QuillVcl/Visual/FloatSpinEdit.h"
#include "Vcl/Dialogs.h"
#include "support/RecordingDialogs.h"
#include "support/Screenshot.h"
#include "support/TestAppData.h"
#include "support/WaitFor.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

namespace {

// Serialises a record into memory through its own WriteToStream, so two records give equal bytes
// only when every written field matches; the round-trip checks compare these bytes instead of
// listing fields.
template <class R>
QByteArray Bytes(const R& Rec)
{
    TBrixMemStream s;
    Rec.WriteToStream(&s);
    return s.ToByteArray();
}

// Where a failing call was: the message of what it raised.
QString ErrorOf(const std::function<void()>& Fn)
{
    // Only Exception is caught, so any other thrown type leaves the test. A call that raises
    // nothing gives an empty string, which never equals an expected message.
    try {
        Fn();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

// Clicks 8 pixels in from the left edge at mid-height rather than at the widget centre, which
// QTest uses by default.
void Click(QAbstractButton* B) { QTest::mouseClick(B, Qt::LeftButton, {}, QPoint(8, B->height() / 2)); }

class FittingEditors : public ::testing::Test {
protected:
    // Each test starts from fresh application data with initialisation marked finished, and the
    // explanation flag is stored as true, so the explanation panel starts out shown whatever an
    // earlier test wrote.
    void SetUp() override
    {
        TestAppData();
        TAppDataCore::EndInitialization();
        QuickWriteBool(QStringLiteral("AutoBkg.ShowInfo"), true);
    }
    // A border editor as a window of its own, bound to Rec and showing it.
    QPointer<TfrmBorderEditor> Open(RBkgColorParams& Rec)
    {
        // The editor is held by a QPointer because Ok and Cancel close and delete it. Bind must
        // come before GuiFromObject, which raises an error on an unbound editor.
        QPointer<TfrmBorderEditor> f = new TfrmBorderEditor;
        f->Bind(&Rec);
        f->GuiFromObject();
        f->show();
        return f;
    }
    static void Free(QPointer<TfrmBorderEditor>& F)
    {
        // Frees only a live editor. A pointer that went null because the form already deleted
        // itself is skipped.
        if (F) TQuillForm::Free(F.data());
    }
};

}  // namespace

TEST_F(FittingEditors, ColourSourceSetsTheShapesThatGoWithIt)
{
    // Click and WantShape are pointers to members of the editor, so one table names the radio
    // button to click and the shape button that must end up checked on each new editor.
    const struct {
        const char* Comment;
        TEffectShape Shape;
        TEffectColor From;
        QRadioButton* TfrmBorderEditor::*Click;
        QRadioButton* TfrmBorderEditor::*WantShape;
    } cases[] = {
        {"image average with rectangles: solid", esRectangles, ecAutoDetBorder, &TfrmBorderEditor::radImageAverage,
         &TfrmBorderEditor::radShapeSolid},
        {"user colour with triangles: solid", esTriangles, ecAutoDetBorder, &TfrmBorderEditor::radUserColor,
         &TfrmBorderEditor::radShapeSolid},
        {"dominant border with solid: rectangles", esOneColor, ecImageAverage, &TfrmBorderEditor::radAutoDetBorder,
         &TfrmBorderEditor::radShapeRect},
        {"dominant border from user colour: rectangles", esOneColor, ecUserColor, &TfrmBorderEditor::radAutoDetBorder,
         &TfrmBorderEditor::radShapeRect},
        {"image average from user colour keeps solid", esOneColor, ecUserColor, &TfrmBorderEditor::radImageAverage,
         &TfrmBorderEditor::radShapeSolid},
    };
    for (const auto& c : cases) {
        RBkgColorParams rec;
        rec.EffectShape = c.Shape;
        rec.EffectColor = c.From;
        // Each case opens a fresh editor on its own record, so no choice carries over from the
        // previous case.
        QPointer<TfrmBorderEditor> f = Open(rec);
        Click(f->*c.Click);
        EXPECT_TRUE((f->*c.WantShape)->isChecked()) << c.Comment;
        // Tolerance and the two patterned shapes go with the dominant border colour only.
        const bool border = f->radAutoDetBorder->isChecked();
        EXPECT_EQ(f->spnPixTolerance->isEnabled(), border) << c.Comment;
        EXPECT_EQ(f->lblPixTolerance->isEnabled(), border) << c.Comment;
        EXPECT_EQ(f->radShapeRect->isEnabled(), border) << c.Comment;
        EXPECT_EQ(f->radShapeTraing->isEnabled(), border) << c.Comment;
        EXPECT_EQ(f->radShapeSolid->isEnabled(), !border) << c.Comment;
        Free(f);
    }
}

TEST_F(FittingEditors, FadeShowsItsParametersAndTheWarning)
{
    RBkgColorParams rec;
    QPointer<TfrmBorderEditor> f = Open(rec);
    // Fill is the default fill type, so at first neither the warning nor the fade group shows.
    EXPECT_FALSE(f->lblWarning->isVisible());
    EXPECT_FALSE(f->grpFadeParams->isVisible());
    Click(f->radFade);
    EXPECT_TRUE(f->lblWarning->isVisible());
    EXPECT_TRUE(f->grpFadeParams->isEnabled());
    // Choosing fade only enables the fade group; the group becomes visible after Advanced is
    // pressed, and the Advanced button then hides itself.
    Click(f->btnAdvanced);
    EXPECT_TRUE(f->grpFadeParams->isVisible());
    KeepScreenshot(f, QStringLiteral("BorderEditor-fade.png"));
    EXPECT_FALSE(f->btnAdvanced->isVisible());
    // Going back to fill hides the warning and disables the fade group again.
    Click(f->radFill);
    EXPECT_FALSE(f->lblWarning->isVisible());
    EXPECT_FALSE(f->grpFadeParams->isEnabled());
    Free(f);
}

TEST_F(FittingEditors, ResetShowsTheRecordDefaults)
{
    RBkgColorParams rec;
    rec.FillType = ftFade;
    rec.EffectShape = esTriangles;
    rec.EffectColor = ecAutoDetBorder;
    rec.FadeSpeed = 333;
    rec.EdgeSmear = 44;
    rec.NeighborWeight = 120;
    rec.NeighborDist = 7;
    rec.Tolerance = 150;
    rec.Color = 0x123456;
    QPointer<TfrmBorderEditor> f = Open(rec);
    f->btnResetClick();  // the button is hidden on the form
    // Reset writes the defaults into the bound record itself, not only into the controls, so the
    // record's bytes equal those of a freshly constructed record.
    EXPECT_EQ(Bytes(rec), Bytes(RBkgColorParams()));
    EXPECT_TRUE(f->radShapeSolid->isChecked());
    EXPECT_TRUE(f->radImageAverage->isChecked());
    EXPECT_TRUE(f->radFill->isChecked());
    // The values each spin edit must show after Reset, paired with the spin edit so a failure
    // names it through objectName.
    const std::pair<QSpinBox*, int> spins[] = {{f->spnFallSpeed, 200}, {f->spnEdgeSmear, 0},
                                               {f->spnNeighborWeight, 100}, {f->spnNeighborDistance, 2},
                                               {f->spnPixTolerance, 8}};
    for (const auto& [spin, want] : spins)
        EXPECT_EQ(spin->value(), want) << spin->objectName().toStdString();
    Free(f);
}

TEST_F(FittingEditors, CancelKeepsTheRecordButAPickedColour)
{
    const struct {
        const char* Comment;
        bool PickColour;
        bool Ok;  // ObjectFromGUI by the owner after Ok
    } cases[] = {
        {"cancel, no colour: unchanged", false, false},
        {"cancel after a picked colour: only the colour", true, false},
        {"ok and written back by the owner: everything", true, true},
    };
    for (const auto& c : cases) {
        RBkgColorParams rec;
        // A copy of the untouched record, so each field can be compared after the editor has
        // closed.
        const RBkgColorParams before = rec;
        QPointer<TfrmBorderEditor> f = Open(rec);
        Click(f->radFade);
        Click(f->radAutoDetBorder);
        // These control changes are not written back by themselves; they reach the record only
        // through ObjectFromGUI.
        f->spnPixTolerance->setValue(77);
        if (c.PickColour) {
            // The recording dialogs answer the next colour request with this queued colour, and
            // the picker must have been opened with the record's current colour.
            RecordingDialogs::Instance().ColorAnswers.push_back(QColor(10, 20, 30));
            Click(f->btnBackgroundClr);
            EXPECT_EQ(RecordingDialogs::Instance().ColorDialogs.last(), ToQColor(before.Color)) << c.Comment;
        }
        // The owner writes the controls back before Ok is clicked, while the editor still exists.
        if (c.Ok) f->ObjectFromGUI();
        Click(c.Ok ? f->btnOk : f->btnCancel);
        // Both buttons close and delete the editor, and WaitFor polls until the QPointer turns
        // null.
        ASSERT_TRUE(WaitFor([&] { return f.isNull(); })) << c.Comment << ": the editor stays open";
        // A picked colour reaches the record at once, even on Cancel, while the fill type, the
        // colour source and the tolerance change only through ObjectFromGUI.
        EXPECT_EQ(rec.Color, c.PickColour ? RGBToColor(10, 20, 30) : before.Color) << c.Comment;
        EXPECT_EQ(rec.FillType, c.Ok ? ftFade : before.FillType) << c.Comment;
        EXPECT_EQ(rec.EffectColor, c.Ok ? ecAutoDetBorder : before.EffectColor) << c.Comment;
        EXPECT_EQ(rec.Tolerance, c.Ok ? 77 : before.Tolerance) << c.Comment;
        RecordingDialogs::Instance().Clear();
    }
}

TEST_F(FittingEditors, ExplanationShowsUntilDismissedOnce)
{
    RBkgColorParams rec;
    // The same record is used in every step, and the flag lives in the quick settings, so each
    // step starts from the outcome of the previous one.
    const struct {
        const char* Comment;
        bool Dismiss;
        bool ShownNextTime;
    } steps[] = {
        {"left alone: shown again", false, true},
        {"dismissed by a click", true, false},
        {"stays dismissed", false, false},
    };
    for (const auto& s : steps) {
        QPointer<TfrmBorderEditor> f = Open(rec);
        KeepScreenshot(f, QStringLiteral("BorderEditor-%1.png").arg(s.Dismiss ? "explained" : "plain"));
        // A click on the explanation label dismisses it, and the next editor reads the stored flag
        // and hides the panel.
        if (s.Dismiss) QTest::mouseClick(f->lblExplain, Qt::LeftButton);
        Free(f);
        f = Open(rec);
        EXPECT_EQ(f->pnlExplain->isVisible(), s.ShownNextTime) << s.Comment;
        // The flag is read with a default of true, so a missing key would count as shown.
        EXPECT_EQ(QuickReadBool(QStringLiteral("AutoBkg.ShowInfo"), true), s.ShownNextTime) << s.Comment;
        Free(f);
    }
}

TEST_F(FittingEditors, EmbeddedPanelComesBackOnDestruction)
{
    RBkgColorParams rec;
    rec.Tolerance = 99;
    QWidget page;
    page.resize(500, 400);
    // CreateParented builds the editor inside the page and already binds the record and shows it,
    // as the tolerance of 99 proves.
    QPointer<TfrmBorderEditor> f = TfrmBorderEditor::CreateParented(&page, &rec);
    QPointer<QWidget> container = f->Container;
    EXPECT_EQ(container->parentWidget(), &page);
    EXPECT_EQ(f->spnPixTolerance->value(), 99);
    // Freeing the form also removes its container from the page, which leaves the page with no
    // child widgets at all.
    Free(f);
    EXPECT_TRUE(container.isNull()) << "the panel went with its form";
    EXPECT_TRUE(page.findChildren<QWidget*>().isEmpty());
}

TEST_F(FittingEditors, BorderRecordsSurviveTheControls)
{
    const struct {
        const char* Comment;
        std::function<void(RBkgColorParams&)> Set;
    } cases[] = {
        {"defaults", [](RBkgColorParams&) {}},
        {"fade, triangles, dominant border",
         [](RBkgColorParams& r) {
             r.FillType = ftFade;
             r.EffectShape = esTriangles;
             r.EffectColor = ecAutoDetBorder;
             r.FadeSpeed = 17;
             r.EdgeSmear = 3;
             r.NeighborWeight = 149;
             r.NeighborDist = 9;
             r.Tolerance = 199;
             r.Color = 0x00ABCDEF;
         }},
        {"user colour with its high byte", [](RBkgColorParams& r) {
             r.EffectColor = ecUserColor;
             r.Color = 0x1F00FF00;
         }},
        // The editor never makes these; a stored one is kept as it is.
        {"dominant border with solid", [](RBkgColorParams& r) {
             r.EffectShape = esOneColor;
             r.EffectColor = ecAutoDetBorder;
         }},
        {"values beyond the spin edits' ranges", [](RBkgColorParams& r) {
             r.FadeSpeed = 5000;
             r.EdgeSmear = 255;
             r.NeighborWeight = 10;
             r.NeighborDist = -4;
             r.Tolerance = 0;
         }},
    };
    for (const auto& c : cases) {
        RBkgColorParams rec;
        c.Set(rec);
        const QByteArray before = Bytes(rec);
        QPointer<TfrmBorderEditor> f = Open(rec);
        // Showing the record and writing it back, without touching any control, must leave every
        // written byte as it was.
        f->ObjectFromGUI();
        EXPECT_EQ(Bytes(rec), before) << c.Comment;
        Free(f);
    }
}

TEST_F(FittingEditors, ResizeRecordsSurviveTheFrame)
{
    // Every mode once, so each radio button is read back as the one shown.
    std::vector<std::pair<std::string, RResizeParams>> cases;
    // Covers every mode from 0 to kResizeOpMax, and the other fields vary with op, so a mix-up
    // between modes changes the bytes. For example, op 3 gives MaxZoomUse false, MaxZoomVal 16,
    // CustomZoom 4.234, ForcedWidth 1003 and ForcedHeight 703.
    for (int op = 0; op <= kResizeOpMax; ++op) {
        RResizeParams r;
        r.ResizeOpp = TResizeOp(op);
        r.MaxZoomUse = op % 2 == 0;
        r.MaxZoomVal = 10 + 2 * op;
        r.CustomZoom = 1.234f + float(op);
        r.ForcedWidth = 1000 + op;
        r.ForcedHeight = 700 + op;
        cases.emplace_back("mode " + std::to_string(op), r);
    }
    RResizeParams odd;
    odd.MaxZoomVal = -99;    // the reader's floor, below the spin edit
    odd.CustomZoom = 0.01f;  // below the number box
    odd.ForcedWidth = 5;
    odd.ForcedHeight = 90000;
    cases.emplace_back("values beyond the controls' ranges", odd);
    // One frame serves every case, so a value left over from the previous case would show up
    // unless GUIFromObject sets each control.
    TResizeParameters frame;
    for (const auto& [comment, rec] : cases) {
        RResizeParams r = rec;
        r.MaxWidth = 3840;  // not the frame's: left alone
        r.OutW = 12;
        const QByteArray before = Bytes(r);
        frame.GUIFromObject(&r);
        frame.ObjectFromGUI(&r);
        EXPECT_EQ(Bytes(r), before) << comment;
        EXPECT_EQ(r.MaxWidth, 3840) << comment;
        EXPECT_EQ(r.OutW, 12) << comment;
    }
}

TEST_F(FittingEditors, ResizeFrameShowsTheRecordNotItsDesign)
{
    TResizeParameters frame;
    // 30 is the value the frame shows before any record is loaded.
    EXPECT_EQ(frame.spnZoomMax->value(), 30);
    RResizeParams r;
    r.MaxZoomVal = 50;
    r.ResizeOpp = roFit;
    frame.GUIFromObject(&r);
    EXPECT_EQ(frame.spnZoomMax->value(), 50);
    EXPECT_TRUE(frame.radZoomFit->isChecked());
    // The limit goes with auto zoom only.
    EXPECT_FALSE(frame.chkZoomMax->isEnabled());
    // Checking auto zoom enables both the limit check box and its spin edit.
    frame.radZoomAuto->setChecked(true);
    EXPECT_TRUE(frame.chkZoomMax->isEnabled());
    EXPECT_TRUE(frame.spnZoomMax->isEnabled());
}

TEST_F(FittingEditors, ForcedSizesStepByTenAndAHundred)
{
    TResizeParameters frame;
    // The frame is shown so that the spin boxes receive the key clicks.
    frame.show();
    const struct {
        const char* Comment;
        Qt::Key Key;
        int Delta;
    } keys[] = {
        {"arrow up: small step", Qt::Key_Up, 10},
        {"arrow down: small step", Qt::Key_Down, -10},
        {"page up: large step", Qt::Key_PageUp, 100},
        {"page down: large step", Qt::Key_PageDown, -100},
    };
    for (QSpinBox* box : {frame.numForceWidth, frame.numForceHeight})
        for (const auto& k : keys) {
            // Each key starts again from 1000 so that steps do not add up: Up gives 1010 and
            // PageDown gives 900.
            box->setValue(1000);
            QTest::keyClick(box, k.Key);
            EXPECT_EQ(box->value(), 1000 + k.Delta) << box->objectName().toStdString() << ": " << k.Comment;
        }
}

TEST_F(FittingEditors, ProgrammingErrorsAreReported)
{
    RBkgColorParams rec;
    QWidget parent;
    TResizeParameters frame;
    // Each call must raise an Exception whose message matches exactly, and ErrorOf turns a missing
    // error into an empty string, which fails the comparison.
    const struct {
        const char* Comment;
        std::function<void()> Call;
        const char* Message;
    } cases[] = {
        {"parented without parent", [&] { TfrmBorderEditor::CreateParented(nullptr, &rec); },
         "TfrmBorderEditor.CreateParented: Parent parameter cannot be nil"},
        {"parented without record", [&] { TfrmBorderEditor::CreateParented(&parent, nullptr); },
         "TfrmBorderEditor.CreateParented: aBkgClrParams parameter cannot be nil"},
        {"showing unbound", [] { TfrmBorderEditor f; f.GuiFromObject(); },
         "TfrmBorderEditor.GuiFromObject: BkgClrParams is not initialized"},
        {"storing unbound", [] { TfrmBorderEditor f; f.ObjectFromGUI(); },
         "TfrmBorderEditor.ObjectFromGUI: BkgClrParams is not initialized"},
        {"colour unbound", [] { TfrmBorderEditor f; f.btnBackgroundClrClick(); },
         "TfrmBorderEditor.btnBackgroundClrClick: BkgClrParams is not initialized"},
        {"reset unbound", [] { TfrmBorderEditor f; f.btnResetClick(); },
         "TfrmBorderEditor.btnResetClick: BkgClrParams is not initialized"},
        {"frame shows nil", [&] { frame.GUIFromObject(nullptr); }, "GUIFromObject: ResizeParams cannot be nil"},
        {"frame stores into nil", [&] { frame.ObjectFromGUI(nullptr); }, "ObjectFromGUI: ResizeParams cannot be nil"},
        {"frame shows an unknown mode",
         [&] {
             RResizeParams r;
             // One past the last mode has no radio button, and GUIFromObject reports that.
             r.ResizeOpp = TResizeOp(kResizeOpMax + 1);
             frame.GUIFromObject(&r);
         },
         "TResizeParameters - Unknown GUI parameter!!!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.Call), QString::fromLatin1(c.Message)) << c.Comment;
}

TEST_F(FittingEditors, FreedRecordOwnerIsLeftAlone)
{
    // The token is shared with the record's owner, and dropping the last owning reference below
    // marks the record as gone for the editor.
    auto owner = std::make_shared<int>(0);
    auto rec = std::make_unique<RBkgColorParams>();
    TfrmBorderEditor f;
    f.Bind(rec.get());
    f.SetRecordToken(owner);
    f.GuiFromObject();
    owner.reset();
    rec.reset();  // a write now would reach freed memory
    RecordingDialogs::Instance().ColorAnswers.push_back(QColor(1, 2, 3));
    // Once the owner is released, none of these three calls may reach the record or open the
    // colour picker.
    f.btnBackgroundClrClick();
    f.btnResetClick();
    f.ObjectFromGUI();
    EXPECT_TRUE(RecordingDialogs::Instance().ColorDialogs.isEmpty()) << "no picker for a record that is gone";
}
