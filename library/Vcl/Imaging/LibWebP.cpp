#include "Vcl/Imaging/LibWebP.h"

#include "QuillCore/AppData.h"
#include "Vcl/Imaging/Graphic.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <webp/demux.h>

static_assert((WEBP_DEMUX_ABI_VERSION >> 8) == (kWebPDemuxAbiVersion >> 8),
              "the linked demux library speaks another ABI");

namespace {
QMutex gBindLock;  // the binding state is shared by the thumbnail threads
bool gBound = false;
int gUses = 0;
}  // namespace

bool LoadWebPLibraries(const QString& Folder)
{
    Q_UNUSED(Folder);
    QMutexLocker lock(&gBindLock);
    if (!gBound) {
        WebPAnimDecoderOptions opts;
        gBound = WebPAnimDecoderOptionsInitInternal(&opts, kWebPDemuxAbiVersion) != 0;
        if (!gBound) return false;
    }
    ++gUses;
    return true;
}

bool WebPDemuxLoaded()
{
    QMutexLocker lock(&gBindLock);
    return gBound;
}

int WebPLibrariesUseCount()
{
    QMutexLocker lock(&gBindLock);
    return gUses;
}

namespace LibWebP {

int WebPAnimDecoderOptionsInit(WebPAnimDecoderOptions* Options)
{
    return WebPAnimDecoderOptionsInitInternal(Options, kWebPDemuxAbiVersion);
}

WebPAnimDecoder* WebPAnimDecoderNew(const WebPData* Data, const WebPAnimDecoderOptions* Options)
{
    return WebPAnimDecoderNewInternal(Data, Options, kWebPDemuxAbiVersion);
}

}  // namespace LibWebP

int GetWebPFrameCount(const uint8_t* data, size_t size)
{
    if (!data || size == 0) return 1;
    // The demuxer reads the chunk headers only; unlike the animation decoder
    // it allocates no canvas of the size the file claims.
    const WebPData wd{data, size};
    WebPDemuxer* demux = WebPDemux(&wd);
    if (!demux) return 1;
    const uint32_t frames = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
    WebPDemuxDelete(demux);
    return frames >= 1 && frames <= 0x7FFFFFFF ? int(frames) : 1;
}

int GetWebPFrameCount(const QString& FileName)
{
    if (!WebPDemuxLoaded() && !LoadWebPLibraries(TAppDataCore::AppSysDir())) return 1;
    QFile f(FileName);
    if (!QFileInfo(FileName).isFile() || !f.open(QIODevice::ReadOnly) || f.size() <= 0) return 1;
    f.close();
    // Read, not mapped: a file cut short by another program while mapped
    // would fault on access. The bytes a decode reads, in the budget: what
    // follows the picture holds none of its frames.
    try {
        const TFileBytes bytes(FileName);
        const QByteArray all = bytes.Bytes();
        return GetWebPFrameCount(reinterpret_cast<const uint8_t*>(all.constData()), size_t(all.size()));
    } catch (const std::exception&) {
        return 1;
    }
}
