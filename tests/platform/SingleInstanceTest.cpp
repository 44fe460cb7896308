// The single-instance socket: the message reader, the hand-off between a
// server and clients of this process, other users refused, stale sockets
// replaced, hostile or half-sent messages never blocking the server.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <atomic>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Platform/SingleInstance.h"
#include "support/TempUserDirs.h"
#include "support/WaitUntil.h"

namespace {

QByteArray U16(const QString& s)
{
    QByteArray out;
    for (QChar c : s) out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return out;
}

QByteArray Header(const QByteArray& tag, quint32 dataLen)
{
    QByteArray out;
    out.append(char(tag.size() & 0xFF)).append(char(tag.size() >> 8)).append(tag);
    for (int i = 0; i < 4; ++i) out.append(char((dataLen >> (8 * i)) & 0xFF));
    return out;
}

TEST(HandOffReader, TableOfInputs)
{
    const QByteArray tag = "QuillstoneCopyDataID";
    const QByteArray text = U16(QStringLiteral("/home/ann/a b\u00e9.jpg"));
    struct Case {
        const char* what;
        QByteArray bytes;
        THandOffReader::TState state;
        qsizetype consumed;
    };
    const Case cases[] = {
        // a whole message, then a stray byte that is not taken
        {"message", Header(tag, quint32(text.size())) + text + "X", THandOffReader::Done, 26 + text.size()},
        // an empty text ends the message at its header
        {"empty text", Header(tag, 0), THandOffReader::Done, 26},
        // half a header waits for more
        {"half", Header(tag, 8).left(10), THandOffReader::NeedMore, 10},
        // a tag of length 0 or beyond 255 is refused at once
        {"no tag", Header("", 0), THandOffReader::Bad, 2},
        {"long tag", Header(QByteArray(256, 'a'), 0), THandOffReader::Bad, 2},
        // odd byte counts are not UTF-16
        {"odd data", Header(tag, 3) + "abc", THandOffReader::Bad, 26},
        // the size limit: 64 KiB is accepted, one more pair is not, nor 4 GiB
        {"64 KiB", Header(tag, kHandOffMaxData) + QByteArray(kHandOffMaxData, 'a'), THandOffReader::Done, 26 + kHandOffMaxData},
        {"64 KiB + 2", Header(tag, kHandOffMaxData + 2), THandOffReader::Bad, 26},
        {"4 GiB", Header(tag, 0xFFFFFFFEu), THandOffReader::Bad, 26},
    };
    for (const Case& c : cases) {
        // All at once, and one byte at a time.
        THandOffReader whole;
        qsizetype used = 0;
        EXPECT_EQ(whole.Feed(c.bytes.constData(), c.bytes.size(), &used), c.state) << c.what;
        EXPECT_EQ(used, c.consumed) << c.what;
        THandOffReader bytewise;
        for (qsizetype i = 0; i < c.bytes.size() && bytewise.State() == THandOffReader::NeedMore; ++i)
            bytewise.Feed(c.bytes.constData() + i, 1);
        EXPECT_EQ(bytewise.State(), c.state) << c.what;
    }
    THandOffReader r;
    const QByteArray msg = EncodeHandOff(QStringLiteral("QuillstoneCopyDataID"), QStringLiteral("/home/ann/a b\u00e9.jpg"));
    ASSERT_EQ(r.Feed(msg.constData(), msg.size()), THandOffReader::Done);
    EXPECT_EQ(r.Message().Tag, "QuillstoneCopyDataID");
    EXPECT_EQ(DecodeHandOffText(r.Message().Data), QStringLiteral("/home/ann/a b\u00e9.jpg"));
}

class SingleInstance : public ::testing::Test {
protected:
    // A listening first instance that answers 2006 and appends the text of
    // each message it takes to Taken.
    std::unique_ptr<TSingleInstanceServer> TakingServer(QStringList& Taken)
    {
        auto server = std::make_unique<TSingleInstanceServer>(FName);
        EXPECT_TRUE(server->Listen());
        server->OnMessage = [&Taken](THandOffMessage& m) {
            m.Result = 2006;
            m.Taken = [&Taken, text = DecodeHandOffText(m.Data)] { Taken.append(text); };
        };
        return server;
    }

    TempUserDirs FDirs;
    const QString FName = QStringLiteral("VeloraSiTest");
};

// The address of the socket file Path.
sockaddr_un SocketAddress(const QByteArray& Path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, Path.constData(), sizeof addr.sun_path - 1);
    return addr;
}

