// Bitmaps, tiers and comparisons shared by the blend and stretch tests.
#pragma once

#include "blend_model.h"
#include "convert/blend.h"
#include "common/cpu_features.h"
#include "core/core.h"
#include "nz_bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

// Every byte of the buffers, padding included: nothing may be written outside.
inline ::testing::AssertionResult same_bytes(const IBITMAP *got, const IBITMAP *want)
{
    const size_t n = static_cast<size_t>(got->pitch) * got->h;
    for (size_t i = 0; i < n; ++i)
        if (got->pixel[i] != want->pixel[i])
            return ::testing::AssertionFailure() << "row " << i / got->pitch << " byte " << i % got->pitch << ": got "
                                                 << int(got->pixel[i]) << ", want " << int(want->pixel[i]);
    return ::testing::AssertionSuccess();
}

// Runs f with no SIMD, then with each instruction set the processor has
// added in turn (the others masked off); f gets the feature mask. The
// processor's own features, whatever mask the caller left.
template <class F>
void at_every_tier(F f)
{
    nz_cpu_mask(kCpuAll);
    const unsigned have = nz_cpu_features();
    for (unsigned t : {0u, kCpuSse2, kCpuSse2 | kCpuSsse3, kCpuSse2 | kCpuSsse3 | kCpuAvx2,
                       kCpuSse2 | kCpuSsse3 | kCpuAvx2 | kCpuAvx512Vbmi})
        if ((have & t) == t) {
            nz_cpu_mask(t);
            f(static_cast<int>(t));
        }
    nz_cpu_mask(kCpuAll);
}
