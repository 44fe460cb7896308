/*
 * Reads and writes a ".RainDrop" document: a picture, its ripple settings and a per-pixel mask.
 * The layout is header, width, height, settings, padding, JPEG length and bytes, a verification
 * marker, then width x height mask bytes stored column by column. ImportImage or LoadFromFile
 * fills OrigImage, SaveToFile encodes OrigImage and turns a mask bitmap into the byte grid, and
 * LoadBitmap reads only the picture.
 */
#include "QuillVcl/Graph/RainShelter.h"

#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "QuillCore/IO.h"
#include "QuillCore/StreamBuff.h"
#include "QuillCore/StreamMem.h"
#include "QuillVcl/Graph/Convert.h"
#include "Vcl/Imaging/Jpeg.h"

#include <algorithm>
#include <memory>

TRainShelter::~TRainShelter() { ClearDoc(); }

// OrigImage is owned here and deleted with the document.
void TRainShelter::ClearDoc()
{
    delete OrigImage;
    OrigImage = nullptr;
    FileName.clear();
    PixelMap.clear();
}

bool TRainShelter::IsRainShelterFile(const QString& FileName)
{
    // Judged by the extension alone, ignoring case.
    return FileName.endsWith(QStringLiteral(".RainDrop"), Qt::CaseInsensitive);
}

// Takes ownership of Picture. A null Picture gives false, with FileName still set.
bool TRainShelter::ImportImage(const QString& aFileName, std::unique_ptr<TBitmap> Picture)
{
    ClearDoc();
    FileName = aFileName;
    OrigImage = Picture.release();
    return OrigImage != nullptr;
}

bool TRainShelter::LoadFromFile(const QString& aFileName)
{
    ClearDoc();
    FileName = aFileName;
    TQuillStream stream(aFileName, TBufferedFileStream::fmOpenRead, TQuillStream::ReadBufferSize);
    return LoadFromStream(stream);
}

// A header that does not match gives false; corrupt content throws. FileName is kept, so a direct
// call on a memory stream does not clear it.
template <class TStreamT> bool TRainShelter::LoadFromStream(TStreamT& Stream, bool Mask)
{
    delete OrigImage;
    OrigImage = nullptr;
    PixelMap.clear();
    if (!Stream.ReadHeader(Signature, Version)) return false;
    const uint32_t width = Stream.ReadCardinal();
    const uint32_t height = Stream.ReadCardinal();
    // Params.Load reads its own padding block, then one more follows here, matching SaveToFile.
    Params.Load(&Stream);
    Stream.ReadPaddingValidation(64);
    const int32_t n = Stream.ReadInteger();
    if (n <= 0) throw Exception(QStringLiteral("RainDrop file corrupted: invalid JPG stream size"));
    // The length is checked against the bytes left before any copy, so an oversized value raises
    // the read error.
    if (n > Stream.Remaining()) throw EReadError(QStringLiteral("Stream read error"));

    TBrixMemStream jpgData;
    jpgData.CopyFrom(Stream, n, 1 << 20);
    TJPEGImage jpg;
    // Decoded from the stream's memory, not a copy of it.
    jpg.LoadFromData(QByteArray::fromRawData(jpgData.Memory(), qsizetype(jpgData.Size())));
    // The size in the header must match the decoded JPEG's, or the file is rejected.
    if (uint32_t(jpg.Width()) != width || uint32_t(jpg.Height()) != height || jpg.Empty())
        throw Exception(QStringLiteral("RainDrop file corrupted: image dimensions mismatch"));
    OrigImage = new TBitmap();
    jpg.AssignTo(OrigImage);
    if (Stream.ReadCardinal() != VerificationMarker)
        throw Exception(QStringLiteral("RainDrop file corrupted: verification marker invalid"));

    // The mask is width x height bytes, column by column.
    const int64_t cells = int64_t(width) * int64_t(height);
    if (cells > Stream.Remaining()) throw EReadError(QStringLiteral("Stream read error"));
    if (!Mask) return true;
    QByteArray mask(qsizetype(cells), Qt::Uninitialized);
    Stream.ReadBuffer(mask.data(), cells);
    // The mask becomes PixelMap[x][y], from byte x*height+y.
    PixelMap.assign(width, std::vector<bool>(height));
    const char* p = mask.constData();
    for (uint32_t x = 0; x < width; ++x) {
        std::vector<bool>& column = PixelMap[x];
        for (uint32_t y = 0; y < height; ++y) column[y] = *p++ != 0;
    }
    return true;
}

template bool TRainShelter::LoadFromStream<TQuillStream>(TQuillStream&, bool);
template bool TRainShelter::LoadFromStream<TBrixMemStream>(TBrixMemStream&, bool);

// Both the mask and OrigImage are required. The whole file is built in memory and written in one
// go.
void TRainShelter::SaveToFile(const QString& aFileName, const TBitmap* Mask)
{
    Assert(Mask != nullptr, QStringLiteral("TRainShelter.SaveToFile: Mask bitmap cannot be nil"));
    Assert(OrigImage != nullptr, QStringLiteral("TRainShelter.SaveToFile: OrigImage cannot be nil"));
    const int w = OrigImage->Width(), h = OrigImage->Height();
    TBrixMemStream out;
    out.WriteHeader(Signature, Version);
    out.WriteCardinal(uint32_t(w));
    out.WriteCardinal(uint32_t(h));
    Params.Save(&out);
    out.WritePaddingValidation(64);
    std::unique_ptr<TBrixMemStream> jpg(Bmp2JpgStream(OrigImage, JpegQuality));
    out.WriteInteger(int32_t(jpg->Size()));
    jpg->SetPosition(0);
    out.CopyFrom(*jpg, jpg->Size());
    out.WriteCardinal(VerificationMarker);

    // Magenta pixels of the mask; outside the mask nothing is marked.
    const QImage m = Mask->Image().convertToFormat(QImage::Format_RGB32);
    // Byte index x*h+y: with h=2, pixel (2,1) lands at 5. Mask pixels beyond the picture are
    // ignored, and picture cells outside the mask stay 0.
    QByteArray cells(qsizetype(int64_t(w) * h), '\0');
    const int mw = std::min(w, m.width()), mh = std::min(h, m.height());
    for (int y = 0; y < mh; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(m.constScanLine(y));
        char* p = cells.data() + y;
        for (int x = 0; x < mw; ++x, p += h)
            if ((row[x] & 0xFFFFFF) == 0xFF00FF) *p = 1;
    }
    out.Put(cells.constData(), cells.size());
    out.SaveToFile(aFileName);
    FileName = aFileName;
}

void TRainShelter::Save(const TBitmap* Mask)
{
    // A name that is not ".RainDrop" is saved under that extension through ForceExtension.
    SaveToFile(IsRainShelterFile(FileName) ? FileName : ForceExtension(FileName, QStringLiteral(".RainDrop")), Mask);
}

TBitmap* TRainShelter::LoadBitmap(const QString& FileName)
{
    // The caller owns the returned bitmap. Null comes back when the header does not match; corrupt
    // content throws.
    TRainShelter doc;
    // Small reads: the mask after the picture stays unread.
    TQuillStream stream(FileName, TBufferedFileStream::fmOpenRead, 64 * 1024);
    if (!doc.LoadFromStream(stream, false) || !doc.OrigImage) return nullptr;
    auto* bmp = new TBitmap();
    bmp->Assign(*doc.OrigImage);
    return bmp;
}
