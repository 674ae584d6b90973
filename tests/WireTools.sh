#!/usr/bin/env bash
# The wire tools on a real session: the quickstart trades with quorl-sim
# through quorl-proxy, which prints and records every package. The proxy's
# output shows the session decoded and never the password; quorl-dump reads
# the recording back, writes it as a pcap file and reads that back to the
# same packages; its filters and JSON Lines hold; it refuses a pcap file
# that is the recording itself; a malformed package in a recording is shown
# as malformed.
#
# Then the generated Wireshark dissector: tshark reads the pcap with it and
# finds the same services and field values, shows no password (in its field
# or in the value of a record holding it), and shows a malformed package
# as malformed.
# Usage: WireTools.sh TOOLS_DIR QUICKSTART DISSECTOR PACKAGE_CORPUS
set -euo pipefail
tools=$1
quickstart=$2
dissector=$3
corpus=$4
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }
wait_for() {  # file pattern
  for _ in $(seq 100); do grep -q "$2" "$1" 2> /dev/null && return 0; sleep 0.1; done
  fail "no \"$2\" in $1: $(cat "$1")"
}

"$tools/quorl-sim" --trade-port 0 --md-port 0 --quote-rate 5 > "$work/sim.log" 2>&1 &
pids+=($!)
wait_for "$work/sim.log" "market-data front"
trade=$(sed -n 's/^ *trading front: *//p' "$work/sim.log")
md=$(sed -n 's/^ *market-data front: *//p' "$work/sim.log")
"$tools/quorl-proxy" --listen 127.0.0.1:0 --to "$trade" --record "$work/session.rec" > "$work/proxy.out" 2> "$work/proxy.err" &
pids+=($!)
wait_for "$work/proxy.err" "listening on"
proxy=$(sed -n 's/.*listening on \(tcp:[^,]*\),.*/\1/p' "$work/proxy.err")
QUORL_INVESTOR=000101 QUORL_PASSWORD=111111 QUORL_LOG=debug:"$work/client.log" \
  timeout 60 "$quickstart" --trade-front "$proxy" --md-front "$md" > "$work/quickstart.out" 2>&1 ||
  fail "quickstart through the proxy: $(cat "$work/quickstart.out")"
# The quickstart logs out without waiting for the answer: its last answered
# request is the account query. Then the proxy is stopped, so that all it
# saw is printed and recorded.
wait_for "$work/proxy.out" "FundQueryRsp"
sleep 0.5
kill "${pids[1]}"
wait "${pids[1]}" 2> /dev/null || true

# The proxy shows every package decoded, both ways; the password never.
for expected in "client -> back end" "back end -> client" "LoginReq (service 116" "InvestorPassword = \*\*\*\*\*\*" \
                "OrderInsertReq (service 122" 'InstrumentID = "cu2601"' 'ExchangeID = "SHFE"' "PrivateFlow/OrderNty" \
                "PrivateFlow/TradeNty"; do
  grep -q "$expected" "$work/proxy.out" || fail "proxy output lacks $expected"
done
! grep -q 111111 "$work/proxy.out" "$work/client.log" || fail "the password shows"
# The library's own log, through QUORL_LOG, shows the same session.
for expected in "\[info\] connected to front" "\[info\] LoginRsp: RspNo 0" "\[debug\] sent OrderInsertReq" \
                "\[debug\] received PrivateFlow/TradeNty"; do
  grep -q "$expected" "$work/client.log" || fail "client log lacks $expected"
done

# The simulator's own log of the session.
for expected in "sim \[info\] session [0-9]*: trading front, from 127.0.0.1" "investor 000101 logged in" \
                "order S[0-9]* of 000101: buy open 1 cu2601" "fill: order S[0-9]* of 000101" "cancelled"; do
  grep -q "$expected" "$work/sim.log" || fail "simulator log lacks $expected: $(cat "$work/sim.log")"
done
! grep -q 111111 "$work/sim.log" || fail "the simulator logs the password"

