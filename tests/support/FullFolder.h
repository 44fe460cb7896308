#pragma once
// A folder on a full file system, for the tests of saves. Where the test may
// mount one, a small tmpfs is mounted over a temporary folder and Fill()
// fills it to the last byte (writes fail with "No space left on device").
// Elsewhere (a container without the right to mount) Fill() sets this
// process's file-size limit to 0 bytes, so every write to a regular file
// fails with "File too large" (SIGXFSZ is ignored meanwhile). Either way the
// failure comes from the kernel, and the files written before Fill() are the
// "old" files a save must keep.
//
//   TFullFolder full;
//   SaveSomething(full.Path() + "/a");   // the old file
//   full.Fill();
//   EXPECT_FALSE(SaveSomething(...));    // error text: full.Reason()

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

class TFullFolder {
public:
    explicit TFullFolder(const char* Size = "512k")
    {
        const QByteArray path = QFile::encodeName(FDir.path());
        const QByteArray options = QByteArray("size=") + Size + ",mode=0700";
        FMounted = ::mount("tmpfs", path.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~TFullFolder()
    {
        Unfill();
        if (FMounted) ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
    }
    TFullFolder(const TFullFolder&) = delete;
    TFullFolder& operator=(const TFullFolder&) = delete;

    QString Path() const { return FDir.path(); }
    bool IsTmpfs() const { return FMounted; }
    // The system's text of the failure a write meets once full.
    QString Reason() const { return QString::fromLocal8Bit(std::strerror(FMounted ? ENOSPC : EFBIG)); }

    void Fill()
    {
        if (FFilled) return;
        FFilled = true;
        if (FMounted) {
            const QByteArray filler = QFile::encodeName(FDir.path() + QStringLiteral("/.filler"));
            const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            static const char block[4096] = {};
            while (fd >= 0 && ::write(fd, block, sizeof block) > 0) {
            }
            while (fd >= 0 && ::write(fd, block, 1) > 0) {
            }
            if (fd >= 0) ::close(fd);
            return;
        }
        ::getrlimit(RLIMIT_FSIZE, &FOldLimit);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = FOldLimit;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    void Unfill()
    {
        if (!FFilled) return;
        FFilled = false;
        if (FMounted) {
            QFile::remove(FDir.path() + QStringLiteral("/.filler"));
            return;
        }
        ::setrlimit(RLIMIT_FSIZE, &FOldLimit);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    QTemporaryDir FDir;
    bool FMounted = false;
    bool FFilled = false;
    rlimit FOldLimit{};
    void (*FOldHandler)(int) = SIG_DFL;
};
