// The music routines: their checks and results over the platform's audio
// operations.
#include "music/music.h"

#include <cstring>

namespace {

// Process-wide, like the media system's own state: the status reply lands here.
char g_reply[24];

} // namespace

NZ_API int NZ_CDECL iMidiPlay(const char *path, int kind)
{
    if (!path) return 0;
    // A quote would end the quoted name early and let the rest of the path
    // become keywords of the media command.
    if (std::strchr(path, '"')) return -1;
    const nzp::Ops &p = nzp::ops();
    if (p.audio_open(path, kind) != 0) return -1;
    return p.audio_play(1, music_callback_window()) == 0 ? 0 : -1;
}

NZ_API int NZ_CDECL iMidiStatus(void)
{
    nzp::ops().audio_status(g_reply, sizeof g_reply);
    // Bounded: a media system that fills the buffer without a terminating zero
    // must not make the comparison read past it.
    if (std::strncmp(g_reply, "not ready", sizeof g_reply) == 0) return -1;
    if (std::strncmp(g_reply, "playing", sizeof g_reply) == 0) return 1;
    return 0;
}

NZ_API int NZ_CDECL iMidiStop(void) { return nzp::ops().audio_close() == 0 ? 0 : -1; }

NZ_API int NZ_CDECL iMidiPause(void) { return nzp::ops().audio_pause() == 0 ? 0 : -1; }

NZ_API int NZ_CDECL iMidiResume(void)
{
    return nzp::ops().audio_play(0, music_callback_window()) == 0 ? 0 : -1;
}

NZ_API int NZ_CDECL iMidiRestart(void)
{
    return nzp::ops().audio_play(1, music_callback_window()) == 0 ? 0 : -1;
}