// A socket of the test's own listening at the instance Name's address (a
// first instance played byte by byte); -1 when it cannot listen.
int RawListener(const QString& Name)
{
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = SocketAddress(QFile::encodeName(SingleInstanceSocketPath(Name)));
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 4) != 0)
        return -1;
    return listener;
}

TEST_F(SingleInstance, SocketLivesInTheRuntimeFolderOrAPrivateOne)
{
    const QString path = SingleInstanceSocketPath(FName);
    EXPECT_TRUE(path.startsWith(FDirs.Home() + "/run/VeloraSiTest-")) << path.toStdString();
    // A runtime folder others can enter is not used.
    ASSERT_EQ(::chmod(QFile::encodeName(FDirs.Home() + "/run").constData(), 0755), 0);
    const QString fallback = SingleInstanceFolder();
    EXPECT_EQ(fallback, QDir::tempPath() + QStringLiteral("/velora-%1").arg(::geteuid()));
    struct stat st{};
    ASSERT_EQ(::lstat(QFile::encodeName(fallback).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(SingleInstance, HandOffAnswersAndOnlyOneListens)
{
    TSingleInstanceServer first(FName);
    ASSERT_TRUE(first.Listen());
    QStringList got;
    first.OnMessage = [&](THandOffMessage& m) {
        got.append(m.Tag + "|" + DecodeHandOffText(m.Data));
        m.Result = m.Tag == "QuillstoneCopyDataID" ? 2006 : 0;
    };
    TSingleInstanceServer second(FName);
    EXPECT_FALSE(second.Listen());  // the lock is taken
    EXPECT_TRUE(SingleInstanceLockHeld(FName));

    std::optional<int> a1, a2, a3;
    std::atomic<bool> done{false};
    std::thread client([&] {
        // Answers that must come get the tests' long limit, not the program's.
        a1 = SendHandOff(FName, "QuillstoneCopyDataID", "/tmp/x y.jpg", kEventLimitMs);
        a2 = SendHandOff(FName, "QuillstoneCopyDataID", "", kEventLimitMs);
        a3 = SendHandOff(FName, "Foreign", "z", kEventLimitMs);
        done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }, kEventLimitMs));
    client.join();
    EXPECT_EQ(a1, 2006);
    EXPECT_EQ(a2, 2006);
    EXPECT_EQ(a3, 0);
    EXPECT_EQ(got, (QStringList{"QuillstoneCopyDataID|/tmp/x y.jpg", "QuillstoneCopyDataID|", "Foreign|z"}));

    first.Close();
    EXPECT_FALSE(SingleInstanceLockHeld(FName));
    EXPECT_FALSE(QFile::exists(SingleInstanceSocketPath(FName)));
    EXPECT_TRUE(second.Listen());
}

TEST_F(SingleInstance, StaleSocketOfACrashIsReplaced)
{
    const QByteArray path = QFile::encodeName(SingleInstanceSocketPath(FName));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);  // the file stays, nobody listens
    EXPECT_FALSE(SingleInstanceConnects(FName));
    EXPECT_FALSE(SendHandOff(FName, "QuillstoneCopyDataID", "a", 500).has_value());
    TSingleInstanceServer server(FName);
    ASSERT_TRUE(server.Listen());
    std::atomic<bool> ok{false};
    std::thread t([&] { ok = SingleInstanceConnects(FName); });
    WaitUntil([&] { return ok.load(); });
    t.join();
    EXPECT_TRUE(ok);
}

TEST_F(SingleInstance, OtherUsersAreRefusedBeforeTheyAreRead)
{
    TSingleInstanceServer server(FName);
    ASSERT_TRUE(server.Listen());
    int calls = 0;
    server.OnMessage = [&](THandOffMessage& m) { ++calls; m.Result = 2006; };
    server.ExpectedUid = ::geteuid() + 1;  // we are the foreign user now
    std::optional<int> answer;
    std::atomic<bool> done{false};
    std::thread t([&] {
        answer = SendHandOff(FName, "QuillstoneCopyDataID", "/etc/passwd", 2000);
        done = true;
    });
    WaitUntil([&] { return done.load(); });
    t.join();
    EXPECT_FALSE(answer.has_value());
    // The client may give up before a busy server looked at it.
    EXPECT_TRUE(WaitUntil([&] { return server.Refused >= 1; }));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(server.Refused, 1);

    if (::geteuid() != 0) GTEST_SKIP() << "a real foreign user needs root";
    // A process of the user "nobody" that may reach the socket is dropped too.
    server.ExpectedUid = ::geteuid();
    ASSERT_EQ(::chmod(QFile::encodeName(FDirs.Home()).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(FDirs.Home() + "/run").constData(), 0711), 0);
    const QByteArray path = QFile::encodeName(server.SocketPath());
    ASSERT_EQ(::chmod(path.constData(), 0777), 0);
    const QByteArray msg = EncodeHandOff("QuillstoneCopyDataID", "/root/secret");
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
        // The server may drop it before the write: no SIGPIPE then.
        [[maybe_unused]] ssize_t w = ::send(fd, msg.constData(), size_t(msg.size()), MSG_NOSIGNAL);
        char answer[4];
        const ssize_t n = ::read(fd, answer, 4);
        ::_exit(n == 4 ? 1 : 0);  // 0: no answer, the connection was dropped
    }
    ASSERT_GT(pid, 0);
    int status = -1;
    WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(server.Refused, 2);
}

