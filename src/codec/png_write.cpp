#include "png.h"

#include "common/assert_report.h"
#include "core/core.h"
#include "convert/pixel_formats.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr int kIdatBytes = 1 << 16;   // deflate output gathered per IDAT chunk
constexpr int kLevel = 6;

inline void put_be32(unsigned char *p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

bool write_all(ISTREAM *s, const unsigned char *p, std::size_t n)
{
    while (n > 0) {
        const int step = n > 0x40000000u ? 0x40000000 : static_cast<int>(n);
        if (is_write(s, p, step) != step) return false;
        p += step;
        n -= static_cast<std::size_t>(step);
    }
    return true;
}

bool write_chunk(ISTREAM *s, const char *type, const unsigned char *data, std::size_t n)
{
    unsigned char head[8], tail[4];
    put_be32(head, static_cast<std::uint32_t>(n));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(crc32(0L, Z_NULL, 0), head + 4, 4);
    if (n) crc = crc32(crc, data, static_cast<uInt>(n));
    put_be32(tail, static_cast<std::uint32_t>(crc));
    return write_all(s, head, 8) && (n == 0 || write_all(s, data, n)) && write_all(s, tail, 4);
}

// The transparent index of an 8-bit bitmap exactly where the GIF writer keeps
// one: its GIF89a marks (a user flag byte, `mode`, or bit 24 of `mask`) and a
// low half of `mask` that is not -1. -1 when there is none.
int transparent_index(const IBITMAP *bmp)
{
    const bool gif89a = bmp->mode != 0 || ((bmp->mask >> 16) & 0xFF) != 0 || ((bmp->mask >> 24) & 1) != 0;
    const int t = static_cast<std::int16_t>(bmp->mask & 0xFFFF);
    return gif89a && t >= 0 ? (t & 0xFF) : -1;
}

// A 32-bit bitmap carries alpha when `mode` says so or any top byte is not 0.
bool carries_alpha(const IBITMAP *bmp)
{
    if (bmp->mode & IMODE_ALPHA) return true;
    for (int y = 0; y < bmp->h; ++y) {
        const unsigned char *p = bmp->line[y];
        for (int x = 0; x < bmp->w; ++x)
            if (p[4 * x + (nz_host_little_endian() ? 3 : 0)] != 0) return true;
    }
    return false;
}

inline unsigned pixel_at(const unsigned char *row, int x, int bpp)
{
    switch (bpp) {
    case 15: case 16: { std::uint16_t v; std::memcpy(&v, row + 2 * x, 2); return v; }
    case 24: return iread24(row + 3 * x);
    default: { std::uint32_t v; std::memcpy(&v, row + 4 * x, 4); return v; }
    }
}

// Bitmap row `y` as PNG samples: indices, R G B, or R G B A.
void pack_row(const IBITMAP *bmp, int y, int channels, const IRGB *pal, unsigned char *out)
{
    const unsigned char *row = bmp->line[y];
    if (channels == 1) {
        std::memcpy(out, row, static_cast<std::size_t>(bmp->w));
        return;
    }
    const int swap = static_cast<int>(bmp->mode & IMODE_SWAPRB);
    for (int x = 0; x < bmp->w; ++x, out += channels) {
        const unsigned c = ipixel_to_argb(pixel_at(row, x, bmp->bpp), bmp->bpp, swap, pal);
        out[0] = static_cast<unsigned char>(c >> 16);
        out[1] = static_cast<unsigned char>(c >> 8);
        out[2] = static_cast<unsigned char>(c);
        if (channels == 4) out[3] = static_cast<unsigned char>(c >> 24);
    }
}

// Deflates rows into IDAT chunks.
class Deflater {
public:
    Deflater(ISTREAM *s, unsigned char *buf, bool filtered) : s_(s), buf_(buf)
    {
        z_.zalloc = png_zalloc;
        z_.zfree = png_zfree;
        z_.opaque = nullptr;
        ok_ = deflateInit2(&z_, kLevel, Z_DEFLATED, 15, 8, filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY) == Z_OK;
        z_.next_out = buf_;
        z_.avail_out = kIdatBytes;
    }
    ~Deflater()
    {
        if (ok_) deflateEnd(&z_);
    }
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;
    bool ok() const { return ok_; }

    bool put(const unsigned char *p, std::size_t n, bool last)
    {
        z_.next_in = const_cast<Bytef *>(p);
        z_.avail_in = static_cast<uInt>(n);
        for (;;) {
            const int r = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
            if (r == Z_STREAM_ERROR) return false;
            if (z_.avail_out == 0 || (last && r == Z_STREAM_END)) {
                if (!write_chunk(s_, "IDAT", buf_, kIdatBytes - z_.avail_out)) return false;
                z_.next_out = buf_;
                z_.avail_out = kIdatBytes;
            }
            if (last ? r == Z_STREAM_END : z_.avail_in == 0) return true;
        }
    }

private:
    ISTREAM *s_;
    unsigned char *buf_;
    z_stream z_{};
    bool ok_ = false;
};

} // namespace

