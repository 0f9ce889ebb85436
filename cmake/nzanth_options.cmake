# Build options and the per-target settings shared by every area.

option(NZ_TESTS "Build the GoogleTest suites" ON)
option(NZ_BENCH "Build the benchmarks (linux-x64 only: Google Benchmark and the peers)" OFF)
option(NZ_FUZZ "Build the libFuzzer targets (clang only)" OFF)
option(NZ_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# Platform layer under the window and music code: win32 on Windows, sdl2 on
# Linux where SDL2 is found, none otherwise (no display, no media).
if(WIN32)
  set(NZ_PLATFORM_DEFAULT win32)
else()
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND AND CMAKE_SIZEOF_VOID_P EQUAL 8)
    pkg_check_modules(NZ_SDL2 QUIET IMPORTED_TARGET sdl2 SDL2_mixer)
  endif()
  if(NZ_SDL2_FOUND)
    set(NZ_PLATFORM_DEFAULT sdl2)
  else()
    set(NZ_PLATFORM_DEFAULT none)
  endif()
endif()
set(NZ_PLATFORM ${NZ_PLATFORM_DEFAULT} CACHE STRING "Platform layer: win32, sdl2 or none")
set_property(CACHE NZ_PLATFORM PROPERTY STRINGS win32 sdl2 none)
if(NZ_PLATFORM STREQUAL "sdl2" AND NOT NZ_SDL2_FOUND)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(NZ_SDL2 REQUIRED IMPORTED_TARGET sdl2 SDL2_mixer)
endif()
message(STATUS "nzanth platform layer: ${NZ_PLATFORM}")

set(NZ_32BIT OFF)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(NZ_32BIT ON)
endif()

# Warnings and the 32-bit stack rule, for every target of the project.
add_compile_options(-Wall -Wextra)
if(NZ_32BIT AND CMAKE_SYSTEM_PROCESSOR MATCHES "86")
  # 32-bit hosts built by other compilers guarantee only 4-byte stack alignment.
  add_compile_options(-mincoming-stack-boundary=2)
endif()

if(NZ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# A test whose program loads the built library by path, given as its first
# argument: beside the program by name on Windows (Wine resolves it there),
# by full path elsewhere. Runs in the binary directory.
function(nz_add_host_test name program)
  if(WIN32)
    set(lib nzanth.dll)
  else()
    set(lib $<TARGET_FILE:nzanth>)
  endif()
  add_test(NAME ${name} COMMAND ${program} ${lib} ${ARGN})
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endfunction()
