#include "codec.h"

#include "common/assert_report.h"
#include "file_rows.h"
#include "core/core.h"
#include "convert/pixel_formats.h"
#include "row_buffer.h"

#include <cstring>

namespace {

struct TgaHeader {
    int id_length, cmap_type, image_type;
    int cmap_length, cmap_entry_size;
    int width, height, depth, descriptor;
};

// A missing 16-bit field reads as 65535, like the all-one bytes it stands for.
int field16(ISTREAM *s) { return is_read16le(s) & 0xFFFF; }

// The colour map into `table` (blue, green, red); entries past 256 are consumed
// and dropped. 15-bit entries are words like 16-bit ones; other sizes take
// (size + 7) / 8 bytes, the first three being blue, green, red from 24 bits up.
void read_colour_map(ISTREAM *s, unsigned char (*table)[3], int length, int entry_size)
{
    const bool words = entry_size == 15 || entry_size == 16;
    const int entry_bytes = words ? 2 : (entry_size + 7) / 8;
    const int stored = length < 256 ? length : 256;
    unsigned char buf[256 * 32];
    for (int i = 0; i < stored; ++i) {
        unsigned char *e = buf;
        nz_read_units(s, e, entry_bytes, words ? 2 : 1);
        if (words) {
            const unsigned v = nz_le16(e);
            table[i][0] = static_cast<unsigned char>(iexpand5[v & 31]);
            table[i][1] = static_cast<unsigned char>(iexpand5[(v >> 5) & 31]);
            table[i][2] = static_cast<unsigned char>(iexpand5[(v >> 10) & 31]);
        } else if (entry_size >= 24) {
            std::memcpy(table[i], e, 3);
        }
    }
    nz_skip_until_end(s, static_cast<long long>(length - stored) * entry_bytes);
}

int pixel_bytes_of(int depth) { return depth == 15 ? 2 : depth / 8; }

// File pixels (8: index, 15: little-endian word, 24: blue green red,
// 32: blue green red alpha) into bitmap row bytes.
void decode_pixels(int depth, const unsigned char *src, unsigned char *dst, int n)
{
    switch (depth) {
    case 8: std::memcpy(dst, src, static_cast<size_t>(n)); break;
    case 15: nz_le16_row(src, dst, n, 0x7FFF); break;
    case 24: nz_bgr24_row(src, dst, n); break;
    case 32: nz_le32_row(src, dst, n, 0xFFFFFFFFu); break;
    }
}

bool reads_in_place(int depth) { return depth == 8 || (nz_host_little_endian() && depth != 15); }

void read_plain_row(ISTREAM *s, int depth, unsigned char *dst, unsigned char *scratch, int w)
{
    const int pb = pixel_bytes_of(depth);
    const bool in_place = reads_in_place(depth);
    unsigned char *src = in_place ? dst : scratch;
    nz_read_units(s, src, w * pb, depth == 15 ? 2 : 1);
    if (!in_place) decode_pixels(depth, src, dst, w);
}

// Packets until the row holds `w` pixels; a packet reaching past the row has its
// excess pixels consumed and dropped.
void read_rle_row(ISTREAM *s, int depth, unsigned char *dst, int w)
{
    const int pb = pixel_bytes_of(depth);
    const int unit = depth == 15 ? 2 : 1;
    unsigned char raw[128 * 4], one[4];
    for (int x = 0; x < w;) {
        const int h = is_getc(s);
        const int n = (h & 0x7F) + 1;
        const int take = n < w - x ? n : w - x;
        if (h & 0x80) {
            nz_read_units(s, raw, pb, unit);
            decode_pixels(depth, raw, one, 1);
            for (int i = 0; i < take; ++i) std::memcpy(dst + (x + i) * pb, one, static_cast<size_t>(pb));
        } else {
            nz_read_units(s, raw, n * pb, unit);
            decode_pixels(depth, raw, dst + x * pb, take);
        }
        x += take;
    }
}

} // namespace

