#include "codec.h"

#include "common/assert_report.h"
#include "core/core.h"
#include "convert/pixel_formats.h"
#include "file_rows.h"
#include "row_buffer.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int kMagicBM = 0x4D42;

struct BmpHeader {
    std::uint32_t data_offset;
    int header_size;
    int width, height;
    int bitcount;
    int compression;
};

// Palette entries of `entry_bytes` bytes (blue, green, red[, dropped]). Entries
// past 256 are skipped, and nothing is skipped past the end of the stream.
void read_palette(ISTREAM *s, IRGB *pal, long long count, int entry_bytes)
{
    const int stored = count < 256 ? static_cast<int>(count) : 256;
    unsigned char buf[256 * 4];
    nz_read_units(s, buf, stored * entry_bytes, 1);
    for (int i = 0; i < stored; ++i) {
        const unsigned char *e = buf + i * entry_bytes;
        pal[i].r = e[2];
        pal[i].g = e[1];
        pal[i].b = e[0];
    }
    nz_skip_until_end(s, (count - stored) * entry_bytes);
}

int padding_of(long long rowbytes) { return static_cast<int>((4 - rowbytes % 4) % 4); }

// One file row of uncompressed or bit-field data, decoded into bitmap row `dst`.
enum class RowKind { Bits1, Bits4, Bits8, Rgb555To565, Word16, Bgr24, Bgra32, Fields32 };

struct RowLayout {
    RowKind kind;
    int unit;       // bytes per read of the stream primitive the pixels are read with
    int databytes;  // bytes of pixel data in a file row
    int padding;    // bytes skipped after them
};

RowLayout layout_of(RowKind kind, int w)
{
    const long long lw = w;
    switch (kind) {
    case RowKind::Bits1: return {kind, 4, static_cast<int>((lw + 31) / 32 * 4), 0};
    case RowKind::Bits4: return {kind, 4, static_cast<int>((lw + 7) / 8 * 4), 0};
    case RowKind::Bits8: return {kind, 1, w, padding_of(lw)};
    case RowKind::Rgb555To565:
    case RowKind::Word16: return {kind, 2, static_cast<int>(2 * lw), padding_of(2 * lw)};
    case RowKind::Bgr24: return {kind, 1, static_cast<int>(3 * lw), padding_of(3 * lw)};
    case RowKind::Bgra32: return {kind, 1, static_cast<int>(4 * lw), 0};
    case RowKind::Fields32: return {kind, 4, static_cast<int>(4 * lw), 0};
    }
    return {kind, 1, 0, 0};
}

// Whether the file's bytes are already the row's bytes on this host.
bool reads_in_place(RowKind kind)
{
    if (kind == RowKind::Bits8) return true;
    if (!nz_host_little_endian()) return false;
    return kind == RowKind::Bgr24 || kind == RowKind::Bgra32 || kind == RowKind::Word16;
}

