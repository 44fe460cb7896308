#include "QuillVcl/Graph/Loader/WB1.h"

#include "Platform/Errors.h"
#include "QuillCore/StreamMem.h"
#include "Vcl/Imaging/Jpeg.h"

#include <QByteArray>

#include <cstring>

namespace {

constexpr int kMarkerSize = 8;
constexpr int kBlockSize = 100;
constexpr int kHeadEnd = kMarkerSize + 2 * kBlockSize;  // 208

}  // namespace

TWb1Obj::TWb1Obj() : JpgStream(new TBrixMemStream()), InternalJPG(new TJPEGImage()) {}

TWb1Obj::~TWb1Obj()
{
    delete InternalJPG;
    delete JpgStream;
}

void TWb1Obj::Clear()
{
    if (JpgStream) JpgStream->Clear();
    FFileName.clear();
}

bool TWb1Obj::LoadFromFile(const QString& FullFileName)
{
    Clear();
    InternalJPG->Clear();
    // The file's bytes are the one copy: the JPEG is rebuilt over them.
    JpgStream->LoadFromFile(FullFileName);
    const bool ok = Rebuild();
    FFileName = FullFileName;
    return ok;
}

bool TWb1Obj::LoadFromData(const QByteArray& Data)
{
    Clear();
    InternalJPG->Clear();
    JpgStream->SetSize(Data.size());
    if (!Data.isEmpty()) std::memcpy(JpgStream->Memory(), Data.constData(), size_t(Data.size()));
    return Rebuild();
}

bool TWb1Obj::Rebuild()
{
    const int64_t size = JpgStream->Size();
    auto* data = reinterpret_cast<uint8_t*>(JpgStream->Memory());
    // The marker is read like the blocks: a short file is a read error.
    if (size < kMarkerSize) throw EReadError(QStringLiteral("Stream read error"));
    if (std::memcmp(data, "WWBB0000", kMarkerSize) != 0 && std::memcmp(data, "WWBB1111", kMarkerSize) != 0) {
        JpgStream->Clear();
        return false;
    }
    if (size < kHeadEnd) throw EReadError(QStringLiteral("Stream read error"));
    const uint8_t* A = data + kMarkerSize;
    const uint8_t* B = A + kBlockSize;
    // The key is not stored: every payload is a JPEG, so the first rebuilt
    // byte must be 0xFF. The head must then read FF D8 FF.
    const uint8_t key = DeriveKey(A[0], B[0]);
    uint8_t R[kBlockSize];
    for (int i = 0; i < kBlockSize; ++i) R[i] = uint8_t(uint8_t(~A[i]) ^ B[i] ^ key);
    if (R[1] != 0xD8 || R[2] != 0xFF) {
        JpgStream->Clear();
        return false;
    }
    // R, then B and the rest moved down over the marker.
    std::memmove(data + kBlockSize, B, size_t(size - kMarkerSize - kBlockSize));
    std::memcpy(data, R, kBlockSize);
    JpgStream->SetSize(size - kMarkerSize);
    DecodeJpg();
    return true;
}

void TWb1Obj::SaveAsJpg(const QString& FullFileName)
{
    Assert(JpgStream != nullptr, QStringLiteral("TWb1Obj.SaveAsJpg: JpgStream cannot be nil"));
    JpgStream->SaveToFile(FullFileName);
}

void TWb1Obj::DecodeJpg()
{
    Assert(JpgStream != nullptr, QStringLiteral("TWb1Obj.DecodeJpg: JpgStream cannot be nil"));
    JpgStream->SetPosition(0);
    // Decoded from the stream's memory, not a copy of it.
    InternalJPG->LoadFromData(QByteArray::fromRawData(JpgStream->Memory(), qsizetype(JpgStream->Size())));
    JpgStream->SetPosition(JpgStream->Size());
}
