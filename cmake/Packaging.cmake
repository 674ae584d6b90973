# Debian packages of the install components (scripts/package.sh):
#   libmirelquorl3       runtime      the two client libraries and the bus consumer library
#   libmirelquorlsim3    simulator    the simulator library and the shipped data
#   libmirelquorl-dev    development  headers, CMake package, .pc files
#   mirelquorl-tools     tools        quorl-sim, quorl-proxy, quorl-dump, quorl-bridge
#   mirelquorl-doc       docs         HTML reference, examples, README, CHANGELOG
#   python3-mirelquorl   python       the Python module
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirelquorl)
set(CPACK_PACKAGE_VENDOR "mirelquorl")
set(CPACK_PACKAGE_CONTACT "mirelquorl maintainers <mirelquorl@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DRAQ trading and market-data client libraries")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET mirelquorlsim)
  list(APPEND CPACK_COMPONENTS_ALL simulator)
endif()
if(TARGET quorl-sim)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
list(APPEND CPACK_COMPONENTS_ALL docs)
if(TARGET _quorl)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(quorl_exact "(= ${PROJECT_VERSION})")

set(quorl_runtime_package libmirelquorl${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${quorl_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "DRAQ client libraries: mirelquorltraderapi_se (trading) and mirelquorlmduserapi_se (market data); mirelquorlbus, their pushes from NATS JetStream")

set(quorl_sim_package libmirelquorlsim${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME ${quorl_sim_package})
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_SIMULATOR_DESCRIPTION "DRAQ back-end simulator as a library (mirelquorlsim), with its accounts and reference data, for applications' tests")

# The CMake package and the .pc files name every library, so the headers come
# with all of them, at the same version.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libmirelquorl-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${quorl_runtime_package} ${quorl_exact}")
if(TARGET mirelquorlsim)
  string(APPEND CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ", ${quorl_sim_package} ${quorl_exact}")
endif()
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "mirelquorl-doc")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "DRAQ client libraries and simulator: public headers, CMake package (components traderapi, mdapi, simulator, bus) and pkg-config files")

# quorl-sim reads the data files of the simulator library's package; its CMake
# targets file lies in the development package's folder.
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME mirelquorl-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION net)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${quorl_sim_package} ${quorl_exact}")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "quorl-sim: a DRAQ trading and market-data back end for development and tests; quorl-proxy and quorl-dump: the wire seen and recorded; quorl-bridge: quotes and trading flows into NATS JetStream")

set(CPACK_DEBIAN_DOCS_PACKAGE_NAME mirelquorl-doc)
set(CPACK_DEBIAN_DOCS_PACKAGE_SECTION doc)
set(CPACK_DEBIAN_DOCS_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DOCS_PACKAGE_SHLIBDEPS OFF)
set(CPACK_COMPONENT_DOCS_DESCRIPTION "DRAQ client libraries: HTML reference, examples (C++ and Python), README and CHANGELOG")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-mirelquorl)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The module's own libraries come from the runtime package, which dpkg-shlibdeps
# cannot see from here: the dependencies are stated instead, the interpreter's
# minor version included (the module is built for it). Its simulator and
# that simulator's data files come with it.
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
if(Python_VERSION_MAJOR)
  math(EXPR quorl_python_next "${Python_VERSION_MINOR} + 1")
  set(quorl_python_depends "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}), python3 (<< ${Python_VERSION_MAJOR}.${quorl_python_next})")
else()
  set(quorl_python_depends "python3")
endif()
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
  "${quorl_runtime_package} ${quorl_exact}, ${quorl_python_depends}, libc6, libstdc++6, libgcc-s1")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "The Python module quorl: both DRAQ client libraries and the simulator from Python")

include(CPack)
