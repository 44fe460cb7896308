/*
 * Implements the shared part of the log line store on one vector of owned RLogLine records:
 * timestamped new lines, moves between stores, filtered counting and paging for the viewer, and
 * the lines block of the binary format. Walks run inside TReadScope, and the changes
 * MoveLinesFrom, ReplaceLinesWith and TakeOldest make run inside TWriteScope. The hooks of these
 * scopes do nothing in the base class; a subclass such as TLogLinesMultiThreaded gives them real
 * locking. The Do methods take no lock, so callers that already hold one can use them.
 */
#include "QuillCore/LogLinesAbstract.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Platform/Errors.h"
#include "QuillCore/StreamBuff.h"

namespace {
// Written by DoWriteToStream; DoReadFromStream refuses any other version except 0.
const QByteArray kLinesSignature = QByteArrayLiteral("TLogLines");
constexpr uint16_t kLinesVersion = 5;
// The largest message ReadString accepts for one line.
constexpr uint32_t kMaxMsgBytes = 16777216;  // 16 MiB per message

// The local time of a new line. Converting to local time consults the time
// zone on every call, so each thread converts the start of the current second
// once and adds the milliseconds.
TDateTime LineTime()
{
    // The cache is per thread, so it needs no locking; -1 matches no second and forces the first
    // conversion.
    thread_local qint64 tSecond = -1;
    thread_local TDateTime tBase = 0;
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
    const qint64 sec = ms / 1000;
    if (sec != tSecond) {
        tBase = DateTimeFromQDateTime(QDateTime::fromMSecsSinceEpoch(sec * 1000));
        tSecond = sec;
    }
    // Example: at 1700000000123 ms the second 1700000000 is converted once and the 123 ms are
    // added as a fraction of a day; later calls within that second skip the conversion.
    return tBase + double(ms - sec * 1000) / MSecsPerDay;
}
}  // namespace

std::unique_ptr<RLogLine> TAbstractLogLines::NewLine(const QString& Msg, TLogVerbLvl Level, bool Bold, int Indent)
{
    auto line = std::make_unique<RLogLine>();
    line->Msg = Msg;
    line->Level = Level;
    line->Indent = Indent;
    line->Bold = Bold;
    line->Time = LineTime();
    return line;
}

int TAbstractLogLines::DoAdd(std::unique_ptr<RLogLine> Value)
{
    FList.push_back(std::move(Value));
    // The new line is last, so its index is the size less one.
    return int(FList.size()) - 1;
}

std::unique_ptr<TAbstractLogLines> TAbstractLogLines::DoSnapshotAndClear()
{
    std::unique_ptr<TAbstractLogLines> snap = NewEmpty();
    MoveAllInto(*snap);
    return snap;
}

void TAbstractLogLines::MoveAllInto(TAbstractLogLines& Target)
{
    // After the swap this list holds whatever Target had, which clear frees; with an empty Target
    // nothing is freed and the records live on in Target.
    Target.FList.swap(FList);
    FList.clear();
}

int TAbstractLogLines::CountFiltered(TLogVerbLvl Verbosity)
{
    TReadScope lock(*this);
    int n = 0;
    for (const auto& line : FList)
        if (line->Level >= Verbosity) ++n;
    return n;
}

int TAbstractLogLines::Row2FilteredRow(int Row, TLogVerbLvl Verbosity)
{
    // A negative Row matches no line.
    if (Row < 0) return -1;
    TReadScope lock(*this);
    int seen = 0;
    // Example: levels [1,3,2,3] with Verbosity 2 and Row 1: index 1 is match 0 and index 2 is
    // match 1, so 2 is returned.
    for (size_t i = 0; i < FList.size(); ++i) {
        if (FList[i]->Level < Verbosity) continue;
        if (seen == Row) return int(i);
        ++seen;
    }
    return -1;
}

int TAbstractLogLines::GetFilteredSlice(TLogVerbLvl Verbosity, int SkipCount, std::span<PLogLine> Buffer)
{
    Assert(SkipCount >= 0, QStringLiteral("GetFilteredSlice: SkipCount must be non-negative"));
    if (Buffer.empty()) return 0;
    TReadScope lock(*this);
    size_t copied = 0;
    int skipped = 0;
    // Example: levels [1,3,2,3,3], Verbosity 2, SkipCount 1 and a Buffer of 2: index 1 is skipped,
    // indexes 2 and 3 are copied, and 2 is returned. The pointers stay owned by the store.
    for (size_t i = 0; i < FList.size() && copied < Buffer.size(); ++i) {
        if (FList[i]->Level < Verbosity) continue;
        if (skipped < SkipCount) { ++skipped; continue; }
        Buffer[copied++] = FList[i].get();
    }
    return int(copied);
}

