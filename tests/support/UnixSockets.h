#pragma once
// The kernel's view of local (Unix) sockets, for tests that wait for a
// program under test to see a connection closed: the connected sockets
// bound to a listening socket's path are the ends its server accepted and
// still holds (a client's own end has no path).
//
//   EXPECT_TRUE(WaitUntil([&] { return AcceptedConnections(sock) == 0; }));

#include <QFile>
#include <QString>

// The connections accepted on the socket file Path and still open in the
// serving process; -1 when the kernel's table cannot be read.
inline int AcceptedConnections(const QString& Path)
{
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly)) return -1;
    const QByteArray path = QFile::encodeName(Path);
    int n = 0;
    table.readLine();  // the header
    while (!table.atEnd()) {
        // "Num RefCount Protocol Flags Type St Inode Path"; St 03: connected.
        const QList<QByteArray> f = table.readLine().simplified().split(' ');
        if (f.size() >= 8 && f[5] == "03" && f[7] == path) ++n;
    }
    return n;
}
