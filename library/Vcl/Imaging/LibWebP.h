#pragma once
// WebP animation decoder binding and frame count. libwebp and libwebpdemux
// are linked with the program, so the binding is always there; the calls
// keep their names and the demux ABI version 263.

#include <QString>

class QIODevice;

struct WebPAnimDecoderOptions;
struct WebPAnimDecoder;
struct WebPData;

constexpr int kWebPDemuxAbiVersion = 263;  // 0x0107

// Names of the libraries the animation effect reports when they are missing.
inline const char* const kLibSharpYuvName = "libsharpyuv.dll";
inline const char* const kLibWebPName = "libwebp.dll";
inline const char* const kLibWebPDemuxName = "libwebpdemux.dll";

// True when the WebP libraries are usable (the linked demux library accepts
// ABI 263). Folder is where the libraries used to be loaded from; the linked
// ones need none. Every successful call counts one use. Thread-safe.
bool LoadWebPLibraries(const QString& Folder);
// True when the demux library is bound (after a successful LoadWebPLibraries).
bool WebPDemuxLoaded();
// Successful LoadWebPLibraries calls so far.
int WebPLibrariesUseCount();

namespace LibWebP {
// WebPAnimDecoderOptionsInitInternal(Options, 263).
int WebPAnimDecoderOptionsInit(WebPAnimDecoderOptions* Options);
// WebPAnimDecoderNewInternal(Data, Options, 263); nil on failure.
WebPAnimDecoder* WebPAnimDecoderNew(const WebPData* Data, const WebPAnimDecoderOptions* Options);
}  // namespace LibWebP

// Number of frames of a WebP file; 1 on any failure (a file cut short
// among them). Reads the chunk headers only (ReadWebPLayout: the frames
// that hold a picture), neither pixels nor the decode budget: the answer
// is the same whatever other decodes hold. Thread-safe.
int GetWebPFrameCount(const QString& FileName);
// The same on WebP data in memory, and on a device from its start.
int GetWebPFrameCount(const uint8_t* data, size_t size);
int GetWebPFrameCount(QIODevice& Dev);
