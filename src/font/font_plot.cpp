#include "font.h"

#include "common/pixel_format.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// How one pixel is stored (the vocabulary's storage of its width) and blended
// at each depth. `pack` turns a pixel value into what `put_packed` stores, once
// per glyph; for 24 bits the storage copies the byte shifts once per glyph, as
// stores through unsigned char would otherwise reload the global after every
// byte. The blends keep every term inside its channel, so no carry crosses a
// channel.
struct Depth8 : nz::Store<1> {
    static uint32_t blend(uint32_t old, uint32_t c) { return ((old >> 1) & 0x6D) + ((c >> 2) & 0x24); }
};

struct Depth15 : nz::Store<2> {
    static uint32_t blend(uint32_t old, uint32_t c)
    {
        return ((old >> 1) & 0x3DEF) + ((old >> 3) & 0x0C63) + ((c >> 2) & 0x1CE7) + ((c >> 3) & 0x0C63);
    }
};

struct Depth16 : nz::Store<2> {
    static uint32_t blend(uint32_t old, uint32_t c)
    {
        return ((old >> 1) & 0x7BEF) + ((old >> 3) & 0x18E3) + ((c >> 2) & 0x39E7) + ((c >> 3) & 0x18E3);
    }
};

struct Depth24 : nz::Store<3> {
    static uint32_t blend(uint32_t old, uint32_t c)
    {
        return ((old >> 3) & 0x1F1F1F) + ((old >> 1) & 0x7F7F7F) + ((c >> 2) & 0x3F3F3F) + ((c >> 3) & 0x1F1F1F);
    }
};

struct Depth32 : nz::Store<4> {
    static uint32_t blend(uint32_t old, uint32_t c)
    {
        return ((old >> 3) & 0x1F1F1F1F) + ((old >> 1) & 0x7F7F7F7F) + ((c >> 2) & 0x3F3F3F3F) +
               ((c >> 3) & 0x1F1F1F1F);
    }
};

// The visible part of one glyph cell: `rows` glyph rows from `first_row`,
// `columns` columns starting at glyph bit 7 - `skip`, placed at (x, y).
struct GlyphSpan {
    int x, y;
    int first_row, rows;
    int skip, columns;
};

template <class Px>
struct Colours {
    uint32_t fg;
    typename Px::Packed packed_fg, packed_bg;
};

template <int Rule, class Px>
inline void plot(const Px &px, unsigned char *d, uint32_t ink, const Colours<Px> &c)
{
    if constexpr (Rule == IFONT_RULE_OPAQUE) {
        px.put_packed(d, ink ? c.packed_fg : c.packed_bg);
    } else if constexpr (Rule == IFONT_RULE_TRANSPARENT) {
        if (ink) px.put_packed(d, c.packed_fg);
    } else {
        if (ink) px.put(d, Px::blend(px.load(d), c.fg));
    }
}

// The one loop of each depth and rule: four columns per step, then the rest.
// The span comes by value: pixel stores through unsigned char could alias it.
template <class Px, int Rule>
void plot_rows(unsigned char *const *line, const unsigned char *glyph, const GlyphSpan s,
        uint32_t fg, uint32_t bg)
{
    constexpr int B = Px::bytes;
    const Px px;
    const Colours<Px> c{fg, px.pack(fg), px.pack(bg)};
    for (int r = 0; r < s.rows; ++r) {
        // The first visible column moves to bit 7.
        uint32_t bits = static_cast<uint32_t>(glyph[s.first_row + r]) << s.skip;
        if (Rule != IFONT_RULE_OPAQUE && (bits & 0xFF) == 0) continue;
        unsigned char *d = line[s.y + r] + s.x * B;
        int n = s.columns;
        for (; n >= 4; n -= 4, d += 4 * B, bits <<= 4) {
            plot<Rule>(px, d, bits & 0x80, c);
            plot<Rule>(px, d + B, bits & 0x40, c);
            plot<Rule>(px, d + 2 * B, bits & 0x20, c);
            plot<Rule>(px, d + 3 * B, bits & 0x10, c);
        }
        for (; n > 0; --n, d += B, bits <<= 1) plot<Rule>(px, d, bits & 0x80, c);
    }
}

// One function per depth: each depth's loops get registers to themselves
// instead of sharing one large function with the other depths.
template <class Px>
__attribute__((noinline)) void plot_depth(unsigned char *const *line, const unsigned char *glyph, const GlyphSpan &s,
        uint32_t fg, uint32_t bg, int rule)
{
    switch (rule) {
    case IFONT_RULE_OPAQUE: plot_rows<Px, IFONT_RULE_OPAQUE>(line, glyph, s, fg, bg); break;
    case IFONT_RULE_TRANSPARENT: plot_rows<Px, IFONT_RULE_TRANSPARENT>(line, glyph, s, fg, bg); break;
    case IFONT_RULE_BLEND: plot_rows<Px, IFONT_RULE_BLEND>(line, glyph, s, fg, bg); break;
    default: break;
    }
}

