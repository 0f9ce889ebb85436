// Every accelerated routine against the built-in routine of its slot, byte for byte.
#include "core/core.h"
#include "nz_test_util.h"
#include "x86/x86.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct Plain { const char *name; iblit_proc fn; };
struct Keyed { const char *name; iblit_mask_proc fn; bool handles24; };

const Plain kPlain[] = {
    {"iblit_386", iblit_386}, {"iblit_mmx", iblit_mmx}, {"iblit_sse", iblit_sse},
};
const Keyed kKeyed[] = {
    {"iblit_mask_mmx", iblit_mask_mmx, true}, {"iblit_mask_sse", iblit_mask_sse, true},
    {"iblit_mask_mix", iblit_mask_mix, true}, {"iblit_mask_xmm", iblit_mask_xmm, false},
};

// Keys whose upper bytes differ from the part that counts.
const unsigned kMasks[] = {0x1FFu, 0x00000000u, 0xABCD1234u, 0x80FF00FEu};

// Source pixels: about half are the key, a quarter share all but one byte with it.
void fill_keyed(std::vector<unsigned char> &buf, int pb, unsigned mask, std::mt19937 &rng)
{
    for (size_t i = 0; i + pb <= buf.size(); i += pb) {
        const unsigned r = rng() % 8;
        for (int k = 0; k < pb; ++k) {
            unsigned char key_byte = static_cast<unsigned char>(mask >> (8 * k));
            unsigned char byte = static_cast<unsigned char>(rng());
            if (r < 4 || (r == 4 && k != 0) || (r == 5 && k != pb - 1)) byte = key_byte;
            buf[i + k] = byte;
        }
    }
}

// Runs `body` once per register width the SSE routines may take on this
// processor: 16 bytes always (AVX2 and AVX-512 masked off), 32 where AVX2 runs
// (AVX-512 masked off), 64 where AVX-512 runs. `width` says which one runs.
int width = 16;
template <typename Body>
void for_each_register_width(Body body)
{
    struct Tier { unsigned need, keep; int width; };
    const Tier tiers[] = {{0, ~(kCpuAvx2 | kCpuAvx512Vbmi), 16}, {kCpuAvx2, ~kCpuAvx512Vbmi, 32},
                          {kCpuAvx512Vbmi, kCpuAll, 64}};
    for (const Tier &t : tiers) {
        if (!nz_cpu_has(t.need)) continue;
        nz_cpu_mask(t.keep);
        width = t.width;
        body();
    }
    nz_cpu_mask(kCpuAll);
}

// Source and destination areas with padded rows, the destination with
// random contents that a keyed copy must leave where the key is. The rows
// start `soff` and `doff` bytes in (unaligned) and the last row ends each area.
struct Case {
    int pb, w, h, spitch, dpitch, soff, doff;
    std::vector<unsigned char> src, dst;
    Case(int pb_, int w_, int h_, int soff_, int doff_, std::mt19937 &rng)
        : pb(pb_), w(w_), h(h_), soff(soff_), doff(doff_)
    {
        spitch = w * pb + static_cast<int>(rng() % 9);
        dpitch = w * pb + static_cast<int>(rng() % 9);
        src.resize(static_cast<size_t>(soff + spitch * (h - 1) + w * pb));
        dst.resize(static_cast<size_t>(doff + dpitch * (h - 1) + w * pb));
        for (auto &b : src) b = static_cast<unsigned char>(rng());
        for (auto &b : dst) b = static_cast<unsigned char>(rng());
    }
};

// The areas of a case as the routine under test gets them: each ends where a
// faulting page begins, so a load or store past the last row stops the test.
struct Guarded {
    GuardedBytes src{1024}, dst{1024};
    unsigned char *s = nullptr, *d = nullptr;
    void place(const Case &c)
    {
        s = src.place(c.src) + c.soff;
        d = dst.place(c.dst) + c.doff;
    }
    std::vector<unsigned char> result(const Case &c) const
    {
        const unsigned char *start = d - c.doff;
        return {start, start + c.dst.size()};
    }
};

TEST(AcceleratedBlit, PlainMatchesBuiltin)
{
    std::mt19937 rng(11);
    Guarded g;
    for_each_register_width([&] {
        for (const Plain &r : kPlain) {
            for (int pb = 1; pb <= 4; ++pb) {
                for (int w = 1; w <= 70; ++w) {
                    for (int h = 1; h <= 3; ++h) {
                        Case c(pb, w, h, 3, 1, rng);
                        std::vector<unsigned char> want = c.dst;
                        iblit_generic(want.data() + c.doff, c.dpitch, c.src.data() + c.soff, w, h, c.spitch, pb, w * pb);
                        g.place(c);
                        ASSERT_EQ(r.fn(g.d, c.dpitch, g.s, w, h, c.spitch, pb, w * pb), 0);
                        ASSERT_EQ(g.result(c), want) << r.name << " pb " << pb << " w " << w << " h " << h
                                             << " width " << width;
                    }
                }
            }
        }
    });
}

TEST(AcceleratedBlit, KeyedMatchesBuiltin)
{
    std::mt19937 rng(12);
    Guarded g;
    for_each_register_width([&] {
        for (const Keyed &r : kKeyed) {
            for (int pb = 1; pb <= 4; ++pb) {
                if (pb == 3 && !r.handles24) continue;
                for (unsigned mask : kMasks) {
                    for (int w = 1; w <= 70; ++w) {
                        for (int h = 1; h <= 3; ++h) {
                            Case c(pb, w, h, 1, 2, rng);
                            fill_keyed(c.src, pb, mask, rng);
                            std::vector<unsigned char> want = c.dst;
                            iblit_mask_generic(want.data() + c.doff, c.dpitch, c.src.data() + c.soff, w, h, c.spitch,
                                               pb, w * pb, mask);
                            g.place(c);
                            ASSERT_EQ(r.fn(g.d, c.dpitch, g.s, w, h, c.spitch, pb, w * pb, mask), 0);
                            ASSERT_EQ(g.result(c), want) << r.name << " pb " << pb << " w " << w << " h " << h
                                                 << " mask " << std::hex << mask << " width " << width;
                        }
                    }
                }
            }
        }
    });
}

