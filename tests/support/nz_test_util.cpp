/*
 * Fills bitmaps, flattens them for comparison and lends memory that ends at an inaccessible page.
 * Filling walks the raw buffer by pitch, while flattening follows the row pointers. A GuardedBytes
 * maps its memory once, and every placement reuses it.
 */
#include "nz_test_util.h"

#include "core/core.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#  include <windows.h>
#else
#  include <sys/mman.h>
#  include <unistd.h>
#endif

BitmapPtr::~BitmapPtr()
{
    if (p) ibitmap_release(p);
}

void nz_fill_random(IBITMAP *bmp, std::mt19937 &rng)
{
    for (int i = 0; i < bmp->pitch * bmp->h; ++i) bmp->pixel[i] = static_cast<unsigned char>(rng());
}

std::vector<unsigned char> nz_pixels(const IBITMAP *bmp)
{
    // Rounds up to whole bytes: at 15 bits, (15 + 7) / 8 gives 2 per pixel.
    const int n = bmp->w * ((bmp->bpp + 7) / 8);
    std::vector<unsigned char> out;
    out.reserve(static_cast<size_t>(n) * bmp->h);
    for (int y = 0; y < bmp->h; ++y) out.insert(out.end(), bmp->line[y], bmp->line[y] + n);
    return out;
}

GuardedBytes::GuardedBytes(size_t capacity)
{
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
#else
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
    // Whole pages, since protection works per page: 5000 bytes with 4096-byte pages give 8192.
    size_ = (capacity + page_ - 1) / page_ * page_;
#ifdef _WIN32
    void *p = VirtualAlloc(nullptr, size_ + page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    DWORD old;
    if (!p || !VirtualProtect(static_cast<char *>(p) + size_, page_, PAGE_NOACCESS, &old)) std::abort();
#else
    void *p = mmap(nullptr, size_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED || mprotect(static_cast<char *>(p) + size_, page_, PROT_NONE) != 0) std::abort();
#endif
    base_ = static_cast<unsigned char *>(p);
}

GuardedBytes::~GuardedBytes()
{
#ifdef _WIN32
    // MEM_RELEASE demands size 0 and frees the guard page too.
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, size_ + page_);
#endif
}

unsigned char *GuardedBytes::place(const std::vector<unsigned char> &bytes)
{
    if (bytes.size() > size_) std::abort();
    // The start may be unaligned, and a later call overwrites these bytes; empty input yields the
    // guard page's own address.
    unsigned char *p = base_ + size_ - bytes.size();
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    return p;
}
