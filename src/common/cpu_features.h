// The processor features that select the SIMD rows of every area, probed once.
// (The published feature word of `x86_detect` stays the x86 area's own.)
#pragma once

struct NzCpuFeatures {
    bool sse2 = false;
    bool ssse3 = false;
    bool avx2 = false;   // also needs the system to save the YMM registers
};

// Thread-safe; the probe runs on the first call.
const NzCpuFeatures &nz_cpu_features();