int isave_png(ISTREAM *stream, const IBITMAP *bmp, const IRGB *palette)
{
    NZ_REQUIRE(bmp, "bmp", NZ_AREA_IPICTURE, -1);
    NZ_REQUIRE(stream, "stream", NZ_AREA_IPICTURE, -1);
    const int bpp = bmp->bpp;
    if ((bpp != 8 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) || bmp->w <= 0 || bmp->h <= 0) return -1;
    ibyteorder_init();
    const IRGB *pal = nz_palette_or_shared(palette);

    const int channels = bpp == 8 ? 1 : bpp == 32 && carries_alpha(bmp) ? 4 : 3;
    const std::size_t rb = static_cast<std::size_t>(bmp->w) * channels;
    PngBlock work, out;
    if (!work.get(3 * static_cast<long long>(rb) + 1) || !out.get(kIdatBytes)) return -1;
    unsigned char *cur = work.p, *prev = work.p + rb, *filtered = work.p + 2 * rb;
    const bool filter = channels != 1;   // palette indices go unfiltered, as libpng writes them
    Deflater z(stream, out.p, filter);
    if (!z.ok()) return -1;

    unsigned char ihdr[13];
    put_be32(ihdr, static_cast<std::uint32_t>(bmp->w));
    put_be32(ihdr + 4, static_cast<std::uint32_t>(bmp->h));
    ihdr[8] = 8;
    ihdr[9] = static_cast<unsigned char>(channels == 1 ? 3 : channels == 4 ? 6 : 2);
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    if (!write_all(stream, kPngSignature, 8) || !write_chunk(stream, "IHDR", ihdr, 13)) return -1;
    if (channels == 1) {
        unsigned char plte[256 * 3], trns[256];
        for (int i = 0; i < 256; ++i) {
            plte[3 * i] = pal[i].r;
            plte[3 * i + 1] = pal[i].g;
            plte[3 * i + 2] = pal[i].b;
        }
        if (!write_chunk(stream, "PLTE", plte, sizeof plte)) return -1;
        const int t = transparent_index(bmp);
        if (t >= 0) {
            std::memset(trns, 255, sizeof trns);
            trns[t] = 0;
            if (!write_chunk(stream, "tRNS", trns, static_cast<std::size_t>(t) + 1)) return -1;
        }
    }

    std::memset(prev, 0, rb);
    for (int y = 0; y < bmp->h; ++y) {
        pack_row(bmp, y, channels, pal, cur);
        if (filter) filtered[0] = static_cast<unsigned char>(png_choose_filter(cur, prev, rb, channels, filtered + 1));
        else {
            filtered[0] = kPngNone;
            std::memcpy(filtered + 1, cur, rb);
        }
        if (!z.put(filtered, rb + 1, y == bmp->h - 1)) return -1;
        unsigned char *t = prev;
        prev = cur;
        cur = t;
    }
    return write_chunk(stream, "IEND", nullptr, 0) ? 0 : -1;
}

NZ_API int NZ_CDECL isave_png_file(const char *filename, const IBITMAP *bmp, const IRGB *palette)
{
    return nz_save_file(filename, bmp, palette, isave_png);
}
