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

// Sizes of the file header and of the information headers a file may carry.
constexpr int kFileHeaderSize = 14;
constexpr int kCoreHeaderSize = 12;       // OS/2 1.x: 16-bit sizes, 3-byte palette entries
constexpr int kOs2ShortHeaderSize = 16;   // OS/2 2.x, cut after the bit count
constexpr int kInfoHeaderSize = 40;
constexpr int kRgbMasksHeaderSize = 52;   // 40 + red, green, blue masks
constexpr int kRgbaMasksHeaderSize = 56;  // 40 + red, green, blue, alpha masks
constexpr int kOs2HeaderSize = 64;        // OS/2 2.x
constexpr int kV4HeaderSize = 108;
constexpr int kV5HeaderSize = 124;

// Compression codes.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

// What the reader takes from the headers, before anything is allocated.
struct BmpHeader {
    std::uint32_t data_offset;
    int info_size;
    long long width, height;   // height negative: rows top-down
    int bitcount;
    std::uint32_t compression;
    std::uint32_t masks[4];    // red, green, blue, alpha; with bit fields only
    long long consumed;        // bytes of the file taken by the headers and masks
};

bool accepted_info_size(int size)
{
    switch (size) {
    case kCoreHeaderSize:
    case kOs2ShortHeaderSize:
    case kInfoHeaderSize:
    case kRgbMasksHeaderSize:
    case kRgbaMasksHeaderSize:
    case kOs2HeaderSize:
    case kV4HeaderSize:
    case kV5HeaderSize: return true;
    default: return false;
    }
}

bool uses_bit_fields(std::uint32_t compression) { return compression == kBitFields || compression == kAlphaBitFields; }

// The headers up to the palette: file header, information header (whatever
// lies past the fields read is read and dropped), and the masks that follow a
// 40-byte header. False for a file the reader refuses by its headers.
bool read_header(ISTREAM *s, BmpHeader &hd)
{
    if (is_read16le(s) != kMagicBM) return false;
    is_read32le(s);   // file size
    is_read32le(s);   // two reserved words
    hd.data_offset = static_cast<std::uint32_t>(is_read32le(s));
    hd.info_size = is_read32le(s);
    if (!accepted_info_size(hd.info_size)) return false;

    unsigned char f[kV5HeaderSize] = {};   // the header, at its own offsets (the size is read)
    nz_read_units(s, f + 4, hd.info_size - 4, 1);
    if (hd.info_size == kCoreHeaderSize) {
        hd.width = nz_le16(f + 4);
        hd.height = nz_le16(f + 6);
        hd.bitcount = nz_le16(f + 10);
        hd.compression = kRgb;
    } else {
        hd.width = static_cast<std::int32_t>(nz_le32(f + 4));
        hd.height = static_cast<std::int32_t>(nz_le32(f + 8));
        hd.bitcount = nz_le16(f + 14);
        hd.compression = hd.info_size >= kInfoHeaderSize ? nz_le32(f + 16) : kRgb;
    }
    hd.consumed = kFileHeaderSize + hd.info_size;

    std::memset(hd.masks, 0, sizeof hd.masks);
    if (!uses_bit_fields(hd.compression)) return true;
    if (hd.info_size == kOs2HeaderSize) return false;   // there code 3 is a Huffman code
    const int count = hd.compression == kAlphaBitFields ? 4 : 3;
    if (hd.info_size == kInfoHeaderSize) {
        unsigned char m[16];
        nz_read_units(s, m, 4 * count, 4);
        for (int i = 0; i < count; ++i) hd.masks[i] = nz_le32(m + 4 * i);
        hd.consumed += 4 * count;
    } else {
        const int inside = hd.info_size >= kRgbaMasksHeaderSize ? 4 : 3;
        for (int i = 0; i < inside; ++i) hd.masks[i] = nz_le32(f + 40 + 4 * i);
    }
    return true;
}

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

// One channel of a bit-field word: its position and largest value.
struct Channel {
    int shift;
    std::uint32_t max;   // 0: the channel is absent
    std::uint32_t scale(std::uint32_t word) const
    {
        // Exact widening to 8 bits, rounded to the nearest step.
        const std::uint64_t v = (word >> shift) & max;
        return static_cast<std::uint32_t>((v * 255 + max / 2) / max);
    }
};

