/*
 * Gives the codecs byte, block and integer I/O over an `ISTREAM`, backed by a caller's memory
 * block or a stdio file. `is_init_mem` or `is_open_file` installs the callbacks and sets `state`:
 * 0 for memory, 1 for an open file, -1 for a file stream that must not be used. Streams that still
 * carry these callbacks in the matching state take bulk paths with memcpy, fread and fwrite;
 * others go through their callbacks a byte at a time. Reads deliver the one-byte push-back in
 * `unget` before the source's next byte. The closing functions let a save check that its file was
 * written whole and remove it if not.
 */
#include "codec.h"

#include "common/assert_report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Bytes a memory stream can still deliver or accept. pos < 0 is refused too:
// a host that moved pos there must not read before the block; and a stream
// over no block at all holds nothing, whatever its size says.
int mem_left(const ISTREAM *s) { return !s->data || s->pos < 0 || s->pos >= s->size ? 0 : s->size - s->pos; }

// Fails without moving `pos`, so a read at the end keeps failing. `count` is left to `is_getc`,
// which would otherwise count the byte twice.
NZ_REALIGN int NZ_CDECL mem_readbyte(ISTREAM *s)
{
    if (s->state != 0 || mem_left(s) == 0) return -1;
    // Reading as unsigned char keeps a 0xFF byte at 255, apart from the -1 of failure.
    return static_cast<const unsigned char *>(s->data)[s->pos++];
}

NZ_REALIGN int NZ_CDECL mem_writebyte(ISTREAM *s, int c)
{
    if (s->state != 0 || mem_left(s) == 0) return -1;
    static_cast<unsigned char *>(s->data)[s->pos++] = static_cast<unsigned char>(c);
    return c;
}

NZ_REALIGN int NZ_CDECL file_readbyte(ISTREAM *s)
{
    if (s->state != 1) return -1;
    return std::fgetc(static_cast<std::FILE *>(s->data));
}

NZ_REALIGN int NZ_CDECL file_writebyte(ISTREAM *s, int c)
{
    if (s->state != 1) return -1;
    return std::fputc(c, static_cast<std::FILE *>(s->data));
}

// The callback and the state must both match: a host that put in its own `readbyte` keeps being
// called for each byte, and a file in state -1 never reaches fread.
bool is_own_mem(const ISTREAM *s) { return s->readbyte == mem_readbyte && s->state == 0; }
bool is_own_file(const ISTREAM *s) { return s->readbyte == file_readbyte && s->state == 1; }

// Reads up to `n` bytes from an own stream without the push-back; stops at the
// first byte that cannot be read, as the per-byte callback would.
int own_bulk_read(ISTREAM *s, unsigned char *buf, int n)
{
    int got;
    if (is_own_mem(s)) {
        // With size 10, pos 7 and n 8, mem_left is 3, so 3 bytes are copied and pos stops at 10.
        got = n < mem_left(s) ? n : mem_left(s);
        if (got > 0) std::memcpy(buf, static_cast<const unsigned char *>(s->data) + s->pos, static_cast<size_t>(got));
        s->pos += got;
    } else {
        got = static_cast<int>(std::fread(buf, 1, static_cast<size_t>(n), static_cast<std::FILE *>(s->data)));
    }
    s->count += got;
    return got;
}

// Takes a pending pushed-back byte into `buf`; returns 1 if there was one.
int take_unget(ISTREAM *s, unsigned char *buf)
{
    if (s->unget < 0) return 0;
    buf[0] = static_cast<unsigned char>(s->unget);
    s->unget = -1;
    return 1;
}

} // namespace

// The block is borrowed, not copied: it must outlive the stream, and `is_close_file` refuses a
// stream in state 0. A size of 0 or less gives a stream that is at its end from the start.
NZ_API int NZ_CDECL is_init_mem(ISTREAM *stream, void *data, int size)
{
    NZ_REQUIRE(stream, "stream", NZ_AREA_IPICTURE, -1);
    stream->readbyte = mem_readbyte;
    stream->writebyte = mem_writebyte;
    stream->state = 0;
    stream->pos = 0;
    stream->size = size;
    stream->reserved1 = 0;
    stream->reserved2 = 0;
    stream->unget = -1;
    stream->data = data;
    return 0;
}

