#include "QuillCore/LogRam.h"

#include "Platform/DebugOutput.h"
#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "QuillCore/LogLinesM.h"
#include "QuillCore/LogLinesS.h"

#include <cxxabi.h>
#include <typeinfo>

namespace {
void DebugOut(const QString& text) { OutputDebugText(QStringLiteral("TRamLog: ") + text); }

QString ClassNameOf(const std::exception& e)
{
    const char* mangled = typeid(e).name();
    int status = 0;
    char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString out = QString::fromLatin1(status == 0 && name ? name : mangled);
    std::free(name);
    return out;
}

// Observer calls never reach the code that logs, nor the event loop.
template <class F>
void GuardedObserverCall(F&& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        DebugOut(QStringLiteral("Observer failed (%1): %2").arg(ClassNameOf(e), QString::fromUtf8(e.what())));
    } catch (...) {
        DebugOut(QStringLiteral("Observer failed."));
    }
}

QString FlattenLineBreaks(const QString& Msg)
{
    if (!Msg.contains(QLatin1Char('\r')) && !Msg.contains(QLatin1Char('\n'))) return Msg;
    QString s = Msg;
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}
}  // namespace

QString Verbosity2String(TLogVerbLvl Level)
{
    switch (Level) {
    case lvDebug: return QStringLiteral("Debug");
    case lvVerbose: return QStringLiteral("Verbose");
    case lvHints: return QStringLiteral("Hints");
    case lvInfos: return QStringLiteral("Info");
    case lvImportant: return QStringLiteral("Important");
    case lvWarnings: return QStringLiteral("Warnings");
    case lvErrors: return QStringLiteral("Errors");
    }
    AssertFail(QStringLiteral("Verbosity2String: invalid level %1").arg(int(Level)));
}

TRamLog::TRamLog(bool aShowOnError, ILogObserverPtr Observer, bool MultiThreaded)
    : FNotifyFlag(std::make_shared<TNotifyCoalesceFlag>())
{
    ShowOnError = aShowOnError;
    if (MultiThreaded)
        FLines = std::make_unique<TLogLinesMultiThreaded>();
    else
        FLines = std::make_unique<TLogLinesSingleThreaded>();
    if (Observer) RegisterLogObserver(std::move(Observer));
}

TRamLog::~TRamLog()
{
    {
        std::lock_guard lock(FObserverLock);
        FLogObserver.reset();
    }
    FLines.reset();
}

void TRamLog::SetMaxEntries(int Value)
{
    Assert(Value > 0, QStringLiteral("TRamLog.MaxEntries must be > 0. A non-positive value would trigger an overflow save on every Add."));
    FMaxEntries = Value;
}

void TRamLog::SetSaveInterval(int Value)
{
    Assert(Value > 0, QStringLiteral("TRamLog.SaveInterval must be > 0 (seconds). A non-positive value would trigger a periodic save on every Add."));
    FSaveInterval = Value;
}

/* Adding lines */

void TRamLog::AddLine(const QString& Msg, TLogVerbLvl Level, bool Bold)
{
    // Inside a walk over the store the line only lands when the walk ends,
    // so the refresh must come later too.
    const bool deferred = FLines->WalkedByCurrentThread();
    FLines->AddNewLine(FlattenLineBreaks(Msg), Level, Bold, 0);
    if (deferred) {
        if (ILogObserverPtr obs = TakeObserver()) QueueRefresh(obs);
        if (Level >= lvWarnings && ShowOnError) PopUpWindow();
        return;
    }
    if (Level >= lvWarnings)
        NotifyLogObserverAndShow();
    else
        NotifyLogObserver();
}

void TRamLog::AddDebug(const QString& Msg, bool Bold) { AddLine(Msg, lvDebug, Bold); }
void TRamLog::AddVerb(const QString& Msg, bool Bold) { AddLine(Msg, lvVerbose, Bold); }
void TRamLog::AddHint(const QString& Msg, bool Bold) { AddLine(Msg, lvHints, Bold); }
void TRamLog::AddInfo(const QString& Msg, bool Bold) { AddLine(Msg, lvInfos, Bold); }
void TRamLog::AddImpo(const QString& Msg, bool Bold) { AddLine(Msg, lvImportant, Bold); }
void TRamLog::AddWarn(const QString& Msg, bool Bold) { AddLine(Msg, lvWarnings, Bold); }
void TRamLog::AddError(const QString& Msg, bool Bold) { AddLine(Msg, lvErrors, Bold); }
void TRamLog::AddMsg(const QString& Msg, bool Bold) { AddLine(Msg, lvInfos, Bold); }

void TRamLog::AddMsgInt(const QString& Msg, int i, bool Bold)
{
    AddLine(FlattenLineBreaks(Msg) + QString::number(i), lvInfos, Bold);
}

void TRamLog::AddBold(const QString& Msg) { AddInfo(Msg, true); }
void TRamLog::AddEmptyRow() { AddMsg(QString()); }

void TRamLog::Clear()
{
    FLines->Clear();
    NotifyLogObserver();
}

int TRamLog::Count(bool Filtered, TLogVerbLvl Filter)
{
    return Filtered ? FLines->CountFiltered(Filter) : FLines->Count();
}

/* Observer */

void TRamLog::RegisterLogObserver(ILogObserverPtr Observer)
{
    Assert(Observer != nullptr, QStringLiteral("RegisterLogObserver: Observer cannot be nil. Call UnregisterLogObserver to detach."));
    std::lock_guard lock(FObserverLock);
    Assert(!FLogObserver || FLogObserver == Observer,
           QStringLiteral("RegisterLogObserver: an observer is already registered. Call UnregisterLogObserver on the previous one first."));
    FLogObserver = std::move(Observer);
}

void TRamLog::UnregisterLogObserver()
{
    std::lock_guard lock(FObserverLock);
    FLogObserver.reset();
}

ILogObserverPtr TRamLog::TakeObserver()
{
    std::lock_guard lock(FObserverLock);
    return FLogObserver;
}

void TRamLog::QueueRefresh(const ILogObserverPtr& Observer)
{
    if (!FNotifyFlag->TryAcquire()) return;  // a refresh is already pending
    std::shared_ptr<INotifyCoalesceFlag> flag = FNotifyFlag;
    QueueOnMainThread([flag, Observer]() {
        flag->Release();  // lines added during Populate queue a new refresh
        GuardedObserverCall([&] { Observer->Populate(); });
    });
}

void TRamLog::NotifyLogObserver()
{
    ILogObserverPtr obs = TakeObserver();
    if (!obs) return;
    if (IsMainThread())
        GuardedObserverCall([&] { obs->Populate(); });
    else
        QueueRefresh(obs);
}

void TRamLog::NotifyLogObserverAndShow()
{
    NotifyLogObserver();
    if (ShowOnError) PopUpWindow();
}

void TRamLog::PopUpWindow()
{
    ILogObserverPtr obs = TakeObserver();
    if (!obs) return;
    if (IsMainThread())
        GuardedObserverCall([&] { obs->PopUpWindow(); });
    else
        QueueOnMainThread([obs]() { GuardedObserverCall([&] { obs->PopUpWindow(); }); });
}

/* Text export */

QString TRamLog::GetAsText()
{
    QString text;
    bool first = true;
    FLines->ForEachLocked([&](PLogLine line) {
        if (!first) text += QStringLiteral("\r\n");
        first = false;
        text += line->Msg;
    });
    return text;
}
