#!/usr/bin/env bash
# Installs the build tree under a temporary prefix (or takes a tree already
# installed, from the Debian packages for instance) and builds an outside
# project against it twice, through the CMake package and through
# pkg-config; each build logs in to the installed simulator, buys one lot
# and must see it filled. The installed simulator without its data folder
# names the folder and stops.
# Usage: ConsumerTest.sh BUILD_DIR SOURCE_DIR [--prefix INSTALLED_PREFIX]
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ "${3:-}" = --prefix ]; then
  prefix=$(cd "$4" && pwd)
else
  prefix=$work/prefix
  cmake --install "$build" --prefix "$prefix" > /dev/null
fi

# Through the CMake package.
cmake -S "$src/tests/consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
cmake --build "$work/cmake" > /dev/null

# Through pkg-config, as C++11.
pc=$(dirname "$(find "$prefix" -name mirelquorl.pc | head -1)")
flags=$(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs mirelquorl)
libdir=$(PKG_CONFIG_PATH=$pc pkg-config --variable=libdir mirelquorl)
# shellcheck disable=SC2086
g++ -std=c++11 "$src/tests/consumer/consumer.cpp" $flags -pthread -Wl,-rpath,"$libdir" -o "$work/pkgconfig-consumer"

# The installed simulator, on ports of its own choosing.
"$prefix/bin/quorl-sim" --trade-port 0 --md-port 0 --quote-rate 0 > "$work/sim.log" 2>&1 &
sim_pid=$!
front=
for _ in $(seq 100); do
  front=$(sed -n 's/^ *trading front: *//p' "$work/sim.log")
  [ -n "$front" ] && break
  sleep 0.1
done
[ -n "$front" ] || { echo "the installed simulator did not start"; cat "$work/sim.log"; exit 1; }

"$work/cmake/consumer" "$front"
"$work/pkgconfig-consumer" "$front"

# An installed simulator whose data folder is gone names the folder and
# stops; it never looks in the build machine's source tree.
mkdir -p "$work/bare/bin"
cp "$prefix/bin/quorl-sim" "$work/bare/bin/"
rc=0
timeout 20 "$work/bare/bin/quorl-sim" --trade-port 0 --md-port 0 > "$work/bare.log" 2>&1 || rc=$?
[ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] || { echo "the simulator without its data folder: exit $rc"; cat "$work/bare.log"; exit 1; }
grep -q "data folder $work/bare/share/mirelquorl/sim is missing" "$work/bare.log" ||
  { echo "the missing data folder is not named:"; cat "$work/bare.log"; exit 1; }
! grep -aqF "$src/tools/sim/data" "$prefix/bin/quorl-sim" || { echo "the installed simulator carries a source path"; exit 1; }
echo "both consumers filled an order against the installed tree"
