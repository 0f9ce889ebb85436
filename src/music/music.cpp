// The music routines: each one composes its command strings and hands them,
// in order, to the media control interface.
#include "music/music.h"

#include <cstdio>
#include <cstring>

namespace {

MciSendFn g_send = mciSendStringA;

// Process-wide, like the media system's own state: the open command is
// composed here afresh by each play, the status reply lands here.
char g_command[1024];
char g_reply[24];

const char *const kDeviceTypes[] = {"sequencer", "waveaudio", "MPEGVideo", "avivideo"};

const char *device_type(int kind)
{
    return kind >= 0 && kind <= 2 ? kDeviceTypes[kind] : kDeviceTypes[3];
}

int send(const char *command, HWND callback = nullptr)
{
    return g_send(command, nullptr, 0, callback) == 0 ? 0 : -1;
}

} // namespace

MciSendFn music_set_sender(MciSendFn send_fn)
{
    MciSendFn previous = g_send;
    g_send = send_fn ? send_fn : mciSendStringA;
    return previous;
}

NZ_API int NZ_CDECL iMidiPlay(const char *path, int kind)
{
    if (!path) return 0;
    // A quote would end the quoted name early and let the rest of the path
    // become keywords of the command.
    if (std::strchr(path, '"')) return -1;
    int n = std::snprintf(g_command, sizeof g_command, "open \"%s\" type %s alias MUSIC",
                          path, device_type(kind));
    if (n < 0 || n >= static_cast<int>(sizeof g_command)) return -1;

    if (send("close all") != 0) return -1;
    if (send(g_command) != 0) return -1;
    return send("play MUSIC from 0 notify", music_callback_window());
}

NZ_API int NZ_CDECL iMidiStatus(void)
{
    g_send("status MUSIC mode", g_reply, sizeof g_reply, nullptr);
    // Bounded: a media system that fills the buffer without a terminating zero
    // must not make the comparison read past it.
    if (std::strncmp(g_reply, "not ready", sizeof g_reply) == 0) return -1;
    if (std::strncmp(g_reply, "playing", sizeof g_reply) == 0) return 1;
    return 0;
}

NZ_API int NZ_CDECL iMidiStop(void)
{
    return send("close all");
}

NZ_API int NZ_CDECL iMidiPause(void)
{
    return send("stop MUSIC");
}

NZ_API int NZ_CDECL iMidiResume(void)
{
    return send("play MUSIC notify", music_callback_window());
}

NZ_API int NZ_CDECL iMidiRestart(void)
{
    return send("play MUSIC from 0 notify", music_callback_window());
}
