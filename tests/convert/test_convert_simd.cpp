// Every accelerated row against the scalar loop it stands for, at every tier
// the processor offers (the others masked off), over row lengths and start
// columns that leave every possible tail, in buffers that end at a faulting page.
#include "convert_fixture.h"
#include "common/cpu_features.h"
#include "convert/convert.h"
#include "convert/convert_rows.h"

namespace {

struct MaskGuard {
    ~MaskGuard() { nz_cpu_mask(kCpuAll); }
};

// The feature sets to run besides none: each instruction set the processor
// has, added in turn (read with nothing masked).
std::vector<unsigned> tiers()
{
    const unsigned have = nz_cpu_features();
    std::vector<unsigned> out;
    for (unsigned t : {kCpuSse2, kCpuSse2 | kCpuSsse3, kCpuSse2 | kCpuSsse3 | kCpuAvx2,
                       kCpuSse2 | kCpuSsse3 | kCpuAvx2 | kCpuAvx512Vbmi})
        if ((have & t) == t) out.push_back(t);
    return out;
}

struct Pair {
    int sbpp, dbpp, flags;
    nz::RowPath path;
};

// The pairs that have rows, by the path that uses them (ICONV_NOTABLE: the
// per-format converters).
const Pair kPairs[] = {
    {16, 32, 0, nz::RowPath::table}, {15, 32, 0, nz::RowPath::table},
    {16, 24, 0, nz::RowPath::table}, {15, 24, 0, nz::RowPath::table},
    {16, 32, ICONV_NOTABLE, nz::RowPath::shift}, {15, 32, ICONV_NOTABLE, nz::RowPath::shift},
    {32, 16, ICONV_NOTABLE, nz::RowPath::shift}, {32, 15, ICONV_NOTABLE, nz::RowPath::shift},
    {32, 24, 0, nz::RowPath::shift}, {24, 32, 0, nz::RowPath::shift},
};

TEST(AcceleratedRows, MatchTheScalarLoopsByteForByte)
{
    MaskGuard guard;
    const std::vector<unsigned> all_tiers = tiers();
    std::mt19937 rng(17);
    for (const Pair &p : kPairs) {
        // A source holding every 16-bit value at least once.
        Bitmap src = p.sbpp <= 16 ? all_hicolor_values(p.sbpp) : make_random(256, 256, p.sbpp, rng);
        const Bitmap base = make_random(256, 256, p.dbpp, rng);
        Bitmap want = clone(base.get());
        nz_cpu_mask(0);
        ASSERT_EQ(nz::accelerated_row(p.path, p.sbpp, p.dbpp), nullptr);
        iconvert_blit(want.get(), 0, 0, src.get(), 0, 0, 256, 256, nullptr, p.flags);
        for (unsigned t : all_tiers) {
            nz_cpu_mask(t);
            Bitmap got = clone(base.get());
            iconvert_blit(got.get(), 0, 0, src.get(), 0, 0, 256, 256, nullptr, p.flags);
            ASSERT_TRUE(same_pixels(got.get(), want.get())) << p.sbpp << " to " << p.dbpp << " tier " << t;

            // Short rows from odd columns: the tails, and nothing written outside the rectangle.
            for (int w = 1; w <= 40; ++w) {
                const int sx = static_cast<int>(rng() % 8), dx = static_cast<int>(rng() % 8);
                Bitmap a = clone(base.get()), b = clone(base.get());
                iconvert_blit(a.get(), dx, 3, src.get(), sx, 5, w, 2, nullptr, p.flags);
                nz_cpu_mask(0);
                iconvert_blit(b.get(), dx, 3, src.get(), sx, 5, w, 2, nullptr, p.flags);
                nz_cpu_mask(t);
                ASSERT_TRUE(same_pixels(a.get(), b.get())) << p.sbpp << " to " << p.dbpp << " tier " << t << " w " << w;
            }
        }
    }
}

// The rows themselves on source and destination rows that each end where a
// faulting page begins: a load or store past the last pixel stops the test.
TEST(AcceleratedRows, StayWithinTheRow)
{
    MaskGuard guard;
    const std::vector<unsigned> all_tiers = tiers();
    std::mt19937 rng(19);
    GuardedBytes src_area(70 * 4), dst_area(70 * 4);
    int rows_run = 0;
    for (const Pair &p : kPairs) {
        const int sb = nz_pixelbytes(p.sbpp), db = nz_pixelbytes(p.dbpp);
        for (int w = 1; w <= 70; ++w) {
            std::vector<unsigned char> in(static_cast<size_t>(w * sb)), out(static_cast<size_t>(w * db));
            for (auto &b : in) b = static_cast<unsigned char>(rng());
            for (auto &b : out) b = static_cast<unsigned char>(rng());
            Bitmap s(ibitmap_create(w, 1, p.sbpp)), want(ibitmap_create(w, 1, p.dbpp));
            std::memcpy(s->line[0], in.data(), in.size());
            std::memcpy(want->line[0], out.data(), out.size());
            nz_cpu_mask(0);
            iconvert_blit(want.get(), 0, 0, s.get(), 0, 0, w, 1, nullptr, p.flags);
            for (unsigned t : all_tiers) {
                nz_cpu_mask(t);
                const nz::RowConverter row = nz::accelerated_row(p.path, p.sbpp, p.dbpp);
                if (!row) continue;   // no row of this pair at this tier
                unsigned char *d = dst_area.place(out);
                row(src_area.place(in), d, w);
                ++rows_run;
                ASSERT_EQ(std::vector<unsigned char>(d, d + out.size()),
                          std::vector<unsigned char>(want->line[0], want->line[0] + out.size()))
                    << p.sbpp << " to " << p.dbpp << " tier " << t << " w " << w;
            }
        }
    }
    if (all_tiers.empty()) GTEST_SKIP() << "no SIMD rows on this processor";
    EXPECT_GT(rows_run, 0);
}

// 8-bit sources: the rows through the call's table, plain and exchanged
// (the keyed loop has no row), every index in every column position of a block.
TEST(AcceleratedIndexedRows, MatchTheScalarLoopByteForByte)
{
    MaskGuard guard;
    const std::vector<unsigned> all_tiers = tiers();
    std::mt19937 rng(29);
    const std::vector<IRGB> pal = random_palette(rng);
    for (int dbpp : {8, 15, 16, 24, 32})
        for (int flags : {0, ICONV_SWAPRB}) {
            if (dbpp == 8 && !flags) continue;   // a plain copy
            const Bitmap src = make_random(300, 64, 8, rng), base = make_random(300, 64, dbpp, rng);
            Bitmap want = clone(base.get());
            nz_cpu_mask(0);
            ASSERT_EQ(nz::accelerated_indexed_row(dbpp).convert, nullptr);
            iconvert_blit(want.get(), 0, 0, src.get(), 0, 0, 300, 64, pal.data(), flags);
            for (unsigned t : all_tiers) {
                nz_cpu_mask(t);
                Bitmap got = clone(base.get());
                iconvert_blit(got.get(), 0, 0, src.get(), 0, 0, 300, 64, pal.data(), flags);
                ASSERT_TRUE(same_pixels(got.get(), want.get())) << "8 to " << dbpp << " tier " << t;
                // Short and long rows from odd columns: the tails, and nothing written outside the rectangle.
                for (int w = 1; w <= 200; w += 1 + w / 16) {
                    const int sx = static_cast<int>(rng() % 64), dx = static_cast<int>(rng() % 64);
                    Bitmap a = clone(base.get()), b = clone(base.get());
                    iconvert_blit(a.get(), dx, 1, src.get(), sx, 2, w, 3, pal.data(), flags);
                    nz_cpu_mask(0);
                    iconvert_blit(b.get(), dx, 1, src.get(), sx, 2, w, 3, pal.data(), flags);
                    nz_cpu_mask(t);
                    ASSERT_TRUE(same_pixels(a.get(), b.get())) << "8 to " << dbpp << " tier " << t << " w " << w;
                }
            }
        }
}

// The rows themselves, source and destination each ending at a faulting page.
TEST(AcceleratedIndexedRows, StayWithinTheRow)
{
    MaskGuard guard;
    const std::vector<unsigned> all_tiers = tiers();
    std::mt19937 rng(31);
    nz::IndexedLut lut;
    for (std::uint32_t &v : lut.value) v = rng() & 0xFFFFFF;
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) lut.plane[k][i] = static_cast<unsigned char>(lut.value[i] >> 8 * k);
    GuardedBytes src_area(200), dst_area(200 * 4);
    int rows_run = 0;
    for (int w = 1; w <= 200; ++w) {
        std::vector<unsigned char> in(static_cast<size_t>(w)), out(static_cast<size_t>(w * 4));
        for (auto &b : in) b = static_cast<unsigned char>(rng());
        std::vector<unsigned char> want(out.size());
        nz::row_8_to_8888_c(in.data(), want.data(), w, lut);
        for (unsigned t : all_tiers) {
            nz_cpu_mask(t);
            const nz::IndexedRowConverter row = nz::accelerated_indexed_row(32).convert;
            if (!row) continue;
            unsigned char *d = dst_area.place(out);
            row(src_area.place(in), d, w, lut);
            ++rows_run;
            ASSERT_EQ(std::vector<unsigned char>(d, d + out.size()), want) << "tier " << t << " w " << w;
        }
    }
    if (all_tiers.empty()) GTEST_SKIP() << "no SIMD rows on this processor";
    EXPECT_GT(rows_run, 0);
}

