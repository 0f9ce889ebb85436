#include "gif.h"

#include "common/assert_report.h"
#include "core/core.h"
#include "convert/pixel_formats.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

using namespace gif_bytes;

namespace {

// Colour table entries (red, green, blue) into `palette` from entry 0, or skipped.
void read_colour_table(ISTREAM *s, IRGB *palette, int entries)
{
    if (!palette) {
        is_skip(s, 3 * entries);
        return;
    }
    unsigned char buf[256 * 3];
    nz_read_units(s, buf, 3 * entries, 1);
    for (int i = 0; i < entries; ++i) {
        palette[i].r = buf[3 * i];
        palette[i].g = buf[3 * i + 1];
        palette[i].b = buf[3 * i + 2];
    }
}

// Skips data sub-blocks through their zero terminator (or the end of the stream).
void skip_sub_blocks(ISTREAM *s)
{
    for (int size = is_getc(s); size > 0; size = is_getc(s))
        if (!nz_skip_until_end(s, size)) return;
}

// The bytes of one image's data sub-blocks. Never reads past them: a zero-size
// sub-block (or the end of the stream) ends the data. Own streams hand out a
// whole sub-block at a time; host streams are read a byte at a time.
class SubBlocks {
public:
    explicit SubBlocks(ISTREAM *s) : s_(s), own_(nz_stream_is_own(s)) {}

    // The bytes not yet taken; refill() makes more of them available.
    const unsigned char *next = nullptr, *end = nullptr;

    // After the end code: the rest of the data, through the terminator.
    void skip_rest()
    {
        next = end;
        if (ended_) return;
        if (left_ > 0 && !nz_skip_until_end(s_, left_)) return;
        skip_sub_blocks(s_);
    }

    // Reading stops here: bytes taken ahead of the decoder go back to the stream.
    void stop() { nz_stream_giveback(s_, static_cast<int>(end - next)); }

    bool refill()
    {
        if (ended_) return false;
        if (left_ == 0) {
            const int size = is_getc(s_);
            if (size <= 0) {
                ended_ = true;
                return false;
            }
            left_ = size;
        }
        const int got = nz_read_view(s_, scratch_, own_ ? left_ : 1, &next);
        if (got == 0) {
            ended_ = true;
            return false;
        }
        end = next + got;
        left_ -= got;
        return true;
    }

private:
    ISTREAM *s_;
    bool own_;
    bool ended_ = false;
    int left_ = 0;
    unsigned char scratch_[256];
};

#define NZ_HOT inline __attribute__((always_inline))

// Codes from the data sub-blocks, least significant bit first, gathered in a
// register of the machine's width (a 64-bit one costs two registers and
// double shifts on i386). Reads as many whole bytes at once as the register
// holds where the block allows; the whole bytes no code used are given back by
// `unread`.
class BitReader {
public:
    explicit BitReader(SubBlocks &data) : data_(data), p_(data.next) {}

    // The next code of `size` bits, or -1 when the data ends first.
    NZ_HOT int read(int size)
    {
        if (bits_ < size && data_.end - p_ >= static_cast<std::ptrdiff_t>(sizeof(Acc)) && nz_host_little_endian()) {
            Acc v;
            std::memcpy(&v, p_, sizeof v);
            acc_ |= v << bits_;
            p_ += (kAccBits - 1 - bits_) >> 3;
            bits_ |= kAccBits - 8;
            acc_ &= ~Acc(0) >> (kAccBits - bits_);
        }
        while (bits_ < size) {
            if (p_ == data_.end) {
                data_.next = p_;
                if (!data_.refill()) {
                    bits_ = 0;   // every byte held was needed: nothing to give back
                    return -1;
                }
                p_ = data_.next;
            }
            acc_ |= static_cast<Acc>(*p_++) << bits_;
            bits_ += 8;
        }
        const int code = static_cast<int>(acc_ & ((1u << size) - 1));
        acc_ >>= size;
        bits_ -= size;
        return code;
    }