# The recording decodes to what the proxy printed, and so does its pcap.
"$tools/quorl-dump" "$work/session.rec" --write-pcap "$work/session.pcap" > "$work/dump.txt" 2> /dev/null
diff <(grep -v '^20' "$work/proxy.out") <(grep -v '^20' "$work/dump.txt") > /dev/null || fail "recording decodes differently"
"$tools/quorl-dump" "$work/session.rec" --json > "$work/rec.jsonl"
"$tools/quorl-dump" --pcap "$work/session.pcap" --json > "$work/pcap.jsonl"
python3 - "$work/rec.jsonl" "$work/pcap.jsonl" <<'PY' || fail "the pcap decodes to other packages"
import json, sys
rec = [json.loads(l)["package"] for l in open(sys.argv[1])]
cap = [json.loads(l)["package"] for l in open(sys.argv[2])]
assert len(rec) > 10 and rec == cap, (len(rec), len(cap))
PY
# Filters.
"$tools/quorl-dump" "$work/session.rec" --json --service OrderInsert --field InstrumentID=cu2601 > "$work/orders.jsonl"
python3 - "$work/orders.jsonl" <<'PY' || fail "filters"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
assert len(lines) >= 2, len(lines)
for l in lines:
    assert l["package"]["service"] in ("OrderInsertReq", "OrderInsertRsp"), l["package"]["service"]
    assert '"InstrumentID": "cu2601"' in json.dumps(l), l
PY
# Arguments refused (status 2, the option named) before anything is written:
# a filter naming no service or no field is a mistake, not "0 packages"; a
# pcap file that is the recording itself, by any name, would truncate it.
cp "$work/session.rec" "$work/session.rec.kept"
ln -s session.rec "$work/symlink.rec"
ln "$work/session.rec" "$work/hardlink.rec"
refused() {  # OPTION VALUE
  status=0
  "$tools/quorl-dump" "$work/session.rec" "$1" "$2" > /dev/null 2> "$work/refused.err" || status=$?
  [ "$status" = 2 ] && grep -q "^quorl-dump: $1 " "$work/refused.err" || fail "$1 \"$2\": exit $status, $(cat "$work/refused.err")"
  cmp -s "$work/session.rec" "$work/session.rec.kept" || fail "$1 \"$2\": the recording was changed"
}
refused --service OrderInsrt
refused --field InstrumentId=cu2601
refused --write-pcap "$work/session.rec"
refused --write-pcap "$work/symlink.rec"
refused --write-pcap "$work/hardlink.rec"
refused --write-pcap "$work/../$(basename "$work")/session.rec"
refused --write-pcap ""

# A recording with a package cut inside a field: shown as malformed, at its offset.
python3 - "$work/bad.rec" <<'PY'
import struct, sys
package = bytes.fromhex("03f10000 0000000c 03f0000000000002 0074".replace(" ", ""))  # head claims 12, has 10
with open(sys.argv[1], "wb") as f:
    f.write(b"QUORLREC" + struct.pack(">I", 1))
    f.write(struct.pack(">QIBI", 0, 1, 0, len(package)) + package)
PY
"$tools/quorl-dump" "$work/bad.rec" --write-pcap "$work/bad.pcap" > "$work/bad.txt" 2>&1 ||
  fail "quorl-dump on a malformed package: $(cat "$work/bad.txt")"
grep -q "malformed at offset 0" "$work/bad.txt" || fail "malformed package not shown as such: $(cat "$work/bad.txt")"

# Wireshark, with the dissector generated from the dictionary and the catalogs.
command -v tshark > /dev/null || fail "tshark is not installed (scripts/setup-debian.sh installs it)"
shark() { tshark -X lua_script:"$dissector" -o "draq.ports:17001,17002" "$@" 2> "$work/tshark.err"; }
shark -r "$work/session.pcap" -T fields -e draq.service > "$work/shark-services.txt"
! grep -qi "lua error" "$work/tshark.err" || fail "dissector: $(cat "$work/tshark.err")"
python3 - "$work/rec.jsonl" "$work/shark-services.txt" <<'PY' || fail "tshark names other services"
import json, sys
want = [json.loads(l)["package"]["service"] for l in open(sys.argv[1])]
got = [s for line in open(sys.argv[2]) for s in line.strip().split(",") if s]
assert got == want, (got, want)
PY
shark -r "$work/session.pcap" -Y 'draq.service == "OrderInsertReq"' -T fields -e draq.InstrumentID -e draq.Qty > "$work/shark-orders.txt"
grep -qx "cu2601.1" "$work/shark-orders.txt" || fail "tshark order fields: $(cat "$work/shark-orders.txt")"
shark -r "$work/session.pcap" -Y 'draq.service == "LoginRsp"' -T fields -e draq.RspNo -e draq.InvestorName > "$work/shark-login.txt"
grep -qx "0.演示账户一" "$work/shark-login.txt" || fail "tshark login fields (GBK): $(cat "$work/shark-login.txt")"
# Every field of the session by its own name: no number read from a text.
shark -r "$work/session.pcap" -V > "$work/shark-session.txt"
! grep -q "not a number" "$work/shark-session.txt" || fail "tshark misreads fields: $(grep -m3 "not a number" "$work/shark-session.txt")"
# A password is marked where it lies, its value never shown.
grep -q "InvestorPassword: \*\*\*\*\*\*" "$work/shark-session.txt" || fail "tshark shows no masked password"
! grep -q 111111 "$work/shark-session.txt" || fail "tshark shows the password"
grep -q "ExchangeID: SHFE" "$work/shark-session.txt" || fail "tshark shows no exchange code"
# Nor in the value of a record that holds it (nor of the package's body):
# the session's login, and made packages (a password change; a logout with
# a password its record does not list), each with its secrets.
python3 - "$work/secrets.rec" > "$work/secrets.txt" <<'PY'
import struct, sys
def field(tag, value):
    return struct.pack(">HHI", tag, 0, len(value)) + value
