// Fixtures, host streams and pixel comparison for the picture tests.
#pragma once

#include "nzanth.h"
#include "nz_test_util.h"

#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

Bytes nz_read_file(const std::string &path);
void nz_write_file(const std::string &path, const Bytes &data);
std::string nz_fixture(const std::string &name);   // path of a committed fixture

// The 8-bit components (r, g, b, a) of pixel (x, y), through `pal` for 8-bit bitmaps.
struct Rgba {
    int r, g, b, a;
};
Rgba nz_pixel_rgba(const IBITMAP *bmp, const IRGB *pal, int x, int y);

// A stream the host builds itself: its callbacks read a vector byte by byte.
struct HostStream {
    ISTREAM s{};
    Bytes bytes;
    size_t next = 0;
    int calls = 0;   // readbyte calls
    explicit HostStream(Bytes b);
    HostStream(const HostStream &) = delete;
    HostStream &operator=(const HostStream &) = delete;
};

// Little helpers that build byte fixtures.
void nz_put16(Bytes &b, int v);
void nz_put32(Bytes &b, unsigned v);

// Compares every pixel of `bmp` (through `pal`) with the committed reference
// RGBA `<name>.rgba` that ImageMagick decoded. 15- and 16-bit pixels are
// compared at their own precision; alpha only when `alpha` is set. Files whose
// channels hold other than 8 bits (`colour_bits`, `alpha_bits`) are compared
// at that precision: ImageMagick widens them by shifting, the reader exactly.
void nz_expect_matches_reference(const IBITMAP *bmp, const IRGB *pal, const std::string &name, bool alpha,
        int colour_bits = 8, int alpha_bits = 8);

// ipic_load_mem over the whole of `b`.
IBITMAP *nz_load(const Bytes &b, IRGB *pal);

// A committed fixture, the depth it loads as and whether its alpha is compared.
struct FixtureCase {
    const char *name;
    int bpp;
    bool alpha;
    int colour_bits = 8, alpha_bits = 8;   // bits per channel in the file
};
// Loads <name><ext> with `pal`, checks the depth and compares every pixel with the reference.
void nz_check_fixture(const FixtureCase &c, const char *ext, IRGB *pal);