    // Leaves the sub-blocks at the first byte no code used.
    void unread() { data_.next = p_ - (bits_ >> 3); }

private:
    // Codes are at most 12 bits and a refill leaves at least 24 bits held.
    using Acc = std::conditional_t<sizeof(void *) >= 8, std::uint64_t, std::uint32_t>;
    static constexpr int kAccBits = 8 * sizeof(Acc);

    SubBlocks &data_;
    const unsigned char *p_;
    Acc acc_ = 0;
    int bits_ = 0;
};

// The LZW code table. Each code's string is kept in one place, so that drawing
// it touches one cache line: its first eight bytes (as bytes, so that copying
// them needs no wide shifts), where the whole string already stands on the
// canvas in one piece (null when it does not), its prefix code, length and last byte.
struct CodeEntry {
    unsigned char head[8];
    const unsigned char *where;
    std::int16_t prefix;
    std::int16_t length;
    unsigned char suffix;
};

class CodeTable {
public:
    CodeTable(CodeEntry *entries, int min_code_size)
        : t(entries), clear(1 << min_code_size), end(clear + 1), min_size_(min_code_size)
    {
        for (int i = 0; i < clear; ++i) t[i] = {{static_cast<unsigned char>(i)}, nullptr, -1, 1, static_cast<unsigned char>(i)};
        reset();
    }

    void reset()
    {
        next = clear + 2;
        size = min_size_ + 1;
        full = false;
    }

    // Enters the string of `prefix` followed by `byte`; `drawn_at` is where the
    // string of `prefix` was just drawn in one piece with `room` bytes to the row's end.
    NZ_HOT void add(int prefix, unsigned char byte, const unsigned char *drawn_at, int room)
    {
        const CodeEntry &pe = t[prefix];
        const int plen = pe.length;
        CodeEntry &e = t[next];
        std::memcpy(e.head, pe.head, sizeof e.head);
        if (plen < 8) e.head[plen] = byte;
        e.where = drawn_at && room > plen ? drawn_at : nullptr;
        e.prefix = static_cast<std::int16_t>(prefix);
        e.length = static_cast<std::int16_t>(plen + 1);
        e.suffix = byte;
        if (++next == 1 << size && ++size == 13) {
            size = 12;
            full = true;   // no more entries until the next clear code
        }
    }

    NZ_HOT unsigned char first_byte(int code) const { return t[code].head[0]; }

    // The string of `code` into `out`, last byte first.
    NZ_HOT void spell(int code, unsigned char *out) const
    {
        for (int i = t[code].length - 1, c = code; i >= 0; --i, c = t[c].prefix) out[i] = t[c].suffix;
    }

    CodeEntry *t;
    const int clear, end;
    int next = 0, size = 0;
    bool full = false;

private:
    int min_size_;
};

// Draws strings into the image rectangle of the canvas in file order (rows of
// an interlaced image in pass order), keeping the canvas pixel under the
// transparent index. Never draws outside the rectangle.
class RowWriter {
public:
    explicit RowWriter(GifReader &g, unsigned char *stack)
        : g_(g), stack_(stack), keyed_(g.transparent != -1), key_(static_cast<unsigned char>(g.transparent & 0xFF)),
          row_end_(g.left + g.frame_width), bottom_(g.top + g.frame_height),
          remaining_(static_cast<std::uint32_t>(g.frame_width) * static_cast<std::uint32_t>(g.frame_height)),
          x_(g.left), y_(g.top),
          step_(g.interlaced ? 8 : 1), row_(y_ < bottom_ ? g.canvas->line[y_] : nullptr)
    {
    }

    // Where the last string was drawn in one piece (null if it was not), and the room it had.
    const unsigned char *last_at = nullptr;
    int last_room = 0;

