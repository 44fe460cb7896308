// The three overlay editors offscreen: what OK, Cancel, Enter and Escape
// keep, the controls that enable each other, and the overlays object that
// opens them.
#include <gtest/gtest.h>

#include "Overlays/FormCalendarEdt.h"
#include "Overlays/FormHardwSpec.h"
#include "Overlays/FormTextOverlay.h"
#include "Platform/Errors.h"
#include "QuillCore/INIFile.h"
#include "Overlays/VmMonitorOverlays.h"
#include "VmPluginHost.h"
#include "support/RecordingDialogs.h"
#include "support/TestAppData.h"
#include "support/WaitFor.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Writes a grab of the widget into the folder named by VELORA_SCREENSHOT_DIR, under Name; when the
// variable is unset or empty nothing is written, so ordinary runs leave no files behind.
void KeepScreenshot(QWidget* W, const QString& Name)
{
    const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) W->grab().save(QDir(dir).filePath(Name));
}

// A click on a check box's or radio button's indicator.
void ClickBox(QWidget* W)
{
    // The click lands 8 px from the left edge at half the height, on the indicator rather than the
    // label text; unlike setChecked, a real click also emits clicked, so handlers wired to user
    // clicks run as they would for a user.
    QTest::mouseClick(W, Qt::LeftButton, {}, QPoint(8, W->height() / 2));
}

// How a dialog is closed.
enum TClose { ckOkButton, ckCancelButton, ckEnter, ckEscape };

// One row of the close table: Comment tags every failure message, and Kept says whether the edited
// values must reach the record, the apply callback and the INI file.
struct CloseCase {
    const char* Comment;
    TClose How;
    bool Kept;   // the record takes the controls' values
};

// Each editor test loops over all four rows, so every editor is checked for both keeping paths
// (OK, Enter) and both discarding paths (Cancel, Escape).
const CloseCase kCloses[] = {
    {"OK button keeps and saves", ckOkButton, true},
    {"Cancel button keeps nothing", ckCancelButton, false},
    {"Enter runs OK", ckEnter, true},
    {"Escape cancels", ckEscape, false},
};

// Enter and Escape are sent to Focus, a control inside the dialog, so the dialog must answer keys
// typed into one of its fields and not only keys sent to the form itself.
void Close(QWidget* Form, QPushButton* Ok, QPushButton* Cancel, QWidget* Focus, TClose How)
{
    switch (How) {
    case ckOkButton: QTest::mouseClick(Ok, Qt::LeftButton); break;
    case ckCancelButton: QTest::mouseClick(Cancel, Qt::LeftButton); break;
    case ckEnter: QTest::keyClick(Focus, Qt::Key_Return); break;
    case ckEscape: QTest::keyClick(Focus, Qt::Key_Escape); break;
    }
    (void)Form;
}

// Fresh application data and a fresh INI file for each test; the recording dialogs are emptied so
// queued answers and counts from an earlier test do not carry over.
class OverlayEditors : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestAppData();
        // Initialization is ended before any editor opens; RefusedWhileStillInitializing shows
        // that ShowEditor can refuse while a still-initializing check throws.
        TAppDataCore::EndInitialization();
        RecordingDialogs::Instance().Clear();
        ASSERT_TRUE(Dir.isValid());
        // The file lives in the temporary folder and the object is bound to the section
        // "Monitor_1", the section each close case erases.
        Ini = std::make_unique<TIniFileEx>(QStringLiteral("Monitor_1"), Dir.filePath(QStringLiteral("mon.ini")));
    }
    // Dir is declared before Ini, so members are destroyed in reverse order and the INI object
    // goes before its folder is removed.
    QTemporaryDir Dir;
    std::unique_ptr<TIniFileEx> Ini;
};

}  // namespace

