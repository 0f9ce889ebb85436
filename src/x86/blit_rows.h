// Row helpers shared by the accelerated copies.
#pragma once

#include <cstdint>
#include <cstring>

// Rows that share bytes go through the built-in routines, whose forward order
// defines the result; the wide copies are only used where no byte is shared.
inline bool x86_rows_overlap(const unsigned char *a, const unsigned char *b, int n)
{
    const auto pa = reinterpret_cast<std::uintptr_t>(a);
    const auto pb = reinterpret_cast<std::uintptr_t>(b);
    return pa < pb + static_cast<unsigned>(n) && pb < pa + static_cast<unsigned>(n);
}

template <int PB>
inline std::uint32_t x86_load_pixel(const unsigned char *p)
{
    if (PB == 1) return *p;
    if (PB == 2) { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The key as the keyed routines compare it, for 1-, 2- and 4-byte pixels.
template <int PB>
inline std::uint32_t x86_pixel_key(std::uint32_t mask)
{
    return PB == 1 ? (mask & 0xFFu) : PB == 2 ? (mask & 0xFFFFu) : mask;
}

// The pixels after the last whole block, one by one.
template <int PB>
inline void x86_keyed_tail(unsigned char *d, const unsigned char *s, int n, std::uint32_t key)
{
    for (int x = 0; x < n; ++x, d += PB, s += PB)
        if (x86_load_pixel<PB>(s) != key) std::memcpy(d, s, PB);
}