TEST(AcceleratedBestFit, MatchesTheScalarSearch)
{
    MaskGuard guard;
    std::mt19937 rng(23);
    GuardedBytes area(256 * sizeof(IRGB));
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<IRGB> pal(256);
        // Coarse values repeat colours and distances, so ties are frequent.
        const unsigned step = trial % 2 ? 85 : 1;
        for (IRGB &e : pal) e = {static_cast<unsigned char>(rng() % (256 / step) * step),
                                 static_cast<unsigned char>(rng() % (256 / step) * step),
                                 static_cast<unsigned char>(rng() % (256 / step) * step), static_cast<unsigned char>(rng())};
        for (int k = 0; k < 300; ++k) {
            const int r = static_cast<int>(rng() % 1024) - 256, g = static_cast<int>(rng() % 256), b = static_cast<int>(rng() % 256);
            const int count = k % 3 ? 256 : static_cast<int>(rng() % 259) - 2;   // -2 .. 256
            // The `count` entries end at a faulting page.
            const auto *bytes = reinterpret_cast<const unsigned char *>(pal.data());
            const auto *guarded = reinterpret_cast<const IRGB *>(
                area.place({bytes, bytes + sizeof(IRGB) * static_cast<size_t>(count > 0 ? count : 0)}));
            nz_cpu_mask(0);
            const int want = ibestfit_color(pal.data(), r, g, b, count);
            nz_cpu_mask(kCpuAll);
            ASSERT_EQ(ibestfit_color(guarded, r, g, b, count), want) << r << "," << g << "," << b << " count " << count;
        }
    }
}

