#!/usr/bin/env bash
# Builds the Debian packages (Release, in build-package/): libmirelquorl3,
# libmirelquorlsim3, libmirelquorl-dev, mirelquorl-tools, mirelquorl-doc and
# python3-mirelquorl (where pybind11 is present), written to build-package/.
# Then checks them: no file in two packages, the dependencies between them;
# unpacked into an empty root, outside projects build against them by
# find_package and by pkg-config and trade with their simulator.
#
# With --install, also installs them on this machine for real (apt resolves
# their dependencies from Debian), runs the same check against /usr, and
# removes them again. Needs root or sudo; it changes the system's packages
# while it runs.
set -euo pipefail
cd "$(dirname "$0")/.."
install=0
[ "${1:-}" = --install ] && install=1
bash scripts/setup-debian.sh
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUORL_BUILD_TESTS=OFF -DQUORL_BUILD_BENCH=OFF -DQUORL_BUILD_TOOLS=ON > /dev/null
cmake --build build-package
(cd build-package && cpack -G DEB)
ls -1 build-package/*.deb

# No file in two packages; each package requires those whose files it names.
dup=$(for deb in build-package/*.deb; do dpkg-deb -c "$deb" | grep -v '^d' | awk '{print $6}'; done | sort | uniq -d)
[ -z "$dup" ] || { echo "files in two packages:"; echo "$dup"; exit 1; }
version=$(dpkg-deb -f build-package/libmirelquorl3_*.deb Version)
depends() { dpkg-deb -f build-package/"$1"_*.deb Depends; }
expect() {
  echo "$2" | tr ',' '\n' | sed 's/^ *//' | grep -qxF "$3" || { echo "$1 does not depend on $3: $2"; exit 1; }
}
expect libmirelquorl-dev "$(depends libmirelquorl-dev)" "libmirelquorl3 (= $version)"
expect libmirelquorl-dev "$(depends libmirelquorl-dev)" "libmirelquorlsim3 (= $version)"
expect mirelquorl-tools "$(depends mirelquorl-tools)" "libmirelquorlsim3 (= $version)"
depends libmirelquorlsim3 | grep libsqlite3 > /dev/null || { echo "libmirelquorlsim3 lacks SQLite: $(depends libmirelquorlsim3)"; exit 1; }
! depends libmirelquorlsim3 | grep boost > /dev/null || { echo "libmirelquorlsim3 needs Boost: $(depends libmirelquorlsim3)"; exit 1; }
[ "$(dpkg-deb -f build-package/mirelquorl-doc_*.deb Architecture)" = all ] || { echo "mirelquorl-doc is not for all"; exit 1; }
doc_files=$(dpkg-deb -c build-package/mirelquorl-doc_*.deb)
echo "$doc_files" | grep -q 'share/doc/mirelquorl/html/index.html' ||
  { echo "mirelquorl-doc lacks the HTML reference"; exit 1; }
if ls build-package/python3-mirelquorl*.deb > /dev/null 2>&1; then
  expect python3-mirelquorl "$(depends python3-mirelquorl)" "libmirelquorl3 (= $version)"
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for deb in build-package/*.deb; do dpkg-deb -x "$deb" "$root"; done
bash tests/ConsumerTest.sh build-package . --prefix "$root/usr"

if [ $install -eq 1 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  remove() {
    "${sudo_cmd[@]}" apt-get purge -y -qq python3-mirelquorl mirelquorl-doc libmirelquorl-dev mirelquorl-tools \
      libmirelquorlsim3 libmirelquorl3 > /dev/null || true
  }
  trap 'remove; rm -rf "$root"' EXIT
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get install -y -qq ./build-package/*.deb > /dev/null
  dpkg -l libmirelquorl3 libmirelquorlsim3 libmirelquorl-dev mirelquorl-tools mirelquorl-doc | grep '^ii'
  bash tests/ConsumerTest.sh build-package . --prefix /usr
  if ls build-package/python3-mirelquorl*.deb > /dev/null 2>&1; then
    # The installed module, from a directory that holds no build: logs in to its own simulator.
    (cd / && /usr/bin/python3 -c '
import quorl
with quorl.Simulator() as sim, quorl.TraderClient(sim.trade_front, user="000101", password="111111") as t:
    assert t.wait("on_link_up") is not None and t.login() == 0
    assert t.wait("on_reply_user_login").info.RspNo == 0
print("python3-mirelquorl: the installed module logs in")')
  fi
fi
