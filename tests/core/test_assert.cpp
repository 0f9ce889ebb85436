// Broken preconditions give the runtime's assertion report naming the text and the area.
#include "core/core.h"
#include "nz_test_util.h"

#include <gtest/gtest.h>

namespace {

// Makes calls that break a precondition and matches the assertion text they print before ending
// the process. Each such call runs in a child process, so the test itself carries on and still
// owns its two bitmaps.
int NZ_CDECL host_blit(unsigned char *, int, const unsigned char *, int, int, int, int, int) { return 0; }

TEST(AssertReportDeathTest, NamesExpressionAndArea)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ibitmap_create(0, 1, 8), "bpp >= 8 && bpp <=32 && w > 0 && h > 0");
    EXPECT_DEATH(ibitmap_create(1, 1, 33), "ibitmapm");
    EXPECT_DEATH(ibitmap_release(nullptr), "Assertion.*bmp");
    EXPECT_DEATH(ibitmap_fill(nullptr, 0, 0, 1, 1, 0, 0), "Assertion.*dst");
    // Slots 6 and -1 are both refused; the function pointer is valid, so only the index can be at
    // fault.
    EXPECT_DEATH(ibitmap_funcset(6, reinterpret_cast<void *>(host_blit)), "ibitmapm");
    EXPECT_DEATH(ibitmap_funcset(-1, reinterpret_cast<void *>(host_blit)), "ibitmapm");

    IBITMAP *a = ibitmap_create(2, 2, 8), *b = ibitmap_create(2, 2, 16);
    EXPECT_DEATH(ibitmap_blit(a, 0, 0, b, 0, 0, 1, 1, 0, 0), "src->bpp == dst->bpp");
    EXPECT_DEATH(ibitmap_blit(nullptr, 0, 0, b, 0, 0, 1, 1, 0, 0), "src && dst");
    ibitmap_release(a);
    ibitmap_release(b);
}

} // namespace