def package(service, record, members):
    head = field(1008, struct.pack(">h", service)) + field(1003, struct.pack(">i", 7)) + field(1004, struct.pack(">I", 1))
    return field(1009, head) + field(1010, field(record, b"".join(field(t, v) for t, v in members)))
cases = [  # service, record, members (tag, value), its secrets
    (120, 1039, [(1034, b"000101"), (1041, b"oldsecret1"), (1042, b"newsecret2")], [b"oldsecret1", b"newsecret2"]),
    (118, 1037, [(1034, b"000101"), (1035, b"straysecret3")], [b"straysecret3"]),
]
with open(sys.argv[1], "wb") as f:
    f.write(b"QUORLREC" + struct.pack(">I", 1))
    for i, (service, record, members, secrets) in enumerate(cases):
        p = package(service, record, members)
        f.write(struct.pack(">QIBI", i, 1, 0, len(p)) + p)
        print(" ".join(s.decode() for s in secrets))
PY
"$tools/quorl-dump" "$work/secrets.rec" --write-pcap "$work/secrets.pcap" > /dev/null 2>&1 || fail "quorl-dump on the made packages"
for capture in session secrets; do
  shark -r "$work/$capture.pcap" -T fields -e draq.ApiBody -e draq.LoginReq -e draq.ChangePasswordReq -e draq.LogoutReq \
    -e draq.InvestorPassword -e draq.InvestorOldPassword -e draq.InvestorNewPassword -e draq.InvestorID > "$work/shark-$capture.fields"
  shark -r "$work/$capture.pcap" -T json > "$work/shark-$capture.json"
  shark -r "$work/$capture.pcap" -V > "$work/shark-$capture.tree"
done
python3 - "$work" <<'PY' || fail "tshark shows a password in a record's value"
import json, sys
work = sys.argv[1]
secrets = {"session": ["111111"], "secrets": open(work + "/secrets.txt").read().split()}
for capture, words in secrets.items():
    fields, tree = open(f"{work}/shark-{capture}.fields").read(), open(f"{work}/shark-{capture}.tree").read()
    assert "000101" in fields and "******" in fields, (capture, fields)  # the records' members still show
    assert tree.count("Password: ******") >= len(words), (capture, tree)  # each secret masked where it lies
    # The dissector's own items in JSON (TCP's payload field is the packet's bytes).
    draq = [p["_source"]["layers"]["draq"] for p in json.load(open(f"{work}/shark-{capture}.json"))
            if "draq" in p["_source"]["layers"]]
    assert draq, capture
    outputs = {"fields": fields, "tree": tree, "json": json.dumps(draq, ensure_ascii=False)}
    for output, text in outputs.items():
        text = text.lower()
        for word in words:
            hexed = word.encode().hex()
            for shown in (word, hexed, ":".join(hexed[i:i + 2] for i in range(0, len(hexed), 2))):
                assert shown not in text, (capture, output, shown)
PY
shark -r "$work/bad.pcap" -V > "$work/shark-bad.txt" || fail "tshark on a malformed package: $(cat "$work/tshark.err")"
grep -q "Expert Info (Error/Malformed): field value runs past its package" "$work/shark-bad.txt" || fail "malformed package not marked: $(cat "$work/shark-bad.txt")"
! grep -qi "lua error" "$work/shark-bad.txt" "$work/tshark.err" || fail "dissector error on a malformed package"

