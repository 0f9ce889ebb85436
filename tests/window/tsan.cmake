# The window, dialog and music suites again over ThreadSanitizer copies of the
# core and of the SDL2 module (display-less drivers), in bin/tsan so that the
# module loaded beside them is the instrumented one. Any report fails.
set(nz_tsan_dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/tsan)
set(nz_tsan_flags -fsanitize=thread -fno-omit-frame-pointer -g)
nz_core_tsan()

get_target_property(nz_module_sources nzanth_sdl2 SOURCES)
list(TRANSFORM nz_module_sources PREPEND ${PROJECT_SOURCE_DIR}/src/platform/sdl2/)
add_library(nzanth_sdl2_tsan MODULE EXCLUDE_FROM_ALL ${nz_module_sources})
target_include_directories(nzanth_sdl2_tsan PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(nzanth_sdl2_tsan PRIVATE PkgConfig::NZ_SDL2 pthread)
target_compile_options(nzanth_sdl2_tsan PRIVATE ${nz_tsan_flags})
target_link_options(nzanth_sdl2_tsan PRIVATE -fsanitize=thread)
set_target_properties(nzanth_sdl2_tsan PROPERTIES OUTPUT_NAME nzanth_sdl2 LIBRARY_OUTPUT_DIRECTORY ${nz_tsan_dir}
  CXX_VISIBILITY_PRESET hidden)

set(nz_tsan_suites
  "test_window_tsan|window/test_window.cpp window/test_present.cpp window/test_layer.cpp window/window_input.cpp window/input_sdl2.cpp window/win32_probe.cpp|SDL_VIDEODRIVER=offscreen"
  "test_dialog_tsan|dialog/test_dialog.cpp window/win32_probe.cpp|SDL_VIDEODRIVER=dummy,GTEST_FILTER=-*HandledAtOnce"
  "test_music_tsan|music/test_music_playback.cpp music/music_fixtures.cpp|SDL_AUDIODRIVER=dummy")
foreach(suite ${nz_tsan_suites})
  string(REPLACE "|" ";" parts "${suite}")
  list(GET parts 0 name)
  list(GET parts 1 sources)
  list(GET parts 2 env)
  string(REPLACE "," ";" env "${env}")   # several settings, comma-separated
  separate_arguments(sources)
  list(TRANSFORM sources PREPEND ${PROJECT_SOURCE_DIR}/tests/)
  add_executable(${name} EXCLUDE_FROM_ALL ${sources} ${PROJECT_SOURCE_DIR}/tests/support/nz_test_util.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/tests/window)
  target_link_libraries(${name} PRIVATE nzanth_core_tsan GTest::gtest_main PkgConfig::NZ_SDL2 pthread)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${nz_tsan_dir})
  add_dependencies(${name} nzanth_sdl2_tsan)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS tsan WORKING_DIRECTORY ${nz_tsan_dir}
    ENVIRONMENT "${env};TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1")
endforeach()
add_custom_target(nz_ui_tsan DEPENDS test_window_tsan test_dialog_tsan test_music_tsan)
