// Media files the music tests make for themselves.
#pragma once

// A 16-bit mono PCM WAV holding a tone of `ms` milliseconds.
bool nz_write_wav(const char *path, int ms);

// A format-0 MIDI file of 45 bytes: a program change and two notes of 96
// ticks at division 96 and the default tempo, 1.0 s in all.
bool nz_write_midi(const char *path);
