/*
 * Runs text commands against a single music device held in g_device. mciSendStringA splits the
 * string and hands the words to one command function, which checks them, drives the mixer and
 * returns an error code. A play with "notify" leaves a pending completion, which the next play,
 * stop or close settles, or else the finished hook on the audio thread. That record is the state
 * shared between threads and has its own lock; g_device is used by the command functions without
 * one. Audio is opened at the first valid "open" and stays open.
 */
#include "platform/sdl2/mci_sdl2.h"

#include "platform/sdl2/mci_command.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

enum class DeviceType { sequencer, waveaudio, mpegvideo };

struct Device {
    bool open = false;
    std::string alias;
    Mix_Music *music = nullptr;
    bool started = false;   // a play has run since the open
    bool halted = false;    // held by "stop" at its position
};

// The completion still owed for the last play sent with "notify".
struct Pending {
    // Kept apart from the window, since a play with "notify" may come with a null callback.
    bool armed = false;
    HWND window = nullptr;
};

constexpr DWORD kDeviceId = 1;   // the one device always has the first id

void post_notify(HWND window, WPARAM code, LPARAM device_id)
{
    PostMessageA(window, MM_MCINOTIFY, code, device_id);
}

Device g_device;
bool g_audio_ready = false;
// Atomic because the audio thread may read the sink while another thread replaces it.
std::atomic<MciNotifySink> g_sink{post_notify};

// Taken by the caller's thread and by the mixer's finished hook on the audio
// thread; never held across a mixer call, which takes the audio lock.
std::mutex g_pending_lock;
Pending g_pending;

// Copies and clears under one lock, so two threads can't both obtain the same completion. The sink
// is called later, after the lock is released.
Pending take_pending()
{
    std::lock_guard<std::mutex> hold(g_pending_lock);
    Pending p = g_pending;
    g_pending = Pending{};
    return p;
}

void arm_pending(HWND window)
{
    std::lock_guard<std::mutex> hold(g_pending_lock);
    g_pending.armed = true;
    g_pending.window = window;
}

// A null window means nobody is to be told, and the completion is dropped.
void notify(HWND window, WPARAM code)
{
    if (window) g_sink.load()(window, code, kDeviceId);
}

// Each pending completion is delivered exactly once, by whoever takes it first.
void settle_pending(WPARAM code)
{
    Pending p = take_pending();
    if (p.armed) notify(p.window, code);
}

// Runs when the music stops: on the audio thread at the natural end, or
// inside our own Mix_HaltMusic. Every command that halts settles the pending
// completion before it calls the mixer, so here only the natural end still
// finds one.
void music_finished()
{
    settle_pending(MCI_NOTIFY_SUCCESSFUL);
}

// Debian's General MIDI sound fonts, for FluidSynth when nothing is configured.
void choose_sound_font()
{
    // Sound fonts that are already configured take precedence over the list below.
    if (Mix_GetSoundFonts()) return;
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

// Sets up audio once. A failure leaves g_audio_ready false and undoes the subsystem start, so the
// next "open" tries again from the beginning.
MCIERROR ensure_audio()
{
    if (g_audio_ready) return 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return MCIERR_HARDWARE;
    Mix_Init(MIX_INIT_MID | MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_FLAC);
    choose_sound_font();
    if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 2048) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return MCIERR_HARDWARE;
    }
    Mix_HookMusicFinished(music_finished);
    g_audio_ready = true;
    return 0;
}

// The halted flag is needed because SDL_mixer counts paused music as playing.
bool is_playing()
{
    return g_device.started && !g_device.halted && Mix_PlayingMusic();
}

// Tells a natural end from a stop: the piece was started, isn't held, and the mixer no longer
// plays it.
bool played_to_end()
{
    return g_device.started && !g_device.halted && !Mix_PlayingMusic();
}

// Rounds to the nearest millisecond: 2.3456 seconds becomes 2346. An unknown duration is reported
// by the mixer as a negative number and turns into 0.
DWORD length_ms()
{
    double seconds = Mix_MusicDuration(g_device.music);
    return seconds > 0 ? static_cast<DWORD>(seconds * 1000.0 + 0.5) : 0;
}

DWORD position_ms()
{
    if (!g_device.started) return 0;
    // At the end the position equals the length, so a caller that polls sees the two meet.
    if (played_to_end()) return length_ms();
    double seconds = Mix_GetMusicPosition(g_device.music);
    return seconds > 0 ? static_cast<DWORD>(seconds * 1000.0 + 0.5) : 0;
}

// The buffer size includes the terminator: "playing" has 7 characters and needs a retlen of at
// least 8. A null buffer is accepted and the answer is discarded.
MCIERROR reply(LPSTR ret, UINT retlen, const char *text)
{
    if (!ret) return 0;
    std::size_t n = std::strlen(text);
    if (n >= retlen) return MCIERR_PARAM_OVERFLOW;
    std::memcpy(ret, text, n + 1);
    return 0;
}

