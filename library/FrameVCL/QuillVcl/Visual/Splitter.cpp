/*
 * Finds the resizable neighbour of a splitter bar in its parent's box layouts and tracks a
 * left-button drag across the bar. The drag offset becomes that neighbour's fixed width or height.
 * A press sets FControl, FDownPos and FSplit. Each move computes a size through CalcSplitSize and
 * the OnCanResize hook, then either applies it at once or moves a drag line. Release applies the
 * last size, and FinishSizing clears FControl, the line and the application key filter.
 */
#include "QuillVcl/Visual/Splitter.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The box layout under Root that holds W, with W's index in it.
QBoxLayout* BoxOf(QLayout* Root, QWidget* W, int& Index)
{
    // Searches nested layouts depth first, and Index is written only when W is found. The result
    // is the layout holding W directly, so W inside a non-box layout gives nullptr.
    if (!Root) return nullptr;
    for (int i = 0; i < Root->count(); ++i) {
        QLayoutItem* item = Root->itemAt(i);
        if (item->widget() == W) {
            Index = i;
            return qobject_cast<QBoxLayout*>(Root);
        }
        if (QBoxLayout* inner = BoxOf(item->layout(), W, Index)) return inner;
    }
    return nullptr;
}

// The drag line: a patterned or dark bar over the parent, deaf to the mouse.
class TDragLine final : public QWidget {
public:
    TDragLine(QWidget* Parent, bool Pattern, QColor Second)
        : QWidget(Parent), FPattern(Pattern), FSecond(Second)
    {
        setObjectName(QStringLiteral("qt_splitter_dragline"));
        // The line never takes clicks or hover from the widgets it covers.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The pattern style lays a black dense pattern over the second colour; the plain style is
        // black at alpha 160.
        if (FPattern) {
            p.fillRect(rect(), FSecond);
            p.fillRect(rect(), QBrush(Qt::black, Qt::Dense4Pattern));
        } else {
            p.fillRect(rect(), QColor(0, 0, 0, 160));
        }
    }

private:
    bool FPattern;
    QColor FSecond;
};

}  // namespace

TBrixSplitter::TBrixSplitter(QWidget* Parent) : QWidget(Parent)
{
    // Starts FThickness wide; ApplySizePolicy then fixes that width for the default alLeft
    // alignment.
    resize(FThickness, 100);
    ApplySizePolicy();
    RequestAlign();
}

TBrixSplitter::~TBrixSplitter()
{
    // FKeyFilter tells whether the application-wide filter installed by mousePressEvent is still
    // in place.
    if (FKeyFilter) qApp->removeEventFilter(this);
    delete FLine;
}

void TBrixSplitter::SetAlign(TAlign Value)
{
    if (FAlign == Value) return;
    FAlign = Value;
    ApplySizePolicy();
    RequestAlign();
}

void TBrixSplitter::SetBeveled(bool Value)
{
    FBeveled = Value;
    update();
}

void TBrixSplitter::SetColor(const QColor& Value)
{
    FColor = Value;
    update();
}

void TBrixSplitter::SetMinSize(int Value) { FMinSize = qMax(1, Value); }

void TBrixSplitter::SetThickness(int Value)
{
    FThickness = qMax(1, Value);
    ApplySizePolicy();
}

void TBrixSplitter::SetCursor(const QCursor& Cursor)
{
    // Any cursor other than the two split cursors counts as the caller's own, and RequestAlign
    // then leaves it alone on later alignment changes.
    FOwnCursor = Cursor.shape() != Qt::SplitHCursor && Cursor.shape() != Qt::SplitVCursor;
    setCursor(Cursor);
    RequestAlign();
}

