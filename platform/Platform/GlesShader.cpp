#include "GlesShader.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include "Platform/SystemInfo.h"

#include <QFile>
#include <QList>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace GlesShader {

bool CpuForced()
{
    const char* v = std::getenv("VELORA_SHADER_CPU");
    return v && *v && std::strcmp(v, "0") != 0;
}

bool GlForced()
{
    const char* v = std::getenv("VELORA_SHADER_CPU");
    return v && std::strcmp(v, "0") == 0;
}

namespace {

// Threads that appeared while a context was made or drew its first frame.
std::mutex gDriverLock;
std::vector<int> gDriverThreads;

void NoteDriverThreads(const std::vector<int>& Before)
{
    const std::vector<int> now = ProcessThreadIds();
    std::lock_guard lock(gDriverLock);
    for (int id : now)
        if (!std::binary_search(Before.begin(), Before.end(), id) &&
            std::find(gDriverThreads.begin(), gDriverThreads.end(), id) == gDriverThreads.end())
            gDriverThreads.push_back(id);
}

const char* kVertexSource =
    "#version 300 es\n"
    "void main() {\n"
    "  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
    "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

// Info log of a shader or program object.
QString InfoLog(GLuint Object, void (*GetIv)(GLuint, GLenum, GLint*),
                void (*GetLog)(GLuint, GLsizei, GLsizei*, GLchar*))
{
    GLint len = 0;
    GetIv(Object, GL_INFO_LOG_LENGTH, &len);
    std::vector<char> buf(std::max(len, 1) + 1, 0);
    GetLog(Object, GLsizei(buf.size() - 1), nullptr, buf.data());
    return QString::fromUtf8(buf.data()).trimmed();
}

QString ShaderLog(GLuint Shader) { return InfoLog(Shader, glGetShaderiv, glGetShaderInfoLog); }
QString ProgramLog(GLuint Program) { return InfoLog(Program, glGetProgramiv, glGetProgramInfoLog); }

GLuint CompileStage(GLenum Kind, const char* Source, QString& Error)
{
    GLuint s = glCreateShader(Kind);
    if (!s) {
        Error = QStringLiteral("cannot create a shader object");
        return 0;
    }
    glShaderSource(s, 1, &Source, nullptr);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        Error = ShaderLog(s);
        if (Error.isEmpty()) Error = QStringLiteral("the shader did not compile");
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

struct TGlesShader::TImpl {
    EGLDisplay Display = EGL_NO_DISPLAY;
    EGLContext Context = EGL_NO_CONTEXT;
    EGLSurface Pbuffer = EGL_NO_SURFACE;
    bool OwnsInit = false;
    GLuint Program = 0;
    GLuint Vao = 0;
    GLuint Fbo = 0;
    GLuint Color = 0;
    int W = 0, H = 0;
    std::vector<uint8_t> ReadBuf;  // grows only
    QString Renderer;
    bool Drawn = false;  // a frame was drawn

    bool TryDisplay(EGLDisplay D, bool NeedPbuffer);
    void Release();
};

bool TGlesShader::TImpl::TryDisplay(EGLDisplay D, bool NeedPbuffer)
{
    if (D == EGL_NO_DISPLAY) return false;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(D, &major, &minor)) return false;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        eglTerminate(D);
        return false;
    }
    const EGLint cfgAttrs[] = {EGL_SURFACE_TYPE, NeedPbuffer ? EGL_PBUFFER_BIT : 0,
                               EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                               EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                               EGL_NONE};
    EGLConfig cfg = nullptr;
    EGLint n = 0;
    if (!eglChooseConfig(D, cfgAttrs, &cfg, 1, &n) || n < 1) {
        // Surfaceless displays may offer no config: a context without one.
        if (NeedPbuffer) {
            eglTerminate(D);
            return false;
        }
        cfg = nullptr;
    }
    const EGLint ctxAttrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    EGLContext ctx = eglCreateContext(D, cfg, EGL_NO_CONTEXT, ctxAttrs);
    if (ctx == EGL_NO_CONTEXT) {
        eglTerminate(D);
        return false;
    }
    EGLSurface pb = EGL_NO_SURFACE;
    if (NeedPbuffer) {
        const EGLint pbAttrs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        pb = eglCreatePbufferSurface(D, cfg, pbAttrs);
        if (pb == EGL_NO_SURFACE) {
            eglDestroyContext(D, ctx);
            eglTerminate(D);
            return false;
        }
    }
    if (!eglMakeCurrent(D, pb, pb, ctx)) {
        if (pb != EGL_NO_SURFACE) eglDestroySurface(D, pb);
        eglDestroyContext(D, ctx);
        eglTerminate(D);
        return false;
    }
    Display = D;
    Context = ctx;
    Pbuffer = pb;
    OwnsInit = true;
    return true;
}

