/* What a file's header says, read by nzpic itself: the library's readers
 * hand back a bitmap and keep the file's own depth, compression and frames
 * to themselves. Every read is bounded by the data. */
#include "nzpic.h"

#include <string.h>

/* Past the end these readers give 0, so callers can ask for a field without checking the size
   first. */
static unsigned le16(const Bytes *f, size_t at) { return at + 2 <= f->size ? f->data[at] | f->data[at + 1] << 8 : 0; }
static unsigned long le32(const Bytes *f, size_t at)
{
    return at + 4 <= f->size ? (unsigned long)le16(f, at) | (unsigned long)le16(f, at + 2) << 16 : 0;
}

/* A 12-byte header has 16-bit dimensions at 18 and 20; the longer ones have 32-bit dimensions at
   18 and 22, which moves the depth to 28. */
static void probe_bmp(const Bytes *f, Probe *p)
{
    static const char *const kCompression[] = {"none", "run-length, 8-bit", "run-length, 4-bit", "bit fields"};
    unsigned long header = le32(f, 14), compression = 0;
    if (header == 12) {
        p->variant = "OS/2 1.x, 12-byte header";
        p->width = (long)le16(f, 18);
        p->height = (long)le16(f, 20);
        p->depth = (int)le16(f, 24);
    } else {
        p->variant = header == 40 ? "Windows 3.x, 40-byte header" : "a later variant; nzanth reads 12- and 40-byte headers";
        /* Going through int keeps the sign where long has 64 bits: 0xFFFFFF9C becomes -100, not
           4294967196. */
        p->width = (long)(int)le32(f, 18);
        p->height = (long)(int)le32(f, 22);
        p->depth = (int)le16(f, 28);
        compression = le32(f, 30);
    }
    p->compression = compression < 4 ? kCompression[compression] : "unknown";
    p->has_alpha = p->depth == 32;
}

static void probe_tga(const Bytes *f, Probe *p)
{
    static const char *const kKind[] = {"no image", "colour-mapped", "true colour", "grey"};
    unsigned type;
    /* A short file keeps the defaults set by probe_picture. */
    if (f->size < 18) return;
    type = f->data[2];
    /* The low three bits give the kind and bit 3 the packing: type 10 is true colour, run-length. */
    p->variant = (type & 7) < 4 ? kKind[type & 7] : "unknown image type";
    p->compression = type & 8 ? "run-length" : "none";
    p->width = (long)le16(f, 12);
    p->height = (long)le16(f, 14);
    p->depth = f->data[16];
    /* The low four bits of byte 17 count the alpha bits per pixel; a 32-bit file may declare none. */
    p->has_alpha = p->depth == 32 && (f->data[17] & 15) != 0;
}

/* Skips data sub-blocks from `at`; returns the byte after the terminator. */
static size_t skip_blocks(const Bytes *f, size_t at)
{
    while (at < f->size && f->data[at]) at += 1 + (size_t)f->data[at];
    /* When the data runs out before a terminator this is greater than f->size, which is how
       probe_gif recognises a truncated image. A terminator in the last byte gives exactly f->size. */
    return at + 1;
}

/* Walks the blocks after the 13-byte header and global colour table, counting complete images. Any
   byte that starts neither an extension nor an image ends the walk, the trailer included. */
