// Line stores: filtered views, snapshots, and the multi-threaded store's
// behaviour when a walker logs into the store it walks.
#include <gtest/gtest.h>

#include <QThread>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "Platform/Errors.h"
#include "QuillCore/LogLinesM.h"
#include "QuillCore/LogLinesS.h"

namespace {

template <class T>
class LogLinesTest : public ::testing::Test {};
using StoreTypes = ::testing::Types<TLogLinesSingleThreaded, TLogLinesMultiThreaded>;
TYPED_TEST_SUITE(LogLinesTest, StoreTypes);

// Levels of the fixture: D I W E I D W (indices 0..6).
void Fill(TAbstractLogLines& s)
{
    const TLogVerbLvl lv[] = {lvDebug, lvInfos, lvWarnings, lvErrors, lvInfos, lvDebug, lvWarnings};
    for (int i = 0; i < 7; ++i) s.AddNewLine(QString::number(i), lv[i], i == 3, 0);
}

TYPED_TEST(LogLinesTest, FilteredViews)
{
    TypeParam s;
    Fill(s);
    EXPECT_EQ(s.Count(), 7);
    EXPECT_EQ(s.CountFiltered(lvDebug), 7);
    EXPECT_EQ(s.CountFiltered(lvInfos), 5);
    EXPECT_EQ(s.CountFiltered(lvWarnings), 3);
    EXPECT_EQ(s.CountFiltered(lvErrors), 1);

    EXPECT_EQ(s.Row2FilteredRow(0, lvWarnings), 2);
    EXPECT_EQ(s.Row2FilteredRow(1, lvWarnings), 3);
    EXPECT_EQ(s.Row2FilteredRow(2, lvWarnings), 6);
    EXPECT_EQ(s.Row2FilteredRow(3, lvWarnings), -1);
    EXPECT_EQ(s.Row2FilteredRow(-1, lvDebug), -1);

    std::array<PLogLine, 2> buf{};
    ASSERT_EQ(s.GetFilteredSlice(lvInfos, 1, buf), 2);
    EXPECT_EQ(buf[0]->Msg, "2");
    EXPECT_EQ(buf[1]->Msg, "3");
    EXPECT_TRUE(buf[1]->Bold);
    std::array<PLogLine, 8> big{};
    EXPECT_EQ(s.GetFilteredSlice(lvInfos, 3, big), 2);   // 4, 6
    EXPECT_EQ(big[1]->Msg, "6");
    EXPECT_EQ(s.GetFilteredSlice(lvInfos, 99, big), 0);
    EXPECT_EQ(s.GetFilteredSlice(lvInfos, 0, std::span<PLogLine>()), 0);
    try {
        s.GetFilteredSlice(lvInfos, -1, big);
        ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), "GetFilteredSlice: SkipCount must be non-negative");
    }

    QStringList order;
    s.ForEachLocked([&](PLogLine l) { order << l->Msg; });
    EXPECT_EQ(order.join(','), "0,1,2,3,4,5,6");
    EXPECT_THROW(s.ForEachLocked(TLogLineProc()), EAssertionFailed);
}

TYPED_TEST(LogLinesTest, FilteredTailCountsFromAnIndexAndKeepsTheNewest)
{
    TypeParam s;
    Fill(s);  // D I W E I D W
    struct Case {
        const char* what;
        TLogVerbLvl level;
        int from;
        size_t room;
        int countFrom;
        const char* newest;  // oldest first
    };
    const Case cases[] = {
        {"all, room for two", lvInfos, 0, 2, 5, "4,6"},
        {"all, room for more than match", lvWarnings, 0, 8, 3, "2,3,6"},
        {"count from 4 only, tail reaches back", lvInfos, 4, 3, 2, "3,4,6"},
        {"from beyond the end counts nothing", lvDebug, 9, 1, 0, "6"},
        {"no room: count only", lvErrors, 0, 0, 1, ""},
    };
    for (const Case& c : cases) {
        std::vector<PLogLine> buf(c.room, reinterpret_cast<PLogLine>(&s));  // stale contents
        const auto t = s.GetFilteredTail(c.level, c.from, buf);
        EXPECT_EQ(t.Total, 7) << c.what;
        EXPECT_EQ(t.CountFrom, c.countFrom) << c.what;
        QStringList got;
        for (int i = 0; i < t.Copied; ++i) got << buf[size_t(i)]->Msg;
        EXPECT_EQ(got.join(','), c.newest) << c.what;
        for (size_t i = size_t(t.Copied); i < buf.size(); ++i) EXPECT_EQ(buf[i], nullptr) << c.what;
    }
    // Adding keeps the generation; removing or moving lines changes it.
    const uint64_t g0 = s.GetFilteredTail(lvDebug, 0, {}).Generation;
    s.AddNewLine("7", lvInfos, false, 0);
    EXPECT_EQ(s.GetFilteredTail(lvDebug, 0, {}).Generation, g0);
    std::unique_ptr<TAbstractLogLines> snap = s.SnapshotAndClear();
    const uint64_t g1 = s.GetFilteredTail(lvDebug, 0, {}).Generation;
    EXPECT_NE(g1, g0);
    s.AddNewLine("8", lvInfos, false, 0);
    s.MoveLinesFrom(*snap, true);
    const uint64_t g2 = s.GetFilteredTail(lvDebug, 0, {}).Generation;
    EXPECT_NE(g2, g1);
    s.Clear();
    EXPECT_NE(s.GetFilteredTail(lvDebug, 0, {}).Generation, g2);
}

