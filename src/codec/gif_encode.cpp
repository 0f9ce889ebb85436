#include "gif.h"

#include "common/assert_report.h"
#include "core/core.h"
#include "convert/pixel_formats.h"

#include <cstdint>
#include <cstring>

using namespace gif_bytes;

namespace {

constexpr int kSubBlock = 252;             // bytes of every data sub-block but the last
constexpr int kScreenPacked = 0xF7;        // global table of 256 entries, 8-bit colour resolution
constexpr int kResetAt = kMaxCodes - 2;    // the table starts again well before it overflows

void flush_sub_block(GifWriter *gif)
{
    gif->out->put(gif->block_size);
    gif->out->write(gif->block, gif->block_size);
    gif->block_size = 0;
}

} // namespace

void GifStringTable::clear() { std::memset(slots_, 0xFF, sizeof slots_); }

void igif_put_code(GifWriter *gif, int code, int size)
{
    if (code < 0) {
        // Flush: the pending bits completed to one more byte, and every buffered byte written.
        gif->block[gif->block_size++] = static_cast<unsigned char>(gif->bit_buffer & 0xFF);
        flush_sub_block(gif);
        gif->bit_buffer = 0;
        gif->bit_count = 0;
        return;
    }
    gif->bit_buffer |= static_cast<std::uint32_t>(code) << gif->bit_count;
    gif->bit_count += size;
    while (gif->bit_count > 7) {
        gif->block[gif->block_size++] = static_cast<unsigned char>(gif->bit_buffer & 0xFF);
        gif->bit_buffer >>= 8;
        gif->bit_count -= 8;
        if (gif->block_size == kSubBlock) flush_sub_block(gif);
    }
}

int igif_open_write(GifWriter *gif, ByteSink *out, const IRGB *palette, int width, int height,
        int background, int aspect, int flags, int user)
{
    NZ_REQUIRE(gif && out, "gif && stream", NZ_AREA_IPICTURE, -1);
    std::memset(static_cast<void *>(gif), 0, sizeof *gif);
    gif->out = out;
    gif->palette = nz_palette_or_shared(palette);
    gif->background = static_cast<unsigned char>(background);
    gif->aspect = static_cast<unsigned char>(aspect < 0 ? 0 : aspect);
    gif->width = width;
    gif->height = height;
    gif->flags = flags;
    gif->user_a = user >> 16;
    gif->user_b = static_cast<std::int16_t>(user & 0xFFFF);

    const int user_flags = flags & 0xFF;
    if (user_flags) gif->flags |= kGif89a;   // the application extension needs 89a
    const bool v89a = (gif->flags & kGif89a) != 0;
    out->write(v89a ? "GIF89a" : "GIF87a", 6);
    out->put16(width);
    out->put16(height);
    out->put(kScreenPacked);
    out->put(gif->background);
    out->put(gif->aspect);
    unsigned char table[256 * 3];
    for (int i = 0; i < 256; ++i) {
        table[3 * i] = gif->palette[i].r;
        table[3 * i + 1] = gif->palette[i].g;
        table[3 * i + 2] = gif->palette[i].b;
    }
    out->write(table, sizeof table);
    gif->phase = v89a ? GifWritePhase::gif89a : GifWritePhase::gif87a;

    if (user_flags) {
        const unsigned char head[3] = {kExtension, kLabelApplication, kApplicationIdSize};
        out->write(head, 3);
        out->write(kGifUserBlock, kApplicationIdSize);
        out->put(kUserBlockSize);
        out->put(user_flags);
        out->put16(gif->user_a);
        out->put16(gif->user_b);
        out->put(0);
    }
    return 0;
}

int igif_frame(GifWriter *gif, const IBITMAP *pixels, int delay, int transparent, int colours)
{
    NZ_REQUIRE(gif && pixels, "gif", NZ_AREA_IPICTURE, -1);
    if (gif->flags & kGif89a) {
        ByteSink *out = gif->out;
        const unsigned char head[4] = {kExtension, kLabelControl, kControlSize,
                                       static_cast<unsigned char>(transparent >= 0 ? kControlTransparent : 0)};
        out->write(head, 4);
        out->put16(delay < 0 ? 0 : delay);
        out->put(transparent & 0xFF);
        out->put(0);
    }
    return igif_write_image(gif, pixels, colours);
}

