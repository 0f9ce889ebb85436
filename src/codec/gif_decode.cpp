#include "gif.h"

#include "common/assert_report.h"
#include "core/core.h"
#include "convert/pixel_formats.h"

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

// Draws one image's LZW data into the canvas rectangle of `g`; false when the
// data ended early or broke the rules. The hot state lives in locals: the
// canvas and table stores are bytes, which would otherwise force every field
// of the record to be reloaded after each of them.
bool decode_image(IGIF &g, SubBlocks &data)
{
    const int clear = g.clear_code, end_code = clear + 1;
    IGIF::DecodeEntry *t = g.code_table;
    for (int i = 0; i < clear; ++i) t[i] = {static_cast<std::uint64_t>(i), nullptr, -1, 1, static_cast<unsigned char>(i)};
    const bool keyed = g.transparent != -1;
    const unsigned char key = static_cast<unsigned char>(g.transparent & 0xFF);
    const bool little = nz_host_little_endian();
    const int row_end = g.left + g.frame_width, bottom = g.top + g.frame_height;
    long long remaining = static_cast<long long>(g.frame_width) * g.frame_height;
    int x = g.left, y = g.top, step = g.row_step;
    unsigned char *row = y < bottom ? g.canvas->line[y] : nullptr;
    const unsigned char *last_at = nullptr;   // where the last string was drawn in one piece
    int last_room = 0;
    int code_size = 0, next_code = 0;
    bool table_full = false;

    std::uint64_t acc = 0;
    int bits = 0;
    const unsigned char *p = data.next;
    auto read_code = [&]() __attribute__((always_inline)) -> int {
        if (bits < code_size && data.end - p >= 8 && little) {
            // Up to 7 bytes at once; finish() gives back the whole bytes no code used.
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            acc |= v << bits;
            p += (63 - bits) >> 3;
            bits |= 56;
            acc &= ~std::uint64_t(0) >> (64 - bits);
        }
        while (bits < code_size) {
            if (p == data.end) {
                data.next = p;
                if (!data.refill()) {
                    bits = 0;   // every byte held was needed: nothing to give back
                    return -1;
                }
                p = data.next;
            }
            acc |= static_cast<std::uint64_t>(*p++) << bits;
            bits += 8;
        }
        const int code = static_cast<int>(acc & ((1u << code_size) - 1));
        acc >>= code_size;
        bits -= code_size;
        return code;
    };
    auto reset = [&] {
        next_code = clear + 2;
        code_size = g.min_code_size + 1;
        table_full = false;
    };
    auto add = [&](int prefix, unsigned char byte) __attribute__((always_inline)) {
        const IGIF::DecodeEntry &pe = t[prefix];
        const int plen = pe.length;
        // The new string is the last one drawn plus the byte after it.
        t[next_code] = {plen < 8 ? pe.head8 | static_cast<std::uint64_t>(byte) << (8 * plen) : pe.head8,
                        last_at && last_room > plen ? last_at : nullptr, static_cast<std::int16_t>(prefix),
                        static_cast<std::int16_t>(plen + 1), byte};
        if (++next_code == 1 << code_size && ++code_size == 13) {
            code_size = 12;
            table_full = true;
        }
    };
    auto end_of_row = [&] {
        x = g.left;
        y = igif_next_row(g, y, step);
        row = y < bottom ? g.canvas->line[y] : nullptr;
    };
    // Draws the string of `code`; false when it holds more pixels than are left.
    auto put = [&](int code) __attribute__((always_inline)) -> bool {
        const IGIF::DecodeEntry &e = t[code];
        const int len = e.length;
        const int room = row_end - x;
        if (len <= room && len <= remaining && !keyed) {
            unsigned char *d = row + x;
            if (len <= 8 && room >= 8 && little) {
                // One 8-byte store: the bytes past the string are drawn over by the
                // strings that follow, or put back by finish().
                std::memcpy(d, &e.head8, 8);
            } else if (len > 16 && e.where) {
                std::memcpy(d, e.where, static_cast<size_t>(len - 1));
                d[len - 1] = e.suffix;
            } else {
                for (int i = len - 1, c = code; i >= 0; --i, c = t[c].prefix) d[i] = t[c].suffix;
            }
            last_at = d;
            last_room = room;
            remaining -= len;
            x += len;
            if (x == row_end) end_of_row();
            return true;
        }
        last_at = nullptr;
        for (int i = len - 1, c = code; i >= 0; --i, c = t[c].prefix) g.stack[i] = t[c].suffix;
        const long long fits = len < remaining ? len : remaining;
        for (int i = 0; i < fits;) {
            const int piece = static_cast<int>(fits - i < row_end - x ? fits - i : row_end - x);
            unsigned char *d = row + x;
            for (int k = 0; k < piece; ++k) {
                const unsigned char v = g.stack[i + k];
                if (!keyed || v != key) d[k] = v;
            }
            i += piece;
            remaining -= piece;
            x += piece;
            if (x == row_end) end_of_row();
        }
        return fits == len;
    };
    auto first_byte = [&](int code) { return static_cast<unsigned char>(t[code].head8); };

    auto finish = [&](bool ok) {
        // Up to 7 bytes after the cursor may hold the tail of the last 8-byte
        // store; they get back what the restore step put there from the save area.
        if (row && x < row_end) {
            const int n = row_end - x < 8 ? row_end - x : 8;
            std::memcpy(row + x, g.canvas->line[y + g.height] + x, static_cast<size_t>(n));
        }
        data.next = p - (bits >> 3);
        g.next_code = next_code;
        g.code_size = code_size;
        g.table_full = table_full;
        g.cursor_x = x;
        g.cursor_y = y;
        g.row_step = step;
        return ok;
    };

    reset();
    int code = read_code();
    if (code == clear) code = read_code();
    if (code < 0 || code >= clear || !put(code)) return finish(false);
    int previous = code;
    for (;;) {
        code = read_code();
        if (code == end_code) return finish(true);
        if (code < 0) return finish(false);
        if (code == clear) {
            reset();
            code = read_code();
            if (code < 0 || code >= clear) return finish(false);
        } else if (code < next_code) {
            if (!table_full) add(previous, first_byte(code));
        } else if (code == next_code && !table_full) {
            add(previous, first_byte(previous));
        } else {
            return finish(false);
        }
        if (!put(code)) return finish(false);
        previous = code;
    }
}

