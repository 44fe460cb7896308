#include <gtest/gtest.h>

#include "QuillVcl/Visual/FloatSpinEdit.h"
#include "QuillVcl/Visual/SpinEdit.h"
#include "QuillVcl/Visual/SpinEditDelayed.h"
#include "RecordingServices.h"
#include "support/ErrorOf.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <cmath>
#include <limits>

namespace {

const QList<ToneStep> kShortBeep = {{800, 50}};

void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &e);
}

// The float edit follows the locale's separator; the tables are written for ".".
class FloatSpinEdit : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
};

}  // namespace

TEST_F(FloatSpinEdit, FormatFloatTrimmedTable)
{
    struct Row { int dec; double v; const char* want; } rows[] = {
        {2, 1.5, "1.5"},     // trailing zero cut
        {2, 2.0, "2"},       // separator cut with the zeros
        {2, -0.25, "-0.25"},
        {0, 2.5, "2"},       // ties to even
        {0, 3.5, "4"},
        {0, -2.5, "-2"},
        {3, 1.23456, "1.235"},
        {1, 10.0, "10"},     // zeros before the separator stay
        {2, 1234567.5, "1234567.5"},  // no group separators
        {0, 1e20, "100000000000000000000"},     // beyond the 64-bit range
        {0, -1e19, "-10000000000000000000"},
        {0, 9007199254740993.0, "9007199254740992"},  // the double's own value
    };
    for (const Row& r : rows)
        EXPECT_EQ(FormatFloatTrimmed(r.dec, r.v), QString::fromLatin1(r.want)) << r.dec << " " << r.v;
    EXPECT_EQ(ErrorOf([] { FormatFloatTrimmed(2, std::nan("")); }), "Float is NAN!");
    EXPECT_EQ(ErrorOf([] { FormatFloatTrimmed(2, std::numeric_limits<double>::infinity()); }), "Float is Infinite!");
    // With no decimals too.
    EXPECT_EQ(ErrorOf([] { FormatFloatTrimmed(0, std::nan("")); }), "Float is NAN!");
    EXPECT_EQ(ErrorOf([] { FormatFloatTrimmed(0, -std::numeric_limits<double>::infinity()); }), "Float is Infinite!");
}

TEST_F(FloatSpinEdit, DefaultsAndValueClampsWithOneChangeEvent)
{
    TQuillFloatSpinEdit e;
    EXPECT_EQ(e.Value(), 0);
    EXPECT_EQ(e.MinValue(), -10);
    EXPECT_EQ(e.MaxValue(), 10);
    EXPECT_DOUBLE_EQ(e.Increment(), 0.1);
    EXPECT_EQ(e.Decimals(), 2);
    EXPECT_EQ(e.size(), QSize(75, 21));
    EXPECT_EQ(e.EditBox->text(), QStringLiteral("0.0"));  // formatted only from the first change on
    int changes = 0;
    e.OnChange = [&](QObject* s) { EXPECT_EQ(s, &e); ++changes; };
    e.SetValue(1.5);
    EXPECT_EQ(e.EditBox->text(), QStringLiteral("1.5"));
    e.SetValue(99);
    EXPECT_EQ(e.Value(), 10);
    e.SetValue(10);  // no change: no event
    EXPECT_EQ(changes, 2);
    e.SetDecimals(0);  // a plain field: nothing reformatted
    EXPECT_EQ(e.EditBox->text(), QStringLiteral("10"));
    e.SetValue(2.5);
    EXPECT_EQ(e.EditBox->text(), QStringLiteral("2"));
    EXPECT_EQ(e.ValueAsString(2), QStringLiteral("2.5"));
}