int igif_write_image(GifWriter *gif, const IBITMAP *pixels, int colours)
{
    if (gif->phase == GifWritePhase::closed) return -1;
    ByteSink *out = gif->out;
    const int w = gif->width, h = gif->height;   // one image covering the screen, rows in order
    out->put(kImage);
    out->put16(0);
    out->put16(0);
    out->put16(w);
    out->put16(h);

    const int n = colours > 0 ? colours : 0;
    int e = 0;
    while (e < 7 && (2 << e) < n) ++e;
    out->put(e | (colours > 0 ? kLocalTable : 0));
    if (colours > 0) {
        for (int i = 0; i < 2 << e; ++i) {
            out->put(gif->palette[i].r);
            out->put(gif->palette[i].g);
            out->put(gif->palette[i].b);
        }
    }

    // The largest index decides the code size, so no pixel collides with the clear code.
    int m = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pixels->line[y][x] > m) m = pixels->line[y][x];
    int mcs = 2;
    while ((1 << mcs) <= m) ++mcs;
    out->put(mcs);
    const int clear = 1 << mcs;
    gif->bit_count = 0;
    gif->bit_buffer = 0;
    gif->block_size = 0;
    int next_code = clear + 2, code_size = mcs + 1;
    igif_put_code(gif, clear, code_size);

    // Each (string, pixel) pair is entered at most once, so any lookup that
    // finds it gives the same codes; the open-addressed table finds it in about one probe.
    GifStringTable &table = gif->strings;
    table.clear();
    int string = -1;
    for (int y = 0; y < h; ++y) {
        const unsigned char *row = pixels->line[y];
        for (int x = 0; x < w; ++x) {
            const int p = row[x];
            if (string < 0) {
                string = p;
                continue;
            }
            const std::uint32_t key = static_cast<std::uint32_t>(string) << 8 | static_cast<std::uint32_t>(p);
            std::uint32_t *slot = table.find(key);
            if (*slot != GifStringTable::kEmpty) {
                string = static_cast<int>(*slot & 0xFFF);
                continue;
            }
            igif_put_code(gif, string, code_size);
            const int k = next_code++;
            if (k < kMaxCodes) *slot = key << 12 | static_cast<std::uint32_t>(k);
            if (k >= 1 << code_size) ++code_size;
            string = p;
            if (k >= kResetAt) {
                igif_put_code(gif, p, code_size);
                igif_put_code(gif, clear, code_size);
                next_code = clear + 2;
                code_size = mcs + 1;
                table.clear();
                string = -1;
            }
        }
    }
    if (string >= 0) igif_put_code(gif, string, code_size);
    igif_put_code(gif, clear + 1, code_size);   // end of information
    igif_put_code(gif, -1, 0);
    out->put(0);   // block terminator
    return out->ok() ? 0 : -1;
}

int igif_close(GifWriter *gif)
{
    if (gif->phase != GifWritePhase::closed) gif->out->put(kTrailer);
    gif->phase = GifWritePhase::closed;
    return gif->out->ok() ? 0 : -1;
}

namespace {

bool gif_refuses(const IBITMAP *bmp) { return bmp->bpp != 8 || bmp->w > kMaxSide || bmp->h > kMaxSide; }

} // namespace

int isave_gif(ISTREAM *stream, const IBITMAP *bmp, const IRGB *palette)
{
    NZ_REQUIRE(stream && bmp, "stream && bmp", NZ_AREA_IPICTURE, -1);
    if (gif_refuses(bmp)) return -1;
    auto *gif = static_cast<GifWriter *>(nz_slot_malloc(sizeof(GifWriter)));
    if (!gif) return -1;

    // Mask bits 16-23: the user flag byte; bits 24-31: writer flags (bit 24 asks for 89a).
    const int u = (bmp->mask >> 16) & 0xFF, t = (bmp->mask >> 24) & 0xFF;
    const int flags = (bmp->mode != 0 || u != 0) ? (t | 1) * 256 + u : t * 256 + u;
    ByteSink out(stream);
    igif_open_write(gif, &out, palette, bmp->w, bmp->h, static_cast<int>(bmp->mask & 0xFF), 0, flags,
                    static_cast<int>(bmp->mode));
    // 0xFFFF in the mask's low half (-1 as a signed 16-bit number) means no transparent index.
    const int transparent = static_cast<std::int16_t>(bmp->mask & 0xFFFF);
    igif_frame(gif, bmp, 0, transparent, 0);
    igif_close(gif);
    nz_slot_free(gif);
    return out.result();
}

NZ_API int NZ_CDECL isave_gif_file(const char *filename, const IBITMAP *bmp, const IRGB *palette)
{
    return nz_save_file(filename, bmp, palette, {gif_refuses, isave_gif});
}