void decode_row(RowKind kind, const unsigned char *src, unsigned char *dst, int w)
{
    switch (kind) {
    case RowKind::Bits1:
        for (int x = 0; x < w; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
        break;
    case RowKind::Bits4:
        for (int x = 0; x < w; ++x) dst[x] = (x & 1) ? src[x >> 1] & 15 : src[x >> 1] >> 4;
        break;
    case RowKind::Bits8:
        std::memcpy(dst, src, static_cast<size_t>(w));
        break;
    case RowKind::Rgb555To565:
        // The 5-bit green is widened to 6 bits so that the 16-bit bitmap shows the same colour.
        for (int x = 0; x < w; ++x) {
            const unsigned v = nz_le16(src + 2 * x);
            const unsigned g5 = (v >> 5) & 31;
            nz_store(dst + 2 * x, static_cast<std::uint16_t>(((v >> 10) & 31) << 11 | (g5 << 1 | g5 >> 4) << 5 | (v & 31)));
        }
        break;
    case RowKind::Word16: nz_le16_row(src, dst, w, 0xFFFF); break;
    case RowKind::Bgr24: nz_bgr24_row(src, dst, w); break;
    case RowKind::Bgra32: nz_le32_row(src, dst, w, 0xFFFFFFFFu); break;
    case RowKind::Fields32: nz_le32_row(src, dst, w, 0xFFFFFFu); break;   // alpha 0
    }
}

bool read_rows(ISTREAM *s, IBITMAP *bmp, RowKind kind)
{
    const RowLayout lay = layout_of(kind, bmp->w);
    const bool in_place = reads_in_place(kind);
    RowBuffer row(in_place ? 0 : static_cast<size_t>(lay.databytes));
    if (!row) return false;
    for (int y = bmp->h - 1; y >= 0; --y) {
        const bool exhausted = nz_stream_exhausted(s);
        unsigned char *dst = bmp->line[y];
        unsigned char *src = in_place ? dst : row.get();
        nz_read_units(s, src, lay.databytes, lay.unit);
        if (!in_place) decode_row(kind, src, dst, bmp->w);
        if (exhausted) {
            nz_repeat_row(bmp, y, 0, 1, y);
            break;
        }
        is_skip(s, lay.padding);
    }
    return true;
}

// Positions stay in 64 bits: deltas and runs may carry them far outside the
// bitmap, where the putter drops every pixel.
void put_rle(IBITMAP *bmp, long long x, long long y, int v)
{
    if (x >= 0 && x < bmp->w && y >= 0 && y < bmp->h) iput_pixel8(bmp, static_cast<int>(x), static_cast<int>(y), static_cast<unsigned>(v));
}

void read_rle(ISTREAM *s, IBITMAP *bmp, bool rle4)
{
    long long x = 0, y = bmp->h - 1;
    for (;;) {
        const int n = is_getc(s);
        if (n < 0) return;
        const int c = is_getc(s);
        if (n > 0) {
            for (int i = 0; i < n; ++i) put_rle(bmp, x + i, y, rle4 ? ((i & 1) ? c & 15 : (c >> 4) & 15) : c);
            x += n;
            continue;
        }
        if (c < 0 || c == 1) return;
        if (c == 0) {
            x = 0;
            if (--y < 0) return;
        } else if (c == 2) {
            const int dx = is_getc(s), dy = is_getc(s);
            x += dx;
            y -= dy;
        } else if (!rle4) {
            for (int i = 0; i < c; ++i) put_rle(bmp, x + i, y, is_getc(s));
            if (c & 1) is_getc(s);
            x += c;
        } else {
            for (int i = 0; i < c; i += 4) {
                const int g = is_read16be(s);
                for (int k = 0; k < 4 && i + k < c; ++k) put_rle(bmp, x + i + k, y, (g >> (12 - 4 * k)) & 15);
            }
            x += c;
        }
    }
}

void clear_bitmap(IBITMAP *bmp) { std::memset(bmp->pixel, 0, static_cast<size_t>(bmp->pitch) * bmp->h); }

} // namespace

IBITMAP *iload_bmp(ISTREAM *stream, IRGB *palette)
{
    NZ_REQUIRE(stream, "stream", NZ_AREA_IPICTURE, nullptr);
    ibyteorder_init();

    IRGB scratch[256];
    IRGB *pal = palette ? palette : scratch;

    if (is_read16le(stream) != kMagicBM) return nullptr;
    is_read32le(stream);
    is_read16le(stream);
    is_read16le(stream);
    BmpHeader hd{};
    hd.data_offset = static_cast<std::uint32_t>(is_read32le(stream));
    hd.header_size = is_read32le(stream);
    if (hd.header_size == 40) {
        hd.width = is_read32le(stream);
        hd.height = is_read32le(stream);
        is_read16le(stream);
        hd.bitcount = is_read16le(stream);
        hd.compression = is_read32le(stream);
        for (int i = 0; i < 5; ++i) is_read32le(stream);
    } else if (hd.header_size == 12) {
        hd.width = is_read16le(stream);
        hd.height = is_read16le(stream);
        is_read16le(stream);
        hd.bitcount = is_read16le(stream);
        hd.compression = 0;
    } else {
        return nullptr;
    }

    if (hd.compression != 3) {
        const std::uint32_t headers = hd.header_size == 40 ? 54 : 26;
        const int entry_bytes = hd.header_size == 40 ? 4 : 3;
        const long long count = hd.data_offset > headers ? (hd.data_offset - headers) / entry_bytes : 0;
        read_palette(stream, pal, count, entry_bytes);
    }

    int depth = hd.bitcount == 24 ? 24 : hd.bitcount == 16 ? 16 : hd.bitcount == 32 ? 32 : 8;
    if (hd.compression == 3) {
        const unsigned red = static_cast<unsigned>(is_read32le(stream));
        is_read32le(stream);
        const unsigned blue = static_cast<unsigned>(is_read32le(stream));
        if (blue == 0x1F && red == 0x7C00) depth = 15;
        else if (blue == 0x1F && red == 0xF800) depth = 16;
        else if (blue == 0xFF && red == 0xFF0000) depth = 32;
        else return nullptr;
    }

    if (hd.width <= 0 || hd.height <= 0) return nullptr;
    IBITMAP *bmp = ibitmap_create(hd.width, hd.height, depth);
    if (!bmp) return nullptr;
    if (hd.compression > 3 || hd.compression < 0) {
        ibitmap_release(bmp);
        return nullptr;
    }

    bool ok = true;
    if (hd.compression == 1 || hd.compression == 2) {
        clear_bitmap(bmp);
        read_rle(stream, bmp, hd.compression == 2);
    } else if (hd.compression == 3) {
        ok = read_rows(stream, bmp, depth == 32 ? RowKind::Fields32 : RowKind::Word16);
    } else {
        switch (hd.bitcount) {
        case 1: ok = read_rows(stream, bmp, RowKind::Bits1); break;
        case 4: ok = read_rows(stream, bmp, RowKind::Bits4); break;
        case 8: ok = read_rows(stream, bmp, RowKind::Bits8); break;
        case 16: ok = read_rows(stream, bmp, RowKind::Rgb555To565); break;
        case 24: ok = read_rows(stream, bmp, RowKind::Bgr24); break;
        case 32: ok = read_rows(stream, bmp, RowKind::Bgra32); break;
        default: clear_bitmap(bmp); break;   // no pixels to read for such bit counts
        }
    }
    if (!ok) {
        ibitmap_release(bmp);
        return nullptr;
    }
    if (depth != 8 && palette) idefault_palette(palette);
    return bmp;
}