TEST_F(SingleInstance, HugeOrHalfSentMessagesNeitherCrashNorBlock)
{
    TSingleInstanceServer server(FName);
    ASSERT_TRUE(server.Listen());
    int calls = 0, droppedWhenServed = -1;
    server.OnMessage = [&](THandOffMessage& m) {
        ++calls;
        droppedWhenServed = server.Dropped;
        m.Result = 2006;
    };
    const QString path = server.SocketPath();
    std::atomic<int> stage{0};
    std::optional<int> goodAnswer;
    std::thread t([&] {
        // A header that claims 4 GiB: dropped at once.
        QLocalSocket huge;
        huge.connectToServer(path);
        huge.waitForConnected(kEventLimitMs);
        huge.write(Header("QuillstoneCopyDataID", 0xFFFFFFF0u) + QByteArray(1000, 'a'));
        huge.waitForBytesWritten(kEventLimitMs);
        huge.waitForDisconnected(kEventLimitMs);
        stage = 1;
        // Half a message that never ends, while another client is served.
        QLocalSocket half;
        half.connectToServer(path);
        half.waitForConnected(kEventLimitMs);
        half.write(Header("QuillstoneCopyDataID", 100) + QByteArray(10, 'a'));
        half.waitForBytesWritten(kEventLimitMs);
        goodAnswer = SendHandOff(FName, "QuillstoneCopyDataID", "ok", kEventLimitMs);
        stage = 2;
        half.waitForDisconnected(kEventLimitMs);
        stage = half.state() == QLocalSocket::UnconnectedState ? 3 : 4;
    });
    EXPECT_TRUE(WaitUntil([&] { return stage.load() >= 3; }, 3 * kEventLimitMs));
    t.join();
    EXPECT_EQ(stage.load(), 3);
    EXPECT_EQ(goodAnswer, 2006);
    EXPECT_EQ(calls, 1);
    // Served while the half message still waited for its time-out (a server
    // that blocked on it would have dropped both first).
    EXPECT_LT(droppedWhenServed, 2);
    EXPECT_EQ(server.Dropped, 2);
}

