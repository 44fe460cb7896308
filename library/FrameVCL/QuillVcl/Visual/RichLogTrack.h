#pragma once
// TRichLogTrckbr: a small panel with a label and a track bar (0..5) that set
// the verbosity of a rich log.

#include "QuillVcl/Visual/RichLogUtils.h"

#include <QFrame>
#include <functional>

class QLabel;
class QSlider;
class TRichLog;

class TRichLogTrckbr : public QFrame {
    Q_OBJECT
public:
    explicit TRichLogTrckbr(QWidget* Parent = nullptr);

    std::function<void(QObject* Sender)> OnVerbChanged;

    QSlider* TrackBar() const { return FTrackBar; }
    QLabel* VerboLabel() const { return FLabel; }
    TRichLog* Log() const { return FLog; }
    // Stores the log; a log gets the track bar's position as its verbosity.
    void SetLog(TRichLog* Value);
    TLogVerb Verbosity() const;
    void SetVerbosity(TLogVerb Value);

private:
    void TrackChanged(int Position);

    TRichLog* FLog = nullptr;
    QLabel* FLabel = nullptr;
    QSlider* FTrackBar = nullptr;
    bool FCreating = true;
};
