# What `cmake --install` puts under the prefix, in three components:
#   runtime      the two shared libraries with their version links
#   development  the public headers under include/mirelquorl/, the CMake
#                package (mirelquorl::traderapi, mirelquorl::mdapi) and
#                mirelquorl.pc
#   tools        quorl-sim and its data files (tools/CMakeLists.txt)
include(CMakePackageConfigHelpers)

set(QUORL_PUBLIC_HEADERS
  ${PROJECT_SOURCE_DIR}/include/mirelquorl/QuorlVextTraderApi.h
  ${PROJECT_SOURCE_DIR}/include/mirelquorl/QuorlVextTraderStruct.h
  ${PROJECT_SOURCE_DIR}/include/mirelquorl/QuorlVextSessionStruct.h
  ${PROJECT_SOURCE_DIR}/include/mirelquorl/QuorlVextConstants.h
  ${PROJECT_SOURCE_DIR}/include/mirelquorl/QuorlVextVersion.h
  ${PROJECT_SOURCE_DIR}/include/mirelquorl/QuorlVextExport.h
  ${PROJECT_SOURCE_DIR}/include/mirelquorl/QuorlVextLog.h
  ${PROJECT_SOURCE_DIR}/include/mirelquorl/QuorlVextStatus.h
  ${PROJECT_SOURCE_DIR}/include/mirelquorl/QuorlVextMdApi.h
  ${PROJECT_SOURCE_DIR}/include/mirelquorl/quorl.hpp
)

install(TARGETS mirelquorltraderapi_se mirelquorlmduserapi_se EXPORT mirelquorlTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(FILES ${QUORL_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mirelquorl COMPONENT development)

set(QUORL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/mirelquorl)
install(EXPORT mirelquorlTargets NAMESPACE mirelquorl:: DESTINATION ${QUORL_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/mirelquorlConfig.cmake.in
  ${PROJECT_BINARY_DIR}/mirelquorlConfig.cmake INSTALL_DESTINATION ${QUORL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/mirelquorlConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/mirelquorlConfig.cmake ${PROJECT_BINARY_DIR}/mirelquorlConfigVersion.cmake
  DESTINATION ${QUORL_CMAKE_DIR} COMPONENT development)

# pkg-config: paths relative to where the .pc file lies, so that the tree may
# be installed under any prefix.
file(RELATIVE_PATH QUORL_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/mirelquorl.pc.in ${PROJECT_BINARY_DIR}/mirelquorl.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/mirelquorl.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
