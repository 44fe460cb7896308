#pragma once
// A growing string buffer: long texts are built without one allocation per piece.

#include <QChar>
#include <QString>

class TCStringBuilder {
public:
    explicit TCStringBuilder(int InitialBuffSize = 1024);

    void Clear();
    void AddChar(QChar Ch);
    void AddEnter();                 // CR LF
    void AddString(const QString& S);
    QString AsText() const;

    int BufferGrowth() const { return FBufferGrowth; }
    void SetBufferGrowth(int Value);

private:
    void Grow(qsizetype NewLen);

    QString FBuffer;
    int FAllocatedLen = 0;
    int FPosition = 1;
    int FBufferGrowth = 1;
};