TEST_F(FloatSpinEdit, TypingCleansKeepsOutOfRangeUntilLeaving)
{
    ScopedRecordingServices services;
    QWidget form;
    TQuillFloatSpinEdit e(&form);
    QLineEdit other(&form);
    form.show();
    e.EditBox->setFocus();
    e.EditBox->selectAll();
    QTest::keyClicks(e.EditBox, QStringLiteral("12"));
    EXPECT_EQ(e.Value(), 12);  // above MaxValue, kept while typing
    EXPECT_EQ(e.EditBox->text(), QStringLiteral("12"));
    const int beepsBefore = int(services.Sound.Tones.size());
    QTest::keyClicks(e.EditBox, QStringLiteral("x"));
    EXPECT_EQ(e.EditBox->text(), QStringLiteral("12"));  // refused
    ASSERT_EQ(services.Sound.Tones.size(), beepsBefore + 1);
    EXPECT_EQ(services.Sound.Tones.last(), kShortBeep);
    // Text set from outside is cleaned: one separator, a sign only in front.
    e.EditBox->setText(QStringLiteral("-1.2.5a-"));
    EXPECT_EQ(e.EditBox->text(), QStringLiteral("-1.25"));
    EXPECT_DOUBLE_EQ(e.Value(), -1.25);
    e.EditBox->setText(QStringLiteral("+"));  // does not convert: 0
    EXPECT_EQ(e.Value(), 0);
    e.EditBox->setText(QStringLiteral("55"));
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(e.EditBox, &out);  // leaving clamps
    EXPECT_EQ(e.Value(), 10);
    EXPECT_EQ(e.EditBox->text(), QStringLiteral("10"));
}

TEST_F(FloatSpinEdit, KeyTable)
{
    TQuillFloatSpinEdit e;
    e.SetValue(1);
    struct Row { int key; Qt::KeyboardModifiers mods; double want; const char* what; } rows[] = {
        {Qt::Key_Up, Qt::NoModifier, 1.1, "Up: one step"},
        {Qt::Key_Up, Qt::ShiftModifier, 2.1, "Shift+Up: ten steps"},
        {Qt::Key_Down, Qt::ControlModifier, 1.1, "Ctrl+Down: ten steps"},
        {Qt::Key_Down, Qt::NoModifier, 1.0, "Down: one step"},
        {Qt::Key_PageUp, Qt::NoModifier, 2.0, "Page Up: ten steps"},
        {Qt::Key_PageDown, Qt::NoModifier, 1.0, "Page Down: ten steps"},
        {Qt::Key_Home, Qt::NoModifier, 10, "Home: MaxValue"},
        {Qt::Key_End, Qt::NoModifier, -10, "End: MinValue"},
        {Qt::Key_Down, Qt::NoModifier, -10, "Down at the minimum stays"},
    };
    for (const Row& r : rows) {
        Key(e.EditBox, r.key, r.mods);
        EXPECT_NEAR(e.Value(), r.want, 1e-9) << r.what;
    }
    e.ArrowUp->click();
    EXPECT_NEAR(e.Value(), -9.9, 1e-9);
    e.SetValue(9.95);
    e.ArrowUp->click();  // the smaller of MaxValue and Value + Increment
    EXPECT_EQ(e.Value(), 10);
}

TEST_F(FloatSpinEdit, EnabledAndHintGoToTheParts)
{
    TQuillFloatSpinEdit e;
    e.SetEnabled(false);
    EXPECT_FALSE(e.Enabled());
    EXPECT_FALSE(e.ArrowUp->isEnabled());
    EXPECT_TRUE(e.isEnabled());  // the control itself stays
    e.SetHint(QStringLiteral("Zoom"));
    EXPECT_EQ(e.Hint(), QStringLiteral("Zoom"));
    EXPECT_EQ(e.ArrowDown->toolTip(), QStringLiteral("Zoom"));
}

