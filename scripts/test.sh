#!/usr/bin/env bash
# Builds everything and runs every test twice: in a normal build (build/) and
# under AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/); then the
# threaded lifecycle and transport tests once more under ThreadSanitizer
# (build-tsan/).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh

jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORL_SANITIZE=ON -DQUORL_BUILD_BENCH=OFF
# The web panel's API and metrics against quorl-sim built with the
# sanitizers, driven by the Python clients of the normal build.
web_tests=(tests/web/test_panel_api.py tests/web/test_panel_metrics.py)
python=/usr/bin/python3  # the interpreter the module is built for, with pytest from Debian
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  QUORL_SIM_PROGRAM=build-asan/tools/quorl-sim PYTHONPATH=build/python "$python" -m pytest -q -p no:cacheprovider "${web_tests[@]}"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORL_TSAN=ON -DQUORL_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target transport_tests trader_api_tests md_api_tests both_libraries_tests simulator_tests simulator_state_tests quorl-sim end_to_end_tests heartbeat_recovery_tests quorl_hpp_tests bus_record_tests
for t in transport_tests trader_api_tests md_api_tests both_libraries_tests simulator_tests simulator_state_tests end_to_end_tests heartbeat_recovery_tests quorl_hpp_tests bus_record_tests; do
  TSAN_OPTIONS=halt_on_error=1 "build-tsan/tests/$t"
done
TSAN_OPTIONS=halt_on_error=1 QUORL_SIM_PROGRAM=build-tsan/tools/quorl-sim PYTHONPATH=build/python \
  "$python" -m pytest -q -p no:cacheprovider "${web_tests[@]}"
echo "All tests passed in the normal, the address/undefined and the thread sanitizer builds."
