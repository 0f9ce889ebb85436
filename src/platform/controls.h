// The standard control classes "edit", "button" and "static". Windows has them
// built in; our SDL2 layer registers its own the first time they are needed.
#pragma once

#if defined(NZ_PLATFORM_sdl2)
void nz_register_controls();
#else
inline void nz_register_controls() {}
#endif
