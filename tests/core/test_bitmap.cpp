/*
 * Pins down the row layout ibitmap_create gives a bitmap, the sizes it refuses, and the way blocks
 * go back when creation fails or ibitmap_release runs. The allocation tests hold an
 * AllocatorScope, which routes the library's memory calls to functions that count requests, fail a
 * chosen one and log every free. Counters and log are globals reset by the scope's constructor, so
 * only one scope may be alive at a time.
 */
#include "core/core.h"
#include "nz_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

struct PitchCase { int w, h, bpp, pitch; };

// The pitch is w times (bpp + 7) / 8 bytes, rounded up to a multiple of four: 7 pixels at 9 bits
// take 2 bytes each, so 14 becomes 16.
TEST(BitmapCreate, PitchIsRowBytesRoundedToFour)
{
    const PitchCase cases[] = {
        {1, 1, 8, 4}, {3, 1, 24, 12}, {5, 2, 15, 12}, {2, 7, 32, 8},
        {6, 1, 16, 12}, {4, 1, 8, 4}, {10, 3, 12, 20}, {7, 2, 9, 16},
    };
    for (const PitchCase &c : cases) {
        BitmapPtr b(ibitmap_create(c.w, c.h, c.bpp));
        ASSERT_NE(b.get(), nullptr);
        EXPECT_EQ(b->pitch, c.pitch) << c.w << "x" << c.h << "x" << c.bpp;
        EXPECT_EQ(b->w, c.w);
        EXPECT_EQ(b->h, c.h);
        EXPECT_EQ(b->bpp, c.bpp);
        EXPECT_EQ(b->mask, 0u);
        EXPECT_EQ(b->code, 0);
        EXPECT_EQ(b->mode, 0u);
        EXPECT_EQ(b->extra, nullptr);
        EXPECT_EQ(b->line[0], b->pixel);
        for (int y = 0; y + 1 < c.h; ++y) EXPECT_EQ(b->line[y + 1] - b->line[y], c.pitch);
    }
}

TEST(BitmapCreate, RefusesSizesThatDoNotFitA32BitByteCount)
{
    EXPECT_EQ(ibitmap_create(65535, 65535, 32), nullptr);
    EXPECT_EQ(ibitmap_create(0x7FFFFFFF, 1, 8), nullptr);
    // 0x20000000 * 4 is 0x80000000 bytes, one more than a signed 32-bit int holds.
    EXPECT_EQ(ibitmap_create(0x20000000, 1, 32), nullptr);
    EXPECT_EQ(ibitmap_create(1, 0x7FFFFFFF, 8), nullptr);
}

// Recording allocator: fails on call number `fail_at` (1-based), 0 never.
int alloc_calls, fail_at;
std::vector<void *> freed;

void *NZ_CDECL counting_malloc(size_t n)
{
    if (++alloc_calls == fail_at) return nullptr;
    return std::malloc(n);
}
void NZ_CDECL recording_free(void *p)
{
    freed.push_back(p);
    std::free(p);
}

struct AllocatorScope {
    explicit AllocatorScope(int fail)
    {
        alloc_calls = 0;
        fail_at = fail;
        freed.clear();
        ibitmap_funcset(IBITMAP_SLOT_MALLOC, reinterpret_cast<void *>(counting_malloc));
        ibitmap_funcset(IBITMAP_SLOT_FREE, reinterpret_cast<void *>(recording_free));
    }
    ~AllocatorScope()
    {
        ibitmap_funcset(IBITMAP_SLOT_MALLOC, nullptr);
        ibitmap_funcset(IBITMAP_SLOT_FREE, nullptr);
    }
};

TEST(BitmapCreate, FailedAllocationFreesWhatWasAllocatedInOrder)
{
    {
        AllocatorScope scope(2);   // the pixel buffer fails
        EXPECT_EQ(ibitmap_create(4, 4, 32), nullptr);
        EXPECT_EQ(freed.size(), 1u);
    }
    {
        AllocatorScope scope(3);   // the row table fails
        EXPECT_EQ(ibitmap_create(4, 4, 32), nullptr);
        ASSERT_EQ(freed.size(), 2u);
        // Distinct addresses show that neither block was freed twice.
        EXPECT_NE(freed[0], freed[1]);
    }
    {
        AllocatorScope scope(1);
        EXPECT_EQ(ibitmap_create(4, 4, 32), nullptr);
        EXPECT_TRUE(freed.empty());
    }
}

TEST(BitmapRelease, FreesPixelsLineExtraThenRecord)
{
    AllocatorScope scope(0);
    IBITMAP *b = ibitmap_create(3, 3, 8);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(alloc_calls, 3);
    // recording_free passes this block to std::free, so it has to come from std::malloc.
    void *extra = std::malloc(16);
    b->extra = extra;
    // Saved first, because the release frees the record that holds both pointers.
    void *pixel = b->pixel, *line = b->line;
    ibitmap_release(b);
    ASSERT_EQ(freed.size(), 4u);
    EXPECT_EQ(freed[0], pixel);
    EXPECT_EQ(freed[1], line);
    EXPECT_EQ(freed[2], extra);
    EXPECT_EQ(freed[3], static_cast<void *>(b));
}

} // namespace
