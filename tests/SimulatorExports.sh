#!/usr/bin/env bash
# What the simulator library exports: the simulator class of simulator.hpp
# under the version node MIRELQUORLSIM_3, and nothing else (neither its copy
# of the codec, nor Boost, nor the standard library); and it needs neither
# Boost nor anything of the client libraries at run time.
# Usage: SimulatorExports.sh SIMULATOR_LIBRARY
set -euo pipefail
library=$1
failed=0
raw=$(nm -D --defined-only "$library" | awk '{print $3}')
demangled=$(nm -DC --defined-only "$library" | cut -d' ' -f3-)
others=$(echo "$raw" | grep -v '^_ZNK\?9quorl_sim.*@@MIRELQUORLSIM_3$' | grep -vx 'MIRELQUORLSIM_3' || true)
if [ -n "$others" ]; then
  echo "FAILED: exported beside the simulator class:"; echo "$others" | head; failed=1
fi
for member in 'EmbeddedSimulator(quorl_sim::SimulatorOptions const&)' '~EmbeddedSimulator()' 'TradeFront' 'MdFront'
do
  echo "$demangled" | grep -qF "quorl_sim::EmbeddedSimulator::$member" ||
    { echo "FAILED: quorl_sim::EmbeddedSimulator::$member is not exported"; failed=1; }
done
needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if echo "$needed" | grep -E 'boost|mirelquorl'; then
  echo "FAILED: needs the libraries above at run time"; failed=1
fi
[ $failed -eq 0 ] && echo "the simulator library exports its class alone ($(echo "$raw" | grep -c quorl_sim) symbols)"
exit $failed
