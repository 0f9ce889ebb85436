// Calling-convention and visibility markers shared by every area.
#pragma once

#include "nzanth.h"

// Every routine a host can fetch, and every callback the platform calls, may be
// entered on a 4-byte-aligned stack by 32-bit hosts built with other compilers.
#if (defined(__i386__) || defined(_M_IX86)) && defined(__GNUC__)
#  define NZ_REALIGN __attribute__((force_align_arg_pointer))
#else
#  define NZ_REALIGN
#endif

// A routine of the entry table: C linkage, cdecl, realigned stack.
#define NZ_API extern "C" NZ_REALIGN
