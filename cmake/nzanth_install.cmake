# cmake --install: the library, the headers, nzpic, a pkg-config file, a CMake
# package, the licence and a short README. cpack builds a Debian package on
# Linux and a zip of the folder on Windows from the same rules.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Hosts load the library at run time: they need the headers and the loader's dlopen.
add_library(nzanth_headers INTERFACE)
target_include_directories(nzanth_headers INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(nzanth_headers INTERFACE ${CMAKE_DL_LIBS})
set_target_properties(nzanth_headers PROPERTIES EXPORT_NAME headers)
target_include_directories(nzanth INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# Where the installed library lies, relative to the prefix: the loader looks there.
if(WIN32)
  set(NZ_INSTALL_LIBRARY_DIR ${CMAKE_INSTALL_BINDIR})
  set(NZ_LIBRARY_NAME nzanth.dll)
else()
  set(NZ_INSTALL_LIBRARY_DIR ${CMAKE_INSTALL_LIBDIR})
  set(NZ_LIBRARY_NAME libnzanth.so.${PROJECT_VERSION_MAJOR})
endif()

install(TARGETS nzanth nzanth_headers EXPORT nzanthTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(EXPORT nzanthTargets NAMESPACE nzanth:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/nzanth)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/nzanthConfig.cmake.in
  ${CMAKE_BINARY_DIR}/nzanthConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/nzanth
  PATH_VARS NZ_INSTALL_LIBRARY_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/nzanthConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/nzanthConfig.cmake ${CMAKE_BINARY_DIR}/nzanthConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/nzanth)

if(NOT WIN32)
  # relocatable: the prefix is found from where the .pc file lies
  file(RELATIVE_PATH NZ_PC_UP /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
  string(REGEX REPLACE "/$" "" NZ_PC_UP "${NZ_PC_UP}")   # no // for the loader's bare path
  set(NZ_PC_LIBS "")
  foreach(lib ${CMAKE_DL_LIBS})
    string(APPEND NZ_PC_LIBS " -l${lib}")
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/nzanth.pc.in ${CMAKE_BINARY_DIR}/nzanth.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/nzanth.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

if(TARGET nzanth_sdl2)
  # Loaded at run time from beside the library, never linked.
  install(TARGETS nzanth_sdl2 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# The licence and a README beside the files: at the top of the Windows folder,
# in the documentation folder elsewhere.
if(WIN32)
  set(NZ_INSTALL_DOC_DIR .)
  set(NZ_README_LIBRARY "bin/nzanth.dll (32-bit, cdecl; put it beside your program)")
  set(NZ_README_TOOL "bin/nzpic.exe")
  set(NZ_README_PC "")
  set(NZ_README_PC_USE "")
else()
  set(NZ_INSTALL_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
  set(NZ_README_LIBRARY "${CMAKE_INSTALL_LIBDIR}/${NZ_LIBRARY_NAME} (with the libnzanth.so link)")
  set(NZ_README_TOOL "${CMAKE_INSTALL_BINDIR}/nzpic")
  set(NZ_README_PC ", ${CMAKE_INSTALL_LIBDIR}/pkgconfig/nzanth.pc")
  set(NZ_README_PC_USE "; cc host.c $(pkg-config --cflags --libs nzanth)")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/README.txt.in ${CMAKE_BINARY_DIR}/README.txt @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/README.txt DESTINATION ${NZ_INSTALL_DOC_DIR})

# Packages: cpack -G DEB (Linux) or cpack -G ZIP (Windows) in the build folder.
set(CPACK_PACKAGE_NAME nzanth)
set(CPACK_PACKAGE_VENDOR "nzanth")
set(CPACK_PACKAGE_CONTACT "nzanth maintainers <nzanth@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Small, fast 2D pixel library loaded at run time")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME nzanth-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # ldconfig through dpkg's trigger, as Debian's own library packages do; the
  # scripts stand in for the ones CPack would write to call it
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers
    ${PROJECT_SOURCE_DIR}/cmake/debian/postinst ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  if(NZ_32BIT)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  endif()
endif()
include(CPack)
