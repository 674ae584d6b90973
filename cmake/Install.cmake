# What `cmake --install` puts under the prefix, in install components:
#   runtime      the two client libraries with their version links
#   simulator    the simulator library and the shipped data files
#                (tools/CMakeLists.txt)
#   development  the public headers under include/mirelquorl/, the CMake
#                package (one file of targets per component: traderapi,
#                mdapi, simulator), one .pc per library and mirelquorl.pc
#                for both client libraries
#   tools        quorl-sim, quorl-proxy, quorl-dump and their CMake targets
#                (tools/CMakeLists.txt)
#   docs         the HTML reference (docs/), examples, README and CHANGELOG
#                under share/doc/mirelquorl/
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
# Installed with the simulator library (tools/CMakeLists.txt).
set(QUORL_SIMULATOR_HEADER ${PROJECT_SOURCE_DIR}/include/mirelquorl/simulator.hpp)

set(QUORL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/mirelquorl)
install(TARGETS mirelquorltraderapi_se EXPORT mirelquorlTraderapiTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(TARGETS mirelquorlmduserapi_se EXPORT mirelquorlMdapiTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(FILES ${QUORL_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mirelquorl COMPONENT development)
install(EXPORT mirelquorlTraderapiTargets NAMESPACE mirelquorl:: FILE mirelquorl-traderapi-targets.cmake
  DESTINATION ${QUORL_CMAKE_DIR} COMPONENT development)
install(EXPORT mirelquorlMdapiTargets NAMESPACE mirelquorl:: FILE mirelquorl-mdapi-targets.cmake
  DESTINATION ${QUORL_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/mirelquorlConfig.cmake.in
  ${PROJECT_BINARY_DIR}/mirelquorlConfig.cmake INSTALL_DESTINATION ${QUORL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/mirelquorlConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/mirelquorlConfig.cmake ${PROJECT_BINARY_DIR}/mirelquorlConfigVersion.cmake
  DESTINATION ${QUORL_CMAKE_DIR} COMPONENT development)

# pkg-config: paths relative to where the .pc file lies, so that the tree may
# be installed under any prefix. One file per library, and mirelquorl.pc for
# both client libraries.
file(RELATIVE_PATH QUORL_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
function(quorl_pkg_config name description library)
  set(QUORL_PC_NAME ${name})
  set(QUORL_PC_DESCRIPTION ${description})
  set(QUORL_PC_LIBRARY ${library})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/mirelquorl-library.pc.in ${PROJECT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endfunction()
quorl_pkg_config(mirelquorl-traderapi "DRAQ trading client library" mirelquorltraderapi_se)
quorl_pkg_config(mirelquorl-mdapi "DRAQ market-data client library" mirelquorlmduserapi_se)
configure_file(${PROJECT_SOURCE_DIR}/cmake/mirelquorl.pc.in ${PROJECT_BINARY_DIR}/mirelquorl.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/mirelquorl.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# For users: the examples (with a CMakeLists.txt that builds them against the
# installed package), README and CHANGELOG; the HTML reference comes from docs/.
file(GLOB quorl_example_sources ${PROJECT_SOURCE_DIR}/examples/*.cpp)
install(FILES ${quorl_example_sources} ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/python DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT docs
  FILES_MATCHING PATTERN "*.py")
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT docs)
# The picture the README shows, at the same place relative to it.
install(FILES ${PROJECT_SOURCE_DIR}/docs/panel.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT docs)
