/*
 * Builds a text in a QString that is grown ahead of use. FPosition is 1-based and one past the
 * last written character, so the text is the first FPosition - 1 characters and the rest of
 * FBuffer is spare room. AddChar grows the buffer by FBufferGrowth, AddString grows it at least to
 * double its size, and a length above int range raises EOutOfMemory.
 */
#include "QuillCore/StrBuilder.h"

#include "Platform/Errors.h"

#include <limits>

TCStringBuilder::TCStringBuilder(int InitialBuffSize)
{
    SetBufferGrowth(InitialBuffSize);
    Clear();
}

void TCStringBuilder::SetBufferGrowth(int Value)
{
    Assert(Value > 0, QStringLiteral("TCStringBuilder.BufferGrowth must be above 0"));
    FBufferGrowth = Value;
}

void TCStringBuilder::Clear()
{
    FBuffer.clear();
    FAllocatedLen = 0;
    FPosition = 1;
}

void TCStringBuilder::Grow(qsizetype NewLen)
{
    if (NewLen > std::numeric_limits<int>::max())
        throw EOutOfMemory(QStringLiteral("TCStringBuilder: text too long"));
    FBuffer.resize(NewLen);
    FAllocatedLen = int(NewLen);
}

void TCStringBuilder::AddChar(QChar Ch)
{
    if (FPosition > FAllocatedLen)
        Grow(qsizetype(FAllocatedLen) + FBufferGrowth);
    FBuffer[FPosition - 1] = Ch;
    ++FPosition;
}

void TCStringBuilder::AddEnter()
{
    // A CR LF needs two free slots. Growing by at least 2 keeps both writes inside the buffer even
    // when BufferGrowth is 1.
    if (FAllocatedLen - FPosition + 1 < 2)
        Grow(qsizetype(FAllocatedLen) + qMax(FBufferGrowth, 2));
    FBuffer[FPosition - 1] = u'\r';
    FBuffer[FPosition] = u'\n';
    FPosition += 2;
}

void TCStringBuilder::AddString(const QString& S)
{
    if (S.isEmpty())
        return;
    const qsizetype needed = qsizetype(FPosition) - 1 + S.size();
    if (needed > FAllocatedLen)
        Grow(qMax(qMax(qsizetype(FAllocatedLen) * 2, needed), qsizetype(FBufferGrowth)));
    std::copy(S.cbegin(), S.cend(), FBuffer.begin() + (FPosition - 1));
    FPosition += int(S.size());
}

QString TCStringBuilder::AsText() const
{
    return FBuffer.left(FPosition - 1);
}
