# The install: headers under include/javakaj, the versioned library with its
# libvadadiz.so link, the jar, the tools, a CMake package config and javakaj.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Where the jar goes; the package config and javakaj.pc name it for consumers.
set(KAJ_INSTALL_JARDIR ${CMAKE_INSTALL_DATADIR}/java)
set(KAJ_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/javakaj)
set(KAJ_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/javakaj)

# The headers have generic names (utility.h, lst.h): a directory of their own
# keeps them from clashing under a shared prefix.
file(GLOB KAJ_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h)
install(FILES ${KAJ_PUBLIC_HEADERS} DESTINATION ${KAJ_INSTALL_INCLUDEDIR})

install(TARGETS javakaj EXPORT javakajTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${KAJ_INSTALL_INCLUDEDIR})
# The link made beside the library at build time, installed as a link so that
# it is in the install manifest.
install(FILES $<TARGET_FILE_DIR:javakaj>/libvadadiz.so DESTINATION ${CMAKE_INSTALL_LIBDIR})

install(EXPORT javakajTargets NAMESPACE javakaj:: DESTINATION ${KAJ_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/javakajConfig.cmake.in
  ${PROJECT_BINARY_DIR}/javakajConfig.cmake INSTALL_DESTINATION ${KAJ_INSTALL_CMAKEDIR}
  PATH_VARS KAJ_INSTALL_JARDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/javakajConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/javakajConfig.cmake ${PROJECT_BINARY_DIR}/javakajConfigVersion.cmake
  DESTINATION ${KAJ_INSTALL_CMAKEDIR})

# javakaj.pc locates itself (pcfiledir), so an install under any --prefix works.
file(RELATIVE_PATH KAJ_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KAJ_PC_TO_PREFIX "${KAJ_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/javakaj.pc.in ${PROJECT_BINARY_DIR}/javakaj.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/javakaj.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