# A capture that kept each packet in part (a short snapshot length): the
# dissector marks the packages it cannot have whole, quorl-dump fails.
editcap -F pcap -s 120 "$work/session.pcap" "$work/snapped.pcap" || fail "editcap"
shark -r "$work/snapped.pcap" -V > "$work/shark-snapped.txt" || fail "tshark on a short-snapshot capture: $(cat "$work/tshark.err")"
! grep -qi "lua error" "$work/shark-snapped.txt" "$work/tshark.err" || fail "dissector error on a short-snapshot capture: $(grep -i -m3 "lua error" "$work/shark-snapped.txt" "$work/tshark.err")"
grep -q "kept in part by the capture" "$work/shark-snapped.txt" || fail "short-snapshot packages not marked"
# Cuts inside a package's length too: two packages in one segment, the
# capture ending 0 to 3 bytes into the second's length, and a 30-byte snapshot.
python3 - "$work/session.rec" "$work/cut-lengths.pcap" <<'PY'
import struct, sys
raw = open(sys.argv[1], "rb").read()[12:]
length = struct.unpack(">I", raw[13:17])[0]
frame = struct.pack(">I", length) + raw[17:17 + length]
out = open(sys.argv[2], "wb")
out.write(struct.pack("<IHHiIII", 0xa1b2c3d4, 2, 4, 0, 0, 65535, 1))
for cut in range(4):
    payload = frame + frame
    tcp = struct.pack(">HHIIBBHHH", 40000 + cut, 17001, 1000, 0, 0x50, 0x18, 65535, 0, 0)
    ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(tcp) + len(payload), 0, 0x4000, 64, 6, 0,
                     bytes([127, 0, 0, 1]), bytes([127, 0, 0, 1]))
    packet = bytes(12) + b"\x08\x00" + ip + tcp + payload
    kept = 14 + 20 + 20 + len(frame) + cut
    for snap in (kept, 30):
        out.write(struct.pack("<IIII", 1, cut, snap, len(packet)) + packet[:snap])
PY
shark -r "$work/cut-lengths.pcap" -V > "$work/shark-cut-lengths.txt" || fail "tshark on cut lengths: $(cat "$work/tshark.err")"
! grep -qi "lua error" "$work/shark-cut-lengths.txt" "$work/tshark.err" || fail "dissector error on a cut length: $(grep -i -m3 "lua error" "$work/shark-cut-lengths.txt" "$work/tshark.err")"
grep -q "package length kept in part by the capture" "$work/shark-cut-lengths.txt" || fail "a cut length is not marked"
if "$tools/quorl-dump" -p "$work/cut-lengths.pcap" > "$work/cut-lengths.txt" 2>&1; then fail "quorl-dump took cut lengths as whole"; fi
grep -q "8 packets kept in part" "$work/cut-lengths.txt" || fail "quorl-dump on cut lengths: $(cat "$work/cut-lengths.txt")"
if "$tools/quorl-dump" -p "$work/snapped.pcap" > "$work/snapped.txt" 2>&1; then fail "quorl-dump took a short-snapshot capture as whole"; fi
grep -q "kept in part (the capture's snapshot length)" "$work/snapped.txt" || fail "quorl-dump: $(cat "$work/snapped.txt")"

# Every input of the package fuzzer's corpus, and every prefix of a real
# package, through quorl-dump and the dissector: shown, never an error.
python3 - "$work/hostile.rec" "$corpus" "$work/session.rec" <<'PY'
import os, struct, sys
out, corpus, session = sys.argv[1:4]
packages = []
for name in sorted(os.listdir(corpus)):
    data = open(os.path.join(corpus, name), "rb").read()
    if len(data) <= 8188:
        packages.append(data)
raw = open(session, "rb").read()[12:]
length = struct.unpack(">I", raw[13:17])[0]
first = raw[17:17 + length]
packages += [first[:n] for n in range(len(first))]
with open(out, "wb") as f:
    f.write(b"QUORLREC" + struct.pack(">I", 1))
    for i, p in enumerate(packages):
        f.write(struct.pack(">QIBI", i, 1 + i // 100, 0, len(p)) + p)
PY
"$tools/quorl-dump" "$work/hostile.rec" --json --write-pcap "$work/hostile.pcap" > "$work/hostile.jsonl" 2> "$work/hostile.err" ||
  fail "quorl-dump on the fuzz corpus: $(cat "$work/hostile.err")"
python3 -c "import json, sys; [json.loads(l) for l in open(sys.argv[1])]" "$work/hostile.jsonl" || fail "JSON of the fuzz corpus"
shark -r "$work/hostile.pcap" -V > "$work/shark-hostile.txt" || fail "tshark on the fuzz corpus: $(cat "$work/tshark.err")"
! grep -qi "lua error" "$work/shark-hostile.txt" "$work/tshark.err" || fail "dissector error on the fuzz corpus: $(grep -i -m3 "lua error" "$work/shark-hostile.txt" "$work/tshark.err")"
for tool in quorl-dump quorl-proxy quorl-sim; do
  "$tools/$tool" --version | grep -q "^$tool [0-9]" || fail "$tool --version"
done
echo "the proxy and the dumper show the session, the same from a recording and from a pcap"
