/*
 * Builds GIF files byte by byte for tests, and runs the ffmpeg command. Gif turns each frame into
 * its own 256-entry local table and writes the pixels as uncompressed 9-bit literal codes. GifRaw
 * instead takes indexes and tables as given, reorders rows for interlaced frames and compresses
 * them through GifLzw. FlatGif feeds single-colour frames to Gif. Ffmpeg and ReadPngs let a test
 * make a clip with the external command and read back the PNG frames it wrote.
 */
#include "AnimFiles.h"
#include "support/EventLimit.h"

#include <QDir>
#include <QHash>
#include <QProcess>
#include <algorithm>

namespace AnimFiles {

QByteArray Gif(const QSize& Size, const QList<GifFrame>& Frames)
{
    QByteArray out("GIF89a");
    auto le16 = [&](int v) { out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    le16(Size.width());
    le16(Size.height());
    out.append(char(0x00)).append(char(0)).append(char(0));  // no global table
    // NETSCAPE2.0: loop for ever.
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (const GifFrame& f : Frames) {
        QImage src = f.Image.convertToFormat(QImage::Format_RGB32);
        // Palette: index 0 is the transparent colour when used.
        QList<QRgb> table;
        // Putting the transparent colour first makes it index 0, the index the graphic control
        // extension below names as transparent.
        if (f.UseTransparent)
            table.append(f.Transparent & 0xFFFFFF);
        QByteArray idx(src.width() * src.height(), 0);
        for (int y = 0; y < src.height(); ++y)
            for (int x = 0; x < src.width(); ++x) {
                const QRgb c = src.pixel(x, y) & 0xFFFFFF;
                int i = int(table.indexOf(c));
                // Once the table holds 256 colours, any further colour falls back to index 0,
                // which is the transparent colour when one is used.
                if (i < 0) {
                    if (table.size() >= 256)
                        i = 0;
                    else {
                        table.append(c);
                        i = int(table.size()) - 1;
                    }
                }
                idx[y * src.width() + x] = char(i);
            }
        // Padding to 256 entries matches the local table size that the descriptor's packed byte
        // always declares.
        while (table.size() < 256)
            table.append(0);
        // Graphic control extension.
        out.append(char(0x21)).append(char(0xF9)).append(char(4));
        // Disposal goes in bits 2 to 4 and the transparency flag in bit 0.
        out.append(char(((f.Disposal & 7) << 2) | (f.UseTransparent ? 1 : 0)));
        le16(f.DelayCs);
        // Transparent index 0, then the extension's block terminator.
        out.append(char(0)).append(char(0));
        out.append(char(0x2C));
        le16(f.Pos.x());
        le16(f.Pos.y());
        le16(src.width());
        le16(src.height());
        // Local table present, with size field 7: 2^(7+1) = 256 entries.
        out.append(char(0x87));
        for (QRgb c : table)
            out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
        // Minimum code size 8, so codes are 9 bits wide: 256 is clear and 257 is end of
        // information.
        out.append(char(8));
        // Literal 9-bit codes with a clear code every 254 codes.
        QByteArray bits;
        uint32_t acc = 0;
        int nbits = 0;
        auto put = [&](int code) {
            acc |= uint32_t(code) << nbits;
            nbits += 9;
            while (nbits >= 8) {
                bits.append(char(acc & 0xFF));
                acc >>= 8;
                nbits -= 8;
            }
        };
        int run = 0;
        put(256);
        for (char c : idx) {
            // Clearing after 254 literals keeps the decoder's table below 512 entries, where it
            // would widen to 10 bits: 254 codes after a clear add 253 entries, and 258 + 253 =
            // 511.
            if (run == 254) {
                put(256);
                run = 0;
            }
            put(uint8_t(c));
            ++run;
        }
        put(257);
        if (nbits > 0)
            bits.append(char(acc & 0xFF));
        // Data goes out in sub-blocks of at most 255 bytes, each preceded by its length; the zero
        // byte after them ends the image data.
        for (int i = 0; i < bits.size(); i += 255) {
            const int n = std::min<int>(255, int(bits.size()) - i);
            out.append(char(n)).append(bits.mid(i, n));
        }
        out.append(char(0));
    }
    out.append(char(0x3B));
    return out;
}

QByteArray FlatGif(const QSize& Size, const QList<QColor>& Colours)
{
    QList<GifFrame> frames;
    for (const QColor& c : Colours) {
        QImage img(Size, QImage::Format_RGB32);
        img.fill(c);
        // Each frame sits at the origin with a 10 cs delay, disposal 0 and no transparency.
        frames.append({img.convertToFormat(QImage::Format_Indexed8), QPoint(), 10});
    }
    return Gif(Size, frames);
}

QByteArray GifLzw(const QByteArray& Indexes, int CodeSize)
{
    // For CodeSize 8, clear is 256, eoi is 257, the first free code is 258 and codes start 9 bits
    // wide.
    const int clear = 1 << CodeSize, eoi = clear + 1;
    QByteArray bits;
    uint32_t acc = 0;
    int nbits = 0, size = CodeSize + 1, next = eoi + 1;
    auto put = [&](int code) {
        acc |= uint32_t(code) << nbits;
        nbits += size;
        while (nbits >= 8) {
            bits.append(char(acc & 0xFF));
            acc >>= 8;
            nbits -= 8;
        }
    };
    // (prefix code << 8 | index) -> code
    QHash<int, int> table;
    put(clear);
    int w = -1;
    for (char ch : Indexes) {
        // Masking keeps every index below clear, so an index too large wraps instead of being read
        // as clear or eoi; with CodeSize 2, index 5 becomes 1.
        const int k = uint8_t(ch) & (clear - 1);
        if (w < 0) {
            w = k;
            continue;
        }
        const auto it = table.constFind(w << 8 | k);
        if (it != table.constEnd()) {
            w = it.value();
            continue;
        }
        // The encoder widens only when next passes 1 << size, because the decoder builds each
        // entry one code later and widens when its next equals 1 << size.
        put(w);
        if (next < 4096) {
            table.insert(w << 8 | k, next++);
            if (next > (1 << size) && size < 12)
                ++size;
        } else {
            put(clear);
            table.clear();
            size = CodeSize + 1;
            next = eoi + 1;
        }
        w = k;
    }
    // Empty Indexes leave w at -1, so only clear and eoi are written.
    if (w >= 0) {
        put(w);
        // The decoder adds an entry on reading the last code and may widen.
        if (next == (1 << size) && size < 12)
            ++size;
    }
    put(eoi);
    if (nbits > 0)
        bits.append(char(acc & 0xFF));
    // The block starts with the minimum code size byte that the decoder needs before the
    // sub-blocks.
    QByteArray out(1, char(CodeSize));
    for (int i = 0; i < bits.size(); i += 255) {
        const int n = std::min<int>(255, int(bits.size()) - i);
        out.append(char(n)).append(bits.mid(i, n));
    }
    out.append(char(0));
    return out;
}

QByteArray GifRaw(const GifRawFile& File)
{
    QByteArray out("GIF89a");
    auto le16 = [&](int v) { out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    // The table's size field: 2^(n+1) entries holding Table.
    auto tableBits = [](const QList<QRgb>& Table) {
        int n = 0;
        // With 5 colours, 2 << 1 = 4 is too few, so n = 2 and the table holds 8 entries; n stops
        // at 7, so only the first 256 colours of a longer list are written.
        while ((2 << n) < Table.size() && n < 7)
            ++n;
        return n;
    };
    auto table = [&](const QList<QRgb>& Table) {
        const int entries = 2 << tableBits(Table);
        for (int i = 0; i < entries; ++i) {
            // Entries past the given colours are padded with black.
            const QRgb c = i < Table.size() ? Table[i] : 0;
            out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
        }
    };
    le16(File.Screen.width());
    le16(File.Screen.height());
    // 0x80 flags a global table, 0x70 sets the colour resolution to 7 and the low bits give the
    // table size.
    out.append(char(File.Global.isEmpty() ? 0 : 0x80 | 0x70 | tableBits(File.Global)));
    out.append(char(File.Background)).append(char(0));
    if (!File.Global.isEmpty())
        table(File.Global);
    // The extension's loop count is little-endian and follows the sub-block's first byte, then a
    // zero terminator.
    if (File.Loops >= 0) {
        out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
        le16(File.Loops);
        out.append(char(0));
    }
    for (const GifRawFrame& f : File.Frames) {
        out.append(char(0x21)).append(char(0xF9)).append(char(4));
        out.append(char(((f.Disposal & 7) << 2) | (f.Transparent >= 0 ? 1 : 0)));
        le16(f.DelayCs);
        // When Transparent is -1 the flag stays clear and the index byte is 0.
        out.append(char(std::max(0, f.Transparent))).append(char(0));
        out.append(char(0x2C));
        le16(f.Rect.x());
        le16(f.Rect.y());
        le16(f.Rect.width());
        le16(f.Rect.height());
        // 0x80 flags a local table and 0x40 marks interlacing.
        out.append(char((f.Local.isEmpty() ? 0 : 0x80 | tableBits(f.Local)) | (f.Interlaced ? 0x40 : 0)));
        if (!f.Local.isEmpty())
            table(f.Local);
        QByteArray idx = f.Indexes;
        if (f.Interlaced) {
            idx.clear();
            const int w = f.Rect.width(), h = f.Rect.height();
            // The passes take rows 0, 8, 16 and so on, then 4, 12 and so on, then every fourth row
            // from 2, then the odd rows.
            for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                for (int y = start; y < h; y += step)
                    idx.append(f.Indexes.mid(y * w, w));
        }
        out.append(GifLzw(idx, f.CodeSize));
    }
    out.append(char(0x3B));
    return out;
}

bool Ffmpeg(const QStringList& Args, int TimeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                                  QStringLiteral("error"), QStringLiteral("-y")} +
                                          Args);
    // Returns false when the command cannot start within kEventLimitMs, for example when ffmpeg is
    // not on the path.
    if (!p.waitForStarted(kEventLimitMs))
        return false;
    if (!p.waitForFinished(TimeoutMs)) {
        // After a timeout the process is killed and waited for, so that it has ended before p is
        // destroyed.
        p.kill();
        p.waitForFinished(5000);
        return false;
    }
    // With merged channels, the error text ffmpeg printed is logged when it fails.
    if (p.exitCode() != 0)
        qWarning("ffmpeg: %s", p.readAll().constData());
    // A crash counts as failure, even if its exit code reads 0.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QList<QImage> ReadPngs(const QString& Folder)
{
    QList<QImage> out;
    const QDir d(Folder);
    // Files come back sorted by name, so numbered frames stay in order only when their numbers are
    // zero-padded; an unreadable file yields a null image.
    for (const QString& n : d.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
        out.append(QImage(d.filePath(n)));
    return out;
}

}  // namespace AnimFiles
