// The one place the music routines learn the main window.
#include "music/music.h"

#include "window/window_state.h"

nzp::Window music_callback_window()
{
    return nz_window_state().main;
}
