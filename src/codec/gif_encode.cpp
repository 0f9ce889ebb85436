#include "gif.h"

#include "common/assert_report.h"
#include "core/core.h"
#include "convert/pixel_formats.h"

#include <cstdint>
#include <cstring>

using namespace gif_bytes;

namespace {

constexpr int kScreenPacked = 0xF7;        // global table of 256 entries, 8-bit colour resolution
constexpr int kResetAt = kMaxCodes - 2;    // the table starts again well before it overflows
constexpr int kStagedSize = kGifStagedBlocks * (kGifSubBlock + 1);

// Codes go into the staged sub-blocks 16 bits at a time: 252 is even, so a
// sub-block always ends on such a step and the length bytes stay out of the way.
struct CodePacker {
    GifWriter *gif;
    unsigned char *at;           // next data byte
    unsigned char *block_end;    // the byte after the current sub-block
    std::uint32_t bits = 0;      // pending bits, fewer than 16 between codes
    int count = 0;

    explicit CodePacker(GifWriter *g) : gif(g), at(g->staged + 1), block_end(g->staged + 1 + kGifSubBlock) {}

    void put(std::uint32_t code, int size)
    {
        bits |= code << count;
        count += size;
        at[0] = static_cast<unsigned char>(bits);
        at[1] = static_cast<unsigned char>(bits >> 8);
        const int full = count >> 4;   // 0 or 1: no branch on what the data does
        at += 2 * full;
        bits >>= 16 * full;
        count -= 16 * full;
        if (at == block_end) next_block();
    }

    void next_block()
    {
        at[-kGifSubBlock - 1] = kGifSubBlock;
        if (at == gif->staged + kStagedSize) {
            gif->out->write(gif->staged, kStagedSize);
            at = gif->staged;
        }
        block_end = at + 1 + kGifSubBlock;
        ++at;
    }

    // The pending bits completed to one more byte, the last sub-block and the
    // terminator written.
    void finish()
    {
        at[0] = static_cast<unsigned char>(bits);
        at[1] = static_cast<unsigned char>(bits >> 8);
        at += count < 8 ? 1 : 2;
        unsigned char *start = block_end - kGifSubBlock - 1;
        *start = static_cast<unsigned char>(at - start - 1);
        *at++ = 0;
        gif->out->write(gif->staged, static_cast<int>(at - gif->staged));
    }
};

// The largest index decides the code size, so no pixel collides with the clear
// code; its highest bit is that of all pixels ORed, which a word at a time finds.
int min_code_size(const IBITMAP *pixels, int w, int h)
{
    std::uint32_t any = 0;
    for (int y = 0; y < h && any < 0x80; ++y) {
        const unsigned char *row = pixels->line[y];
        std::uint64_t words = 0;
        int x = 0;
        for (; x + 8 <= w; x += 8) {
            std::uint64_t v;
            std::memcpy(&v, row + x, 8);
            words |= v;
        }
        for (; x < w; ++x) any |= row[x];
        for (int k = 0; k < 8; ++k) any |= static_cast<std::uint32_t>(words >> 8 * k) & 0xFF;
    }
    int mcs = 2;
    while ((1u << mcs) <= any) ++mcs;
    return mcs;
}

// The LZW codes of the pixels, rows in order, with the clear code first and after
// every reset, and the end code last.
void write_codes(GifWriter *gif, const IBITMAP *pixels, int w, int h, int mcs)
{
    using T = GifStringTable;
    const std::uint32_t clear = 1u << mcs;
    std::uint32_t next_code = clear + 2, size_limit = 2 * clear;
    int code_size = mcs + 1;
    CodePacker pack(gif);
    pack.put(clear, code_size);

    // Each (string, pixel) pair is entered at most once, so any lookup that finds it
    // gives the same codes; the open-addressed table finds it in about one probe.
    std::uint32_t *slots = gif->strings.slots;
    gif->strings.clear();
    std::uint32_t string = T::kNoString;   // its tag
    for (int y = 0; y < h; ++y) {
        const unsigned char *row = pixels->line[y];
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = row[x];
            const std::uint32_t key = string << 8 | p;
            std::uint32_t i = T::home(string, p);
            std::uint32_t e = slots[i];
            // An empty slot never matches: the one key that looks like it, tag 0xFFF
            // and pixel 255, sits at its home from the start.
            while (e >> 12 != key) {
                if (e == T::kEmpty) break;
                i = T::next(i);
                e = slots[i];
            }
            if (e != T::kEmpty) {
                string = e & 0xFFF;
                continue;
            }
            pack.put(T::code(string), code_size);
            const std::uint32_t k = next_code++;
            slots[i] = key << 12 | T::tag(k);
            if (k == size_limit) {
                ++code_size;
                size_limit *= 2;
            }
            string = T::tag(p);
            if (k >= kResetAt) {
                pack.put(p, code_size);
                pack.put(clear, code_size);
                next_code = clear + 2;
                size_limit = 2 * clear;
                code_size = mcs + 1;
                gif->strings.clear();
                string = T::kNoString;
            }
        }
    }
    if (string != T::kNoString) pack.put(T::code(string), code_size);
    pack.put(clear + 1, code_size);   // end of information
    pack.finish();
}

} // namespace

void GifStringTable::clear()
{
    std::memset(slots, 0xFF, sizeof slots);
    for (std::uint32_t p = 0; p < 256; ++p) slots[home(kNoString, p)] = (kNoString << 8 | p) << 12 | tag(p);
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

    const int mcs = min_code_size(pixels, w, h);
    out->put(mcs);
    write_codes(gif, pixels, w, h, mcs);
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