void TAbstractLogLines::ForEachLocked(const TLogLineProc& Proc)
{
    Assert(bool(Proc), QStringLiteral("ForEachLocked: Proc cannot be nil"));
    TReadScope lock(*this);
    // By index: a single-threaded store may grow (or be emptied) by Proc itself.
    for (size_t i = 0; i < FList.size(); ++i)
        Proc(FList[i].get());
}

void TAbstractLogLines::MoveLinesFrom(TAbstractLogLines& Source, bool AtFront)
{
    // An empty Source takes no lock.
    if (&Source == this || Source.FList.empty()) return;
    TWriteScope lock(*this);
    // Source is not locked; its unique_ptrs are moved out, which leaves nulls that the clear below
    // removes.
    auto first = std::make_move_iterator(Source.FList.begin());
    auto last = std::make_move_iterator(Source.FList.end());
    FList.insert(AtFront ? FList.begin() : FList.end(), first, last);
    Source.FList.clear();
}

void TAbstractLogLines::ReplaceLinesWith(TAbstractLogLines& Source)
{
    if (&Source == this) return;
    std::vector<std::unique_ptr<RLogLine>> old;
    {
        TWriteScope lock(*this);
        // old takes the present lines, then FList takes Source's, which leaves Source empty.
        old.swap(FList);
        FList.swap(Source.FList);
    }
    // The old records are freed outside the lock.
}

std::unique_ptr<TAbstractLogLines> TAbstractLogLines::TakeOldest(int Count)
{
    std::unique_ptr<TAbstractLogLines> taken = NewEmpty();
    // A Count of 0 or less gives an empty store without locking.
    if (Count <= 0) return taken;
    TWriteScope lock(*this);
    // Count is clamped to the size: from 10 lines, Count 4 moves the first 4 and leaves 6, and
    // Count 20 moves all 10.
    const auto last = FList.begin() + std::min<size_t>(size_t(Count), FList.size());
    taken->FList.assign(std::make_move_iterator(FList.begin()), std::make_move_iterator(last));
    FList.erase(FList.begin(), last);
    return taken;
}

// The base class reads without a read or write scope; TLogLinesMultiThreaded's override takes the
// write lock.
void TAbstractLogLines::ReadFromStream(TQuillStream& Stream) { DoReadFromStream(Stream); }

void TAbstractLogLines::WriteToStream(TQuillStream& Stream)
{
    TReadScope lock(*this);
    DoWriteToStream(Stream);
}

void TAbstractLogLines::DoWriteToStream(TQuillStream& Stream)
{
    // Per line: message, level, indent, bold flag, time, then an 8-byte padding check, and a
    // 64-byte check closes the block; DoReadFromStream reads the same fields in the same order.
    Stream.WriteHeader(kLinesSignature, kLinesVersion);
    Stream.WriteInteger(int32_t(FList.size()));
    for (const auto& line : FList) {
        Stream.WriteString(line->Msg);
        Stream.WriteInteger(int32_t(line->Level));
        Stream.WriteInteger(line->Indent);
        Stream.WriteBoolean(line->Bold);
        Stream.WriteDate(line->Time);
        Stream.WritePaddingValidation(8);
    }
    Stream.WritePaddingValidation(64);
}

void TAbstractLogLines::DoReadFromStream(TQuillStream& Stream)
{
    const uint16_t version = Stream.ReadHeader(kLinesSignature);
    // A header version of 0 leaves the list unchanged.
    if (version == 0) return;
    if (version != kLinesVersion) throw EReadError(QStringLiteral("Unsupported stream version."));
    // A count of 0 or less reads no lines.
    const int32_t count = Stream.ReadInteger();
    for (int32_t i = 0; i < count; ++i) {
        auto line = std::make_unique<RLogLine>();
        line->Msg = Stream.ReadString(kMaxMsgBytes);
        const int32_t level = Stream.ReadInteger();
        // Viewers index tables by level and format the time: refuse values
        // no writer produces instead of handing them on.
        if (level < LogVerbLvlFirst || level > LogVerbLvlLast)
            throw EReadError(QStringLiteral("Invalid log level: %1").arg(level));
        line->Level = TLogVerbLvl(level);
        line->Indent = Stream.ReadInteger();
        line->Bold = Stream.ReadBoolean();
        line->Time = Stream.ReadDate();
        // The time must be finite and within 3000000 of zero.
        if (!std::isfinite(line->Time) || std::fabs(line->Time) > 3000000.0)
            throw EReadError(QStringLiteral("Invalid log time"));
        Stream.ReadPaddingValidation(8);
        // Lines are appended as they are read, so a failure partway leaves the lines read before
        // it in the list.
        FList.push_back(std::move(line));
    }
    Stream.ReadPaddingValidation(64);
}
