#pragma once
// The bytes this process has read from files and pipes so far (the
// kernel's count of read calls' bytes, page cache or not): a test takes it
// before and after a call to see how much of a file the call read.
//
//   const int64_t before = BytesRead();
//   ... LoadGraph(path) ...
//   EXPECT_LT(BytesRead() - before, 1 << 20);

#include <QByteArray>
#include <QFile>

#include <cstdint>

inline int64_t BytesRead()
{
    QFile f(QStringLiteral("/proc/self/io"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // Read whole before parsing: the count covers this read too, once.
    const QByteArray text = f.readAll();
    const qsizetype at = text.indexOf("rchar:");
    if (at < 0) return -1;
    return text.mid(at + 6, text.indexOf('\n', at) - at - 6).trimmed().toLongLong();
}
