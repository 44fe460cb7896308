#pragma once
// The temporary files of cut downloads (".part-" names) against a built
// program started as a process of its own: a picture that drips in for
// minutes, each way a log-out ends the program while it downloads, and a
// killed run whose file the next start removes.
//
//   ExpectEveryEndRemovesPartFiles("Feedpull", makeHome, start);
//   ExpectTheNextStartRemovesAKilledRunsPartFile(makeHome(99), folder, start);
//
// Start(App, Server, Home) starts the program in Home on Server (stopped
// first when it runs) and is true once a download wrote its part file.

#include "support/LocalHttpServer.h"
#include "support/LogOutEnd.h"
#include "support/TestXServer.h"
#include "support/WaitUntil.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// The part files under Folder, its subfolders included.
inline QStringList PartFilesUnder(const QString& Folder)
{
    QStringList found;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (QFileInfo(f).fileName().startsWith(QStringLiteral(".part-"))) found << f;
    }
    return found;
}

// A JPEG's head, then a byte every 5 ms for about an hour and a half.
inline LocalHttpServer::Response DrippingJpeg()
{
    LocalHttpServer::Response drip;
    drip.Headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg")));
    drip.Body = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000");
    drip.FillBytes = 1000000;
    drip.DripMs = 5;
    return drip;
}

using PartFileStart = std::function<bool(QProcess& App, TestXServer& Server, const QString& Home)>;

// The program ended while it downloads, once each way a session ends it
// (SIGTERM with the X server gone at the close's start and inside it, or
// with SIGHUP coming again and again through the close):
// status 0 and no part file left under the home MakeHome(run) made.
inline void ExpectEveryEndRemovesPartFiles(const char* Name, const std::function<QString(int Run)>& MakeHome,
                                           const PartFileStart& Start)
{
    const std::pair<TLogOut, int> ends[] = {
        {TLogOut::SigTerm, 0},
        {TLogOut::SigHup, 0},
        {TLogOut::XServerEnds, 0},
        {TLogOut::SigTermThenXServerEnds, 0},
        {TLogOut::SigTermThenXServerEnds, 150},
        // A session's SIGTERM, and SIGHUP at every moment of the close it began.
        {TLogOut::SigTermThenSigHups, 0},
    };
    int run = 0;
    for (const auto& [how, ms] : ends) {
        const QString home = MakeHome(run++);
        TestXServer server;
        QProcess app;
        ASSERT_TRUE(Start(app, server, home)) << Name << ": " << LogOutName(how) << ": no download began";
        const RProcessEnd end = EndBy(how, app, server, 60000, ms);
        EXPECT_EQ(end, 0) << Name << ": " << LogOutName(how) << " " << ms << " ms";
        const QStringList left = PartFilesUnder(home);
        std::printf("%s: %s %d ms: %lld part files left\n", Name, LogOutName(how), ms, qlonglong(left.size()));
        EXPECT_TRUE(left.isEmpty()) << Name << ": " << LogOutName(how) << " " << ms << " ms: " << left.join(u' ').toStdString();
    }
}

// A killed run leaves its part file in Home; the next start removes it and
// no other: a file of another name beside it, and one of the pattern in
// Outside (a folder that is not the program's) stay. One of the pattern
// left in each of AlsoVisited (the program's other download folders) goes
// too. A FIFO of the pattern beside the left file is never opened: it stays
// and SIGTERM still ends the program.
inline void ExpectTheNextStartRemovesAKilledRunsPartFile(const QString& Home, const QString& Outside, const PartFileStart& Start,
                                                         const QStringList& AlsoVisited = {})
{
    QStringList left;
    {
        TestXServer server;
        QProcess app;
        ASSERT_TRUE(Start(app, server, Home));
        left = PartFilesUnder(Home);
        app.kill();
        app.waitForFinished(10000);
    }
    ASSERT_EQ(left.size(), 1);
    const QString otherName = QFileInfo(left[0]).path() + QStringLiteral("/.part-ABCDEF.jpg");
    const QString otherFolder = Outside + QStringLiteral("/.part-ABCDEF");
    const QString fifo = QFileInfo(left[0]).path() + QStringLiteral("/.part-fifo01");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << fifo.toStdString();
    QStringList alsoLeft;
    for (const QString& folder : AlsoVisited) {
        QDir().mkpath(folder);
        alsoLeft << folder + QStringLiteral("/.part-left01");
    }
    for (const QString& f : QStringList{otherName, otherFolder} + alsoLeft) {
        QFile file(f);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << f.toStdString();
    }
    TestXServer server;
    QProcess app;
    EXPECT_TRUE(Start(app, server, Home));
    EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(left[0]); }, kEventLimitMs)) << left[0].toStdString();
    for (const QString& f : alsoLeft) EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(f); }, kEventLimitMs)) << f.toStdString();
    EXPECT_TRUE(QFileInfo::exists(otherName));
    EXPECT_TRUE(QFileInfo::exists(otherFolder));
    EXPECT_EQ(EndBy(TLogOut::SigTerm, app, server), 0) << "a FIFO of the pattern in its folder";
    EXPECT_TRUE(QFileInfo::exists(fifo));
    // Opening it for writing frees a program that blocked on it.
    const int w = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    if (w >= 0) ::close(w);
}
