#pragma once
// TQuillStream: the buffered file stream through which the suite writes and
// reads its own binary files (framing in QuillCore/StreamFormat.h).

#include "QuillCore/StreamFormat.h"

#include <memory>

class TQuillStream : public TQuillFormat<TQuillStream, TBufferedFileStream> {
public:
    static constexpr const char* ClassName = "TQuillStream";
    static constexpr int ReadBufferSize = 1048576;
    static constexpr int WriteBufferSize = 32768;

    // fmOpenRead opens an existing file (EFOpenError otherwise); fmCreate
    // creates or empties it (EFCreateError otherwise).
    TQuillStream(const QString& FileName, TMode Mode, int BufferSize);

    static std::unique_ptr<TQuillStream> CreateRead(const QString& FileName);
    static std::unique_ptr<TQuillStream> CreateWrite(const QString& FileName);
};
