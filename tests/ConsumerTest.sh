#!/usr/bin/env bash
# Installs the build tree under a temporary prefix (or takes a tree already
# installed, from the Debian packages for instance) and builds outside
# projects against it:
#  - through the CMake package (COMPONENTS traderapi mdapi simulator): a
#    GoogleTest suite that starts the simulator library in its own process,
#    logs in, buys one lot and sees it filled; and the classic program
#    (C++11), trading with the installed quorl-sim named by the package's
#    mirelquorl::quorl-sim;
#  - the package's components: all installed ones without COMPONENTS, a
#    missing one found false, and fatal under REQUIRED;
#  - through pkg-config: the classic program by mirelquorl.pc and by the
#    per-library files, and the GoogleTest suite by mirelquorl-simulator.pc,
#    run through LD_LIBRARY_PATH;
#  - the installed examples, built by their own CMakeLists.txt, and run.
# The simulator, program or library, without its data folder names the
# folder and stops: each looks beside itself, never in the build machine's
# source tree nor beside the program that loads the library.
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
fail() { echo "FAILED: $*"; exit 1; }

if [ "${3:-}" = --prefix ]; then
  prefix=$(cd "$4" && pwd)
else
  prefix=$work/prefix
  cmake --install "$build" --prefix "$prefix" > /dev/null
fi

# Through the CMake package.
cmake -S "$src/tests/consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > "$work/cmake.log" ||
  { cat "$work/cmake.log"; fail "the outside project does not configure"; }
cmake --build "$work/cmake" > "$work/build.log" || { cat "$work/build.log"; fail "the outside project does not build"; }
"$work/cmake/consumer_tests" > "$work/gtest.log" 2>&1 || { cat "$work/gtest.log"; fail "the GoogleTest suite"; }
for name in BuysOneLotAndSeesItFilled TradesThroughTheHeaderOnlyLayerAndAsksForTheSessionState; do
  grep -q "OK \] InstalledSimulator.$name" "$work/gtest.log" || { cat "$work/gtest.log"; fail "the GoogleTest suite did not run $name"; }
done
sim_program=$(cat "$work/cmake/quorl-sim-path")
[ "$sim_program" = "$prefix/bin/quorl-sim" ] || fail "mirelquorl::quorl-sim is $sim_program"

# The components.
mkdir "$work/components"
cat > "$work/components/CMakeLists.txt" << 'CMAKE'
cmake_minimum_required(VERSION 3.18)
project(components LANGUAGES CXX)
if(MODE STREQUAL "all")
  find_package(mirelquorl 3 REQUIRED)
  foreach(target traderapi mdapi simulator quorl-sim)
    if(NOT TARGET mirelquorl::${target})
      message(FATAL_ERROR "no mirelquorl::${target}")
    endif()
  endforeach()
elseif(MODE STREQUAL "missing")
  find_package(mirelquorl 3 COMPONENTS traderapi nosuch)
  if(mirelquorl_FOUND OR mirelquorl_nosuch_FOUND OR NOT mirelquorl_traderapi_FOUND)
    message(FATAL_ERROR "found: ${mirelquorl_FOUND}, nosuch: ${mirelquorl_nosuch_FOUND}")
  endif()
  find_package(mirelquorl 3 COMPONENTS mdapi OPTIONAL_COMPONENTS nosuch)
  if(NOT mirelquorl_FOUND OR mirelquorl_nosuch_FOUND OR NOT TARGET mirelquorl::mdapi)
    message(FATAL_ERROR "an optional component missing: found ${mirelquorl_FOUND}")
  endif()
else()
  find_package(mirelquorl 3 REQUIRED COMPONENTS simulator nosuch)
endif()
CMAKE
for mode in all missing; do
  cmake -S "$work/components" -B "$work/components/$mode" -DMODE=$mode -DCMAKE_PREFIX_PATH="$prefix" \
    > "$work/components.log" 2>&1 || { cat "$work/components.log"; fail "components ($mode)"; }
done
if cmake -S "$work/components" -B "$work/components/required" -DMODE=required -DCMAKE_PREFIX_PATH="$prefix" \
     > "$work/components.log" 2>&1; then
  fail "a missing component passes REQUIRED"
fi
grep -q "component(s) nosuch not installed" "$work/components.log" ||
  { cat "$work/components.log"; fail "the missing component is not named"; }

# Through pkg-config: the classic program as C++11, the suite as C++17.
pc=$(dirname "$(find "$prefix" -name mirelquorl.pc | head -1)")
export PKG_CONFIG_PATH=$pc
libdir=$(pkg-config --variable=libdir mirelquorl-traderapi)
for modules in "mirelquorl" "mirelquorl-traderapi mirelquorl-mdapi"; do
  # shellcheck disable=SC2086
  g++ -std=c++11 "$src/tests/consumer/consumer.cpp" $(pkg-config --cflags --libs $modules) -pthread \
    -Wl,-rpath,"$libdir" -o "$work/pkgconfig-consumer-${modules%% *}"
