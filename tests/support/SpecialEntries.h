#pragma once
// Entries of a user's folder that are no regular file, for the tests of the
// walks through one: a FIFO (opening it waits for a writer), a link to it, a
// listening socket and a dangling link, each named "<Stem>.<Ext>". A walk
// that opened the FIFO is freed when the object goes (a writer opens it), so
// a failing test still ends.
//
//   SpecialEntries odd(folder, "jpg");
//   ASSERT_TRUE(odd.Made());
//   ... walk folder: none of odd.Names() may come back

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// A listening Unix socket at Path, its descriptor in Fd (-1 or open on a
// failure: the caller closes it).
inline bool MakeSocket(const QString& Path, int& Fd)
{
    Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(Path);
    if (Fd < 0 || size_t(path.size()) >= sizeof a.sun_path) return false;
    std::memcpy(a.sun_path, path.constData(), size_t(path.size()));
    return ::bind(Fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && ::listen(Fd, 1) == 0;
}

class SpecialEntries {
public:
    SpecialEntries(const QString& Folder, const QString& Ext)
        : FFolder(Folder + QLatin1Char('/')),
          FNames{QStringLiteral("pipe.") + Ext, QStringLiteral("to-pipe.") + Ext, QStringLiteral("sock.") + Ext,
                 QStringLiteral("gone.") + Ext}
    {
        FMade = ::mkfifo(Path(0).constData(), 0600) == 0 && ::symlink(FNames[0].toUtf8().constData(), Path(1).constData()) == 0 &&
                MakeSocket(FFolder + FNames[2], FSocket) &&
                ::symlink(QByteArray("nothing-here-" + FNames[3].toUtf8()).constData(), Path(3).constData()) == 0;
    }
    ~SpecialEntries()
    {
        const int w = ::open(Path(0).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (w >= 0) ::close(w);
        if (FSocket >= 0) ::close(FSocket);
    }
    SpecialEntries(const SpecialEntries&) = delete;
    SpecialEntries& operator=(const SpecialEntries&) = delete;

    bool Made() const { return FMade; }
    // The FIFO, the link to it, the socket, the dangling link.
    const QStringList& Names() const { return FNames; }

private:
    QByteArray Path(int I) const { return QFile::encodeName(FFolder + FNames[I]); }

    QString FFolder;
    QStringList FNames;
    int FSocket = -1;
    bool FMade = false;
};
