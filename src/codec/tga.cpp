#include "codec.h"

#include "common/assert_report.h"
#include "file_rows.h"
#include "core/core.h"
#include "convert/pixel_formats.h"
#include "row_buffer.h"

#include <cstdint>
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

// Image types: the low three bits name the kind of picture, bit 3 marks run-length data.
constexpr int kColourMapped = 1;
constexpr int kTrueColour = 2;
constexpr int kGrey = 3;
constexpr int kRunLength = 8;
constexpr int kTopFirst = 0x20;   // descriptor bit: the first row is the top row
constexpr int kMaxSide = 65535;   // sizes are 16-bit fields

// The pixels of a file and how the bitmap stores them.
enum class Pixels {
    none,         // refused
    index8,       // an index or grey level
    word15,       // a little-endian 5-5-5 word, bit 15 cleared
    bgr24,        // blue, green, red
    bgra32,       // blue, green, red, alpha
    grey_alpha,   // a grey byte, then an alpha byte; stored as 32 bits
};

int file_pixel_bytes(Pixels f)
{
    switch (f) {
    case Pixels::index8: return 1;
    case Pixels::word15:
    case Pixels::grey_alpha: return 2;
    case Pixels::bgr24: return 3;
    default: return 4;
    }
}
int bitmap_depth(Pixels f)
{
    switch (f) {
    case Pixels::index8: return 8;
    case Pixels::word15: return 15;
    case Pixels::bgr24: return 24;
    default: return 32;
    }
}
int read_unit(Pixels f) { return f == Pixels::word15 ? 2 : 1; }

void decode_pixels(Pixels format, const unsigned char *src, unsigned char *dst, int n)
{
    switch (format) {
    case Pixels::none: break;
    case Pixels::index8: std::memcpy(dst, src, static_cast<size_t>(n)); break;
    case Pixels::word15: nz_le16_row(src, dst, n, 0x7FFF); break;
    case Pixels::bgr24: nz_bgr24_row(src, dst, n); break;
    case Pixels::bgra32: nz_le32_row(src, dst, n, 0xFFFFFFFFu); break;
    case Pixels::grey_alpha: {
        const nz::Store<4> out;
        for (int x = 0; x < n; ++x) {
            const std::uint32_t v = src[2 * x];
            out.put(dst + 4 * x, static_cast<std::uint32_t>(src[2 * x + 1]) << 24 | v << 16 | v << 8 | v);
        }
        break;
    }
    }
}

bool reads_in_place(Pixels format)
{
    return format == Pixels::index8 || (nz_host_little_endian() && (format == Pixels::bgr24 || format == Pixels::bgra32));
}

void read_plain_row(ISTREAM *s, Pixels format, unsigned char *dst, unsigned char *scratch, int w)
{
    const bool in_place = reads_in_place(format);
    unsigned char *src = in_place ? dst : scratch;
    nz_read_units(s, src, w * file_pixel_bytes(format), read_unit(format));
    if (!in_place) decode_pixels(format, src, dst, w);
}

// Run-length packets. A packet that reaches past the end of its row goes on
// at the start of the next one; what reaches past the last row is dropped.
class Packets {
public:
    explicit Packets(Pixels format) : format_(format), pb_(nz_pixelbytes(bitmap_depth(format))) {}

    void read_row(ISTREAM *s, unsigned char *dst, int w)
    {
        for (int x = 0; x < w;) {
            if (left_ == 0) start(s);
            const int take = left_ < w - x ? left_ : w - x;
            if (run_) {
                for (int i = 0; i < take; ++i) std::memcpy(dst + (x + i) * pb_, pixels_, static_cast<size_t>(pb_));
            } else {
                std::memcpy(dst + x * pb_, pixels_ + next_ * pb_, static_cast<size_t>(take * pb_));
                next_ += take;
            }
            left_ -= take;
            x += take;
        }
    }

    bool pending() const { return left_ > 0; }

private:
    void start(ISTREAM *s)
    {
        const int h = is_getc(s);   // a missing header byte reads as a run of 128
        run_ = (h & 0x80) != 0;
        left_ = (h & 0x7F) + 1;
        next_ = 0;
        unsigned char raw[128 * 4];
        const int n = run_ ? 1 : left_;
        nz_read_units(s, raw, n * file_pixel_bytes(format_), read_unit(format_));
        decode_pixels(format_, raw, pixels_, n);
    }

    Pixels format_;
    int pb_;
    bool run_ = false;
    int left_ = 0, next_ = 0;
    unsigned char pixels_[128 * 4];
};

// The header fields, read whole before anything is decided.
void read_header(ISTREAM *s, TgaHeader &hd)
{
    hd.id_length = is_getc(s);
    hd.cmap_type = is_getc(s);
    hd.image_type = is_getc(s);
    field16(s);   // first colour-map index
    hd.cmap_length = field16(s);
    hd.cmap_entry_size = is_getc(s);
    field16(s);   // origin
    field16(s);
    hd.width = field16(s);
    hd.height = field16(s);
    hd.depth = is_getc(s);
    hd.descriptor = is_getc(s);
}

// The pixels of a picture, none when its header is refused.
Pixels format_of(const TgaHeader &hd)
{
    switch (hd.image_type & 7) {
    case kColourMapped: return hd.cmap_type == 1 && hd.depth == 8 ? Pixels::index8 : Pixels::none;
    case kTrueColour:
        if (hd.cmap_type != 0) return Pixels::none;
        if (hd.depth == 15 || hd.depth == 16) return Pixels::word15;   // 5-5-5 with an attribute bit
        return hd.depth == 24 ? Pixels::bgr24 : hd.depth == 32 ? Pixels::bgra32 : Pixels::none;
    case kGrey:
        if (hd.cmap_type != 0) return Pixels::none;
        return hd.depth == 8 ? Pixels::index8 : hd.depth == 16 ? Pixels::grey_alpha : Pixels::none;
    default: return Pixels::none;
    }
}

} // namespace