// A client that sends one message and is gone before the answer.
void SendAndLeave(const QString& path, const QByteArray& msg)
{
    const QByteArray p = QFile::encodeName(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, p.constData(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        // The server may drop it before the write: no SIGPIPE then.
        [[maybe_unused]] ssize_t w = ::send(fd, msg.constData(), size_t(msg.size()), MSG_NOSIGNAL);
    }
    ::close(fd);
}

TEST_F(SingleInstance, AClientGoneWhileItsMessageIsHandledIsNeverWrittenTo)
{
    TSingleInstanceServer server(FName);
    ASSERT_TRUE(server.Listen());
    bool socketGone = false;
    int calls = 0;
    // The handler shows "a box": a nested loop that runs until the client's
    // socket has been freed, as when the user answers after the client gave up.
    server.OnMessage = [&](THandOffMessage& m) {
        ++calls;
        QEventLoop loop;
        for (QLocalSocket* s : server.findChildren<QLocalSocket*>())
            QObject::connect(s, &QObject::destroyed, &loop, [&] {
                socketGone = true;
                loop.quit();
            });
        QTimer::singleShot(kHandOffTimeoutMs + 3000, &loop, &QEventLoop::quit);
        loop.exec();
        m.Result = 2006;
    };
    std::thread t([&] { SendAndLeave(server.SocketPath(), EncodeHandOff("QuillstoneCopyDataID", "/tmp/a.Velora")); });
    EXPECT_TRUE(WaitUntil([&] { return calls == 1; }, kEventLimitMs));
    t.join();
    Pump(100);
    EXPECT_TRUE(socketGone);
    // The server still serves.
    server.OnMessage = [](THandOffMessage& m) { m.Result = 2006; };
    std::optional<int> answer;
    std::atomic<bool> done{false};
    std::thread t2([&] {
        answer = SendHandOff(FName, "QuillstoneCopyDataID", "b", kEventLimitMs);
        done = true;
    });
    WaitUntil([&] { return done.load(); }, 2 * kEventLimitMs);
    t2.join();
    EXPECT_EQ(answer, 2006);
}

TEST_F(SingleInstance, ABurstThatExhaustsDescriptorsLeavesTheInstanceReachable)
{
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 1024);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    TSingleInstanceServer server(FName);
    ASSERT_TRUE(server.Listen());
    server.OnMessage = [](THandOffMessage& m) { m.Result = 2006; };
    const QByteArray path = QFile::encodeName(server.SocketPath());
    // A child makes 3,000 connections that say nothing and holds them a while.
    const pid_t pid = ::fork();
    if (pid == 0) {
        rlimit many{4096, std::max<rlim_t>(old.rlim_max, 4096)};
        if (::setrlimit(RLIMIT_NOFILE, &many) != 0) {
            many.rlim_max = old.rlim_max;
            many.rlim_cur = old.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &many);
        }
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
        int made = 0;
        timespec start{}, now{};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            if (made >= 3000 || now.tv_sec - start.tv_sec > 20) break;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0) break;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                ++made;
                continue;
            }
            ::close(fd);
            ::usleep(100);  // the queue is full: the server is behind
        }
        ::usleep(500000);
        ::_exit(made > 1024 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = -1;
    EXPECT_TRUE(WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_GT(server.AcceptErrors, 0) << "the burst never ran out of descriptors";
    // The silent connections time out; a later start is handed over (behind
    // whatever a busy machine has not taken from the queue yet).
    Pump(kHandOffTimeoutMs + 500);
    std::optional<int> answer;
    std::atomic<bool> done{false};
    QElapsedTimer clock;
    clock.start();
    std::thread t([&] {
        answer = SendHandOff(FName, "QuillstoneCopyDataID", "/tmp/b.Velora", kEventLimitMs);
        done = true;
    });
    WaitUntil([&] { return done.load(); }, 2 * kEventLimitMs);
    t.join();
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(answer, 2006) << "after " << clock.elapsed() << " ms";
    EXPECT_TRUE(server.IsListening());
}

TEST_F(SingleInstance, ASquattedFallbackFolderIsNeverUsed)
{
    QTemporaryDir tmp;
    const QString squat = tmp.path() + QStringLiteral("/velora-%1").arg(::geteuid());
    const QString other = tmp.path() + QStringLiteral("/elsewhere");
    QDir().mkpath(other);
    struct Case {
        const char* what;
        std::function<bool()> make;
    };
    const Case cases[] = {
        // a folder of another user
        {"foreign folder", [&] {
             return QDir().mkpath(squat) && ::chown(QFile::encodeName(squat).constData(), 65534, 65534) == 0;
         }},
        // a symbolic link to a folder the squatter controls
        {"symlink", [&] { return QFile::link(other, squat); }},
        // a plain file
        {"file", [&] {
             QFile f(squat);
             return f.open(QIODevice::WriteOnly);
         }},
        // a folder of ours that others may enter
        {"open folder", [&] {
             return QDir().mkpath(squat) && ::chmod(QFile::encodeName(squat).constData(), 0777) == 0;
         }},
    };
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    qunsetenv("XDG_RUNTIME_DIR");
    for (const Case& c : cases) {
        if (::geteuid() != 0 && QByteArray(c.what) == "foreign folder") continue;  // chown needs root
        QFileInfo(squat).isDir() && !QFileInfo(squat).isSymLink() ? QDir(squat).removeRecursively() : QFile::remove(squat);
        ASSERT_TRUE(c.make()) << c.what;
        const QString folder = SingleInstanceFolder();
        TSingleInstanceServer server(FName);
        const bool listens = server.Listen();
        server.OnMessage = [](THandOffMessage& m) { m.Result = 2006; };
        std::optional<int> answer;
        std::atomic<bool> done{false};
        std::thread t([&] {
            answer = SendHandOff(FName, "QuillstoneCopyDataID", "x", kEventLimitMs);
            done = true;
        });
        WaitUntil([&] { return done.load(); }, 2 * kEventLimitMs);
        t.join();
        EXPECT_TRUE(listens && answer == 2006 && folder == FDirs.Home() + "/.cache/velora-run" &&
                    !server.SocketPath().startsWith(squat) && QDir(other).isEmpty())
            << c.what << " folder=" << folder.toStdString() << " listens=" << listens;
    }
    qputenv("TMPDIR", savedTmp);
    if (savedTmp.isEmpty()) qunsetenv("TMPDIR");
}

}  // namespace

