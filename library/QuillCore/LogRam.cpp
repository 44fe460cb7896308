#include "QuillCore/LogRam.h"

#include "QuillCore/SecretText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Platform/DateTime.h"
#include "Platform/DebugOutput.h"
#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "QuillCore/LogEcho.h"
#include "QuillCore/LogLinesM.h"
#include "QuillCore.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IO.h"
#include "QuillCore/LogLinesS.h"
#include "QuillCore/StrBuilder.h"
#include "QuillCore/StreamBuff.h"
#include "QuillCore/TextFile.h"

#include <cxxabi.h>
#include <typeinfo>

namespace {
void DebugOut(const QString& text) { OutputDebugText(QStringLiteral("TRamLog: ") + text); }

// The log that echoes its lines (LogEcho.h) and its file.
std::atomic<TRamLog*> gEchoed{nullptr};
std::mutex gEchoLock;
std::FILE* gEchoFile = nullptr;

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
    for (const QChar c : Msg)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) return ReplaceLineBreaks(Msg, QStringLiteral(" "));
    return Msg;
}

const QByteArray kLogSignature = QByteArrayLiteral("TRamLog");
constexpr uint16_t kLogVersion = 5;

// Writes through a temporary file in the same folder, then replaces FullPath,
// so a failed save never damages the previous file.
template <class Body>
void WriteReplacing(const QString& FullPath, Body&& body)
{
    const QString tmp = FullPath + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    try {
        std::unique_ptr<TQuillStream> stream = TQuillStream::CreateWrite(tmp);
        body(*stream);
        stream->FlushBuffer();
    } catch (...) {
        QFile::remove(tmp);
        throw;
    }
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(FullPath).constData()) != 0) {
        const int err = errno;
        QFile::remove(tmp);
        throw EWriteError(QStringLiteral("Cannot replace \"%1\": %2").arg(FullPath, QString::fromLocal8Bit(std::strerror(err))));
    }
}

void WriteLog(TQuillStream& Stream, TAbstractLogLines& Lines)
{
    Stream.WriteHeader(kLogSignature, kLogVersion);
    Lines.WriteToStream(Stream);
    Stream.WritePaddingValidation(64);
}

// Overflow files on disk: "LargeLogSave.logbin" (the newest) and the older
// ones numbered after it.
constexpr int kOverflowFilesKept = 10;

