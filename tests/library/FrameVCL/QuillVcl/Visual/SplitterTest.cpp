/*
 * Exercises the splitter inside a real laid-out window, driven by synthetic mouse and key events
 * through QTest. SplitForm places a 100 px control, the splitter and a stretching client in a box
 * layout whose order follows the alignment. Its helpers read the control's size and near edge
 * along whichever axis the splitter works on. The table-driven drag test checks size, edge
 * movement, drag-line visibility, Escape, OnCanResize refusal and OnMoved together for each case.
 * Further tests follow rsUpdate step by step and cover each situation where no neighbour can be
 * resized.
 */
#include <gtest/gtest.h>

#include "QuillVcl/Visual/Splitter.h"

#include <QBoxLayout>
#include <QTest>
#include <QWidget>
#include <memory>

namespace {

// A fixed-size window with a box layout: the resized control (100 px along
// the axis), the splitter and a stretching client, ordered by the alignment.
struct SplitForm {
    QWidget Form;
    QWidget* Control = nullptr;
    QWidget* Client = nullptr;
    TBrixSplitter* Splitter = nullptr;

    SplitForm(TAlign Align, bool WithControl = true)
    {
        Form.setFixedSize(400, 300);
        // Left and right splitters divide the width, so the layout runs horizontally; top and
        // bottom ones get a vertical layout.
        const bool vertical = Align == alLeft || Align == alRight;
        auto* box = new QBoxLayout(vertical ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, &Form);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        Splitter = new TBrixSplitter(&Form);
        Splitter->SetAlign(Align);
        Client = new QWidget(&Form);
        if (WithControl) {
            Control = new QWidget(&Form);
            if (vertical)
                Control->setFixedWidth(100);
            else
                Control->setFixedHeight(100);
        }
        // For left and top the control comes before the splitter and the client after it; for
        // right and bottom the order flips, so the control is always the neighbour on the
        // splitter's aligned side.
        const bool before = Align == alLeft || Align == alTop;
        if (before && Control) box->addWidget(Control);
        if (!before) box->addWidget(Client, 1);
        box->addWidget(Splitter);
        if (before) box->addWidget(Client, 1);
        if (!before && Control) box->addWidget(Control);
        Form.show();
        // Activating the layout now gives the widgets their geometry before any test reads Edge or
        // Size.
        box->activate();
    }

    // Both helpers need a control; NothingToResize guards its calls when it built the form without
    // one.
    int Size() const { return Splitter->Vertical() ? Control->width() : Control->height(); }
    int Edge() const { return Splitter->Vertical() ? Control->x() : Control->y(); }
    // The press point sits 1 px into the 3 px thick splitter and 5 px across it, so Along(d) is
    // that point moved d pixels along the drag axis.
    QPoint Along(int d) const { return Splitter->Vertical() ? QPoint(1 + d, 5) : QPoint(5, 1 + d); }
};

}  // namespace

TEST(Splitter, NewSplitterDefaults)
{
    // A new splitter is left-aligned and 3 px wide, with a horizontal split cursor.
    TBrixSplitter s;
    EXPECT_EQ(s.Align(), alLeft);
    EXPECT_TRUE(s.AutoSnap());
    EXPECT_FALSE(s.Beveled());
    EXPECT_EQ(s.MinSize(), 1);
    EXPECT_EQ(s.ResizeStyle(), rsUpdate);
    EXPECT_EQ(s.width(), 3);
    EXPECT_EQ(s.cursor().shape(), Qt::SplitHCursor);
    // Switching to a horizontal alignment swaps both the cursor and the 3 px thickness onto the
    // height.
    s.SetAlign(alBottom);
    EXPECT_EQ(s.cursor().shape(), Qt::SplitVCursor);
    EXPECT_EQ(s.height(), 3);
    s.SetCursor(Qt::PointingHandCursor);  // the caller's own stays
    s.SetAlign(alLeft);
    EXPECT_EQ(s.cursor().shape(), Qt::PointingHandCursor);
    // A minimum of zero is raised to 1.
    s.SetMinSize(0);
    EXPECT_EQ(s.MinSize(), 1);
}

