// The built-in keyed copy with each instruction set the processor offers,
// byte for byte against its plain loop (every SIMD feature masked off).
#include "common/cpu_features.h"
#include "core/core.h"
#include "nz_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

struct MaskGuard {
    ~MaskGuard() { nz_cpu_mask(kCpuAll); }
};

// The feature sets that select different keyed rows; 0 is the plain loop.
const unsigned kTiers[] = {kCpuSse2, kCpuSse2 | kCpuSsse3, kCpuSse2 | kCpuSsse3 | kCpuAvx2, kCpuAll};

// Keys whose unused upper bytes differ from the part that counts.
const unsigned kMasks[] = {0x00000000u, 0xAB112233u, 0x80FF00FEu};

// Runs of key pixels and of other pixels, the others built from the key's own
// bytes more often than not: pixels one byte off the key, and key byte
// sequences that straddle two pixels (a match at the wrong offset).
void fill_runs(unsigned char *p, int w, int pb, unsigned mask, std::mt19937 &rng)
{
    bool keyed = rng() & 1;
    for (int x = 0; x < w;) {
        for (int run = 1 + static_cast<int>(rng() % 20); run > 0 && x < w; --run, ++x, p += pb) {
            for (int k = 0; k < pb; ++k) {
                const unsigned r = rng() % 4;
                const unsigned char key_byte = static_cast<unsigned char>(mask >> (8 * k));
                p[k] = keyed ? key_byte
                     : r == 0 ? static_cast<unsigned char>(rng())
                     : static_cast<unsigned char>(mask >> (8 * ((k + r) % pb)));
            }
            if (!keyed && std::memcmp(p, &mask, pb) == 0) p[rng() % pb] ^= 1;
        }
        keyed = !keyed;
    }
}

struct Area {
    int w, h, pitch;
    std::vector<unsigned char> bytes;
};

// Rows of `w` pixels at an odd pitch, starting `offset` bytes in, the last row
// ending the area (placed against a guard page, a read past it faults).
Area make_area(int w, int h, int pb, int offset, unsigned mask, bool runs, std::mt19937 &rng)
{
    Area a{w, h, w * pb + static_cast<int>(rng() % 7), {}};
    a.bytes.resize(static_cast<size_t>(offset + a.pitch * (h - 1) + w * pb));
    for (auto &b : a.bytes) b = static_cast<unsigned char>(rng());
    if (runs)
        for (int y = 0; y < h; ++y) fill_runs(&a.bytes[static_cast<size_t>(offset + y * a.pitch)], w, pb, mask, rng);
    return a;
}

// One keyed copy (or keyed vertical mirror) with the features `tier`.
std::vector<unsigned char> run(unsigned tier, bool vflip, const Area &src, const Area &dst, int soff, int doff,
                               int pb, unsigned mask, GuardedBytes &gs, GuardedBytes &gd)
{
    nz_cpu_mask(tier);
    const unsigned char *s = gs.place(src.bytes) + soff;
    unsigned char *d = gd.place(dst.bytes) + doff;
    if (vflip) {
        iblit_flip_generic(d, dst.pitch, s + src.pitch * (src.h - 1), src.w, src.h, src.pitch, pb, src.w * pb, mask,
                           IBLIT_MASK | IBLIT_VFLIP);
    } else {
        iblit_mask_generic(d, dst.pitch, s, src.w, src.h, src.pitch, pb, src.w * pb, mask);
    }
    return {d - doff, d - doff + dst.bytes.size()};
}

TEST(BlitSimd, KeyedRowsMatchPlainLoop)
{
    MaskGuard restore;
    std::mt19937 rng(21);
    GuardedBytes gs(1 << 16), gd(1 << 16);
    std::vector<int> widths;
    for (int w = 1; w <= 70; ++w) widths.push_back(w);
    for (int w : {95, 96, 97, 200, 643, 4100}) widths.push_back(w);
    for (int pb = 1; pb <= 4; ++pb) {
        for (unsigned mask : kMasks) {
            for (int w : widths) {
                const int h = 1 + static_cast<int>(rng() % 3), soff = static_cast<int>(rng() % 5), doff = 1;
                const Area src = make_area(w, h, pb, soff, mask, true, rng);
                const Area dst = make_area(w, h, pb, doff, mask, false, rng);
                for (bool vflip : {false, true}) {
                    const auto want = run(0, vflip, src, dst, soff, doff, pb, mask, gs, gd);
                    for (unsigned tier : kTiers)
                        ASSERT_EQ(run(tier, vflip, src, dst, soff, doff, pb, mask, gs, gd), want)
                            << "pb " << pb << " w " << w << " mask " << std::hex << mask << " tier " << tier
                            << " vflip " << vflip;
                }
            }
        }
    }
}

// Rows that share bytes with their source keep the plain loop's order.
TEST(BlitSimd, OverlappingKeyedRowsMatchPlainLoop)
{
    MaskGuard restore;
    std::mt19937 rng(22);
    const int w = 64, h = 3, pitch = 400;
    for (int pb = 1; pb <= 4; ++pb) {
        for (int shift : {-pb, pb, 5 * pb, 16 * pb}) {
            std::vector<unsigned char> start(2000);
            for (int y = 0; y < h + 1; ++y) fill_runs(&start[100 + y * pitch], 70, pb, 0x1FF, rng);
            auto keyed = [&](unsigned tier) {
                nz_cpu_mask(tier);
                std::vector<unsigned char> b = start;
                iblit_mask_generic(b.data() + 100 + shift, pitch, b.data() + 100, w, h, pitch, pb, w * pb, 0x1FF);
                return b;
            };
            const auto want = keyed(0);
            for (unsigned tier : kTiers) EXPECT_EQ(keyed(tier), want) << "pb " << pb << " shift " << shift;
        }
    }
}

} // namespace
