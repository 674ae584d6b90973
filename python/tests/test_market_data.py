"""The market-data client, the event stream under load, and the GIL rules."""
import asyncio
import csv
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

import quorl
from conftest import logged_in, order, wait_status


def test_quotes_only_for_subscribed_instruments(sim):
    with quorl.MdClient(sim.md_front, user="000102", password="222222") as md:
        logged_in(md)
        assert md.subscribe_market_data(["cu2601"]) == 0
        reply = md.wait("on_reply_subscribe_market_data")
        assert reply.record.InstrumentID == "cu2601" and reply.info.RspNo == 0
        sim.set_price("cu2601", 71500, 7)
        sim.set_price("al2601", 20500, 7)
        quote = md.wait("on_push_depth_market_data", 10, lambda e: e.record.Price == 71500)
        assert quote is not None
        assert (quote.record.BidPrice, quote.record.BidQty, quote.record.AskPrice) == (71500, 7, 71510)
        time.sleep(0.2)
        assert all(e.record.InstrumentID == "cu2601" for e in md.events(0.2) if e.method == "on_push_depth_market_data")


def test_bad_simulator_controls_raise_value_error(sim):
    for rate in (-1, float("nan")):
        with pytest.raises(ValueError):
            quorl.Simulator(quote_rate=rate)
    for args in (("nosuch", 71000), ("cu2601", -100), ("cu2601", 71000, -1)):
        with pytest.raises(ValueError):
            sim.set_price(*args)
    with pytest.raises(ValueError):
        sim.set_quote_rate(-5)
    for heartbeat in (0, 1, 3601):
        with pytest.raises(ValueError):
            quorl.Simulator(heartbeat=heartbeat)
    for exchange in ("NOPE", ""):
        with pytest.raises(ValueError):
            sim.set_market_open(exchange, False)
        with pytest.raises(ValueError):
            sim.publish_market_status(exchange, "2")
    for client in (quorl.TraderClient, quorl.MdClient):  # the back end takes 20 bytes
        with pytest.raises(ValueError, match="password: 21 bytes"):
            client(sim.md_front, user="000101", password="p" * 21, auto_login=True, start=False)
    for resume in (7, -1, True, 1.0, "later"):
        with pytest.raises(ValueError, match="resume mode"):
            quorl.TraderClient(sim.trade_front, private_resume=resume, start=False)
    for wait in (float("inf"), float("nan"), -1):
        with pytest.raises(ValueError):
            quorl.MdClient(sim.md_front, overflow_wait=wait, start=False)
    closed = quorl.Simulator()
    closed.close()
    with pytest.raises(AttributeError, match="the simulator is closed"):
        closed.md_front
    with pytest.raises(AttributeError, match="the simulator is closed"):
        closed.set_quote_rate(5)


def test_instrument_codes_are_checked_before_they_are_sent(sim):
    with quorl.MdClient(sim.md_front, user="000102", password="222222") as md:
        logged_in(md)
        # Each would reach the back end as another code: cut, in UTF-8, or up to its NUL.
        for code, raised in (("c" * 16, ValueError), ("\U0001F600", ValueError), ("cu\x002601", ValueError),
                             (2601, TypeError)):
            with pytest.raises(raised):
                md.subscribe_market_data([code])
        assert md.subscribe_market_data([]) == 0 and md.last_failure() == ""
        assert asyncio.run(md.subscribe([], timeout=3)) == []
        # A code asked for twice is answered twice.
        answers = asyncio.run(md.subscribe(["cu2601", "cu2601", "c" * 15], timeout=5))
        assert sorted(a.record.InstrumentID for a in answers) == ["c" * 15, "cu2601", "cu2601"]
        assert [a.record.InstrumentID for a in asyncio.run(md.subscribe(b"al2601", timeout=5))] == ["al2601"]  # GBK bytes


def test_one_code_is_subscribed_as_one(sim):
    with quorl.MdClient(sim.md_front, user="000102", password="222222") as md:
        logged_in(md)
        answers = asyncio.run(md.subscribe("cu2601"))
        assert [a.record.InstrumentID for a in answers] == ["cu2601"]
        assert md.un_subscribe_market_data("cu2601") == 0
        assert md.wait("on_reply_un_subscribe_market_data").record.InstrumentID == "cu2601"
        assert md.last_failure() == ""


