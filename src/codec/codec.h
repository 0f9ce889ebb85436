// Byte streams, pixel access by depth, the BMP, TGA and GIF codecs and the
// picture loading front end.
#pragma once

#include "common/abi.h"

#include <cstddef>

#define NZ_AREA_IPICTURE "ipicture"

// ---- streams: entry-table routines -----------------------------------------------

NZ_API int NZ_CDECL is_init_mem(ISTREAM *stream, void *data, int size);
NZ_API int NZ_CDECL is_open_file(ISTREAM *stream, const char *filename, const char *mode);
NZ_API int NZ_CDECL is_close_file(ISTREAM *stream);

// ---- streams: byte primitives ------------------------------------------------------

int is_getc(ISTREAM *stream);
int is_putc(ISTREAM *stream, int c);
int is_ungetc(ISTREAM *stream, int c);
int is_read(ISTREAM *stream, void *buffer, int length);
int is_write(ISTREAM *stream, const void *buffer, int length);
int is_read16le(ISTREAM *stream);
int is_read32le(ISTREAM *stream);
int is_read16be(ISTREAM *stream);
int is_read32be(ISTREAM *stream);
int is_write16le(ISTREAM *stream, int value);
int is_write32le(ISTREAM *stream, int value);
void is_skip(ISTREAM *stream, int n);

// ---- streams: bulk helpers of the codecs --------------------------------------------
// The library's own memory and file streams move blocks at once; host streams
// are driven byte by byte. Either way the bytes consumed, `count` and the
// push-back end exactly as byte-by-byte reading would leave them.

// True for a memory or file stream set up by is_init_mem / is_open_file.
bool nz_stream_is_own(const ISTREAM *stream);

// Fills `n` bytes in reads of `unit` bytes (1, 2 or 4) made like is_getc,
// is_read16le or is_read32le: a unit that fails reads as all 0xFF bytes, and
// bytes after a failed byte of the same unit are not read. `n` is a multiple of `unit`.
void nz_read_units(ISTREAM *stream, unsigned char *buf, int n, int unit);

// Skips up to `n` bytes, stopping at the first byte that cannot be read.
// Returns false when the stream ended before `n` bytes.
bool nz_skip_until_end(ISTREAM *stream, long long n);

// Own memory streams: hands out up to `n` bytes in place (no copy) and
// advances past them; other streams copy into `scratch`. Returns the bytes
// available (stops at the first failure) and sets `*out` to them.
int nz_read_view(ISTREAM *stream, unsigned char *scratch, int n, const unsigned char **out);

// True when an own stream has nothing left to deliver: every further read fails,
// so a reader knows the rest of its picture without reading on.
bool nz_stream_exhausted(const ISTREAM *stream);

// Gives back the last `n` bytes read from an own stream, as if they had
// never been taken (used when a decoder read a block ahead and stops early).
void nz_stream_giveback(ISTREAM *stream, int n);

// Writes that remember the first failure, so an encoder checks once at the
// end; after a failure nothing more is written.
class ByteSink {
public:
    explicit ByteSink(ISTREAM *stream) : s_(stream) {}
    void put(int c)
    {
        if (ok_ && is_putc(s_, c) < 0) ok_ = false;
    }
    void write(const void *bytes, int n)
    {
        if (ok_ && n > 0 && is_write(s_, bytes, n) != n) ok_ = false;
    }
    void put16(int v)
    {
        put(v & 0xFF);
        put((v >> 8) & 0xFF);
    }
    void fail() { ok_ = false; }
    bool ok() const { return ok_; }
    int result() const { return ok_ ? 0 : -1; }

private:
    ISTREAM *s_;
    bool ok_ = true;
};

// A decoder's new picture, every pixel of which it is about to write:
// ibitmap_create, with the pages of a large one made present at once.
IBITMAP *nz_picture_create(int w, int h, int bpp);

// A file format's writer: `refuses` tells, before any file is opened, whether
// the format cannot hold the bitmap; `write` then writes it to a stream with
// 0, or -1 when a write or an allocation failed.
struct NzEncoder {
    bool (*refuses)(const IBITMAP *bmp);
    int (*write)(ISTREAM *stream, const IBITMAP *bmp, const IRGB *palette);
};

// Writes `bmp` into `filename` with `encoder`: -1 (with no file opened) when
// the bitmap is refused or the file cannot be opened, -1 when any byte did not
// reach the file (the incomplete file is then removed if it is a regular file;
// devices, pipes and the like are never removed), 0 when all of it was written.
int nz_save_file(const char *filename, const IBITMAP *bmp, const IRGB *palette, const NzEncoder &encoder);

// File streams: what the open handle is (only a regular file may be removed
// after a failed write), the close of a written file (false when any buffered
// byte could not be written), and the removal of the file the handle held —
// the file itself, also when the name is a link to it.
struct NzWrittenFile {
    bool regular = false;
    unsigned long long device = 0, inode = 0;
};
NzWrittenFile nz_written_file(const ISTREAM *stream);
bool nz_close_written_file(ISTREAM *stream);
void nz_remove_written_file(const char *filename, const NzWrittenFile &file);

// ---- pixel access by depth ------------------------------------------------------------

unsigned int iget_pixel8(const IBITMAP *bmp, int x, int y);
unsigned int iget_pixel16(const IBITMAP *bmp, int x, int y);
unsigned int iget_pixel24(const IBITMAP *bmp, int x, int y);
unsigned int iget_pixel32(const IBITMAP *bmp, int x, int y);
unsigned int iput_pixel8(IBITMAP *bmp, int x, int y, unsigned int value);
unsigned int iput_pixel16(IBITMAP *bmp, int x, int y, unsigned int value);
unsigned int iput_pixel24(IBITMAP *bmp, int x, int y, unsigned int value);
unsigned int iput_pixel32(IBITMAP *bmp, int x, int y, unsigned int value);
unsigned int iget_pixel(const IBITMAP *bmp, int x, int y);

// ---- BMP ------------------------------------------------------------------------------

IBITMAP *iload_bmp(ISTREAM *stream, IRGB *palette);
int isave_bmp(ISTREAM *stream, const IBITMAP *bmp, const IRGB *palette);
NZ_API int NZ_CDECL isave_bmp_file(const char *filename, const IBITMAP *bmp, const IRGB *palette);

// ---- TGA ------------------------------------------------------------------------------

IBITMAP *iload_tga(ISTREAM *stream, IRGB *palette);
int isave_tga(ISTREAM *stream, const IBITMAP *bmp, const IRGB *palette);
NZ_API int NZ_CDECL isave_tga_file(const char *filename, const IBITMAP *bmp, const IRGB *palette);

// ---- GIF ------------------------------------------------------------------------------

IBITMAP *iload_gif(ISTREAM *stream, IRGB *palette);
int isave_gif(ISTREAM *stream, const IBITMAP *bmp, const IRGB *palette);
NZ_API int NZ_CDECL isave_gif_file(const char *filename, const IBITMAP *bmp, const IRGB *palette);

// ---- loading front end -----------------------------------------------------------------

NZ_API IBITMAP *NZ_CDECL iload_picture(ISTREAM *stream, IRGB *palette);
NZ_API IBITMAP *NZ_CDECL ipic_load_file(const char *filename, long offset, IRGB *palette);
NZ_API IBITMAP *NZ_CDECL ipic_load_mem(const void *data, int size, IRGB *palette);
NZ_API IBITMAP *NZ_CDECL ipic_convert(const IBITMAP *bmp, int bpp, const IRGB *palette);
