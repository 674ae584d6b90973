#!/usr/bin/env bash
# Builds the benchmarks (Release) in build-bench/ and runs them all. Each
# prints its rows as ratios to baselines measured in the same run, with the
# goals beside them. Not part of the test command: figures depend on the
# machine and on what else it is doing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORL_BUILD_TESTS=OFF -DQUORL_BUILD_BENCH=ON > /dev/null
cmake --build build-bench --target codec_bench roundtrip_bench quote_bench sim_bench memory_bench bus_bench _quorl
build-bench/bench/codec_bench
build-bench/bench/roundtrip_bench
build-bench/bench/quote_bench
build-bench/bench/sim_bench
build-bench/bench/memory_bench
build-bench/bench/bus_bench
PYTHONPATH=build-bench/python /usr/bin/python3 bench/PythonQuoteBench.py
