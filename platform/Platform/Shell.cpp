/*
 * Implements the desktop shell service on Linux by starting helper programs with posix_spawn,
 * never through a shell. Spawn starts an absolute path in a new session with a clean signal mask,
 * polls waitpid for a bounded time and hands a child still running to a detached reaping thread.
 * Documents open through xdg-open. Showing a file in its folder goes through dbus-send to the
 * FileManager1 interface, with xdg-open on the folder as the fallback. ShellCodeFromErrno and
 * ShellCodeFromXdgOpen translate failures into the Windows-style shell numbers, and Shell returns
 * an installed service, else the static desktop one.
 */
#include "Platform/Shell.h"

#include "Platform/DesktopWallpaper.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The child receives this process's environment unchanged.
extern char** environ;

namespace {

// A nonzero Errno means no child exists; with Errno 0, Finished tells whether the wait saw the
// child end.
struct SpawnOutcome {
    int Errno = 0;          // 0 when the program started
    bool Finished = false;  // exited within the wait
    int ExitStatus = -1;    // exit status when Finished (-1 for a signal)
};

// A detached thread blocks until the child exits so that it never stays a zombie; EINTR retries,
// any other error ends the thread.
void ReapLater(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
}

// Starts an absolute program path with arguments in its own session; waits
// up to waitMs for it to end (0: no wait). A child still running afterwards
// is reaped by a background thread.
SpawnOutcome Spawn(const QString& program, const QStringList& args, const QString& workDir, int waitMs)
{
    SpawnOutcome out;
    // Every encoded string is stored before any pointer is taken, because argv points into these
    // buffers and must see them unchanged.
    std::vector<QByteArray> storage;
    storage.reserve(args.size() + 1);
    storage.push_back(QFile::encodeName(program));
    for (const QString& a : args) storage.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : storage) argv.push_back(b.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray dir = QFile::encodeName(workDir);
    // The chdir happens in the child only; dir lives outside the if so that its bytes outlive the
    // spawn call.
    if (!workDir.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, dir.constData());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Ignored dispositions survive exec, so without resetting SIGPIPE and SIGCHLD to default a
    // started program would inherit what this process ignores.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // A new session keeps the child out of this process's group, so a hang-up of the terminal or a
    // signal to the group does not reach it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // posix_spawn does no PATH search, so argv[0] must already be a path; rc is the error number
    // itself, not errno.
    const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        out.Errno = rc;
        return out;
    }
    // A waitMs of 0 skips the loop and goes straight to the reaper; with 2000 ms and 5 ms sleeps,
    // the loop makes about 400 checks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (waitMs > 0) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            out.Finished = true;
            // A child ended by a signal reports -1, which ShellCodeFromXdgOpen turns into
            // SE_ERR_NOASSOC.
            out.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return out;
        }
        if (r < 0 && errno != EINTR) return out;  // reaped elsewhere
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ReapLater(pid);
    return out;
}

QString FindTool(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}

class DesktopShell final : public IShellService {
    std::mutex FLaterLock;
    std::vector<std::thread> FLater;

public:
    ShellResult StartProgram(const QString& program, const QStringList& args, const QString& workDir) override
    {
        ShellResult res;
        QString path = program;
        // A bare name is looked up on PATH; a name containing '/' is taken relative to the current
        // directory, and absoluteFilePath turns it into the full path that posix_spawn needs.
        if (!program.contains(QLatin1Char('/'))) {
            path = FindTool(program);
            if (path.isEmpty()) return Fail(SE_ERR_FNF, ENOENT);
        }
        // These checks reproduce the Windows distinction: a missing workDir or parent folder gives
        // SE_ERR_PNF, a missing file in an existing folder SE_ERR_FNF, and a folder
        // SE_ERR_ACCESSDENIED.
        if (!workDir.isEmpty() && !QFileInfo(workDir).isDir()) return Fail(SE_ERR_PNF, ENOENT);
        const QFileInfo fi(path);
        if (!fi.exists()) return Fail(fi.dir().exists() ? SE_ERR_FNF : SE_ERR_PNF, ENOENT);
        if (fi.isDir()) return Fail(SE_ERR_ACCESSDENIED, EACCES);
        // No wait: only a failure of the spawn itself is reported, never the program's own exit.
        const SpawnOutcome o = Spawn(fi.absoluteFilePath(), args, workDir, 0);
        if (o.Errno != 0) return Fail(ShellCodeFromErrno(o.Errno), o.Errno);
        return res;
    }