void blit_rect(IBITMAP *canvas, int dx, int dy, int sx, int sy, int w, int h)
{
    if (w > 0 && h > 0) ibitmap_blit(canvas, dx, dy, canvas, sx, sy, w, h, 0, 0);
}

} // namespace

int igif_open_read(IGIF *gif, ISTREAM *stream, IRGB *palette, int nocanvas)
{
    NZ_REQUIRE(gif && stream, "gif && stream", NZ_AREA_IPICTURE, -1);
    std::memset(gif, 0, sizeof *gif);
    gif->stream = stream;
    ibyteorder_init();

    const int g = is_read16be(stream), i = is_getc(stream);
    if (g != 0x4749 || i != 0x46) {
        gif->phase = -1;
        return -1;
    }
    is_skip(stream, 3);
    gif->width = is_read16le(stream);
    gif->height = is_read16le(stream);
    gif->flags = gif->delay = gif->user_a = gif->user_b = 0;
    gif->frame_count = -1;
    gif->transparent = -1;
    gif->palette = palette;

    const int packed = is_getc(stream);
    gif->global_bits = packed >= 0 && (packed & 0x80) ? (packed & 7) + 1 : 0;
    gif->background = static_cast<unsigned char>(is_getc(stream));
    gif->aspect = is_getc(stream);
    if (gif->global_bits) read_colour_table(stream, palette, 1 << gif->global_bits);

    if (!nocanvas) {
        if (gif->width <= 0 || gif->height <= 0) return -2;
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

int igif_next(IGIF *gif)
{
    if (gif->phase != 1) return -1;
    if (gif->error) return -2;
    for (;;) {
        const int c = is_getc(gif->stream);
        if (c < 0 || c == kTrailer) return -2;
        if (c == kImage) {
            igif_image(gif);
            return 0;
        }
        if (c == kExtension) {
            igif_extension(gif, -1);
        } else if (c == 0x01 || c == kLabelControl || c == 0xFE || c == kLabelApplication) {
            igif_extension(gif, c);   // a label whose introducer an encoder left out
        } else if (c != 0x00) {
            gif->error = 5;
            return -3;
        }
        if (gif->error) return -2;
    }
}

int igif_extension(IGIF *gif, int label)
{
    ISTREAM *s = gif->stream;
    gif->control = 0;
    gif->transparent = -1;
    gif->delay = 0;
    if (label < 0) label = is_getc(s);

    if (label == kLabelControl) {
        if (is_getc(s) != 4) return -1;
        gif->control = is_getc(s);
        gif->delay = is_read16le(s);
        gif->transparent = is_getc(s);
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

int igif_image(IGIF *gif)
{
    if (gif->phase != 1) return -1;
    ISTREAM *s = gif->stream;
    gif->left = is_read16le(s);
    gif->top = is_read16le(s);
    gif->frame_width = is_read16le(s);
    gif->frame_height = is_read16le(s);
    if (gif->left < 0 || gif->top < 0 || gif->frame_width < 0 || gif->frame_height < 0 ||
        gif->left + gif->frame_width > gif->width || gif->top + gif->frame_height > gif->height)
        gif->error = 1;
    const bool draw = !gif->error && gif->canvas;
    if (draw)
        blit_rect(gif->canvas, gif->left, gif->top, gif->left, gif->top + gif->height,
                  gif->frame_width, gif->frame_height);

    const int packed = is_getc(s);
    gif->row_step = packed >= 0 && (packed & 0x40) ? 8 : 1;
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
        if (decode_image(*gif, data)) {
            data.skip_rest();
        } else {
            data.stop();
            gif->error = 2;
        }
    }

    if (!gif->error && gif->canvas) {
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

IBITMAP *iload_gif(ISTREAM *stream, IRGB *palette)
{
    auto *gif = static_cast<IGIF *>(std::calloc(1, sizeof(IGIF)));
    if (!gif) return nullptr;
    IBITMAP *result = nullptr;
    if (igif_open_read(gif, stream, palette, 0) == 0) {
        while (igif_next(gif) >= 0) {
        }
        result = ibitmap_create(gif->width, gif->height, 8);
        if (result) {
            ibitmap_blit(result, 0, 0, gif->canvas, 0, 0, gif->width, gif->height, 0, 0);
            result->mask = static_cast<unsigned>(gif->flags) << 16 | (static_cast<unsigned>(gif->transparent) & 0xFFFF);
            result->mode = static_cast<unsigned>(gif->user_a) << 16 | (static_cast<unsigned>(gif->user_b) & 0xFFFF);
        }
    }
    if (gif->canvas) ibitmap_release(gif->canvas);
    std::free(gif);
    return result;
}
