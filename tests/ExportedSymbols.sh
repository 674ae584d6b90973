#!/usr/bin/env bash
# What each library exports: every dynamic symbol it defines carries the
# version node MIRELQUORL_3, none belongs to Boost, the standard library or
# the compiler's runtime (an application built with another Boost or another
# standard library must never bind to the libraries' copies), and the
# interface is all there: factories, public and internal classes, the
# exported data.
# Usage: ExportedSymbols.sh TRADER_LIBRARY MD_LIBRARY
set -euo pipefail
failed=0
check() {
  local library=$1
  shift
  local raw demangled
  raw=$(nm -D --defined-only "$library" | awk '{print $3}')
  demangled=$(nm -DC --defined-only "$library" | cut -d' ' -f3-)
  # Every defined symbol under the version node (the node itself aside).
  local unversioned
  unversioned=$(echo "$raw" | grep -v '@@MIRELQUORL_3$' | grep -vx 'MIRELQUORL_3' || true)
  if [ -n "$unversioned" ]; then
    echo "FAILED: $library exports symbols outside MIRELQUORL_3:"; echo "$unversioned" | head; failed=1
  fi
  # The qualified name itself (not its parameter or template argument
  # types), with a return type and "vtable for" and the like taken off.
  local foreign
  foreign=$(echo "$demangled" | sed -e 's/@@MIRELQUORL_3$//' -e 's/[(<].*//' | awk '{print $NF}' |
            grep -E '^(boost|std|__gnu_cxx|__cxxabiv1)::|^boost_' || true)
  if [ -n "$foreign" ]; then
    echo "FAILED: $library exports names of Boost or the standard library:"; echo "$foreign" | sort -u | head; failed=1
  fi
  for name in "$@"; do
    # A here-string, not a pipe: grep -q stops early and pipefail would see
    # the writer's broken pipe as a miss.
    if ! grep -qF -- "$name" <<< "$demangled"; then
      echo "FAILED: $library does not export $name"; failed=1
    fi
  done
}
common=("vtable for CBMLPackage" "vtable for CAPIPackage" "CBMLRecordSet::Fetch()" "CTcpConnection::Send(char const*, unsigned int)"
        "CServerConnector::AsyncConnect()" "draq_rulearray" "draq_rulecount" "APIErrorInfoArray" "nTcpSndSiz" "nTcpRcvSiz"
        "DRAQGetErrorMessage(int)" "CDRAQFieldsApiHead::CDRAQFieldsApiHead()"
        quorl_strerror quorl_reason_text quorl_gbk_to_utf8 quorl_utf8_to_gbk)
check "$1" "${common[@]}" "zub_mirel::CQuorlVextTraderApi::CreateVextTraderApi(char const*)"
check "$2" "${common[@]}" "zub_mirel::CQuorlVextMdApi::CreateVextMdApi(char const*, bool, bool)"
# The status functions that answer for one library: each library exports its
# own and never the other's, so that an application with both binds each
# name to the library it is about.
own() {
  local library=$1 mine=$2 other=$3 names
  names=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@@.*//')
  for stem in last_failure session_state set_log; do
    grep -qx "quorl_${mine}_$stem" <<< "$names" || { echo "FAILED: $library does not export quorl_${mine}_$stem"; failed=1; }
    if grep -qx "quorl_${other}_$stem" <<< "$names"; then echo "FAILED: $library exports quorl_${other}_$stem"; failed=1; fi
  done
}
own "$1" trader md
own "$2" md trader
[ $failed -eq 0 ] && echo "both libraries export their interface and nothing of Boost or the standard library"
exit $failed