// A copy within one buffer whose rows share bytes gives the built-in's result.
TEST(AcceleratedBlit, OverlappingRowsMatchBuiltin)
{
    std::mt19937 rng(13);
    std::vector<unsigned char> start(800);
    for (int pb = 1; pb <= 4; ++pb) {
        for (int shift : {-pb, pb, 3 * pb, 20 * pb}) {
            fill_keyed(start, pb, 0x1FF, rng);
            const int w = 60, h = 2, pitch = 280;
            auto run_plain = [&](iblit_proc fn) {
                std::vector<unsigned char> b = start;
                fn(b.data() + 100 + shift, pitch, b.data() + 100, w, h, pitch, pb, w * pb);
                return b;
            };
            auto run_keyed = [&](iblit_mask_proc fn) {
                std::vector<unsigned char> b = start;
                fn(b.data() + 100 + shift, pitch, b.data() + 100, w, h, pitch, pb, w * pb, 0x1FF);
                return b;
            };
            for_each_register_width([&] {
                for (const Plain &r : kPlain)
                    EXPECT_EQ(run_plain(r.fn), run_plain(iblit_generic))
                        << r.name << " pb " << pb << " shift " << shift << " width " << width;
                for (const Keyed &r : kKeyed) {
                    if (pb == 3 && !r.handles24) continue;
                    EXPECT_EQ(run_keyed(r.fn), run_keyed(iblit_mask_generic))
                        << r.name << " pb " << pb << " shift " << shift << " width " << width;
                }
            });
        }
    }
}

// Large enough to take the non-temporal path of the SSE copy; rows of odd length.
TEST(AcceleratedBlit, StreamedCopyMatchesBuiltin)
{
    const int n = 4099, pitch = 4104, h = 8200;
    std::vector<unsigned char> src(static_cast<size_t>(pitch) * h), want(src.size(), 7), got(src.size(), 7);
    std::mt19937 rng(14);
    for (auto &b : src) b = static_cast<unsigned char>(rng());
    iblit_generic(want.data() + 1, pitch, src.data() + 2, n, h, pitch, 1, n);
    ASSERT_EQ(iblit_sse(got.data() + 1, pitch, src.data() + 2, n, h, pitch, 1, n), 0);
    EXPECT_TRUE(got == want);
}

TEST(AcceleratedBlit, KeyedDeclines)
{
    struct Decline { int pb, w, linebytes; bool xmm_only; };
    const Decline cases[] = {
        {0, 8, 0, false}, {5, 8, 40, false}, {-1, 8, -8, false},
        {2, -4, -8, false}, {4, -1, -4, false}, {1, 8, -1, false},
        {3, 8, 24, true},
    };
    unsigned char src[64] = {}, dst[64];
    std::memset(dst, 0x5A, sizeof dst);
    for (const Keyed &r : kKeyed) {
        for (const Decline &c : cases) {
            const int want = (c.xmm_only && r.handles24) ? 0 : -1;
            EXPECT_EQ(r.fn(dst, 32, src, c.w, 1, 32, c.pb, c.linebytes, 0x1234), want)
                << r.name << " pb " << c.pb << " w " << c.w;
            if (want) {
                for (unsigned char b : dst) ASSERT_EQ(b, 0x5A) << r.name;
            }
            std::memset(dst, 0x5A, sizeof dst);
        }
    }
}

#if NZ_X86
// Leaves the MMX registers in use, as a host's own MMX code without emms would:
// x87 arithmetic then fails until the state is cleared.
__attribute__((target("mmx"))) void use_mmx_registers()
{
    __asm__ volatile("movq %%mm0, %%mm0" ::: "mm0");
}
#endif

// x87 arithmetic (long double is x87 on every x86 target) after the call.
bool x87_works()
{
    volatile long double a = 1.5L, b = 2.25L;
    const long double c = a * b + a;
    return c == 4.875L;
}

TEST(AcceleratedBlit, MmxStateClearedOnReturn)
{
#if NZ_X86
    use_mmx_registers();
    EXPECT_FALSE(x87_works());   // the check sees a forgotten clear
    __asm__ volatile("emms");
#endif
    ASSERT_TRUE(x87_works());
    unsigned char src[256], dst[256];
    for (int i = 0; i < 256; ++i) src[i] = static_cast<unsigned char>(i);
    for (const Plain &r : kPlain) {
        if (r.fn == iblit_386) continue;   // touches no MMX register and promises nothing
        for (int pb = 1; pb <= 4; ++pb) {
#if NZ_X86
            use_mmx_registers();
#endif
            r.fn(dst, 64, src, 16, 2, 64, pb, 16 * pb);
            EXPECT_TRUE(x87_works()) << r.name << " pb " << pb;
        }
    }
    for (const Keyed &r : kKeyed) {
        for (int pb = 1; pb <= 4; ++pb) {
            if (pb == 3 && !r.handles24) continue;
#if NZ_X86
            use_mmx_registers();
#endif
            r.fn(dst, 64, src, 16, 2, 64, pb, 16 * pb, 0x07);
            EXPECT_TRUE(x87_works()) << r.name << " pb " << pb;
        }
    }
    EXPECT_EQ(std::sqrt(2.0), 1.4142135623730951);
}

} // namespace