IBITMAP *iload_tga(ISTREAM *stream, IRGB *palette)
{
    NZ_REQUIRE(stream, "stream", NZ_AREA_IPICTURE, nullptr);
    ibyteorder_init();

    TgaHeader hd{};
    read_header(stream, hd);
    nz_skip_until_end(stream, hd.id_length);
    unsigned char table[256][3] = {};
    if (hd.cmap_type == 1) read_colour_map(stream, table, hd.cmap_length, hd.cmap_entry_size);   // whatever the type
    else if (hd.cmap_type != 0) return nullptr;
    const Pixels format = format_of(hd);
    if (format == Pixels::none || hd.width == 0 || hd.height == 0) return nullptr;

    IRGB scratch[256];
    IRGB *pal = palette ? palette : scratch;
    if ((hd.image_type & 7) == kColourMapped) {
        for (int i = 0; i < hd.cmap_length && i < 256; ++i) {
            pal[i].r = table[i][2];
            pal[i].g = table[i][1];
            pal[i].b = table[i][0];
        }
    } else if (format == Pixels::index8) {
        for (int i = 0; i < 256; ++i) pal[i].r = pal[i].g = pal[i].b = static_cast<unsigned char>(i);
    }

    const int depth = bitmap_depth(format);
    IBITMAP *bmp = nz_picture_create(hd.width, hd.height, depth);
    if (!bmp) return nullptr;
    std::memset(bmp->pixel, 0, static_cast<size_t>(bmp->pitch) * bmp->h);
    RowBuffer scratch_row(static_cast<size_t>(hd.width) * 4);
    if (!scratch_row) {
        ibitmap_release(bmp);
        return nullptr;
    }
    const bool top_down = (hd.descriptor & kTopFirst) != 0;
    const bool rle = (hd.image_type & kRunLength) != 0;
    Packets packets(format);
    for (int i = 0; i < hd.height; ++i) {
        // Once the stream is exhausted (and no packet carries over), every row left reads the same.
        const bool exhausted = nz_stream_exhausted(stream) && !packets.pending();
        const int y = top_down ? i : hd.height - 1 - i;
        if (rle) packets.read_row(stream, bmp->line[y], hd.width);
        else read_plain_row(stream, format, bmp->line[y], scratch_row.get(), hd.width);
        if (exhausted) {
            nz_repeat_row(bmp, y, top_down ? y + 1 : y - 1, top_down ? 1 : -1, hd.height - 1 - i);
            break;
        }
    }
    if (depth != 8 && palette) idefault_palette(palette);
    return bmp;
}

namespace {

bool tga_refuses(const IBITMAP *bmp)
{
    const int d = bmp->bpp;
    return bmp->w > kMaxSide || bmp->h > kMaxSide || (d != 8 && d != 15 && d != 16 && d != 24 && d != 32);
}

} // namespace

int isave_tga(ISTREAM *stream, const IBITMAP *bmp, const IRGB *palette)
{
    NZ_REQUIRE(bmp, "bmp", NZ_AREA_IPICTURE, -1);
    NZ_REQUIRE(stream, "stream", NZ_AREA_IPICTURE, -1);
    if (tga_refuses(bmp)) return -1;
    ibyteorder_init();

    IRGB pal[256];
    std::memcpy(pal, nz_palette_or_shared(palette), sizeof pal);
    const bool indexed = bmp->bpp == 8;
    const int depth = bmp->bpp == 15 ? 16 : bmp->bpp;
    constexpr int kMapEntries = 256;
    constexpr int kAlphaBits = 8;   // descriptor bits 0-3: attribute bits per pixel

    const unsigned char header[18] = {
        0,
        static_cast<unsigned char>(indexed ? 1 : 0),
        static_cast<unsigned char>(indexed ? kColourMapped : kTrueColour),
        0, 0,
        static_cast<unsigned char>(indexed ? kMapEntries & 0xFF : 0), static_cast<unsigned char>(indexed ? kMapEntries >> 8 : 0),
        static_cast<unsigned char>(indexed ? 24 : 0),
        0, 0, 0, 0,
        static_cast<unsigned char>(bmp->w & 0xFF), static_cast<unsigned char>((bmp->w >> 8) & 0xFF),
        static_cast<unsigned char>(bmp->h & 0xFF), static_cast<unsigned char>((bmp->h >> 8) & 0xFF),
        static_cast<unsigned char>(depth),
        static_cast<unsigned char>(depth == 32 ? kAlphaBits : 0),   // rows bottom-up
    };
    ByteSink out(stream);
    out.write(header, sizeof header);
    if (indexed) {
        unsigned char map[kMapEntries * 3];
        for (int i = 0; i < kMapEntries; ++i) {
            map[3 * i] = pal[i].b;
            map[3 * i + 1] = pal[i].g;
            map[3 * i + 2] = pal[i].r;
        }
        out.write(map, sizeof map);
    }
    // 16-bit bitmaps are written as 5-5-5 words like 15-bit ones.
    if (!nz_write_rows_bottom_up(out, bmp, pal, depth == 16 ? 15 : depth, 1)) out.fail();
    return out.result();
}

NZ_API int NZ_CDECL isave_tga_file(const char *filename, const IBITMAP *bmp, const IRGB *palette)
{
    return nz_save_file(filename, bmp, palette, {tga_refuses, isave_tga});
}
