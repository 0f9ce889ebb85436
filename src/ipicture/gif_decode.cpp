/*
 * Decodes a GIF stream frame by frame into an 8-bit canvas twice as high as the picture.
 * _igif_open_read must succeed first; _igif_next then walks the blocks up to the next image,
 * taking settings from extensions on the way, and _igif_image decodes it. SubBlocks feeds bytes to
 * ImageDecoder, which expands the LZW codes straight into the upper half, while the lower half
 * keeps the backdrop for later frames. Code tables, cursor and error state live in IGIF, and a
 * nonzero error ends the walk. _iload_gif plays the whole stream and returns the final picture.
 */
#include "gif.h"

#include "ibitmapm/assert_report.h"
#include "ibitmapm/ibitmapm.h"
#include "ibmcols/pixel_formats.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kTrailer = 0x3B;
constexpr int kExtension = 0x21;
constexpr int kImage = 0x2C;
constexpr int kLabelControl = 0xF9;
constexpr int kLabelApplication = 0xFF;
constexpr char kUserBlock[] = "RUREDIVU.ZA";

// Colour table entries (red, green, blue) into `palette` from entry 0, or skipped.
void read_colour_table(ISTREAM *s, IRGB *palette, int entries)
{
    // The bytes must be consumed even without a palette, or the next read would start inside the
    // table.
    if (!palette) {
        is_skip(s, 3 * entries);
        return;
    }
    // Callers ask for at most 256 entries: 1 << 8 for the global table, 2 << 7 for a local one.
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
    const unsigned char *p_ = nullptr, *end_ = nullptr;

    // After the end code: the rest of the data, through the terminator.
    void skip_rest()
    {
        p_ = end_;
        // Once ended_ is set there is no more data to pass over; skipping again would swallow the
        // block after the image.
        if (ended_) return;
        if (left_ > 0 && !nz_skip_until_end(s_, left_)) return;
        skip_sub_blocks(s_);
    }

    // Reading stops here: bytes taken ahead of the decoder go back to the stream.
    void stop() { nz_stream_giveback(s_, static_cast<int>(end_ - p_)); }

    bool refill()
    {
        if (ended_) return false;
        // A size byte is read only when the current sub-block is used up.
        if (left_ == 0) {
            const int size = is_getc(s_);
            if (size <= 0) {
                ended_ = true;
                return false;
            }
            left_ = size;
        }
        // Fewer bytes than asked for may arrive; left_ keeps count of the rest for the next call.
        const int got = nz_read_view(s_, scratch_, own_ ? left_ : 1, &p_);
        if (got == 0) {
            ended_ = true;
            return false;
        }
        end_ = p_ + got;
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

// Draws one image's LZW data into the canvas rectangle of `gif`.
class ImageDecoder {
public:
    // The rectangle, cursor and row step in gif must be set before construction, since seek_row
    // reads them. Without a transparent index key_ becomes 255, so only keyed_ tells whether it
    // counts.
    ImageDecoder(IGIF *gif, SubBlocks &data) : g_(gif), data_(data)
    {
        keyed_ = gif->transparent != -1;
        key_ = static_cast<unsigned char>(gif->transparent & 0xFF);
        remaining_ = static_cast<long long>(gif->frame_width) * gif->frame_height;
        row_end_ = gif->left + gif->frame_width;
        seek_row();
    }

    // Returns false when the data ended early or broke the rules.
    bool run()
    {
        IGIF &g = *g_;
        const int clear = g.clear_code, end_code = clear + 1;
        // One-byte strings for the literals. The clear and end codes get no string, so run() must
        // never hand them to put().
        for (int i = 0; i < clear; ++i) {
            g.entry[i].prefix = -1;
            g.entry[i].length = 1;
            g.suffix[i] = g.first[i] = static_cast<unsigned char>(i);
            g.head8[i] = static_cast<std::uint64_t>(i);
            g.where[i] = nullptr;
        }
        // The bit reader lives in locals so that it stays in registers.
        std::uint32_t acc = 0;
        int bits = 0;
        // Codes are packed low bit first. With 9-bit codes and nothing held, two bytes are taken,
        // the low 9 bits returned and 7 kept for the next call. At most 11 + 8 bits are held at
        // once, which fits acc.
        auto read_code = [&]() -> int {
            const int size = g.code_size;
            if (bits < size) {
                const unsigned char *p = data_.p_;
                do {
                    if (p == data_.end_) {
                        data_.p_ = p;
                        if (!data_.refill()) return -1;
                        p = data_.p_;
                    }
                    acc |= static_cast<std::uint32_t>(*p++) << bits;
                    bits += 8;
                } while (bits < size);
                // Written back so that skip_rest() and stop() see the true position.
                data_.p_ = p;
            }
            const int code = static_cast<int>(acc & ((1u << size) - 1));
            acc >>= size;
            bits -= size;
            return code;
        };

        reset();
        int code = read_code();
        if (code == clear) code = read_code();
        // The first code has no predecessor to extend, so it must be a literal.
        if (code < 0 || code >= clear || !put(code)) return false;
        int previous = code;
        for (;;) {
            code = read_code();
            // The end code is smaller than next_code, so it has to be tested before the table
            // branch below.
            if (code == end_code) return true;
            if (code < 0) return false;
            if (code == clear) {
                reset();
                code = read_code();
                if (code < 0 || code >= clear) return false;
            } else if (code < g.next_code) {
                // The new string is the previous one plus the first byte of this one. add() has to
                // run before put(), because it needs the place where the previous string was
                // drawn.
                if (!g.table_full) add(previous, g.first[code]);
            } else if (code == g.next_code && !g.table_full) {
                // This code is only now being defined, and its last byte equals the first byte of
                // the previous string. With a minimum size of 2, literal 0 followed by code 6
                // draws one 0 and then two more.
                add(previous, g.first[previous]);
            } else {
                return false;
            }
            if (!put(code)) return false;
            previous = code;
        }
    }

private:
    void reset()
    {
        // Old entries stay in memory but are not looked up until add() has refilled them. For a
        // minimum size of 8, clear is 256, the end code 257 and the first new code 258, read with
        // 9 bits.
        g_->next_code = g_->clear_code + 2;
        g_->code_size = g_->min_code_size + 1;
        g_->table_full = 0;
    }

    void add(int prefix, unsigned char byte)
    {
        IGIF &g = *g_;
        const int n = g.next_code;
        const int plen = g.entry[prefix].length;
        g.entry[n].prefix = static_cast<std::int16_t>(prefix);
        g.entry[n].length = static_cast<std::int16_t>(plen + 1);
        g.suffix[n] = byte;
        g.first[n] = g.first[prefix];
        // head8 holds up to eight leading bytes, the first in the lowest bits: after a prefix of 2
        // bytes the new one is shifted by 16. Longer strings keep the value of their prefix.
        g.head8[n] = plen < 8 ? g.head8[prefix] | static_cast<std::uint64_t>(byte) << (8 * plen) : g.head8[prefix];
        // The new string is the last one drawn plus the byte after it.
        g.where[n] = last_at_ && last_room_ > plen ? last_at_ : nullptr;
        // Codes widen as soon as next_code needs another bit, at 512 from 9 to 10. At 4096 the
        // size stays 12 and no strings are added until a clear code.
        if (++g.next_code == 1 << g.code_size) {
            if (++g.code_size == 13) {
                g.code_size = 12;
                g.table_full = 1;
            }
        }
    }

    // Draws the string of `code` at the cursor; false when it holds more pixels than are left.
    __attribute__((always_inline)) bool put(int code)
    {
        IGIF &g = *g_;
        const int len = g.entry[code].length;
        const int room = row_end_ - g.cursor_x;
        // Direct path: the string lies within one row and has no transparent gaps, so the canvas
        // holds it whole and can serve as a copy source later.
        if (len <= room && len <= remaining_ && !keyed_) {
            unsigned char *d = row_ + g.cursor_x;
            const unsigned char *src = g.where[code];
            // head8 matches the order in memory only on a little-endian host, and the room test
            // keeps all 8 bytes inside the frame's row.
            if (len <= 8 && room >= 8 && little_) {
                // One 8-byte store; the bytes past the string keep what they held.
                std::uint64_t old;
                std::memcpy(&old, d, 8);
                // Length 8 is set apart because shifting a 64-bit value by 64 is undefined. For
                // length 3 the low 24 bits come from head8 and the upper 40 from the canvas.
                const std::uint64_t keep = len == 8 ? 0 : ~std::uint64_t(0) << (8 * len);
                const std::uint64_t v = (old & keep) | (g.head8[code] & ~keep);
                std::memcpy(d, &v, 8);
            } else if (src && len > 16) {
                // src is where the prefix was drawn earlier, wholly before d, so the two ranges do
                // not overlap.
                std::memcpy(d, src, static_cast<size_t>(len - 1));
                d[len - 1] = g.suffix[code];
            } else {
                // The prefix chain runs from the last byte to the first, so the string is filled
                // in backwards.
                for (int i = len - 1, c = code; i >= 0; --i, c = g.entry[c].prefix) d[i] = g.suffix[c];
            }
            last_at_ = d;
            last_room_ = room;
            remaining_ -= len;
            g.cursor_x += len;
            if (g.cursor_x == row_end_) next_row();
            return true;
        }
        // A string split over rows or drawn with gaps is not whole on the canvas, so add() must
        // not record it as a copy source.
        last_at_ = nullptr;
        for (int i = len - 1, c = code; i >= 0; --i, c = g.entry[c].prefix) g.stack[i] = g.suffix[c];
        g.length = len;
        const long long fits = len < remaining_ ? len : remaining_;
        for (int i = 0; i < fits;) {
            const int piece = static_cast<int>(fits - i < row_end_ - g.cursor_x ? fits - i : row_end_ - g.cursor_x);
            unsigned char *d = row_ + g.cursor_x;
            for (int k = 0; k < piece; ++k) {
                const unsigned char v = g.stack[i + k];
                // A transparent pixel leaves the backdrop showing.
                if (!keyed_ || v != key_) d[k] = v;
            }
            i += piece;
            remaining_ -= piece;
            g.cursor_x += piece;
            if (g.cursor_x == row_end_) next_row();
        }
        return fits == len;
    }

    __attribute__((noinline)) void next_row()
    {
        IGIF &g = *g_;
        g.cursor_x = g.left;
        g.cursor_y += g.row_step;
        const int bottom = g.top + g.frame_height;
        // Interlaced passes: rows 0, 8, ...; then 4, 12, ...; then 2, 6, ...; then 1, 3, ...
        while (g.cursor_y >= bottom && g.row_step != 1) {
            // Short frames skip whole passes, hence the loop: with 2 rows, row 0 is followed by 8,
            // 4, 2 and finally 1. The first two passes both step by 8 and are told apart by the
            // remainder.
            if (g.row_step == 8 && (g.cursor_y - g.top) % 8 == 0) {
                g.cursor_y = g.top + 4;
            } else if (g.row_step == 8) {
                g.cursor_y = g.top + 2;
                g.row_step = 4;
            } else if (g.row_step == 4) {
                g.cursor_y = g.top + 1;
                g.row_step = 2;
            } else {
                break;
            }
        }
        seek_row();
    }

    void seek_row()
    {
        const IGIF &g = *g_;
        // Null once the rows are used up; remaining_ is 0 by then, so put() draws nothing through
        // it.
        row_ = g.cursor_y < g.top + g.frame_height && g.frame_height > 0 ? g.canvas->line[g.cursor_y] : nullptr;
    }

    IGIF *g_;
    SubBlocks &data_;
    bool keyed_;
    const bool little_ = nz_host_little_endian();
    unsigned char key_;
    long long remaining_;
    int row_end_;
    unsigned char *row_ = nullptr;
    const unsigned char *last_at_ = nullptr;
    int last_room_ = 0;
};

void blit_rect(IBITMAP *canvas, int dx, int dy, int sx, int sy, int w, int h)
{
    if (w > 0 && h > 0) ibitmap_blit(canvas, dx, dy, canvas, sx, sy, w, h, 0, 0);
}

} // namespace

int _igif_open_read(IGIF *gif, ISTREAM *stream, IRGB *palette, int nocanvas)
{
    NZ_REQUIRE(gif && stream, "gif && stream", NZ_AREA_IPICTURE, -1);
    std::memset(gif, 0, sizeof *gif);
    gif->stream = stream;
    _ibyteorder_init();

    const int g = is_read16be(stream), i = is_getc(stream);
    if (g != 0x4749 || i != 0x46) {
        gif->phase = -1;
        return -1;
    }
    is_skip(stream, 3);
    gif->width = is_read16le(stream);
    gif->height = is_read16le(stream);
    gif->flags = gif->delay = gif->user_a = gif->user_b = 0;
    // Each image adds one, so the first frame gets number 0.
    gif->frame_count = -1;
    gif->transparent = -1;
    gif->palette = palette;

    const int packed = is_getc(stream);
    // Zero stands for no global table. A packed byte of 0xF7 gives 8 bits, hence 256 entries.
    gif->global_bits = packed >= 0 && (packed & 0x80) ? (packed & 7) + 1 : 0;
    gif->background = static_cast<unsigned char>(is_getc(stream));
    gif->aspect = is_getc(stream);
    if (gif->global_bits) read_colour_table(stream, palette, 1 << gif->global_bits);

    if (!nocanvas) {
        if (gif->width <= 0 || gif->height <= 0) return -2;
        // The upper half is the picture being drawn. The lower half is the backdrop from which a
        // frame's rectangle is restored before drawing.
        gif->canvas = ibitmap_create(gif->width, 2 * gif->height, 8);
        if (!gif->canvas) return -2;
        ibitmap_fill(gif->canvas, 0, 0, gif->width, 2 * gif->height, gif->background, 0);
    }
    gif->phase = 1;
    gif->error = 0;
    gif->transparent = -1;
    gif->flags = nocanvas ? kGifNoCanvas : 0;
    return 0;
}

int _igif_next(IGIF *gif)
{
    if (gif->phase != 1) return -1;
    if (gif->error) return -2;
    for (;;) {
        const int c = is_getc(gif->stream);
        if (c < 0 || c == kTrailer) return -2;
        if (c == kImage) {
            // A failure is kept in gif->error and reported by the next call, so a partly drawn
            // image still counts as a frame.
            _igif_image(gif);
            return 0;
        }
        if (c == kExtension) {
            _igif_extension(gif, -1);
        } else if (c == 0x01 || c == kLabelControl || c == 0xFE || c == kLabelApplication) {
            _igif_extension(gif, c);   // a label whose introducer an encoder left out
        } else if (c != 0x00) {
            gif->error = 5;
            return -3;
        }
        if (gif->error) return -2;
    }
}

int _igif_extension(IGIF *gif, int label)
{
    ISTREAM *s = gif->stream;
    gif->control = 0;
    gif->transparent = -1;
    gif->delay = 0;
    // A negative label means that the label byte is still in the stream.
    if (label < 0) label = is_getc(s);

    if (label == kLabelControl) {
        if (is_getc(s) != 4) return -1;
        gif->control = is_getc(s);
        gif->delay = is_read16le(s);
        gif->transparent = is_getc(s);
        // The index byte is present either way but applies only when bit 0 of the control byte is
        // set.
        if (!(gif->control & 1)) gif->transparent = -1;
    } else if (label == kLabelApplication) {
        const int size = is_getc(s);
        if (size == 11) {
            char id[11];
            for (char &ch : id) ch = static_cast<char>(is_getc(s));
            if (std::memcmp(id, kUserBlock, 11) == 0) {
                const int n = is_getc(s);
                if (n == 5) {
                    gif->flags = (gif->flags & ~0xFF) | (is_getc(s) & 0xFF);
                    gif->user_a = static_cast<std::int16_t>(is_read16le(s));
                    gif->user_b = static_cast<std::int16_t>(is_read16le(s));
                } else {
                    // Given back so that skip_sub_blocks reads it as a sub-block length.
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

int _igif_image(IGIF *gif)
{
    if (gif->phase != 1) return -1;
    ISTREAM *s = gif->stream;
    gif->left = is_read16le(s);
    gif->top = is_read16le(s);
    gif->frame_width = is_read16le(s);
    gif->frame_height = is_read16le(s);
    // Parsing goes on after this error so that the image's data is passed over, but nothing is
    // drawn.
    if (gif->left < 0 || gif->top < 0 || gif->frame_width < 0 || gif->frame_height < 0 ||
        gif->left + gif->frame_width > gif->width || gif->top + gif->frame_height > gif->height)
        gif->error = 1;
    const bool draw = !gif->error && gif->canvas;
    if (draw)
        blit_rect(gif->canvas, gif->left, gif->top, gif->left, gif->top + gif->height,
                  gif->frame_width, gif->frame_height);

    const int packed = is_getc(s);
    gif->row_step = packed >= 0 && (packed & 0x40) ? 8 : 1;
    // A local table goes into the same palette as the global one and replaces its entries.
    if (packed >= 0 && (packed & 0x80)) read_colour_table(s, gif->palette, 2 << (packed & 7));

    gif->min_code_size = is_getc(s);
    gif->cursor_x = gif->left;
    gif->cursor_y = gif->top;
    gif->length = 0;
    if (!draw) {
        skip_sub_blocks(s);
    } else if (gif->min_code_size < 2 || gif->min_code_size > 11) {
        gif->error = 2;
    } else {
        gif->clear_code = 1 << gif->min_code_size;
        SubBlocks data(s);
        ImageDecoder decoder(gif, data);
        if (decoder.run()) {
            data.skip_rest();
        } else {
            data.stop();
            gif->error = 2;
        }
    }

    if (!gif->error && gif->canvas) {
        // Bits 2 to 4 of the control byte: 0x09 gives 2. Method 2 clears the rectangle in the
        // backdrop, 3 leaves the backdrop alone, and other values make the frame just drawn part
        // of it.
        const int disposal = (gif->control >> 2) & 7;
        if (disposal == 2)
            ibitmap_fill(gif->canvas, gif->left, gif->top + gif->height, gif->frame_width, gif->frame_height,
                         static_cast<unsigned>(gif->transparent == -1 ? gif->background : gif->transparent), 0);
        else if (disposal != 3)
            blit_rect(gif->canvas, gif->left, gif->top + gif->height, gif->left, gif->top,
                      gif->frame_width, gif->frame_height);
    }
    ++gif->frame_count;
    return gif->error == 2 ? -1 : 0;
}

IBITMAP *_iload_gif(ISTREAM *stream, IRGB *palette)
{
    auto *gif = static_cast<IGIF *>(std::calloc(1, sizeof(IGIF)));
    if (!gif) return nullptr;
    IBITMAP *result = nullptr;
    if (_igif_open_read(gif, stream, palette, 0) == 0) {
        // Frames are played until the stream ends or fails; what the upper half then shows is the
        // result.
        while (_igif_next(gif) >= 0) {
        }
        result = ibitmap_create(gif->width, gif->height, 8);
        if (result) {
            ibitmap_blit(result, 0, 0, gif->canvas, 0, 0, gif->width, gif->height, 0, 0);
            // Two 16-bit values share each field; a missing transparent index of -1 appears as
            // 0xFFFF in the low half.
            result->mask = static_cast<unsigned>(gif->flags) << 16 | (static_cast<unsigned>(gif->transparent) & 0xFFFF);
            result->mode = static_cast<unsigned>(gif->user_a) << 16 | (static_cast<unsigned>(gif->user_b) & 0xFFFF);
        }
    }
    // Opening can fail before or after the canvas is made, so it is released by pointer and not by
    // the result of the open.
    if (gif->canvas) ibitmap_release(gif->canvas);
    std::free(gif);
    return result;
}