    ShellResult OpenWithDesktop(const QString& target) override
    {
        const QString tool = FindTool(QStringLiteral("xdg-open"));
        if (tool.isEmpty()) {
            ShellResult r;
            r.Code = SE_ERR_NOASSOC;
            r.Message = QStringLiteral("No desktop handler (xdg-open) is installed.");
            return r;
        }
        // A relative name that starts with '-' must not read as an option.
        const QString arg = target.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + target : target;
        // A handler that stays in the foreground is left running after the wait.
        const SpawnOutcome o = Spawn(tool, {arg}, QString(), 2000);
        if (o.Errno != 0) return Fail(ShellCodeFromErrno(o.Errno), o.Errno);
        ShellResult r;
        // A handler still running after 2 s keeps SE_SUCCESS; only a finished one's status is
        // judged. For example, exit 2 gives SE_ERR_FNF with the missing-file text, and exit 3
        // gives SE_ERR_NOASSOC.
        if (o.Finished) {
            r.Code = ShellCodeFromXdgOpen(o.ExitStatus);
            if (!r.Ok())
                r.Message = r.Code == SE_ERR_FNF ? QStringLiteral("The file does not exist.")
                                                 : QStringLiteral("No application is associated with the file.");
        }
        return r;
    }

    void OpenWithDesktopLater(const QString& target) override
    {
        // The handler's start and its short wait on a thread of their own,
        // joined at the program's end: never cut off inside Qt's statics.
        const std::lock_guard<std::mutex> lock(FLaterLock);
        // target is captured by value because the caller's string may be gone; each thread stays
        // in FLater until the destructor joins it.
        FLater.emplace_back([this, target] { OpenWithDesktop(target); });
    }

    ~DesktopShell() override
    {
        const std::lock_guard<std::mutex> lock(FLaterLock);
        // Runs when the static gDesktopShell is destroyed at exit and waits for each pending open,
        // bounded by its handler's 2 s wait.
        for (std::thread& t : FLater) t.join();
    }

