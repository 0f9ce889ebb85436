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

// The encoder's string table: each (string, pixel) pair once, open-addressed.
// Strings are named by a tag, their code scrambled by an odd multiple so that
// consecutive codes land far apart; the home slot is the tag XOR a hash of the
// pixel. The pixel's part is ready before the string is known, so the lookup
// chain from one pixel to the next is one mask, one XOR and one load.
class GifStringTable {
public:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    static constexpr std::uint32_t kNoString = 0xFFF;   // tag before the first pixel: code 4095, never used
    static constexpr int kBits = 14, kSize = 1 << kBits;  // about a quarter full at most: few probes
    // (code + 1) * 2531 - 1 modulo 4096 and back (971 is 2531's inverse); 4095 keeps its value.
    static std::uint32_t tag(std::uint32_t code) { return ((code + 1) * 2531u - 1) & 0xFFF; }
    static std::uint32_t code(std::uint32_t tag) { return ((tag + 1) * 971u - 1) & 0xFFF; }
    static std::uint32_t home(std::uint32_t tag, std::uint32_t pixel) { return tag ^ (pixel * 0x9E3779B1u) >> (32 - kBits); }
    static std::uint32_t next(std::uint32_t i) { return (i + 1) & (kSize - 1); }
    // Empty, but for (kNoString, p) -> p for every pixel p, so the first pixel after a
    // reset is found like any other.
    void clear();
    // Slots hold key << 12 | tag of the longer string, key = tag << 8 | pixel.
    std::uint32_t slots[kSize];
};

// Codes packed into data sub-blocks laid out as the file holds them, a length byte
// before every 252 data bytes, so many sub-blocks go to the stream in one write.
constexpr int kGifSubBlock = 252;
constexpr int kGifStagedBlocks = 16;

struct GifWriter {
    ByteSink *out;
    const IRGB *palette;     // never null
    int width, height;
    GifWritePhase phase;
    int flags;               // bits 0-7 user flag byte, kGif89a
    int user_a, user_b;
    unsigned char background, aspect;
    GifStringTable strings;
    unsigned char staged[kGifStagedBlocks * (kGifSubBlock + 1) + 1];   // + the terminator
};

int igif_open_write(GifWriter *gif, ByteSink *out, const IRGB *palette, int width, int height,
        int background, int aspect, int flags, int user);
int igif_frame(GifWriter *gif, const IBITMAP *pixels, int delay, int transparent, int colours);
int igif_write_image(GifWriter *gif, const IBITMAP *pixels, int colours);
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
