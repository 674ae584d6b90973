# Code and data layout of a client library, for a small resident set.
#
# The kernel maps a library's pages around each page a process touches (64 KB
# and more at a time), so an idle session whose functions are spread over the
# whole library keeps nearly all of its code resident. Each function and
# object gets a section of its own, and the link places:
#  - first in the code, the static constructors and the functions every
#    session runs (cmake/<library>.order, written by scripts/session-layout.sh
#    from profiles of a session that logs in and idles);
#  - apart from the rest of the read-only data, the large tables only some
#    calls read (the dictionary array, the GBK conversion table).
# Function stems not found in a build are skipped: a stale list costs memory,
# never correctness. Relative relocations are packed where the linker can.

include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" QUORL_LINKER_PACKS_RELOCATIONS)

function(quorl_session_layout target)
  set(order ${PROJECT_SOURCE_DIR}/cmake/${target}.order)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}-layout.ld)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${order})
  file(STRINGS ${order} stems)
  set(text "/* Generated from cmake/${target}.order by cmake/SessionLayout.cmake. */\n")
  string(APPEND text "SECTIONS\n{\n  .text.session :\n  {\n    *(.text.startup .text.startup.*)\n")
  foreach(stem IN LISTS stems)
    string(APPEND text "    *(.text.${stem} .text.${stem}.*)\n")
  endforeach()
  string(APPEND text "  }\n}\nINSERT BEFORE .text;\n")
  string(APPEND text "SECTIONS\n{\n  . = ALIGN(CONSTANT(MAXPAGESIZE));\n  .rodata.tables :\n  {\n"
                     "    *(.rodata.draq_rulearray)\n    *(.rodata.*kGbkToUnicode*)\n  }\n}\nINSERT BEFORE .rodata;\n")
  file(CONFIGURE OUTPUT ${script} CONTENT "${text}" @ONLY)
  target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  target_link_options(${target} PRIVATE -Wl,-T,${script})
  if(QUORL_LINKER_PACKS_RELOCATIONS)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
