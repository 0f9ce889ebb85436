// The allocation slot of the fuzz harnesses: pictures the formats allow can be
// huge, so blocks above the cap are refused the way an out-of-memory host would.
#pragma once

void nz_fuzz_install_alloc_cap();