    // Draws the string of `code`; false when it holds more pixels than are left.
    NZ_HOT bool put(const CodeTable &table, int code)
    {
        const CodeEntry &e = table.t[code];
        const int len = e.length;
        const int room = row_end_ - x_;
        if (len <= room && static_cast<std::uint32_t>(len) <= remaining_ && !keyed_) {
            unsigned char *d = row_ + x_;
            if (len <= 8 && room >= 8) {
                // One 8-byte store: the bytes past the string are drawn over by the
                // strings that follow, or put back by finish().
                std::memcpy(d, e.head, 8);
            } else if (len > 16 && e.where) {
                std::memcpy(d, e.where, static_cast<size_t>(len - 1));
                d[len - 1] = e.suffix;
            } else {
                table.spell(code, d);
            }
            last_at = d;
            last_room = room;
            remaining_ -= len;
            x_ += len;
            if (x_ == row_end_) next_row();
            return true;
        }
        if (keyed_ && len <= 8 && room >= 8 && static_cast<std::uint32_t>(len) <= remaining_) {
            // A short string of a transparent frame: its pixels over the row's
            // eight bytes, the transparent ones (and those past it) left as they are.
            unsigned char *d = row_ + x_, px[8];
            std::memcpy(px, d, 8);
            for (int k = 0; k < len; ++k) px[k] = e.head[k] == key_ ? px[k] : e.head[k];
            std::memcpy(d, px, 8);
            last_at = nullptr;
            remaining_ -= len;
            x_ += len;
            if (x_ == row_end_) next_row();
            return true;
        }
        return put_pieces(table, code);
    }

    // Up to 7 bytes after the cursor may hold the tail of the last 8-byte store;
    // they get back what the restore step put there from the save area.
    void finish()
    {
        if (!row_ || x_ >= row_end_) return;
        const int n = row_end_ - x_ < 8 ? row_end_ - x_ : 8;
        std::memcpy(row_ + x_, g_.canvas->line[y_ + g_.height] + x_, static_cast<size_t>(n));
    }

private:
    NZ_HOT void next_row()
    {
        x_ = g_.left;
        y_ = igif_next_row(g_.top, bottom_, y_, step_);
        row_ = y_ < bottom_ ? g_.canvas->line[y_] : nullptr;
    }

    // A string that crosses rows, meets the transparent index or runs past the rectangle.
    NZ_HOT bool put_pieces(const CodeTable &table, int code)
    {
        last_at = nullptr;
        const int len = table.t[code].length;
        table.spell(code, stack_);
        const int fits = static_cast<std::uint32_t>(len) < remaining_ ? len : static_cast<int>(remaining_);
        for (int i = 0; i < fits;) {
            const int piece = fits - i < row_end_ - x_ ? fits - i : row_end_ - x_;
            unsigned char *d = row_ + x_;
            for (int k = 0; k < piece; ++k) {
                const unsigned char v = stack_[i + k];
                if (!keyed_ || v != key_) d[k] = v;
            }
            i += piece;
            remaining_ -= piece;
            x_ += piece;
            if (x_ == row_end_) next_row();
        }
        return fits == len;
    }

    GifReader &g_;
    unsigned char *stack_;
    const bool keyed_;
    const unsigned char key_;
    const int row_end_, bottom_;
    std::uint32_t remaining_;   // pixels left in the rectangle: at most 65535 x 65535
    int x_, y_, step_;
    unsigned char *row_;
};

// Scratch of one image's decoding, allocated once per picture.
struct DecodeScratch {
    CodeEntry table[gif_bytes::kMaxCodes];
    unsigned char stack[gif_bytes::kMaxCodes];   // a string that does not fit its row
};

// Draws one image's LZW data into its canvas rectangle; false when the data
// ended early or broke the rules (a code past the next free one, a non-root
// code right after a clear code, more pixels than the rectangle holds).
bool decode_image(GifReader &g, SubBlocks &data, DecodeScratch &scratch)
{
    CodeTable table(scratch.table, g.min_code_size);
    BitReader bits(data);
    RowWriter out(g, scratch.stack);
    // Inlined like the rest: a call would take the hot state's addresses out of registers.
    auto finish = [&](bool ok) __attribute__((always_inline)) {
        out.finish();
        bits.unread();
        return ok;
    };
    // The first code after any number of clear codes; -1 when it is not a root.
    auto after_clear = [&]() __attribute__((always_inline)) -> int {
        int code;
        do {
            table.reset();
            code = bits.read(table.size);
        } while (code == table.clear);   // a clear after a clear is another clear
        return code < table.clear ? code : -1;
    };

    int code = bits.read(table.size);
    if (code == table.clear) code = after_clear();
    if (code < 0 || code >= table.clear || !out.put(table, code)) return finish(false);
    int previous = code;
    for (;;) {
        code = bits.read(table.size);
        if (code == table.end) return finish(true);
        if (code < 0) return finish(false);
        if (code == table.clear) {
            code = after_clear();
            if (code < 0) return finish(false);
        } else if (code < table.next) {
            if (!table.full) table.add(previous, table.first_byte(code), out.last_at, out.last_room);
        } else if (code == table.next && !table.full) {
            table.add(previous, table.first_byte(previous), out.last_at, out.last_room);
        } else {
            return finish(false);
        }
        if (!out.put(table, code)) return finish(false);
        previous = code;
    }
}

void blit_rect(IBITMAP *canvas, int dx, int dy, int sx, int sy, int w, int h)
{
    if (w > 0 && h > 0) ibitmap_blit(canvas, dx, dy, canvas, sx, sy, w, h, 0, 0);
}

} // namespace

