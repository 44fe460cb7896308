// The shader settings dialog offscreen: slider scale and labels, live and
// deferred values, the buttons and keys, the embedded panel.
#include "Shaders/FormShaderEditor.h"
#include "Platform/Errors.h"
#include "TestShaderEffect.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Builds a parameter definition by position, so the arguments must follow the order of
// RShaderParamDef's fields; the second string field is left empty.
RShaderParamDef Def(const char* Name, TShaderParamKind Kind, float Min, float Max, float Default, float Step,
                    const char* Format, bool Live)
{
    return {QString::fromUtf8(Name), QString(), Kind, Min, Max, Default, Step, QString::fromUtf8(Format), Live};
}

// A table as the shader effects have it: the three common entries and three
// of the effect's own.
std::vector<RShaderParamDef> SixParams()
{
    // The tests below use this table by index: 1 (Render Scale) is the only entry that is not
    // live, 2 is Target FPS, 3 Brightness and 5 Twinkle.
    return {Def("Speed", spkFloat, 0.01f, 0.5f, 0.03f, 0.01f, "%.2f", true),
            Def("Render Scale", spkFloat, 0.05f, 1.0f, 0.3f, 0.05f, "%.0f%%", false),
            Def("Target FPS", spkInteger, 15, 60, 30, 1, "%d fps", true),
            Def("Brightness", spkFloat, 0.0005f, 0.005f, 0.0015f, 0.0001f, "%.4f", true),
            Def("Stars", spkInteger, 100, 2000, 800, 10, "%d", true),
            Def("Twinkle", spkFloat, 0.0f, 1.0f, 0.85f, 0.05f, "%.2f", true)};
}

// One value per definition, in table order, giving the array the editor starts from.
std::vector<float> Defaults(const std::vector<RShaderParamDef>& Defs)
{
    std::vector<float> v;
    for (const auto& d : Defs) v.push_back(d.Default);
    return v;
}

void KeepScreenshot(QWidget* W, const QString& Name)
{
    // A screenshot is written only when this variable names a directory; otherwise the grab is
    // skipped.
    const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) W->grab().save(QDir(dir).filePath(Name));
}

// Calls of the four callbacks.
struct TCalls {
    // Each counter is raised by one of the lambdas that Open passes to the dialog.
    int Save = 0, Restart = 0, Reset = 0, Live = 0;
};

// The callbacks capture Calls by reference, so each test keeps Calls in scope for as long as the
// dialog can call them.
TfrmShaderEditor* Open(const std::vector<RShaderParamDef>& Defs, std::vector<float>& Values, TCalls& Calls,
                       bool WithRestart = true, TfrmShaderEditor::TProc OnReset = {})
{
    TfrmShaderEditor::TProc restart;
    // When WithRestart is false, restart stays an empty TProc, and the dialog then hides its Apply
    // button.
    if (WithRestart) restart = [&Calls] { ++Calls.Restart; };
    return TfrmShaderEditor::ShowEditorModal(
        Defs, Values, QStringLiteral("Starfield Settings"), [&Calls] { ++Calls.Save; }, restart,
        [&Calls, r = std::move(OnReset)] {
            ++Calls.Reset;
            if (r) r();
        },
        [&Calls] { ++Calls.Live; });
}

}  // namespace