void TGlesShader::TImpl::Release()
{
    if (Display == EGL_NO_DISPLAY) return;
    if (Context != EGL_NO_CONTEXT && eglMakeCurrent(Display, Pbuffer, Pbuffer, Context)) {
        if (Program) glDeleteProgram(Program);
        if (Vao) glDeleteVertexArrays(1, &Vao);
        if (Fbo) glDeleteFramebuffers(1, &Fbo);
        if (Color) glDeleteRenderbuffers(1, &Color);
    }
    eglMakeCurrent(Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (Pbuffer != EGL_NO_SURFACE) eglDestroySurface(Display, Pbuffer);
    if (Context != EGL_NO_CONTEXT) eglDestroyContext(Display, Context);
    // EGL displays are shared per process; terminating one would pull the
    // contexts of other runners, so it stays initialised.
    Display = EGL_NO_DISPLAY;
    Context = EGL_NO_CONTEXT;
    Pbuffer = EGL_NO_SURFACE;
    Program = Vao = Fbo = Color = 0;
}

TGlesShader::TGlesShader() : F(std::make_unique<TImpl>()) {}

TGlesShader::~TGlesShader() { F->Release(); }

int64_t DriverThreadsCpuNs()
{
    std::lock_guard lock(gDriverLock);
    int64_t sum = 0;
    for (auto it = gDriverThreads.begin(); it != gDriverThreads.end();) {
        const int64_t ns = ThreadCpuNs(*it);
        if (ns < 0) {
            it = gDriverThreads.erase(it);
            continue;
        }
        sum += ns;
        ++it;
    }
    return sum;
}

bool TGlesShader::Init()
{
    if (F->Context != EGL_NO_CONTEXT) return true;
    if (CpuForced()) return false;
    const std::vector<int> before = ProcessThreadIds();
    struct TNote {
        const std::vector<int>& Before;
        ~TNote() { NoteDriverThreads(Before); }
    } note{before};
    const char* exts = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (exts && std::strstr(exts, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay &&
            F->TryDisplay(getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr), false)) {
            glGenVertexArrays(1, &F->Vao);
            F->Renderer = QString::fromUtf8(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
            return true;
        }
    }
    if (F->TryDisplay(eglGetDisplay(EGL_DEFAULT_DISPLAY), true)) {
        glGenVertexArrays(1, &F->Vao);
        F->Renderer = QString::fromUtf8(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        return true;
    }
    return false;
}

bool TGlesShader::Ready() const { return F->Context != EGL_NO_CONTEXT; }

QString TGlesShader::Renderer() const { return F->Renderer; }

namespace {

// Set in the child that ProbeRenderer starts.
constexpr char kProbeVariable[] = "VELORA_GL_PROBE";
constexpr char kProbeAnswer[] = "renderer:";
// What is kept of the child's output: its answer is one line, its error
// output is kept for the log.
constexpr qsizetype kProbeKeepBytes = 4096;

// The child's whole life, before main: a context, its renderer's name on
// standard output, exit.
__attribute__((constructor)) void AnswerProbe()
{
    const char* v = std::getenv(kProbeVariable);
    if (!v || std::strcmp(v, "1") != 0) return;
    int code = 1;
    {
        TGlesShader gl;
        if (gl.Init()) {
            const QByteArray line = QByteArray(kProbeAnswer) + gl.Renderer().toUtf8() + '\n';
            code = ::write(STDOUT_FILENO, line.constData(), size_t(line.size())) == line.size() ? 0 : 2;
        }
    }
    std::fflush(nullptr);
    ::_exit(code);
}

// A child to start: the program, its arguments and its environment, taken
// on the caller's thread (which may change the environment later).
struct TProbeRun {
    int Round = 0;
    std::vector<QByteArray> Argv;
    std::vector<QByteArray> Env;
};

struct TProbeState {
    std::mutex Lock;
    std::condition_variable Answered;
    bool Started = false;
    RRendererProbe Answer;
    QString Program;  // empty: this program again
    QStringList Arguments;
    int Round = 0;    // a new program forgets the answers of older children
    int Link = -1;    // our end of the running child's keeper, until its thread has seen it end
};

// Never destroyed: the child's thread may still run while the process ends.
TProbeState& Probe()
{
    static TProbeState* state = new TProbeState;
    return *state;
}

// With the lock held: ends the running child and all it started, whose
// answer nobody takes any more (its keeper meets the end of our link).
void EndChildLocked(TProbeState& State)
{
    ++State.Round;
    if (State.Link >= 0) ::shutdown(State.Link, SHUT_RDWR);
    State.Link = -1;
}

TProbeRun ProbeRunLocked(const TProbeState& State)
{
    TProbeRun run;
    run.Round = State.Round;
    run.Argv.push_back(State.Program.isEmpty() ? QByteArray("/proc/self/exe") : QFile::encodeName(State.Program));
    for (const QString& a : State.Arguments) run.Argv.push_back(QFile::encodeName(a));
    const QByteArray mark = QByteArray(kProbeVariable) + '=';
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, mark.constData(), size_t(mark.size())) != 0) run.Env.emplace_back(*e);
    run.Env.push_back(mark + "keep");  // the keeper's; it sets "1" for the child
    return run;
}

std::vector<char*> Pointers(std::vector<QByteArray>& Strings)
{
    std::vector<char*> p;
    for (QByteArray& s : Strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// The last line of Text that holds something, shortened for the log.
QString LastLine(const QByteArray& Text)
{
    const QList<QByteArray> lines = Text.split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QByteArray line = it->trimmed();
        if (!line.isEmpty()) return QString::fromUtf8(line.left(200));
    }
    return QString();
}

// What the keeper tells us: the child could not start (its errno follows),
// or the child's wait status.
constexpr char kKeeperNotRun = 'E';
constexpr char kKeeperStatus = 'S';
// The keeper's end of its link to us.
constexpr int kKeeperLink = 3;

// Sends a tag and an int on the keeper's link.
void KeeperSay(char Tag, int Value)
{
    char msg[1 + sizeof Value];
    msg[0] = Tag;
    std::memcpy(msg + 1, &Value, sizeof Value);
    [[maybe_unused]] const ssize_t n = ::send(kKeeperLink, msg, sizeof msg, MSG_NOSIGNAL);
}

// The keeper's whole life, before main: this program started again with
// VELORA_GL_PROBE=keep, the child's program and arguments after its own
// name, its link to us as fd 3, leading a process group of its own. It
// starts the child in that group and ends the group, itself too, once the
// child ended (after telling us how) or once its link to us closed: at our
// end however it came (exit, _Exit, a signal, the loss of the display), or
// when we gave up on the child. What the child started goes with it,
// holding its output or not. The child dies with the keeper should the
// keeper be killed alone.
__attribute__((constructor)) void KeepProbe(int Argc, char** Argv, char**)
{
    const char* v = std::getenv(kProbeVariable);
    if (!v || std::strcmp(v, "keep") != 0) return;
    if (Argc < 2) ::_exit(127);
    ::setenv(kProbeVariable, "1", 1);
    ::fcntl(kKeeperLink, F_SETFD, FD_CLOEXEC);
    // Signals meant for us or a session's end do not end the keeper before
    // its group; the child gets them back.
    sigset_t ends, none;
    sigemptyset(&ends);
    sigemptyset(&none);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&ends, sig);
    ::sigprocmask(SIG_BLOCK, &ends, nullptr);
    const pid_t keeper = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != keeper) ::_exit(127);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(Argv[1], Argv + 1);
        KeeperSay(kKeeperNotRun, errno);
        ::_exit(127);
    }
    if (child < 0) {
        KeeperSay(kKeeperNotRun, errno);
        ::_exit(127);
    }
    // The child's output is held by the child and what it starts alone.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    const int childFd = int(::syscall(SYS_pidfd_open, child, 0));
    for (;;) {
        pollfd fds[2] = {{kKeeperLink, POLLIN, 0}, {childFd, POLLIN, 0}};
        // Without a pidfd (a kernel before 5.3) the child's end is looked for now and then.
        const int n = ::poll(fds, childFd >= 0 ? 2 : 1, childFd >= 0 ? -1 : 50);
        if (n < 0 && errno != EINTR) break;
        if (n > 0 && fds[0].revents) break;  // our end, or we gave up on the child
        int status = 0;
        const pid_t reaped = ::waitpid(child, &status, WNOHANG);
        if (reaped == child) {
            KeeperSay(kKeeperStatus, status);
            break;
        }
        if (reaped < 0 && errno != EINTR) break;
    }
    ::kill(0, SIGKILL);
    ::_exit(127);
}

