#pragma once
// One instance per user and desktop: the first instance of a program listens
// on a local socket named after its single-instance name and the X display;
// a second instance connects, hands over one text (its file argument) and
// ends. Used by the application object (QuillVcl/Visual/AppData.h) on the
// main thread; the server's connections are served by the Qt event loop.
// The server survives the system refusing connections (out of descriptors):
// it keeps its lock and socket and accepts again shortly after.
//
// Socket folder: $XDG_RUNTIME_DIR, else /tmp/velora-<uid>/ made 0700 and
// checked (owned by us, a real folder, no access for others); when another
// user holds that name, $XDG_CACHE_HOME/velora-run/ (same checks). Empty
// when none is safe: the caller ends with an error. A lock file
// beside the socket, held for the first instance's life, decides who is
// first: two instances starting together leave exactly one, and a socket
// left behind by a crash is replaced.
//
// Wire format of one hand-off (all integers little-endian):
//   u16 tag length (1..255), the tag in UTF-8 ("QuillstoneCopyDataID"),
//   u32 data length (even, at most 64 KiB), the data (UTF-16LE text);
// the client follows its message with one byte (kHandOffAcking); the
// answer is one i32 (2006 when the tag was ours) followed by kHandOffAcking,
// and the peer that read it acknowledges with one byte (kHandOffAck). Only
// an acknowledged message is taken: a peer past its time closes its socket
// instead, and once the server stops waiting for it (the time-out) the socket
// takes no more bytes, so the peer's acknowledgement fails and it reports the
// failure. The previous build spoke without the two kHandOffAcking bytes: its
// server took a message once its answer was written and closed at once; its
// client read the answer and closed. Either side of it is met on its terms:
// our client sees the close instead of kHandOffAcking and has its answer
// taken; our server takes the message of a client that sent nothing after
// it when that client closes after the answer. A peer of another uid is
// dropped before it is read; a message that is malformed, too large or not
// complete within the time-out is dropped.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

constexpr int kHandOffMaxTag = 255;
constexpr int kHandOffMaxData = 64 * 1024;
constexpr int kHandOffTimeoutMs = 3000;
constexpr char kHandOffAck = 0x06;
constexpr char kHandOffAcking = 0x05;  // this build acknowledges answers

// One received message: tag and raw data; the handler sets Result.
struct THandOffMessage {
    QString Tag;
    QByteArray Data;  // UTF-16LE, even length
    int Result = 0;
    // Set by the handler: what the message brings, run once the peer
    // acknowledged the answer it read; never when the peer gave up first (it
    // reports the hand-off as failed, so nothing of it may happen).
    std::function<void()> Taken;
};

// Incremental reader of one message. Feed bytes as they arrive; never keeps
// more than the header says, and refuses a header beyond the limits.
class THandOffReader {
public:
    enum TState { NeedMore, Done, Bad };
    // Consumes what it needs of Bytes and returns the state; bytes after a
    // complete message are left over (Consumed tells how many were taken).
    TState Feed(const char* Bytes, qsizetype Size, qsizetype* Consumed = nullptr);
    TState State() const { return FState; }
    const THandOffMessage& Message() const { return FMsg; }

private:
    TState FState = NeedMore;
    int FStage = 0;          // 0 tag length, 1 tag, 2 data length, 3 data
    QByteArray FBuf;         // bytes of the current stage
    qsizetype FNeed = 2;
    THandOffMessage FMsg;
};

// Encodes one message (tag in UTF-8, text as UTF-16LE).
QByteArray EncodeHandOff(const QString& Tag, const QString& Text);
// The text of UTF-16LE data (an odd last byte is ignored).
QString DecodeHandOffText(const QByteArray& Data);

// The folder of the sockets (ends without '/'); empty when no safe one exists.
QString SingleInstanceFolder();
// The socket path for Name on the current display.
QString SingleInstanceSocketPath(const QString& Name);

class TSingleInstanceServer : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstanceServer(const QString& Name, QObject* Parent = nullptr);
    ~TSingleInstanceServer() override;

    // Takes the instance lock and listens. False when another instance holds
    // the lock or the socket cannot be made.
    bool Listen();
    void Close();
    bool IsListening() const;
    const QString& SocketPath() const { return FPath; }

    // Called on the main thread for every complete message of a peer with
    // our uid; the answer written back is Msg.Result, then Msg.Taken runs
    // when the peer acknowledged it.
    std::function<void(THandOffMessage& Msg)> OnMessage;
    // The uid a peer must have (tests set another one).
    uid_t ExpectedUid;
    // Counters for tests and the log.
    int Refused = 0;   // other users
    int Dropped = 0;   // malformed, oversized or timed out
    int Heard = 0;     // answered and acknowledged: taken
    int Unheard = 0;   // answered (or handled) after the peer gave up: not taken

    int AcceptErrors = 0;  // accepts refused by the system (out of descriptors)

private:
    bool OpenSocket();
    void CloseSocket(bool RemoveFile);
    void Accept();
    void PauseAccepting();
    void Serve(QLocalSocket* Sock);

    QString FName, FPath, FLockPath;
    int FLockFd = -1;
    int FListenFd = -1;
    ino_t FSocketIno = 0;
    QSocketNotifier* FNotifier = nullptr;
    QTimer* FRetry = nullptr;
};

// True when a first instance answers on Name's socket.
bool SingleInstanceConnects(const QString& Name);

// True when another process holds Name's instance lock (it is starting or
// running) — without taking the lock.
bool SingleInstanceLockHeld(const QString& Name);

// Sends one message and waits for the answer at most TimeoutMs in all,
// retrying the connection while the first instance is still starting.
// Nothing when no instance answered or it took no acknowledgement of the
// answer any more (then nothing of the message is done).
std::optional<int> SendHandOff(const QString& Name, const QString& Tag, const QString& Text,
                               int TimeoutMs = kHandOffTimeoutMs);
