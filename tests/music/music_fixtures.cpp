#include "music_fixtures.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void put16(std::vector<unsigned char> &b, unsigned v)
{
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}

void put32(std::vector<unsigned char> &b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void put_tag(std::vector<unsigned char> &b, const char *tag)
{
    b.insert(b.end(), tag, tag + 4);
}

bool write_file(const char *path, const std::vector<unsigned char> &bytes)
{
    std::FILE *f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

bool nz_write_wav(const char *path, int ms)
{
    const std::uint32_t rate = 22050;
    const std::uint32_t frames = rate * static_cast<std::uint32_t>(ms) / 1000;
    std::vector<unsigned char> b;
    put_tag(b, "RIFF");
    put32(b, 36 + frames * 2);
    put_tag(b, "WAVE");
    put_tag(b, "fmt ");
    put32(b, 16);
    put16(b, 1);          // PCM
    put16(b, 1);          // mono
    put32(b, rate);
    put32(b, rate * 2);   // bytes per second
    put16(b, 2);          // block align
    put16(b, 16);         // bits per sample
    put_tag(b, "data");
    put32(b, frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        double s = std::sin(2.0 * 3.14159265358979 * 440.0 * i / rate);
        put16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(s * 8000.0)));
    }
    return write_file(path, b);
}

bool nz_write_midi(const char *path)
{
    static const unsigned char kTrack[] = {
        0x00, 0xC0, 0x00,              // program 0
        0x00, 0x90, 0x3C, 0x64,        // C4 on
        0x60, 0x80, 0x3C, 0x40,        // 96 ticks later, off
        0x00, 0x90, 0x40, 0x64,        // E4 on
        0x60, 0x80, 0x40, 0x40,        // off
        0x00, 0xFF, 0x2F, 0x00,        // end of track
    };
    std::vector<unsigned char> b;
    put_tag(b, "MThd");
    b.insert(b.end(), {0, 0, 0, 6, 0, 0, 0, 1, 0, 96});
    put_tag(b, "MTrk");
    b.insert(b.end(), {0, 0, 0, sizeof kTrack});
    b.insert(b.end(), kTrack, kTrack + sizeof kTrack);
    return b.size() == 45 && write_file(path, b);
}

#if defined(NZ_PLATFORM_sdl2)
#include <cstdlib>
// Headless video and audio, audio at real-time pace, and MIDI through the
// built-in Timidity with freepats, whose timing does not depend on the sound
// font installed. A setting made by whoever runs the tests wins.
static const bool kAudioSettings = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_FORCE_SOUNDFONTS", "1", 0);
    setenv("SDL_SOUNDFONTS", "/nonexistent.sf2", 0);
    return true;
}();
#endif
