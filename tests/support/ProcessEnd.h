#pragma once
// How a child process of a test ended, for the test's assertions and its
// failure messages: its exit status, the signal that ended it (name and
// number), or that it hung and for how long. Compares with an exit status,
// so that a failing EXPECT_EQ(end, 0) prints what was seen.
//
//   const RProcessEnd end = WaitForEnd(app, 60000);
//   EXPECT_EQ(end, 0);   // "Which is: ended by signal SIGSEGV (11)"

#include <QProcess>
#include <cstring>
#include <ostream>
#include <string>

struct RProcessEnd {
    int Code = -1;        // the exit status; -1 when a signal ended it or it hung
    int Signal = 0;       // the signal that ended it; 0: none
    qint64 HungMs = -1;   // how long it was given before it was killed; -1: it ended
    bool operator==(int Status) const { return Code == Status && Signal == 0 && HungMs < 0; }
    std::string Seen() const
    {
        if (HungMs >= 0) return "hung: still running after " + std::to_string(HungMs) + " ms, then killed";
        if (Signal == 0) return "exited with status " + std::to_string(Code);
        const char* abbrev = ::sigabbrev_np(Signal);
        return "ended by signal " + (abbrev ? "SIG" + std::string(abbrev) : std::string("?")) + " (" + std::to_string(Signal) + ")";
    }
    friend std::ostream& operator<<(std::ostream& Out, const RProcessEnd& End) { return Out << End.Seen(); }
};

// How P, which has finished, ended (Qt holds the signal's number as the
// exit code of a process that crashed).
inline RProcessEnd EndOf(const QProcess& P)
{
    RProcessEnd end;
    if (P.exitStatus() == QProcess::NormalExit) end.Code = P.exitCode();
    else end.Signal = P.exitCode();
    return end;
}

// Waits Ms for P's end; one that hung is killed and reported as such.
inline RProcessEnd WaitForEnd(QProcess& P, int Ms)
{
    if (P.waitForFinished(Ms) || P.state() == QProcess::NotRunning) return EndOf(P);
    P.kill();
    P.waitForFinished(10000);
    RProcessEnd end;
    end.HungMs = Ms;
    return end;
}
