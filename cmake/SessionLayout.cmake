# Code and data layout of a client library, for a small resident set.
#
# The kernel maps a library's pages around each page a process touches (64 KB
# and more at a time), so an idle session whose functions are spread over the
# whole library keeps nearly all of its code resident. Each function and
# object gets a section of its own, and the library is linked with the
# linker's own script for a shared library, amended to place:
#  - at the head of the code, after the static constructors, the functions
#    every session runs (cmake/<library>.order, written by
#    scripts/session-layout.sh from profiles of a session that logs in and
#    idles), between the local symbols __quorl_session_start and _end;
#  - at the head of the read-only data, up to __quorl_tables_end, the large
#    tables only some calls read (the dictionary array, the GBK table), so
#    that the small data read all the time lies together after them.
# Both stay inside .text and .rodata, where debuggers and profilers look for
# them. Function stems not found in a build are skipped: a stale list costs
# memory, never correctness. Relative relocations are packed where the
# linker can. A linker whose script lacks the expected statements links
# as it would by default.

include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" QUORL_LINKER_PACKS_RELOCATIONS)

# The default script the linker uses for a shared library with the build's
# link flags (-z relro -z now and the like choose another script).
function(quorl_default_shared_script out)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_SHARED_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS_${type}}")
  list(APPEND flags -Wl,--verbose)
  if(QUORL_LINKER_PACKS_RELOCATIONS)
    list(APPEND flags -Wl,-z,pack-relative-relocs)
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -shared -fPIC -x c++ /dev/null
                          -o ${CMAKE_BINARY_DIR}/quorl-layout-probe.so ${flags}
                  OUTPUT_VARIABLE verbose ERROR_QUIET RESULT_VARIABLE failed)
  file(REMOVE ${CMAKE_BINARY_DIR}/quorl-layout-probe.so)
  set(${out} "" PARENT_SCOPE)
  if(NOT failed AND verbose MATCHES "==================================================\n(.*)\n==================================================")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  endif()
endfunction()

quorl_default_shared_script(QUORL_DEFAULT_SHARED_SCRIPT)
set(QUORL_TEXT_ANCHOR "*(.text.hot .text.hot.*)")
set(QUORL_RODATA_ANCHOR "*(.rodata .rodata.* .gnu.linkonce.r.*)")
string(FIND "${QUORL_DEFAULT_SHARED_SCRIPT}" "${QUORL_TEXT_ANCHOR}" quorl_text_at)
string(FIND "${QUORL_DEFAULT_SHARED_SCRIPT}" "${QUORL_RODATA_ANCHOR}" quorl_rodata_at)
if(quorl_text_at EQUAL -1 OR quorl_rodata_at EQUAL -1)
  message(STATUS "Session layout: the linker's script is not the expected one; the libraries keep the default layout")
  set(QUORL_DEFAULT_SHARED_SCRIPT "")
endif()

function(quorl_session_layout target)
  if(QUORL_LINKER_PACKS_RELOCATIONS)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
  if(NOT QUORL_DEFAULT_SHARED_SCRIPT)
    return()
  endif()
  set(order ${PROJECT_SOURCE_DIR}/cmake/${target}.order)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}-layout.ld)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${order})
  file(STRINGS ${order} stems)
  set(session "${QUORL_TEXT_ANCHOR}\n    __quorl_session_start = .;\n")
  foreach(stem IN LISTS stems)
    string(APPEND session "    *(.text.${stem} .text.${stem}.*)\n")
  endforeach()
  string(APPEND session "    __quorl_session_end = .;")
  set(tables "*(.rodata.draq_rulearray) *(.rodata.*kGbkToUnicode*) __quorl_tables_end = .; ${QUORL_RODATA_ANCHOR}")
  string(REPLACE "${QUORL_TEXT_ANCHOR}" "${session}" text "${QUORL_DEFAULT_SHARED_SCRIPT}")
  string(REPLACE "${QUORL_RODATA_ANCHOR}" "${tables}" text "${text}")
  file(CONFIGURE OUTPUT ${script} CONTENT "/* The linker's script, amended by cmake/SessionLayout.cmake. */\n${text}\n" @ONLY)
  target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  target_link_options(${target} PRIVATE -Wl,-T,${script})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
