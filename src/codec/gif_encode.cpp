#include "gif.h"

#include "common/assert_report.h"
#include "core/core.h"
#include "convert/pixel_formats.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kSubBlock = 252;
constexpr int kMaxSide = 65535;   // sizes are 16-bit fields in the file
constexpr char kUserBlock[] = "RUREDIVU.ZA";

void put16(ISTREAM *s, int v) { is_write16le(s, v); }

void flush_sub_block(IGIF *gif)
{
    is_putc(gif->stream, gif->block_size);
    is_write(gif->stream, gif->stack, gif->block_size);
    gif->block_size = 0;
}

constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

class StringTable {
public:
    StringTable() { clear(); }
    void clear() { std::memset(slots_, 0xFF, sizeof slots_); }
    // The slot holding `key` (string code << 8 | pixel), or the empty slot where it goes.
    std::uint32_t *find(std::uint32_t key)
    {
        std::uint32_t i = (key * 2654435761u) >> (32 - kBits);
        while (slots_[i] != kEmpty && slots_[i] >> 12 != key) i = (i + 1) & (kSize - 1);
        return &slots_[i];
    }

private:
    static constexpr int kBits = 13, kSize = 1 << kBits;
    std::uint32_t slots_[kSize];
};

} // namespace

void igif_put_code(IGIF *gif, int code, int size)
{
    if (code < 0) {
        gif->stack[gif->block_size++] = static_cast<unsigned char>(gif->bit_buffer & 0xFF);
        flush_sub_block(gif);
        gif->bit_buffer = 0;
        gif->bit_count = 0;
        return;
    }
    gif->bit_buffer |= code << gif->bit_count;
    gif->bit_count += size;
    while (gif->bit_count > 7) {
        gif->stack[gif->block_size++] = static_cast<unsigned char>(gif->bit_buffer & 0xFF);
        gif->bit_buffer >>= 8;
        gif->bit_count -= 8;
        if (gif->block_size == kSubBlock) flush_sub_block(gif);
    }
}

int igif_next_pixel(IGIF *gif)
{
    if (gif->length-- <= 0) return -1;
    const int v = gif->canvas->line[gif->cursor_y][gif->cursor_x];
    if (++gif->cursor_x == gif->left + gif->frame_width) {
        gif->cursor_x = gif->left;
        gif->cursor_y = igif_next_row(*gif, gif->cursor_y, gif->row_step);
    }
    return v;
}

int igif_open_write(IGIF *gif, ISTREAM *stream, const IRGB *palette, int width, int height,
        int background, int aspect, int flags, int user)
{
    NZ_REQUIRE(gif && stream, "gif && stream", NZ_AREA_IPICTURE, -1);
    std::memset(gif, 0, sizeof *gif);
    ibyteorder_init();
    // The writer never stores through the palette; the record's field serves both directions.
    gif->palette = const_cast<IRGB *>(nz_palette_or_shared(palette));
    gif->stream = stream;
    gif->background = static_cast<unsigned char>(background);
    gif->aspect = aspect < 0 ? 0 : aspect;
    gif->width = gif->frame_width = width;
    gif->height = gif->frame_height = height;
    gif->row_step = 1;
    gif->global_bits = 8;
    gif->flags = flags;
    gif->user_a = user >> 16;
    gif->user_b = static_cast<std::int16_t>(user & 0xFFFF);

    if (!(flags & kGifNoCanvas)) {
        gif->canvas = width > 0 && height > 0 ? ibitmap_create(width, 2 * height, 8) : nullptr;
        if (!gif->canvas) return -1;
        ibitmap_fill(gif->canvas, 0, 0, width, 2 * height, gif->background, 0);
    }

    const int user_flags = flags & 0xFF;
    const bool v89a = (flags & kGif89a) || user_flags;
    is_write(stream, v89a ? "GIF89a" : "GIF87a", 6);
    put16(stream, width);
    put16(stream, height);
    is_putc(stream, 0xF7);
    is_putc(stream, gif->background);
    is_putc(stream, gif->aspect);
    unsigned char table[256 * 3];
    for (int i = 0; i < 256; ++i) {
        table[3 * i] = gif->palette[i].r;
        table[3 * i + 1] = gif->palette[i].g;
        table[3 * i + 2] = gif->palette[i].b;
    }
    is_write(stream, table, sizeof table);

    gif->transparent = -1;
    gif->error = 0;
    if (user_flags) gif->flags |= kGif89a;
    gif->phase = v89a ? 3 : 2;
    if (user_flags) {
        const unsigned char head[3] = {0x21, 0xFF, 0x0B};
        is_write(stream, head, 3);
        is_write(stream, kUserBlock, 11);
        is_putc(stream, 5);
        is_putc(stream, user_flags);
        put16(stream, gif->user_a);
        put16(stream, gif->user_b);
        is_putc(stream, 0);
    }
    return 0;
}

int igif_frame(IGIF *gif, int delay, int transparent, int colours)
{
    NZ_REQUIRE(gif, "gif", NZ_AREA_IPICTURE, -1);
    if (gif->flags & kGif89a) {
        ISTREAM *s = gif->stream;
        const unsigned char head[4] = {0x21, 0xF9, 0x04, static_cast<unsigned char>(transparent >= 0 ? 1 : 0)};
        is_write(s, head, 4);
        put16(s, delay < 0 ? 0 : delay);
        is_putc(s, transparent & 0xFF);
        is_putc(s, 0);
    }
    igif_write_image(gif, colours);
    return 0;
}

