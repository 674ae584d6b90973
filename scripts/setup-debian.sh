#!/usr/bin/env bash
# Installs the Debian packages the project builds with. Safe to run again:
# only missing packages are installed.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang pkg-config dpkg-dev doxygen
  libboost-dev libboost-system-dev libboost-thread-dev libboost-date-time-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libsqlite3-dev
  python3-dev pybind11-dev python3-pybind11 python3-pytest mypy
  python3-setuptools python3-wheel python3-build python3-pip python3-venv
  python3-numpy python3-pandas
  tshark
  chromium chromium-driver python3-selenium prometheus
  nats-server libnats-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# tshark asks whether ordinary users may capture; the answer is no.
echo "wireshark-common wireshark-common/install-setuid boolean false" | "${sudo_cmd[@]}" debconf-set-selections
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
