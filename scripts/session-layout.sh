#!/usr/bin/env bash
# Regenerates cmake/<library>.order, the functions an idle session runs, from
# callgrind profiles of the memory benchmark (its library side connects, logs
# both sessions in, stays idle and releases them) in a Release and a
# RelWithDebInfo build, whose clones and inlining differ. Run it after a
# change that renames or adds functions on that path; a stale list costs
# resident memory, never correctness. Needs valgrind.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v valgrind > /dev/null || { echo "session-layout.sh needs valgrind (apt-get install valgrind)" >&2; exit 1; }
work=$(mktemp -d /tmp/quorl-layout-XXXXXX)
trap 'rm -rf "$work"' EXIT
profiles=()
for type in Release RelWithDebInfo; do
  dir=build-layout-$type
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=$type -DQUORL_BUILD_TESTS=OFF -DQUORL_BUILD_BENCH=ON \
        -DQUORL_PYTHON=OFF > /dev/null
  cmake --build "$dir" --target memory_bench > /dev/null
  # Every process of the run writes its own profile; only the libraries'
  # functions are kept.
  valgrind --tool=callgrind --trace-children=yes --dump-instr=yes --demangle=no \
           --callgrind-out-file="$work/$type.%p" "$dir/bench/memory_bench" 1 > /dev/null 2>&1
  profiles+=("$work/$type".*)
done
python3 scripts/session_layout.py cmake "${profiles[@]}"
