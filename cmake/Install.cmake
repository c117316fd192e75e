# `cmake --install` puts the library, the public headers, a CMake package (find_package(Orbelane) gives
# Orbelane::Orbelane) and a pkg-config file (orbelane) under the prefix.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(orbelane PROPERTIES EXPORT_NAME Orbelane VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(orbelane PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS orbelane EXPORT OrbelaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/orbelane DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Orbelane)
install(EXPORT OrbelaneTargets NAMESPACE Orbelane:: DESTINATION ${_package_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OrbelaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OrbelaneConfig.cmake INSTALL_DESTINATION ${_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OrbelaneConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OrbelaneConfig.cmake ${PROJECT_BINARY_DIR}/OrbelaneConfigVersion.cmake
  DESTINATION ${_package_dir})

# The pkg-config file finds the prefix from its own place, so that `cmake --install --prefix` may move it.
file(RELATIVE_PATH ORBELANE_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${CMAKE_CURRENT_LIST_DIR}/orbelane.pc.in ${PROJECT_BINARY_DIR}/orbelane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/orbelane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