IBITMAP *iload_tga(ISTREAM *stream, IRGB *palette)
{
    NZ_REQUIRE(stream, "stream", NZ_AREA_IPICTURE, nullptr);
    ibyteorder_init();

    TgaHeader hd{};
    hd.id_length = is_getc(stream);
    hd.cmap_type = is_getc(stream);
    hd.image_type = is_getc(stream);
    field16(stream);
    hd.cmap_length = field16(stream);
    hd.cmap_entry_size = is_getc(stream);
    field16(stream);
    field16(stream);
    hd.width = field16(stream);
    hd.height = field16(stream);
    hd.depth = is_getc(stream);
    hd.descriptor = is_getc(stream);
    nz_skip_until_end(stream, hd.id_length);

    unsigned char table[256][3] = {};
    if (hd.cmap_type == 1) read_colour_map(stream, table, hd.cmap_length, hd.cmap_entry_size);
    else if (hd.cmap_type != 0) return nullptr;

    IRGB scratch[256];
    IRGB *pal = palette ? palette : scratch;
    const int base = hd.image_type & 7;
    int depth = hd.depth;
    switch (base) {
    case 1:
        if (hd.cmap_type != 1 || hd.depth != 8) return nullptr;
        for (int i = 0; i < hd.cmap_length && i < 256; ++i) {
            pal[i].r = table[i][2];
            pal[i].g = table[i][1];
            pal[i].b = table[i][0];
        }
        break;
    case 2:
        if (hd.cmap_type != 0 || (hd.depth != 15 && hd.depth != 16 && hd.depth != 24 && hd.depth != 32)) return nullptr;
        if (depth == 16) depth = 15;   // 5-5-5 with an attribute bit
        break;
    case 3:
        if (hd.cmap_type != 0 || hd.depth != 8) return nullptr;
        for (int i = 0; i < 256; ++i) pal[i].r = pal[i].g = pal[i].b = static_cast<unsigned char>(i);
        break;
    default:
        return nullptr;
    }

    if (hd.width == 0 || hd.height == 0) return nullptr;
    IBITMAP *bmp = ibitmap_create(hd.width, hd.height, depth);
    if (!bmp) return nullptr;
    std::memset(bmp->pixel, 0, static_cast<size_t>(bmp->pitch) * bmp->h);

    RowBuffer scratch_row(static_cast<size_t>(hd.width) * 4);
    if (!scratch_row) {
        ibitmap_release(bmp);
        return nullptr;
    }
    const bool top_down = (hd.descriptor & 0x20) != 0;
    const bool rle = (hd.image_type & 8) != 0;
    for (int i = 0; i < hd.height; ++i) {
        const bool exhausted = nz_stream_exhausted(stream);
        const int y = top_down ? i : hd.height - 1 - i;
        if (rle) read_rle_row(stream, depth, bmp->line[y], hd.width);
        else read_plain_row(stream, depth, bmp->line[y], scratch_row.get(), hd.width);
        if (exhausted) {
            nz_repeat_row(bmp, y, top_down ? y + 1 : y - 1, top_down ? 1 : -1, hd.height - 1 - i);
            break;
        }
    }
    if (depth != 8 && palette) idefault_palette(palette);
    return bmp;
}

int isave_tga(ISTREAM *stream, const IBITMAP *bmp, const IRGB *palette)
{
    NZ_REQUIRE(bmp, "bmp", NZ_AREA_IPICTURE, -1);
    NZ_REQUIRE(stream, "stream", NZ_AREA_IPICTURE, -1);
    ibyteorder_init();

    IRGB pal[256];
    std::memcpy(pal, nz_palette_or_shared(palette), sizeof pal);
    const bool indexed = bmp->bpp == 8;
    const int depth = bmp->bpp == 15 ? 16 : bmp->bpp;
    const int pb = nz_pixelbytes(bmp->bpp);

    const unsigned char header[18] = {
        0,
        static_cast<unsigned char>(indexed ? 1 : 0),
        static_cast<unsigned char>(indexed ? 1 : 2),
        0, 0,
        static_cast<unsigned char>(indexed ? 0 : 0), static_cast<unsigned char>(indexed ? 1 : 0),   // 256 entries
        static_cast<unsigned char>(indexed ? 24 : 0),
        0, 0, 0, 0,
        static_cast<unsigned char>(bmp->w & 0xFF), static_cast<unsigned char>((bmp->w >> 8) & 0xFF),
        static_cast<unsigned char>(bmp->h & 0xFF), static_cast<unsigned char>((bmp->h >> 8) & 0xFF),
        static_cast<unsigned char>(depth),
        static_cast<unsigned char>(depth == 32 ? 8 : 0),
    };
    is_write(stream, header, sizeof header);
    if (indexed) {
        unsigned char map[256 * 3];
        for (int i = 0; i < 256; ++i) {
            map[3 * i] = pal[i].b;
            map[3 * i + 1] = pal[i].g;
            map[3 * i + 2] = pal[i].r;
        }
        is_write(stream, map, sizeof map);
    }

    RowBuffer row(static_cast<size_t>(bmp->w) * 4);
    if (!row) return 0;   // write failures are not reported either
    const int swap = static_cast<int>(bmp->mode & 1);
    for (int y = bmp->h - 1; y >= 0; --y) {
        unsigned char *q = row.get();
        for (int x = 0; x < bmp->w; ++x) {
            const unsigned v = iget_pixel(bmp, x, y);
            const unsigned c = ipixel_to_argb(v, bmp->bpp, swap, pal);
            const unsigned r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            switch (pb) {
            case 1: *q++ = static_cast<unsigned char>(v); break;
            case 2: {
                const unsigned word = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
                *q++ = word & 0xFF;
                *q++ = static_cast<unsigned char>(word >> 8);
                break;
            }
            default:
                *q++ = static_cast<unsigned char>(b);
                *q++ = static_cast<unsigned char>(g);
                *q++ = static_cast<unsigned char>(r);
                if (pb == 4) *q++ = static_cast<unsigned char>(c >> 24);
                break;
            }
        }
        is_write(stream, row.get(), static_cast<int>(q - row.get()));
    }
    return 0;
}

NZ_API int NZ_CDECL isave_tga_file(const char *filename, const IBITMAP *bmp, const IRGB *palette)
{
    return nz_save_file(filename, bmp, palette, isave_tga);
}