// The colour argument 0xRRGGBB as a pixel value of depth `bpp`.
uint32_t font_pixel_value(uint32_t c, int bpp)
{
    using namespace nz;
    switch (bpp) {
    case 8: return DstCode332::encode(SrcRgb888::decode(c));
    case 15: return DstPack555::encode(SrcRgb888::decode(c));
    case 16: return DstPack565::encode(SrcRgb888::decode(c));
    default: return c;
    }
}

// Cell offsets of the bold and shadow copies. A cell this far out is invisible
// either way, so the offset is dropped there rather than overflowing.
int offset(int v, int d)
{
    return v > INT_MIN + 1 && v < INT_MAX - 1 ? v + d : v;
}

} // namespace

void ipixel_font_glyph(IBITMAP *bmp, int x, int y, int character, unsigned int foreground,
        unsigned int background, int rule)
{
    if (x >= bmp->w || y >= bmp->h || x <= -8 || y <= -16) return;

    GlyphSpan s{x, y, 0, 16, 0, 8};
    if (x < 0) {
        s.skip = -x;
        s.columns = 8 + x;
        s.x = 0;
    }
    if (s.x + s.columns >= bmp->w) s.columns = bmp->w - s.x;
    if (y < 0) {
        s.first_row = -y;
        s.rows = 16 + y;
        s.y = 0;
    }
    if (s.y + s.rows >= bmp->h) s.rows = bmp->h - s.y;

    const unsigned char *glyph = ipixel_font_glyphs + 16 * (character & 0xFF);
    unsigned char *const *line = bmp->line;
    switch (bmp->bpp) {
    case 8: plot_depth<Depth8>(line, glyph, s, foreground, background, rule); break;
    case 15: plot_depth<Depth15>(line, glyph, s, foreground, background, rule); break;
    case 16: plot_depth<Depth16>(line, glyph, s, foreground, background, rule); break;
    case 24: plot_depth<Depth24>(line, glyph, s, foreground, background, rule); break;
    case 32: plot_depth<Depth32>(line, glyph, s, foreground, background, rule); break;
    default: break;
    }
}

void ipixel_font_char(IBITMAP *bmp, int x, int y, int character, unsigned int color,
        unsigned int background, int mode)
{
    switch (mode) {
    case IFONT_OPAQUE:
        ipixel_font_glyph(bmp, x, y, character, color, background, IFONT_RULE_OPAQUE);
        break;
    case IFONT_TRANSPARENT:
        ipixel_font_glyph(bmp, x, y, character, color, background, IFONT_RULE_TRANSPARENT);
        break;
    case IFONT_BOLD:
        ipixel_font_glyph(bmp, offset(x, 1), y, character, color, background, IFONT_RULE_BLEND);
        ipixel_font_glyph(bmp, x, offset(y, 1), character, color, background, IFONT_RULE_BLEND);
        ipixel_font_glyph(bmp, offset(x, 1), offset(y, 1), character, color, background, IFONT_RULE_BLEND);
        ipixel_font_glyph(bmp, x, y, character, color, background, IFONT_RULE_BLEND);
        break;
    default:
        ipixel_font_glyph(bmp, offset(x, -1), offset(y, -1), character, 0, background, IFONT_RULE_BLEND);
        ipixel_font_glyph(bmp, offset(x, 1), offset(y, -1), character, 0, background, IFONT_RULE_BLEND);
        ipixel_font_glyph(bmp, offset(x, -1), offset(y, 1), character, 0, background, IFONT_RULE_BLEND);
        ipixel_font_glyph(bmp, offset(x, 1), offset(y, 1), character, 0, background, IFONT_RULE_BLEND);
        ipixel_font_glyph(bmp, x, y, character, color, background, IFONT_RULE_TRANSPARENT);
        break;
    }
}

NZ_API void NZ_CDECL ipixel_font_put(IBITMAP *bmp, int x, int y, unsigned int color,
        int mode, const char *text, int length)
{
    const uint32_t pixel = font_pixel_value(color, bmp->bpp);
    const long long count = length < 0 ? static_cast<long long>(std::strlen(text)) : length;
    // Edges grow with k: once one reaches w, every later cell is skipped too.
    for (long long k = 0; k < count; ++k) {
        const long long left = x + 8 * k;
        if (left >= bmp->w) break;
        if (left > -8)
            ipixel_font_char(bmp, static_cast<int>(left), y,
                    static_cast<unsigned char>(text[k]), pixel, 0, mode);
    }
}