NZ_API int NZ_CDECL is_open_file(ISTREAM *stream, const char *filename, const char *mode)
{
    NZ_REQUIRE(stream, "stream", NZ_AREA_IPICTURE, -1);
    stream->state = -1;
    stream->data = filename && mode ? std::fopen(filename, mode) : nullptr;
    // The file callbacks go in even when the open fails: they refuse a stream
    // in state -1, so the record never calls through whatever it held before.
    stream->readbyte = file_readbyte;
    stream->writebyte = file_writebyte;
    stream->unget = -1;
    if (!stream->data) return -1;
    stream->state = 1;
    stream->reserved1 = 0;
    stream->reserved2 = 0;
    return 0;
}

NZ_API int NZ_CDECL is_close_file(ISTREAM *stream)
{
    NZ_REQUIRE(stream, "stream", NZ_AREA_IPICTURE, -1);
    if (stream->state != 1) return -1;
    std::fclose(static_cast<std::FILE *>(stream->data));
    return 0;
}

// A pushed-back byte was counted when it was first read, so handing it out again leaves `count`
// alone. `count` thus follows the bytes taken from the source.
int is_getc(ISTREAM *stream)
{
    if (stream->unget >= 0) {
        const int c = stream->unget;
        stream->unget = -1;
        return c;
    }
    const int c = stream->readbyte(stream);
    if (c >= 0) ++stream->count;
    return c;
}

int is_putc(ISTREAM *stream, int c)
{
    const int r = stream->writebyte(stream, c);
    if (r >= 0) ++stream->count;
    return r;
}

// There is a single slot, so a second push-back before the next read is refused. Pushing back the
// -1 of a failed read is harmless, since -1 also marks the slot as empty.
int is_ungetc(ISTREAM *stream, int c)
{
    if (stream->unget >= 0) return -1;
    stream->unget = c;
    return c;
}

// Returns a short count when the stream ends part way and -1, not 0, when nothing could be read,
// so callers compare the result with `length`.
int is_read(ISTREAM *stream, void *buffer, int length)
{
    if (length <= 0) return -1;
    auto *buf = static_cast<unsigned char *>(buffer);
    int n = 0;
    if (nz_stream_is_own(stream)) {
        n = take_unget(stream, buf);
        n += own_bulk_read(stream, buf + n, length - n);
    } else {
        for (; n < length; ++n) {
            const int c = is_getc(stream);
            if (c < 0) break;
            buf[n] = static_cast<unsigned char>(c);
        }
    }
    return n > 0 ? n : -1;
}

// Like `is_read`, returns a short count when the target fills up and -1 when no byte went out.
int is_write(ISTREAM *stream, const void *buffer, int length)
{
    if (length <= 0) return -1;
    const auto *buf = static_cast<const unsigned char *>(buffer);
    int n = 0;
    // Tests `writebyte` itself, because the own-stream helpers look only at `readbyte` and a host
    // may replace one callback without the other.
    if (stream->writebyte == mem_writebyte && stream->state == 0) {
        n = length < mem_left(stream) ? length : mem_left(stream);
        if (n > 0) std::memcpy(static_cast<unsigned char *>(stream->data) + stream->pos, buf, static_cast<size_t>(n));
        stream->pos += n;
        stream->count += n;
    } else if (stream->writebyte == file_writebyte && stream->state == 1) {
        n = static_cast<int>(std::fwrite(buf, 1, static_cast<size_t>(length), static_cast<std::FILE *>(stream->data)));
        stream->count += n;
    } else {
        for (; n < length; ++n)
            if (is_putc(stream, buf[n]) < 0) break;
    }
    return n > 0 ? n : -1;
}

// Bytes 34 12 (hex) give 0x1234. Results lie in 0 to 65535, so -1 is unambiguous; when only the
// second byte is missing, the first stays consumed.
int is_read16le(ISTREAM *stream)
{
    const int b0 = is_getc(stream);
    if (b0 < 0) return -1;
    const int b1 = is_getc(stream);
    if (b1 < 0) return -1;
    return b0 | b1 << 8;
}

