# The installed files as a user gets them, from `cmake --install` (MODE=cmake,
# into PREFIX) or from the Debian package cpack builds, installed by dpkg into a
# fresh root (MODE=deb, PREFIX=<root>/usr): every file in place and stripped,
# pkg-config's flags, a tiny host compiled with them that finds the library on
# its own, and the getting-started CMake project built with find_package(nzanth).
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "deb")
  get_filename_component(root ${PREFIX} DIRECTORY)
  file(REMOVE_RECURSE ${root} ${BUILD}/deb-test-package)
  file(MAKE_DIRECTORY ${root}/var/lib/dpkg/info ${root}/var/lib/dpkg/updates)
  file(TOUCH ${root}/var/lib/dpkg/status)
  run("cpack -G DEB" ${CPACK} -G DEB -B ${BUILD}/deb-test-package --config ${BUILD}/CPackConfig.cmake)
  file(GLOB deb ${BUILD}/deb-test-package/nzanth_*.deb)
  # a real dpkg install, into a root of its own: the machine's own libraries
  # are not in that root's database, and its (empty) scripts run outside it
  run("dpkg -i ${deb}" dpkg --root=${root} --force-not-root --force-depends --force-script-chrootless
    --log=/dev/null -i ${deb})
  run("dpkg -L" dpkg --root=${root} -L nzanth)
  message(STATUS "dpkg installed:\n${out}")
else()
  file(REMOVE_RECURSE ${PREFIX})
  run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX})
endif()

set(lib ${PREFIX}/${LIBDIR}/libnzanth.so.1)
foreach(f include/nzanth.h include/nzanth_loader.h include/nzanth_routines.h bin/nzpic
    ${LIBDIR}/libnzanth.so.1 ${LIBDIR}/libnzanth.so ${LIBDIR}/pkgconfig/nzanth.pc
    ${LIBDIR}/cmake/nzanth/nzanthConfig.cmake share/doc/nzanth/LICENSE share/doc/nzanth/README.txt)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
if(NOT IS_SYMLINK ${PREFIX}/${LIBDIR}/libnzanth.so OR NOT IS_SYMLINK ${lib})
  message(FATAL_ERROR "libnzanth.so and libnzanth.so.1 are not links to the versioned file")
endif()
# The display and sound module, where the build has one, goes beside the library.
if(EXISTS ${BUILD}/bin/libnzanth_sdl2.so AND NOT EXISTS ${PREFIX}/${LIBDIR}/libnzanth_sdl2.so)
  message(FATAL_ERROR "not installed: ${LIBDIR}/libnzanth_sdl2.so")
endif()
foreach(f ${lib} ${PREFIX}/bin/nzpic)
  run("readelf ${f}" ${READELF} -S -W ${f})
  if(out MATCHES "\\.debug_info|\\.symtab")
    message(FATAL_ERROR "not stripped: ${f}")
  endif()
endforeach()
run("readelf -d" ${READELF} -d -W ${lib})
if(NOT out MATCHES "SONAME[^\n]*\\[libnzanth\\.so\\.1\\]")
  message(FATAL_ERROR "the library's soname is not libnzanth.so.1:\n${out}")
endif()

set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
set(ENV{NZANTH_LIBRARY} "")   # the hosts below must find the library themselves
run("pkg-config --cflags" pkg-config --cflags nzanth)
string(STRIP "${out}" cflags)
run("pkg-config --libs" pkg-config --libs nzanth)
string(STRIP "${out}" libs)
if(libs MATCHES "nzanth" OR NOT libs MATCHES "-ldl")
  message(FATAL_ERROR "pkg-config --libs should give the loader's -ldl, not the library: ${libs}")
endif()
run("pkg-config --variable=library" pkg-config --variable=library nzanth)
string(STRIP "${out}" named)
if(NOT EXISTS "${named}")
  message(FATAL_ERROR "pkg-config's library variable names no file: ${named}")
endif()

separate_arguments(cflags)
separate_arguments(libs)
set(flags_text "${FLAGS}")   # one word for the project's CMAKE_C_FLAGS
separate_arguments(FLAGS)
run("compiling the tiny host against the installed headers"
  ${CC} ${FLAGS} ${cflags} ${SOURCE} -o ${PREFIX}/tiny_host ${libs})
run("the tiny host" ${PREFIX}/tiny_host)
if(NOT out MATCHES "installed library [0-9.]+ works: pixel 123456")
  message(FATAL_ERROR "the installed library did not work: ${out}")
endif()
message(STATUS "${out}")

# The CMake project of the getting-started page, and its program run once.
set(project_build ${PREFIX}/../hello-project-${MODE})
file(REMOVE_RECURSE ${project_build})
run("configuring the find_package(nzanth) project" ${CMAKE_COMMAND} -S ${PROJECT} -B ${project_build}
  -G Ninja -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_C_COMPILER=${CC} "-DCMAKE_C_FLAGS=${flags_text}")
run("building the find_package(nzanth) project" ${CMAKE_COMMAND} --build ${project_build})
execute_process(COMMAND ${project_build}/hello ${PICTURE} 3 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(PLATFORM STREQUAL "none")
  set(expected "no window could be opened")
else()
  set(expected "hello: 3 frames shown")
endif()
if(NOT "${out}${err}" MATCHES "${expected}")
  message(FATAL_ERROR "the project's hello did not run as expected (${expected}): ${out}${err}")
endif()
message(STATUS "hello from the find_package(nzanth) project: ${out}${err}")
