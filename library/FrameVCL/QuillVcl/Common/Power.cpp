/*
 * Reads the power source and battery charge from the platform, turns them into TPowerType values
 * and status text, and sends suspend, power-off and reboot requests to the session manager without
 * prompting for a password. Monitor standby is deferred through a main-loop timer, and the screen
 * saver starts only when a time-out is set. No function keeps state between calls: each reads the
 * platform anew. Failures are reported only through the application log, and only when AppData
 * exists.
 */
#include "QuillVcl/Common/Power.h"

#include "QuillCore/AppData.h"
#include "Platform/PowerSupply.h"
#include "Platform/ScreenSaver.h"
#include "Platform/SessionPower.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

void LogWarning(const QString& msg)
{
    // When AppData is null the message is dropped rather than dereferenced, so the callers below
    // need no check of their own.
    if (AppData) AppData->LogWarn(msg);
}

TPowerType PowerTypeOf(TPowerSource s)
{
    switch (s) {
    case TPowerSource::Battery: return pwTypeBat;
    case TPowerSource::AC: return pwTypeAC;
    // Unknown, and any other source value, maps to pwUnknown.
    default: return pwUnknown;
    }
}

}  // namespace

TPowerType GetPowerStatus()
{
    return PowerTypeOf(ReadPowerSupplies().Source);
}

int GetBatteryPercent()
{
    const PowerSupplyState st = ReadPowerSupplies();
    // An unknown source gives -1 whatever BatteryPercent holds; otherwise the read value passes
    // through unchanged.
    return st.Source == TPowerSource::Unknown ? -1 : st.BatteryPercent;
}

QString PowerStatusText(TPowerType Status)
{
    switch (Status) {
    case pwTypeBat: return QStringLiteral("Running on batteries!");
    case pwTypeAC: return QStringLiteral("Running on AC.");
    default: return QStringLiteral("Power supply status unavailable.");
    }
}

QString GetPowerStatusStr()
{
    return PowerStatusText(GetPowerStatus());
}

bool SystemSleep(bool)
{
    // Not interactive: a password prompt would hold the main thread.
    if (SessionPower().Request(QStringLiteral("Suspend"), false)) return true;
    LogWarning(QStringLiteral("SystemSleep: the session manager did not accept the request."));
    return false;
}

bool ShutDownWindows(bool, bool Reboot)
{
    const QString method = Reboot ? QStringLiteral("Reboot") : QStringLiteral("PowerOff");
    // The query name is "Can" plus the method, e.g. "CanReboot"; only the exact answer "yes" lets
    // the request go out.
    const QString answer = SessionPower().Can(QStringLiteral("Can") + method);
    if (answer != QLatin1String("yes")) {
        LogWarning(QStringLiteral("ShutDownWindows: not allowed (Can%1: %2).")
                       .arg(method, answer.isEmpty() ? QStringLiteral("no answer") : answer));
        return false;
    }
    // Non-interactive like SystemSleep, so a request that needs authentication is refused instead
    // of prompting.
    return SessionPower().Request(method, false);
}

void TurnMonitorOff()
{
    // The timer's context is the application object, so the lambda runs later on the main loop and
    // is not called if that object is gone; the result is only logged, never returned.
    QTimer::singleShot(kMonitorOffDelayMs, QCoreApplication::instance(), [] {
        switch (MonitorsStandby()) {
        case TMonitorPowerResult::Done: break;
        case TMonitorPowerResult::NoDpms:
            LogWarning(QStringLiteral("TurnMonitorOff: the X server has no DPMS."));
            break;
        case TMonitorPowerResult::NoDisplay:
            LogWarning(QStringLiteral("TurnMonitorOff: the X display cannot be opened."));
            break;
        }
    });
}

bool StartScreenSaver()
{
    // A zero or negative time-out counts as no saver, and the display is not touched.
    if (ScreenSaverTimeout() <= 0) return false;
    return ActivateScreenSaver();
}