namespace {

// A connected socket of our own on Path (-1 when it cannot connect).
int RawConnect(const QString& Path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = SocketAddress(QFile::encodeName(Path));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when Fd has Bytes bytes to read.
bool BytesWaiting(int Fd, int Bytes)
{
    int n = 0;
    return ::ioctl(Fd, FIONREAD, &n) == 0 && n >= Bytes;
}

}  // namespace

// What a message brings happens only when its sender heard the answer: a
// sender that gave up while the server's thread was busy reports a failure,
// and nothing of its message is done; one answered has it done.
TEST_F(SingleInstance, OnlyAnAnsweredHandOffIsTaken)
{
    QStringList taken;
    const std::unique_ptr<TSingleInstanceServer> first = TakingServer(taken);
    TSingleInstanceServer& server = *first;
    const struct { const char* what; bool serverBusy; } cases[] = {
        // the server's thread serves nothing until the sender gave up
        {"given up", true},
        {"answered", false},
    };
    for (const auto& c : cases) {
        taken.clear();
        const int ended = server.Heard + server.Unheard + server.Dropped;
        std::optional<int> answer;
        std::atomic<bool> done{false};
        std::thread client([&] {
            answer = SendHandOff(FName, "QuillstoneCopyDataID", QString::fromLatin1(c.what),
                                 c.serverBusy ? 300 : kEventLimitMs);
            done = true;
        });
        // No event is served until the sender returned.
        if (c.serverBusy)
            while (!done.load()) std::this_thread::yield();
        // The server decides once the sender acknowledged the answer or is gone.
        EXPECT_TRUE(WaitUntil([&] { return done.load() && server.Heard + server.Unheard + server.Dropped > ended; },
                              kEventLimitMs))
            << c.what;
        client.join();
        if (c.serverBusy) {
            EXPECT_FALSE(answer.has_value()) << c.what;
            EXPECT_TRUE(taken.isEmpty()) << c.what << ": a hand-off reported as failed was done";
        } else {
            EXPECT_EQ(answer, 2006) << c.what;
            EXPECT_EQ(taken, QStringList{QString::fromLatin1(c.what)}) << c.what;
        }
    }
}

// The answer is in the sender's socket, but the sender never acknowledged
// it (it went past its time): the message is not taken, whatever the sender
// did with the answer; an acknowledgement that comes after the server
// stopped waiting fails at the sender.
TEST_F(SingleInstance, AnAnswerNotAcknowledgedIsNotTaken)
{
    QStringList taken;
    const std::unique_ptr<TSingleInstanceServer> first = TakingServer(taken);
    TSingleInstanceServer& server = *first;
    const struct {
        const char* what;
        bool readAnswer;  // the answer read before the sender goes
        bool lateAck;     // an acknowledgement after the server's time-out
        bool ack;         // acknowledged in time
    } cases[] = {
        // the answer left unread in the buffer, the socket closed
        {"closed, answer unread", false, false, false},
        // the answer read, the socket closed without acknowledging
        {"closed, answer read", true, false, false},
        // the sender stays silent past the time-out, then acknowledges
        {"late acknowledgement", true, true, false},
        // the acknowledgement in time: taken
        {"acknowledged", true, false, true},
    };
    const QByteArray msg = EncodeHandOff("QuillstoneCopyDataID", "x") + kHandOffAcking;
    for (const auto& c : cases) {
        taken.clear();
        const int heard = server.Heard, unheard = server.Unheard;
        const int fd = RawConnect(server.SocketPath());
        ASSERT_GE(fd, 0) << c.what;
        ASSERT_EQ(::send(fd, msg.constData(), size_t(msg.size()), MSG_NOSIGNAL), msg.size()) << c.what;
        bool arrived = false;
        EXPECT_TRUE(WaitUntil([&] { return arrived = BytesWaiting(fd, 5); }, kEventLimitMs)) << c.what;
        char answer[5] = {};
        if (c.readAnswer) EXPECT_EQ(::recv(fd, answer, 5, 0), 5) << c.what;
        ssize_t ackSent = -1;
        if (c.ack) ackSent = ::send(fd, &kHandOffAck, 1, MSG_NOSIGNAL);
        if (c.lateAck) {
            EXPECT_TRUE(WaitUntil([&] { return server.Unheard > unheard; }, kEventLimitMs)) << c.what;
            ackSent = ::send(fd, &kHandOffAck, 1, MSG_NOSIGNAL);
        }
        ::close(fd);
        EXPECT_TRUE(WaitUntil([&] { return server.Heard + server.Unheard > heard + unheard; }, kEventLimitMs))
            << c.what;
        const bool sentOk = ackSent == 1;
        EXPECT_TRUE(arrived && sentOk == c.ack && server.Heard - heard == int(c.ack) && taken.size() == int(c.ack))
            << c.what << ": answer arrived " << arrived << ", acknowledgement sent " << sentOk << ", heard "
            << server.Heard - heard << ", unheard " << server.Unheard - unheard << ", taken " << taken.size();
    }
}

// A first instance that no longer takes the acknowledgement (it stopped
// waiting for it) has the sender report the hand-off as failed, though the
// answer came.
TEST_F(SingleInstance, TheSenderFailsWhereItsAcknowledgementIsRefused)
{
    const int listener = RawListener(FName);
    ASSERT_GE(listener, 0) << "a socket of our own at the instance's name";
    const struct {
        const char* what;
        bool refuse;  // reading shut before the answer is written
    } cases[] = {
        {"acknowledgement refused", true},
        {"acknowledgement taken", false},
    };
    for (const auto& c : cases) {
        std::optional<int> answer;
        std::atomic<bool> done{false};
        std::thread client([&] {
            answer = SendHandOff(FName, "QuillstoneCopyDataID", "y", kEventLimitMs);
            done = true;
        });
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(fd, 0) << c.what;
        THandOffReader reader;
        char buf[256];
        while (reader.State() == THandOffReader::NeedMore) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            reader.Feed(buf, n);
        }
        EXPECT_EQ(reader.State(), THandOffReader::Done) << c.what;
        if (c.refuse) ::shutdown(fd, SHUT_RD);
        const char result[5] = {char(0xD6), 0x07, 0, 0, kHandOffAcking};  // 2006
        EXPECT_EQ(::send(fd, result, 5, MSG_NOSIGNAL), 5) << c.what;
        char ack = 0;
        const ssize_t got = c.refuse ? 0 : ::recv(fd, &ack, 1, 0);
        client.join();
        ::close(fd);
        EXPECT_EQ(answer.has_value(), !c.refuse) << c.what;
        if (!c.refuse) EXPECT_TRUE(got == 1 && ack == kHandOffAck) << c.what;
    }
    ::close(listener);
}

