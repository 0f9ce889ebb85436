/*
 * Keeps the table of routines that drawing and allocation call through. ibitmap_funcset replaces
 * one entry at a time and ibitmap_funcget reads the drawing entries back, while a constant table
 * of built-ins stays unchanged as the source for restoring them.
 */
#include "slots.h"

#include "common/assert_report.h"

#include <cstdlib>

namespace {

// Wrappers give the C allocator the calling convention the slots are declared with.
void *NZ_CDECL standard_malloc(size_t size) { return std::malloc(size); }
void NZ_CDECL standard_free(void *block) { std::free(block); }

const RoutineSlots kBuiltin = {
    iblit_generic, iblit_mask_generic, iblit_flip_generic, ifill_generic,
    standard_malloc, standard_free,
};

} // namespace

RoutineSlots nz_slots = kBuiltin;

void *nz_slot_malloc(size_t size) { return nz_slots.malloc_fn(size); }
// Uses the routine set at the time of the call, so a block must be freed while the partner of its
// allocator is in place.
void nz_slot_free(void *block) { nz_slots.free_fn(block); }

NZ_API int NZ_CDECL ibitmap_funcset(int type, void *fn)
{
    // The cast turns a negative type into a large value, so one comparison covers both ends of 0
    // to 5.
    NZ_REQUIRE(static_cast<unsigned>(type) <= 5, "0", NZ_AREA_IBITMAPM, 0);
    switch (type) {
    // A null fn puts the built-in routine back, here and in the other slots.
    case IBITMAP_SLOT_BLIT: nz_slots.blit = fn ? reinterpret_cast<iblit_proc>(fn) : kBuiltin.blit; break;
    case IBITMAP_SLOT_MASK: nz_slots.mask = fn ? reinterpret_cast<iblit_mask_proc>(fn) : kBuiltin.mask; break;
    case IBITMAP_SLOT_FLIP: nz_slots.flip = fn ? reinterpret_cast<iblit_flip_proc>(fn) : kBuiltin.flip; break;
    case IBITMAP_SLOT_FILL: nz_slots.fill = fn ? reinterpret_cast<ifill_proc>(fn) : kBuiltin.fill; break;
    case IBITMAP_SLOT_MALLOC: nz_slots.malloc_fn = fn ? reinterpret_cast<imalloc_proc>(fn) : kBuiltin.malloc_fn; break;
    case IBITMAP_SLOT_FREE: nz_slots.free_fn = fn ? reinterpret_cast<ifree_proc>(fn) : kBuiltin.free_fn; break;
    }
    return 0;
}

NZ_API void *NZ_CDECL ibitmap_funcget(int type, int builtin)
{
    const RoutineSlots &s = builtin ? kBuiltin : nz_slots;
    switch (type) {
    case IBITMAP_SLOT_BLIT: return reinterpret_cast<void *>(s.blit);
    case IBITMAP_SLOT_MASK: return reinterpret_cast<void *>(s.mask);
    case IBITMAP_SLOT_FLIP: return reinterpret_cast<void *>(s.flip);
    case IBITMAP_SLOT_FILL: return reinterpret_cast<void *>(s.fill);
    default: return nullptr;   // the memory slots cannot be read back
    }
}
