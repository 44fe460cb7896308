/*
 * Creates TQuillStream objects. The constructor passes everything to the format's file stream, and
 * the factories choose a 1 MiB buffer for reading and 32 KiB for writing.
 */
#include "QuillCore/StreamBuff.h"

TQuillStream::TQuillStream(const QString& FileName, TMode Mode, int BufferSize)
    : TQuillFormat(FileName, Mode, BufferSize)
{
}

std::unique_ptr<TQuillStream> TQuillStream::CreateRead(const QString& FileName)
{
    return std::make_unique<TQuillStream>(FileName, fmOpenRead, ReadBufferSize);
}

std::unique_ptr<TQuillStream> TQuillStream::CreateWrite(const QString& FileName)
{
    return std::make_unique<TQuillStream>(FileName, fmCreate, WriteBufferSize);
}
