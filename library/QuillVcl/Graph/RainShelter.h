#pragma once
// The rain-drop document: a picture, the settings of its water-ripple
// animation and a mask of where drops may fall, kept in a ".RainDrop" file.
// The image loader reads these files (LoadBitmap); the document never calls
// the loader: a picture imported comes loaded by the caller.

#include "QuillVcl/Graph/RainDropParams.h"

#include <QString>
#include <memory>
#include <vector>

class TBitmap;
class TQuillStream;
class TBrixMemStream;

// [x][y], width x height of the picture; true where drops may fall.
using TPixelMap = std::vector<std::vector<bool>>;

class TRainShelter {
public:
    static constexpr const char* Signature = "TRainShelter";
    static constexpr uint16_t Version = 5;
    static constexpr uint32_t VerificationMarker = 0x50505050;  // "PPPP"
    static constexpr int JpegQuality = 70;

    TBitmap* OrigImage = nullptr;  // owned
    QString FileName;
    TPixelMap PixelMap;
    RRaindropParams Params;

    TRainShelter() = default;
    TRainShelter(const TRainShelter&) = delete;
    TRainShelter& operator=(const TRainShelter&) = delete;
    ~TRainShelter();

    // Clears the document and takes Picture, aFileName's picture as the
    // caller loaded it (LoadPicture, whole); false when there is none.
    bool ImportImage(const QString& aFileName, std::unique_ptr<TBitmap> Picture);
    // False for a file with another header; raises for a damaged one.
    bool LoadFromFile(const QString& aFileName);
    // The same on a stream positioned at the header (FileName untouched).
    // Without Mask, the mask's bytes are not read (PixelMap stays empty):
    // the picture alone, for a thumbnail.
    template <class TStreamT> bool LoadFromStream(TStreamT& Stream, bool Mask = true);
    // Writes the document; Mask is sampled at every picture pixel (magenta: drops).
    void SaveToFile(const QString& aFileName, const TBitmap* Mask);
    // SaveToFile to FileName, with its extension made ".RainDrop".
    void Save(const TBitmap* Mask);

    // A new copy of the file's picture, or nil when there is none.
    static TBitmap* LoadBitmap(const QString& FileName);
    static bool IsRainShelterFile(const QString& FileName);

private:
    void ClearDoc();
};

extern template bool TRainShelter::LoadFromStream<TQuillStream>(TQuillStream&, bool);
extern template bool TRainShelter::LoadFromStream<TBrixMemStream>(TBrixMemStream&, bool);
