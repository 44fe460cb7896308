/*
 * Turns a bitmap or any graphic into JPEG through a TJPEGImage set to the given quality, and
 * returns it as a new memory stream or a new JPEG object, or writes it to a file. Every function
 * throws on a nil source before it creates anything. The caller owns the stream or object that is
 * returned.
 */
#include "QuillVcl/Graph/Convert.h"

#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "QuillCore/IO.h"
#include "QuillCore/StreamMem.h"
#include "Vcl/Imaging/Jpeg.h"

#include <QFileInfo>
#include <memory>

TBrixMemStream* Bmp2JpgStream(const TBitmap* BMP, int Quality)
{
    if (!BMP) throw Exception(QStringLiteral("Bmp2JpgStream: BMP parameter cannot be nil"));
    // The unique_ptr frees the stream if Assign or SaveToStream throws; release hands ownership to
    // the caller only after the JPEG has been written.
    auto stream = std::make_unique<TBrixMemStream>();
    TJPEGImage jpg;
    jpg.CompressionQuality = Quality;
    jpg.Assign(BMP);
    jpg.SaveToStream(*stream);
    return stream.release();
}

TJPEGImage* Bmp2Jpg(const TBitmap* BMP, int Quality)
{
    if (!BMP) throw Exception(QStringLiteral("Bmp2Jpg: BMP parameter cannot be nil"));
    // As in Bmp2JpgStream, the object is freed on an exception and released to the caller only on
    // success.
    auto jpg = std::make_unique<TJPEGImage>();
    jpg->CompressionQuality = Quality;
    jpg->Assign(BMP);
    return jpg.release();
}

void Bmp2Jpg(const TBitmap* BMP, const QString& OutputFile, int Quality)
{
    if (!BMP) throw Exception(QStringLiteral("Bmp2Jpg: BMP parameter cannot be nil"));
    if (OutputFile.isEmpty()) throw Exception(QStringLiteral("Bmp2Jpg: OutputFile parameter cannot be empty"));
    const QString folder = QFileInfo(OutputFile).path();
    // The folder is created only when the path contains a forward slash, so a path written with
    // backslashes alone skips this step.
    if (OutputFile.contains(QLatin1Char('/')) && !folder.isEmpty() && ForceDirectories(folder) < 0)
        throw Exception(QStringLiteral("Cannot create output folder!") + QStringLiteral("\r\n") + folder);
    TJPEGImage jpg;
    jpg.CompressionQuality = Quality;
    jpg.Assign(BMP);
    jpg.SaveToFile(OutputFile);
}

void Graph2Jpg(const TGraphic* Graph, const QString& OutputFile, int Quality)
{
    if (!Graph) throw Exception(QStringLiteral("Graph2Jpg: Graph parameter cannot be nil"));
    if (OutputFile.isEmpty()) throw Exception(QStringLiteral("Graph2Jpg: OutputFile parameter cannot be empty"));
    TJPEGImage jpg;
    jpg.CompressionQuality = Quality;
    // Unlike Bmp2Jpg, this function does not create the output folder.
    jpg.Assign(Graph->Image());
    jpg.SaveToFile(OutputFile);
}