int igif_write_image(IGIF *gif, int colours)
{
    if (gif->phase != 2 && gif->phase != 3) return -1;
    ISTREAM *s = gif->stream;
    is_putc(s, 0x2C);
    put16(s, gif->left);
    put16(s, gif->top);
    put16(s, gif->frame_width);
    put16(s, gif->frame_height);
    gif->cursor_x = gif->left;
    gif->cursor_y = gif->top;

    const int n = colours > 0 ? colours : 0;
    int e = 0;
    while (e < 7 && (2 << e) < n) ++e;
    int packed = e;
    if (gif->row_step >= 2) {
        packed |= 0x40;
        gif->row_step = 8;
    }
    if (colours > 0) packed |= 0x80;
    is_putc(s, packed);
    if (colours > 0) {
        for (int i = 0; i < 2 << e; ++i) {
            is_putc(s, gif->palette[i].r);
            is_putc(s, gif->palette[i].g);
            is_putc(s, gif->palette[i].b);
        }
    }

    // The largest index decides the code size, so no pixel collides with the clear code.
    const int pixels = gif->frame_width * gif->frame_height;
    int m = 0;
    for (int y = gif->top; y < gif->top + gif->frame_height; ++y)
        for (int x = gif->left; x < gif->left + gif->frame_width; ++x)
            if (gif->canvas->line[y][x] > m) m = gif->canvas->line[y][x];

    int mcs = 2;
    while ((1 << mcs) <= m) ++mcs;
    gif->min_code_size = mcs;
    is_putc(s, mcs);
    const int clear = gif->clear_code = 1 << mcs;
    gif->length = pixels;
    gif->bit_count = gif->bit_buffer = gif->block_size = 0;
    gif->next_code = clear + 2;
    gif->code_size = mcs + 1;
    igif_put_code(gif, clear, gif->code_size);

    // Each (string, pixel) pair is entered at most once, so any lookup that
    // finds it gives the same codes; an open-addressed table of 8192 slots
    // (at most half full) finds it in about one probe.
    StringTable table;
    int string = -1;
    int step = gif->row_step;
    for (int r = 0, y = gif->top; r < gif->frame_height; ++r, y = igif_next_row(*gif, y, step)) {
        const unsigned char *row = gif->canvas->line[y] + gif->left;
        for (int x = 0; x < gif->frame_width; ++x) {
            const int p = row[x];
            if (string < 0) {
                string = p;
                continue;
            }
            const std::uint32_t key = static_cast<std::uint32_t>(string) << 8 | static_cast<std::uint32_t>(p);
            std::uint32_t *slot = table.find(key);
            if (*slot != kEmpty) {
                string = static_cast<int>(*slot & 0xFFF);
                continue;
            }
            igif_put_code(gif, string, gif->code_size);
            const int k = gif->next_code++;
            if (k < 4096) *slot = key << 12 | static_cast<std::uint32_t>(k);
            if (k >= 1 << gif->code_size) ++gif->code_size;
            string = p;
            if (k >= 4094) {
                igif_put_code(gif, p, gif->code_size);
                igif_put_code(gif, clear, gif->code_size);
                gif->next_code = clear + 2;
                gif->code_size = mcs + 1;
                table.clear();
                string = -1;
            }
        }
    }
    gif->length = 0;
    if (string >= 0) igif_put_code(gif, string, gif->code_size);
    igif_put_code(gif, clear + 1, gif->code_size);
    igif_put_code(gif, -1, 0);
    is_putc(s, 0);
    return 0;
}

int igif_close(IGIF *gif)
{
    if (gif->canvas && !(gif->flags & kGifNoCanvas)) ibitmap_release(gif->canvas);
    gif->canvas = nullptr;
    if (gif->phase == 2 || gif->phase == 3) is_putc(gif->stream, 0x3B);
    gif->phase = 0;
    return 0;
}

int isave_gif(ISTREAM *stream, const IBITMAP *bmp, const IRGB *palette)
{
    NZ_REQUIRE(stream && bmp, "stream && bmp", NZ_AREA_IPICTURE, -1);
    if (bmp->bpp != 8 || bmp->w > kMaxSide || bmp->h > kMaxSide) return -1;
    auto *gif = static_cast<IGIF *>(std::malloc(sizeof(IGIF)));
    if (!gif) return -1;

    const int u = (bmp->mask >> 16) & 0xFF, t = (bmp->mask >> 24) & 0xFF;
    int flags = (bmp->mode != 0 || u != 0) ? (t | 1) * 256 + u : t * 256 + u;
    flags &= ~kGifNoCanvas;
    if (igif_open_write(gif, stream, palette, bmp->w, bmp->h, static_cast<int>(bmp->mask & 0xFF), 0, flags,
                         static_cast<int>(bmp->mode)) != 0) {
        std::free(gif);
        return -1;
    }
    ibitmap_blit(gif->canvas, 0, 0, bmp, 0, 0, bmp->w, bmp->h, 0, 0);
    const int transparent = static_cast<std::int16_t>(bmp->mask & 0xFFFF);
    igif_frame(gif, 0, transparent, 0);
    igif_close(gif);
    std::free(gif);
    return 0;
}

NZ_API int NZ_CDECL isave_gif_file(const char *filename, const IBITMAP *bmp, const IRGB *palette)
{
    return nz_save_file(filename, bmp, palette, isave_gif);
}