// Dithering to 8 bits by lanes against the scalar rows: every kernel, source
// depth and flag, the default and a picture's own coarse palette (ties), on one
// thread and on several.
TEST(AcceleratedDither, MatchesTheScalarRowsByteForByte)
{
    MaskGuard guard;
    if (!(nz_cpu_features() & kCpuSse2)) GTEST_SKIP() << "no SSE2 on this processor";
    std::mt19937 rng(31);
    std::vector<IRGB> own(256);
    for (IRGB &e : own) e = {static_cast<unsigned char>(rng() % 4 * 85), static_cast<unsigned char>(rng() % 4 * 85),
                             static_cast<unsigned char>(rng() % 4 * 85), 0};
    const int flag_sets[] = {0, ICONV_SWAPRB, IBLIT_MASK, IBLIT_HFLIP | IBLIT_VFLIP};
    for (const int sbpp : {15, 16, 24, 32})
        for (const bool big : {false, true}) {
            const int w = big ? 700 : 97, h = big ? 400 : 23;   // 280,000 pixels go on threads
            Bitmap src = make_random(w, h, sbpp, rng);
            // The key at every seventh pixel.
            const int bytes = (sbpp + 7) / 8;
            src->mask = 0;
            std::memcpy(&src->mask, src->line[0], static_cast<size_t>(bytes));
            for (int y = 0; y < h; ++y)
                for (int x = y % 7; x < w; x += 7) std::memcpy(src->line[y] + x * bytes, src->line[0], static_cast<size_t>(bytes));
            std::vector<unsigned char> work(static_cast<size_t>(48 * (w + 6)));
            for (const int kernel : {0, 1, 2})
                for (const int flags : flag_sets)
                    for (const IRGB *pal : {static_cast<const IRGB *>(nullptr), static_cast<const IRGB *>(own.data())}) {
                        Bitmap want = make_random(w, h, 8, rng), got = clone(want.get());
                        nz_cpu_mask(0);
                        ASSERT_EQ(iconvert_dither(want.get(), 0, 0, src.get(), 0, 0, w, h, pal, flags, kernel, work.data(),
                                                  static_cast<int>(work.size())), 0);
                        nz_cpu_mask(kCpuAll);
                        ASSERT_EQ(iconvert_dither(got.get(), 0, 0, src.get(), 0, 0, w, h, pal, flags, kernel, work.data(),
                                                  static_cast<int>(work.size())), 0);
                        ASSERT_TRUE(same_pixels(got.get(), want.get()))
                            << sbpp << " bits, " << w << "x" << h << " kernel " << kernel << " flags " << flags
                            << (pal ? " own palette" : " default palette");
                    }
        }
}

} // namespace