// The sender's answer and the first instance's taking always agree, also
// where the handler ends about when the sender gives up: a sender that
// reports a failure leaves nothing taken, one that reports the answer has
// it taken. How many rounds end either way depends on the machine; that
// they agree does not.
TEST_F(SingleInstance, TheSendersAnswerAndTheTakingAgreeAtItsDeadline)
{
    TSingleInstanceServer server(FName);
    ASSERT_TRUE(server.Listen());
    constexpr int kDeadlineMs = 40;
    using Clock = std::chrono::steady_clock;
    std::atomic<Clock::rep> sent{0};
    int offsetUs = 0;
    int takenRound = -1, round = 0;
    server.OnMessage = [&](THandOffMessage& m) {
        m.Result = 2006;
        m.Taken = [&takenRound, &round] { takenRound = round; };
        // The handler works until about the sender's deadline.
        const auto end = Clock::time_point(Clock::duration(sent.load())) + std::chrono::milliseconds(kDeadlineMs) +
                         std::chrono::microseconds(offsetUs);
        while (Clock::now() < end) {}
    };
    int answered = 0, failed = 0;
    QStringList disagree;
    for (int repeat = 0; repeat < 3; ++repeat)
        for (offsetUs = -1500; offsetUs <= 1500; offsetUs += 100, ++round) {
            std::optional<int> answer;
            std::atomic<bool> done{false};
            // A message the sender gave up on before it was whole is dropped.
            const int ended = server.Heard + server.Unheard + server.Dropped;
            std::thread client([&] {
                sent = Clock::now().time_since_epoch().count();
                answer = SendHandOff(FName, "QuillstoneCopyDataID", "z", kDeadlineMs);
                done = true;
            });
            const bool decided = WaitUntil(
                [&] { return done.load() && server.Heard + server.Unheard + server.Dropped > ended; }, kEventLimitMs);
            client.join();
            const bool taken = takenRound == round;
            (answer ? answered : failed) += 1;
            if (!decided || answer.has_value() != taken)
                disagree.append(QStringLiteral("offset %1 us: answer %2, taken %3, decided %4")
                                    .arg(offsetUs)
                                    .arg(answer ? QString::number(*answer) : QStringLiteral("none"))
                                    .arg(taken)
                                    .arg(decided));
        }
    std::printf("[ measured ] %d rounds answered, %d given up\n", answered, failed);
    EXPECT_TRUE(disagree.isEmpty()) << disagree.join(QLatin1Char('\n')).toStdString();
}

