// Small helpers shared by the test suites.
#pragma once

#include "nzanth.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// A bitmap released at scope end.
struct BitmapPtr {
    IBITMAP *p = nullptr;
    explicit BitmapPtr(IBITMAP *b) : p(b) {}
    BitmapPtr(const BitmapPtr &) = delete;
    BitmapPtr &operator=(const BitmapPtr &) = delete;
    ~BitmapPtr();
    IBITMAP *operator->() const { return p; }
    IBITMAP *get() const { return p; }
};

// Fills every byte of the bitmap's buffer (padding included) from `rng`.
void nz_fill_random(IBITMAP *bmp, std::mt19937 &rng);

// The bytes of the pixel area of a bitmap, row by row, without padding.
std::vector<unsigned char> nz_pixels(const IBITMAP *bmp);

// Memory followed by a page that faults on any access: bytes placed at its end
// make a routine that reads or writes one byte past them stop at once.
class GuardedBytes {
public:
    explicit GuardedBytes(size_t capacity);
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;
    ~GuardedBytes();
    // `bytes` (at most the capacity) copied to end at the guard page; their place.
    unsigned char *place(const std::vector<unsigned char> &bytes);

private:
    unsigned char *base_ = nullptr;
    size_t size_ = 0;   // up to the guard page
    size_t page_ = 0;
};