def test_async_for_yields_the_events():
    async def first_quotes(md, n):
        got = []
        async for event in md:
            if event.method == "on_push_depth_market_data":
                got.append(event.record.InstrumentID)
                if len(got) == n:
                    return got

    with quorl.Simulator(quote_rate=50) as sim, quorl.MdClient(sim.md_front, user="000102", password="222222") as md:
        logged_in(md)
        md.subscribe_market_data(["al2601"])
        assert asyncio.run(asyncio.wait_for(first_quotes(md, 5), 20)) == ["al2601"] * 5


def test_release_while_events_flow():
    with quorl.Simulator(quote_rate="max") as sim:
        for _ in range(3):
            md = quorl.MdClient(sim.md_front, user="000102", password="222222", queue_size=1000, overflow_wait=0.5)
            logged_in(md)
            md.subscribe_market_data(["cu2601", "cu2602", "al2601", "al2602"])
            assert md.wait("on_push_depth_market_data") is not None
            reader = threading.Thread(target=lambda: sum(1 for _ in md.events(0.5)))
            reader.start()
            started = time.monotonic()
            md.close()
            reader.join(10)
            assert not reader.is_alive()
            assert time.monotonic() - started < 5
            assert md.next_event(0.1) is None


def test_a_slow_consumer_neither_stalls_the_library_nor_loses_silently():
    with quorl.Simulator(quote_rate="max") as sim:
        sim.set_price("cu2601", 71000, 1000)
        md = quorl.MdClient(sim.md_front, user="000102", password="222222", queue_size=200, overflow_wait=0.05)
        with md, quorl.TraderClient(sim.trade_front, user="000101", password="111111") as t:
            logged_in(md)
            logged_in(t)
            md.subscribe_market_data(["cu2601", "cu2602", "al2601", "al2602", "au2602"])
            # Python holds the GIL and reads nothing: the library's thread fills
            # the queue without it, then drops, waiting at most 50 ms each time.
            switch = sys.getswitchinterval()
            sys.setswitchinterval(2.0)
            try:
                end = time.monotonic() + 1.0
                while time.monotonic() < end:
                    pass
            finally:
                sys.setswitchinterval(switch)
            assert md.pending == 200
            time.sleep(0.5)
            assert md.dropped > 0
            # Meanwhile another client trades as usual.
            for _ in range(3):
                started = time.monotonic()
                assert wait_status(t, order(t, "cu2601", quorl.D_Buy, 0, 1, price_type=quorl.OPT_AnyPrice),
                                   quorl.OST_AllTraded) is not None
                assert time.monotonic() - started < 2
            # Reading again, quotes flow again.
            for _ in range(1000):
                assert md.next_event(5) is not None


