// Threads as hosts use them: eight threads start cold, so their first calls of
// every kind (the lazily built tables among them) race each other; they
// convert, dither, fill, draw text, save and load their own bitmaps at once,
// and every result equals the one made alone afterwards.
#include "nz_test_util.h"

#include "font/font.h"
#include "core/core.h"
#include "convert/convert.h"
#include "convert/pixel_formats.h"
#include "codec/codec.h"
#include "x86/x86.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 3;
constexpr int kW = 211, kH = 97;   // odd sizes: row padding in every format

using Bytes = std::vector<unsigned char>;

struct Results {
    std::vector<Bytes> items;
    void add(const IBITMAP *bmp) { items.push_back(bmp ? nz_pixels(bmp) : Bytes{}); }
    void add(const IRGB *pal)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(pal);
        items.emplace_back(p, p + 256 * sizeof(IRGB));
    }
    void add_word(unsigned int w) { items.push_back(Bytes{static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 24)}); }
};

// Cleared, since conversions that do not cover the whole bitmap leave the rest.
IBITMAP *make(int bpp)
{
    IBITMAP *bmp = ibitmap_create(kW, kH, bpp);
    std::memset(bmp->pixel, 0, static_cast<size_t>(bmp->pitch) * kH);
    return bmp;
}

// Writes with one of the internal stream writers into memory; returns the bytes.
Bytes save_to_memory(int (*save)(ISTREAM *, const IBITMAP *, const IRGB *), const IBITMAP *bmp, const IRGB *pal)
{
    Bytes block(1 << 18);
    ISTREAM s;
    is_init_mem(&s, block.data(), static_cast<int>(block.size()));
    save(&s, bmp, pal);
    block.resize(static_cast<size_t>(s.pos));
    return block;
}

// The loaded picture, its palette and its words into `out`.
void add_loaded(Results &out, IBITMAP *bmp, const IRGB *pal)
{
    out.add(bmp);
    out.add(pal);
    if (bmp) {
        out.add_word(bmp->mask);
        out.add_word(bmp->mode);
        ibitmap_release(bmp);
    }
}

// One host's work on its own bitmaps; `id` seeds the pictures and names the files.
Results work(int id)
{
    Results out;
    std::mt19937 rng(1234u + static_cast<unsigned>(id));
    std::vector<IRGB> pal(256);
    for (IRGB &e : pal) e = IRGB{static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()), 0};

    BitmapPtr rgb(make(24)), argb(make(32)), hi(make(16)), lo(make(15)), idx(make(8));
    nz_fill_random(rgb.get(), rng);
    nz_fill_random(argb.get(), rng);
    nz_fill_random(hi.get(), rng);
    nz_fill_random(idx.get(), rng);

    // conversions: the table-driven 15/16-bit path, the per-format loops, best fit
    BitmapPtr d32(make(32)), d24(make(24)), d16(make(16)), d8(make(8)), d8b(make(8));
    iconvert_blit(d32.get(), 0, 0, hi.get(), 0, 0, kW, kH, nullptr, 0);
    iconvert_blit(d24.get(), 3, 2, hi.get(), 0, 0, kW, kH, nullptr, ICONV_SWAPRB);
    iconvert_blit(lo.get(), 0, 0, rgb.get(), 0, 0, kW, kH, nullptr, 0);
    iconvert_blit(d16.get(), 0, 0, idx.get(), 0, 0, kW, kH, pal.data(), 0);
    iconvert_blit(d8.get(), 0, 0, argb.get(), 0, 0, kW, kH, nullptr, IBLIT_MASK);
    iconvert_slow(d8b.get(), 0, 0, rgb.get(), 0, 0, kW, kH, pal.data(), IBLIT_HFLIP);
    for (const IBITMAP *b : {d32.get(), d24.get(), lo.get(), d16.get(), d8.get(), d8b.get()}) out.add(b);

    // plain, keyed and mirrored copies through the routine slots
    BitmapPtr copy(make(32));
    ibitmap_blit(copy.get(), 0, 0, argb.get(), 0, 0, kW, kH, 0, 0);
    ibitmap_blit(copy.get(), 5, 3, d32.get(), 0, 0, kW - 10, kH - 6, iget_pixel32(d32.get(), 1, 1), IBLIT_MASK);
    ibitmap_blit(copy.get(), -7, 9, d32.get(), 0, 0, kW, kH, 0, IBLIT_CLIP | IBLIT_HFLIP | IBLIT_VFLIP);
    out.add(copy.get());

    argb->mode = IMODE_ALPHA;
    BitmapPtr a1555(make(15)), a4444(make(16));
    a1555->mode = IMODE_ALPHA;
    a4444->mode = IMODE_ALPHA | IMODE_SWAPRB;
    iconvert_argb(a1555.get(), 0, 0, argb.get(), 0, 0, kW, kH, nullptr, 0);
    iconvert_argb(a4444.get(), 0, 0, argb.get(), 0, 0, kW, kH, nullptr, 0);
    out.add(a1555.get());
    out.add(a4444.get());

    // dithering with every kernel, each with its own work memory
    std::vector<unsigned char> scratch(static_cast<size_t>(48 * (kW + 6)));
    for (int kernel : {IDITHER_FLOYD, IDITHER_BURKES, IDITHER_STUCKI}) {
        BitmapPtr to8(make(8)), to15(make(15));
        iconvert_dither(to8.get(), 0, 0, rgb.get(), 0, 0, kW, kH, pal.data(), 0, kernel, scratch.data(), static_cast<int>(scratch.size()));
        iconvert_dither(to15.get(), 0, 0, argb.get(), 0, 0, kW, kH, nullptr, ICONV_SWAPRB, kernel, scratch.data(), static_cast<int>(scratch.size()));
        out.add(to8.get());
        out.add(to15.get());
    }

    // fills and text at every depth and style
    for (int bpp : {8, 15, 16, 24, 32}) {
        BitmapPtr canvas(make(bpp));
        ibitmap_fill(canvas.get(), 0, 0, kW, kH, 0x00406080u, 0);
        ibitmap_fill(canvas.get(), -5, 7, 30, 9, 0x12u + static_cast<unsigned>(id), 0);
        iblit_fill(canvas.get(), 40, -3, 20, 20, 0x0Fu, 255);
        for (int style = IFONT_OPAQUE; style <= IFONT_SHADOW; ++style)
            ipixel_font_put(canvas.get(), -3 + style * 5, style * 11 - 4, 0xFFC040u ^ static_cast<unsigned>(id * 977), style,
                             "Threads \x01\xB1\xDB", -1);
        out.add(canvas.get());
    }

    // saving to memory streams and to files of its own, loading both back
    const std::string base = "threads_" + std::to_string(id);
    for (const IBITMAP *b : {static_cast<const IBITMAP *>(rgb.get()), static_cast<const IBITMAP *>(idx.get())}) {
        const Bytes bmp = save_to_memory(isave_bmp, b, pal.data());
        const Bytes tga = save_to_memory(isave_tga, b, pal.data());
        out.items.push_back(bmp);
        out.items.push_back(tga);
        for (const Bytes *file : {&bmp, &tga}) {
            std::vector<IRGB> back(256, IRGB{0, 0, 0, 0});
            add_loaded(out, ipic_load_mem(file->data(), static_cast<int>(file->size()), back.data()), back.data());
        }
    }
    idx->mask = static_cast<unsigned>(id) << 16 | 7;   // transparent index and user flag byte
    idx->mode = 0x00050000u | static_cast<unsigned>(id);
    out.items.push_back(save_to_memory(isave_gif, idx.get(), pal.data()));
    const std::string files[] = {base + ".bmp", base + ".tga", base + ".gif"};
    isave_bmp_file(files[0].c_str(), lo.get(), nullptr);   // true colour: no palette read
    isave_tga_file(files[1].c_str(), argb.get(), nullptr);
    isave_gif_file(files[2].c_str(), idx.get(), pal.data());
    for (const std::string &f : files) {
        std::vector<IRGB> back(256, IRGB{0, 0, 0, 0});
        add_loaded(out, ipic_load_file(f.c_str(), 0, back.data()), back.data());
        std::remove(f.c_str());
    }
    return out;
}