// The second word of a device command must name the open device.
MCIERROR check_device(const std::vector<std::string> &w)
{
    if (w.size() < 2) return MCIERR_MISSING_DEVICE_NAME;
    if (!g_device.open || !mci_word_is(w[1], g_device.alias.c_str())) return MCIERR_INVALID_DEVICE_NAME;
    return 0;
}

// Options after the device name: "notify" always, the rest by command.
struct Options {
    bool notify = false;
    bool from_given = false;
    DWORD from = 0;
};

// Reads the words from index first onwards, in any order. "from" also consumes the word after it;
// if it is repeated, the last number counts.
MCIERROR read_options(const std::vector<std::string> &w, std::size_t first, bool allow_from, Options &o)
{
    for (std::size_t i = first; i < w.size(); ++i) {
        if (mci_word_is(w[i], "notify")) {
            o.notify = true;
        } else if (allow_from && mci_word_is(w[i], "from")) {
            if (++i == w.size()) return MCIERR_MISSING_PARAMETER;
            if (!mci_parse_number(w[i], o.from)) return MCIERR_BAD_INTEGER;
            o.from_given = true;
        } else {
            return MCIERR_UNRECOGNIZED_KEYWORD;
        }
    }
    return 0;
}

Mix_Music *load(const std::string &path, DeviceType type, MCIERROR &err)
{
    SDL_RWops *rw = SDL_RWFromFile(path.c_str(), "rb");
    if (!rw) {
        err = MCIERR_FILE_NOT_FOUND;
        return nullptr;
    }
    Mix_Music *m = nullptr;
    switch (type) {
    // The final 1 hands the stream to the mixer, which closes it on success and on failure alike,
    // so it must not be closed here.
    case DeviceType::waveaudio: m = Mix_LoadMUSType_RW(rw, MUS_WAV, 1); break;
    case DeviceType::sequencer: m = Mix_LoadMUSType_RW(rw, MUS_MID, 1); break;
    case DeviceType::mpegvideo: m = Mix_LoadMUS_RW(rw, 1); break;
    }
    if (!m) err = MCIERR_INVALID_FILE;
    return m;
}

// Checks all words before touching audio or the device, so a malformed command changes nothing.
MCIERROR cmd_open(const std::vector<std::string> &w)
{
    if (w.size() < 2) return MCIERR_MISSING_DEVICE_NAME;
    const std::string &element = w[1];
    const std::string *type_word = nullptr;
    // Without an "alias" option the device answers to the file name as it was given.
    std::string alias = element;
    for (std::size_t i = 2; i < w.size(); ++i) {
        if (mci_word_is(w[i], "type") || mci_word_is(w[i], "alias")) {
            if (i + 1 == w.size()) return MCIERR_MISSING_PARAMETER;
            if (mci_word_is(w[i], "type")) type_word = &w[i + 1];
            else alias = w[i + 1];
            ++i;
        } else {
            return MCIERR_UNRECOGNIZED_KEYWORD;
        }
    }
    if (!type_word) return MCIERR_DEVICE_TYPE_REQUIRED;
    DeviceType type;
    if (mci_word_is(*type_word, "sequencer")) type = DeviceType::sequencer;
    else if (mci_word_is(*type_word, "waveaudio")) type = DeviceType::waveaudio;
    else if (mci_word_is(*type_word, "MPEGVideo")) type = DeviceType::mpegvideo;
    else if (mci_word_is(*type_word, "avivideo")) return MCIERR_CANNOT_LOAD_DRIVER;   // no video here
    else return MCIERR_INVALID_DEVICE_NAME;

    // Just one device can be open. Reusing its alias and asking for a second device under another
    // name get different errors.
    if (g_device.open)
        return mci_word_is(alias, g_device.alias.c_str()) ? MCIERR_DUPLICATE_ALIAS : MCIERR_DEVICE_OPEN;
    if (MCIERROR err = ensure_audio()) return err;
    MCIERROR err = 0;
    Mix_Music *music = load(element, type, err);
    if (!music) return err;
    // The device is replaced only once the music has loaded; a failed load leaves it closed.
    g_device = Device{};
    g_device.open = true;
    g_device.alias = alias;
    g_device.music = music;
    return 0;
}

MCIERROR cmd_close(const std::vector<std::string> &w, HWND callback)
{
    if (w.size() < 2) return MCIERR_MISSING_DEVICE_NAME;
    // "close all" succeeds even when nothing is open, while a named close needs the matching
    // device.
    bool all = mci_word_is(w[1], "all");
    if (!all) {
        if (MCIERROR err = check_device(w)) return err;
    }
    Options o;
    if (MCIERROR err = read_options(w, 2, false, o)) return err;
    if (g_device.open) {
        // The order matters: the completion is settled as aborted before the halt, whose finished
        // hook would otherwise report success, and the music is freed after it has stopped.
        settle_pending(MCI_NOTIFY_ABORTED);
        Mix_HaltMusic();
        Mix_FreeMusic(g_device.music);
        g_device = Device{};
    }
    if (o.notify) notify(callback, MCI_NOTIFY_SUCCESSFUL);
    return 0;
}

