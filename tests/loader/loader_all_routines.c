/* Loads the built library through nzanth_loader.h (compiled as C) and checks
 * that every row of the entry table yields its own non-null routine. Where the
 * library is incomplete it lists every missing name, not just the first. */
#include "nzanth_loader.h"

#include <stdio.h>

int main(int argc, char **argv)
{
    nz_library lib;
    void *seen[NZ_ROUTINE_COUNT];
    int row, other, failures = 0;
    const char *path = argc > 1 ? argv[1] : "nzanth.dll";

    if (nz_load_library(&lib, path) != 0) {
        void *handle = nz_loader_open(path);
        nz_zodiru_rozuru_fn lookup = handle ? nz_loader_export(handle) : NULL;
        fprintf(stderr, "%s\n", lib.error);
        if (lookup) {
            fprintf(stderr, "missing:");
            for (row = 0; row < NZ_ROUTINE_COUNT; ++row)
                if (!lookup(nz_routine_name(row))) fprintf(stderr, " %s", nz_routine_name(row)), ++failures;
            fprintf(stderr, "\n%d of %d routines missing\n", failures, NZ_ROUTINE_COUNT);
        }
        nz_loader_close(handle);
        return 1;
    }

    row = 0;
#define RECORD(type, name, fn) memcpy(&seen[row], &lib.name, sizeof seen[row]); ++row;
    NZ_ROUTINES(RECORD)
#undef RECORD
    for (row = 0; row < NZ_ROUTINE_COUNT; ++row) {
        if (seen[row] != lib.zodiru_rozuru(nz_routine_name(row))) {
            fprintf(stderr, "%s: the record holds another routine than the lookup\n", nz_routine_name(row));
            ++failures;
        }
        for (other = 0; other < row; ++other)
            if (seen[row] == seen[other]) {
                fprintf(stderr, "%s and %s are the same routine\n", nz_routine_name(other), nz_routine_name(row));
                ++failures;
            }
    }
    nz_unload_library(&lib);
    if (failures) return 1;
    printf("%d routines, all present and distinct\n", NZ_ROUTINE_COUNT);
    return 0;
}
