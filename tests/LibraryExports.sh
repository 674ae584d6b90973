#!/usr/bin/env bash
# What a side library (the simulator's, the bus consumer's) exports: the
# names of its namespace under its version node, and nothing else (neither
# its copy of the codec, nor Boost, nor the standard library), with the
# members a user calls among them; and at run time it needs neither Boost
# nor the client libraries (and, with --needs, does need the one named).
# Usage: LibraryExports.sh LIBRARY VERSION_NODE MANGLED_NAMESPACE CLASS [--needs PREFIX] MEMBER...
#   e.g. LibraryExports.sh libmirelquorlsim.so MIRELQUORLSIM_3 9quorl_sim quorl_sim::EmbeddedSimulator TradeFront
set -euo pipefail
library=$1 node=$2 namespace=$3 class=$4
shift 4
needs=
if [ "${1:-}" = --needs ]; then needs=$2; shift 2; fi
failed=0
raw=$(nm -D --defined-only "$library" | awk '{print $3}')
demangled=$(nm -DC --defined-only "$library" | cut -d' ' -f3-)
others=$(echo "$raw" | grep -v "^_ZNK\?$namespace.*@@$node\$" | grep -vx "$node" || true)
if [ -n "$others" ]; then
  echo "FAILED: exported beside $class:"; echo "$others" | head; failed=1
fi
for member in "$@"; do
  echo "$demangled" | grep -qF "$class::$member" || { echo "FAILED: $class::$member is not exported"; failed=1; }
done
needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ -n "$needs" ]; then
  echo "$needed" | grep -q "^$needs" || { echo "FAILED: does not need $needs"; failed=1; }
fi
if echo "$needed" | grep -E 'boost|mirelquorl'; then
  echo "FAILED: needs the libraries above at run time"; failed=1
fi
[ $failed -eq 0 ] && echo "$(basename "$library") exports $class alone ($(echo "$raw" | grep -c "$namespace") symbols)"
exit $failed
