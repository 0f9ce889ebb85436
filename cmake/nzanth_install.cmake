# cmake --install: the library, the headers, a pkg-config file and a CMake package.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

add_library(nzanth_headers INTERFACE)
target_include_directories(nzanth_headers INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(nzanth_headers PROPERTIES EXPORT_NAME headers)
target_include_directories(nzanth INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS nzanth nzanth_headers EXPORT nzanthTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(EXPORT nzanthTargets NAMESPACE nzanth:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/nzanth)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/nzanthConfig.cmake.in
  ${CMAKE_BINARY_DIR}/nzanthConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/nzanth)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/nzanthConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/nzanthConfig.cmake ${CMAKE_BINARY_DIR}/nzanthConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/nzanth)

if(NOT WIN32)
  # relocatable: the prefix is found from where the .pc file lies
  file(RELATIVE_PATH NZ_PC_UP /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/nzanth.pc.in ${CMAKE_BINARY_DIR}/nzanth.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/nzanth.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

if(TARGET nzanth_sdl2)
  # Loaded at run time from beside the library, never linked.
  install(TARGETS nzanth_sdl2 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
