#!/usr/bin/env bash
# The status functions each library exports: the stateless ones (texts and
# conversions) in both, and those that answer for one library in that
# library alone, so that an application with both binds each name to the
# library it is about.
# Usage: StatusSymbols.sh TRADER_LIBRARY MD_LIBRARY
set -euo pipefail
failed=0
own() {
  local library=$1 mine=$2 other=$3 names
  names=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@@.*//')
  for name in quorl_strerror quorl_reason_text quorl_gbk_to_utf8 quorl_utf8_to_gbk; do
    grep -qx "$name" <<< "$names" || { echo "FAILED: $library does not export $name"; failed=1; }
  done
  for stem in last_failure session_state set_log; do
    grep -qx "quorl_${mine}_$stem" <<< "$names" || { echo "FAILED: $library does not export quorl_${mine}_$stem"; failed=1; }
    if grep -qx "quorl_${other}_$stem" <<< "$names"; then echo "FAILED: $library exports quorl_${other}_$stem"; failed=1; fi
  done
}
own "$1" trader md
own "$2" md trader
[ $failed -eq 0 ] && echo "each library exports the status functions that are its own, and the shared ones"
exit $failed
