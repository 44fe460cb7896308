/*
 * Draws a system meter over the viewport on a timer. Start sizes Buffer with MeterSize, saves the
 * background under the meter into it, then starts the timer. The timer's timeout goes to the
 * inherited OnTimer. DrawNextFrame samples the CPU and process monitors, draws the text on a fresh
 * copy of that saved background, and puts the result on the form at the viewport's top-left. Stop
 * drops Buffer, and DrawNextFrame returns early while Buffer is null, so frames appear only
 * between Start and Stop. SetProcRoot swaps the process monitor for one reading another root and
 * keeps its exclusion name.
 */
#include "VmFrameServerCPU.h"

#include "QuillCore.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Common/SystemInfo.h"
#include "QuillVcl/Graph/ShadowText.h"
#include "VmDrawingForm.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <climits>

namespace {

constexpr int kIntervalMs = 1500;
constexpr int kHeadSize = 19;
constexpr int kListSize = 14;
constexpr TColor kShadow = 0x202020;
constexpr TColor kHeadColor = 0x0000FF;  // red
constexpr TColor kListColor = 0x00FFFF;  // yellow

// Takes the file-name part of the first command-line argument, or of the application file path
// when there are no arguments, so the process list can leave this program out by name.
QString OwnProgramName()
{
    const QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        return QFileInfo(args.first()).fileName();
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

}  // namespace

TFrameServerCPU::TFrameServerCPU(TPluginBase* aPlugin) : TFrameServer(aPlugin)
{
    FrameCount = UINT_MAX;
    ProcMon = std::make_unique<TProcessListMonitor>();
    // The exclusion also applies when AppData is null, because the test then fails as a whole.
    if (!(AppData && AppData->BetaTesterMode()))
        ProcMon->ExcludeName = OwnProgramName();
    // Captures this, so the sampler must not be called after the server is destroyed.
    SampleCpu = [this] { return CpuMon.GetCpuUsage(); };
    FrameTimer = new QTimer();
    FrameTimer->setInterval(kIntervalMs);
    // The timer has no parent and is deleted in the destructor; the lambda passes the timer itself
    // on to OnTimer.
    connect(FrameTimer, &QTimer::timeout, this, [this] { OnTimer(FrameTimer); });
}

TFrameServerCPU::~TFrameServerCPU()
{
    // Close runs Stop, so the timer is stopped and Buffer released before the timer is freed.
    Close();
    delete FrameTimer;
}

void TFrameServerCPU::SetProcRoot(const QString& Root)
{
    // A new monitor starts without an exclusion name, so the old one is copied across; the old
    // monitor's samples go with it.
    const QString exclude = ProcMon->ExcludeName;
    ProcMon = std::make_unique<TProcessListMonitor>(Root);
    ProcMon->ExcludeName = exclude;
}

void TFrameServerCPU::Close()
{
    Stop();
}

bool TFrameServerCPU::Running() const
{
    return FrameTimer && FrameTimer->isActive();
}

// Measures on the form's canvas at both font sizes and restores its font afterwards. Width is the
// wider sample plus 26 px. Height is two headings, 11 list rows and 18 px; for example, with
// heading 25 px and row 18 px this gives 50 + 198 + 18 = 266.
QSize TFrameServerCPU::MeterSize()
{
    TDrawingForm* form = Parent->DrawingForm();
    TCanvas& c = form->Canvas();
    const TFont old = c.Font;
    c.Font.Size = kHeadSize;
    const QSize a = c.TextExtent(QStringLiteral("CPU: 100%"));
    c.Font.Size = kListSize;
    const QSize b = c.TextExtent(QStringLiteral("  applicationhost   2048.0 MB"));
    c.Font = old;
    return QSize(std::max(a.width(), b.width()) + 26, 2 * a.height() + 11 * b.height() + 18);
}

bool TFrameServerCPU::Start()
{
    // The base result is returned even when there is no form; then no buffer is made and the timer
    // is not started.
    const bool result = TFrameServer::Start();
    TDrawingForm* form = Parent->DrawingForm();
    if (!form)
        return result;
    const QSize size = MeterSize();
    // Keeps an existing Buffer and only resizes it to the current meter size.
    if (!Buffer)
        Buffer = std::make_unique<TBitmap>();
    Buffer->SetSize(size.width(), size.height());
    // The background is the viewport's picture as drawn (overlays on it):
    // the window may not show it yet while the server still reads an
    // earlier drawing of that part.
    const QRect& vp = Parent->ViewPortRect();
    if (const TBitmap* shown = Parent->ViewportBMP(); shown && !shown->Empty())
        Buffer->Canvas().CopyRect(QRect(QPoint(0, 0), size), shown->Image(), QRect(QPoint(0, 0), size));
    else
        Buffer->Canvas().CopyRect(QRect(QPoint(0, 0), size), *form->Canvas().Target(), QRect(vp.topLeft(), size));
    // The timer starts only after the background is saved, so every frame has one to draw on.
    FrameTimer->start();
    return result;
}

void TFrameServerCPU::Stop()
{
    if (FrameTimer)
        FrameTimer->stop();
    // With Buffer gone, DrawNextFrame returns early until Start runs again.
    Buffer.reset();
}

void TFrameServerCPU::DrawNextFrame()
{
    TDrawingForm* form = Parent->DrawingForm();
    // Nothing is drawn before Start, after Stop, or while the form has no window handle.
    if (!Buffer || !form || !form->HandleAllocated())
        return;
    // Any negative value skips the frame, and it does so before the average or the process list is
    // sampled.
    if (SampleCpu() < 0)
        return;
    // The heading shows the monitor's average rather than the sample just taken.
    const int load = CpuMon.GetAverageCpuUsage();
    ProcMon->Sample();

    // Drawn on a picture of its own, then shown in one step: the window may
    // still be reading the part (it keeps the picture meanwhile).
    TBitmap frame(Buffer->Width(), Buffer->Height());
    TCanvas& c = frame.Canvas();
    // The frame uses the form's font, the same font MeterSize measured with.
    c.Font = form->Canvas().Font;
    c.Draw(0, 0, *Buffer);
    const QRect& vp = Parent->ViewPortRect();
    // A clear brush draws text without a filled box, so the saved background shows between glyphs.
    c.Brush.Style = bsClear;
    c.Font.Size = kHeadSize;
    // Line heights are measured on one letter at each size and set the spacing of headings and
    // rows.
    const int h1 = c.TextHeight(QStringLiteral("X"));
    c.Font.Size = kListSize;
    const int h2 = c.TextHeight(QStringLiteral("X"));
    const int x = 8;
    // Values are right-aligned against this edge, 10 px in from the meter's right side.
    const int r = Buffer->Width() - 10;
    // Draws up to five rows from Top, h2 apart: the name cut to 15 characters at the left, and the
    // value right-aligned at r. The value is the CPU percent with one decimal or the working set
    // formatted as bytes. A Count below five draws fewer rows.
    auto list = [&](int Top, int Count, const std::function<RProcessInfo(int)>& Get, bool Cpu) {
        c.Font.Size = kListSize;
        for (int i = 0; i < std::min(Count, 5); ++i) {
            const RProcessInfo p = Get(i);
            const int y = Top + i * h2;
            DrawShadowText(&c, QStringLiteral("  ") + p.Name.left(15), x, y, kListColor, kShadow, 2);
            const QString value = Cpu ? Real2Str(p.CpuPercent, 1) + QStringLiteral("%") : FormatBytes(p.WorkingSetBytes, 1);
            DrawShadowText(&c, value, r - c.TextWidth(value), y, kListColor, kShadow, 2);
        }
    };
    const int top = 0;
    c.Font.Size = kHeadSize;
    DrawShadowText(&c, QStringLiteral("Cpu: %1%").arg(load), x, top, kHeadColor, kShadow, 2);
    list(top + h1, ProcMon->TopCpuCount(), [&](int i) { return ProcMon->GetTopCpu(i); }, true);
    // The memory block starts six row heights below the CPU heading, one more than the five rows,
    // leaving a gap; for example, h1 = 25 and h2 = 18 give memTop = 25 + 108 = 133.
    const int memTop = top + h1 + 6 * h2;
    c.Font.Size = kHeadSize;
    DrawShadowText(&c, QStringLiteral("Mem: ") + Real2Str(GetMemoryLoad(), 1) + QStringLiteral("%"), x, memTop, kHeadColor,
                   kShadow, 2);
    list(memTop + h1, ProcMon->TopRamCount(), [&](int i) { return ProcMon->GetTopRam(i); }, false);
    form->Draw(vp.left(), vp.top(), frame);
}