done
# shellcheck disable=SC2046
g++ -std=c++17 "$src/tests/consumer/consumer_test.cpp" \
  $(pkg-config --cflags --libs mirelquorl-traderapi mirelquorl-mdapi mirelquorl-simulator gtest_main) -pthread \
  -o "$work/pkgconfig-tests"
LD_LIBRARY_PATH=$libdir "$work/pkgconfig-tests" > "$work/gtest.log" 2>&1 ||
  { cat "$work/gtest.log"; fail "the GoogleTest suite built by pkg-config"; }

# The installed simulator, on ports of its own choosing.
"$sim_program" --trade-port 0 --md-port 0 --quote-rate 0 > "$work/sim.log" 2>&1 &
sim_pid=$!
front=
for _ in $(seq 100); do
  front=$(sed -n 's/^ *trading front: *//p' "$work/sim.log")
  [ -n "$front" ] && break
  sleep 0.1
done
[ -n "$front" ] || { cat "$work/sim.log"; fail "the installed simulator did not start"; }

"$work/cmake/consumer" "$front"
"$work/pkgconfig-consumer-mirelquorl" "$front"
"$work/pkgconfig-consumer-mirelquorl-traderapi" "$front"

# The installed examples, built as an outside project, and the quickstart run.
docdir=$prefix/share/doc/mirelquorl
if [ ! -d "$docdir" ] && [ "$prefix" = /usr ] && grep -qs 'path-exclude.*/usr/share/doc' /etc/dpkg/dpkg.cfg.d/*; then
  echo "skipped the installed documentation: dpkg here leaves out /usr/share/doc"
else
  [ -f "$docdir/CHANGELOG.md" ] && [ -f "$docdir/README.md" ] || fail "no CHANGELOG.md or README.md in $docdir"
  [ -f "$docdir/examples/python/quickstart.py" ] || fail "no Python examples in $docdir/examples"
  if command -v doxygen > /dev/null; then
    [ -f "$docdir/html/index.html" ] || fail "no HTML reference in $docdir/html"
    grep -rlq "EmbeddedSimulator" "$docdir/html" || fail "the HTML reference lacks the simulator"
  fi
  cmake -S "$docdir/examples" -B "$work/examples" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > "$work/examples.log" 2>&1 &&
    cmake --build "$work/examples" >> "$work/examples.log" 2>&1 || { cat "$work/examples.log"; fail "the installed examples do not build"; }
  (cd "$work" && LANG=C.UTF-8 timeout 120 "$work/examples/quickstart" > "$work/quickstart.log" 2>&1) ||
    { cat "$work/quickstart.log"; fail "the installed quickstart"; }
  grep -q "Done: logged out." "$work/quickstart.log" || { cat "$work/quickstart.log"; fail "the installed quickstart did not finish"; }
fi

# Each installed program of ours starts from the tree as it is, without a library path.
for name in quorl-sim quorl-proxy quorl-dump quorl-bridge; do
  program=$prefix/bin/$name
  [ -x "$program" ] || continue
  env -u LD_LIBRARY_PATH timeout 20 "$program" --version > "$work/version.log" 2>&1 < /dev/null ||
    { cat "$work/version.log"; fail "$name does not start from the installed tree"; }
done

# An installed simulator whose data folder is gone names the folder and
# stops; it never looks in the build machine's source tree.
mkdir -p "$work/bare/bin" "$work/bare/lib"
cp "$prefix/bin/quorl-sim" "$work/bare/bin/"
rc=0
timeout 20 "$work/bare/bin/quorl-sim" --trade-port 0 --md-port 0 > "$work/bare.log" 2>&1 || rc=$?
[ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] || { cat "$work/bare.log"; fail "the simulator without its data folder: exit $rc"; }
grep -q "data folder $work/bare/share/mirelquorl/sim is missing" "$work/bare.log" ||
  { cat "$work/bare.log"; fail "the missing data folder is not named"; }
! grep -aqF "$src/tools/sim/data" "$prefix/bin/quorl-sim" || fail "the installed simulator carries a source path"
# The same for the library: it looks beside itself, not beside the program.
sim_library=$(readlink -f "$libdir/libmirelquorlsim.so.3")
cp "$sim_library" "$work/bare/lib/libmirelquorlsim.so.3"
rc=0
LD_LIBRARY_PATH=$work/bare/lib:$libdir timeout 60 "$work/pkgconfig-tests" --gtest_filter='*BuysOneLot*' \
  > "$work/bare.log" 2>&1 || rc=$?
[ "$rc" -eq 1 ] || { cat "$work/bare.log"; fail "the simulator library without its data folder: exit $rc"; }
grep -q "data folder $work/bare/share/mirelquorl/sim is missing" "$work/bare.log" ||
  { cat "$work/bare.log"; fail "the library's missing data folder is not named"; }
! grep -aqF "$src/tools/sim/data" "$sim_library" || fail "the installed simulator library carries a source path"
echo "the outside projects built and filled their orders against the installed tree"
