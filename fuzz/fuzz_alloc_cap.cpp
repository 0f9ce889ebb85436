/*
 * Puts a malloc and free pair over the C heap into the library's slots, once per process however
 * often it is called; a request of exactly 32 MiB still passes.
 */
#include "fuzz_alloc_cap.h"

#include "core/core.h"

#include <cstdlib>

namespace {

constexpr size_t kCap = 32u << 20;   // keeps runs fast; the library itself sets no cap

void *NZ_CDECL capped_malloc(size_t size) { return size > kCap ? nullptr : std::malloc(size); }
void NZ_CDECL capped_free(void *block) { std::free(block); }

} // namespace

void nz_fuzz_install_alloc_cap()
{
    static bool done = false;
    if (done) return;
    ibitmap_funcset(IBITMAP_SLOT_MALLOC, reinterpret_cast<void *>(capped_malloc));
    ibitmap_funcset(IBITMAP_SLOT_FREE, reinterpret_cast<void *>(capped_free));
    done = true;
}
