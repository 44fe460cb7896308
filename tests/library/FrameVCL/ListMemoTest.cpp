/*
 * Exercises a list box, a memo and a group box widget: list editing, selection, cleaning, file
 * load and save, hover hints and right-click toggling; memo positions that count a line break as
 * two characters, search, line tools, paste, overwrite typing and the automatic scroll-bar policy;
 * and a group box whose title alone is drawn bold. ScopedRecordingServices records the tones
 * played, so refused operations can be checked as beeps without sound. Many tests run tables of
 * rows through one loop and tag each failure with the row's description. Tests that measure
 * geometry, hints or images show the widget and process events before they measure.
 */
#include <gtest/gtest.h>

#include "QuillVcl/Visual/GroupBox.h"
#include "QuillVcl/Visual/ListBox.h"
#include "QuillVcl/Visual/Memo.h"
#include "RecordingServices.h"
#include "support/ErrorOf.h"
#include "support/TestFiles.h"
#include "support/EventLimit.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The whole tone sequence a refused list operation plays; it is compared as one list, so any
// change in the beep fails the test.
const QList<ToneStep> kInvalidBeep = {{700, 50}, {0, 5}, {400, 110}};

// Builds "item 0" to "item 9", so at the start each item's text names its own index.
QStringList Ten()
{
    QStringList l;
    for (int i = 0; i < 10; ++i) l << QStringLiteral("item %1").arg(i);
    return l;
}

}  // namespace

/* ---------------------------------------------------------------- list box */

TEST(BrixListBox, DeleteSelected)
{
    ScopedRecordingServices services;
    TBrixListBox list;
    list.SetItems(Ten());
    list.DeleteSelected();
    // Nothing is selected, so DeleteSelected removes nothing.
    EXPECT_EQ(list.Count(), 10);  // nothing selected: a beep only
    ASSERT_EQ(services.Sound.Tones.size(), 1);
    EXPECT_EQ(services.Sound.Tones[0], kInvalidBeep);

    list.SetSelected(2, true);
    list.SetSelected(5, true);
    QList<TLBNotifications> events;
    list.OnContentChange = [&](QObject*, TLBNotifications c) { events << c; };
    list.DeleteSelected();
    EXPECT_EQ(list.Count(), 8);
    // Rows 2 and 5 are gone from items 0 to 9, so rows 1 to 4 now read items 1, 3, 4 and 6.
    EXPECT_EQ(list.Items().mid(1, 4), QStringList({"item 1", "item 3", "item 4", "item 6"}));
    EXPECT_EQ(list.SelectedItemI(), 2);  // the item now at the lowest deleted index
    EXPECT_EQ(list.SelectedItem(), QStringLiteral("item 3"));
    EXPECT_EQ(list.ItemIndex(), 2);
    // One lbDeleted is raised for each removed row, not one for each call.
    EXPECT_EQ(events, QList<TLBNotifications>({lbDeleted, lbDeleted}));

    // The Delete key does the same; freeing objects on request.
    QPointer<QObject> obj = new QObject;
    list.Add(QStringLiteral("with object"), obj);
    list.DeSelectAll();
    list.SelectLastItem();
    // Passing true also destroys the object attached to the row; the QPointer turns null once that
    // object is deleted.
    list.DeleteSelected(true);
    EXPECT_TRUE(obj.isNull());
    list.SelectFirstItem();
    // Item 0 is selected here, so the key removes it and item 1 moves to the top.
    QTest::keyClick(&list, Qt::Key_Delete);
    EXPECT_EQ(list.Item(0), QStringLiteral("item 1"));
}

TEST(BrixListBox, ContentEventsPerRow)
{
    TBrixListBox list;
    QList<TLBNotifications> events;
    list.OnContentChange = [&](QObject*, TLBNotifications c) { events << c; };
    list.Add(QStringLiteral("a"));
    list.Add(QStringLiteral("c"));
    list.Insert(1, QStringLiteral("b"));
    list.Delete(0);
    list.addItems({"d", "e"});
    // addItems with two strings raises lbAdded twice, one for each row, just as Add does.
    EXPECT_EQ(events, QList<TLBNotifications>({lbAdded, lbAdded, lbInserted, lbDeleted, lbAdded, lbAdded}));
}