int igif_open_read(GifReader *gif, ISTREAM *stream, IRGB *palette, int nocanvas)
{
    NZ_REQUIRE(gif && stream, "gif && stream", NZ_AREA_IPICTURE, -1);
    std::memset(gif, 0, sizeof *gif);
    gif->stream = stream;
    gif->transparent = -1;
    gif->palette = palette;
    ibyteorder_init();

    const int g = is_read16be(stream), i = is_getc(stream);
    if (g != 0x4749 || i != 0x46) {   // "GIF"
        gif->phase = GifReadPhase::not_gif;
        return -1;
    }
    is_skip(stream, 3);   // any version
    gif->width = is_read16le(stream);
    gif->height = is_read16le(stream);

    const int packed = is_getc(stream);
    const int global_bits = packed >= 0 && (packed & kGlobalTable) ? (packed & kTableBits) + 1 : 0;
    gif->background = static_cast<unsigned char>(is_getc(stream));
    is_getc(stream);   // aspect: not consulted
    if (global_bits) read_colour_table(stream, palette, 1 << global_bits);

    if (!nocanvas) {
        if (gif->width <= 0 || gif->height <= 0) return -2;
        gif->canvas = ibitmap_create(gif->width, 2 * gif->height, 8);
        if (!gif->canvas) return -2;
        ibitmap_fill(gif->canvas, 0, 0, gif->width, 2 * gif->height, gif->background, 0);
    }
    gif->phase = GifReadPhase::reading;
    return 0;
}

int igif_next(GifReader *gif)
{
    if (gif->phase != GifReadPhase::reading) return -1;
    if (gif->error != GifError::none) return -2;
    for (;;) {
        const int c = is_getc(gif->stream);
        if (c < 0 || c == kTrailer) return -2;
        if (c == kImage) {
            igif_image(gif);
            return 0;
        }
        if (c == kExtension) {
            igif_extension(gif, -1);
        } else if (c == kLabelPlainText || c == kLabelControl || c == kLabelComment || c == kLabelApplication) {
            igif_extension(gif, c);   // a label whose introducer the code reader took ahead
        } else if (c != 0x00) {   // a block terminator left after image data
            gif->error = GifError::unknown_block;
            return -3;
        }
        if (gif->error != GifError::none) return -2;
    }
}

int igif_extension(GifReader *gif, int label)
{
    ISTREAM *s = gif->stream;
    // Any extension cancels the transparency of a graphic control before it.
    gif->control = 0;
    gif->transparent = -1;
    if (label < 0) label = is_getc(s);

    if (label == kLabelControl) {
        if (is_getc(s) != kControlSize) return -1;
        gif->control = is_getc(s);
        is_read16le(s);   // delay: not consulted
        gif->transparent = is_getc(s);
        if (!(gif->control & kControlTransparent)) gif->transparent = -1;
    } else if (label == kLabelApplication) {
        const int size = is_getc(s);
        if (size == kApplicationIdSize) {
            char id[kApplicationIdSize];
            for (char &ch : id) ch = static_cast<char>(is_getc(s));
            if (std::memcmp(id, kGifUserBlock, kApplicationIdSize) == 0) {
                const int n = is_getc(s);
                if (n == kUserBlockSize) {
                    gif->user_flags = is_getc(s) & 0xFF;
                    gif->user_a = static_cast<std::int16_t>(is_read16le(s));
                    gif->user_b = static_cast<std::int16_t>(is_read16le(s));
                } else {
                    is_ungetc(s, n);
                }
            }
        } else {
            is_ungetc(s, size);
        }
    }
    skip_sub_blocks(s);
    return 0;
}

