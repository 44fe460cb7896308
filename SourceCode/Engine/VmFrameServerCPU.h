#pragma once
// The system meter of the slideshow's ShowCPU setting: every 1500 ms it
// draws, in the top-left corner of the monitor's viewport on the desktop
// window, the average CPU load, the five programs using the most processor
// time, the memory load and the five programs with the most resident
// memory. Each frame first puts back the wallpaper pixels saved under the
// meter when it started, so the text never smears. Owned by the slideshow
// plug-in; main thread only.

#include "PluginBase.h"
#include "QuillVcl/Common/PowerSettings.h"
#include "QuillVcl/Common/ProcessList.h"

#include <QSize>
#include <memory>

class QTimer;

class TFrameServerCPU : public TFrameServer {
    Q_OBJECT
public:
    // The process list leaves out this program, unless in beta-tester mode.
    explicit TFrameServerCPU(TPluginBase* aPlugin);
    ~TFrameServerCPU() override;

    void Close() override;
    // Saves the wallpaper under the meter and runs the timer (the first
    // meter comes 1500 ms later).
    bool Start() override;
    void Stop() override;
    void DrawNextFrame() override;
    bool Running() const;

    // The meter's size for the drawing form's font.
    QSize MeterSize();

    std::unique_ptr<TBitmap> Buffer;  // nil while stopped
    QTimer* FrameTimer = nullptr;     // owned
    TCpuMonitor CpuMon;
    std::unique_ptr<TProcessListMonitor> ProcMon;
    // The CPU sample (tests replace it); -1 = failed read, frame skipped.
    std::function<int()> SampleCpu;
    // The process monitor's root (tests point it at a fake tree).
    void SetProcRoot(const QString& Root);
};
