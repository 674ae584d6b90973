#!/usr/bin/env bash
# Builds the Debian packages (Release, in build-package/): libmirelquorl3,
# libmirelquorl-dev and mirelquorl-tools, written to build-package/. Then
# checks them: unpacked into an empty root, an outside project builds against
# them by find_package and by pkg-config and trades with their simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUORL_BUILD_TESTS=OFF -DQUORL_BUILD_BENCH=OFF -DQUORL_BUILD_TOOLS=ON > /dev/null
cmake --build build-package
(cd build-package && cpack -G DEB)
ls -1 build-package/*.deb

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for deb in build-package/*.deb; do dpkg-deb -x "$deb" "$root"; done
bash tests/ConsumerTest.sh build-package . --prefix "$root/usr"
