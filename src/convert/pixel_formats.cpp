#include "pixel_formats.h"

#include "core/core.h"

int ibyteshift[3] = {0, 8, 16};
IRGB ishared_palette[256];

const unsigned int iexpand5[32] = {
    0, 8, 16, 24, 32, 41, 49, 57, 65, 74, 82, 90, 98, 106, 115, 123,
    131, 139, 148, 156, 164, 172, 180, 189, 197, 205, 213, 222, 230, 238, 246, 255,
};

const unsigned int iexpand6[64] = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60,
    64, 68, 72, 76, 80, 85, 89, 93, 97, 101, 105, 109, 113, 117, 121, 125,
    129, 133, 137, 141, 145, 149, 153, 157, 161, 165, 170, 174, 178, 182, 186, 190,
    194, 198, 202, 206, 210, 214, 218, 222, 226, 230, 234, 238, 242, 246, 250, 255,
};

const int iformat_index[33] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2,
    3, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 5,
};

namespace {
bool byteorder_done = false;
}

void ibyteorder_init(void)
{
    if (byteorder_done) return;
    const bool little = nz_host_little_endian();
    ibyteshift[0] = little ? 0 : 16;
    ibyteshift[1] = 8;
    ibyteshift[2] = little ? 16 : 0;
    byteorder_done = true;
}
