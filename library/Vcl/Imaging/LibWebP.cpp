#include "Vcl/Imaging/LibWebP.h"

#include "QuillCore/AppData.h"
#include "Vcl/Imaging/WebPLayout.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <limits>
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

int GetWebPFrameCount(QIODevice& Dev)
{
    // The chunk headers alone, a few bytes each: no pixels, no canvas, no
    // memory of the decode budget. A file cut short or an animation
    // without a whole frame counts 1, as one the demuxer refuses.
    RWebPLayout layout;
    if (!ReadWebPLayout(Dev, layout) || !layout.Animated || layout.Cut || layout.Frames < 1) return 1;
    return layout.Frames;
}

int GetWebPFrameCount(const uint8_t* data, size_t size)
{
    if (!data || size == 0 || size > size_t(std::numeric_limits<qsizetype>::max())) return 1;
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buf(&bytes);
    if (!buf.open(QIODevice::ReadOnly)) return 1;
    return GetWebPFrameCount(buf);
}

int GetWebPFrameCount(const QString& FileName)
{
    if (!WebPDemuxLoaded() && !LoadWebPLibraries(TAppDataCore::AppSysDir())) return 1;
    QFile f(FileName);
    if (!QFileInfo(FileName).isFile() || !f.open(QIODevice::ReadOnly) || f.size() <= 0) return 1;
    return GetWebPFrameCount(f);
}
