#!/usr/bin/env bash
# What the bus consumer library exports: the classes of bus.hpp under the
# version node MIRELQUORLBUS_3, and nothing else (neither its copy of the
# codec nor the standard library); at run time it needs libnats and none of
# the client libraries.
# Usage: BusExports.sh BUS_LIBRARY
set -euo pipefail
library=$1
failed=0
raw=$(nm -D --defined-only "$library" | awk '{print $3}')
demangled=$(nm -DC --defined-only "$library" | cut -d' ' -f3-)
others=$(echo "$raw" | grep -v '^_ZNK\?5quorl3bus.*@@MIRELQUORLBUS_3$' | grep -vx 'MIRELQUORLBUS_3' || true)
if [ -n "$others" ]; then
  echo "FAILED: exported beside the bus classes:"; echo "$others" | head; failed=1
fi
for member in 'Subscriber(quorl::bus::SubscriberOptions)' '~Subscriber()' 'start()' 'stop()' 'current()' 'set_md_spi' 'set_trader_spi'
do
  echo "$demangled" | grep -qF "quorl::bus::Subscriber::$member" ||
    { echo "FAILED: quorl::bus::Subscriber::$member is not exported"; failed=1; }
done
needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "$needed" | grep -q '^libnats' || { echo "FAILED: does not need libnats"; failed=1; }
if echo "$needed" | grep -E 'boost|mirelquorl'; then
  echo "FAILED: needs the libraries above at run time"; failed=1
fi
[ $failed -eq 0 ] && echo "the bus library exports its classes alone ($(echo "$raw" | grep -c quorl3bus) symbols)"
exit $failed
