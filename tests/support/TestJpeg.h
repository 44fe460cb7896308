#pragma once
// JPEG files made with libjpeg for the tests: any sampling, progressive,
// arithmetic-coded, restart intervals, stored as RGB, grey or CMYK.

#include "Vcl/Imaging/JpegErrorJump.h"

#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace TestJpeg {

struct Picture {
    int w = 0, h = 0, comps = 3;
    std::vector<uint8_t> px;  // interleaved RGB, grey or CMYK
};

struct EncodeOpts {
    int quality = 90;
    int hY = 2, vY = 2;  // luma sampling
    int hC = 1, vC = 1;  // chroma sampling
    int restart = 0;     // MCUs per interval
    bool progressive = false;
    bool optimize = false;
    bool exifAndComment = false;
    bool cmyk = false;
    int greyH = 1, greyV = 1;
    bool rgb = false;  // stored as R, G, B (Adobe transform 0, ids 'R', 'G', 'B'), as cjpeg -rgb writes
    bool grey = false; // an RGB picture stored as one grey component
    bool arith = false;  // arithmetic coding (SOF9, progressive: SOF10)
};

inline QByteArray Encode(const Picture& pic, const EncodeOpts& o)
{
    jpeg_compress_struct ci;
    RJpegErr em;
    ci.err = JpegErrorJump(em);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    if (setjmp(em.jump)) {
        jpeg_destroy_compress(&ci);
        std::free(buf);
        return {};
    }
    jpeg_create_compress(&ci);
    jpeg_mem_dest(&ci, &buf, &size);
    ci.image_width = JDIMENSION(pic.w);
    ci.image_height = JDIMENSION(pic.h);
    ci.input_components = pic.comps;
    ci.in_color_space = pic.comps == 1 ? JCS_GRAYSCALE : pic.comps == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&ci);
    jpeg_set_quality(&ci, o.quality, TRUE);
    if (pic.comps == 3) {
        ci.comp_info[0].h_samp_factor = o.hY;
        ci.comp_info[0].v_samp_factor = o.vY;
        for (int c = 1; c < 3; ++c) {
            ci.comp_info[c].h_samp_factor = o.hC;
            ci.comp_info[c].v_samp_factor = o.vC;
        }
    } else if (pic.comps == 1) {
        ci.comp_info[0].h_samp_factor = o.greyH;
        ci.comp_info[0].v_samp_factor = o.greyV;
    }
    if (o.rgb) jpeg_set_colorspace(&ci, JCS_RGB);
    if (o.grey) jpeg_set_colorspace(&ci, JCS_GRAYSCALE);
    ci.restart_interval = static_cast<unsigned int>(o.restart);
    ci.optimize_coding = o.optimize;
    if (o.progressive) jpeg_simple_progression(&ci);
    ci.arith_code = o.arith;
    jpeg_start_compress(&ci, TRUE);
    if (o.exifAndComment) {
        const char exif[] = "Exif\0\0MM\0*\0\0\0\x08\0\0";
        jpeg_write_marker(&ci, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif), sizeof exif);
        const char com[] = "a comment \xFF\xD9 with bytes that look like markers";
        jpeg_write_marker(&ci, JPEG_COM, reinterpret_cast<const JOCTET*>(com), sizeof com);
    }
    while (ci.next_scanline < ci.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pic.px.data() + size_t(ci.next_scanline) * pic.w * pic.comps);
        jpeg_write_scanlines(&ci, &row, 1);
    }
    jpeg_finish_compress(&ci);
    QByteArray out(reinterpret_cast<const char*>(buf), qsizetype(size));
    std::free(buf);
    jpeg_destroy_compress(&ci);
    return out;
}

// The picture's pixels as R, G, B.
inline Picture Of(const QImage& Img)
{
    const QImage rgb = Img.convertToFormat(QImage::Format_RGB888);
    Picture p;
    p.w = rgb.width();
    p.h = rgb.height();
    p.px.resize(size_t(p.w) * p.h * 3);
    for (int y = 0; y < p.h; ++y)
        std::copy_n(rgb.constScanLine(y), size_t(p.w) * 3, p.px.data() + size_t(y) * p.w * 3);
    return p;
}

// Walks the segments up to SOS: calls fn(marker, offset of the marker).
inline void ForEachSegment(const QByteArray& j, const std::function<void(uint8_t, int)>& fn)
{
    int i = 2;
    while (i + 4 <= j.size()) {
        const uint8_t m = uint8_t(j[i + 1]);
        fn(m, i);
        if (m == 0xDA) return;
        i += 2 + ((uint8_t(j[i + 2]) << 8) | uint8_t(j[i + 3]));
    }
}

// Makes a 12-bit file of an 8-bit one: SOF1 with precision 12 and 16-bit
// quantization tables scaled by 16, so that the samples are 16 times larger.
inline QByteArray To12Bit(const QByteArray& j8)
{
    QByteArray out = j8.left(2);
    int last = 2;
    ForEachSegment(j8, [&](uint8_t m, int at) {
        const int len = (uint8_t(j8[at + 2]) << 8) | uint8_t(j8[at + 3]);
        if (m == 0xDA) {
            last = at;
            return;
        }
        QByteArray seg = j8.mid(at, 2 + len);
        if (m == 0xC0) {
            seg[1] = char(0xC1);
            seg[4] = 12;
        } else if (m == 0xDB) {
            QByteArray body;
            int p = 4;
            while (p < seg.size()) {
                const int tq = uint8_t(seg[p]) & 15;
                body.append(char(0x10 | tq));
                for (int k = 0; k < 64; ++k) {
                    const int v = uint8_t(seg[p + 1 + k]) * 16;
                    body.append(char(v >> 8)).append(char(v & 0xFF));
                }
                p += 65;
            }
            seg = QByteArray("\xFF\xDB", 2);
            seg.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xFF)).append(body);
        }
        out.append(seg);
        last = at + 2 + len;
    });
    out.append(j8.mid(last));
    return out;
}

}  // namespace TestJpeg