TEST(Threads, EightHostsAtOnceGetTheResultsOfOne)
{
    // The one set-up a host makes before drawing on other threads: installing
    // the processor's copy routines into the slots. No other call comes first.
    x86_choose_blitter();

    std::vector<std::vector<Results>> rounds(kRounds, std::vector<Results>(kThreads));
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> threads;
        for (int id = 0; id < kThreads; ++id)
            threads.emplace_back([&rounds, round, id] { rounds[round][id] = work(id); });
        for (std::thread &t : threads) t.join();
    }

    std::vector<Results> alone;
    for (int id = 0; id < kThreads; ++id) alone.push_back(work(id));
    ASSERT_GT(alone[0].items.size(), 40u);
    // the seeds make different pictures, so equal results below mean something
    ASSERT_NE(alone[0].items, alone[1].items);

    for (int round = 0; round < kRounds; ++round)
        for (int id = 0; id < kThreads; ++id) {
            const Results &together = rounds[round][id];
            ASSERT_EQ(together.items.size(), alone[id].items.size()) << "round " << round << ", thread " << id;
            for (size_t i = 0; i < alone[id].items.size(); ++i)
                EXPECT_EQ(together.items[i], alone[id].items[i]) << "round " << round << ", thread " << id << ", item " << i;
        }
}

TEST(Threads, DitherRowsOnThreadsGiveTheBytesOfOne)
{
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: no threads to compare";
    // Large enough for threads; an odd width, and rows (and pairs of rows) no
    // multiple of 2, 3 or 4.
    constexpr int w = 801, h = 331;
    std::mt19937 rng(77);
    std::vector<IRGB> pal(256);
    for (IRGB &e : pal) e = IRGB{static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()), 0};
    BitmapPtr src(ibitmap_create(w, h, 24));
    nz_fill_random(src.get(), rng);
    src->mask = iget_pixel32(src.get(), 5, 5);
    std::vector<unsigned char> work(static_cast<size_t>(48 * (w + 6)));
    auto dither = [&](int dbpp, int flags, int kernel, unsigned threads) {
        BitmapPtr dst(ibitmap_create(w, h, dbpp));
        std::memset(dst->pixel, 0, static_cast<size_t>(dst->pitch) * h);
        iconvert_dither_threads(dst.get(), 0, 0, src.get(), 0, 0, w, h, pal.data(), flags, kernel, work.data(),
                                static_cast<int>(work.size()), threads);
        return nz_pixels(dst.get());
    };
    for (int kernel : {IDITHER_FLOYD, IDITHER_BURKES, IDITHER_STUCKI})
        for (int dbpp : {8, 16}) {
            const int flags = dbpp == 8 ? 0 : IBLIT_MASK | IBLIT_HFLIP | IBLIT_VFLIP;
            const Bytes one = dither(dbpp, flags, kernel, 1);
            for (unsigned threads : {2u, 3u, 4u})
                EXPECT_EQ(dither(dbpp, flags, kernel, threads), one) << "kernel " << kernel << " to " << dbpp << ", " << threads << " threads";
        }
}

}  // namespace
