// Characters per second: a 640x480 screen of 80x30 cells redrawn per iteration.
#include "font/font.h"
#include "core/core.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstring>
#include <string>

#ifdef NZ_HAVE_ALLEGRO4
#include <allegro.h>
#include <allegro/internal/aintern.h>
#endif

namespace {

// Measures text drawing by repainting a full screen of fixed text, one call per row. The text is
// built once and shared, so the library and Allegro, when that is built in, draw the same
// characters in the same colour. The argument functions at the end supply depth and mode, which
// the benchmarks read back by position. A cell is 8 x 16 pixels, so 80 columns and 30 rows fill
// 640 x 480 exactly with 2,400 characters.
constexpr int kCols = 80, kRows = 30, kChars = kCols * kRows;

// Thirty lines of ordinary text, no zero bytes (the peer stops at one).
std::string screen_text()
{
    const char sample[] = "The quick brown fox jumps over the lazy dog; 0123456789 (+-*/=) PACK MY BOX! ";
    std::string s;
    // The sample has 77 characters without its terminator, which the - 1 leaves out. Rows take 80,
    // so each row starts three characters further into the sample than the one above, and
    // neighbouring rows differ.
    for (int i = 0; s.size() < kChars; ++i) s += sample[i % (sizeof sample - 1)];
    s.resize(kChars);
    return s;
}

const std::string &text()
{
    // Built on the first call and kept until the program ends, so pointers into it stay valid
    // during the loops.
    static const std::string s = screen_text();
    return s;
}

void BM_nzanth_font(benchmark::State &state)
{
    const int bpp = static_cast<int>(state.range(0)), mode = static_cast<int>(state.range(1));
    IBITMAP *bmp = ibitmap_create(640, 480, bpp);
    // Touches the whole bitmap, padding included, before the timing starts.
    std::memset(bmp->pixel, 0x40, static_cast<size_t>(bmp->pitch) * bmp->h);
    const char *t = text().data();
    for (auto _ : state) {
        // The row pointers lead into one long string with no terminator between rows, so the
        // length has to be passed. The last row starts at y = 464 and ends at the bottom edge.
        for (int r = 0; r < kRows; ++r) ipixel_font_put(bmp, 0, 16 * r, 0xFFD080, mode, t + kCols * r, kCols);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChars);
    ibitmap_release(bmp);
}

#ifdef NZ_HAVE_ALLEGRO4
// Allegro's mono font built from the same 8x16 glyphs: its glyph rows have our layout.
FONT *allegro_font()
{
    // Runs once and keeps the font for the life of the program. Allegro is installed here, so this
    // must be called before create_bitmap_ex.
    static FONT *f = [] {
        set_uformat(U_ASCII);
        install_allegro(SYSTEM_NONE, &errno, nullptr);
        auto *glyphs = new FONT_GLYPH *[256];
        for (int c = 0; c < 256; ++c) {
            // The glyph's bit rows follow the struct header in the same block, hence the 16 extra
            // bytes, one for each row.
            auto *g = static_cast<FONT_GLYPH *>(operator new(sizeof(FONT_GLYPH) + 16));
            g->w = 8;
            g->h = 16;
            // Glyph c starts at byte 16 * c: 'A', code 65, is at 1040.
            std::memcpy(g->dat, ipixel_font_glyphs + 16 * c, 16);
            glyphs[c] = g;
        }
        auto *data = new FONT_MONO_DATA{0, 256, glyphs, nullptr};
        return new FONT{data, 16, font_vtable_mono};
    }();
    return f;
}

void BM_allegro_textout(benchmark::State &state)
{
    const int bpp = static_cast<int>(state.range(0)), opaque = static_cast<int>(state.range(1));
    FONT *f = allegro_font();
    BITMAP *bmp = create_bitmap_ex(bpp, 640, 480);
    clear_to_color(bmp, 0x40);
    const int colour = makecol_depth(bpp, 0xFF, 0xD0, 0x80);
    std::string lines[kRows];
    // textout_ex needs terminated strings, so the rows are copied out before the timed loop.
    for (int r = 0; r < kRows; ++r) lines[r] = text().substr(kCols * r, kCols);
    for (auto _ : state) {
        // To Allegro a background of -1 means transparent, while 0 paints the cell in colour 0.
        for (int r = 0; r < kRows; ++r) textout_ex(bmp, f, lines[r].c_str(), 0, 16 * r, colour, opaque ? 0 : -1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChars);
    destroy_bitmap(bmp);
}
#endif

void depths_and_modes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"bpp", "mode"});
    // The order of the values must match range(0) and range(1) in the benchmark. Four depths by
    // four modes give 16 runs.
    for (int bpp : {8, 16, 24, 32})
        for (int mode : {IFONT_OPAQUE, IFONT_TRANSPARENT, IFONT_BOLD, IFONT_SHADOW}) b->Args({bpp, mode});
}

void depths_and_opaque(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"bpp", "mode"});
    for (int bpp : {8, 16, 24, 32})
        for (int mode : {IFONT_OPAQUE, IFONT_TRANSPARENT}) b->Args({bpp, mode});
}

} // namespace

BENCHMARK(BM_nzanth_font)->Apply(depths_and_modes);
#ifdef NZ_HAVE_ALLEGRO4
BENCHMARK(BM_allegro_textout)->Apply(depths_and_opaque);
#endif
