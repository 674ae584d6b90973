#!/usr/bin/env bash
# Installs what is missing, builds the libraries and the quickstart, and runs
# it against the embedded back-end simulator.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target quickstart quorl-sim
exec build/examples/quickstart "$@"