static void probe_gif(const Bytes *f, Probe *p)
{
    size_t at = 13;
    int delay = 0, packed;
    if (f->size < 13) return;
    memcpy(p->version, f->data, 6);
    p->version[6] = '\0';
    p->variant = p->version;
    p->compression = "LZW";
    p->width = (long)le16(f, 6);
    p->height = (long)le16(f, 8);
    packed = f->data[10];
    if (packed & 0x80) {
        p->depth = (packed & 7) + 1;
        /* Three bytes per entry: a size field of 7 means depth 8 and 3 << 8 = 768 bytes. */
        at += (size_t)3 << ((packed & 7) + 1);
    }
    while (at < f->size) {
        int c = f->data[at++];
        if (c == 0x21 && at < f->size) {
            int label = f->data[at++];
            /* The delay is held for the next image. `at` stays on the size byte, so skip_blocks
               passes over this block like any other. */
            if (label == 0xF9 && at + 5 <= f->size && f->data[at] == 4) delay = (int)le16(f, at + 2);
            at = skip_blocks(f, at);
        } else if (c == 0x2C && at + 9 <= f->size) {
            int local = f->data[at + 8];
            if (local & 0x40) p->interlaced = 1;
            at += 9;
            if (local & 0x80) {
                /* A local table sets the depth only if there is no global one and no earlier image
                   has set it. */
                if (!p->depth) p->depth = (local & 7) + 1;
                at += (size_t)3 << ((local & 7) + 1);
            }
            at = skip_blocks(f, at + 1);   /* the code size byte, then the data */
            if (at > f->size) break;       /* an image cut short is not a frame */
            /* Counting goes on after the arrays are full, so code indexing them must stop at
               NZPIC_MAX_FRAMES as well as at `frames`. */
            if (p->frames < NZPIC_MAX_FRAMES) {
                p->delays[p->frames] = delay;
                p->frame_end[p->frames] = at;
            }
            ++p->frames;
            /* A delay applies to one image; the next without its own control block gets 0. */
            delay = 0;
        } else {
            break;
        }
    }
}

static unsigned long be32(const Bytes *f, size_t at)
{
    return at + 4 <= f->size ? (unsigned long)f->data[at] << 24 | (unsigned long)f->data[at + 1] << 16 |
                                   (unsigned long)f->data[at + 2] << 8 | f->data[at + 3]
                             : 0;
}

static void probe_png(const Bytes *f, Probe *p)
{
    static const char *const kKind[] = {"greyscale", "?", "truecolour", "indexed", "greyscale with alpha", "?",
                                        "truecolour with alpha"};
    static const int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    size_t at = 8;
    int colour;
    /* The 8-byte signature and the complete IHDR chunk take 33 bytes, so the direct reads below
       stay inside the data. */
    if (f->size < 33) return;
    colour = f->data[25];
    p->variant = colour < 7 ? kKind[colour] : "?";
    p->compression = "deflate";
    p->width = (long)be32(f, 16);
    p->height = (long)be32(f, 20);
    /* Bits per sample times channels: 8-bit truecolour with alpha gives 8 * 4 = 32. */
    p->depth = f->data[24] * (colour < 7 ? kChannels[colour] : 0);
    p->interlaced = f->data[28] == 1;
    p->has_alpha = colour == 4 || colour == 6;
    /* a tRNS chunk before the image data adds transparency */
    while (at + 8 <= f->size) {
        const unsigned long n = be32(f, at);
        if (!memcmp(f->data + at + 4, "tRNS", 4)) p->has_alpha = 1;
        /* Refusing a length beyond the file size also keeps the addition below from wrapping
           round. */
        if (!memcmp(f->data + at + 4, "IDAT", 4) || n > f->size) break;
        /* The 12 bytes are the chunk's length, type and checksum, which its length field leaves
           out. */
        at += 12 + n;
    }
}

/* Reports no failure: what can't be read stays at its default. load_picture checks these
   dimensions against the pixel limit before the library decodes anything. */
void probe_picture(const Bytes *file, Probe *p)
{
    memset(p, 0, sizeof *p);
    p->format = format_of_data(file->data, file->size);
    p->variant = "";
    p->compression = "none";
    p->frames = 1;
    if (p->format == FMT_BMP) probe_bmp(file, p);
    else if (p->format == FMT_TGA) probe_tga(file, p);
    else if (p->format == FMT_PNG) probe_png(file, p);
    else if (p->format == FMT_GIF) {
        /* Images are counted from zero here, so a GIF cut off within its first image reports no
           frames. */
        p->frames = 0;
        probe_gif(file, p);
    }
}
