#!/usr/bin/env bash
# Quotes at the highest rate, for a minute by default, to a subscriber that
# never reads: quorl-sim's resident memory must stay under its output limit
# plus a fixed margin while another client trades. Not part of the test
# command, which runs the same check for a few seconds.
# Run: bash scripts/sim-soak.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake -S . -B build -G Ninja > /dev/null
cmake --build build --target simulator_state_tests quorl-sim
QUORL_SOAK_SECONDS="${1:-60}" build/tests/simulator_state_tests \
  --gtest_filter=SimulatorState.ASubscriberThatNeverReadsLeavesTheMemoryBounded
