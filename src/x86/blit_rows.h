// Row helpers shared by the accelerated copies.
#pragma once

#include "common/pixel_format.h"

#include <cstring>

// The pixels after the last whole block, one by one.
template <int PB>
inline void x86_keyed_tail(unsigned char *d, const unsigned char *s, int n, std::uint32_t key)
{
    const nz::Store<PB> px;
    for (int x = 0; x < n; ++x, d += PB, s += PB)
        if (px.load(s) != key) std::memcpy(d, s, PB);
}
