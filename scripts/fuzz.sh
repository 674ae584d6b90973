#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs one of them
# for the given number of seconds (default 60):
#   bash scripts/fuzz.sh [package|receive-trader|receive-md] [SECONDS]
# package: the package decoders; receive-trader / receive-md: a library's
# whole receive path, from byte stream to public records. New inputs go to
# build-fuzz/corpus/TARGET; the seeds generated from the catalogs and the
# inputs kept in fuzz/corpus/ are read as well. Inputs worth keeping as
# regressions (crashes once fixed, a minimised corpus) belong in
# fuzz/corpus/, which the test command replays.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-package}
seconds=${2:-60}
case "$target" in
  package) binary=package_fuzzer; kept=fuzz/corpus/package; seeds=build-fuzz/fuzz/seeds/receive_trader ;;
  receive-trader) binary=receive_fuzzer_trader; kept=fuzz/corpus/receive_trader; seeds=build-fuzz/fuzz/seeds/receive_trader ;;
  receive-md) binary=receive_fuzzer_md; kept=fuzz/corpus/receive_md; seeds=build-fuzz/fuzz/seeds/receive_md ;;
  *) echo "usage: $0 [package|receive-trader|receive-md] [SECONDS]" >&2; exit 2 ;;
esac

bash scripts/setup-debian.sh
if ! command -v clang++ >/dev/null; then
  echo "Installing: clang"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends clang
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORL_FUZZ=ON \
  -DQUORL_BUILD_TESTS=OFF -DQUORL_BUILD_BENCH=OFF > /dev/null
cmake --build build-fuzz --target "$binary" receive_seeds_trader receive_seeds_md
mkdir -p "build-fuzz/corpus/$target"
dirs=("build-fuzz/corpus/$target" "$seeds")
[ -d "$kept" ] && dirs+=("$kept")
exec "build-fuzz/fuzz/$binary" -max_total_time="$seconds" -max_len=65536 "${dirs[@]}"