// Numbers of the kept older overflow files "LargeLogSave_NNN.logbin", ascending.
QList<int> KeptOverflowNumbers(const QString& Target)
{
    const QFileInfo fi(Target);
    const QString prefix = fi.completeBaseName() + QLatin1Char('_');
    const QString suffix = QLatin1Char('.') + fi.suffix();
    QList<int> numbers;
    const QStringList names = QDir(fi.absolutePath()).entryList({prefix + QLatin1Char('*') + suffix}, QDir::Files);
    for (const QString& name : names) {
        bool ok = false;
        const int n = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size()).toInt(&ok);
        if (ok && n > 0) numbers << n;
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// An older "LargeLogSave.logbin" is renamed to the next number before the
// new one is written; of the numbered files only the newest stay, so at
// most kOverflowFilesKept overflow files remain.
void KeepPreviousOverflowFile(const QString& Target)
{
    if (!QFileInfo::exists(Target)) return;
    QList<int> numbers = KeptOverflowNumbers(Target);
    const int next = numbers.isEmpty() ? 1 : numbers.last() + 1;
    const QString kept = AppendNumberToFileName(Target, next, 3);
    if (!QFile::rename(Target, kept))
        throw EFCreateError(QStringLiteral("Cannot keep the previous file \"%1\" as \"%2\"").arg(Target, kept));
    numbers << next;
    while (numbers.size() > kOverflowFilesKept - 1)
        QFile::remove(AppendNumberToFileName(Target, numbers.takeFirst(), 3));
}

// Sorts a failed automatic save into the debugger texts. Returns normally for
// the expected stream failures; anything else is reported and raised again.
void ReportSaveFailure(const QString& What)
{
    try {
        throw;
    } catch (const EFCreateError& e) {
        DebugOut(What + QStringLiteral(" (file create) failed: ") + e.Message());
    } catch (const EWriteError& e) {
        DebugOut(What + QStringLiteral(" (write) failed: ") + e.Message());
    } catch (const EStreamError& e) {
        DebugOut(What + QStringLiteral(" (stream) failed: ") + e.Message());
    } catch (const std::exception& e) {
        DebugOut(What + QStringLiteral(" (unexpected ") + ClassNameOf(e) + QStringLiteral("): ") + QString::fromUtf8(e.what()));
        throw;
    } catch (...) {
        DebugOut(What + QStringLiteral(" (unexpected exception)"));
        throw;
    }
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
    : FLastSaveTime(Now()), FLastSaveClock(std::chrono::steady_clock::now()),
      FNotifyFlag(std::make_shared<TNotifyCoalesceFlag>())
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
    if (gEchoed.load() == this)
        EchoLogTo(nullptr, QString());
}

void EchoLogTo(TRamLog* Log, const QString& FullPath)
{
    std::FILE* f = Log && !FullPath.isEmpty() ? std::fopen(QFile::encodeName(FullPath).constData(), "ab") : nullptr;
    if (Log && !FullPath.isEmpty() && !f)
        DebugOut(QStringLiteral("cannot echo the log to ") + FullPath);
    std::lock_guard lock(gEchoLock);
    if (gEchoFile)
        std::fclose(gEchoFile);
    gEchoFile = f;
    gEchoed = f ? Log : nullptr;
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

void TRamLog::AddLine(const QString& Msg, TLogVerbLvl Level, bool Bold, bool MayPopUp)
{
    // Inside a walk over the store the line only lands when the walk ends,
    // so the refresh must come later too.
    const bool deferred = FLines->WalkedByCurrentThread();
    // The last guard of the log, its saved file and its echo: an address's
    // password and keys never land in them, whatever a caller passed; the
    // text outside addresses (a file's path) stays as it is.
    const QString text = FlattenLineBreaks(MaskUrlPasswords(Msg));
    FLines->AddNewLine(text, Level, Bold, 0);
    if (gEchoed.load(std::memory_order_relaxed) == this) {
        const QByteArray line = (QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz ")) +
                                 Verbosity2String(Level) + QLatin1Char(' ') + text + QLatin1Char('\n'))
                                    .toUtf8();
        std::lock_guard lock(gEchoLock);
        if (gEchoFile && gEchoed.load() == this) {
            std::fwrite(line.constData(), 1, size_t(line.size()), gEchoFile);
            std::fflush(gEchoFile);
        }
    }
    CheckAutoSave();
    if (deferred) {
        if (ILogObserverPtr obs = TakeObserver()) QueueRefresh(obs);
        if (Level >= lvWarnings && MayPopUp && ShowOnError) PopUpWindow();
        return;
    }
    if (Level >= lvWarnings && MayPopUp)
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
void TRamLog::AddQuiet(const QString& Msg, TLogVerbLvl Level) { AddLine(Msg, Level, false, false); }

void TRamLog::AddMsgInt(const QString& Msg, int i, bool Bold)
{
    AddLine(FlattenLineBreaks(Msg) + QString::number(i), lvInfos, Bold);
}

void TRamLog::AddBold(const QString& Msg) { AddInfo(Msg, true); }
void TRamLog::AddEmptyRow() { AddMsg(QString()); }

void TRamLog::Clear()
{
    FDropNote = nullptr;
    FDroppedLines = 0;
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
    TCStringBuilder text(10000);
    bool first = true;
    FLines->ForEachLocked([&](PLogLine line) {
        if (!first) text.AddEnter();
        first = false;
        text.AddString(line->Msg);
    });
    return text.AsText();
}

void TRamLog::SaveAsText(const QString& FullPath)
{
    // Each line with the local time it was added, to the millisecond, so a
    // change can be placed against the others.
    TCStringBuilder text(10000);
    bool first = true;
    FLines->ForEachLocked([&](PLogLine line) {
        if (!first) text.AddEnter();
        first = false;
        text.AddString(QDateTimeFromDateTime(line->Time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz  ")));
        text.AddString(line->Msg);
    });
    StringToFile(FullPath, text.AsText(), true, TWriteBOM::wbIfNeeded);
}

/* Automatic saves */

void TRamLog::CheckAutoSave()
{
    // The saves go to the application's data folder; a log without a core
    // keeps its lines in memory.
    if (!HasAppName()) return;
    if (FAutoSaveLock.test_and_set(std::memory_order_acquire)) return;  // another thread saves
    struct TLeave {
        std::atomic_flag& F;
        ~TLeave() { F.clear(std::memory_order_release); }
    } leave{FAutoSaveLock};
    tryOverflowSave();
    TryPeriodicSave();
}

void TRamLog::tryOverflowSave()
{
    if (FLines->Count() <= MaxEntries()) return;
    // A thread inside a walk cannot take the lines out; a later line retries.
    if (FLines->WalkedByCurrentThread()) return;
    const auto now = std::chrono::steady_clock::now();
    if (FOverflowRetryAfter && now < *FOverflowRetryAfter) {
        BoundUnsavedLines();
        return;
    }

    std::shared_ptr<TAbstractLogLines> snapshot = FLines->SnapshotAndClear();
    try {
        const QString target = TAppDataCore::AppDataFolder(false) + QStringLiteral("LargeLogSave.logbin");
        KeepPreviousOverflowFile(target);
        SaveSnapshotToFile(snapshot.get(), target);
        FOverflowRetryAfter.reset();
        FDropNote = nullptr;  // saved with the snapshot
        FDroppedLines = 0;
    } catch (...) {
        // The lines go back in front of those added meanwhile; the next try
        // waits one save interval.
        FLines->MoveLinesFrom(*snapshot, true);
        FOverflowRetryAfter = now + std::chrono::seconds(SaveInterval());
        ReportSaveFailure(QStringLiteral("Overflow save"));
        BoundUnsavedLines();
        return;
    }
    RefreshAndRelease(std::move(snapshot));
}

void TRamLog::BoundUnsavedLines()
{
    const int64_t limit = 2 * int64_t(MaxEntries());
    const int64_t count = FLines->Count();
    if (count <= limit) return;
    // The oldest go in chunks (each drop moves the whole list), with the note
    // of an earlier drop; one new note at the front counts them all.
    const int64_t need = count - limit + 1;
    const int64_t drop = std::min(count, std::max(need, int64_t(MaxEntries()) / 8));
    const RLogLine* oldNote = FDropNote;
    const bool hadNote = oldNote != nullptr && FLines->Items(0) == oldNote;
    std::shared_ptr<TAbstractLogLines> dropped = FLines->TakeOldest(int(drop));
    FDroppedLines += drop - (hadNote ? 1 : 0);
    std::unique_ptr<TAbstractLogLines> note = FLines->NewEmpty();
    FDropNote = note->AddNewLine(QStringLiteral("%1 older log lines were dropped: the log could not be saved to its "
                                                "overflow file.")
                                     .arg(FDroppedLines.load()),
                                 lvWarnings, false, 0);
    FLines->MoveLinesFrom(*note, true);
    RefreshAndRelease(std::move(dropped));
}

void TRamLog::RefreshAndRelease(std::shared_ptr<TAbstractLogLines> Moved)
{
    ILogObserverPtr obs = TakeObserver();
    if (!obs) return;  // the records are freed here
    if (IsMainThread()) {
        GuardedObserverCall([&] { obs->Populate(); });
        return;
    }
    // The records outlive every refresh requested before they left, so a
    // viewer holding pointers into them repopulates before they go.
    if (FNotifyFlag->TryAcquire()) {
        std::shared_ptr<INotifyCoalesceFlag> flag = FNotifyFlag;
        QueueOnMainThread([flag, obs, Moved]() {
            flag->Release();
            GuardedObserverCall([&] { obs->Populate(); });
        });
    } else {
        QueueOnMainThread([Moved]() {});
    }
}

void TRamLog::TryPeriodicSave()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - FLastSaveClock < std::chrono::seconds(SaveInterval())) return;
    try {
        SaveToFile(TAppDataCore::AppDataFolder(false) + QStringLiteral("PeriodicLogSave.logbin"));
    } catch (...) {
        ReportSaveFailure(QStringLiteral("Periodic save"));
        return;  // the next added line tries again
    }
    FLastSaveClock = now;
    FLastSaveTime = Now();
}

/* The ".logbin" files */

void TRamLog::SaveToStream(TQuillStream& Stream) { WriteLog(Stream, *FLines); }

void TRamLog::SaveToFile(const QString& FullPath)
{
    WriteReplacing(FullPath, [this](TQuillStream& s) { WriteLog(s, *FLines); });
}

void SaveSnapshotToFile(TAbstractLogLines* Snapshot, const QString& FileName)
{
    Assert(Snapshot != nullptr, QStringLiteral("SaveSnapshotToFile: Snapshot cannot be nil"));
    WriteReplacing(FileName, [Snapshot](TQuillStream& s) { WriteLog(s, *Snapshot); });
}

bool TRamLog::ReadLogFile(TQuillStream& Stream)
{
    if (Stream.ReadHeader(kLogSignature) != kLogVersion) return false;
    // Read into a store of its own: a damaged file leaves the log unchanged.
    std::unique_ptr<TAbstractLogLines> loaded = FLines->NewEmpty();
    loaded->ReadFromStream(Stream);
    Stream.ReadPaddingValidation(64);
    FDropNote = nullptr;
    FDroppedLines = 0;
    FLines->ReplaceLinesWith(*loaded);
    return true;
}

bool TRamLog::LoadFromStream(TQuillStream& Stream) { return ReadLogFile(Stream); }

bool TRamLog::LoadFromFile(const QString& FullPath)
{
    if (!QFileInfo(FullPath).isFile()) return false;
    {
        std::unique_ptr<TQuillStream> stream = TQuillStream::CreateRead(FullPath);
        if (!ReadLogFile(*stream)) return false;
    }
    NotifyLogObserver();
    return true;
}
