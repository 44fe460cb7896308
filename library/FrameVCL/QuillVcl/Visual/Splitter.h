#pragma once
// TBrixSplitter: the bar between two controls of a box layout that the user
// drags to resize the control beside it. The control it resizes is its
// layout neighbour on the side of its alignment (the item before it for
// alLeft / alTop, the item after it for alRight / alBottom) when that
// neighbour is a visible, enabled widget of a layout on the splitter's axis.
// The size it sets has a lower limit (MinSize, with AutoSnap to 0) and no
// upper one; it becomes the neighbour's fixed width or height.
//
// While dragging, rsUpdate resizes at once; rsLine and rsPattern draw a drag
// line over the parent and resize on release. Escape ends a drag without
// resizing (a key filter on the application while the drag lasts).
// Main thread only.

#include "Vcl/Classes.h"

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TResizeStyle { rsNone, rsLine, rsUpdate, rsPattern };

// May change NewSize or refuse it (Accept starts true).
using TCanResizeEvent = std::function<void(QObject* Sender, int& NewSize, bool& Accept)>;

class TBrixSplitter : public QWidget {
    Q_OBJECT
public:
    explicit TBrixSplitter(QWidget* Parent = nullptr);
    ~TBrixSplitter() override;

    TAlign Align() const { return FAlign; }
    // Left or right aligned: a vertical bar that resizes widths.
    bool Vertical() const { return FAlign == alLeft || FAlign == alRight; }
    void SetAlign(TAlign Value);
    bool AutoSnap() const { return FAutoSnap; }
    void SetAutoSnap(bool Value) { FAutoSnap = Value; }
    bool Beveled() const { return FBeveled; }
    void SetBeveled(bool Value);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& Value);
    // Below 1 becomes 1.
    int MinSize() const { return FMinSize; }
    void SetMinSize(int Value);
    TResizeStyle ResizeStyle() const { return FResizeStyle; }
    void SetResizeStyle(TResizeStyle Value) { FResizeStyle = Value; }
    // Thickness of the bar across its axis (3 by default).
    int Thickness() const { return FThickness; }
    void SetThickness(int Value);
    // A cursor of the caller's own; the split cursors follow the alignment otherwise.
    void SetCursor(const QCursor& Cursor);

    // The control a drag would resize now; nullptr when there is none.
    QWidget* FindControl() const;
    // The control being resized (only while dragging).
    QWidget* Control() const { return FControl; }
    bool Dragging() const { return FControl != nullptr; }
    // The drag line over the parent (rsLine, rsPattern), shown while drawn.
    QWidget* DragLine() const { return FLine; }

    TCanResizeEvent OnCanResize;
    TNotifyEvent OnMoved;
    TNotifyEvent OnPaint;

protected:
    bool AskCanResize(int& NewSize);
    virtual bool AcceptNewSize(int& NewSize);
    virtual void FinishSizing();
    void RequestAlign();

    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    int ControlSize(QWidget* Control) const;
    void CalcSplitSize(int X, int Y, int& NewSize, int& Split) const;
    void UpdateSize(int X, int Y);
    void UpdateControlSize();
    void DrawLine();
    void ApplySizePolicy();

    TAlign FAlign = alLeft;
    bool FAutoSnap = true;
    bool FBeveled = false;
    QColor FColor;
    QPointer<QWidget> FControl;
    QPoint FDownPos;
    bool FLineVisible = false;
    QPointer<QWidget> FLine;
    int FMinSize = 1;
    int FNewSize = 0;
    int FOldSize = -1;
    TResizeStyle FResizeStyle = rsUpdate;
    int FSplit = 0;
    int FThickness = 3;
    bool FOwnCursor = false;
    bool FKeyFilter = false;
};
