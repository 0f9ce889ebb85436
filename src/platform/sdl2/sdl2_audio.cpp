// Audio on SDL2_mixer: one piece at a time, with the mode words and the
// completion codes of Windows' media system. The mixer calls its finished
// hook for every stop, so the pending completion is settled by whoever ends
// the play first: the commands here (aborted, superseded) or the natural end
// on the audio thread (successful).
#include "platform/sdl2/sdl2_layer.h"

#include <SDL_mixer.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

constexpr std::intptr_t kDeviceId = 1;   // the one device always has the first id

// The caller's thread owns the device.
struct Device {
    Mix_Music *music = nullptr;
    bool started = false;   // a play has run since the open
    bool halted = false;    // held by a pause at its position
};
Device g_device;
bool g_audio_ready = false;

// The completion still owed for the last play: taken by the caller's thread
// and by the audio thread; never held across a mixer call.
std::mutex g_pending_lock;
nzp::Window g_pending = nullptr;

void settle_pending(std::uintptr_t code)
{
    nzp::Window w;
    {
        std::lock_guard<std::mutex> hold(g_pending_lock);
        w = g_pending;
        g_pending = nullptr;
    }
    if (w) sdl_post(w, MM_MCINOTIFY, code, kDeviceId);
}

void music_finished() { settle_pending(MCI_NOTIFY_SUCCESSFUL); }

// SDL_mixer's own configuration first: SDL_SOUNDFONTS (with
// SDL_FORCE_SOUNDFONTS), or a timidity configuration; Debian's General MIDI
// sound fonts when there is neither.
void choose_sound_font()
{
    if (Mix_GetSoundFonts() || std::getenv("TIMIDITY_CFG")) return;
    static const char *const kFonts[] = {
        "/usr/share/sounds/sf3/default-GM.sf3",
        "/usr/share/sounds/sf2/default-GM.sf2",
        "/usr/share/sounds/sf2/TimGM6mb.sf2",
        "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    };
    for (const char *font : kFonts)
        if (access(font, R_OK) == 0) {
            Mix_SetSoundFonts(font);
            return;
        }
}

bool audio_ready()
{
    if (g_audio_ready) return true;
    sdl_hints();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    Mix_Init(MIX_INIT_MID | MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_FLAC);
    choose_sound_font();
    if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 2048) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    Mix_HookMusicFinished(music_finished);
    g_audio_ready = true;
    return true;
}

bool is_playing() { return g_device.started && !g_device.halted && Mix_PlayingMusic(); }

} // namespace

int sdl_audio_close(void)
{
    if (!g_device.music) return 0;
    settle_pending(MCI_NOTIFY_ABORTED);
    Mix_HaltMusic();
    Mix_FreeMusic(g_device.music);
    g_device = Device{};
    return 0;
}

int sdl_audio_open(const char *path, int kind)
{
    sdl_audio_close();
    if (kind < 0 || kind > 2 || !audio_ready()) return -1;   // no video player here
    SDL_RWops *rw = SDL_RWFromFile(path, "rb");
    if (!rw) return -1;
    Mix_Music *m = kind == 0 ? Mix_LoadMUSType_RW(rw, MUS_MID, 1)
                 : kind == 1 ? Mix_LoadMUSType_RW(rw, MUS_WAV, 1)
                 : Mix_LoadMUS_RW(rw, 1);   // MPEG: whatever the mixer decodes
    if (!m) return -1;
    g_device.music = m;
    return 0;
}

int sdl_audio_play(int from_start, nzp::Window notify)
{
    if (!g_device.music) return -1;
    settle_pending(MCI_NOTIFY_SUPERSEDED);
    if (from_start || !g_device.started) {
        Mix_HaltMusic();
        if (Mix_PlayMusic(g_device.music, 1) != 0) return -1;
        g_device.started = true;
        g_device.halted = false;
    } else if (g_device.halted) {
        Mix_ResumeMusic();
        g_device.halted = false;
    } else if (!Mix_PlayingMusic()) {
        return 0;   // at its end already: nothing is left to play, nothing to report
    }
    {
        std::lock_guard<std::mutex> hold(g_pending_lock);
        g_pending = notify;
    }
    // A piece that ended before the completion was armed owes it still.
    if (!Mix_PlayingMusic()) settle_pending(MCI_NOTIFY_SUCCESSFUL);
    return 0;
}

int sdl_audio_pause(void)
{
    if (!g_device.music) return -1;
    settle_pending(MCI_NOTIFY_ABORTED);
    if (is_playing()) {
        Mix_PauseMusic();
        g_device.halted = true;
    }
    return 0;
}

void sdl_audio_status(char *reply, int size)
{
    const char *mode = !g_device.music ? "" : is_playing() ? "playing" : "stopped";
    if (size > 0 && static_cast<int>(std::strlen(mode)) < size) std::memcpy(reply, mode, std::strlen(mode) + 1);
}