def test_recorded_quotes_replay_in_the_simulator(tmp_path):
    out = tmp_path / "quotes.csv"
    examples = os.environ.get("QUORL_EXAMPLES", os.path.join(os.path.dirname(__file__), "..", "..", "examples", "python"))
    result = subprocess.run([sys.executable, os.path.join(examples, "recorder.py"), str(out), "1"], capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    rows = list(csv.reader(open(out)))
    assert rows[0][:6] == ["time", "instrument", "last", "volume", "turnover", "open_interest"]
    assert len(rows) > 5 and all(len(r) == 26 for r in rows)
    with quorl.Simulator(replay=str(out), replay_speed="max") as sim, \
            quorl.MdClient(sim.md_front, user="000102", password="222222") as md:
        logged_in(md)
        md.subscribe_market_data(["cu2601"])
        assert md.wait("on_push_depth_market_data") is not None


def test_the_quickstart_runs():
    examples = os.environ.get("QUORL_EXAMPLES", os.path.join(os.path.dirname(__file__), "..", "..", "examples", "python"))
    result = subprocess.run([sys.executable, os.path.join(examples, "quickstart.py")], capture_output=True, text=True,
                            timeout=120)
    assert result.returncode == 0, result.stderr
    for line in ("[trade] logged in", "[md] quote cu2601", "market order S00000000001: 全部成交", "cancelled S00000000002",
                 "position cu2601 long 1", "done"):
        assert line in result.stdout, result.stdout


def test_the_readme_example_runs():
    readme = open(os.path.join(os.path.dirname(__file__), "..", "..", "README.md"), encoding="utf-8").read()
    example = readme.split("```python\n", 1)[1].split("```", 1)[0]
    result = subprocess.run([sys.executable, "-c", example], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert "Trade(" in result.stdout


def test_wait_holds_back_no_more_than_the_queue_holds():
    with quorl.Simulator(quote_rate="max") as sim:
        md = quorl.MdClient(sim.md_front, user="000102", password="222222", queue_size=1000, overflow_wait=0)
        with md:
            logged_in(md)
            md.subscribe_market_data(["cu2601", "cu2602", "al2601", "al2602"])
            assert md.wait("on_push_depth_market_data") is not None
            # Quotes skipped while waiting for an event that never comes.
            assert md.wait("on_reply_user_logout", 0.5) is None
            assert md.dropped > 0
            md.un_subscribe_market_data(["cu2601", "cu2602", "al2601", "al2602"])
            sim.set_quote_rate(0)
            # What was under way arrives, or is dropped at once, until nothing moves.
            settled, deadline = -1, time.monotonic() + 30
            while md.dropped != settled and time.monotonic() < deadline:
                settled = md.dropped
                time.sleep(0.3)
            assert md.pending <= 1000
            assert sum(1 for _ in md.events(0.5)) <= 1000


# Waiting calls on a client that never hears anything: Ctrl-C must end each.
QUIET_WAITS = ["c.wait('on_link_up', 30)", "c.next_event()", "c.next_event(30)", "for e in c.events(): pass",
               "c.join()"]


@pytest.mark.parametrize("call", QUIET_WAITS)
def test_ctrl_c_ends_a_wait_on_a_quiet_client(call):
    script = "\n".join([
        "import quorl",
        "c = quorl.TraderClient('tcp://127.0.0.1:1')  # refused: no event ever comes",
        "try:",
        "    print('waiting', flush=True)",
        "    " + call,
        "except KeyboardInterrupt:",
        "    print('interrupted', flush=True)",
        "c.close()",
    ])
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "waiting\n"
        time.sleep(0.3)  # into the wait
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=5)
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()
    assert "interrupted" in out, err
    assert child.returncode == 0, err


EXIT_WITH_LIVE_CLIENTS = """
import threading
import quorl

sim = quorl.Simulator(quote_rate="max")
quoted = threading.Event()


class Md(quorl.MdCallbacks):
    def on_link_up(self):
        md.login()

    def on_reply_user_login(self, record, info, request_id, last):
        md.subscribe_market_data(["cu2601", "cu2602", "al2601", "al2602"])

    def on_push_depth_market_data(self, record):
        quoted.set()


class Trader(quorl.TraderCallbacks):
    def on_link_up(self):
        t.login()


md = quorl.MdClient(sim.md_front, user="000102", password="222222", callbacks=Md(), queue_size=100)
t = quorl.TraderClient(sim.trade_front, user="000101", password="111111", callbacks=Trader())
assert quoted.wait(10)
print("leaving", flush=True)
"""


def test_leaving_the_interpreter_with_live_clients():
    for _ in range(3):
        result = subprocess.run([sys.executable, "-c", EXIT_WITH_LIVE_CLIENTS], capture_output=True, text=True,
                                timeout=60)
        assert result.returncode == 0, result.stderr
        assert result.stdout == "leaving\n"


EXIT_WHILE_A_CALLBACK_NEVER_RETURNS = """
import threading
import quorl

quorl._EXIT_JOIN_SECONDS = 0.5
sim = quorl.Simulator()
inside = threading.Event()
never = threading.Event()


class Blocked(quorl.MdCallbacks):
    def on_link_up(self):
        inside.set()
        never.wait()


md = quorl.MdClient(sim.md_front, callbacks=Blocked())
assert inside.wait(10)
print("leaving", flush=True)
"""


def test_leaving_the_interpreter_while_a_callback_never_returns():
    # The exit waits for the callbacks thread within a bound and says so, instead of hanging.
    result = subprocess.run([sys.executable, "-c", EXIT_WHILE_A_CALLBACK_NEVER_RETURNS], capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "leaving\n"
    assert "has not returned" in result.stderr, result.stderr


# ------------------------------------------------------------ columnar quotes

def until(predicate, timeout=10):
    """Waits until predicate() holds; the test fails if it never does."""
    deadline = time.monotonic() + timeout
    while not predicate():
        assert time.monotonic() < deadline, "timed out"
        time.sleep(0.01)


PRICES = [("cu2601", 71010.0, 3), ("al2601", 20500.0, 4), ("cu2601", 71020.0, 5), ("al2601", 20490.0, 6),
          ("cu2601", 71030.0, 7)]


def quoting(sim, *clients):
    """Each client logged in and subscribed, with nothing waiting; then one
    quote per entry of PRICES."""
    for md in clients:
        logged_in(md)
        assert md.subscribe_market_data(["cu2601", "al2601"]) == 0
        for _ in range(2):
            assert md.wait("on_reply_subscribe_market_data") is not None
    # A new subscription sends the first quotes again: a mark after all of them.
    sim.set_price("cu2601", 70000.0, 1)
    for md in clients:
        assert md.wait("on_push_depth_market_data", 10, lambda e: e.record.Price == 70000.0) is not None
        assert {e.method for e in md.events(0)} <= {"on_reply_subscribe_market_data", "on_push_depth_market_data"}
    before = time.time_ns()
    for instrument, price, qty in PRICES:
        sim.set_price(instrument, price, qty)
    for md in clients:
        until(lambda: md.pending >= len(PRICES))
    return before


def test_the_quote_dtype_is_the_record():
    np = pytest.importorskip("numpy")
    dtype = quorl.quote_dtype()
    cls = quorl.DepthMarketData
    assert dtype.names == tuple(cls.fields) + ("recv_ns",) and dtype.itemsize == cls.size + 8
    kinds = {"S": "S", "i": "i", "d": "f"}
    for name, kind, offset, size in cls._layout:
        assert (dtype.fields[name][0].kind, dtype.fields[name][0].itemsize, dtype.fields[name][1]) == (kinds[kind], size, offset)
    assert dtype.fields["recv_ns"][0] == np.dtype("i8")
    # The bytes of a record read through the dtype give its fields back.
    r = quorl.DepthMarketData(InstrumentID="cu2601", ExchangeID="SHFE", Price=71010.5, QtyTotal=12, BidQty5=9,
                              AskPrice5=71100.25, ModifyTime="09:30:01", UpdateMillisec=500)
    row = np.frombuffer(r.__getstate__() + (1234).to_bytes(8, sys.byteorder, signed=True), dtype)[0]
    for name in cls.fields:
        value = row[name].decode("gbk") if isinstance(row[name], bytes) else row[name]
        assert value == getattr(r, name), name
    assert row["recv_ns"] == 1234


def test_drain_takes_the_waiting_quotes_in_order_like_the_events(sim):
    np = pytest.importorskip("numpy")
    with quorl.MdClient(sim.md_front, user="000102", password="222222") as md, \
            quorl.MdClient(sim.md_front, user="000102", password="222222") as other:
        before = quoting(sim, md, other)
        events = [other.next_event(5) for _ in PRICES]
        assert all(e.method == "on_push_depth_market_data" for e in events)
        assert all(before <= e.recv_ns <= time.time_ns() for e in events)
        first = md.drain(2)  # max_n respected
        rest = md.drain(100)
        after = time.time_ns()
        assert (len(first), len(rest), md.pending) == (2, len(PRICES) - 2, 0)
        assert first.dtype == quorl.quote_dtype() and md.drain(100).shape == (0,)
        quotes = np.concatenate([first, rest])
        assert [(q["InstrumentID"].decode(), q["Price"], q["BidQty"]) for q in quotes] == [
            (i, p, q) for i, p, q in PRICES]
        for row, event in zip(quotes, events):
            for name in quorl.DepthMarketData.fields:
                value = row[name].decode("gbk") if isinstance(row[name], bytes) else row[name]
                assert value == getattr(event.record, name), name
        assert list(quotes["recv_ns"]) == sorted(quotes["recv_ns"]) and before <= quotes["recv_ns"][0]
        assert quotes["recv_ns"][-1] <= after


def test_drain_keeps_the_order_with_other_events_and_what_wait_held_back(sim):
    pytest.importorskip("numpy")
    with quorl.MdClient(sim.md_front, user="000102", password="222222") as md:
        quoting(sim, md)
        # wait() holds the first quotes back; drain gives them first.
        assert md.wait("on_push_depth_market_data", 5, lambda e: e.record.Price == PRICES[2][1]) is not None
        assert md.un_subscribe_market_data(["al2601"]) == 0
        until(lambda: md.pending >= len(PRICES))  # two held back, two queued, the reply
        sim.set_price("cu2601", 71040.0, 8)
        until(lambda: md.pending >= len(PRICES) + 1)
        got = md.drain(100)
        assert [q["Price"] for q in got] == [p for _, p, _ in PRICES if p != PRICES[2][1]]
        assert md.drain(100).shape == (0,)  # the reply comes first: drain stops there
        started = time.monotonic()
        assert md.drain(100, timeout=5).shape == (0,)  # and does not wait for a quote behind it
        assert time.monotonic() - started < 2.5
        assert md.next_event(5).method == "on_reply_un_subscribe_market_data"
        assert [q["Price"] for q in md.drain(100, timeout=5)] == [71040.0]


def test_to_frame_decodes_texts_and_times(sim):
    np = pytest.importorskip("numpy")
    pandas = pytest.importorskip("pandas")
    with quorl.MdClient(sim.md_front, user="000102", password="222222") as md, \
            quorl.MdClient(sim.md_front, user="000102", password="222222") as other:
        quoting(sim, md, other)
        array = md.drain(100)
        events = list(other.events(0.2))
    for frame in (quorl.to_frame(array), quorl.to_frame(events)):
        assert len(frame) == len(PRICES)
        assert list(frame["InstrumentID"]) == [i for i, _, _ in PRICES] and list(frame["Price"]) == [p for _, p, _ in PRICES]
        assert str(frame["recv_time"].dtype) == "datetime64[ns, UTC]"
        assert set(quorl.DepthMarketData.fields) <= set(frame.columns)
    assert list(quorl.to_frame(array).columns) == list(quorl.DepthMarketData.fields) + ["recv_time"]
    assert list(quorl.to_frame(array)["recv_time"].astype("int64")) == list(array["recv_ns"])
    one = np.zeros(1, quorl.quote_dtype())
    one["InstrumentID"] = "铜".encode("gbk")
    one["recv_ns"] = 1765843200 * 10 ** 9
    frame = quorl.to_frame(one)
    assert frame["InstrumentID"][0] == "铜" and frame["recv_time"][0] == pandas.Timestamp("2025-12-16", tz="UTC")


@pytest.mark.parametrize("missing,call,message", [
    ("numpy", "quorl.MdClient('tcp://127.0.0.1:9', start=False).drain()", "needs numpy"),
    ("pandas", "quorl.to_frame([])", "needs pandas"),
])
def test_numpy_and_pandas_are_needed_only_when_used(missing, call, message):
    code = ("import sys; sys.modules[%r] = None\nimport quorl\ntry:\n    %s\nexcept ImportError as e:\n    print(e)\n"
            % (missing, call))
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert message in result.stdout, result.stdout

def test_async_for_wakes_on_the_queue_descriptor_without_a_thread(sim):
    # No executor thread per event: the loop wakes on the queue's descriptor and takes batches.
    async def run(md):
        loop = asyncio.get_running_loop()

        def no_executor(*args):
            raise AssertionError("async for used a thread")
        loop.run_in_executor = no_executor
        await md.subscribe(["cu2601"])
        for p in (71000, 71010, 71020):
            sim.set_price("cu2601", p, 1)
        prices = []
        async for event in md:
            if event.method == "on_push_depth_market_data" and event.record.Price in (71000, 71010, 71020):
                prices.append(event.record.Price)
                if prices[-1] == 71020:
                    return prices

    with quorl.MdClient(sim.md_front, user="000102", password="222222") as md:
        logged_in(md)
        assert md.wakeup_fd >= 0
        assert asyncio.run(asyncio.wait_for(run(md), 10)) == [71000, 71010, 71020]


def test_an_iteration_stopped_early_leaves_the_rest_of_its_batch_in_order(sim):
    with quorl.MdClient(sim.md_front, user="000102", password="222222") as md:
        logged_in(md)
        md.subscribe_market_data(["cu2601"])
        md.wait("on_reply_subscribe_market_data")
        md.wait("on_push_depth_market_data")  # the snapshot
        for p in range(71000, 71050, 10):
            sim.set_price("cu2601", p, 1)
        deadline = time.monotonic() + 10
        while md.pending < 5 and time.monotonic() < deadline:
            time.sleep(0.01)
        for event in md.events(1):
            assert event.record.Price == 71000
            break

        async def rest():
            got = []
            async for event in md:
                got.append(event.record.Price)
                if len(got) == 2:
                    return got
        assert asyncio.run(rest()) == [71010, 71020]
        assert [e.record.Price for e in md.events(0.2)] == [71030, 71040]


def test_awaited_subscription_answers_per_instrument_and_an_error_raises(sim):
    async def run(md):
        answers = await md.subscribe(["cu2601", "al2601"])
        return sorted((a.record.InstrumentID, a.info.RspNo) for a in answers)

    with quorl.MdClient(sim.md_front, user="000102", password="222222") as md:
        logged_in(md)
        assert asyncio.run(run(md)) == [("al2601", 0), ("cu2601", 0)]
    with quorl.MdClient(sim.md_front, user="000102", password="222222", raise_on_error=True) as md:
        logged_in(md)
        with pytest.raises(quorl.QuorlError) as refused:
            asyncio.run(md.subscribe(["zz9999"], timeout=5))
        assert refused.value.result == 0 and refused.value.rsp_no != 0 and refused.value.text


def test_conflation_keeps_the_newest_quote_per_instrument_and_counts_the_rest(sim):
    with quorl.MdClient(sim.md_front, user="000102", password="222222", conflate=True) as md:
        logged_in(md)
        md.subscribe_market_data(["cu2601", "al2601"])
        assert len([e for e in md.events(0.5) if e.method == "on_push_depth_market_data"]) == 2  # the snapshots
        replaced = md.conflated
        for p in range(71000, 71100, 10):
            sim.set_price("cu2601", p, 1)
        sim.set_price("al2601", 20500, 1)
        for p in range(71100, 71200, 10):
            sim.set_price("cu2601", p, 1)
        deadline = time.monotonic() + 10
        while md.conflated - replaced < 19 and time.monotonic() < deadline:
            time.sleep(0.01)
        time.sleep(0.05)
        assert md.conflated - replaced >= 19
        assert md.lag > 0.0
        quotes = [(e.record.InstrumentID, e.record.Price) for e in md.events(0.3)]
        assert quotes == [("cu2601", 71190), ("al2601", 20500)]
        assert md.lag == 0.0


def move_cu_ten_times_and_al_once(sim, md):
    """cu2601 to 71090 in ten quotes, al2601 to 20500 in one; returns once a
    conflating client has replaced ten quotes waiting (or after 10 s)."""
    replaced = md.conflated
    for p in range(71000, 71100, 10):
        sim.set_price("cu2601", p, 1)
    sim.set_price("al2601", 20500, 1)
    deadline = time.monotonic() + 10
    while md.conflated - replaced < 10 and time.monotonic() < deadline:
        time.sleep(0.01)
    time.sleep(0.05)


@pytest.mark.parametrize("take_replies", ["next_event", "wait"])
def test_conflation_replaces_quotes_taken_ahead_or_held_back(sim, take_replies):
    # The subscriptions' replies are taken one way or the other; the snapshot
    # quotes behind them, taken ahead into a batch (next_event) or held back
    # (wait), are still replaced by newer quotes of their instrument.
    with quorl.MdClient(sim.md_front, user="000102", password="222222", conflate=True) as md:
        logged_in(md)
        md.subscribe_market_data(["cu2601", "al2601"])
        if take_replies == "wait":
            for _ in range(2):
                assert md.wait("on_reply_subscribe_market_data", 5) is not None
        else:
            replies = 0
            while replies < 2:
                event = md.next_event(5)
                assert event is not None
                replies += event.method == "on_reply_subscribe_market_data"
        time.sleep(0.2)  # the snapshots are in
        move_cu_ten_times_and_al_once(sim, md)
        quotes = [(e.record.InstrumentID, e.record.Price) for e in md.next_events(100)
                  if e.method == "on_push_depth_market_data"]
        assert sorted(quotes) == [("al2601", 20500), ("cu2601", 71090)]


@pytest.mark.parametrize("take", ["wait", "drain"])
def test_conflation_holds_for_quotes_that_wait_or_drain_take_from_those_held_back(sim, take):
    with quorl.MdClient(sim.md_front, user="000102", password="222222", conflate=True) as md:
        logged_in(md)
        md.subscribe_market_data(["cu2601", "al2601"])
        for _ in range(2):
            assert md.wait("on_reply_subscribe_market_data", 5) is not None
        assert md.wait("nothing", 0.3) is None  # the snapshots are held back
        move_cu_ten_times_and_al_once(sim, md)
        if take == "wait":
            quote = md.wait("on_push_depth_market_data", 5, lambda e: e.record.InstrumentID == "cu2601")
            assert quote is not None and quote.record.Price == 71090
            quotes = [(e.record.InstrumentID, e.record.Price) for e in md.next_events(100)]
            assert quotes == [("al2601", 20500)]
        else:
            rows = md.drain(100)
            assert sorted((r["InstrumentID"].decode(), r["Price"]) for r in rows) == [("al2601", 20500),
                                                                                      ("cu2601", 71090)]


def test_auto_login_logs_in_again_and_renews_the_subscriptions_with_the_reason_of_the_loss(sim):
    with quorl.MdClient(sim.md_front, user="000102", password="222222", auto_login=True) as md:
        assert md.wait("on_reply_user_login").info.RspNo == 0
        md.subscribe_market_data(["cu2601"])
        md.wait("on_reply_subscribe_market_data")
        sim.drop_sessions()
        down = md.wait("on_link_down")
        assert down is not None and down.reason_text != ""
        assert md.wait("on_reply_user_login", 15).info.RspNo == 0
        renewed = md.wait("on_reply_subscribe_market_data")
        assert renewed is not None and renewed.record.InstrumentID == "cu2601"
        sim.set_price("cu2601", 72000, 1)
        assert md.wait("on_push_depth_market_data", 10, lambda e: e.record.Price == 72000) is not None


# ------------------------------------------------------------ timeouts and the queue's size

def outcome(call):
    """(what call() returned, None) or (None, what it raised), run on a thread
    of its own; the test fails if it has not ended within 10 s (closing its
    client then wakes it)."""
    got = []

    def run():
        try:
            got.append((call(), None))
        except Exception as e:  # noqa: BLE001 - the outcome under test
            got.append((None, e))
    worker = threading.Thread(target=run, daemon=True)
    worker.start()
    worker.join(10)
    assert not worker.is_alive(), "still waiting"
    return got[0]


QUIET_CALLS = {
    "next_event": lambda c, t: c.next_event(t),
    "events": lambda c, t: list(c.events(t)),
    "wait": lambda c, t: c.wait("on_link_up", t),
    "drain": lambda c, t: list(c.drain(timeout=t)),
}


@pytest.mark.parametrize("call", sorted(QUIET_CALLS))
@pytest.mark.parametrize("timeout", [-0.001, -0.5, -1])
def test_a_negative_timeout_does_not_wait(call, timeout):
    with quorl.MdClient("tcp://127.0.0.1:1", start=False) as quiet:  # no event ever comes
        value, error = outcome(lambda: QUIET_CALLS[call](quiet, timeout))
        assert error is None and value in (None, [])


@pytest.mark.parametrize("call", sorted(QUIET_CALLS))
def test_a_nan_timeout_is_refused(call):
    with quorl.MdClient("tcp://127.0.0.1:1", start=False) as quiet:
        value, error = outcome(lambda: QUIET_CALLS[call](quiet, float("nan")))
        assert isinstance(error, ValueError) and str(error).startswith("timeout: "), (value, error)


@pytest.mark.parametrize("call", sorted(QUIET_CALLS))
@pytest.mark.parametrize("timeout, error", [(float("nan"), ValueError), ("1", TypeError), (b"1", TypeError),
                                            ([1], TypeError), (True, TypeError)])
def test_a_timeout_that_is_no_number_is_refused_and_takes_nothing(sim, call, timeout, error):
    with quorl.MdClient(sim.md_front, user="000102", password="222222", auto_login=True) as md:
        assert md.wait("on_reply_user_login") is not None  # on_link_up is held back
        md.subscribe_market_data(["cu2601"])
        assert md.wait("on_reply_subscribe_market_data", 5) is not None
        assert md.wait("nothing", 0.3) is None  # and the snapshot quote
        pending = md.pending
        value, raised = outcome(lambda: QUIET_CALLS[call](md, timeout))
        assert isinstance(raised, error) and str(raised).startswith("timeout: "), (value, raised)
        assert md.pending == pending and md.dropped == 0


@pytest.mark.parametrize("client", ["TraderClient", "MdClient", "BusClient"])
@pytest.mark.parametrize("options, error, named", [
    ({"queue_size": 0}, ValueError, "queue_size"),
    ({"queue_size": -1}, ValueError, "queue_size"),
    ({"queue_size": 2 ** 70}, ValueError, "queue_size"),
    ({"queue_size": 5.0}, TypeError, "queue_size"),
    ({"queue_size": "5"}, TypeError, "queue_size"),
    ({"overflow_wait": -0.5}, ValueError, "overflow_wait"),
    ({"overflow_wait": float("nan")}, ValueError, "overflow_wait"),
    ({"overflow_wait": "1"}, TypeError, "overflow_wait"),
])
def test_queue_options_are_refused_by_name(client, options, error, named):
    front = "nats://127.0.0.1:1" if client == "BusClient" else "tcp://127.0.0.1:1"
    extra = {} if client == "BusClient" else {"start": False}
    with pytest.raises(error, match="^%s: " % named):
        getattr(quorl, client)(front, **options, **extra)


def test_the_smallest_and_largest_queue_sizes_are_taken():
    for size in (1, sys.maxsize * 2 + 1):  # the C++ size type's range
        with quorl.MdClient("tcp://127.0.0.1:1", queue_size=size, start=False) as md:
            assert md.pending == 0


def flood(sim, md, price):
    """Quotes until the queue is full and one more was dropped; the next price."""
    dropped, deadline = md.dropped, time.monotonic() + 10
    while md.dropped == dropped:
        assert time.monotonic() < deadline, "nothing dropped"
        sim.set_price("cu2601", price, 1)
        price += 10
        time.sleep(0.005)
    return price


def test_the_queue_never_holds_more_than_queue_size(sim):
    with quorl.MdClient(sim.md_front, user="000102", password="222222", queue_size=5, overflow_wait=0) as md:
        logged_in(md)
        assert md.subscribe_market_data(["cu2601"]) == 0
        until(lambda: md.pending >= 2)  # the answer and the first quote, taken in one batch
        assert md.wait("on_reply_subscribe_market_data") is not None
        price = flood(sim, md, 80000.0)  # above the first quote's price
        assert md.pending == 5
        # wait() holds back what it skips, within the same size.
        assert md.wait("on_reply_user_logout", 0.3) is None
        assert md.wait("on_reply_user_logout", 0.3) is None
        price = flood(sim, md, price)
        assert md.pending == 5
        taken = [e.record.Price for e in md.events(0)]
        assert len(taken) == 5 and taken == sorted(taken) and md.pending == 0
        # An iteration stopped early gives its batch back: the newest quotes go, not the oldest.
        newer = flood(sim, md, price)
        for event in md.events(0):
            first = event.record.Price
            flood(sim, md, newer)  # the room the batch freed is filled again
            break
        assert md.pending == 5
        after = [e.record.Price for e in md.events(0)]
        assert len(after) == 5 and after == sorted(after) and first < after[0]
        assert max(after[:4]) < newer <= after[4]  # the rest of the batch, then the oldest of what came after it


def test_next_events_gives_what_wait_held_back_first_in_order(sim):
    with quorl.MdClient(sim.md_front, user="000102", password="222222") as md:
        logged_in(md)
        assert md.subscribe_market_data(["cu2601"]) == 0
        assert md.wait("on_reply_subscribe_market_data") is not None
        assert md.wait("on_push_depth_market_data") is not None  # the first quote
        for price in (80000.0, 80010.0, 80020.0):
            sim.set_price("cu2601", price, 1)
        until(lambda: md.pending >= 3)
        assert md.wait("on_reply_user_logout", 0.3) is None  # holds the three back
        sim.set_price("cu2601", 80030.0, 1)
        until(lambda: md.pending >= 4)
        assert [e.record.Price for e in md.next_events(2)] == [80000.0, 80010.0]
        assert [e.record.Price for e in md.next_events(10)] == [80020.0, 80030.0]
        assert md.pending == 0 and md.next_events(10) == []