TEST(FormShaderEditor, SliderScaleBothWays)
{
    struct TCase {
        const char* What;
        RShaderParamDef D;
        int Steps;
        float Value;  // value to slider ...
        int Pos;      // ... and back
        float Back;
    };
    // Worked case: Brightness spans (0.005 - 0.0005) / 0.0001 = 45 steps, and 0.0015 lies (0.0015
    // - 0.0005) / 0.0001 = 10 steps in. In the fourth case, 1.04 is 9.4 steps above 0.1, rounds to
    // 9 and maps back to 0.1 + 0.9 = 1.0.
    const TCase cases[] = {
        {"Brightness default at 10 of 45", Def("B", spkFloat, 0.0005f, 0.005f, 0.0015f, 0.0001f, "%.4f", true), 45,
         0.0015f, 10, 0.0015f},
        {"Render Scale 0.3 at 5 of 19", Def("R", spkFloat, 0.05f, 1.0f, 0.3f, 0.05f, "%.0f%%", false), 19, 0.3f, 5,
         0.3f},
        {"Target FPS 30 at 15 of 45", Def("T", spkInteger, 15, 60, 30, 1, "%d fps", true), 45, 30, 15, 30},
        {"between steps goes to the nearest", Def("S", spkFloat, 0.1f, 5.0f, 1.0f, 0.1f, "%.1f", true), 49, 1.04f,
         9, 1.0f},
        {"step 0 gives 0..100", Def("Z", spkFloat, 0.0f, 2.0f, 1.0f, 0.0f, "%.2f", true), 100, 1.0f, 50, 1.0f},
        {"max below min gives 0..100 at 0", Def("N", spkFloat, 2.0f, 1.0f, 1.5f, 0.1f, "%.2f", true), 100, 1.5f, 0,
         2.0f},
        {"max = min always yields min", Def("E", spkFloat, 3.0f, 3.0f, 3.0f, 0.1f, "%.2f", true), 100, 3.0f, 0, 3.0f},
    };
    // Each case checks the step count, the value-to-position mapping, and that the position maps
    // back to a value on the step grid.
    for (const auto& c : cases) {
        EXPECT_EQ(TfrmShaderEditor::SliderSteps(c.D), c.Steps) << c.What;
        EXPECT_EQ(TfrmShaderEditor::ValueToSlider(c.D, c.Value), c.Pos) << c.What;
        EXPECT_NEAR(TfrmShaderEditor::SliderToValue(c.D, c.Pos), c.Back, 1e-6) << c.What;
    }
}

TEST(FormShaderEditor, LabelFormats)
{
    struct TCase {
        RShaderParamDef D;
        float Value;
        const char* Text;
    };
    const TCase cases[] = {
        {Def("R", spkFloat, 0.05f, 1, 0.3f, 0.05f, "%.0f%%", false), 0.3f, "30%"},   // times 100
        {Def("R", spkFloat, 0.05f, 1, 0.3f, 0.05f, "%.0f%%", false), 0.45f, "45%"},
        {Def("T", spkInteger, 15, 60, 30, 1, "%d fps", true), 30.4f, "30 fps"},      // rounded
        {Def("T", spkInteger, 15, 60, 30, 1, "%d fps", true), 44.5f, "44 fps"},      // halves to even
        {Def("W", spkFloat, 0, 1, 0.85f, 0.01f, "%.2f", true), 0.85f, "0.85"},
        {Def("B", spkFloat, 0, 1, 0.0015f, 0.0001f, "%.4f", true), 0.0015f, "0.0015"},
    };
    // On failure the message prints the format string, so it shows which row broke.
    for (const auto& c : cases)
        EXPECT_EQ(TfrmShaderEditor::FormatValue(c.D, c.Value).toStdString(), c.Text) << c.D.FormatStr.toStdString();
}

