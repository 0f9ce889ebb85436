// The SDL2 module's shared parts. Windows, their renderers and the message
// queue belong to the thread that opened the windows; only posting (and the
// audio completion that posts) comes from other threads, through SDL's own
// thread-safe event queue.
#pragma once

#include "platform/platform.h"

#include <SDL.h>

#include <string>
#include <vector>

struct SdlWindow {
    SDL_Window *sdl = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *canvas = nullptr;      // what the window shows, kept between frames
    SDL_Texture *upload = nullptr;      // streaming: the picture's rectangle being drawn, as 32-bit colours
    int upload_w = 0, upload_h = 0;
    nzp::Proc proc = nullptr;
    nzp::Rect outer = {0, 0, 0, 0};     // Win32's window rectangle, frame included
    nzp::Rect insets = {0, 0, 0, 0};    // the frame: left, top (with the caption), right, bottom
    int client_w = 0, client_h = 0;
    bool visible = false, disabled = false;
    std::string title;
};

// Display and events, started on first need; false without a display.
bool sdl_video_ready();
// The hints every start of SDL needs first (signals stay the program's).
void sdl_hints();
// `w` when it is an open window of the module, else null.
SdlWindow *sdl_live(void *w);
// Makes the canvas client_w x client_h, keeping what fits of the old one.
bool sdl_make_canvas(SdlWindow *w);
// Shows the canvas in the window.
void sdl_present(SdlWindow *w);
int sdl_post(nzp::Window w, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam);

// Presentation (sdl2_present.cpp).
void *sdl_get_dc(nzp::Window w);
int sdl_release_dc(nzp::Window w, void *dc);
int sdl_draw(void *dc, int dx, int dy, int dw, int dh, const nzp::Picture *pic, int sx, int sy, int sw, int sh);
COLORREF sdl_read_pixel(void *dc, int x, int y);

// Keys and text (sdl2_keys.cpp).
struct VirtualKey { int vk; int scan; bool extended; };
bool sdl_virtual_key(const SDL_Keysym &k, VirtualKey &out);
// UTF-8 text as Windows-1252 bytes; characters it lacks become '?'.
std::string sdl_utf8_to_1252(const char *utf8);

// Audio (sdl2_audio.cpp).
int sdl_audio_open(const char *path, int kind);
int sdl_audio_play(int from_start, nzp::Window notify);
int sdl_audio_pause(void);
int sdl_audio_close(void);
void sdl_audio_status(char *reply, int size);