TEST_F(OverlayEditors, TextOverlayCloses)
{
    for (const auto& c : kCloses) {
        // Emptied before each case, so a save made by an earlier OK case cannot make the
        // ValueExists check pass for a Cancel or Escape case.
        Ini->EraseSection(QStringLiteral("Monitor_1"));
        ROverlayText params;
        params.UseShadowText = false;
        params.OverlayPos = opLeft;
        int applied = 0;
        // applied counts calls of the apply callback; the QPointer turns null once the form is
        // deleted, which is how the closing is detected.
        QPointer<TfrmTextOverlay> form = TfrmTextOverlay::ShowEditor(params, *Ini, [&applied] { ++applied; });
        ASSERT_TRUE(form);
        // radLeft being checked shows the record's opLeft was loaded into the controls on opening.
        EXPECT_TRUE(form->radLeft->isChecked()) << c.Comment;
        // Controls are changed directly; params must keep its old values until the dialog closes,
        // and only keep the new ones on a keeping close.
        form->chkShowName->setChecked(true);
        form->edtCustomText->setText(QStringLiteral("Hello"));
        form->radRight->setChecked(true);
        form->chkExif->setChecked(true);
        Close(form, form->btnOk, form->btnCancel, form->edtCustomText, c.How);
        // WaitFor polls until the form has been destroyed; a close path that leaves the dialog
        // open fails here before any value is compared.
        ASSERT_TRUE(WaitFor([&] { return form.isNull(); })) << c.Comment << ": the dialog stays open";
        EXPECT_EQ(params.ShowWallName, c.Kept) << c.Comment;
        EXPECT_EQ(params.CustomText, c.Kept ? QStringLiteral("Hello") : QString()) << c.Comment;
        EXPECT_EQ(params.OverlayPos, c.Kept ? opRight : opLeft) << c.Comment;
        EXPECT_EQ(params.ShowExifDate, c.Kept) << c.Comment;
        // The callback runs exactly once on a keeping close and never on a discarding one.
        EXPECT_EQ(applied, c.Kept ? 1 : 0) << c.Comment;
        // Saved into the monitor's section only on OK.
        EXPECT_EQ(Ini->ValueExists(QStringLiteral("OverlayText CustomText")), c.Kept) << c.Comment;
    }
}

// While shadow text is on, the position group and its three radio buttons are disabled, and
// closing by close() keeps nothing.
TEST_F(OverlayEditors, TextOverlayShadowDisablesThePositionGroup)
{
    ROverlayText params;
    params.UseShadowText = true;
    params.OverlayPos = opCenter;
    // An empty callback is passed, as nothing here counts applies.
    QPointer<TfrmTextOverlay> form = TfrmTextOverlay::ShowEditor(params, *Ini, {});
    ASSERT_TRUE(form);
    KeepScreenshot(form, QStringLiteral("TextOverlay.png"));
    const struct {
        const char* Comment;
        bool Shadow;
    } steps[] = {
        {"stored shadow on: group disabled", true},
        {"shadow off: group enabled", false},
        {"shadow on again: disabled", true},
    };
    for (const auto& s : steps) {
        // The box is clicked only when its state differs from the step's, so the first step
        // (shadow already stored on) makes no click and the other two toggle once each.
        if (form->chkShadowText->isChecked() != s.Shadow) ClickBox(form->chkShadowText);
        EXPECT_EQ(form->grpPosition->isEnabled(), !s.Shadow) << s.Comment;
        for (QRadioButton* r : {form->radLeft, form->radCenter, form->radRight})
            EXPECT_EQ(r->isEnabled(), !s.Shadow) << s.Comment;
        if (s.Shadow) {
            // In the third step this holds although the second step checked radLeft, so switching
            // shadow on again must put the selection back on centre.
            EXPECT_TRUE(form->radCenter->isChecked()) << s.Comment;
        }
        if (!s.Shadow) form->radLeft->setChecked(true);
    }
    // close() is neither OK nor Cancel; the record must still show opCenter afterwards, not the
    // radLeft picked in the second step.
    form->close();
    EXPECT_TRUE(WaitFor([&] { return form.isNull(); }));
    EXPECT_EQ(params.OverlayPos, opCenter);
}