TEST(Splitter, Drags)
{
    struct Case {
        const char* What;
        TAlign Align;
        TResizeStyle Style;
        int MinSize;
        bool AutoSnap;
        int Move;         // mouse travel along the axis, in pixels
        bool Refuse;      // OnCanResize refuses every size
        bool Escape;      // Escape before the release
        int WantSize;     // the control's size afterwards
        int WantEdgeShift;// how far the control's near edge moved (left or top)
    };
    // Worked numbers, with the control starting at 100 px: moving a left splitter 40 px gives 140;
    // -70 against MinSize 30 lands exactly on 30, which AutoSnap collapses to 0, while without
    // AutoSnap -150 stops at 30. Right and bottom controls grow toward the splitter, so their near
    // edge shifts by the same amount: bottom moved 500 down shrinks 100 to 30 and moves the top
    // edge 70 down. The left +250 case reaches 350 inside the 400 px form, so no maximum stops it
    // short of that.
    const Case cases[] = {
        {"left, rsUpdate, 40 right widens by 40", alLeft, rsUpdate, 1, true, 40, false, false, 140, 0},
        {"left, MinSize 30 with AutoSnap: 0 wide", alLeft, rsUpdate, 30, true, -150, false, false, 0, 0},
        {"left, MinSize 30 without AutoSnap: 30 wide", alLeft, rsUpdate, 30, false, -150, false, false, 30, 0},
        {"left, exactly MinSize with AutoSnap snaps", alLeft, rsUpdate, 30, true, -70, false, false, 0, 0},
        {"left, no upper limit", alLeft, rsUpdate, 1, true, 250, false, false, 350, 0},
        {"right moved 20 left: 20 wider, left edge 20 left", alRight, rsUpdate, 1, true, -20, false, false, 120, -20},
        {"right, rsLine: applied at release", alRight, rsLine, 1, true, -20, false, false, 120, -20},
        {"top, rsPattern 30 down", alTop, rsPattern, 1, true, 30, false, false, 130, 0},
        {"bottom 25 up: 25 higher, top 25 up", alBottom, rsUpdate, 1, true, -25, false, false, 125, -25},
        {"bottom, MinSize 30 without AutoSnap", alBottom, rsUpdate, 30, false, 500, false, false, 30, 70},
        {"Escape during rsLine keeps the size", alLeft, rsLine, 1, true, 40, false, true, 100, 0},
        {"Escape during rsPattern keeps the size", alTop, rsPattern, 1, true, -40, false, true, 100, 0},
        {"refusing OnCanResize during rsUpdate keeps the size", alLeft, rsUpdate, 1, true, 40, true, false, 100, 0},
        {"refusing OnCanResize during rsLine keeps the size", alRight, rsLine, 1, true, -30, true, false, 100, 0},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh form so no state from an earlier drag carries over.
        SplitForm f(c.Align);
        f.Splitter->SetMinSize(c.MinSize);
        f.Splitter->SetAutoSnap(c.AutoSnap);
        f.Splitter->SetResizeStyle(c.Style);
        // The handler sets Accept to false for every proposed size, so neither live nor
        // release-time resizing may apply.
        if (c.Refuse) f.Splitter->OnCanResize = [](QObject*, int&, bool& Accept) { Accept = false; };
        const int edge = f.Edge();
        int moved = 0;
        f.Splitter->OnMoved = [&](QObject*) { ++moved; };

        QTest::mousePress(f.Splitter, Qt::LeftButton, {}, f.Along(0));
        // Read right after the press: a drag must start whenever there is a neighbour to resize.
        const bool dragging = f.Splitter->Dragging();
        QTest::mouseMove(f.Splitter, f.Along(c.Move));
        // Only the line and pattern styles should show a drag line while the mouse moves.
        const bool lineShown = f.Splitter->DragLine() && f.Splitter->DragLine()->isVisible();
        if (c.Escape) QTest::keyClick(&f.Form, Qt::Key_Escape);
        const bool lineAfterEscape = f.Splitter->DragLine() && f.Splitter->DragLine()->isVisible();
        // Without Escape the release comes back at the press offset, so the expected size rests on
        // the travel of the move; with Escape it comes at the moved point, so a changed size there
        // would have come from the release.
        QTest::mouseRelease(f.Splitter, Qt::LeftButton, {}, f.Along(c.Escape ? c.Move : 0));
        const bool lineStyle = c.Style == rsLine || c.Style == rsPattern;

        // All checks are folded into one expectation so a failing case prints its name and every
        // measured value together. After release no drag runs, the drag line is gone, and OnMoved
        // has fired at least once even when Escape or OnCanResize kept the size.
        EXPECT_TRUE(dragging && f.Size() == c.WantSize && f.Edge() - edge == c.WantEdgeShift &&
                    lineShown == lineStyle && !(c.Escape && lineAfterEscape) && !f.Splitter->Dragging() &&
                    f.Splitter->DragLine() == nullptr && moved >= 1)
            << c.What << ": dragging " << dragging << ", size " << f.Size() << ", edge shift " << f.Edge() - edge
            << ", line shown " << lineShown << ", line after Escape " << lineAfterEscape << ", moved " << moved;
    }
}

