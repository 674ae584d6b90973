# Debian packages of the install components (scripts/package.sh):
#   libmirelquorl3    runtime      the two shared libraries
#   libmirelquorl-dev development  headers, CMake package, mirelquorl.pc
#   mirelquorl-tools  tools        quorl-sim and its data files
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirelquorl)
set(CPACK_PACKAGE_VENDOR "mirelquorl")
set(CPACK_PACKAGE_CONTACT "mirelquorl maintainers <mirelquorl@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DRAQ trading and market-data client libraries")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools)
if(TARGET _quorl)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)

set(quorl_runtime_package libmirelquorl${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${quorl_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "DRAQ client libraries: mirelquorltraderapi_se (trading) and mirelquorlmduserapi_se (market data)")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libmirelquorl-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${quorl_runtime_package} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "DRAQ client libraries: public headers, CMake package and pkg-config file")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME mirelquorl-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION net)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "quorl-sim: a DRAQ trading and market-data back end for development and tests")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-mirelquorl)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The module's own libraries come from the runtime package, which dpkg-shlibdeps
# cannot see from here: the dependencies are stated instead, the interpreter's
# minor version included (the module is built for it).
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
if(Python_VERSION_MAJOR)
  math(EXPR quorl_python_next "${Python_VERSION_MINOR} + 1")
  set(quorl_python_depends "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}), python3 (<< ${Python_VERSION_MAJOR}.${quorl_python_next})")
else()
  set(quorl_python_depends "python3")
endif()
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
  "${quorl_runtime_package} (= ${PROJECT_VERSION}), ${quorl_python_depends}, libc6, libstdc++6, libgcc-s1")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "The Python module quorl: both DRAQ client libraries and the simulator from Python")

include(CPack)
