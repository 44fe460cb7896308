/*
 * Tests parsing of the aggregate cpu line from the kernel's stat text, and reading that line on
 * the running machine.
 */
#include <gtest/gtest.h>

#include "Platform/SystemInfo.h"

TEST(CpuTimes, ParsesTheFirstLineOfProcStat)
{
    // Idle is idle plus iowait, and Total is the sum of the first eight fields with both guest
    // fields left out. In the first case, 400 + 50 = 450 and 100 + 20 + 30 + 400 + 50 + 6 + 7 + 8
    // = 621.
    struct Case { const char* text; bool ok; qint64 idle; qint64 total; } cases[] = {
        // user nice system idle iowait irq softirq steal guest guest_nice
        {"cpu  100 20 30 400 50 6 7 8 90 10\ncpu0 1 2 3 4 5 6 7 8 9 10\n", true, 450, 621},
        {"cpu 1 2 3 4\n", true, 4, 10},                   // old kernels: four fields
        {"cpu\t1 2 3 4 5", true, 9, 15},                  // no line end
        {"cpu  1 2 3\n", false, 0, 0},                     // too few
        {"cpu0 1 2 3 4 5 6 7 8\n", false, 0, 0},           // not the summary line
        {"intr 1 2 3 4\ncpu 1 2 3 4\n", false, 0, 0},
        {"cpu  1 2 -3 4\n", false, 0, 0},
        {"cpu  1 2 x 4\n", false, 0, 0},
        {"cpu  1 2 3 99999999999999999999999\n", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        CpuTimes t;
        // The sentinel value shows that a failed parse leaves the output untouched.
        t.Idle = -7;
        EXPECT_EQ(ParseCpuTimes(QByteArray(c.text), t), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(t.Idle, c.idle) << c.text;
            EXPECT_EQ(t.Total, c.total) << c.text;
        } else {
            EXPECT_EQ(t.Idle, -7) << "left unchanged: " << c.text;
        }
    }
}

TEST(CpuTimes, ReadsThisMachine)
{
    CpuTimes a, b;
    ASSERT_TRUE(ReadCpuTimes(a));
    EXPECT_GT(a.Total, 0);
    EXPECT_LE(a.Idle, a.Total);
    ASSERT_TRUE(ReadCpuTimes(b));
    // The counters only grow, so the second read must not be below the first.
    EXPECT_GE(b.Total, a.Total);
}
