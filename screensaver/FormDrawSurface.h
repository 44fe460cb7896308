#pragma once
// The full-screen show's window on one monitor: frameless, black, above
// every other window, blank cursor. It shows its surface picture (drawn by
// the screen-saver object, VmScreenSaverObj.h) and carries the rules that
// end the show: a key, mouse travel, a click. Created by SpawnForms
// (uSpawnForms.h), owned by the application. Main thread only.

#include "QuillVcl/Visual/AppDataForm.h"
#include "VmScreenSaverObj.h"

#include <QPoint>

class TfrmDrawSurface : public TQuillForm, public TSaverSurface {
    Q_OBJECT
public:
    explicit TfrmDrawSurface(QWidget* Owner = nullptr);
    ~TfrmDrawSurface() override;

    QSize SurfaceSize() const override { return size(); }
    void Present() override;

    // The exit rules.
    void FormKeyDown();
    void FormMouseMove(int X, int Y);
    void FormClick();
    void CloseScreenSaver();

    QPoint LastMousePos() const { return FLastMousePos; }

protected:
    void paintEvent(QPaintEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    QPoint FLastMousePos{-1, -1};
};