Channel channel_of(std::uint32_t mask)
{
    if (!mask) return {0, 0};
    int shift = 0;
    while (!(mask >> shift & 1)) ++shift;
    return {shift, mask >> shift};
}

// How a file row becomes a bitmap row.
enum class RowKind { Bits1, Bits2, Bits4, Bits8, Rgb555To565, Word16, Bgr24, Bgra32, Fields32, Masks16, Masks32 };

struct RowDecoder {
    RowKind kind;
    Channel channels[4];   // red, green, blue, alpha of the Masks kinds
    int unit;              // bytes per read of the stream primitive the pixels are read with
    int databytes;         // bytes of pixel data in a file row
    int padding;           // bytes skipped after them
};

RowDecoder decoder_of(RowKind kind, const std::uint32_t masks[4], long long w)
{
    RowDecoder d{kind, {}, 1, 0, 0};
    for (int i = 0; i < 4; ++i) d.channels[i] = channel_of(masks[i]);
    auto set = [&d](int unit, long long databytes, int padding) {
        d.unit = unit;
        d.databytes = static_cast<int>(databytes);
        d.padding = padding;
    };
    switch (kind) {
    case RowKind::Bits1: set(4, (w + 31) / 32 * 4, 0); break;
    case RowKind::Bits2: set(4, (w + 15) / 16 * 4, 0); break;
    case RowKind::Bits4: set(4, (w + 7) / 8 * 4, 0); break;
    case RowKind::Bits8: set(1, w, padding_of(w)); break;
    case RowKind::Rgb555To565:
    case RowKind::Word16:
    case RowKind::Masks16: set(2, 2 * w, padding_of(2 * w)); break;
    case RowKind::Bgr24: set(1, 3 * w, padding_of(3 * w)); break;
    case RowKind::Bgra32: set(1, 4 * w, 0); break;
    case RowKind::Fields32:
    case RowKind::Masks32: set(4, 4 * w, 0); break;
    }
    return d;
}

// Whether the file's bytes are already the row's bytes on this host.
bool reads_in_place(RowKind kind)
{
    if (kind == RowKind::Bits8) return true;
    if (!nz_host_little_endian()) return false;
    return kind == RowKind::Bgr24 || kind == RowKind::Bgra32 || kind == RowKind::Word16;
}

// Bit-field words to 32-bit pixels: each channel widened to 8 bits, alpha 255 without an alpha mask.
template <int WordBytes>
void masked_row(const RowDecoder &d, const unsigned char *src, unsigned char *dst, int w)
{
    const Channel &r = d.channels[0], &g = d.channels[1], &b = d.channels[2], &a = d.channels[3];
    const nz::Store<4> out;
    for (int x = 0; x < w; ++x) {
        const std::uint32_t word = WordBytes == 2 ? nz_le16(src + 2 * x) : nz_le32(src + 4 * x);
        const std::uint32_t alpha = a.max ? a.scale(word) : 255;
        const std::uint32_t red = r.max ? r.scale(word) : 0, green = g.max ? g.scale(word) : 0;
        const std::uint32_t blue = b.max ? b.scale(word) : 0;
        out.put(dst + 4 * x, alpha << 24 | red << 16 | green << 8 | blue);
    }
}

void decode_row(const RowDecoder &d, const unsigned char *src, unsigned char *dst, int w)
{
    switch (d.kind) {
    case RowKind::Bits1:
        for (int x = 0; x < w; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
        break;
    case RowKind::Bits2:
        for (int x = 0; x < w; ++x) dst[x] = (src[x >> 2] >> (6 - 2 * (x & 3))) & 3;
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
            const nz::Store<2> out;
            const unsigned v = nz_le16(src + 2 * x);
            const unsigned g5 = (v >> 5) & 31;
            out.put(dst + 2 * x, ((v >> 10) & 31) << 11 | (g5 << 1 | g5 >> 4) << 5 | (v & 31));
        }
        break;
    case RowKind::Word16: nz_le16_row(src, dst, w, 0xFFFF); break;
    case RowKind::Bgr24: nz_bgr24_row(src, dst, w); break;
    case RowKind::Bgra32: nz_le32_row(src, dst, w, 0xFFFFFFFFu); break;
    case RowKind::Fields32: nz_le32_row(src, dst, w, 0xFFFFFFu); break;   // alpha 0
    case RowKind::Masks16: masked_row<2>(d, src, dst, w); break;
    case RowKind::Masks32: masked_row<4>(d, src, dst, w); break;
    }
}

