#include "QuillVcl/Graph/Loader/WB1.h"

#include "Platform/Errors.h"
#include "QuillCore/StreamMem.h"
#include "Vcl/Imaging/Jpeg.h"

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
    FFileName = FullFileName;
    TBrixMemStream file;
    file.LoadFromFile(FullFileName);
    const QByteArray data = file.ToByteArray();
    const QString name = FFileName;
    const bool ok = LoadFromData(data);
    FFileName = name;
    return ok;
}

bool TWb1Obj::LoadFromData(const QByteArray& Data)
{
    Clear();
    InternalJPG->Clear();
    // The marker is read like the blocks: a short file is a read error.
    if (Data.size() < kMarkerSize) throw EReadError(QStringLiteral("Stream read error"));
    if (std::memcmp(Data.constData(), "WWBB0000", kMarkerSize) != 0
        && std::memcmp(Data.constData(), "WWBB1111", kMarkerSize) != 0)
        return false;
    if (Data.size() < kHeadEnd) throw EReadError(QStringLiteral("Stream read error"));
    const auto* A = reinterpret_cast<const uint8_t*>(Data.constData()) + kMarkerSize;
    const uint8_t* B = A + kBlockSize;
    // The key is not stored: every payload is a JPEG, so the first rebuilt
    // byte must be 0xFF. The head must then read FF D8 FF.
    const uint8_t key = DeriveKey(A[0], B[0]);
    uint8_t R[kBlockSize];
    for (int i = 0; i < kBlockSize; ++i) R[i] = uint8_t(uint8_t(~A[i]) ^ B[i] ^ key);
    if (R[1] != 0xD8 || R[2] != 0xFF) return false;
    JpgStream->Put(R, kBlockSize);
    JpgStream->Put(B, kBlockSize);
    JpgStream->Put(Data.constData() + kHeadEnd, Data.size() - kHeadEnd);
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
    InternalJPG->LoadFromStream(*JpgStream);
}