int is_read16be(ISTREAM *stream)
{
    const int b0 = is_getc(stream);
    if (b0 < 0) return -1;
    const int b1 = is_getc(stream);
    if (b1 < 0) return -1;
    return b0 << 8 | b1;
}

namespace {

// Four bytes in file order, or false at the first that cannot be read.
bool read4(ISTREAM *stream, unsigned int b[4])
{
    for (int i = 0; i < 4; ++i) {
        const int c = is_getc(stream);
        if (c < 0) return false;
        b[i] = static_cast<unsigned int>(c);
    }
    return true;
}

} // namespace

// Four 0xFF bytes also give -1, so the result alone does not tell them from a failed read. The
// bytes are held unsigned so that the shift by 24 cannot overflow a signed int.
int is_read32le(ISTREAM *stream)
{
    unsigned int b[4];
    if (!read4(stream, b)) return -1;
    return static_cast<int>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
}

int is_read32be(ISTREAM *stream)
{
    unsigned int b[4];
    if (!read4(stream, b)) return -1;
    return static_cast<int>(b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]);
}

int is_write16le(ISTREAM *stream, int value)
{
    if (is_putc(stream, value & 0xFF) < 0) return -1;
    if (is_putc(stream, (value >> 8) & 0xFF) < 0) return -1;
    return value;
}

// Lowest byte first: 0x12345678 goes out as 78 56 34 12 (hex). Bytes written before a failure stay
// in the stream.
int is_write32le(ISTREAM *stream, int value)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (is_putc(stream, (value >> shift) & 0xFF) < 0) return -1;
    return value;
}

void is_skip(ISTREAM *stream, int n)
{
    if (n <= 0) return;
    if (!nz_stream_is_own(stream)) {
        // A host's callback may fail once and deliver again later, so all `n` reads are made,
        // where `nz_skip_until_end` would stop at the first failure.
        for (int i = 0; i < n; ++i) is_getc(stream);
        return;
    }
    // Every read after the end fails too, so skipping in bulk consumes the same bytes.
    nz_skip_until_end(stream, n);
}

bool nz_stream_is_own(const ISTREAM *stream) { return is_own_mem(stream) || is_own_file(stream); }

// Fills all `n` bytes whatever the stream yields, so callers need no error path. `n` must be a
// multiple of `unit`, since the callback path fills whole units.
void nz_read_units(ISTREAM *stream, unsigned char *buf, int n, int unit)
{
    if (nz_stream_is_own(stream)) {
        // An own stream that fails once fails for good, so the first failing unit
        // and all after it read as 0xFF.
        int got = take_unget(stream, buf);
        got += own_bulk_read(stream, buf + got, n - got);
        if (got < n) {
            // A unit cut short counts as missing: with n 8, unit 2 and 5 bytes read, got drops to
            // 4 and bytes 4 to 7 become 0xFF.
            got -= got % unit;
            std::memset(buf + got, 0xFF, static_cast<size_t>(n - got));
        }
        return;
    }
    // A failed unit does not end the loop; the next one asks the callback again.
    for (int i = 0; i < n; i += unit) {
        for (int k = 0; k < unit; ++k) {
            const int c = is_getc(stream);
            if (c < 0) {
                std::memset(buf + i, 0xFF, static_cast<size_t>(unit));
                break;
            }
            buf[i + k] = static_cast<unsigned char>(c);
        }
    }
}

// True only when all `n` bytes were there to skip.
bool nz_skip_until_end(ISTREAM *stream, long long n)
{
    if (n <= 0) return true;
    if (!nz_stream_is_own(stream)) {
        for (; n > 0; --n)
            if (is_getc(stream) < 0) return false;
        return true;
    }
    unsigned char scratch[1];
    n -= take_unget(stream, scratch);
    if (is_own_mem(stream)) {
        const int step = n < mem_left(stream) ? static_cast<int>(n) : mem_left(stream);
        stream->pos += step;
        stream->count += step;
        return step == n;
    }
    // Files are read through rather than seeked, because fseek can move past the end without
    // reporting it.
    unsigned char chunk[4096];
    while (n > 0) {
        const int want = n < static_cast<long long>(sizeof chunk) ? static_cast<int>(n) : static_cast<int>(sizeof chunk);
        const int got = own_bulk_read(stream, chunk, want);
        n -= got;
        if (got < want) return false;
    }
    return true;
}

