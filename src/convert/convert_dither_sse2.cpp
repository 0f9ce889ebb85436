// The dither's rows for 8-bit destinations by SSE2 lanes. On i386 this file
// alone is built with SSE2 and called only where the processor has it.
#include "dither_rows.h"

#if !defined(__SSE2__)
#error "built with SSE2"
#endif

void nz::dither_to_8_sse2(const Span &span, const IRGB *pal, const DitherParams &p, int dither, unsigned char *work,
                          int rowbytes, unsigned threads)
{
    dither_to_8<true>(span, pal, p, dither, work, rowbytes, threads);
}
