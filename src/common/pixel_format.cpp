#include "pixel_format.h"

int ibyteshift[3] = {nz::kHostLittleEndian ? 0 : 16, 8, nz::kHostLittleEndian ? 16 : 0};

void ibyteorder_init(void)
{
    // The compiler's idea of the byte order is checked against memory once; the
    // shifts are written only if the two disagree, which no supported host does.
    static const bool checked = [] {
        const unsigned int probe = 0x11223344u;
        unsigned char first;
        std::memcpy(&first, &probe, 1);
        const bool little = first == 0x44;
        const int want[3] = {little ? 0 : 16, 8, little ? 16 : 0};
        if (std::memcmp(ibyteshift, want, sizeof want) != 0) std::memcpy(ibyteshift, want, sizeof want);
        return true;
    }();
    (void)checked;
}