namespace {

// Reads exactly Size bytes from Fd, waiting at most the tests' limit.
bool ReadAll(int Fd, char* To, size_t Size)
{
    for (size_t got = 0; got < Size;) {
        pollfd p{Fd, POLLIN, 0};
        if (::poll(&p, 1, kEventLimitMs) != 1) return false;
        const ssize_t n = ::recv(Fd, To + got, Size - got, 0);
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

// The previous build's first instance, byte for byte: it reads one message
// (its lengths, then what they cover), writes its four-byte answer and
// closes at once; it took the message when that write went out.
bool PreviousBuildServes(int Listener, bool ReadWhatCameWithIt, const std::function<void()>& BeforeAnswer)
{
    pollfd waiting{Listener, POLLIN, 0};
    if (::poll(&waiting, 1, kEventLimitMs) != 1) return false;
    const int fd = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    char head[2], data[4];
    QByteArray tag, text;
    bool read = ReadAll(fd, head, 2);
    if (read) {
        tag.resize(uchar(head[0]) | (uchar(head[1]) << 8));
        read = ReadAll(fd, tag.data(), size_t(tag.size())) && ReadAll(fd, data, 4);
    }
    if (read) {
        text.resize(uchar(data[0]) | (uchar(data[1]) << 8) | (uchar(data[2]) << 16));
        read = ReadAll(fd, text.data(), size_t(text.size()));
    }
    // Its reads took whatever had come with the message, and ignored it.
    char rest[64];
    if (ReadWhatCameWithIt) while (::recv(fd, rest, sizeof rest, MSG_DONTWAIT) > 0) {}
    if (BeforeAnswer) BeforeAnswer();
    const char answer[4] = {char(0xD6), 0x07, 0, 0};  // 2006
    const bool took = read && ::send(fd, answer, 4, MSG_NOSIGNAL) == 4;
    ::close(fd);
    return took;
}

// The previous build's second start, byte for byte: it sends its message,
// reads the four-byte answer (its reads take all that came) and closes.
std::optional<int> PreviousBuildSends(const QString& Path, const QString& Text)
{
    const int fd = RawConnect(Path);
    if (fd < 0) return std::nullopt;
    const QByteArray msg = Header("QuillstoneCopyDataID", quint32(Text.size() * 2)) + U16(Text);
    std::optional<int> result;
    char got[64];
    if (::send(fd, msg.constData(), size_t(msg.size()), MSG_NOSIGNAL) == msg.size() && ReadAll(fd, got, 4)) {
        while (::recv(fd, got + 4, sizeof got - 4, MSG_DONTWAIT) > 0) {}
        result = int(uchar(got[0]) | (uchar(got[1]) << 8) | (uchar(got[2]) << 16) | (uchar(got[3]) << 24));
    }
    ::close(fd);
    return result;
}

}  // namespace

// A new second start against a first instance of the previous build (right
// after an upgrade): it reports the hand-over as the old instance counts it.
TEST_F(SingleInstance, ASecondStartAgreesWithAFirstInstanceOfThePreviousBuild)
{
    const int listener = RawListener(FName);
    ASSERT_GE(listener, 0) << "a socket of our own at the instance's name";
    const struct {
        const char* what;
        bool readWhatCameWithIt;  // the old instance's reads took the byte after the message
        bool answerLate;          // it answers once the second start gave up
        bool took;
    } cases[] = {
        // the old instance read what came with the message: its close is clean
        {"taken, all read", true, false, true},
        // a byte after the message left unread: its close resets the connection
        {"taken, a byte left unread", false, false, true},
        // the answer comes after the second start's time: nothing taken
        {"answered too late", true, true, false},
    };
    for (const auto& c : cases) {
        std::optional<int> answer;
        std::atomic<bool> done{false};
        std::thread client([&] {
            answer = SendHandOff(FName, "QuillstoneCopyDataID", "/tmp/upgrade.Velora", c.answerLate ? 300 : kEventLimitMs);
            done = true;
        });
        const bool took = PreviousBuildServes(listener, c.readWhatCameWithIt, [&] {
            if (c.answerLate)
                while (!done.load()) std::this_thread::yield();
        });
        client.join();
        EXPECT_TRUE(took == c.took && answer == (took ? std::optional<int>(2006) : std::nullopt))
            << c.what << ": the old instance took it " << took << ", the second start's answer "
            << (answer ? std::to_string(*answer) : std::string("none"));
    }
    ::close(listener);
}

// A second start of the previous build against a first instance of this
// one: what it reports as handed over is taken, and what it gave up on is not.
TEST_F(SingleInstance, AFirstInstanceAgreesWithASecondStartOfThePreviousBuild)
{
    QStringList taken;
    const std::unique_ptr<TSingleInstanceServer> first = TakingServer(taken);
    TSingleInstanceServer& server = *first;
    std::atomic<bool> gone{false};
    bool waitForGone = false;
    const auto handler = server.OnMessage;
    server.OnMessage = [&](THandOffMessage& m) {
        handler(m);
        if (waitForGone)
            while (!gone.load()) std::this_thread::yield();
    };
    const struct {
        const char* what;
        bool leaves;  // the old start closes before the answer came
    } cases[] = {
        // it reads the answer and closes without a word more
        {"answer read", false},
        // it gave up and closed before the answer was written
        {"gone before the answer", true},
    };
    for (const auto& c : cases) {
        taken.clear();
        gone = false;
        waitForGone = c.leaves;
        const int ended = server.Heard + server.Unheard;
        std::optional<int> answer;
        std::thread client([&] {
            if (c.leaves) {
                const QByteArray msg = Header("QuillstoneCopyDataID", 2) + U16("b");
                SendAndLeave(server.SocketPath(), msg);
            } else {
                answer = PreviousBuildSends(server.SocketPath(), QStringLiteral("a"));
            }
            gone = true;
        });
        const bool decided = WaitUntil([&] { return gone.load() && server.Heard + server.Unheard > ended; });
        client.join();
        const QStringList expected = c.leaves ? QStringList() : QStringList{QStringLiteral("a")};
        EXPECT_TRUE(decided && answer == (c.leaves ? std::nullopt : std::optional<int>(2006)) && taken == expected)
            << c.what << ": decided " << decided << ", answer " << (answer ? std::to_string(*answer) : std::string("none"))
            << ", taken " << taken.join(QLatin1Char(',')).toStdString() << ", heard " << server.Heard << ", unheard "
            << server.Unheard;
    }
}

// An acknowledgement that is in the server's socket when its wait ends, but
// not yet read, is taken: the sender's write of it went through, so it
// reports the hand-over as done. The event loop comes back after the limit
// with the acknowledgement's timer due first and the server's time-out due
// right after it, in one pass, before the socket is looked at again.
TEST_F(SingleInstance, AnAcknowledgementInTheSocketAtTheLimitIsTaken)
{
    QStringList taken;
    const std::unique_ptr<TSingleInstanceServer> first = TakingServer(taken);
    TSingleInstanceServer& server = *first;
    const int fd = RawConnect(server.SocketPath());
    ASSERT_GE(fd, 0);
    bool answerRead = false;
    ssize_t ackSent = -1;
    const auto handler = server.OnMessage;
    server.OnMessage = [&](THandOffMessage& m) {
        handler(m);
        // Runs after the answer went out and the server's wait began.
        QTimer::singleShot(1, Qt::PreciseTimer, [&] {
            char answer[5];
            answerRead = ReadAll(fd, answer, 5) && answer[4] == kHandOffAcking;
            QTimer::singleShot(1, Qt::PreciseTimer, [&] { ackSent = ::send(fd, &kHandOffAck, 1, MSG_NOSIGNAL); });
            // The thread is busy until past the server's limit (a coarse
            // timer fires within 5 % of it).
            std::this_thread::sleep_for(std::chrono::milliseconds(kHandOffTimeoutMs * 11 / 10 + 100));
        });
    };
    const QByteArray msg = EncodeHandOff("QuillstoneCopyDataID", "at the limit") + kHandOffAcking;
    ASSERT_EQ(::send(fd, msg.constData(), size_t(msg.size()), MSG_NOSIGNAL), msg.size());
    const bool decided = WaitUntil([&] { return server.Heard + server.Unheard > 0; }, kHandOffTimeoutMs + kEventLimitMs);
    ::close(fd);
    EXPECT_TRUE(decided && answerRead && ackSent == 1 && server.Heard == 1 && taken == QStringList{"at the limit"})
        << "decided " << decided << ", answer read " << answerRead << ", acknowledgement sent " << ackSent
        << ", heard " << server.Heard << ", unheard " << server.Unheard << ", taken " << taken.size();
}
