// Audio through the media control interface: the command strings, exactly,
// on the fixed alias "MUSIC".
#include "platform/win32/mci_sender.h"
#include "platform/win32/win32.h"

#include <cstdio>

namespace {

MciSendFn g_send = mciSendStringA;

// The open command is composed here afresh by each open.
char g_command[1024];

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

int win32_audio_open(const char *path, int kind)
{
    const int n = std::snprintf(g_command, sizeof g_command, "open \"%s\" type %s alias MUSIC", path,
                                device_type(kind));
    if (n < 0 || n >= static_cast<int>(sizeof g_command)) return -1;   // refused before any command
    if (send("close all") != 0) return -1;
    return send(g_command);
}

int win32_audio_play(int from_start, nzp::Window notify)
{
    return send(from_start ? "play MUSIC from 0 notify" : "play MUSIC notify", static_cast<HWND>(notify));
}

int win32_audio_pause(void) { return send("stop MUSIC"); }

int win32_audio_close(void) { return send("close all"); }

void win32_audio_status(char *reply, int size)
{
    g_send("status MUSIC mode", reply, static_cast<UINT>(size), nullptr);
}
