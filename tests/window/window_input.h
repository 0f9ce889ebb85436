// Real input for the window tests, injected the way each platform layer
// receives it: the system's input queue on Win32, SDL events on SDL2.
#pragma once

#include "win32_probe.h"

#include <functional>

// Makes the main window the one that receives keyboard and mouse input.
void input_focus(HWND hwnd);
void input_key(HWND hwnd, int vk, bool down);
// A key pressed and released while Alt is held.
void input_alt_key(HWND hwnd, int vk);
// Pointer to (x, y) in client coordinates.
void input_mouse_move(HWND hwnd, int x, int y);
// Button 0 left, 1 right.
void input_button(HWND hwnd, int button, bool down);
// The window manager's close request (the close box).
void input_close(HWND hwnd);

// Pumps with iWinMessage until `done` holds or about two seconds have passed.
bool pump_until(const std::function<bool()> &done);
// Pumps until the queue is empty (bounded).
void pump_all();
