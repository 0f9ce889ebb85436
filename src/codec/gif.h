// The GIF decoder's and encoder's records and the block bytes both speak.
#pragma once

#include "codec.h"

#include <cstdint>

// Block bytes of the format.
namespace gif_bytes {
constexpr int kExtension = 0x21;          // introducer of every extension
constexpr int kImage = 0x2C;              // image separator
constexpr int kTrailer = 0x3B;
constexpr int kLabelPlainText = 0x01;
constexpr int kLabelControl = 0xF9;       // graphic control extension
constexpr int kLabelComment = 0xFE;
constexpr int kLabelApplication = 0xFF;
constexpr int kControlSize = 4;           // graphic control: packed, delay (2), transparent index
constexpr int kApplicationIdSize = 11;
constexpr int kUserBlockSize = 5;         // user flag byte and two 16-bit values
constexpr int kGlobalTable = 0x80;        // screen packed byte: a global table follows
constexpr int kLocalTable = 0x80;         // image packed byte: a local table follows
constexpr int kInterlaced = 0x40;         // image packed byte
constexpr int kTableBits = 7;             // packed bytes: table size exponent - 1
constexpr int kControlTransparent = 1;    // graphic control packed byte
constexpr int kMaxCodes = 4096;           // LZW codes are at most 12 bits
constexpr int kMaxSide = 65535;           // sizes are 16-bit fields
} // namespace gif_bytes

// The library's own application extension that carries the user values.
constexpr char kGifUserBlock[] = "RUREDIVU.ZA";

// ---- reading --------------------------------------------------------------------------

enum class GifReadPhase { not_gif = -1, closed = 0, reading = 1 };

// Why reading stopped.
enum class GifError { none = 0, outside_screen = 1, data_ended = 2, unknown_block = 5, no_memory = 6 };

// Disposal methods of the graphic control extension.
enum class GifDisposal { keep = 0, leave = 1, background = 2, previous = 3 };

struct GifReader {
    ISTREAM *stream;
    IRGB *palette;           // receives the colour tables; may be null
    IBITMAP *canvas;         // the visible picture, width x height: the result
    IBITMAP *save;           // what the canvas shows under the next image; null while that is the background
    int width, height;       // logical screen
    GifReadPhase phase;
    GifError error;
    unsigned char background;
    int user_flags;          // user flag byte of the application extension
    int user_a, user_b;      // its two values, sign-extended
    int control;             // packed byte of the graphic control extension in force
    int transparent;         // transparent index in force, -1 for none
    int left, top, frame_width, frame_height;   // the image being read
    bool interlaced;
    int min_code_size;
    // The save area is made and written only when an image after the one it
    // serves is drawn: a picture of one image never needs it.
    bool drawn;              // an image was drawn: the canvas may differ from the save area
    GifDisposal disposal;    // of the last image drawn, carried out when the next one is drawn
    int disposal_fill;       // its fill index for GifDisposal::background
    int disposal_left, disposal_top, disposal_width, disposal_height;
};

// Reading.
int igif_open_read(GifReader *gif, ISTREAM *stream, IRGB *palette, int nocanvas);
int igif_next(GifReader *gif);
int igif_extension(GifReader *gif, int label);
int igif_image(GifReader *gif);
void igif_release(GifReader *gif);   // the canvas and the save area

// ---- writing --------------------------------------------------------------------------

enum class GifWritePhase { closed = 0, gif87a = 2, gif89a = 3 };

constexpr int kGif89a = 0x100;   // writer flags: bits 0-7 the user flag byte, this bit GIF89a

// The encoder's string table: each (string code, pixel) pair once, open-addressed.
class GifStringTable {
public:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    void clear();
    // The slot holding `key` (string code << 8 | pixel), or the empty slot where it goes.
    std::uint32_t *find(std::uint32_t key)
    {
        std::uint32_t i = (key * 2654435761u) >> (32 - kBits);
        while (slots_[i] != kEmpty && slots_[i] >> 12 != key) i = (i + 1) & (kSize - 1);
        return &slots_[i];
    }

private:
    static constexpr int kBits = 13, kSize = 1 << kBits;   // at most half full
    std::uint32_t slots_[kSize];
};

struct GifWriter {
    ByteSink *out;
    const IRGB *palette;     // never null
    int width, height;
    GifWritePhase phase;
    int flags;               // bits 0-7 user flag byte, kGif89a
    int user_a, user_b;
    unsigned char background, aspect;
    // Packing codes into data sub-blocks.
    std::uint32_t bit_buffer;
    int bit_count;
    int block_size;
    unsigned char block[255];
    GifStringTable strings;
};

int igif_open_write(GifWriter *gif, ByteSink *out, const IRGB *palette, int width, int height,
        int background, int aspect, int flags, int user);
int igif_frame(GifWriter *gif, const IBITMAP *pixels, int delay, int transparent, int colours);
int igif_write_image(GifWriter *gif, const IBITMAP *pixels, int colours);
void igif_put_code(GifWriter *gif, int code, int size);
int igif_close(GifWriter *gif);

// ---- both -------------------------------------------------------------------------------

// The row after row `y` of the rectangle [top, bottom) in file order: plain
// rows go down by 1; interlaced ones run the passes 0, 8, ...; 4, 12, ...;
// 2, 6, ...; 1, 3, ..., `step` following them (8, 8, 4, 2). `bottom` when none is left.
inline int igif_next_row(int top, int bottom, int y, int &step)
{
    y += step;
    while (y >= bottom && step != 1) {
        if (step == 8 && (y - top) % 8 == 0) {
            y = top + 4;
        } else if (step == 8) {
            y = top + 2;
            step = 4;
        } else if (step == 4) {
            y = top + 1;
            step = 2;
        } else {
            break;
        }
    }
    return y < bottom ? y : bottom;
}
