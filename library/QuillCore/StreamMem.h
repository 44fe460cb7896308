#pragma once
// TBrixMemStream: the in-memory twin of TQuillStream. The framing is shared
// (QuillCore/StreamFormat.h), so a block saved with SaveToFile reads back
// through TQuillStream and a TQuillStream file loads back here. The string
// reads below keep this class's own messages.

#include "QuillCore/StreamFormat.h"

#include <memory>

class TBrixMemStream : public TQuillFormat<TBrixMemStream, TMemoryStream> {
public:
    static constexpr const char* ClassName = "TBrixMemStream";
    static constexpr uint32_t DefaultStringListSafetyLimit = 1048576;

    // The limit ReadStrings passes to ReadString.
    uint32_t StringListSafetyLimit = DefaultStringListSafetyLimit;

    TBrixMemStream() = default;
    // Copies Stream from FromPos to its end; Stream's position is kept and
    // this stream's position is 0. A FromPos at or past the end gives an
    // empty stream.
    TBrixMemStream(TMemoryStream* Stream, int64_t FromPos);
    static std::unique_ptr<TBrixMemStream> CreateFromStream(TMemoryStream* Stream, int64_t FromPos);

    // Replaces the content with the file's bytes (unchanged when the file
    // cannot be read).
    void LoadFromFile(const QString& FileName);
    // Writes the content to a temporary file beside FileName and renames it
    // over the old one, so a failed save leaves the old file.
    void SaveToFile(const QString& FileName) const;

    // Clears, then writes Data; the position is left at the end.
    void PushData(const QByteArray& Data);

    void WriteChar(char C) { Put(&C, 1); }
    char ReadChar() { char c; Get(&c, 1); return c; }
    int16_t RevReadSmallInt() { return int16_t(RevReadWord()); }

    QByteArray AsString();

    QString ReadString(uint32_t SafetyLimit);
    QByteArray ReadCharsA(uint32_t Count, uint32_t SafetyLimit);
    QByteArray ReadStringA(uint32_t SafetyLimit);
    QByteArray ReadStringACnt(uint32_t Count, uint32_t SafetyLimit);
    QString ReadStringCnt(uint32_t Count, uint32_t SafetyLimit);
    void ReadStrings(QStringList* List);
    QStringList ReadStrings();

private:
    static void CheckMemLimit(uint32_t n, uint32_t SafetyLimit);
};
