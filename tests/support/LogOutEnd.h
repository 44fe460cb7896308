#pragma once
// The ways a log-out ends a program under test, for the tests that start a
// built program as a process of its own on a private X server: SIGTERM,
// SIGHUP, the X server ending under it, SIGTERM and the X server ending
// a moment later (a log-out's usual pair), or SIGTERM and then SIGHUP again
// and again until the program ended (a session that sends both, at every
// moment of the close). EndBy sends the end and waits
// for the exit (how it ended: its status, the signal that ended it, or
// that it hung); IniEntries turns an INI file into sorted "[Section] key=value"
// lines, so that what one end wrote compares with what another wrote.
//
//   EXPECT_EQ(EndBy(TLogOut::XServerEnds, app, server), 0);
//   EXPECT_EQ(IniEntries(after, home), IniEntries(afterSigterm, homeOfSigterm));

#include "support/ProcessEnd.h"
#include "support/TestXServer.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <utility>
#include <string>
#include <unistd.h>

enum class TLogOut { SigTerm, SigHup, XServerEnds, SigTermThenXServerEnds, SigTermThenSigHups };

inline const char* LogOutName(TLogOut How)
{
    switch (How) {
    case TLogOut::SigTerm: return "SIGTERM";
    case TLogOut::SigHup: return "SIGHUP";
    case TLogOut::XServerEnds: return "the X server ending";
    case TLogOut::SigTermThenXServerEnds: return "SIGTERM, then the X server ending";
    case TLogOut::SigTermThenSigHups: return "SIGTERM, then SIGHUP until the end";
    }
    return "?";
}

// Ends App the way How says (Server: the X server App runs on, stopped for
// XServerEnds; ThenMs: how long after SIGTERM it stops for
// SigTermThenXServerEnds, how far apart the SIGHUPs of SigTermThenSigHups
// come) and waits Ms in all for its exit: how it ended, the
// signal that ended it (SIGHUP's default kills) or that it hung.
inline RProcessEnd EndBy(TLogOut How, QProcess& App, TestXServer& Server, int Ms = 60000, int ThenMs = 0)
{
    // 0 once it ended: kill() would signal the test's own process group.
    const pid_t pid = pid_t(App.processId());
    const auto signal = [pid](int Sig) {
        if (pid > 0) ::kill(pid, Sig);
    };
    QElapsedTimer clock;
    clock.start();
    switch (How) {
    case TLogOut::SigTerm: signal(SIGTERM); break;
    case TLogOut::SigHup: signal(SIGHUP); break;
    case TLogOut::XServerEnds: Server.Stop(); break;
    case TLogOut::SigTermThenXServerEnds:
        signal(SIGTERM);
        if (ThenMs > 0) ::usleep(useconds_t(ThenMs) * 1000);
        Server.Stop();
        break;
    case TLogOut::SigTermThenSigHups:
        signal(SIGTERM);
        // Every ThenMs (2 ms when 0) until it ended; its pid stays its own
        // until the wait reaped it.
        while (clock.elapsed() < Ms && !App.waitForFinished(ThenMs > 0 ? ThenMs : 2)) signal(SIGHUP);
        break;
    }
    RProcessEnd end = WaitForEnd(App, int(std::max<qint64>(0, Ms - clock.elapsed())));
    if (end.HungMs >= 0) end.HungMs = Ms;
    return end;
}

// The text of the files under Folder whose name ends in Suffix, one after
// the other in name order.
inline QString FilesText(const QString& Folder, const QString& Suffix)
{
    QStringList files;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (f.endsWith(Suffix)) files << f;
    }
    files.sort();
    QString text;
    for (const QString& f : files) {
        QFile file(f);
        if (file.open(QIODevice::ReadOnly)) text += QString::fromUtf8(file.readAll()) + QLatin1Char('\n');
    }
    return text;
}

// "[Section] key=value" per line of an INI text, sorted; Home (the run's
// temporary home) reads as "~"; the keys in Volatile keep no value.
inline QStringList IniEntries(const QString& Text, const QString& Home, const QStringList& Volatile = {})
{
    QStringList out;
    QString section;
    for (QString line : Text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            section = line;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? line : line.left(eq);
        QString value = eq < 0 ? QString() : line.mid(eq + 1);
        value.replace(Home, QStringLiteral("~"));
        out << section + QLatin1Char(' ') + key + (Volatile.contains(key) ? QString() : QLatin1Char('=') + value);
    }
    out.sort();
    return out;
}

// The lines of A that B lacks, as one text for a failure message.
inline std::string Missing(const QStringList& A, const QStringList& B)
{
    QStringList gone;
    for (const QString& l : A)
        if (!B.contains(l)) gone << l;
    return gone.join(QLatin1Char('\n')).toStdString();
}

// What one end of a run left: how it ended, its temporary home and the
// text of its INI files.
struct RIniAfterEnd {
    RProcessEnd End;
    QString Ini, Home;
};

// Every end but SIGTERM alone: SIGHUP, the X server ending, and SIGTERM
// with the display going as the close starts, inside it, after it.
inline constexpr std::pair<TLogOut, int> kEndsBesideSigTerm[] = {
    {TLogOut::SigHup, 0},
    {TLogOut::XServerEnds, 0},
    {TLogOut::SigTermThenXServerEnds, 0},
    {TLogOut::SigTermThenXServerEnds, 60},
    {TLogOut::SigTermThenXServerEnds, 150},
    {TLogOut::SigTermThenXServerEnds, 400},
    {TLogOut::SigTermThenXServerEnds, 800},
};

// Runs Run(How, ThenMs) for each end of kEndsBesideSigTerm and expects it
// to exit with 0 and keep what Term (SIGTERM alone) kept. Output gives
// the failure's account of the run.
template <class RunFn, class OutputFn>
void ExpectEveryEndKeepsWhatSigTermKept(const char* Name, const RIniAfterEnd& Term, RunFn Run, OutputFn Output)
{
    const QStringList want = IniEntries(Term.Ini, Term.Home);
    for (const auto& [how, ms] : kEndsBesideSigTerm) {
        const RIniAfterEnd r = Run(how, ms);
        std::printf("%s: %s %d ms: %s, INI %lld bytes; SIGTERM's %lld bytes\n", Name, LogOutName(how), ms, r.End.Seen().c_str(),
                    qlonglong(r.Ini.toUtf8().size()), qlonglong(Term.Ini.toUtf8().size()));
        EXPECT_EQ(r.End, 0) << LogOutName(how) << " " << ms << " ms\n" << Output();
        const QStringList got = IniEntries(r.Ini, r.Home);
        EXPECT_TRUE(got == want) << LogOutName(how) << " " << ms << " ms: " << r.Ini.size() << " bytes against SIGTERM's "
                             << Term.Ini.size() << "\nmissing:\n" << Missing(want, got) << "\nextra:\n" << Missing(got, want);
    }
}
