/*
 * Builds a verbosity control from a label and a slider and keeps it in step with one log viewer.
 * SetLog shows the viewer's level and registers this filter, so the viewer can push its later
 * changes back through SetVerbosity, which moves the slider with its signals blocked. Only a move
 * made by the user reaches TrackBarChange, which sets the viewer's level and repopulates it. The
 * slider's value is the level itself, so Verbosity reads it back unchanged.
 */
#include "QuillVcl/Common/LogFilter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

#include "QuillCore/LogRam.h"
#include "QuillVcl/Common/LogViewer.h"

namespace {
QString Caption(int Level) { return QStringLiteral("Verbosity: ") + Verbosity2String(TLogVerbLvl(Level)); }
}  // namespace

TLogVerbFilter::TLogVerbFilter(QWidget* Owner) : QWidget(Owner)
{
    setObjectName(QStringLiteral("LogVerbFilter"));
    setFixedSize(260, 27);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 0, 3, 0);
    VerboLabel = new QLabel(Caption(3), this);
    VerboLabel->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    VerboLabel->setToolTip(QStringLiteral("Log verbosity\n(Hide all messages below this level.)"));
    FTrackBar = new QSlider(Qt::Horizontal, this);
    FTrackBar->setObjectName(QStringLiteral("VerbosityTrackbar"));
    FTrackBar->setToolTip(QStringLiteral("Hide all messages below this level"));
    // The lowest level starts out unreachable; SetShowDebugMsg lowers the minimum to 0.
    FTrackBar->setRange(1, LogVerbLvlLast);
    FTrackBar->setPageStep(1);
    FTrackBar->setTickPosition(QSlider::TicksBelow);
    // Starts at 3 to match the label's first caption.
    FTrackBar->setValue(3);
    FTrackBar->setFixedWidth(120);
    layout->addWidget(VerboLabel, 1);
    layout->addWidget(FTrackBar);
    connect(FTrackBar, &QSlider::valueChanged, this, &TLogVerbFilter::TrackBarChange);
}

void TLogVerbFilter::SetLog(TLogViewer* Value)
{
    FLog = Value;
    // A null viewer is stored, but nothing is read or registered.
    if (!Value) return;
    SetVerbosity(Value->Verbosity());
    Value->RegisterVerbFilter(this);
}

TLogVerbLvl TLogVerbFilter::Verbosity() const { return TLogVerbLvl(FTrackBar->value()); }

void TLogVerbFilter::SetVerbosity(TLogVerbLvl Value)
{
    // Follows the viewer; only the user's moves change the viewer.
    const QSignalBlocker block(FTrackBar);
    FTrackBar->setValue(int(Value));
    VerboLabel->setText(Caption(FTrackBar->value()));
}

void TLogVerbFilter::SetShowDebugMsg(bool Value)
{
    FShowDebugMsg = Value;
    // If the slider shows 0 when the minimum goes back to 1, QSlider clamps the value and emits
    // valueChanged, so TrackBarChange sets the viewer to level 1.
    FTrackBar->setMinimum(Value ? 0 : 1);
}

void TLogVerbFilter::TrackBarChange()
{
    // FLog is a QPointer, so a deleted viewer also lands here; the slider has moved, but the label
    // keeps its old text.
    if (!FLog) return;
    FLog->SetVerbosity(TLogVerbLvl(FTrackBar->value()));
    VerboLabel->setText(Caption(FTrackBar->value()));
    FLog->Populate();
}