MCIERROR cmd_play(const std::vector<std::string> &w, HWND callback)
{
    if (MCIERROR err = check_device(w)) return err;
    Options o;
    if (MCIERROR err = read_options(w, 2, true, o)) return err;
    // The start is checked only when the length is known. For a piece of 5000 ms, "from 5000"
    // passes and "from 6000" is out of range.
    if (o.from_given && o.from > length_ms() && Mix_MusicDuration(g_device.music) > 0)
        return MCIERR_OUTOFRANGE;

    // An earlier play's completion ends here: superseded if this play asks for its own, aborted if
    // it doesn't.
    settle_pending(o.notify ? MCI_NOTIFY_SUPERSEDED : MCI_NOTIFY_ABORTED);
    // Starts the piece anew on the first play or when "from" is given. Otherwise a held piece is
    // resumed, and one that is running simply goes on while the new completion is armed below.
    if (o.from_given || !g_device.started) {
        Mix_HaltMusic();
        // A fade of 0 ms is used for its start position, which the mixer takes in seconds: 1500
        // becomes 1.5.
        int r = o.from ? Mix_FadeInMusicPos(g_device.music, 1, 0, o.from / 1000.0)
                       : Mix_PlayMusic(g_device.music, 1);
        if (r != 0) return MCIERR_HARDWARE;
        g_device.started = true;
        g_device.halted = false;
    } else if (g_device.halted) {
        Mix_ResumeMusic();
        g_device.halted = false;
    } else if (!Mix_PlayingMusic()) {
        return 0;   // at its end already: nothing is left to play
    }
    if (o.notify) {
        // Armed after the start, because the Mix_HaltMusic above runs the finished hook, which
        // would deliver a completion armed earlier as a success.
        arm_pending(callback);
        // A piece that ended before the completion was armed owes it still.
        if (!Mix_PlayingMusic()) settle_pending(MCI_NOTIFY_SUCCESSFUL);
    }
    return 0;
}

MCIERROR cmd_stop(const std::vector<std::string> &w, HWND callback)
{
    if (MCIERROR err = check_device(w)) return err;
    Options o;
    if (MCIERROR err = read_options(w, 2, false, o)) return err;
    settle_pending(MCI_NOTIFY_ABORTED);
    if (is_playing()) {
        // Pausing instead of halting keeps the position, so a later "play" without "from"
        // continues there.
        Mix_PauseMusic();
        g_device.halted = true;
    }
    if (o.notify) notify(callback, MCI_NOTIFY_SUCCESSFUL);
    return 0;
}

MCIERROR cmd_status(const std::vector<std::string> &w, LPSTR ret, UINT retlen, HWND callback)
{
    if (MCIERROR err = check_device(w)) return err;
    if (w.size() < 3) return MCIERR_MISSING_PARAMETER;
    Options o;
    // Options begin at index 3 here, as index 2 holds the item that is asked for.
    if (MCIERROR err = read_options(w, 3, false, o)) return err;
    // A 32-bit number has at most 10 digits, so 16 bytes hold each possible answer with its
    // terminator.
    char text[16];
    if (mci_word_is(w[2], "mode")) std::snprintf(text, sizeof text, "%s", is_playing() ? "playing" : "stopped");
    else if (mci_word_is(w[2], "position")) std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(position_ms()));
    else if (mci_word_is(w[2], "length")) std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(length_ms()));
    else return MCIERR_UNRECOGNIZED_KEYWORD;
    // An answer that doesn't fit ends the command before any completion is sent.
    if (MCIERROR err = reply(ret, retlen, text)) return err;
    if (o.notify) notify(callback, MCI_NOTIFY_SUCCESSFUL);
    return 0;
}

} // namespace

MciNotifySink mci_set_notify_sink(MciNotifySink sink)
{
    return g_sink.exchange(sink ? sink : post_notify);
}

MCIERROR WINAPI mciSendStringA(LPCSTR command, LPSTR ret, UINT retlen, HWND callback)
{
    // Cleared first, so that a command which fails early leaves an empty string and not old
    // contents.
    if (ret && retlen > 0) ret[0] = '\0';
    if (!command) return MCIERR_MISSING_COMMAND_STRING;
    std::vector<std::string> w;
    if (MCIERROR err = mci_split(command, w)) return err;
    if (w.empty()) return MCIERR_MISSING_COMMAND_STRING;
    const std::string &verb = w[0];
    if (mci_word_is(verb, "open")) return cmd_open(w);
    if (mci_word_is(verb, "close")) return cmd_close(w, callback);
    if (mci_word_is(verb, "play")) return cmd_play(w, callback);
    if (mci_word_is(verb, "stop")) return cmd_stop(w, callback);
    if (mci_word_is(verb, "status")) return cmd_status(w, ret, retlen, callback);
    return MCIERR_UNRECOGNIZED_COMMAND;
}