    bool ShowInFolder(const QString& file) override
    {
        const QString dbusSend = FindTool(QStringLiteral("dbus-send"));
        // Without dbus-send or a session bus address, the folder is opened directly.
        if (!dbusSend.isEmpty() && qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
            // dbus-send splits arrays at commas; a percent-encoded comma is the same URI.
            QString uri = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString(QUrl::FullyEncoded);
            uri.replace(QLatin1Char(','), QStringLiteral("%2C"));
            const SpawnOutcome o = Spawn(dbusSend,
                {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                 QStringLiteral("--dest=org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                 QStringLiteral("org.freedesktop.FileManager1.ShowItems"), QStringLiteral("array:string:") + uri,
                 QStringLiteral("string:")},
                QString(), 3000);
            // Only exit status 0 within 3 s counts as taken; since --print-reply waits for the
            // file manager's reply, an error or a missing service falls back.
            if (o.Errno == 0 && o.Finished && o.ExitStatus == 0) return true;
        }
        // The fallback opens the containing folder without selecting the file.
        return OpenWithDesktop(QFileInfo(file).absolutePath()).Ok();
    }

    bool MoveToTrash(const QString& path) override
    {
        if (path.isEmpty() || !QFileInfo(path).exists()) return false;
        // QFile::moveToTrash falls back to folders of its own choosing when the
        // user's Trash cannot be made; refuse instead.
        const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
        // The user's Trash lies under the writable data location, for example
        // ~/.local/share/Trash; its files and info folders must exist or be creatable before the
        // move is attempted.
        if (!QDir::isAbsolutePath(trash) || !QDir().mkpath(trash + QStringLiteral("/files")) ||
            !QDir().mkpath(trash + QStringLiteral("/info")))
            return false;
        QFile f(path);
        return f.moveToTrash();
    }

    QStringList DisplaySettingsCommand() override
    {
        // The Kde entries are tried in table order, and the Unknown entry is never preferred but
        // serves as the last fallback on any desktop.
        static const QList<QPair<TDesktopKind, QStringList>> tools = {
            {TDesktopKind::Gnome, {QStringLiteral("gnome-control-center"), QStringLiteral("display")}},
            {TDesktopKind::Kde, {QStringLiteral("systemsettings"), QStringLiteral("kcm_kscreen")}},
            {TDesktopKind::Kde, {QStringLiteral("kcmshell6"), QStringLiteral("kcm_kscreen")}},
            {TDesktopKind::Kde, {QStringLiteral("kcmshell5"), QStringLiteral("kcm_kscreen")}},
            {TDesktopKind::Xfce, {QStringLiteral("xfce4-display-settings")}},
            {TDesktopKind::Cinnamon, {QStringLiteral("cinnamon-settings"), QStringLiteral("display")}},
            {TDesktopKind::Mate, {QStringLiteral("mate-display-properties")}},
            {TDesktopKind::Lxqt, {QStringLiteral("lxqt-config-monitor")}},
            {TDesktopKind::Unknown, {QStringLiteral("arandr")}},
        };
        // The running desktop's own tool first, then any other installed.
        const TDesktopKind kind = CurrentDesktopKind();
        QList<QStringList> candidates;
        for (const auto& t : tools)
            if (t.first == kind && kind != TDesktopKind::Unknown) candidates.append(t.second);
        for (const auto& t : tools)
            if (!candidates.contains(t.second)) candidates.append(t.second);
        for (const QStringList& c : candidates) {
            const QString exe = FindTool(c.first());
            if (!exe.isEmpty()) {
                QStringList cmd = c;
                // Only the program is replaced by its full path; the arguments stay as listed.
                cmd[0] = exe;
                return cmd;
            }
        }
        return {};
    }

private:
    // Message is the C library's text for err in the local encoding, while the caller chooses
    // code, which can differ from ShellCodeFromErrno(err).
    static ShellResult Fail(int code, int err)
    {
        ShellResult r;
        r.Code = code;
        r.Message = QString::fromLocal8Bit(std::strerror(err));
        return r;
    }
};

// A static instance, so its destructor joins the pending opens at program exit.
DesktopShell gDesktopShell;
IShellService* gShell = nullptr;

}  // namespace

IShellService& Shell() { return gShell ? *gShell : gDesktopShell; }

// Not owned; nullptr makes Shell fall back to gDesktopShell.
void SetShellService(IShellService* service) { gShell = service; }

int ShellCodeFromErrno(int err)
{
    // For example, ENOENT gives SE_ERR_FNF (2), EISDIR gives SE_ERR_ACCESSDENIED, and 0 gives
    // SE_SUCCESS, for which Ok() is true.
    switch (err) {
    case 0: return SE_SUCCESS;
    case ENOENT: return SE_ERR_FNF;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return SE_ERR_PNF;
    case EACCES:
    case EPERM:
    case EISDIR: return SE_ERR_ACCESSDENIED;
    case ENOMEM: return SE_ERR_OOM;
    case ENOEXEC:
    case ELIBBAD: return SE_ERR_BADFORMAT;
    case ETXTBSY: return SE_ERR_SHARE;
    default: return SE_ERR_OUTOFRESOURCES;  // EAGAIN, EMFILE, ENFILE and the rest
    }
}

int ShellCodeFromXdgOpen(int exitStatus)
{
    // xdg-open: 0 success, 1 bad arguments, 2 file missing, 3 tool missing, 4 action failed.
    switch (exitStatus) {
    case 0: return SE_SUCCESS;
    case 2: return SE_ERR_FNF;
    // Status 1, 3 and 4, and the -1 that Spawn reports for a signal, all give SE_ERR_NOASSOC.
    default: return SE_ERR_NOASSOC;
    }
}