TYPED_TEST(LogLinesTest, NoWarningsGivesMinusOne)
{
    TypeParam s;
    s.AddNewLine("a", lvInfos, false, 0);
    EXPECT_EQ(s.Row2FilteredRow(0, lvWarnings), -1);
}

TYPED_TEST(LogLinesTest, AddAndNil)
{
    TypeParam s;
    auto line = std::make_unique<RLogLine>();
    line->Msg = "x";
    EXPECT_EQ(s.Add(std::move(line)), 0);
    EXPECT_EQ(s.getItem(0)->Msg, "x");
    EXPECT_THROW(s.getItem(1), Exception);
    try {
        s.Add(nullptr);
        ADD_FAILURE();
    } catch (const EAssertionFailed& e) {
        const bool mt = std::is_same_v<TypeParam, TLogLinesMultiThreaded>;
        EXPECT_EQ(e.Message(), mt ? "TLogLinesMultiThreaded.Add: Value cannot be nil"
                                  : "TLogLinesSingleThreaded.Add: Value cannot be nil");
    }
}

TYPED_TEST(LogLinesTest, SnapshotKeepsRecordsAndOrder)
{
    TypeParam s;
    Fill(s);
    PLogLine third = s.getItem(2);
    std::unique_ptr<TAbstractLogLines> snap = s.SnapshotAndClear();
    EXPECT_EQ(s.Count(), 0);
    ASSERT_TRUE(dynamic_cast<TypeParam*>(snap.get()));
    ASSERT_EQ(snap->Count(), 7);
    EXPECT_EQ(snap->getItem(2), third);  // the same record, moved
    s.AddNewLine("new", lvInfos, false, 0);
    s.MoveLinesFrom(*snap, true);
    EXPECT_EQ(snap->Count(), 0);
    ASSERT_EQ(s.Count(), 8);
    EXPECT_EQ(s.getItem(0)->Msg, "0");
    EXPECT_EQ(s.getItem(7)->Msg, "new");
}

// Adding while walking: the single-threaded store sees the line at once; the
// multi-threaded one keeps it until the walk ends instead of deadlocking.
TYPED_TEST(LogLinesTest, WalkerThatAddsDoesNotHang)
{
    TypeParam s;
    s.AddNewLine("a", lvInfos, false, 0);
    s.AddNewLine("b", lvInfos, false, 0);
    int calls = 0;
    s.ForEachLocked([&](PLogLine l) {
        ++calls;
        if (l->Msg == "a") {
            s.AddNewLine("from walk", lvWarnings, false, 0);
            EXPECT_GE(s.Count(), 2);  // nested read works
        }
    });
    EXPECT_GE(calls, 2);
    ASSERT_EQ(s.Count(), 3);
    EXPECT_EQ(s.getItem(2)->Msg, "from walk");
}

TEST(LogLinesMultiThreaded, ChangingInsideWalkRaisesInsteadOfHanging)
{
    TLogLinesMultiThreaded s;
    s.AddNewLine("a", lvInfos, false, 0);
    EXPECT_FALSE(s.WalkedByCurrentThread());
    s.ForEachLocked([&](PLogLine) {
        EXPECT_TRUE(s.WalkedByCurrentThread());
        EXPECT_THROW(s.Clear(), EAssertionFailed);
        EXPECT_THROW(s.SnapshotAndClear(), EAssertionFailed);
    });
    EXPECT_FALSE(s.WalkedByCurrentThread());
    EXPECT_EQ(s.Count(), 1);
    s.Clear();
    EXPECT_EQ(s.Count(), 0);
}

TEST(LogLinesMultiThreaded, WritersWaitForWalkersOfOtherThreads)
{
    TLogLinesMultiThreaded s;
    s.AddNewLine("a", lvInfos, false, 0);
    std::atomic<bool> added{false};
    std::thread writer;
    s.ForEachLocked([&](PLogLine) {
        writer = std::thread([&] { s.AddNewLine("w", lvInfos, false, 0); added = true; });
        QThread::msleep(50);
        EXPECT_FALSE(added.load());  // blocked by this walk
    });
    writer.join();
    EXPECT_TRUE(added.load());
    EXPECT_EQ(s.Count(), 2);
}

TEST(LogLinesMultiThreaded, ConcurrentWritersAndReaders)
{
    TLogLinesMultiThreaded s;
    constexpr int kPerThread = 5000;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::array<PLogLine, 64> buf{};
        while (!stop) {
            const int n = s.GetFilteredSlice(lvDebug, 0, buf);
            for (int i = 0; i < n; ++i) ASSERT_NE(buf[size_t(i)], nullptr);
            s.CountFiltered(lvWarnings);
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                s.AddNewLine(QStringLiteral("%1:%2").arg(t).arg(i), TLogVerbLvl(i % 7), false, 0);
        });
    for (auto& w : writers) w.join();
    stop = true;
    reader.join();
    ASSERT_EQ(s.Count(), 3 * kPerThread);
    int next[3] = {0, 0, 0};
    s.ForEachLocked([&](PLogLine l) {
        const QStringList p = l->Msg.split(':');
        const int t = p[0].toInt();
        EXPECT_EQ(p[1].toInt(), next[t]++);
    });
}

}  // namespace
