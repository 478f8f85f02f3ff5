# What an installed Quillomat offers other programs: the public headers
# (include/quillomat/...), a CMake package (find_package(Quillomat) gives
# Quillomat::quillomat and Quillomat::platform) and a pkg-config file
# (quillomat.pc).
include(CMakePackageConfigHelpers)

set(QL_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quillomat)
install(EXPORT QuillomatTargets NAMESPACE Quillomat:: DESTINATION ${QL_CMAKE_INSTALL_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QuillomatConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/QuillomatConfig.cmake
  INSTALL_DESTINATION ${QL_CMAKE_INSTALL_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QuillomatConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/QuillomatConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/QuillomatConfigVersion.cmake
        DESTINATION ${QL_CMAKE_INSTALL_DIR})

# The file names its prefix relative to where it is installed, so an
# installed tree works wherever `cmake --install --prefix` put it.
file(RELATIVE_PATH QL_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quillomat.pc.in ${CMAKE_CURRENT_BINARY_DIR}/quillomat.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quillomat.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# One header that includes every installed header: #include <Quillomat.h>.
set(QL_UMBRELLA "/* Every installed Quillomat header (generated). */\n#ifndef QUILLOMAT_H\n#define QUILLOMAT_H\n")
foreach(header IN LISTS QL_PLATFORM_HEADERS)
  string(APPEND QL_UMBRELLA "#include \"platform/${header}\"\n")
endforeach()
foreach(header IN LISTS QL_TOOLBOX_HEADERS)
  string(APPEND QL_UMBRELLA "#include \"toolbox/${header}\"\n")
endforeach()
string(APPEND QL_UMBRELLA "#endif\n")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/include/Quillomat.h CONTENT "${QL_UMBRELLA}")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/include/Quillomat.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quillomat)
