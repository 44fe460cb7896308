/*
 * Implements the unlocked line store by passing each operation to the base class's Do helpers,
 * adding only a bounds check on reads and a null check on Add.
 */
#include "QuillCore/LogLinesS.h"

#include "Platform/Errors.h"

TLogLinesSingleThreaded::~TLogLinesSingleThreaded() = default;

PLogLine TLogLinesSingleThreaded::getItem(int Index)
{
    // An index below zero or at or past the end raises an Exception naming it, e.g. index 5 in a
    // store of 5 lines; the pointer returned stays owned by the store.
    if (Index < 0 || size_t(Index) >= FList.size())
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FList[size_t(Index)].get();
}

void TLogLinesSingleThreaded::Clear() { DoClear(); }

int TLogLinesSingleThreaded::Count() { return int(FList.size()); }

int TLogLinesSingleThreaded::Add(std::unique_ptr<RLogLine> Value)
{
    Assert(Value != nullptr, QStringLiteral("TLogLinesSingleThreaded.Add: Value cannot be nil"));
    return DoAdd(std::move(Value));
}

PLogLine TLogLinesSingleThreaded::AddNewLine(const QString& Msg, TLogVerbLvl Level, bool Bold, int Indent)
{
    std::unique_ptr<RLogLine> line = NewLine(Msg, Level, Bold, Indent);
    // The pointer is taken before the move because the unique_ptr is empty after DoAdd; it stays
    // valid while the store keeps the line.
    PLogLine result = line.get();
    DoAdd(std::move(line));
    return result;
}

std::unique_ptr<TAbstractLogLines> TLogLinesSingleThreaded::SnapshotAndClear() { return DoSnapshotAndClear(); }

std::unique_ptr<TAbstractLogLines> TLogLinesSingleThreaded::NewEmpty() const
{
    return std::make_unique<TLogLinesSingleThreaded>();
}
