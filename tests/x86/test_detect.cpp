#include "x86/x86.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// A played processor: the highest leaf it reports and how often it was asked.
struct FakeCpu {
    int highest = 0;
    int edx = 0;
    int calls = 0;
};
FakeCpu fake;

void NZ_CDECL fake_cpuid(int op, int *a, int *b, int *c, int *d)
{
    ++fake.calls;
    if (a) *a = op == 0 ? fake.highest : 0;
    if (b) *b = 0;
    if (c) *c = 0;
    if (d) *d = op == 1 ? fake.edx : 0;
}

// Runs detection afresh against the fake, then restores the real processor's state.
unsigned detect_on(int highest, int edx, int runs, int *calls)
{
    fake = FakeCpu{highest, edx, 0};
    x86_detected = 0;
    for (int i = 0; i < runs; ++i) x86_detect_with(fake_cpuid);
    const unsigned feature = x86_feature;
    *calls = fake.calls;
    x86_detected = 0;
    x86_detect();
    return feature;
}

#if NZ_X86
std::uintptr_t read_flags()
{
    std::uintptr_t f;
#  if defined(__x86_64__)
    __asm__ volatile("lea -128(%%rsp), %%rsp\n\tpushfq\n\tpopq %0\n\tlea 128(%%rsp), %%rsp" : "=r"(f));
#  else
    __asm__ volatile("pushfl\n\tpopl %0" : "=r"(f));
#  endif
    return f;
}
#endif

TEST(FlagTest, ChangeableBitsAndRestoredRegister)
{
    EXPECT_EQ(x86_flag_test(0x200000u), NZ_X86 ? 1 : 0);   // identification flag
    EXPECT_EQ(x86_flag_test(0x2u), 0);                     // reserved bit, always set
#if NZ_X86
    // Direction, alignment-check and identification flags: changeable, and
    // as they were afterwards (a direction flag left set reverses string moves).
    const std::uintptr_t watched = 0x400u | 0x40000u | 0x200000u;
    const std::uintptr_t before = read_flags();
    EXPECT_EQ(x86_flag_test(0x400u), 1);
    EXPECT_EQ(x86_flag_test(0x40000u), 1);
    EXPECT_EQ(x86_flag_test(0x200000u | 0x400u), 1);
    EXPECT_EQ(read_flags() & watched, before & watched);
#endif
}

TEST(Detect, FeatureWordFromLeafOne)
{
    int calls = 0;
    EXPECT_EQ(detect_on(1, 0x12345678, 1, &calls), NZ_X86 ? 0x12345678u : 0u);
    EXPECT_EQ(calls, NZ_X86 ? 2 : 0);
    EXPECT_EQ(detect_on(0, 0x12345678, 1, &calls), 0u);   // no leaf 1 to read
    EXPECT_EQ(calls, NZ_X86 ? 1 : 0);
    EXPECT_EQ(detect_on(5, 0x0F00, 3, &calls), NZ_X86 ? 0x0F00u : 0u);
    EXPECT_EQ(calls, NZ_X86 ? 2 : 0);   // later calls return at once
}

TEST(Detect, RealProcessor)
{
    x86_detect();
    EXPECT_EQ(x86_detected, 1);
    int a = -1, b = -1, c = -1, d = -1;
    x86_cpuid(1, &a, &b, &c, &d);
    EXPECT_EQ(static_cast<unsigned>(d), x86_feature);
    x86_cpuid(0, nullptr, nullptr, nullptr, nullptr);
    x86_cpuid(0, &a, nullptr, nullptr, nullptr);
#if NZ_X86
    EXPECT_GE(a, 1);
    // Every processor this builds for since x86-64 (and any modern i386 host) has these.
    EXPECT_TRUE(x86_feature & kX86Mmx);
#else
    EXPECT_EQ(x86_feature, 0u);
#endif
}

// The probe every SIMD user reads agrees with the published feature word, and
// the test mask hides features without touching that word.
TEST(Probe, AgreesWithTheFeatureWordAndMasks)
{
    x86_detect();
    const unsigned all = nz_cpu_features();
    EXPECT_EQ(nz_cpu_feature_word(), x86_feature);
    EXPECT_EQ((all & kCpuSse2) != 0, (x86_feature & kX86Sse2) != 0);
    if (all & kCpuSsse3) { EXPECT_TRUE(all & kCpuSse2); }
#if defined(__x86_64__)
    EXPECT_TRUE(all & kCpuSse2);   // part of x86-64
#elif !NZ_X86
    EXPECT_EQ(all, 0u);
#endif
    EXPECT_EQ(nz_cpu_mask(~kCpuAvx2), kCpuAll);
    EXPECT_EQ(nz_cpu_features(), all & ~kCpuAvx2);
    EXPECT_FALSE(nz_cpu_has(kCpuAvx2));
    EXPECT_EQ(nz_cpu_mask(0), ~kCpuAvx2);
    EXPECT_EQ(nz_cpu_features(), 0u);
    EXPECT_EQ(nz_cpu_feature_word(), x86_feature);
    nz_cpu_mask(kCpuAll);
    EXPECT_EQ(nz_cpu_features(), all);
}

} // namespace