TEST(BrixSpinEdit, OrangeAndSilentOnlyWithNonZeroLimits)
{
    struct Row { int min, max, value; bool orange; bool fires; const char* what; } rows[] = {
        {0, 100, 150, false, true, "a limit of 0 never colours"},
        {1, 100, 150, true, false, "above a non-zero maximum"},
        {1, 100, -5, true, false, "below a non-zero minimum"},
        {1, 100, 50, false, true, "inside"},
    };
    for (const Row& r : rows) {
        TBrixSpinEdit e;
        const TColor window = e.Color();
        e.SetMinValue(r.min);
        e.SetMaxValue(r.max);
        int changes = 0;
        e.OnChange = [&](QObject*) { ++changes; };
        e.SetValue(r.value);
        EXPECT_EQ(e.Value(), r.value) << r.what;  // kept, not clamped
        EXPECT_EQ(e.Color(), r.orange ? kSpinOutOfRangeColor : window) << r.what;
        EXPECT_EQ(changes, r.fires ? 1 : 0) << r.what;
    }
    TBrixSpinEdit e;
    e.SetMinValue(1);
    e.SetMaxValue(100);
    const TColor window = e.Color();
    int changes = 0;
    e.OnChange = [&](QObject*) { ++changes; };
    e.SetValue(150);
    e.SetValue(160);
    EXPECT_EQ(changes, 0);
    e.SetValue(60);  // back in range: white and firing
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(e.Color(), window);
}

TEST(BrixSpinEditSplit, LayoutAndAutoWidth)
{
    QWidget form;
    TBrixSpinEditSplit s(&form);
    EXPECT_EQ(s.Caption1(), QStringLiteral("Front label"));
    EXPECT_EQ(s.Caption2(), QStringLiteral("%"));
    EXPECT_EQ(s.height(), 22);
    EXPECT_EQ(s.Spin()->objectName(), QStringLiteral("Spin"));
    EXPECT_EQ(s.Spin()->width(), 50);
    form.show();
    auto rightEdge = [&] { return s.LabelEnd()->geometry().right() + 1; };
    EXPECT_EQ(s.width(), rightEdge() + 2);
    const int before = s.width();
    s.SetCaption2(QStringLiteral("% of the screen height"));
    QApplication::processEvents();
    EXPECT_GT(s.width(), before);
    EXPECT_EQ(s.width(), rightEdge() + 2);
    EXPECT_EQ(s.LabelFront()->geometry().left(), 0);
    EXPECT_LT(s.LabelFront()->geometry().right(), s.Spin()->geometry().left());
    EXPECT_LT(s.Spin()->geometry().right(), s.LabelEnd()->geometry().left());
    s.SetValue(7);
    EXPECT_EQ(s.Spin()->Value(), 7);
}

TEST(BrixSpinEditD, BurstGivesOneDelayedChangeClamped)
{
    TBrixSpinEditD e;
    e.SetMinValue(1);
    e.SetMaxValue(100);
    int changes = 0, changed = 0;
    qint64 changedAt = -1;
    QElapsedTimer clock;
    e.OnChange = [&](QObject*) { ++changes; };
    e.OnChanged = [&](QObject*) {
        ++changed;
        changedAt = clock.elapsed();
    };
    // The delayed event also fires once after creation.
    ASSERT_TRUE(WaitUntil([&] { return changed == 1; }, kEventLimitMs));
    EXPECT_EQ(e.Value(), 1);  // that one clamps too: 0 is below the minimum
    changed = 0;
    changes = 0;
    clock.start();
    // Time passes between the changes without the event loop: a slow machine
    // cannot let the delay run out before the last change.
    e.SetValue(10);
    QThread::msleep(300);
    e.SetValue(20);
    QThread::msleep(300);
    const qint64 last = clock.elapsed();
    e.SetValue(500);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(changed, 0);
    ASSERT_TRUE(WaitUntil([&] { return changed == 1; }, kEventLimitMs));
    EXPECT_GE(changedAt - last, 1140);  // 1200 ms after the last change, less a coarse timer's 5 %
    EXPECT_EQ(e.Value(), 100);          // clamped to the non-zero maximum
    QTest::qWait(1500);
    EXPECT_EQ(changed, 1);              // the clamp's own change does not fire again
    EXPECT_EQ(changes, 4);

    // StopTimer drops a pending event; Delay 0 never fires.
    e.SetValue(50);
    e.StopTimer();
    e.SetDelay(0);
    e.SetValue(60);
    QTest::qWait(1400);
    EXPECT_EQ(changed, 1);
}
