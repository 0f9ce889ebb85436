// No display and no sound: every operation fails the way Win32 fails it when
// there is nothing to draw on or play through.
#include "platform/none/none.h"

#include <cstring>

namespace {

nzp::Window open(int, int, const char *, int, nzp::Proc, nzp::Window) { return nullptr; }
int refuse_window(nzp::Window) { return 0; }
int move(nzp::Window, int, int, int, int) { return 0; }
int rects(nzp::Window, nzp::Rect *outer, nzp::Rect *client)
{
    if (outer) *outer = nzp::Rect{0, 0, 0, 0};
    if (client) *client = nzp::Rect{0, 0, 0, 0};
    return 0;
}
int show(nzp::Window, int) { return 0; }
int caption(nzp::Window, const char *) { return 0; }
int screen(int) { return 0; }
int enable(nzp::Window, int) { return 0; }
int pump(int) { return nzp::kNothing; }
std::intptr_t send(nzp::Window, unsigned, std::uintptr_t, std::intptr_t) { return 0; }
int post(nzp::Window, unsigned, std::uintptr_t, std::intptr_t) { return 0; }
void *get_dc(nzp::Window) { return nullptr; }
int release_dc(nzp::Window, void *) { return 0; }
int draw(void *, int, int, int, int, const nzp::Picture *, int, int, int, int) { return 0; }
COLORREF read_pixel(void *, int, int) { return CLR_INVALID; }
// The prompt returns at once, leaving the prompt text in the buffer.
void prompt(nzp::Window, const char *, char *, int, const char *) {}
int audio_open(const char *, int) { return -1; }
int audio_play(int, nzp::Window) { return -1; }
int audio_fail() { return -1; }
void audio_status(char *reply, int size)
{
    if (size > 0) reply[0] = '\0';
}

const nzp::Ops kNone = {
    open, refuse_window, move, rects, show, caption, screen, enable,
    pump, send, post,
    get_dc, release_dc, draw, read_pixel,
    prompt,
    audio_open, audio_play, audio_fail, audio_fail, audio_status,
};

} // namespace

const nzp::Ops &nz_none_ops() { return kNone; }
