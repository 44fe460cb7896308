#pragma once
// Suspend, power-off and reboot through systemd-logind
// (org.freedesktop.login1.Manager on the system bus). Replaceable so that
// tests record what would have been asked instead of suspending or powering
// off the machine they run on.

#include <QString>
#include <memory>

class ISessionPowerService {
public:
    virtual ~ISessionPowerService() = default;
    // Asks "CanSuspend", "CanPowerOff" or "CanReboot": "yes", "no",
    // "challenge" (only after authentication) or "na"; empty when logind
    // cannot be reached.
    virtual QString Can(const QString& method) = 0;
    // Sends "Suspend", "PowerOff" or "Reboot". Interactive lets logind ask
    // for authentication. True when logind accepted the request.
    virtual bool Request(const QString& method, bool interactive) = 0;
};

// The active service. Never null: falls back to logind on the system bus.
ISessionPowerService& SessionPower();
// Installs a service (not owned); nullptr restores the logind one.
void SetSessionPowerService(ISessionPowerService* service);

// A logind client on the bus at a D-Bus address ("unix:path=..."); empty:
// the system bus. Calls wait at most timeoutMs for logind's answer.
std::unique_ptr<ISessionPowerService> MakeLogindService(const QString& busAddress = QString(), int timeoutMs = 5000);
