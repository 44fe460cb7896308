#pragma once
// Reader of WB1 pictures: a JPEG whose first 200 bytes are scrambled behind
// an 8-byte marker. The reader rebuilds the JPEG over the file's bytes (one
// copy of them) and decodes it.

#include <QString>
#include <cstdint>
#include <memory>

class TBrixMemStream;
class TJPEGImage;

class TWb1Obj {
public:
    TWb1Obj();
    TWb1Obj(const TWb1Obj&) = delete;
    TWb1Obj& operator=(const TWb1Obj&) = delete;
    ~TWb1Obj();

    const QString& FileName() const { return FFileName; }
    TBrixMemStream* JpgStream = nullptr;  // the rebuilt JPEG; owned
    TJPEGImage* InternalJPG = nullptr;    // decoded from JpgStream; owned

    // Empties JpgStream and FileName.
    void Clear();
    // False for another marker or a key that does not rebuild a JPEG head;
    // a file shorter than the scrambled head raises the stream read error.
    bool LoadFromFile(const QString& FullFileName);
    // The same on the file's bytes.
    bool LoadFromData(const QByteArray& Data);
    // Writes the rebuilt JPEG.
    void SaveAsJpg(const QString& FullFileName);
    // Decodes JpgStream (from its start) into InternalJPG.
    void DecodeJpg();

    // Key that turns A[0], B[0] into the JPEG's first byte 0xFF.
    static uint8_t DeriveKey(uint8_t A0, uint8_t B0) { return uint8_t(uint8_t(~A0) ^ B0 ^ 0xFF); }

private:
    // JpgStream's bytes, the file's, turned into the JPEG in place and
    // decoded; as LoadFromFile answers (JpgStream emptied on False).
    bool Rebuild();

    QString FFileName;
};
