#!/usr/bin/env bash
# The layout of each client library (cmake/SessionLayout.cmake): nothing but
# code is mapped executable; the functions every session runs sit in the
# session block at the head of .text (a function missing there means
# cmake/<library>.order is stale: run scripts/session-layout.sh); the large
# tables sit at the head of .rodata.
# Usage: LibraryLayout.sh LIBRARY...
set -euo pipefail
failed=0
# Symbols every session runs, one per layer: loop, socket, session, codec.
session_functions=(
  _ZN5quorl14RunNetworkLoopERN5boost4asio10io_contextEj
  _ZN14CTcpConnection14HandleReadableERKN5boost6system10error_codeENS0_10shared_ptrIS_EE
  _ZN17CServerConnection12ArmHeartbeatEv
  _Z10DRAQEncodeRK14stDRAQLoginReqPcj
)
for library in "$@"; do
  name=$(basename "$library")
  sections=$(readelf -SW "$library" | sed -n 's/^ *\[ *[0-9]*\] //p')
  # Address range of a section: "START END", or nothing.
  range() {
    local fields
    fields=$(echo "$sections" | awk -v s="$1" '$1 == s { print $3, $5 }')
    [ -n "$fields" ] || return 0
    set -- $fields
    echo $((16#$1)) $((16#$1 + 16#$2))
  }
  # Address of a symbol, or nothing.
  address_of() {
    local hex
    hex=$(echo "$symbols" | awk -v f="$1" '$3 == f { print $1; exit }')
    [ -z "$hex" ] || echo $((16#$hex))
  }
  # Executable segments (numbered among all program headers, as the
  # section-to-segment mapping numbers them) and the sections mapped in them.
  mapping=$(readelf -lW "$library")
  executable=$(echo "$mapping" | awk '
    /^Program Headers:/ { inside = 1; next }
    inside && NF == 0 { inside = 0 }
    inside && $1 != "Type" { n++; if ($1 == "LOAD") { for (i = 7; i < NF; i++) if ($i ~ /E/) { print n - 1; break } } }')
  for segment in $executable; do
    members=$(echo "$mapping" | awk -v s="$(printf '%02d' "$segment")" '$1 == s { $1 = ""; print }')
    for section in $members; do
      flags=$(echo "$sections" | awk -v s="$section" '$1 == s { print $7 }')
      case $flags in
        *X*) ;;
        *) echo "FAILED: $name maps $section (flags $flags) executable"; failed=1 ;;
      esac
    done
  done
  # Immediate binding asked for: the function pointers stay read-only after
  # relocation, as the linker's own script keeps them.
  if readelf -dW "$library" | grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW'; then
    read -r got_start got_end <<< "$(range .got.plt)" || true
    relro=$(echo "$mapping" | awk '$1 == "GNU_RELRO" { print $3, $6 }')
    if [ -n "${got_start:-}" ]; then
      set -- $relro
      if [ $# -lt 2 ] || [ "$got_start" -lt $(($1)) ] || [ "$got_end" -gt $(($1 + $2)) ]; then
        echo "FAILED: $name binds now but leaves .got.plt writable"; failed=1
      fi
    fi
  fi
  symbols=$(nm --defined-only "$library")
  session_start=$(address_of __quorl_session_start) session_end=$(address_of __quorl_session_end)
  text_start= text_end=
  read -r text_start text_end <<< "$(range .text)" || true
  if [ -z "$session_start" ] || [ -z "$session_end" ] || [ -z "$text_start" ] ||
     [ "$session_start" -lt "$text_start" ] || [ "$session_end" -gt "$text_end" ]; then
    echo "FAILED: $name has no session block in .text"; failed=1
  else
    for function in "${session_functions[@]}"; do
      address=$(address_of "$function")
      if [ -z "$address" ]; then
        echo "FAILED: $name does not define $function"; failed=1
      elif [ "$address" -lt "$session_start" ] || [ "$address" -ge "$session_end" ]; then
        echo "FAILED: $name places $function outside the session block (cmake/*.order is stale?)"; failed=1
      fi
    done
  fi
  tables_start= rodata_end=
  read -r tables_start rodata_end <<< "$(range .rodata)" || true
  tables_end=$(address_of __quorl_tables_end)
  address=$(address_of draq_rulearray)
  if [ -z "$tables_start" ] || [ -z "$tables_end" ] || [ -z "$address" ] || [ "$address" -lt "$tables_start" ] ||
     [ "$address" -ge "$tables_end" ]; then
    echo "FAILED: $name does not keep the dictionary array among the large tables"; failed=1
  fi
done
[ $failed -eq 0 ] && echo "layout as intended: $*"
exit $failed