bool read_rows(ISTREAM *s, IBITMAP *bmp, const RowDecoder &d, bool top_down)
{
    const bool in_place = reads_in_place(d.kind);
    RowBuffer row(in_place ? 0 : static_cast<size_t>(d.databytes));
    if (!row) return false;
    const int step = top_down ? 1 : -1;
    for (int i = 0, y = top_down ? 0 : bmp->h - 1; i < bmp->h; ++i, y += step) {
        const bool exhausted = nz_stream_exhausted(s);
        unsigned char *dst = bmp->line[y];
        unsigned char *src = in_place ? dst : row.get();
        nz_read_units(s, src, d.databytes, d.unit);
        if (!in_place) decode_row(d, src, dst, bmp->w);
        if (exhausted) {
            nz_repeat_row(bmp, y, y + step, step, bmp->h - 1 - i);
            break;
        }
        is_skip(s, d.padding);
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

// The depth of a bit-field picture and how its rows read; false for a bit
// count that holds no bit-field words. The three layouts the format first
// named keep their old reading; every other one becomes 32 bits with alpha.
bool bit_field_rows(const BmpHeader &hd, int &depth, RowKind &kind)
{
    const std::uint32_t red = hd.masks[0], blue = hd.masks[2], alpha = hd.masks[3];
    if (!alpha && blue == 0x1F && (red == 0x7C00 || red == 0xF800)) {
        depth = red == 0x7C00 ? 15 : 16;
        kind = RowKind::Word16;
        return true;
    }
    if (!alpha && blue == 0xFF && red == 0xFF0000) {
        depth = 32;
        kind = RowKind::Fields32;
        return true;
    }
    if (hd.bitcount != 16 && hd.bitcount != 32) return false;
    depth = 32;
    kind = hd.bitcount == 16 ? RowKind::Masks16 : RowKind::Masks32;
    return true;
}

// The depth and row reading of an uncompressed picture; false for bit counts no row reader handles.
bool plain_rows(int bitcount, int &depth, RowKind &kind)
{
    switch (bitcount) {
    case 1: kind = RowKind::Bits1; break;
    case 2: kind = RowKind::Bits2; break;
    case 4: kind = RowKind::Bits4; break;
    case 8: kind = RowKind::Bits8; break;
    case 16: kind = RowKind::Rgb555To565; break;
    case 24: kind = RowKind::Bgr24; break;
    case 32: kind = RowKind::Bgra32; break;
    default: return false;
    }
    depth = bitcount <= 8 ? 8 : bitcount;
    return true;
}

} // namespace

IBITMAP *iload_bmp(ISTREAM *stream, IRGB *palette)
{
    NZ_REQUIRE(stream, "stream", NZ_AREA_IPICTURE, nullptr);
    ibyteorder_init();

    BmpHeader hd{};
    if (!read_header(stream, hd)) return nullptr;

    // Every refusal comes before the palette is read and the bitmap is made.
    const bool rle = hd.compression == kRle8 || hd.compression == kRle4;
    const bool top_down = hd.height < 0;
    const long long height = top_down ? -hd.height : hd.height;
    if (hd.width <= 0 || height <= 0 || height > 0x7FFFFFFF || (top_down && rle)) return nullptr;
    int depth = 8;
    RowKind kind = RowKind::Bits8;
    if (uses_bit_fields(hd.compression)) {
        if (!bit_field_rows(hd, depth, kind)) return nullptr;
    } else if (rle) {
        // Run-length pixels are indices whatever the bit count says.
        depth = hd.bitcount == 24 ? 24 : hd.bitcount == 16 ? 16 : hd.bitcount == 32 ? 32 : 8;
    } else if (hd.compression != kRgb || !plain_rows(hd.bitcount, depth, kind)) {
        return nullptr;
    }

    IRGB scratch[256];
    IRGB *pal = palette ? palette : scratch;
    long long at = hd.consumed;
    if (!uses_bit_fields(hd.compression)) {
        const int entry_bytes = hd.info_size == kCoreHeaderSize ? 3 : 4;
        const long long count = hd.data_offset > at ? (hd.data_offset - at) / entry_bytes : 0;
        read_palette(stream, pal, count, entry_bytes);
        at += count * entry_bytes;
    }
    // The pixels start at the data offset: whatever lies between is dropped
    // (the reader never goes back, so an offset inside the headers means "next").
    if (hd.data_offset > at) nz_skip_until_end(stream, hd.data_offset - at);

    IBITMAP *bmp = nz_picture_create(static_cast<int>(hd.width), static_cast<int>(height), depth);
    if (!bmp) return nullptr;
    bool ok = true;
    if (rle) {
        clear_bitmap(bmp);
        read_rle(stream, bmp, hd.compression == kRle4);
    } else {
        ok = read_rows(stream, bmp, decoder_of(kind, hd.masks, hd.width), top_down);
    }
    if (!ok) {
        ibitmap_release(bmp);
        return nullptr;
    }
    if (depth != 8 && palette) idefault_palette(palette);
    return bmp;
}

namespace {

bool bmp_refuses(const IBITMAP *) { return false; }   // every bitmap fits a BMP

} // namespace

int isave_bmp(ISTREAM *stream, const IBITMAP *bmp, const IRGB *palette)
{
    NZ_REQUIRE(bmp, "bmp", NZ_AREA_IPICTURE, -1);
    NZ_REQUIRE(stream, "stream", NZ_AREA_IPICTURE, -1);
    ibyteorder_init();

    const bool indexed = bmp->bpp == 8;
    const int w = bmp->w, h = bmp->h;
    const long long rowbytes = static_cast<long long>(w) * (indexed ? 1 : 3);
    const long long image_size = (rowbytes + padding_of(rowbytes)) * h;
    const int palette_bytes = indexed ? 256 * 4 : 0;
    const int data_offset = kFileHeaderSize + kInfoHeaderSize + palette_bytes;
    constexpr unsigned kPixelsPerMetre = 2834;   // 72 dots per inch

    IRGB pal[256];
    std::memcpy(pal, nz_palette_or_shared(palette), sizeof pal);

    unsigned char head[kFileHeaderSize + kInfoHeaderSize];
    unsigned char *p = head;
    auto put16 = [&p](unsigned v) { *p++ = v & 0xFF; *p++ = (v >> 8) & 0xFF; };
    auto put32 = [&p](unsigned v) { for (int i = 0; i < 4; ++i) *p++ = (v >> (8 * i)) & 0xFF; };
    put16(kMagicBM);
    put32(static_cast<unsigned>(data_offset + image_size));
    put16(0);
    put16(0);
    put32(static_cast<unsigned>(data_offset));
    put32(kInfoHeaderSize);
    put32(static_cast<unsigned>(w));
    put32(static_cast<unsigned>(h));   // positive: rows bottom-up
    put16(1);
    put16(indexed ? 8 : 24);
    put32(kRgb);
    put32(static_cast<unsigned>(image_size));
    put32(kPixelsPerMetre);
    put32(kPixelsPerMetre);
    put32(indexed ? 256 : 0);
    put32(indexed ? 256 : 0);
    ByteSink out(stream);
    out.write(head, sizeof head);
    if (indexed) {
        unsigned char table[256 * 4];
        for (int i = 0; i < 256; ++i) {
            table[4 * i] = pal[i].b;
            table[4 * i + 1] = pal[i].g;
            table[4 * i + 2] = pal[i].r;
            table[4 * i + 3] = 0;
        }
        out.write(table, sizeof table);
    }
    if (!nz_write_rows_bottom_up(out, bmp, pal, indexed ? 8 : 24, 4)) out.fail();
    return out.result();
}

NZ_API int NZ_CDECL isave_bmp_file(const char *filename, const IBITMAP *bmp, const IRGB *palette)
{
    return nz_save_file(filename, bmp, palette, {bmp_refuses, isave_bmp});
}
