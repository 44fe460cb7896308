/*
 * Tests small controls: the labelled edit with its label placement, file-existence colouring and
 * Enter handling, the auto-sizing check box and radio button, the internet label's colours and
 * link opening, and the busy-cursor guard. Keys and clicks are delivered with synchronous
 * sendEvent calls, so no window focus or event loop is needed. ScopedRecordingServices swaps in a
 * recording shell, so opening a link is only recorded. Button width tests compute the expected
 * width from the style's indicator metric, a DPI-scaled gap and the caption's font advance.
 */
#include <gtest/gtest.h>

#include "InternetLabel.h"
#include "QuillVcl/Common/CursorGuard.h"
#include "QuillVcl/Visual/AutoSizeButton.h"
#include "QuillVcl/Visual/CheckBox.h"
#include "QuillVcl/Visual/LabelEdit.h"
#include "QuillVcl/Visual/RadioButton.h"
#include "RecordingServices.h"

#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <stdexcept>
#include <typeinfo>

namespace {

// Sends a press and a release straight to the widget, so both are handled before the call returns,
// whatever has focus.
void KeyClick(QWidget* w, int key, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

void KeyClicks(QWidget* w, const QString& text)
{
    // Qt key codes for letters are their upper-case values, while the event text carries the
    // character actually typed.
    for (QChar c : text) KeyClick(w, c.toUpper().unicode(), QString(c));
}

void MouseClick(QWidget* w)
{
    const QPointF at(5, 5);
    // The press reports the left button held; the release reports no buttons held, as a real
    // release does.
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

}  // namespace

TEST(LabelEdit, NewControlDefaultsAndLabel)
{
    QWidget form;
    TBrixLabelEdit edit(&form);
    EXPECT_FALSE(edit.CheckFileExistence());
    EXPECT_EQ(edit.Valid(), vaNone);
    ASSERT_NE(edit.EditLabel(), nullptr);
    // The label is a child of the edit's parent, not of the edit, so it can sit outside the edit's
    // area.
    EXPECT_EQ(edit.EditLabel()->parentWidget(), &form);
    edit.setGeometry(20, 50, 120, 24);
    edit.EditLabel()->setText(QStringLiteral("Folder:"));
    edit.SetLabelSpacing(3);
    // The label's bottom row plus one is its lower edge, so that edge plus the spacing of 3 must
    // equal the edit's top of 50.
    EXPECT_EQ(edit.EditLabel()->geometry().bottom() + 1 + 3, 50);  // above, 3 pixels apart
    edit.SetLabelPosition(lpLeft);
    // With the label on the left, its right edge plus one plus 3 meets the edit's left of 20.
    EXPECT_EQ(edit.EditLabel()->geometry().right() + 1 + 3, 20);
}

TEST(LabelEdit, FileExistenceColours)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QFile::link(file, dir.filePath("link.txt"));

    TBrixLabelEdit edit;
    const TColor window = edit.Color();
    int changes = 0;
    // OnChange must pass the edit itself as sender.
    edit.OnChange = [&](QObject* s) { EXPECT_EQ(s, &edit); ++changes; };
    edit.setText(file);
    EXPECT_EQ(edit.Valid(), vaNone);  // option off: window colour
    EXPECT_EQ(edit.Color(), window);
    EXPECT_EQ(changes, 1);

    edit.SetCheckFileExistence(true);
    edit.clear();
    // Typing character by character checks the path on each keystroke; "a.tx" names no file yet,
    // and the final "t" completes it.
    KeyClicks(&edit, dir.filePath("a.tx"));
    EXPECT_EQ(edit.Valid(), vaInvalid);
    EXPECT_EQ(edit.Color(), kLabelEditInvalidColor);
    KeyClicks(&edit, QStringLiteral("t"));
    EXPECT_EQ(edit.Valid(), vaValid);
    EXPECT_EQ(edit.Color(), kLabelEditValidColor);
    // A symbolic link to an existing file also counts as valid.
    edit.setText(dir.filePath("link.txt"));
    EXPECT_EQ(edit.Valid(), vaValid);
    edit.setText(dir.path());  // a folder is not a file
    EXPECT_EQ(edit.Valid(), vaInvalid);
    // Setting the state back to none by hand restores the window colour.
    edit.SetValid(vaNone);
    EXPECT_EQ(edit.Color(), window);
}

TEST(LabelEdit, EnterFiresPressEnterAndChangeStillWorks)
{
    TBrixLabelEdit edit;
    int enters = 0;
    bool returnSeen = false;
    edit.OnPressEnter = [&](QObject*) { ++enters; };
    QObject::connect(&edit, &QLineEdit::returnPressed, [&] { returnSeen = true; });
    KeyClicks(&edit, QStringLiteral("ab"));
    EXPECT_EQ(enters, 0);
    KeyClick(&edit, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(enters, 1);
    EXPECT_TRUE(returnSeen);  // the edit's own handling ran too
    // The result "ABC" shows the earlier "ab" converted as well as the newly typed character.
    edit.SetCharCase(ecUpperCase);
    KeyClicks(&edit, QStringLiteral("c"));
    EXPECT_EQ(edit.Text(), QStringLiteral("ABC"));
    edit.SetNumbersOnly(true);
    edit.clear();
    // With numbers only, the letter is dropped and the digits kept.
    KeyClicks(&edit, QStringLiteral("1x2"));
    EXPECT_EQ(edit.Text(), QStringLiteral("12"));
}

TEST(AutoSizeButtons, WidthIsGlyphGapAndCaption)
{
    TQuillCheckBox box;
    box.resize(300, 20);
    box.SetCaption(QStringLiteral("Start with the system"));
    EXPECT_EQ(box.width(), 300);  // AutoSize off by default
    EXPECT_FALSE(box.AutoSize());
    box.SetAutoSize(true);
    const int dpi = ScreenDpiX();
    const int glyph = box.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &box);
    // A style that reports no indicator width falls back to 13 px at 96 dpi, scaled to the screen.
    const int expectGlyph = glyph >= 1 ? glyph : MulDivRound(13, dpi, 96);
    EXPECT_EQ(GlyphWidth(&box, TGlyphKind::CheckBox), expectGlyph);
    const int text = QFontMetrics(box.font()).horizontalAdvance(box.text());
    // The fitted width is glyph plus a 4 px gap scaled to the DPI plus the caption's advance; at
    // 96 dpi the gap and the fallback glyph come to 17.
    EXPECT_EQ(box.width(), expectGlyph + MulDivRound(4, dpi, 96) + text);
    if (dpi == 96) {
        EXPECT_EQ(MulDivRound(4, dpi, 96) + MulDivRound(13, dpi, 96), 17);
    }

    box.SetCaption(QStringLiteral("On"));
    EXPECT_EQ(box.width(), expectGlyph + MulDivRound(4, dpi, 96) + QFontMetrics(box.font()).horizontalAdvance("On"));
    const int before = box.width();
    QFont big = box.font();
    big.setPixelSize(40);
    box.setFont(big);
    EXPECT_GT(box.width(), before);  // AutoSize on: the font change refits
}

TEST(AutoSizeButtons, RadioButtonFontChangeWithoutAutoSizeKeepsWidth)
{
    TQuillRadioButton radio;
    radio.resize(50, 20);
    QFont big = radio.font();
    big.setPixelSize(40);
    radio.setFont(big);
    radio.SetCaption(QStringLiteral("A much longer caption"));
    // Without AutoSize neither a bigger font nor a longer caption changes the width.
    EXPECT_EQ(radio.width(), 50);
    // Reading from a form: no fitting until Loaded.
    radio.SetLoading(true);
    radio.SetAutoSize(true);
    EXPECT_EQ(radio.width(), 50);
    // Loaded applies the fit that was held back while loading.
    radio.Loaded();
    EXPECT_EQ(radio.width(), FittedButtonWidth(&radio, TGlyphKind::RadioButton));
    EXPECT_EQ(MulDivRound(13, 144, 96), 20);  // 19.5 rounds up
}

// Every way a caption is set refits: the class's own setText, the "text"
// property (translator, form persistence), and Qt's setText through the base
// class once the control is shown or painted.
template <class TButton>
void ExpectEveryTextChangeRefits(TGlyphKind Kind)
{
    const char* name = typeid(TButton).name();
    TButton b;
    b.resize(40, 20);
    b.SetAutoSize(true);
    // A fit means the width equals the fitted width for the current font, the caption matches, and
    // the width exceeds the bare text advance, leaving room for glyph and gap.
    auto fitted = [&](const QString& text) {
        return FittedButtonWidth(&b, Kind) == b.width() && b.text() == text &&
               b.width() > QFontMetrics(b.font()).horizontalAdvance(text);
    };
    const QString texts[] = {QStringLiteral("A caption long enough to notice"), QStringLiteral("Short"),
                             QStringLiteral("Another rather long caption here"), QStringLiteral("x")};
    b.setText(texts[0]);
    EXPECT_TRUE(fitted(texts[0])) << name << " setText " << b.width();
    // Setting through the property system must refit as well, the route a translator or form
    // reader takes.
    b.setProperty("text", texts[1]);
    EXPECT_TRUE(fitted(texts[1])) << name << " property " << b.width();

    QAbstractButton* base = &b;
    base->setText(texts[2]);  // hidden: seen when shown
    b.show();
    EXPECT_TRUE(fitted(texts[2])) << name << " base class, then shown " << b.width();
    base->setText(texts[3]);  // visible: seen after its next paint
    // Several rounds of posted events and processing give the paint that picks up the change time
    // to happen.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(fitted(texts[3])) << name << " base class while shown " << b.width();
}

TEST(AutoSizeButtons, EveryTextChangeRefits)
{
    ExpectEveryTextChangeRefits<TQuillCheckBox>(TGlyphKind::CheckBox);
    ExpectEveryTextChangeRefits<TQuillRadioButton>(TGlyphKind::RadioButton);
}

TEST(InternetLabel, DefaultsAndMouseOver)
{
    TInternetLabel label;
    EXPECT_TRUE(label.Link().isEmpty());
    EXPECT_FALSE(label.LinkHint());
    EXPECT_FALSE(label.Visited());
    EXPECT_EQ(label.VisitedColor(), clPurple);
    EXPECT_EQ(label.NotVisitedColor(), clBlue);
    EXPECT_EQ(label.OverColor(), clRed);
    // A hand cursor marks the label as clickable; the font starts in the not-visited colour
    // without underline.
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(label.FontColor(), clBlue);
    EXPECT_FALSE(label.Underlined());

    QStringList events;
    label.OnMouseEnter = [&](QObject*) { events << "enter"; };
    label.OnMouseLeave = [&](QObject*) { events << "leave"; };
    // Calls the enter and leave handlers directly instead of synthesizing pointer movement.
    label.CMMouseEnter();
    EXPECT_EQ(label.FontColor(), clRed);
    EXPECT_TRUE(label.Underlined());
    label.SetOverColor(clGreen);  // applies while over
    EXPECT_EQ(label.FontColor(), clGreen);
    label.SetNotVisitedColor(clNavy);  // not while over
    EXPECT_EQ(label.FontColor(), clGreen);
    label.CMMouseLeave();
    EXPECT_EQ(label.FontColor(), clNavy);
    EXPECT_FALSE(label.Underlined());
    EXPECT_EQ(events, QStringList({"enter", "leave"}));

    label.SetLinkHint(true);
    // With LinkHint on, setting the link copies it into the tooltip.
    label.SetLink(QStringLiteral("https://example.org/"));
    EXPECT_EQ(label.toolTip(), QStringLiteral("https://example.org/"));
    label.SetVisited(true);
    EXPECT_EQ(label.FontColor(), clPurple);
    label.SetVisitedColor(clMaroon);
    EXPECT_EQ(label.FontColor(), clMaroon);
}

TEST(InternetLabel, ClickOpensTheLinkThroughTheShell)
{
    // Shell calls go to the recorder for this test's lifetime.
    ScopedRecordingServices services;
    TInternetLabel label;
    label.resize(100, 20);
    int clicks = 0;
    label.OnClick = [&](QObject*) { ++clicks; };

    MouseClick(&label);  // empty link: no shell call
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(services.Shell.Opened.isEmpty());
    EXPECT_FALSE(label.Visited());

    label.SetLink(QStringLiteral("https://example.org/a b"));
    bool allow = false;
    // The handler receives permission already granted and can withdraw it, which blocks the shell
    // call.
    label.OnLinkActivating = [&](QObject*, bool& can) {
        EXPECT_TRUE(can);
        can = allow;
    };
    MouseClick(&label);
    EXPECT_TRUE(services.Shell.Opened.isEmpty());  // forbidden by the event

    allow = true;
    MouseClick(&label);
    // The link is passed on exactly as set, space included.
    EXPECT_EQ(services.Shell.Opened, QStringList({"https://example.org/a b"}));
    EXPECT_TRUE(label.Visited());
    EXPECT_EQ(label.FontColor(), clPurple);

    // With the shell reporting a failure code, Visit clears Visited again; the click count stays
    // 3, so Visit does not fire OnClick.
    services.Shell.OpenResult.Code = SE_ERR_NOASSOC;
    label.Visit();
    EXPECT_FALSE(label.Visited());
    EXPECT_EQ(clicks, 3);
}

TEST(CursorGuard, NestedGuardsRestoreInReverseOrder)
{
    SetScreenCursor(crDefault);
    {
        // The guard is a shared handle: the busy cursor stays until the last copy is released, and
        // each nested guard restores what was there before it.
        auto outer = TCursorGuard::CursorBusy();
        EXPECT_EQ(ScreenCursor(), crHourGlass);
        {
            auto inner = TCursorGuard::CursorBusy();
            auto copy = inner;  // a second reference keeps it alive
            inner.reset();
            EXPECT_EQ(ScreenCursor(), crHourGlass);
        }
        EXPECT_EQ(ScreenCursor(), crHourGlass);
    }
    EXPECT_EQ(ScreenCursor(), crDefault);

    // Unwinding from an exception releases the guard and restores the cross cursor set before it.
    SetScreenCursor(Qt::CrossCursor);
    try {
        auto busy = TCursorGuard::CursorBusy();
        throw std::runtime_error("work failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ScreenCursor(), Qt::CrossCursor);
    SetScreenCursor(crDefault);
    // Once every guard is gone, no override cursor is left on Qt's cursor stack.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