// The calendar editor's bars update their labels at once but leave the record alone until a
// keeping close; Alpha, which has no visible control, passes through every close unchanged.
TEST_F(OverlayEditors, CalendarCloses)
{
    for (const auto& c : kCloses) {
        Ini->EraseSection(QStringLiteral("Monitor_1"));
        RCalendarSettings params;
        // 37 is chosen only to be told apart from whatever the controls could write back.
        params.Alpha = 37;
        int applied = 0;
        QPointer<TfrmCalendarEdt> form = TfrmCalendarEdt::ShowEditor(params, *Ini, [&applied] { ++applied; });
        ASSERT_TRUE(form);
        // The labels show the values from the start.
        EXPECT_EQ(form->lblPosX->text(), QStringLiteral("3%")) << c.Comment;
        EXPECT_EQ(form->lblPosY->text(), QStringLiteral("3%")) << c.Comment;
        EXPECT_EQ(form->lblSize->text(), QStringLiteral("Size: 350 pix")) << c.Comment;
        EXPECT_FALSE(form->scrCalendAlpha->isVisible()) << c.Comment;
        form->chkShow->setChecked(true);
        form->scrCalendarPosX->setValue(92);
        form->scrCalendarPosY->setValue(40);
        form->scrSize->setValue(130);
        form->chkShowWeeks->setChecked(true);
        // Week start Monday is turned off, so the record ends false after a keeping close and
        // stays true otherwise.
        form->chkWkStartMonday->setChecked(false);
        // Moving a bar changes only its label.
        EXPECT_EQ(form->lblPosX->text(), QStringLiteral("92%")) << c.Comment;
        EXPECT_EQ(form->lblSize->text(), QStringLiteral("Size: 130 pix")) << c.Comment;
        // The record's position is still the default while the dialog is open.
        EXPECT_EQ(params.Position.x(), 3) << c.Comment;
        Close(form, form->btnOk, form->btnCancel, form->scrSize, c.How);
        ASSERT_TRUE(WaitFor([&] { return form.isNull(); })) << c.Comment;
        EXPECT_EQ(params.Show, c.Kept) << c.Comment;
        EXPECT_EQ(params.Position, c.Kept ? QPoint(92, 40) : QPoint(3, 3)) << c.Comment;
        EXPECT_EQ(params.Width, c.Kept ? 130 : 350) << c.Comment;
        EXPECT_EQ(params.ShowWeeks, c.Kept) << c.Comment;
        EXPECT_EQ(params.WkStartMonday, !c.Kept) << c.Comment;
        EXPECT_EQ(params.Alpha, 37) << c.Comment;  // carried through unchanged
        EXPECT_EQ(applied, c.Kept ? 1 : 0) << c.Comment;
        // Read with -1 as default separates a missing key from a stored value: only OK writes
        // Calendar.X, here 92.
        EXPECT_EQ(Ini->Read(QStringLiteral("Calendar.X"), -1), c.Kept ? 92 : -1) << c.Comment;
    }
}

// Opens the calendar editor on a record with Show on to keep a screenshot; chkDateInHeader starts
// checked from the record's default.
TEST_F(OverlayEditors, CalendarScreenshot)
{
    RCalendarSettings params;
    params.Show = true;
    QPointer<TfrmCalendarEdt> form = TfrmCalendarEdt::ShowEditor(params, *Ini, {});
    ASSERT_TRUE(form);
    KeepScreenshot(form, QStringLiteral("Calendar.png"));
    EXPECT_TRUE(form->chkShow->isChecked());
    EXPECT_TRUE(form->chkDateInHeader->isChecked());
    form->close();
    EXPECT_TRUE(WaitFor([&] { return form.isNull(); }));
}

// The hardware editor starts from the record's defaults (Distance 350, shadow and internal
// function on) and keeps the edits only on OK or Enter.
TEST_F(OverlayEditors, HardwareCloses)
{
    for (const auto& c : kCloses) {
        Ini->EraseSection(QStringLiteral("Monitor_1"));
        THardwareSpecs params;
        int applied = 0;
        QPointer<TfrmHardwSpec> form = TfrmHardwSpec::ShowEditor(params, *Ini, [&applied] { ++applied; });
        ASSERT_TRUE(form);
        EXPECT_EQ(form->spnDistance->value(), 350) << c.Comment;
        form->chkShow->setChecked(true);
        form->spnDistance->setValue(500);
        form->chkDropShadow->setChecked(false);
        // Checking radExternal unchecks radInternal in the same group, which is why Internal ends
        // false only on a keeping close.
        form->radExternal->setChecked(true);
        Close(form, form->btnOk, form->btnCancel, form->chkShow, c.How);
        ASSERT_TRUE(WaitFor([&] { return form.isNull(); })) << c.Comment;
        EXPECT_EQ(params.Show, c.Kept) << c.Comment;
        EXPECT_EQ(params.Distance, c.Kept ? 500 : 350) << c.Comment;
        EXPECT_EQ(params.DropShadow, !c.Kept) << c.Comment;
        EXPECT_EQ(params.Internal, !c.Kept) << c.Comment;
        EXPECT_EQ(applied, c.Kept ? 1 : 0) << c.Comment;
        // HardwSpecs.Show is written only when the dialog keeps its values.
        EXPECT_EQ(Ini->ValueExists(QStringLiteral("HardwSpecs.Show")), c.Kept) << c.Comment;
    }
}

