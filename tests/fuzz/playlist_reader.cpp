// Playlist files from damaged bytes: refused or read with the reader's
// exceptions only, never an assertion; what reads back saves and reads
// again to the same bytes. No single allocation exceeds what the input
// justifies. The thumbnail cleaner's id scan of the same file never raises
// and, where the reader accepted the file, finds the ids of the list it read.
#include "AllocLimit.h"
#include "QuillCore/StreamMem.h"
#include "VmThumbCleaner.h"
#include "VmWallpaperListIO.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

struct TFixture {
    QTemporaryDir Dir;
    std::unique_ptr<TWallpaperListIO> List;
    QString File;
    TFixture()
    {
        // The registry store and every user folder inside the temporary folder.
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            qputenv(v, QFile::encodeName(Dir.path()));
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/dl/");
        List = std::make_unique<TWallpaperListIO>();
        File = Dir.path() + QStringLiteral("/fuzz.Velora");
    }
};

QByteArray SaveBody(TWallpaperListIO& List)
{
    TBrixMemStream s;
    List.Save(&s);
    return s.ToByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TFixture fx;
    {
        QFile f(fx.File);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // The cleaner's scan first: it must never raise or assert.
    TThumbIDSet scanned;
    TPlaylistScan scan = psFailed;
    try {
        AllocLimit limit(65536 + size * 4);
        scan = ScanPlaylistThumbsEx(fx.File, scanned);
    } catch (...) {
        std::abort();
    }
    bool loaded = false;
    try {
        RPlaylistPosition pos;
        // The 32 KiB read buffer, then strings of at most 4096 bytes each.
        AllocLimit limit(65536 + size * 4);
        loaded = fx.List->LoadPlaylist(fx.File, pos);
        if (loaded && (pos.LastUsed >= fx.List->Count() || (pos.MoveCursor && pos.Cursor >= fx.List->Count())))
            std::abort();
    } catch (const EAssertionFailed&) {
        std::abort();  // data must never reach a programming-error check
    } catch (const Exception&) {
    }
    if (!loaded)
        return 0;
    TThumbIDSet listed;
    CollectThumbIDs(fx.List.get(), listed);
    if (scan != psScanned || scanned != listed)
        std::abort();  // the scan reads what the reader reads
    try {
        const QByteArray first = SaveBody(*fx.List);
        TBrixMemStream in;
        in.WriteBuffer(first.constData(), first.size());
        in.SetPosition(0);
        fx.List->LoadCurrent(&in);
        if (in.Remaining() != 0 || SaveBody(*fx.List) != first)
            std::abort();
    } catch (const Exception&) {
        std::abort();  // what the reader accepted must write and read back
    }
    return 0;
}
