#pragma once
// Off-screen fragment shader runner on EGL + OpenGL ES 3.0.
//
// One TGlesShader owns one EGL context (Mesa's surfaceless platform when the
// driver offers it, else the default display with a 1x1 pbuffer). The
// fragment source is a complete GLSL ES 3.00 program; the runner draws one
// full-screen triangle into a framebuffer object of the render size and reads
// the pixels back top row first, as 32-bit blue-green-red-alpha bytes when the
// program writes its colour in that order.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdint>
#include <memory>
#include <optional>

namespace GlesShader {

// True when VELORA_SHADER_CPU is set to a non-empty value other than "0":
// shaders then never touch the GPU.
bool CpuForced();
// True when VELORA_SHADER_CPU is "0": shaders draw through OpenGL whatever
// its renderer, a software one too.
bool GlForced();

// What a context of this process would be, learnt once in a short-lived
// child process (this program started again, which only makes a context,
// prints its GL_RENDERER text and exits): a context maps the driver, and a
// software renderer its compiler and threads, which stay resident after the
// context is freed. The child runs on a thread of its own and is given its
// time (usually a tenth of a second; far more on a busy machine): nothing
// waits for it but the frames' choice of path. The child runs in a process
// group of its own under a keeper, which ends the group (what the child
// started too) once the child ended, and at the program's end however it
// comes (exit, _Exit, a signal).
struct RRendererProbe {
    enum TKind {
        Pending,    // the child has not answered yet
        Renderer,   // Name is the renderer's
        NoContext,  // no context can be made
        Faulted,    // the child died by a signal or exited otherwise: the driver would do the same here
        NotRun,     // the child could not start; the caller makes a context itself
    };
    TKind Kind = Pending;
    QString Name;
    // How the child ended, once it has.
    int ExitCode = -1;  // its exit code; -1 when a signal ended it
    int Signal = 0;     // the signal that ended it, 0 when it exited
    qint64 Ms = 0;      // from its start to its end
    QString Said;       // the last line it wrote on its error output
};
// Starts the child the first time and answers at once (Pending while it
// runs): the window thread never waits for it. Any thread.
RRendererProbe RendererProbeNow();
// Waits for the child's answer, at most LimitMs when not negative (then
// Pending when it has not come). Never on the window thread.
RRendererProbe RendererProbeWait(int LimitMs = -1);
// How the child ended, for the log: "exited with code 3 after 0.4 s",
// "was ended by signal 11 (SIGSEGV) after 2.1 s".
QString ProbeEnding(const RRendererProbe& Answer);
// RendererProbeWait as a name: empty when no context is to be made here
// (none can be, or the child faulted), none when the child could not run.
std::optional<QString> ProbeRenderer();
// Tests: the program started as the child from now on (empty: this program),
// the answer learnt so far forgotten and a child still running ended.
void SetRendererProbeProgram(const QString& Program, const QStringList& Arguments = {});

// True for a GL_RENDERER text of a renderer that draws on the processor
// (Mesa's llvmpipe, softpipe and swrast, SwiftShader): its frames cost CPU
// as the C++ path's do.
bool IsSoftwareRenderer(const QString& Renderer);

// Processor time so far of the threads the driver started for the contexts
// of this process (a software renderer's rasterizer threads), ns. They work
// only while a context draws (the drawing thread waits for them), so the
// change across one Render is what that frame cost them.
int64_t DriverThreadsCpuNs();

class TGlesShader {
public:
    TGlesShader();
    ~TGlesShader();
    TGlesShader(const TGlesShader&) = delete;
    TGlesShader& operator=(const TGlesShader&) = delete;

    // Creates the display and the ES 3.0 context; false when none can be had.
    bool Init();
    bool Ready() const;
    // The driver's GL_RENDERER text; empty before Init succeeds.
    QString Renderer() const;
    // Makes this runner's context current on the calling thread.
    bool MakeCurrent();

    // Compiles and links the fragment program; on failure Error holds the
    // driver's log and the previous program is kept.
    bool Compile(const QByteArray& FragmentSource, QString& Error);
    bool HasProgram() const;

    // Uniforms of the current program (unknown names are ignored).
    void SetFloat(const char* Name, float V);
    void SetFloat3(const char* Name, float X, float Y, float Z);
    void SetFloat4(const char* Name, float X, float Y, float Z, float W);
    // Count elements of a float array from its first.
    void SetFloats(const char* Name, const float* V, int Count);

    // Makes the framebuffer W x H (new storage only when the size changes).
    bool EnsureTarget(int W, int H);
    // Draws and reads back into Dest (Stride bytes per row, top row first).
    bool Render(uint8_t* Dest, qsizetype Stride);

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

}  // namespace GlesShader
