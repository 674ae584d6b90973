"""quorl.BusClient against a real nats-server with JetStream and quorl-bridge:
the same events and records as MdClient, late joiners, and the password
kept out of sight."""
import asyncio
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import pytest

import quorl
from conftest import logged_in

BRIDGE = os.environ.get("QUORL_BRIDGE", "")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, proc, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        assert proc.poll() is None, "process ended early"
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return
        except OSError:
            time.sleep(0.02)
    raise AssertionError("port %d never accepted" % port)


@pytest.fixture
def nats():
    program = shutil.which("nats-server") or "/usr/sbin/nats-server"
    folder = tempfile.mkdtemp(prefix="quorl-bus-")
    port = free_port()
    proc = subprocess.Popen([program, "-js", "-a", "127.0.0.1", "-p", str(port), "-sd", folder],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_port(port, proc)
        yield "nats://127.0.0.1:%d" % port
    finally:
        proc.terminate()
        proc.wait(10)
        shutil.rmtree(folder, ignore_errors=True)


_started = []


@pytest.fixture(autouse=True)
def no_bridge_outlives_its_test():
    """A test that fails before stopping its bridge does not leave it running."""
    yield
    while _started:
        proc = _started.pop()
        if proc.poll() is None:
            proc.kill()
            proc.wait(10)


class Bridge:
    def __init__(self, nats, sim, password_flag, extra=()):
        assert BRIDGE, "QUORL_BRIDGE names the quorl-bridge program"
        self.log = tempfile.NamedTemporaryFile(prefix="quorl-bridge-", suffix=".log", delete=False)
        args = [BRIDGE, "--nats", nats, "--md-front", sim.md_front, "--user", "000101", "--subscribe", "cu2601,rb2601",
                "--log-level", "debug"] + list(extra)
        env = dict(os.environ)
        if password_flag:
            args += ["--password", "111111"]
        else:
            env["QUORL_PASSWORD"] = "111111"
        self.proc = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT, env=env)
        _started.append(self.proc)
        deadline = time.monotonic() + 20
        while "logged in" not in self.output():
            assert self.proc.poll() is None, self.output()
            assert time.monotonic() < deadline, self.output()
            time.sleep(0.05)

    def output(self):
        with open(self.log.name, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        assert self.proc.wait(20) == 0
        text = self.output()
        os.unlink(self.log.name)
        return text


def test_bus_quotes_are_the_md_clients_records(nats, sim):
    bridge = Bridge(nats, sim, password_flag=True)
    # The password given on the command line is wiped from it.
    with open("/proc/%d/cmdline" % bridge.proc.pid, "rb") as f:
        assert b"111111" not in f.read()
    with quorl.MdClient(sim.md_front, user="000101", password="111111") as md, \
         quorl.BusClient(nats, ["quorl.md.>"]) as bus:
        logged_in(md)
        assert md.subscribe_market_data(["cu2601", "rb2601"]) == 0
        assert md.wait("on_reply_subscribe_market_data") is not None
        assert md.wait("on_reply_subscribe_market_data") is not None
        while md.next_event(0) is not None:  # what came before
            pass
        sim.set_price("cu2601", 71500, 7)
        direct = md.wait("on_push_depth_market_data", 10, lambda e: e.record.Price == 71500)
        event = bus.wait("on_push_depth_market_data", 10, lambda e: e.record.Price == 71500)
        assert event is not None and direct is not None
        assert isinstance(event.record, quorl.DepthMarketData)
        assert event.name == "OnPushDepthMarketData"
        assert event.record == direct.record
        # The other operations of the event stream.
        sim.set_price("rb2601", 3500, 3)
        got = bus.wait("on_push_depth_market_data", 10, lambda e: e.record.InstrumentID == "rb2601" and e.record.Price == 3500)
        assert got is not None and got.record.Price == 3500
        # Quotes in columns, as from MdClient.
        sim.set_price("rb2601", 3510, 3)
        found, deadline = False, time.monotonic() + 10
        while not found and time.monotonic() < deadline:
            rows = bus.drain(timeout=0.5)
            assert rows.dtype.names == quorl.quote_dtype().names
            found = any(r["InstrumentID"] == b"rb2601" and r["Price"] == 3510 for r in rows)
        assert found
        assert bus.duplicates == 0 and bus.undecodable == 0
    log = bridge.stop()
    assert "111111" not in log
    assert "dropped 0" in log


def test_late_joiner_gets_the_last_quote_of_every_instrument_first(nats, sim):
    bridge = Bridge(nats, sim, password_flag=False)
    # The password taken from the environment is wiped from it.
    with open("/proc/%d/environ" % bridge.proc.pid, "rb") as f:
        assert b"QUORL_PASSWORD=111111" not in f.read()
    sim.set_price("cu2601", 71200, 5)
    sim.set_price("rb2601", 3600, 5)
    sim.set_price("cu2601", 71300, 5)
    with quorl.BusClient(nats, "quorl.md.>", start="all") as everything:
        seen = [e.record.Price for e in everything.events(2.0) if e.record.InstrumentID == "cu2601"]
        assert 71200 in seen and 71300 in seen
    with quorl.BusClient([nats], ["quorl.md.>"], start="last") as late:
        first = {e.record.InstrumentID: e.record.Price for e in late.events(1.0)}
        assert first == {"cu2601": 71300, "rb2601": 3600}
    # From a time early in its second (a fraction with a leading zero):
    # what was stored from then on, and nothing before it.
    now = time.time()
    while not 0.005 <= now % 1 < 0.04:
        time.sleep((1.006 - now % 1) if now % 1 >= 0.04 else 0.005)
        now = time.time()
    time.sleep(0.03)
    sim.set_price("cu2601", 71400, 5)
    with quorl.BusClient(nats, ["quorl.md.SHFE.cu2601"], start=now) as later:
        prices, deadline = [], time.monotonic() + 10
        while 71400 not in prices and time.monotonic() < deadline:
            prices += [e.record.Price for e in later.events(0.5)]
        assert prices == [71400]
    with quorl.BusClient(nats, ["quorl.md.>"], start=time.time() + 3600) as future:
        assert future.next_event(0.5) is None
    assert "111111" not in bridge.stop()


def test_bad_arguments_are_refused(nats):
    # A time beyond 64-bit nanoseconds gave pybind11's TypeError listing the arguments.
    for start in ("yesterday", 1e30, -1e30, float("nan"), float("inf")):
        with pytest.raises(ValueError, match="^start: "):
            quorl.BusClient(nats, ["quorl.md.>"], start=start)
    # None or a bool is no time (True was taken as 1970 and a second).
    for start in (None, True, False, b"all", [1]):
        with pytest.raises(TypeError, match="^start: "):
            quorl.BusClient(nats, ["quorl.md.>"], start=start)
    with pytest.raises(RuntimeError):
        quorl.BusClient("nats://127.0.0.1:%d" % free_port(), ["quorl.md.>"])
    assert not hasattr(quorl.BusClient, "login")  # the bus has no login


def test_json_payloads_give_the_same_records_to_async_for_and_callbacks(nats, sim):
    bridge = Bridge(nats, sim, password_flag=False, extra=["--json"])

    class Quotes(quorl.MdCallbacks):
        def __init__(self):
            self.prices = []

        def on_push_depth_market_data(self, record):
            self.prices.append(record.Price)

    async def first_quote(bus):
        async for event in bus:
            if event.method == "on_push_depth_market_data" and event.record.Price == 71600:
                return event.record

    callbacks = Quotes()
    with quorl.MdClient(sim.md_front, user="000101", password="111111") as md, \
         quorl.BusClient(nats, ["quorl.md.SHFE.cu2601"]) as bus, \
         quorl.BusClient(nats, ["quorl.md.SHFE.cu2601"], callbacks=callbacks):
        logged_in(md)
        assert md.subscribe_market_data(["cu2601"]) == 0
        assert md.wait("on_reply_subscribe_market_data") is not None
        sim.set_price("cu2601", 71600, 4)
        direct = md.wait("on_push_depth_market_data", 10, lambda e: e.record.Price == 71600)
        record = asyncio.run(asyncio.wait_for(first_quote(bus), 10))
        assert direct is not None and record == direct.record
        deadline = time.monotonic() + 10
        while 71600 not in callbacks.prices and time.monotonic() < deadline:
            time.sleep(0.05)
        assert 71600 in callbacks.prices
        assert bus.undecodable == 0
    assert "111111" not in bridge.stop()
