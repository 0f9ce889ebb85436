// The process-wide routine and memory slots.
#pragma once

#include "core.h"

struct RoutineSlots {
    iblit_proc blit;
    iblit_mask_proc mask;
    iblit_flip_proc flip;
    ifill_proc fill;
    imalloc_proc malloc_fn;
    ifree_proc free_fn;
};

extern RoutineSlots nz_slots;
