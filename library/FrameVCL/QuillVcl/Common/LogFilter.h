#pragma once
// TLogVerbFilter: a label and a slider that set a log viewer's verbosity
// (QuillVcl/Common/LogViewer.h). Levels 1..6, or 0..6 with ShowDebugMsg.
// Main thread only.

#include <QPointer>
#include <QWidget>

#include "QuillCore/LogTypes.h"

class QLabel;
class QSlider;
class TLogViewer;

class TLogVerbFilter : public QWidget {
    Q_OBJECT
public:
    explicit TLogVerbFilter(QWidget* Owner = nullptr);

    TLogViewer* Log() const { return FLog; }
    // Shows the viewer's level and registers with the viewer.
    void SetLog(TLogViewer* Value);
    TLogVerbLvl Verbosity() const;
    void SetVerbosity(TLogVerbLvl Value);
    bool ShowDebugMsg() const { return FShowDebugMsg; }
    void SetShowDebugMsg(bool Value);

    QSlider* TrackBar() const { return FTrackBar; }
    QLabel* VerboLabel = nullptr;

private:
    void TrackBarChange();

    QPointer<TLogViewer> FLog;
    QSlider* FTrackBar = nullptr;
    bool FShowDebugMsg = false;
};
