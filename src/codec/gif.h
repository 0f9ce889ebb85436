// The working record shared by the GIF decoder and encoder.
#pragma once

#include "codec.h"

#include <cstdint>

struct IGIF {
    int width, height;
    int global_bits;
    int phase;          // -1 not a GIF, 0 closed, 1 reading, 2 writing 87a, 3 writing 89a
    int aspect;
    int error;          // 1 image outside the screen, 2 data ended early, 5 unknown block
    int next_code;
    int code_size;
    int table_full;
    int bit_count;
    int block_taken;
    int block_size;
    int bit_buffer;
    int code;
    int clear_code;
    int length;
    int min_code_size;
    int left, top, frame_width, frame_height;
    int row_step;
    int cursor_x, cursor_y;
    int flags;          // 0-7 user flag byte, 0x100 GIF89a, 0x200 no canvas
    int transparent;
    int control;
    int delay;
    int frame_count;
    int user_a, user_b;
    IRGB *palette;      // the writer only reads through it
    ISTREAM *stream;
    IBITMAP *canvas;
    unsigned char background;
    unsigned char stack[4096];      // reading: a string that does not fit its row; writing: the sub-block
    // Decoder's code table, each code's string in one place so that drawing it
    // touches one cache line: its first eight bytes (byte k in bits 8k), where the whole
    // string already stands on the canvas in one piece (null when it does not),
    // its prefix code, length and last byte.
    struct DecodeEntry {
        std::uint64_t head8;
        const unsigned char *where;
        std::int16_t prefix;
        std::int16_t length;
        unsigned char suffix;
    } code_table[4096];
};

constexpr int kGifNoCanvas = 0x200;
constexpr int kGif89a = 0x100;

// The row after row `y` of the image rectangle in file order: plain rows go
// down by 1; interlaced ones run the passes 0, 8, ...; 4, 12, ...; 2, 6, ...;
// 1, 3, ..., `step` following them (8, 8, 4, 2). The rectangle's bottom when none is left.
inline int igif_next_row(const IGIF &g, int y, int &step)
{
    y += step;
    const int bottom = g.top + g.frame_height;
    while (y >= bottom && step != 1) {
        if (step == 8 && (y - g.top) % 8 == 0) {
            y = g.top + 4;
        } else if (step == 8) {
            y = g.top + 2;
            step = 4;
        } else if (step == 4) {
            y = g.top + 1;
            step = 2;
        } else {
            break;
        }
    }
    return y < bottom ? y : bottom;
}

// Reading.
int igif_open_read(IGIF *gif, ISTREAM *stream, IRGB *palette, int nocanvas);
int igif_next(IGIF *gif);
int igif_extension(IGIF *gif, int label);
int igif_image(IGIF *gif);

// Writing.
int igif_open_write(IGIF *gif, ISTREAM *stream, const IRGB *palette, int width, int height,
        int background, int aspect, int flags, int user);
int igif_frame(IGIF *gif, int delay, int transparent, int colours);
int igif_write_image(IGIF *gif, int colours);
void igif_put_code(IGIF *gif, int code, int size);
int igif_next_pixel(IGIF *gif);
int igif_close(IGIF *gif);
