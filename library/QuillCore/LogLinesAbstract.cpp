#include "QuillCore/LogLinesAbstract.h"

#include "Platform/Errors.h"

std::unique_ptr<RLogLine> TAbstractLogLines::NewLine(const QString& Msg, TLogVerbLvl Level, bool Bold, int Indent)
{
    auto line = std::make_unique<RLogLine>();
    line->Msg = Msg;
    line->Level = Level;
    line->Indent = Indent;
    line->Bold = Bold;
    line->Time = Now();
    return line;
}

int TAbstractLogLines::DoAdd(std::unique_ptr<RLogLine> Value)
{
    FList.push_back(std::move(Value));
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
    if (Row < 0) return -1;
    TReadScope lock(*this);
    int seen = 0;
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
    if (&Source == this || Source.FList.empty()) return;
    TWriteScope lock(*this);
    auto first = std::make_move_iterator(Source.FList.begin());
    auto last = std::make_move_iterator(Source.FList.end());
    FList.insert(AtFront ? FList.begin() : FList.end(), first, last);
    Source.FList.clear();
}