TEST(BrixListBox, CleaningTable)
{
    struct Row {
        QStringList in;
        // A pointer to a cleaning member that returns how many rows it removed, so each row of the
        // table can pick a different member.
        int (TBrixListBox::*op)();
        QStringList out;
        int result;
        const char* what;
    } rows[] = {
        {{"a", "B", "A", "b", "c"}, &TBrixListBox::RemoveDuplicates, {"a", "B", "c"}, 2, "first occurrence kept, ASCII case ignored"},
        {{"x", "x", "x"}, &TBrixListBox::RemoveDuplicates, {"x"}, 2, "all equal"},
        {{"\u00e9", "\u00c9"}, &TBrixListBox::RemoveDuplicates, {"\u00e9", "\u00c9"}, 0, "only ASCII letters fold"},
        {{"a", " ", "  ", "", "b"}, &TBrixListBox::RemoveEmptyLines, {"a", "  ", "b"}, 2, "one space goes, two stay"},
    };
    for (const Row& r : rows) {
        TBrixListBox list;
        list.SetItems(r.in);
        // Calls the chosen member through the pointer; its result is the number of rows removed.
        EXPECT_EQ((list.*r.op)(), r.result) << r.what;
        EXPECT_EQ(list.Items(), r.out) << r.what;
    }
    TBrixListBox list;
    QObject o1, o2;
    list.Add(QStringLiteral("short"), &o1);
    list.Add(QStringLiteral("much longer"), &o2);
    list.Add(QStringLiteral(" \tpad\x01 "));
    // Only "much longer", at 11 characters, is over 8 and goes; the padded line has 7 characters
    // and stays.
    EXPECT_EQ(list.RemoveLongLines(8), 1);
    EXPECT_EQ(list.Object(0), &o1);  // objects travel with their items
    // Trim strips the space, the tab and the \x01 control character from both ends.
    list.Trim();
    EXPECT_EQ(list.Items(), QStringList({"short", "pad"}));
}

TEST(BrixListBox, SelectionMoveFind)
{
    TBrixListBox list;
    // An empty list gives an empty string.
    EXPECT_EQ(list.SelectedItemForce(), QString());
    list.SelectFirstItem();  // empty: nothing
    list.SetItems({"one", "Two", "three", "two"});
    // FindItem ignores case and returns the first match, "Two" at 1, not "two" at 3.
    EXPECT_EQ(list.FindItem(QStringLiteral("TWO")), 1);  // the first of two
    EXPECT_EQ(list.FindItem(QStringLiteral("four")), -1);
    EXPECT_EQ(list.SelectedItemI(), -1);
    // With no selection the first item is returned.
    EXPECT_EQ(list.SelectedItemForce(), QStringLiteral("one"));
    list.SelectItemSafe(99);  // clamped
    EXPECT_EQ(list.ItemIndex(), 3);
    // The item at 3 changes places with the one above it, and the current index follows it to 2.
    list.MoveUp();
    EXPECT_EQ(list.Items(), QStringList({"one", "Two", "two", "three"}));
    EXPECT_EQ(list.ItemIndex(), 2);
    list.SetItemIndex(0);
    list.MoveUp();  // at the top: nothing
    // From index 0, MoveDown exchanges "Two" and "one".
    list.MoveDown();
    EXPECT_EQ(list.Items(), QStringList({"Two", "one", "two", "three"}));
    list.DeSelectAll();
    list.SetSelected(0, true);
    list.SetSelected(3, true);
    EXPECT_EQ(list.SelCountEx(), 2);
    // Each selected item is followed by CRLF, the last one included.
    EXPECT_EQ(list.SelectedItems(), QStringLiteral("Two\r\nthree\r\n"));

    ScopedRecordingServices services;
    list.SetItemIndex(3);
    // At the last index SelectNext beeps once and does not move.
    list.SelectNext();  // no next item
    EXPECT_EQ(services.Sound.Tones.size(), 1);

    TBrixListBox other;
    // The first two items go to the other list, and two remain here.
    list.MoveItemsTo(&other, 2);
    EXPECT_EQ(other.Items(), QStringList({"Two", "one"}));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(ErrorOf([&] { list.MoveItemsTo(nullptr, 1); }), "Target ListBox cannot be nil!");
}