// With Internal stored off the external-tool group starts enabled; it follows the radio buttons,
// and the font picker changes only the dialog's font until OK.
TEST_F(OverlayEditors, HardwareToolGroupAndFont)
{
    THardwareSpecs params;
    params.Internal = false;
    QPointer<TfrmHardwSpec> form = TfrmHardwSpec::ShowEditor(params, *Ini, {});
    ASSERT_TRUE(form);
    KeepScreenshot(form, QStringLiteral("HardwSpec.png"));
    const struct {
        const char* Comment;
        bool External;
    } steps[] = {
        {"stored external tool: group enabled", true},
        {"internal function: group disabled", false},
        {"external again", true},
    };
    for (const auto& s : steps) {
        // Internal is always clicked for its step; external is clicked only when not already
        // checked, so the first step makes no click.
        if (!s.External) ClickBox(form->radInternal);
        else if (!form->radExternal->isChecked()) ClickBox(form->radExternal);
        EXPECT_EQ(form->grpBGInfo->isEnabled(), s.External) << s.Comment;
    }

    // The font picker: Apply and OK change the dialog's font, not the settings.
    QFont picked(QStringLiteral("DejaVu Serif"));
    picked.setPointSize(20);
    picked.setItalic(true);
    // The queued font is the answer to the next font dialog; the second click finds the queue
    // empty and, as the test's own comment states, acts as a cancelled picker.
    RecordingDialogs::Instance().FontAnswers.push_back(picked);
    QTest::mouseClick(form->btnFont, Qt::LeftButton);
    // Exactly one font dialog was opened by the first click.
    EXPECT_EQ(RecordingDialogs::Instance().FontDialogs, 1);
    EXPECT_EQ(form->DialogFont().Name, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(form->DialogFont().Size, 20);
    EXPECT_TRUE(form->DialogFont().Style.Contains(fsItalic));
    // The picked QFont carries no colour, so the dialog font keeps the white it had.
    EXPECT_EQ(form->DialogFont().Color, clWhite);  // the colour stays
    // The record's font is still the default while the dialog is open.
    EXPECT_EQ(params.Font.Name, QStringLiteral("Arial"));
    // A cancelled picker keeps the font.
    QTest::mouseClick(form->btnFont, Qt::LeftButton);
    EXPECT_EQ(form->DialogFont().Name, QStringLiteral("DejaVu Serif"));
    // OK copies the dialog font into the record and writes its name under HardwSpecs.FontName.
    QTest::mouseClick(form->btnOk, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return form.isNull(); }));
    EXPECT_EQ(params.Font.Name, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(Ini->Read(QStringLiteral("HardwSpecs.FontName"), QString()), QStringLiteral("DejaVu Serif"));
}

// The overlays object keeps one editor per kind: asking again returns the same form, OK fires
// OnOverlayRefresh once, and destroying the object deletes its open editors without another
// refresh.
TEST_F(OverlayEditors, OverlaysOpenOneEditorEachAndCloseThemWhenFreed)
{
    auto ov = std::make_unique<TMonitorOverlays>(800, 600);
    int refreshes = 0;
    ov->OnOverlayRefresh = [&refreshes] { ++refreshes; };
    ov->ShowCalendarSettings(*Ini);
    QPointer<TfrmCalendarEdt> cal = ov->CalendarEditor();
    ASSERT_TRUE(cal);
    // The second request must not make a new form; the pointer stays the same.
    ov->ShowCalendarSettings(*Ini);  // the open one comes forward
    EXPECT_EQ(ov->CalendarEditor(), cal.data());
    cal->chkShow->setChecked(true);
    QTest::mouseClick(cal->btnOk, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return cal.isNull(); }));
    EXPECT_EQ(refreshes, 1);
    // The kept Show setting is what CalendarShown reports afterwards.
    EXPECT_TRUE(ov->CalendarShown());

    ov->ShowOverlayTextSettings(*Ini);
    ov->ShowHardwareSettings(*Ini);
    QPointer<TfrmTextOverlay> text = ov->TextEditor();
    QPointer<TfrmHardwSpec> hw = ov->HardwareEditor();
    ASSERT_TRUE(text);
    ASSERT_TRUE(hw);
    // The monitor goes while its editors are open: they go first.
    ov.reset();
    // Both editors were deleted by the overlays object's destruction; refreshes stays 1, so
    // closing them this way applies nothing.
    EXPECT_TRUE(text.isNull());
    EXPECT_TRUE(hw.isNull());
    EXPECT_EQ(refreshes, 1);
}

TEST_F(OverlayEditors, RefusedWhileStillInitializing)
{
    // The hook throws for every check, so each ShowEditor must call it before a form is made, and
    // the exception reaches the caller.
    SetStillInitializingCheck([] { throw Exception(QStringLiteral("still initializing")); });
    ROverlayText params;
    EXPECT_THROW(TfrmTextOverlay::ShowEditor(params, *Ini, {}), Exception);
    RCalendarSettings cal;
    EXPECT_THROW(TfrmCalendarEdt::ShowEditor(cal, *Ini, {}), Exception);
    THardwareSpecs hw;
    EXPECT_THROW(TfrmHardwSpec::ShowEditor(hw, *Ini, {}), Exception);
    // Cleared again, as the hook would otherwise throw for every later editor in the run.
    SetStillInitializingCheck(nullptr);
}