TEST(FormShaderEditor, ModalDialogSizeRowsAndButtons)
{
    const auto defs = SixParams();
    auto values = Defaults(defs);
    TCalls calls;
    // QPointer becomes null once the dialog is deleted, which the check after Cancel depends on.
    QPointer<TfrmShaderEditor> dlg = Open(defs, values, calls);
    ASSERT_TRUE(dlg);
    // The bar also holds Reset and Cancel, which are checked below.
    EXPECT_EQ(dlg->size(), QSize(380, 376));  // 6 x 56 + 40
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Starfield Settings"));
    EXPECT_TRUE(dlg->isModal() || dlg->windowModality() == Qt::ApplicationModal);
    EXPECT_EQ(dlg->TrackBar(3)->maximum(), 45);
    EXPECT_EQ(dlg->TrackBar(3)->value(), 10);
    EXPECT_EQ(dlg->ValueLabel(1)->text(), QStringLiteral("30%"));
    EXPECT_EQ(dlg->ValueLabel(2)->text(), QStringLiteral("30 fps"));
    // The buttons are 80 wide with 8 pixel gaps (8, 96, 184). Cancel sits against the right edge:
    // 380 - 8 - 80 = 292.
    EXPECT_EQ(dlg->BtnOk()->geometry(), QRect(8, 6, 80, 28));
    EXPECT_EQ(dlg->BtnApply()->geometry(), QRect(96, 6, 80, 28));
    EXPECT_EQ(dlg->BtnReset()->geometry(), QRect(184, 6, 80, 28));
    EXPECT_EQ(dlg->BtnCancel()->geometry(), QRect(292, 6, 80, 28));
    EXPECT_FALSE(dlg->BtnApply()->isHidden());
    // Gives the event loop time to handle pending layout and paint events before the widget is
    // grabbed.
    QTest::qWait(50);
    KeepScreenshot(dlg, QStringLiteral("shader-editor.png"));
    dlg->CancelClick();
    // Runs the pending deferred deletions, so that the dialog's self-deletion on close takes
    // effect before the null check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dlg) << "the dialog frees itself when closed";

    // No restart callback: no Apply button.
    dlg = Open(defs, values, calls, false);
    EXPECT_TRUE(dlg->BtnApply()->isHidden());
    dlg->CancelClick();
}

// Opening snaps only live values: Speed 0.034 is 2.4 steps above 0.01, so it rounds to step 2,
// which is 0.03.
TEST(FormShaderEditor, OpeningMovesOnlyLiveValuesToTheirStep)
{
    const auto defs = SixParams();
    auto values = Defaults(defs);
    values[0] = 0.034f;  // live, between 0.03 and 0.04
    values[1] = 0.32f;   // Render Scale: not live, between 0.30 and 0.35
    TCalls calls;
    TfrmShaderEditor* dlg = Open(defs, values, calls);
    EXPECT_NEAR(values[0], 0.03f, 1e-6);
    EXPECT_FLOAT_EQ(values[1], 0.32f);
    // The live callback runs once during opening, after the snap.
    EXPECT_EQ(calls.Live, 1);
    EXPECT_EQ(calls.Save + calls.Restart + calls.Reset, 0);
    dlg->CancelClick();
}

TEST(FormShaderEditor, LiveValuesAtOnceOthersOnApplyOrOk)
{
    const auto defs = SixParams();
    auto values = Defaults(defs);
    TCalls calls;
    TfrmShaderEditor* dlg = Open(defs, values, calls);
    // Clears the counts left over from opening, so that the checks below count only the slider
    // moves.
    calls = {};

    // Position 45 gives 15 + 45 × 1 = 60, which is written to the array and reported at once.
    dlg->TrackBar(2)->setValue(45);  // Target FPS, live
    EXPECT_FLOAT_EQ(values[2], 60.0f);
    EXPECT_EQ(calls.Live, 1);
    EXPECT_EQ(dlg->ValueLabel(2)->text(), QStringLiteral("60 fps"));

    // Position 8 gives 0.05 + 8 × 0.05 = 0.45. Only the label shows it until Apply or OK writes
    // it.
    dlg->TrackBar(1)->setValue(8);  // Render Scale 45 %, not live
    EXPECT_EQ(dlg->ValueLabel(1)->text(), QStringLiteral("45%"));
    EXPECT_FLOAT_EQ(values[1], 0.3f);
    EXPECT_EQ(calls.Live, 1);

    // Apply writes the pending value and calls the restart callback.
    dlg->ApplyClick();
    EXPECT_NEAR(values[1], 0.45f, 1e-6);
    EXPECT_EQ(calls.Restart, 1);
    EXPECT_TRUE(dlg->isVisible()) << "Apply keeps the dialog open";

    // Position 19 is the top of Render Scale, 1.0, which is written by OK.
    dlg->TrackBar(1)->setValue(19);
    QSignalSpy closed(dlg, &TfrmShaderEditor::Closed);
    dlg->OkClick();
    EXPECT_FLOAT_EQ(values[1], 1.0f);
    EXPECT_EQ(calls.Save, 1);
    ASSERT_EQ(closed.count(), 1);
    // Closed carries the dialog result as its first argument.
    EXPECT_EQ(closed.at(0).at(0).toInt(), int(QDialog::Accepted));
}