TEST(Splitter, RsUpdateFollowsTheMouseAndReleaseMovesTwice)
{
    SplitForm f(alLeft);
    int moved = 0;
    f.Splitter->OnMoved = [&](QObject*) { ++moved; };
    QTest::mousePress(f.Splitter, Qt::LeftButton, {}, f.Along(0));
    QTest::mouseMove(f.Splitter, f.Along(10));
    EXPECT_EQ(f.Control->width(), 110);  // applied during the drag
    // The splitter moved with the control: the mouse is 5 px past its grip.
    QTest::mouseMove(f.Splitter, f.Along(5));
    EXPECT_EQ(f.Control->width(), 115);
    // Resetting the counter isolates what the release itself fires.
    moved = 0;
    QTest::mouseRelease(f.Splitter, Qt::LeftButton, {}, f.Along(0));
    EXPECT_EQ(f.Control->width(), 115);
    EXPECT_EQ(moved, 1);  // the size was applied already: only the stop
}

TEST(Splitter, NothingToResize)
{
    struct Case {
        const char* What;
        TAlign Align;
        std::function<void(SplitForm&)> Setup;
    };
    const Case cases[] = {
        {"no neighbour on its side", alLeft, [](SplitForm&) {}},
        {"neighbour hidden", alLeft, [](SplitForm& f) { f.Control->hide(); }},
        {"neighbour disabled", alRight, [](SplitForm& f) { f.Control->setEnabled(false); }},
        {"no layout at all", alTop, [](SplitForm& f) { f.Splitter->setParent(nullptr); f.Splitter->show(); }},
        {"layout on the other axis", alTop, [](SplitForm& f) { f.Splitter->SetAlign(alLeft); }},
    };
    for (const Case& c : cases) {
        // Only the first case builds the form without a control, leaving the splitter with no
        // neighbour on its side.
        SplitForm f(c.Align, std::string(c.What) != "no neighbour on its side");
        c.Setup(f);
        // With no control both sizes read as 0, so the comparison below still holds.
        const int before = f.Control ? f.Size() : 0;
        int moved = 0;
        f.Splitter->OnMoved = [&](QObject*) { ++moved; };
        // The press at (1, 1) lies inside the 3 px splitter whichever axis it works on, since one
        // case changes the alignment.
        QTest::mousePress(f.Splitter, Qt::LeftButton, {}, QPoint(1, 1));
        const bool dragging = f.Splitter->Dragging();
        QTest::mouseMove(f.Splitter, QPoint(40, 40));
        QTest::mouseRelease(f.Splitter, Qt::LeftButton, {}, QPoint(40, 40));
        const int after = f.Control ? f.Size() : 0;
        // Each case must refuse to start a drag, leave the size unchanged and fire no OnMoved.
        EXPECT_TRUE(!dragging && before == after && moved == 0)
            << c.What << ": dragging " << dragging << ", size " << before << " -> " << after << ", moved " << moved;
        // The splitter detached from the form is not destroyed along with the form, so the case
        // frees it here.
        if (!f.Splitter->parent()) delete f.Splitter;
    }
}
