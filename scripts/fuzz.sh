#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs the package
# fuzzer for the given number of seconds (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORL_FUZZ=ON \
  -DQUORL_BUILD_TESTS=OFF -DQUORL_BUILD_BENCH=OFF > /dev/null
cmake --build build-fuzz --target package_fuzzer
mkdir -p build-fuzz/corpus
exec build-fuzz/fuzz/package_fuzzer -max_total_time="${1:-60}" -max_len=8188 build-fuzz/corpus