TEST(BrixListBox, SizesAndLimits)
{
    QWidget form;
    form.resize(400, 600);
    TBrixListBox list(&form);
    // ItemHeight is the row height that SetHeightAuto uses in its arithmetic.
    list.setProperty("ItemHeight", 16);
    list.SetItems({"a", "b", "c"});
    list.SetHeightAuto(50, &form);
    EXPECT_EQ(list.height(), 100);  // 54 raised to the minimum
    list.SetItems(Ten() + Ten());
    list.SetHeightAuto(50, &form);
    // Twenty rows are capped at ten; 50 % of 600 would allow 300, so the row cap wins.
    EXPECT_EQ(list.height(), 166);  // ten items at most
    list.SetHeightAuto(20, &form);
    // MaxHeight is a percentage of the form's height: 20 % of 600 is 120, under the ten-row height
    // of 166.
    EXPECT_EQ(list.height(), 120);  // 20 % of 600
    EXPECT_EQ(ErrorOf([&] { list.SetHeightAuto(0, &form); }), "MaxHeight must be greater than 0!");
    EXPECT_EQ(ErrorOf([&] { list.SetHeightAuto(50, nullptr); }), "SetHeightAuto requires a valid form reference!");

    form.show();
    // Adds the frame, the gap between outer and client height, so the client area is exactly 100
    // pixels.
    list.setFixedHeight(100 + list.height() - list.ClientHeight());
    QApplication::processEvents();
    ASSERT_EQ(list.ClientHeight(), 100);
    EXPECT_EQ(list.VisibleItems(), 5);
    list.SetItems(Ten());
    // Ten items with five visible: afterwards the list holds six, and "new" is last at index 5.
    list.AddLimit(QStringLiteral("new"));
    EXPECT_EQ(list.Count(), 6);
    EXPECT_EQ(list.Item(5), QStringLiteral("new"));
}

