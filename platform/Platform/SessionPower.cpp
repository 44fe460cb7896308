/*
 * Talks to systemd-logind's Manager over D-Bus with blocking calls, behind the replaceable power
 * service. KnownMethod admits only three query names and three action names before any message is
 * built, and LogindService sends the call and waits up to its timeout. SessionPower returns an
 * installed service when one is set. Otherwise it returns a logind client on the system bus, made
 * on first use and kept for the rest of the process.
 */
#include "Platform/SessionPower.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusMessage>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

// A true request selects the action list, a false one the Can list; any other name, including one
// from the other list, gives false, so Can("Suspend") is refused.
bool KnownMethod(const QString& m, bool request)
{
    static const QStringList cans = {QStringLiteral("CanSuspend"), QStringLiteral("CanPowerOff"), QStringLiteral("CanReboot")};
    static const QStringList requests = {QStringLiteral("Suspend"), QStringLiteral("PowerOff"), QStringLiteral("Reboot")};
    return (request ? requests : cans).contains(m);
}

class LogindService final : public ISessionPowerService {
public:
    LogindService(const QString& address, int timeoutMs) : FAddress(address), FTimeout(timeoutMs)
    {
        // A process-wide counter gives each client its own connection name (suffix 0, then 1, and
        // so on), so two clients on private addresses never share or disconnect one another's
        // connection.
        static QAtomicInt serial;
        FName = QStringLiteral("velora-logind-%1").arg(serial.fetchAndAddRelaxed(1));
    }
    ~LogindService() override
    {
        // Only a private address opened a named connection; the shared system bus is left
        // connected.
        if (!FAddress.isEmpty()) QDBusConnection::disconnectFromBus(FName);
    }

    QString Can(const QString& method) override
    {
        if (!KnownMethod(method, false)) return QString();
        const QDBusMessage reply = Call(method, {});
        // An error reply, an empty message from a failed connection or a reply without exactly one
        // argument all give the empty text that stands for an unreachable logind.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return QString();
        return reply.arguments().first().toString();
    }

    bool Request(const QString& method, bool interactive) override
    {
        if (!KnownMethod(method, true)) return false;
        // The single boolean argument is the interactive flag; an error reply or a timeout counts
        // as refused.
        return Call(method, {QVariant(interactive)}).type() == QDBusMessage::ReplyMessage;
    }

private:
    QDBusMessage Call(const QString& method, const QList<QVariant>& args)
    {
        // connectToBus under a name already in use returns that existing connection, so repeated
        // calls reuse one private link.
        QDBusConnection bus = FAddress.isEmpty() ? QDBusConnection::systemBus()
                                                 : QDBusConnection::connectToBus(FAddress, FName);
        // A default-constructed message's type is not ReplyMessage, so both callers report
        // failure.
        if (!bus.isConnected()) return QDBusMessage();
        QDBusMessage msg = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
        msg.setArguments(args);
        // Block without running the event loop: the caller expects an answer now.
        return bus.call(msg, QDBus::Block, FTimeout);
    }

    QString FAddress;
    QString FName;
    int FTimeout;
};

std::unique_ptr<ISessionPowerService> gLogind;
ISessionPowerService* gSessionPower = nullptr;

}  // namespace

std::unique_ptr<ISessionPowerService> MakeLogindService(const QString& busAddress, int timeoutMs)
{
    return std::make_unique<LogindService>(busAddress, timeoutMs);
}

ISessionPowerService& SessionPower()
{
    if (gSessionPower) return *gSessionPower;
    // Made lazily on the first call without an installed service and kept in gLogind afterwards.
    if (!gLogind) gLogind = MakeLogindService();
    return *gLogind;
}

// Not owned: the caller keeps it alive while it is installed.
void SetSessionPowerService(ISessionPowerService* service) { gSessionPower = service; }
