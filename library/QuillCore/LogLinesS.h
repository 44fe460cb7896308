/*
 * Declares a store whose read and write lock calls are the base class's own, so it fits code that
 * never adds lines from inside a walk on another thread.
 */
#pragma once
// Line store without locking, for single-threaded programs.

#include "QuillCore/LogLinesAbstract.h"

class TLogLinesSingleThreaded : public TAbstractLogLines {
public:
    ~TLogLinesSingleThreaded() override;
    PLogLine getItem(int Index) override;
    void Clear() override;
    int Count() override;
    int Add(std::unique_ptr<RLogLine> Value) override;
    PLogLine AddNewLine(const QString& Msg, TLogVerbLvl Level, bool Bold, int Indent) override;
    std::unique_ptr<TAbstractLogLines> SnapshotAndClear() override;
    // Returns another single-threaded store, so stores made from this one lock nothing either.
    std::unique_ptr<TAbstractLogLines> NewEmpty() const override;

protected:
};
