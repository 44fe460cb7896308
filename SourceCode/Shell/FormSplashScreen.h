#pragma once
// TfrmSplash (frmSplash): the frameless, stay-on-top splash that fades in
// and out by window opacity while the start-up goes on. It sizes itself to
// its picture and frees itself when it has faded out or is clicked.
// Shown by ShowSplashScreen (uInitialization.h). Main thread only.

#include <QWidget>

class QLabel;
class QTimer;

class TfrmSplash : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSplash(QWidget* Owner = nullptr);

    // Raises when the picture cannot be loaded.
    void LoadPicture(const QString& FileName);
    // Shows the splash at opacity 40 centred on the primary work area, runs
    // one step and starts the 50 ms timer.
    void Start();
    // One fade step: in by FIncrement until 255, then out by 12; closes
    // below 90 on the way out.
    void TimerTick();

    QLabel* imgSplash = nullptr;
    QTimer* Timer = nullptr;
    int FCurrAlpha = 0;
    int FIncrement = 0;

protected:
    void mousePressEvent(QMouseEvent* Event) override;
};