TEST(BrixListBox, LoadAndSaveFiles)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("list.txt");
    TBrixListBox list;
    list.SetItems({"caf\u00e9", "two"});
    list.SaveToFile(file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // "café" is not plain ASCII, so a UTF-8 BOM comes first; every line, the last included, ends
    // with CRLF.
    EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF" "caf\xC3\xA9\r\ntwo\r\n"));  // BOM only when needed
    f.close();
    list.SetItems({"plain"});
    list.SaveToFile(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Plain ASCII text is written without a BOM.
    EXPECT_EQ(f.readAll(), QByteArray("plain\r\n"));
    f.close();

    // LF, CRLF and a lone CR each end a line, and the final "d" with no break is still a line.
    WriteTestFile(dir.filePath("mixed.txt"), "a\nb\r\nc\rd");
    list.LoadFromFile(dir.filePath("mixed.txt"));
    EXPECT_EQ(list.Items(), QStringList({"a", "b", "c", "d"}));
    // The content holds NUL bytes, so LoadFromFile rejects it.
    WriteTestFile(dir.filePath("binary.bin"), QByteArray("MZ\0\0\x90\x01", 6));
    // A missing file, a binary file and a directory each leave the four loaded items in place.
    for (const QString& bad : {dir.filePath("missing.txt"), dir.filePath("binary.bin"), dir.path()}) {
        list.LoadFromFile(bad);  // nothing changes, nothing raises
        EXPECT_EQ(list.Count(), 4) << qPrintable(bad);
    }
}

TEST(BrixListBox, HintFollowsTheMouseAndRightClickToggles)
{
    QWidget form;
    TBrixListBox list(&form);
    list.resize(200, 200);
    list.SetItems({"first", "second"});
    list.SetHintPrefix(QStringLiteral("File: "));
    list.SetHintDefault(QStringLiteral("No file here"));
    form.show();
    // The second row's rectangle in viewport coordinates, used below for both hovering and right
    // clicks.
    const QRect r1 = list.visualItemRect(list.item(1));
    QTest::mouseMove(list.viewport(), r1.center());
    EXPECT_EQ(list.toolTip(), QStringLiteral("File: second"));
    // This point lies below both rows, so the default hint replaces the prefixed one.
    QTest::mouseMove(list.viewport(), QPoint(10, 190));
    EXPECT_EQ(list.toolTip(), QStringLiteral("No file here"));

    list.SelectItemSafe(0);
    // The right click adds row 1 to the selection, keeps row 0 and makes row 1 current.
    QTest::mouseClick(list.viewport(), Qt::RightButton, Qt::NoModifier, r1.center());
    EXPECT_TRUE(list.Selected(0));  // toggled, not replaced
    EXPECT_TRUE(list.Selected(1));
    EXPECT_EQ(list.ItemIndex(), 1);
    // A second right click on the same row takes it out of the selection.
    QTest::mouseClick(list.viewport(), Qt::RightButton, Qt::NoModifier, r1.center());
    EXPECT_FALSE(list.Selected(1));
}

/* -------------------------------------------------------------------- memo */

TEST(QuillMemo, PositionsCountLineBreaksAsTwo)
{
    TQuillMemo memo;
    memo.SetText(QStringLiteral("ab\r\ncd\nef"));
    // The lone LF is stored as CRLF.
    EXPECT_EQ(memo.Text(), QStringLiteral("ab\r\ncd\r\nef"));
    EXPECT_EQ(memo.LineCount(), 3);
    struct Row { int line; int charNo; } rows[] = {{0, 0}, {1, 4}, {2, 8}};
    for (const Row& r : rows) {
        EXPECT_EQ(memo.LineToCharNo(r.line), r.charNo) << r.line;
        // CharToLine is given one past each line start.
        EXPECT_EQ(memo.CharToLine(r.charNo + 1), r.line) << r.line;
    }
    EXPECT_EQ(memo.LineToCharNo(3), -1);
    memo.SelectLine(1);
    EXPECT_EQ(memo.SelStart(), 4);
    EXPECT_EQ(memo.SelLength(), 2);
    EXPECT_EQ(memo.SelText(), QStringLiteral("cd"));
    // Five characters from 1 are b, CR, LF, c and d.
    memo.SetSel(1, 5);  // across a line break
    EXPECT_EQ(memo.SelText(), QStringLiteral("b\r\ncd"));
    memo.MoveCaretToChar(9);
    EXPECT_EQ(memo.CurrentLine(), 2);
    EXPECT_EQ(memo.ConvertCaretToChar(), 9);
    // A point left of the text maps to character 0.
    EXPECT_EQ(memo.CursorToChar(QPoint(-1, 5)), 0);
    memo.SelectLine(7);  // outside: nothing
    // An out-of-range line leaves the caret where MoveCaretToChar put it, at 9.
    EXPECT_EQ(memo.SelStart(), 9);
}

TEST(QuillMemo, SearchWithAndWithoutWrap)
{
    TQuillMemo memo;
    memo.SetText(QStringLiteral("Alpha beta\r\nGamma ALPHA"));
    // Counting CRLF as two, "ALPHA" runs from 18 to the text's end at 23; each row names the
    // options, the caret mode, the selection before and the expected result.
    struct Row { int options; bool after; int selStartBefore; bool found; int selStart; int selLength; const char* what; } rows[] = {
        {soIgnoreCase | soWrap, false, 0, true, 18, 5, "next after the selection, case ignored"},
        {soIgnoreCase | soWrap, false, 18, true, 0, 5, "wraps to an earlier occurrence after the last"},
        {soIgnoreCase, false, 18, false, 18, 5, "no wrap, not from start: not found"},
        {0, false, 1, false, 1, 5, "case kept: ALPHA is not Alpha after position 1"},
        {soFromStart, false, 18, true, 0, 5, "from start"},
        {soIgnoreCase | soWrap, true, 0, true, 23, 0, "CursorAfterSearch: caret after the text"},
    };
    for (const Row& r : rows) {
        memo.SearchOptions = r.options;
        memo.SetCursorAfterSearch(r.after);
        // The five-character selection set first decides where the search starts, and a failed
        // search leaves it as it is.
        memo.SetSel(r.selStartBefore, 5);
        EXPECT_EQ(memo.Search(QStringLiteral("Alpha")), r.found) << r.what;
        EXPECT_EQ(memo.SelStart(), r.selStart) << r.what;
        EXPECT_EQ(memo.SelLength(), r.selLength) << r.what;
    }
}

TEST(QuillMemo, WordsAndLines)
{
    TQuillMemo memo;
    memo.SetText(QStringLiteral("one two\tthree\r\n\r\n four\u00a0five"));
    // Tab, line breaks and the no-break space all split words when counting: one, two, three,
    // four, five.
    EXPECT_EQ(memo.CountWords(), 5);
    // The blank line between the two text lines does not count.
    EXPECT_EQ(memo.CountNonEmptyLines(), 2);
    memo.MoveCaretToChar(5);  // on "two"
    EXPECT_EQ(memo.GetWordUnderCaret(), QStringLiteral("two\tthree"));  // only spaces separate
    memo.MoveCaretToChar(1);
    EXPECT_EQ(memo.SelectWordUnderCaret(), QStringLiteral("one"));
    EXPECT_EQ(memo.SelStart(), 0);
    EXPECT_EQ(memo.SelLength(), 3);
    memo.MoveCaretToChar(3);  // on a space
    // A space under the caret yields no word.
    EXPECT_EQ(memo.GetWordUnderCaret(), QString());
    memo.MoveCaretToChar(15);  // empty line
    EXPECT_EQ(memo.GetWordUnderCaret(), QString());
    EXPECT_EQ(memo.FindLine(QStringLiteral("ONE TWO\tTHREE")), 0);
    EXPECT_EQ(memo.FindLine(QStringLiteral("nothing")), -1);
}

TEST(QuillMemo, LineToolsTable)
{
    struct Row {
        QString in;
        // A std::function lets each row call a different member and check its return value inside
        // the lambda.
        std::function<void(TQuillMemo&)> op;
        QString out;
        const char* what;
    } rows[] = {
        {"a\r\nb\r\nc", [](TQuillMemo& m) { m.KeepFirstLines(3); }, "a\r\nb\r\nc", "3 of 3: nothing"},
        {"a\r\nb\r\nc\r\nd\r\ne", [](TQuillMemo& m) { m.KeepFirstLines(3); }, "a\r\nb\r\nc", "first 3 of 5"},
        {"a\r\nb", [](TQuillMemo& m) { m.KeepFirstLines(0); }, "a\r\nb", "0: nothing"},
        {"b\r\nA\r\nc", [](TQuillMemo& m) { m.SortLines(); }, "A\r\nb\r\nc", "sort ignores case"},
        {"x\r\nX\r\ny", [](TQuillMemo& m) { EXPECT_EQ(m.RemoveDuplicates(), 1); }, "x\r\ny", "duplicates"},
        {"a\r\n\r\nb\r\n", [](TQuillMemo& m) { m.RemoveEmptyLines(); }, "a\r\nb\r\n", "empty lines; the trailing break stays"},
        {" a \r\n  \r\nb", [](TQuillMemo& m) { m.RemoveEmptyLinesEx(); }, "a\r\nb", "trim then empty lines"},
        {"a\r\nb\r\n", [](TQuillMemo& m) { m.RemoveLastEmptyLine(); }, "a\r\nb", "trailing break"},
        {"spam here\r\nok\r\nSPAM", [](TQuillMemo& m) { EXPECT_EQ(m.RemoveLines("spam", true), 2); }, "ok", "partial match"},
        {"spam here\r\nok\r\nSPAM", [](TQuillMemo& m) { EXPECT_EQ(m.RemoveLines("spam", false), 1); }, "spam here\r\nok", "whole line"},
        {"keep 1\r\nno\r\nKEEP 2", [](TQuillMemo& m) { EXPECT_EQ(m.KeepLines("keep"), 1); }, "keep 1\r\nKEEP 2", "keep lines"},
        {"a\r\nb\r\nc", [](TQuillMemo& m) { m.SwapLines(0, 2); }, "c\r\nb\r\na", "swap"},
        {"a\r\nb", [](TQuillMemo& m) { m.SwapLines(0, 5); }, "a\r\nb", "swap out of range"},
        {"a", [](TQuillMemo& m) { m.AddSeparator(); }, "a\r\n\r\n____________________\r\n", "separator"},
        {"", [](TQuillMemo& m) { m.AddEntry("n=", 5); m.AddInteger(7); }, "n=5\r\n7", "entries"},
    };
    for (const Row& r : rows) {
        TQuillMemo memo;
        memo.SetText(r.in);
        r.op(memo);
        EXPECT_EQ(memo.Text(), r.out) << r.what;
    }
    TQuillMemo memo;
    memo.SetText(QStringLiteral("one\r\ntwo\r\nthree"));
    memo.MoveCaretToChar(6);  // line 1
    memo.LineDown();
    EXPECT_EQ(memo.Text(), QStringLiteral("one\r\nthree\r\ntwo"));
    EXPECT_EQ(memo.CurrentLine(), 2);  // the caret follows the moved line
    memo.LineUp();
    memo.LineUp();
    EXPECT_EQ(memo.Text(), QStringLiteral("two\r\none\r\nthree"));
    EXPECT_EQ(memo.CurrentLine(), 0);
    memo.LineUp();  // line 0: nothing
    EXPECT_EQ(memo.Text(), QStringLiteral("two\r\none\r\nthree"));
    // Randomize shuffles the lines, so only the set of lines is checked, after sorting.
    memo.Randomize();
    QStringList sorted = memo.Lines();
    sorted.sort();
    EXPECT_EQ(sorted, QStringList({"one", "three", "two"}));
}

TEST(QuillMemo, PasteMakesCrLfAndOverwriteMode)
{
    TQuillMemo memo;
    memo.SetText(QStringLiteral("start"));
    memo.MoveCaretToChar(5);
    QApplication::clipboard()->setText(QStringLiteral("\none\ntwo\rthree"));
    // Pasted LF and lone CR both become CRLF, the leading LF included.
    memo.paste();
    EXPECT_EQ(memo.Text(), QStringLiteral("start\r\none\r\ntwo\r\nthree"));

    memo.SetText(QStringLiteral("abcd"));
    memo.MoveCaretToChar(1);
    // Insert switches the memo from insert to overwrite mode.
    QTest::keyClick(&memo, Qt::Key_Insert);
    EXPECT_EQ(memo.TypeMode(), tmOverwrite);
    QTest::keyClicks(&memo, QStringLiteral("XY"));
    // X and Y replace b and c in overwrite mode.
    EXPECT_EQ(memo.Text(), QStringLiteral("aXYd"));
    QTest::keyClick(&memo, Qt::Key_Insert);
    // Insert mode is back, so Z is inserted before d and nothing is replaced.
    QTest::keyClicks(&memo, QStringLiteral("Z"));
    EXPECT_EQ(memo.Text(), QStringLiteral("aXYZd"));
    QTest::keyClick(&memo, Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A selects all five characters.
    EXPECT_EQ(memo.SelLength(), 5);
}

TEST(QuillMemo, AutoScrollBarsShowTheBarOnlyForLongText)
{
    TQuillMemo memo;
    memo.resize(240, 120);
    memo.show();
    // The window must be exposed first so the viewport has its real height when the policy is
    // judged.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo, kEventLimitMs));
    QStringList many;
    for (int i = 0; i < 60; ++i) many << QStringLiteral("line %1").arg(i);
    struct Case {
        const char* Name;
        bool Auto;
        QString Text;
        Qt::ScrollBarPolicy Want;
    };
    // The cases run in order on one memo; each starts from the state the one before it left.
    const Case cases[] = {
        {"off: the policy is left alone", false, many.join('\n'), Qt::ScrollBarAsNeeded},
        {"on with a long text: shown", true, many.join('\n'), Qt::ScrollBarAlwaysOn},
        {"the text shrinks: hidden", true, QStringLiteral("one line"), Qt::ScrollBarAlwaysOff},
        {"the text grows again: shown", true, many.join('\n'), Qt::ScrollBarAlwaysOn},
    };
    // Events are processed after each change so the policy is updated before it is read.
    for (const Case& c : cases) {
        memo.SetAutoScrollBars(c.Auto);
        memo.SetText(c.Text);
        QApplication::processEvents();
        EXPECT_EQ(memo.verticalScrollBarPolicy(), c.Want) << c.Name;
    }
    // Typing past the view shows the bar without a SetText.
    memo.SetText(QStringLiteral("x"));
    QApplication::processEvents();
    memo.moveCursor(QTextCursor::End);
    // Forty Return presses push the text past the view's height.
    for (int i = 0; i < 40; ++i) QTest::keyClick(&memo, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(memo.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << "typed lines";
}

TEST(QuillMemo, LoadFromFile)
{
    QTemporaryDir dir;
    WriteTestFile(dir.filePath("t.txt"), "l1\r\nl2\n");
    TQuillMemo memo;
    // Mixed CRLF and LF endings load as two lines; the final line break adds no empty line.
    EXPECT_TRUE(memo.LoadFromFile(dir.filePath("t.txt")));
    EXPECT_EQ(memo.Lines(), QStringList({"l1", "l2"}));
    // A failed load returns false and keeps the two lines already loaded.
    EXPECT_FALSE(memo.LoadFromFile(dir.filePath("none.txt")));
    EXPECT_EQ(memo.LineCount(), 2);
}

/* --------------------------------------------------------------- group box */

TEST(BrixGroupBox, OnlyTheTitleIsBold)
{
    QWidget form;
    TBrixGroupBox bold(QStringLiteral("Wallpaper"), &form);
    TBrixGroupBox plainOfOurs(QStringLiteral("Wallpaper"), &form);
    QGroupBox platform(QStringLiteral("Wallpaper"), &form);
    QLabel child(QStringLiteral("inside"), &bold);
    for (QGroupBox* b : {static_cast<QGroupBox*>(&bold), static_cast<QGroupBox*>(&plainOfOurs), &platform})
        b->resize(160, 60);
    EXPECT_TRUE(bold.BoldCaption());
    plainOfOurs.SetBoldCaption(false);
    EXPECT_FALSE(child.font().bold());  // children keep the box's font
    EXPECT_FALSE(bold.font().bold());
    // Images of all three boxes at the same 160 by 60 size, so they can be compared pixel for
    // pixel.
    const QImage a = bold.grab().toImage(), b = plainOfOurs.grab().toImage(), c = platform.grab().toImage();
    // The title lies in the top 20-pixel strip, so only there may bold and plain differ.
    EXPECT_NE(a.copy(0, 0, 160, 20), b.copy(0, 0, 160, 20));  // the title differs
    EXPECT_EQ(b, c);  // BoldCaption off draws as the platform's box
}
