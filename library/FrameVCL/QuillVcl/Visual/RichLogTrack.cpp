/*
 * Links a label and a 0..5 slider to a TRichLog. Each position change, from the user or from
 * SetVerbosity, reaches TrackChanged, which sets the log's verbosity, renames the label and fires
 * OnVerbChanged. SetLog copies the current position into a newly attached log.
 */
#include "QuillVcl/Visual/RichLogTrack.h"

#include "Platform/Errors.h"
#include "QuillVcl/Visual/RichLog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

TRichLogTrckbr::TRichLogTrckbr(QWidget* Parent) : QFrame(Parent)
{
    setFrameShape(QFrame::NoFrame);
    setMinimumWidth(260);
    setFixedHeight(27);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(3, 0, 3, 0);
    FLabel = new QLabel(this);
    FLabel->setAlignment(Qt::AlignCenter);
    FLabel->setToolTip(QStringLiteral("Log verbosity\r\nHide all messages below this level."));
    FLabel->setText(QStringLiteral("Log verbosity: ") + Verb2String(lvrInfos));
    FTrackBar = new QSlider(Qt::Horizontal, this);
    FTrackBar->setObjectName(QStringLiteral("VerbosityTrackbar"));
    // Six positions, one per TLogVerb value, so a position converts straight to a level.
    FTrackBar->setRange(0, 5);
    FTrackBar->setPageStep(1);
    FTrackBar->setTickPosition(QSlider::TicksBelow);
    FTrackBar->setToolTip(QStringLiteral("Hide all messages below this level"));
    // Starts at lvrInfos, the same default as TRichLog, with the label text set above to match.
    FTrackBar->setValue(lvrInfos);
    lay->addWidget(FLabel, 1);
    lay->addWidget(FTrackBar, 1);
    // Connected after the initial setValue, so building the panel calls no TrackChanged.
    connect(FTrackBar, &QSlider::valueChanged, this, &TRichLogTrckbr::TrackChanged);
    // Cleared last; TrackChanged ignores any change made before this point.
    FCreating = false;
}

void TRichLogTrckbr::SetLog(TRichLog* Value)
{
    FLog = Value;
    // Passing nullptr only detaches the log.
    if (FLog)
        FLog->SetVerbosityAsInt(FTrackBar->value());
}

TLogVerb TRichLogTrckbr::Verbosity() const { return TLogVerb(FTrackBar->value()); }

// QSlider emits valueChanged only when the value really changes, so setting the current level
// notifies nobody.
void TRichLogTrckbr::SetVerbosity(TLogVerb Value) { FTrackBar->setValue(int(Value)); }

void TRichLogTrckbr::TrackChanged(int Position)
{
    if (FCreating)
        return;
    // Precondition: a log must be attached before the position changes after construction.
    Assert(FLog != nullptr, QStringLiteral("No log assigned!"));
    FLog->SetVerbosityAsInt(Position);
    FLabel->setText(QStringLiteral("Log verbosity: ") + Verb2String(Position));
    if (OnVerbChanged)
        OnVerbChanged(this);
}