// Avoids a copy for memory streams: `*out` then points into the caller's block and is valid only
// as long as that is. With a push-back pending, or on other streams, the bytes are gathered in
// `scratch`, which needs room for `n`. Returns 0, not -1, when nothing is left.
int nz_read_view(ISTREAM *stream, unsigned char *scratch, int n, const unsigned char **out)
{
    if (n <= 0) {
        *out = scratch;
        return 0;
    }
    if (is_own_mem(stream) && stream->unget < 0) {
        const int got = n < mem_left(stream) ? n : mem_left(stream);
        *out = got > 0 ? static_cast<const unsigned char *>(stream->data) + stream->pos : scratch;
        stream->pos += got;
        stream->count += got;
        return got;
    }
    *out = scratch;
    const int got = is_read(stream, scratch, n);
    return got > 0 ? got : 0;
}

// feof turns true only after a read has run into the end, so a file read exactly to its last byte
// is not yet reported as exhausted. Host streams never are, as their callbacks may still deliver.
bool nz_stream_exhausted(const ISTREAM *stream)
{
    if (stream->unget >= 0) return false;
    if (is_own_mem(stream)) return mem_left(stream) == 0;
    return is_own_file(stream) && std::feof(static_cast<std::FILE *>(stream->data));
}

// Steps back over bytes just read, so `n` must not exceed what was taken from the source; `pos` is
// not checked here. On a host's stream it does nothing.
void nz_stream_giveback(ISTREAM *stream, int n)
{
    if (n <= 0) return;
    if (is_own_mem(stream)) {
        stream->pos -= n;
        stream->count -= n;
    } else if (is_own_file(stream)) {
        std::fseek(static_cast<std::FILE *>(stream->data), -static_cast<long>(n), SEEK_CUR);
        stream->count -= n;
    }
}

// Must be called while the file is open, as it asks the handle and not the name. Device and inode
// let `nz_remove_written_file` recognise the same file later.
NzWrittenFile nz_written_file(const ISTREAM *stream)
{
    NzWrittenFile file;
    if (!is_own_file(stream)) return file;
    auto *f = static_cast<std::FILE *>(stream->data);
#ifdef _WIN32
    struct _stat st;
    file.regular = _fstat(_fileno(f), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
        file.regular = true;
        file.device = static_cast<unsigned long long>(st.st_dev);
        file.inode = static_cast<unsigned long long>(st.st_ino);
    }
#endif
    return file;
}

void nz_remove_written_file(const char *filename, const NzWrittenFile &file)
{
    // Devices, pipes and the like are never removed.
    if (!file.regular) return;
#ifdef _WIN32
    std::remove(filename);
#else
    // Through a link, the incomplete file is the link's target: remove that,
    // and only if it is still the file that was written.
    char *real = realpath(filename, nullptr);
    if (!real) return;
    struct stat st;
    if (stat(real, &st) == 0 && S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_dev) == file.device &&
        static_cast<unsigned long long>(st.st_ino) == file.inode)
        unlink(real);
    // realpath allocated this buffer with malloc, so it goes back through free.
    std::free(real);
#endif
}

bool nz_close_written_file(ISTREAM *stream)
{
    if (!is_own_file(stream)) return false;
    auto *f = static_cast<std::FILE *>(stream->data);
    // Flushing first brings out errors in data still buffered, and ferror catches those of earlier
    // writes; both need the handle, so they come before fclose.
    const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
    // A statement of its own, so the handle is closed even when the flush failed.
    const bool closed = std::fclose(f) == 0;
    stream->state = -1;   // the handle is gone
    return flushed && closed;
}