TEST(FormShaderEditor, CancelKeepsLiveValuesAndSavesNothing)
{
    const auto defs = SixParams();
    auto values = Defaults(defs);
    TCalls calls;
    TfrmShaderEditor* dlg = Open(defs, values, calls);
    // Twinkle at 4 × 0.05 = 0.2 is written at once because it is live, so Cancel cannot take it
    // back.
    dlg->TrackBar(5)->setValue(4);   // Twinkle 0.2, live
    dlg->TrackBar(1)->setValue(19);  // Render Scale, not live
    QSignalSpy closed(dlg, &TfrmShaderEditor::Closed);
    dlg->CancelClick();
    EXPECT_NEAR(values[5], 0.2f, 1e-6);
    EXPECT_FLOAT_EQ(values[1], 0.3f);
    EXPECT_EQ(calls.Save, 0);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).toInt(), int(QDialog::Rejected));
}

TEST(FormShaderEditor, EnterIsOkEscapeIsCancelWhereverTheFocusIs)
{
    const auto defs = SixParams();
    struct TCase {
        Qt::Key Key;
        int Focus;  // slider index, -1 the Reset button
        int Result;
        int Saves;
    };
    const TCase cases[] = {{Qt::Key_Return, 3, QDialog::Accepted, 1},
                           {Qt::Key_Enter, -1, QDialog::Accepted, 1},
                           {Qt::Key_Escape, 0, QDialog::Rejected, 0},
                           {Qt::Key_Escape, -1, QDialog::Rejected, 0}};
    for (const auto& c : cases) {
        auto values = Defaults(defs);
        TCalls calls;
        TfrmShaderEditor* dlg = Open(defs, values, calls);
        QSignalSpy closed(dlg, &TfrmShaderEditor::Closed);
        // Focus on Reset shows that Enter goes to OK and not to the focused button.
        QWidget* target = c.Focus < 0 ? static_cast<QWidget*>(dlg->BtnReset()) : dlg->TrackBar(c.Focus);
        QTest::keyClick(target, c.Key);
        ASSERT_EQ(closed.count(), 1) << c.Key;
        EXPECT_EQ(closed.at(0).at(0).toInt(), c.Result) << c.Key;
        EXPECT_EQ(calls.Save, c.Saves) << c.Key;
        EXPECT_EQ(calls.Reset, 0) << "Enter on Reset is OK, not Reset";
    }
}

TEST(FormShaderEditor, ResetShowsDefaultsAndAppliesThemLive)
{
    const auto defs = SixParams();
    auto values = Defaults(defs);
    // Target FPS 50 opens at (50 - 15) / 1 = 35, which is checked below.
    values[2] = 50;
    values[5] = 0.1f;
    TCalls calls;
    // The caller resets its array in place, as the plug-in does.
    TfrmShaderEditor* dlg = Open(defs, values, calls, true, [&] { values = Defaults(defs); });
    EXPECT_EQ(dlg->TrackBar(2)->value(), 35);
    // Clears the live calls made during opening, so the check below sees only those made by the
    // reset.
    calls.Live = 0;
    dlg->ResetClick();
    EXPECT_EQ(calls.Reset, 1);
    // At least one live call is expected, because the reset may report more than once.
    EXPECT_GE(calls.Live, 1);
    // After the reset the slider is back at the default of 30, at position 15. Twinkle's default
    // of 0.85 lands at 0.85 / 0.05 = 17.
    EXPECT_EQ(dlg->TrackBar(2)->value(), 15);
    EXPECT_EQ(dlg->ValueLabel(2)->text(), QStringLiteral("30 fps"));
    EXPECT_FLOAT_EQ(values[2], 30.0f);
    EXPECT_EQ(dlg->TrackBar(5)->value(), 17);
    dlg->CancelClick();
}