namespace {

// The image's LZW data into its rectangle, with the scratch from the allocation slot.
GifError read_image_data(GifReader *gif)
{
    ISTREAM *s = gif->stream;
    if (gif->min_code_size < 2 || gif->min_code_size > 11) return GifError::data_ended;
    auto *scratch = static_cast<DecodeScratch *>(nz_slot_malloc(sizeof(DecodeScratch)));
    if (!scratch) return GifError::no_memory;
    SubBlocks data(s);
    const bool ok = decode_image(*gif, data, *scratch);
    if (ok) data.skip_rest();
    else data.stop();
    nz_slot_free(scratch);
    return ok ? GifError::none : GifError::data_ended;
}

} // namespace

int igif_image(GifReader *gif)
{
    if (gif->phase != GifReadPhase::reading) return -1;
    ISTREAM *s = gif->stream;
    gif->left = is_read16le(s);
    gif->top = is_read16le(s);
    gif->frame_width = is_read16le(s);
    gif->frame_height = is_read16le(s);
    if (gif->left < 0 || gif->top < 0 || gif->frame_width < 0 || gif->frame_height < 0 ||
        gif->left + gif->frame_width > gif->width || gif->top + gif->frame_height > gif->height)
        gif->error = GifError::outside_screen;
    const bool draw = gif->error == GifError::none && gif->canvas;
    if (draw)
        blit_rect(gif->canvas, gif->left, gif->top, gif->left, gif->top + gif->height,
                  gif->frame_width, gif->frame_height);

    const int packed = is_getc(s);
    gif->interlaced = packed >= 0 && (packed & kInterlaced);
    if (packed >= 0 && (packed & kLocalTable)) read_colour_table(s, gif->palette, 2 << (packed & kTableBits));

    gif->min_code_size = is_getc(s);
    if (!draw) skip_sub_blocks(s);
    else gif->error = read_image_data(gif);

    if (gif->error == GifError::none && gif->canvas) {
        const auto disposal = static_cast<GifDisposal>((gif->control >> 2) & 7);
        if (disposal == GifDisposal::background)
            ibitmap_fill(gif->canvas, gif->left, gif->top + gif->height, gif->frame_width, gif->frame_height,
                         static_cast<unsigned>(gif->transparent == -1 ? gif->background : gif->transparent), 0);
        else if (disposal != GifDisposal::previous)
            blit_rect(gif->canvas, gif->left, gif->top + gif->height, gif->left, gif->top,
                      gif->frame_width, gif->frame_height);
    }
    return gif->error == GifError::data_ended ? -1 : 0;
}

IBITMAP *iload_gif(ISTREAM *stream, IRGB *palette)
{
    auto *gif = static_cast<GifReader *>(nz_slot_malloc(sizeof(GifReader)));
    if (!gif) return nullptr;
    IBITMAP *result = nullptr;
    if (igif_open_read(gif, stream, palette, 0) == 0) {
        while (igif_next(gif) >= 0) {
        }
        // A picture whose decoding had no memory is not returned as if it were complete.
        result = gif->error == GifError::no_memory ? nullptr : ibitmap_create(gif->width, gif->height, 8);
        if (result) {
            ibitmap_blit(result, 0, 0, gif->canvas, 0, 0, gif->width, gif->height, 0, 0);
            result->mask = static_cast<unsigned>(gif->user_flags) << 16 | (static_cast<unsigned>(gif->transparent) & 0xFFFF);
            result->mode = static_cast<unsigned>(gif->user_a) << 16 | (static_cast<unsigned>(gif->user_b) & 0xFFFF);
        }
    }
    if (gif->canvas) ibitmap_release(gif->canvas);
    nz_slot_free(gif);
    return result;
}