// Starts the child (through its keeper) and waits for its end, however
// long it takes: nothing waits for the answer but the frames' choice of path.
RRendererProbe RunProbe(TProbeRun Run)
{
    RRendererProbe answer;
    answer.Kind = RRendererProbe::NotRun;
    int out[2] = {-1, -1}, err[2] = {-1, -1}, link[2] = {-1, -1};
    const auto closeAll = [&] {
        for (int* p : {out, err, link})
            for (int i = 0; i < 2; ++i)
                if (p[i] >= 0) ::close(p[i]);
    };
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0) {
        closeAll();
        return answer;
    }
    // Our ends never block: once the child ended, what it started may hold them.
    for (int fd : {out[0], err[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The keeper: this program again, the child's program and arguments after its name.
    std::vector<QByteArray> keeperArgv{QByteArray("/proc/self/exe")};
    keeperArgv.insert(keeperArgv.end(), Run.Argv.begin(), Run.Argv.end());
    std::vector<char*> argv = Pointers(keeperArgv);
    std::vector<char*> envp = Pointers(Run.Env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, link[1], kKeeperLink);
    posix_spawn_file_actions_addclosefrom_np(&actions, kKeeperLink + 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // SIGCHLD at its default: the keeper waits for the child, whatever we inherited.
    for (int sig : {SIGPIPE, SIGCHLD, SIGTERM, SIGHUP, SIGINT}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    TProbeState& state = Probe();
    const auto started = std::chrono::steady_clock::now();
    pid_t keeper = -1;
    {
        // Under the lock: a program that ends now either finds the keeper
        // to end or keeps it from starting.
        std::lock_guard<std::mutex> guard(state.Lock);
        if (state.Round == Run.Round && posix_spawn(&keeper, argv[0], &actions, &attr, argv.data(), envp.data()) == 0)
            state.Link = link[0];
        else
            keeper = -1;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    for (int* fd : {&out[1], &err[1], &link[1]}) {
        ::close(*fd);
        *fd = -1;
    }
    if (keeper < 0) {
        closeAll();
        return answer;
    }
    // Standard output: the first bytes (the answer); error output: the last.
    // The keeper's word ends the wait: what the child started may hold its
    // output still (and is being ended).
    QByteArray heard, said, word;
    const auto take = [&](int Fd, const char* Bytes, qsizetype N) {
        if (Fd == out[0]) {
            heard.append(Bytes, std::min<qsizetype>(N, std::max<qsizetype>(0, kProbeKeepBytes - heard.size())));
        } else {
            said.append(Bytes, N);
            if (said.size() > kProbeKeepBytes) said.remove(0, said.size() - kProbeKeepBytes);
        }
    };
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {link[0], POLLIN, 0}};
    char buf[4096];
    bool linkOpen = true;
    while (linkOpen) {
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (pollfd& f : fds) {
            if (f.fd < 0 || !f.revents) continue;
            const ssize_t n = ::read(f.fd, buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                if (&f == &fds[2]) linkOpen = false;
                f.fd = -1;
            } else if (&f == &fds[2]) {
                word.append(buf, n);
            } else {
                take(f.fd, buf, n);
            }
        }
        if (word.size() >= qsizetype(1 + sizeof(int))) break;
    }
    answer.Ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    // What the child wrote before its end is in the pipes.
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0) continue;
        ssize_t n = 0;
        while ((n = ::read(fds[i].fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) take(fds[i].fd, buf, n);
    }
    {
        std::lock_guard<std::mutex> guard(state.Lock);
        if (state.Link == link[0]) state.Link = -1;
    }
    closeAll();
    // The keeper ends its group, itself too, once it spoke.
    while (::waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {}
    answer.Said = LastLine(said);
    int value = 0;
    if (word.size() >= qsizetype(1 + sizeof value)) std::memcpy(&value, word.constData() + 1, sizeof value);
    if (word.startsWith(kKeeperNotRun)) return answer;
    answer.Kind = RRendererProbe::Faulted;
    if (!word.startsWith(kKeeperStatus) || word.size() < qsizetype(1 + sizeof value)) return answer;  // its end unseen
    const int status = value;
    if (WIFSIGNALED(status)) {
        answer.Signal = WTERMSIG(status);
        return answer;
    }
    answer.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (answer.ExitCode == 1 && heard.isEmpty()) {
        answer.Kind = RRendererProbe::NoContext;
    } else if (answer.ExitCode == 0 && heard.startsWith(kProbeAnswer)) {
        answer.Kind = RRendererProbe::Renderer;
        answer.Name = QString::fromUtf8(heard.mid(qsizetype(std::strlen(kProbeAnswer))).split('\n').first().trimmed());
    }
    return answer;
}

}  // namespace

RRendererProbe RendererProbeNow()
{
    TProbeState& state = Probe();
    std::lock_guard<std::mutex> guard(state.Lock);
    if (!state.Started) {
        state.Started = true;
        std::thread([run = ProbeRunLocked(state)]() mutable {
            const int round = run.Round;
            const RRendererProbe answer = RunProbe(std::move(run));
            TProbeState& st = Probe();
            {
                std::lock_guard<std::mutex> g(st.Lock);
                if (st.Round != round) return;
                st.Answer = answer;
            }
            st.Answered.notify_all();
        }).detach();
    }
    return state.Answer;
}

RRendererProbe RendererProbeWait(int LimitMs)
{
    RendererProbeNow();
    TProbeState& state = Probe();
    std::unique_lock<std::mutex> lock(state.Lock);
    const auto answered = [&] { return state.Answer.Kind != RRendererProbe::Pending; };
    if (LimitMs < 0) state.Answered.wait(lock, answered);
    else state.Answered.wait_for(lock, std::chrono::milliseconds(LimitMs), answered);
    return state.Answer;
}

void SetRendererProbeProgram(const QString& Program, const QStringList& Arguments)
{
    TProbeState& state = Probe();
    std::lock_guard<std::mutex> guard(state.Lock);
    EndChildLocked(state);
    state.Started = false;
    state.Answer = RRendererProbe();
    state.Program = Program;
    state.Arguments = Arguments;
}

QString ProbeEnding(const RRendererProbe& Answer)
{
    const QString after = QStringLiteral(" after %1 s").arg(double(Answer.Ms) / 1000.0, 0, 'f', 1);
    if (Answer.Signal > 0) {
        const char* name = sigabbrev_np(Answer.Signal);
        return QStringLiteral("was ended by signal %1").arg(Answer.Signal) +
               (name ? QStringLiteral(" (SIG") + QString::fromLatin1(name) + QLatin1Char(')') : QString()) + after;
    }
    if (Answer.ExitCode < 0) return QStringLiteral("ended unseen") + after;
    return QStringLiteral("exited with code %1").arg(Answer.ExitCode) + after;
}

std::optional<QString> ProbeRenderer()
{
    const RRendererProbe answer = RendererProbeWait();
    switch (answer.Kind) {
    case RRendererProbe::Renderer: return answer.Name;
    case RRendererProbe::NotRun: return std::nullopt;
    default: return QString();
    }
}

bool IsSoftwareRenderer(const QString& Renderer)
{
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "swiftshader", "software rasterizer"})
        if (Renderer.contains(QLatin1String(name), Qt::CaseInsensitive)) return true;
    return false;
}

bool TGlesShader::MakeCurrent()
{
    if (!Ready()) return false;
    return eglMakeCurrent(F->Display, F->Pbuffer, F->Pbuffer, F->Context) == EGL_TRUE;
}

bool TGlesShader::Compile(const QByteArray& FragmentSource, QString& Error)
{
    Error.clear();
    if (!MakeCurrent()) {
        Error = QStringLiteral("no OpenGL ES context");
        return false;
    }
    GLuint vs = CompileStage(GL_VERTEX_SHADER, kVertexSource, Error);
    if (!vs) return false;
    GLuint fs = CompileStage(GL_FRAGMENT_SHADER, FragmentSource.constData(), Error);
    if (!fs) {
        glDeleteShader(vs);
        return false;
    }
    GLuint prog = glCreateProgram();
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    glLinkProgram(prog);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        Error = ProgramLog(prog);
        if (Error.isEmpty()) Error = QStringLiteral("the shader did not link");
        glDeleteProgram(prog);
        return false;
    }
    if (F->Program) glDeleteProgram(F->Program);
    F->Program = prog;
    glUseProgram(prog);
    return true;
}

bool TGlesShader::HasProgram() const { return F->Program != 0; }

void TGlesShader::SetFloat(const char* Name, float V)
{
    if (!F->Program) return;
    GLint loc = glGetUniformLocation(F->Program, Name);
    if (loc >= 0) glUniform1f(loc, V);
}

void TGlesShader::SetFloat3(const char* Name, float X, float Y, float Z)
{
    if (!F->Program) return;
    GLint loc = glGetUniformLocation(F->Program, Name);
    if (loc >= 0) glUniform3f(loc, X, Y, Z);
}

void TGlesShader::SetFloat4(const char* Name, float X, float Y, float Z, float W)
{
    if (!F->Program) return;
    GLint loc = glGetUniformLocation(F->Program, Name);
    if (loc >= 0) glUniform4f(loc, X, Y, Z, W);
}

void TGlesShader::SetFloats(const char* Name, const float* V, int Count)
{
    if (!F->Program || Count < 1) return;
    GLint loc = glGetUniformLocation(F->Program, Name);
    if (loc >= 0) glUniform1fv(loc, Count, V);
}

bool TGlesShader::EnsureTarget(int W, int H)
{
    if (!MakeCurrent() || W < 1 || H < 1) return false;
    if (F->Fbo && F->W == W && F->H == H) return true;
    if (!F->Fbo) glGenFramebuffers(1, &F->Fbo);
    if (!F->Color) glGenRenderbuffers(1, &F->Color);
    glBindRenderbuffer(GL_RENDERBUFFER, F->Color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, W, H);
    glBindFramebuffer(GL_FRAMEBUFFER, F->Fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, F->Color);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || glGetError() != GL_NO_ERROR) {
        F->W = F->H = 0;
        return false;
    }
    F->W = W;
    F->H = H;
    return true;
}

bool TGlesShader::Render(uint8_t* Dest, qsizetype Stride)
{
    if (!F->Program || !F->Fbo || !MakeCurrent()) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, F->Fbo);
    glViewport(0, 0, F->W, F->H);
    glUseProgram(F->Program);
    glBindVertexArray(F->Vao);
    // A driver may start its threads at the first draw.
    std::vector<int> before;
    if (!F->Drawn) before = ProcessThreadIds();
    glDrawArrays(GL_TRIANGLES, 0, 3);
    const size_t rowBytes = size_t(F->W) * 4;
    const size_t needed = rowBytes * size_t(F->H);
    if (F->ReadBuf.size() < needed) F->ReadBuf.resize(needed);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, F->W, F->H, GL_RGBA, GL_UNSIGNED_BYTE, F->ReadBuf.data());
    if (!F->Drawn) {
        F->Drawn = true;
        NoteDriverThreads(before);
    }
    if (glGetError() != GL_NO_ERROR) return false;
    // GL rows start at the bottom.
    for (int y = 0; y < F->H; ++y)
        std::memcpy(Dest + Stride * y, F->ReadBuf.data() + rowBytes * size_t(F->H - 1 - y), rowBytes);
    return true;
}

}  // namespace GlesShader