void TBrixSplitter::ApplySizePolicy()
{
    // Frees the size along the axis, which an earlier alignment may have fixed, before fixing the
    // thickness across it. For example, switching alTop to alLeft drops the fixed height of 3 and
    // fixes the width at 3.
    if (Vertical()) {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setFixedWidth(FThickness);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setFixedHeight(FThickness);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

void TBrixSplitter::RequestAlign()
{
    if (FOwnCursor) return;
    setCursor((FAlign == alTop || FAlign == alBottom) ? Qt::SplitVCursor : Qt::SplitHCursor);
}

QWidget* TBrixSplitter::FindControl() const
{
    QWidget* parent = parentWidget();
    if (!parent || !parent->layout()) return nullptr;
    int index = -1;
    QBoxLayout* box = BoxOf(parent->layout(), const_cast<TBrixSplitter*>(this), index);
    if (!box) return nullptr;
    // The layout must run along the splitter's axis: a vertical bar (alLeft, alRight) needs a
    // horizontal box.
    const bool horizontalBox = box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft;
    if (horizontalBox != Vertical()) return nullptr;

    // Just outside the bar on the side of its alignment.
    const QRect g = geometry();
    // For alLeft with geometry (100,0,3,400), the probe is (99,0), which a neighbour ending at x
    // 99 contains.
    QPoint probe;
    switch (FAlign) {
    case alTop: probe = QPoint(g.left(), g.top() - 1); break;
    case alBottom: probe = QPoint(g.left(), g.top() + g.height()); break;
    case alLeft: probe = QPoint(g.left() - 1, g.top()); break;
    case alRight: probe = QPoint(g.left() + g.width(), g.top()); break;
    default: return nullptr;
    }
    // Only the items directly before and after the splitter are candidates; the probe decides
    // which of them answers.
    for (int i : {index - 1, index + 1}) {
        if (i < 0 || i >= box->count()) continue;
        QWidget* w = box->itemAt(i)->widget();
        if (!w || w->isHidden() || !w->isEnabled()) continue;
        QRect r = w->geometry();
        // A collapsed control still answers on the splitter's side.
        if (r.width() <= 0) r = (FAlign == alLeft || FAlign == alTop) ? QRect(r.x() - 1, r.y(), 1, qMax(1, r.height()))
                                                                      : QRect(r.x(), r.y(), 1, qMax(1, r.height()));
        // A zero-height control gets a 1-pixel band in the same way: the row just above its top
        // for alLeft and alTop, its top row otherwise.
        if (r.height() <= 0) r = (FAlign == alLeft || FAlign == alTop) ? QRect(r.x(), r.y() - 1, r.width(), 1)
                                                                       : QRect(r.x(), r.y(), r.width(), 1);
        if (r.contains(probe)) return w;
    }
    return nullptr;
}

int TBrixSplitter::ControlSize(QWidget* Control) const
{
    return Vertical() ? Control->width() : Control->height();
}

void TBrixSplitter::CalcSplitSize(int X, int Y, int& NewSize, int& Split) const
{
    // Split is the mouse offset from the press point along the axis. For example, alLeft with
    // control width 200, a press at x 1 and a move to x 31 give Split 30 and NewSize 230; alRight
    // would give 170.
    Split = Vertical() ? X - FDownPos.x() : Y - FDownPos.y();
    const int size = ControlSize(FControl);
    const bool before = FAlign == alLeft || FAlign == alTop;
    NewSize = before ? size + Split : size - Split;
    // For example, MinSize 20, size 200, alLeft and Split -190 give NewSize 10, which becomes 20
    // with Split -180.
    if (NewSize < FMinSize) {
        // The line stays at the control's new edge.
        NewSize = FMinSize;
        Split = before ? NewSize - size : size - NewSize;
    }
}

bool TBrixSplitter::AskCanResize(int& NewSize)
{
    bool accept = true;
    // Accept starts true, so without a handler every size is accepted; the handler may also
    // rewrite NewSize.
    if (OnCanResize) OnCanResize(this, NewSize, accept);
    return accept;
}

bool TBrixSplitter::AcceptNewSize(int& NewSize)
{
    const bool accept = AskCanResize(NewSize);
    // Runs after the handler, so a size the handler brings to MinSize or below also snaps to 0 and
    // gives the control width or height 0.
    if (accept && FAutoSnap && NewSize <= FMinSize) NewSize = 0;
    return accept;
}

void TBrixSplitter::UpdateSize(int X, int Y) { CalcSplitSize(X, Y, FNewSize, FSplit); }

void TBrixSplitter::UpdateControlSize()
{
    // FOldSize starts at -1, so the first size always passes; an unchanged size neither resizes
    // nor raises OnMoved.
    if (FNewSize == FOldSize || !FControl) return;
    if (Vertical())
        FControl->setFixedWidth(FNewSize);
    else
        FControl->setFixedHeight(FNewSize);
    // Activating the parent's layout repositions the widgets now rather than on a later layout
    // pass.
    if (QWidget* parent = parentWidget())
        if (QLayout* l = parent->layout()) l->activate();
    update();
    if (OnMoved) OnMoved(this);
    FOldSize = FNewSize;
}

void TBrixSplitter::DrawLine()
{
    // The flag flips on every call, even without a line, so calls come in pairs: one hides the
    // line at its old offset, the next shows it at the current FSplit.
    FLineVisible = !FLineVisible;
    if (!FLine) return;
    if (FLineVisible) {
        const QPoint shift = Vertical() ? QPoint(FSplit, 0) : QPoint(0, FSplit);
        // The line is the splitter's own rectangle in parent coordinates, shifted by FSplit along
        // the axis.
        FLine->setGeometry(geometry().translated(shift));
        FLine->raise();
        FLine->show();
    } else {
        FLine->hide();
    }
}

void TBrixSplitter::FinishSizing()
{
    if (FControl) {
        // Hides a line still shown, as after Escape mid-drag, before deleting it.
        if (FLineVisible) DrawLine();
        FControl = nullptr;
        // FLine is a QPointer, so it reads nullptr after the delete and a later DrawLine only
        // flips the flag.
        delete FLine;
        if (FKeyFilter) qApp->removeEventFilter(this);
        FKeyFilter = false;
    }
    // Raised in addition to any OnMoved from UpdateControlSize, including after Escape, where no
    // size was applied.
    if (OnMoved) OnMoved(this);
}

void TBrixSplitter::mousePressEvent(QMouseEvent* Event)
{
    QWidget::mousePressEvent(Event);
    // A second press while a drag lasts is ignored.
    if (Event->button() != Qt::LeftButton || FControl) return;
    QWidget* control = FindControl();
    const QPoint at = Event->position().toPoint();
    // FDownPos is stored even when no control is found; every later offset is measured from it.
    FDownPos = at;
    if (!control) return;
    FControl = control;
    // At the press point Split is 0, so the line first appears on the splitter itself.
    UpdateSize(at.x(), at.y());
    if (FResizeStyle == rsLine || FResizeStyle == rsPattern) {
        FLine = new TDragLine(parentWidget(), FResizeStyle == rsPattern, QColor(Qt::white));
    }
    // The application-wide filter lets Escape reach eventFilter whichever widget has focus.
    qApp->installEventFilter(this);
    FKeyFilter = true;
    if (FResizeStyle == rsLine || FResizeStyle == rsPattern) DrawLine();
}

void TBrixSplitter::mouseMoveEvent(QMouseEvent* Event)
{
    QWidget::mouseMoveEvent(Event);
    if (!(Event->buttons() & Qt::LeftButton) || !FControl) return;
    const QPoint at = Event->position().toPoint();
    int newSize = 0, split = 0;
    CalcSplitSize(at.x(), at.y(), newSize, split);
    if (!AcceptNewSize(newSize)) return;
    const bool line = FResizeStyle == rsLine || FResizeStyle == rsPattern;
    // The first call hides the line at the old offset and the second shows it at the new one; a
    // refused size leaves the line where it was.
    if (line) DrawLine();
    FNewSize = newSize;
    FSplit = split;
    if (FResizeStyle == rsUpdate) UpdateControlSize();
    if (line) DrawLine();
}

void TBrixSplitter::mouseReleaseEvent(QMouseEvent* Event)
{
    QWidget::mouseReleaseEvent(Event);
    if (!FControl) return;
    if (FResizeStyle == rsLine || FResizeStyle == rsPattern) DrawLine();
    // For rsLine, rsPattern and rsNone, this applies the last accepted size. Under rsUpdate the
    // moves already applied it, and the FOldSize check skips it.
    UpdateControlSize();
    FinishSizing();
}

bool TBrixSplitter::eventFilter(QObject* Watched, QEvent* Event)
{
    // Escape ends the drag without applying FNewSize and is consumed; all other events pass on.
    if (FControl && Event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
        FinishSizing();
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

void TBrixSplitter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    // An invalid Color, as by default, falls back to the palette's button colour.
    p.fillRect(r, FColor.isValid() ? FColor : palette().color(QPalette::Button));
    if (FBeveled) {
        // The bevel rectangle overshoots the bar's ends by 2 pixels, so only its long sides show.
        // The light edge is drawn one pixel down-right and the dark edge one pixel up-left.
        QRect b = Vertical() ? r.adjusted(1, -2, -1, 2) : r.adjusted(-2, 1, 2, -1);
        p.setPen(palette().color(QPalette::Light));
        p.drawRect(b.translated(1, 1).adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::Dark));
        p.drawRect(b.translated(-1, -1).adjusted(0, 0, -1, -1));
    }
    // The painter is ended so it is no longer active when OnPaint runs.
    p.end();
    if (OnPaint) OnPaint(this);
}