int isave_bmp(ISTREAM *stream, const IBITMAP *bmp, const IRGB *palette)
{
    NZ_REQUIRE(bmp, "bmp", NZ_AREA_IPICTURE, -1);
    NZ_REQUIRE(stream, "stream", NZ_AREA_IPICTURE, -1);
    ibyteorder_init();

    const bool indexed = bmp->bpp == 8;
    const int w = bmp->w, h = bmp->h;
    const long long rowbytes = static_cast<long long>(w) * (indexed ? 1 : 3);
    const int padding = padding_of(rowbytes);
    const long long image_size = (rowbytes + padding) * h;
    const int data_offset = indexed ? 1078 : 54;

    IRGB pal[256];
    std::memcpy(pal, nz_palette_or_shared(palette), sizeof pal);

    unsigned char head[54];
    unsigned char *p = head;
    auto put16 = [&p](unsigned v) { *p++ = v & 0xFF; *p++ = (v >> 8) & 0xFF; };
    auto put32 = [&p](unsigned v) { for (int i = 0; i < 4; ++i) *p++ = (v >> (8 * i)) & 0xFF; };
    put16(kMagicBM);
    put32(static_cast<unsigned>(data_offset + image_size));
    put16(0);
    put16(0);
    put32(static_cast<unsigned>(data_offset));
    put32(40);
    put32(static_cast<unsigned>(w));
    put32(static_cast<unsigned>(h));
    put16(1);
    put16(indexed ? 8 : 24);
    put32(0);
    put32(static_cast<unsigned>(image_size));
    put32(2834);
    put32(2834);
    put32(indexed ? 256 : 0);
    put32(indexed ? 256 : 0);
    is_write(stream, head, sizeof head);
    if (indexed) {
        unsigned char table[1024];
        for (int i = 0; i < 256; ++i) {
            table[4 * i] = pal[i].b;
            table[4 * i + 1] = pal[i].g;
            table[4 * i + 2] = pal[i].r;
            table[4 * i + 3] = 0;
        }
        is_write(stream, table, sizeof table);
    }

    RowBuffer row(static_cast<size_t>(rowbytes + padding));
    if (!row) return 0;   // nothing sound to write; results of writes are not reported either
    const int swap = static_cast<int>(bmp->mode & 1);
    for (int y = h - 1; y >= 0; --y) {
        unsigned char *q = row.get();
        for (int x = 0; x < w; ++x) {
            const unsigned v = iget_pixel(bmp, x, y);
            if (indexed) {
                *q++ = static_cast<unsigned char>(v);
            } else {
                const unsigned c = ipixel_to_argb(v, bmp->bpp, swap, pal);
                *q++ = c & 0xFF;
                *q++ = (c >> 8) & 0xFF;
                *q++ = (c >> 16) & 0xFF;
            }
        }
        std::memset(q, 0, static_cast<size_t>(padding));
        is_write(stream, row.get(), static_cast<int>(rowbytes + padding));
    }
    return 0;
}

NZ_API int NZ_CDECL isave_bmp_file(const char *filename, const IBITMAP *bmp, const IRGB *palette)
{
    return nz_save_file(filename, bmp, palette, isave_bmp);
}