TEST(FormShaderEditor, AnimatorVariantsModalAndEmbedded)
{
    // An effect with only two parameters, the second of which is not live.
    class TParamFx : public TTestShaderEffect {
    public:
        std::vector<RShaderParamDef> GetParamDefs() const override
        {
            return {Def("Speed", spkFloat, 0.1f, 5.0f, 1.0f, 0.1f, "%.1f", true),
                    Def("Render Scale", spkFloat, 0.05f, 1.0f, 0.5f, 0.05f, "%.0f%%", false)};
        }
    } fx;
    // Fills the effect's parameter values before the editor reads them.
    fx.InitParams();

    // The effect overload uses the title "Settings" and shows no Apply button.
    TfrmShaderEditor* modal = TfrmShaderEditor::ShowEditorModal(&fx);
    EXPECT_EQ(modal->windowTitle(), QStringLiteral("Settings"));
    EXPECT_TRUE(modal->BtnApply()->isHidden());
    // Position 19 gives 0.1 + 19 × 0.1 = 2.0, and it reaches the effect's Speed field straight
    // away.
    modal->TrackBar(0)->setValue(19);  // Speed 2.0, synced at once
    EXPECT_NEAR(fx.Speed, 2.0f, 1e-5);
    modal->CancelClick();

    QWidget host;
    host.resize(400, 300);
    bool changed = false;
    // The embedded panel has no OK or Cancel button, so Reset takes the first slot of the bar.
    TfrmShaderEditor* panel = TfrmShaderEditor::CreateEmbedded(&host, &fx, [&] { changed = true; });
    host.show();
    EXPECT_EQ(panel->parentWidget(), &host);
    EXPECT_EQ(panel->BtnOk(), nullptr);
    EXPECT_EQ(panel->BtnCancel(), nullptr);
    EXPECT_EQ(panel->BtnReset()->geometry(), QRect(8, 6, 80, 28));
    // In the panel every parameter is live, Render Scale too.
    changed = false;
    // Position 3 gives 0.05 + 3 × 0.05 = 0.2. The change callback fires even though Render Scale
    // is not live in the modal dialog.
    panel->TrackBar(1)->setValue(3);
    EXPECT_TRUE(changed);
    EXPECT_NEAR(fx.RenderScale, 0.2f, 1e-5);
    // The reset restores the defaults of both parameters, 1.0 and 0.5.
    panel->ResetClick();
    EXPECT_FLOAT_EQ(fx.ParamValues[0], 1.0f);
    EXPECT_FLOAT_EQ(fx.RenderScale, 0.5f);
    QTest::qWait(50);
    KeepScreenshot(&host, QStringLiteral("shader-editor-embedded.png"));
    // The panel is deleted before the stack-allocated host goes out of scope.
    delete panel;
}

TEST(FormShaderEditor, PreconditionsAreAssertions)
{
    std::vector<float> none;
    std::vector<float> one{1.0f};
    const auto defs = SixParams();
    // Checks, in order: no definitions, one value for six definitions, and a null effect.
    EXPECT_THROW(TfrmShaderEditor::ShowEditorModal({}, none, QString(), {}, {}, {}, {}), EAssertionFailed);
    EXPECT_THROW(TfrmShaderEditor::ShowEditorModal(defs, one, QString(), {}, {}, {}, {}), EAssertionFailed);
    EXPECT_THROW(TfrmShaderEditor::ShowEditorModal(nullptr), EAssertionFailed);
    TTestShaderEffect fx;
    QWidget host;
    // The embedded panel needs both a host widget and an effect.
    EXPECT_THROW(TfrmShaderEditor::CreateEmbedded(nullptr, &fx, {}), EAssertionFailed);
    EXPECT_THROW(TfrmShaderEditor::CreateEmbedded(&host, nullptr, {}), EAssertionFailed);
}
