#!/usr/bin/env python3
"""Quotes per second delivered to a Python consumer, each reading its
record's price, in four ways: the blocking loop (`for e in md.events()`),
`async for e in md`, `callbacks=`, and `drain()` into a numpy array (reading
the price column); and drain() alone from a full queue. Beside each, a C++ consumer of the same
library against the same simulator in the same run (quorl.native_quote_rate),
in alternating blocks. CPU per quote is the consuming thread's own CPU time
(thread_time) over the quotes it took.

Then the latency of a trade push from the library's receive time (the
event's recv_ns, CLOCK_REALTIME) to the Python code that takes it, p50/p99.

Run: PYTHONPATH=build/python python3 bench/PythonQuoteBench.py [BLOCKS] [SECONDS]
"""
import asyncio
import statistics
import sys
import threading
import time

import quorl

CODES = ["cu2601", "cu2602", "al2601", "al2602", "au2602", "au2604", "rb2601", "rb2605", "sc2602", "sc2603"]
QUOTE = "on_push_depth_market_data"


def _subscribed(md):
    md.wait("on_link_up")
    md.login()
    md.wait("on_reply_user_login")
    md.subscribe_market_data(CODES)
    md.wait(QUOTE)


def blocking_rate(sim, seconds):
    with quorl.MdClient(sim.md_front, user="000102", password="222222") as md:
        _subscribed(md)
        count = 0
        start, cpu = time.monotonic(), time.thread_time()
        end = start + seconds
        for event in md.events(0.1):
            if event.method == QUOTE:
                last = event.record.Price  # noqa: F841 - as a consumer would: the record, one field
                count += 1
                if count & 1023 == 0 and time.monotonic() >= end:
                    break
        elapsed, cpu = time.monotonic() - start, time.thread_time() - cpu
        return count / elapsed, cpu / max(count, 1), md.dropped


def async_rate(sim, seconds):
    async def run(md):
        count = 0
        start, cpu = time.monotonic(), time.thread_time()
        end = start + seconds
        async for event in md:
            if event.method == QUOTE:
                last = event.record.Price  # noqa: F841
                count += 1
                if count & 1023 == 0 and time.monotonic() >= end:
                    break
        return count, time.monotonic() - start, time.thread_time() - cpu

    with quorl.MdClient(sim.md_front, user="000102", password="222222") as md:
        _subscribed(md)
        count, elapsed, cpu = asyncio.run(run(md))
        return count / elapsed, cpu / max(count, 1), md.dropped


class _Counter(quorl.MdCallbacks):
    def __init__(self, seconds):
        self.seconds, self.count, self.done = seconds, 0, threading.Event()
        self.start = self.cpu = self.end = None
        self.result = None

    def on_push_depth_market_data(self, record):
        last = record.Price  # noqa: F841
        if self.start is None:
            self.start, self.cpu = time.monotonic(), time.thread_time()
            self.end = self.start + self.seconds
            return
        self.count += 1
        if self.result is None and self.count & 1023 == 0 and time.monotonic() >= self.end:
            self.result = (self.count / (time.monotonic() - self.start), (time.thread_time() - self.cpu) / self.count)
            self.done.set()


def callbacks_rate(sim, seconds):
    counter = _Counter(seconds)
    with quorl.MdClient(sim.md_front, user="000102", password="222222", callbacks=counter, start=False) as md:
        md.init()
        deadline = time.monotonic() + 10
        while md.req_user_login(quorl.ReqUserLogin(UserID="000102", InvestorPassword="222222"), 1) != 0:
            if time.monotonic() > deadline:
                raise RuntimeError("no session")
            time.sleep(0.05)
        time.sleep(0.2)
        md.subscribe_market_data(CODES)
        counter.done.wait(seconds + 10)
        rate, cpu = counter.result or (0.0, 0.0)
        return rate, cpu, md.dropped


def trade_latency(sim, trades=200):
    """p50/p99 microseconds from recv_ns to the Python code, or None when events carry no recv_ns."""
    sim.set_price("cu2601", 71000, 1000000)
    samples = []
    with quorl.TraderClient(sim.trade_front, user="000101", password="111111") as t:
        t.wait("on_link_up")
        t.login()
        t.wait("on_reply_user_login")
        for i in range(trades):
            # Opened and closed in turn, so that the account's money lasts.
            buy = i % 2 == 0
            record = quorl.InputOrder(InstrumentID="cu2601", ExchangeID="SHFE", OrderRef=str(i + 1),
                                      Direction=quorl.D_Buy if buy else quorl.D_Sell,
                                      OCFlag=quorl.OF_Open if buy else quorl.OF_Close, PriceType=quorl.OPT_AnyPrice, Qty=1)
            t.req_order_insert(record, t.request_id())
            event = t.wait("on_push_trade", 2)
            now = time.time_ns()
            if event is None:
                continue
            recv = getattr(event, "recv_ns", None)
            if not recv:
                return None
            samples.append((now - recv) / 1e3)
    samples.sort()
    return samples[len(samples) // 2], samples[min(len(samples) - 1, int(len(samples) * 0.99))]


def drain_rate(sim, seconds):
    """Quotes per second through md.drain(); None where the module has no drain."""
    with quorl.MdClient(sim.md_front, user="000102", password="222222", queue_size=100000, overflow_wait=1.0) as md:
        md.wait("on_link_up")
        md.login()
        md.wait("on_reply_user_login")
        md.subscribe_market_data(CODES)
        md.wait("on_push_depth_market_data")
        count = 0
        start = time.monotonic()
        cpu = time.thread_time()
        end = start + seconds
        while time.monotonic() < end:
            quotes = md.drain(100000, timeout=0.1)
            if len(quotes) == 0:
                md.next_event(0)  # an event other than a quote at the front
                continue
            last = quotes["Price"][-1]  # as a consumer would: a column
            count += len(quotes)
        elapsed = time.monotonic() - start
        cpu = time.thread_time() - cpu
        return count / elapsed, cpu / max(count, 1), md.dropped


def backlog_rate(sim, size=100000):
    """Quotes per second that drain() takes from a full queue: what it can
    take beyond what the feed delivers. None where the module has no drain."""
    with quorl.MdClient(sim.md_front, user="000102", password="222222", queue_size=size, overflow_wait=0.0) as md:
        if not hasattr(type(md), "drain"):
            return None
        md.wait("on_link_up")
        md.login()
        md.wait("on_reply_user_login")
        md.subscribe_market_data(CODES)
        replies = 0
        while replies < len(CODES):  # the replies come between quotes; drain() stops at each
            md.drain(size)
            event = md.next_event(1.0)
            replies += event is not None and event.method == "on_reply_subscribe_market_data"
        md.drain(size)
        for _ in range(3):  # the first fills bring drain()'s buffer into memory; the last is timed
            while md.pending < size * 9 // 10:
                time.sleep(0.01)
            start = time.perf_counter()
            taken = len(md.drain(size))
            elapsed = time.perf_counter() - start
        return taken / elapsed


def main():
    blocks = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 2.0
    ways = [("blocking loop: for e in md.events()", blocking_rate), ("async for e in md", async_rate),
            ("callbacks=", callbacks_rate)]
    if hasattr(quorl.MdClient, "drain"):
        ways.append(("drain() into numpy", drain_rate))
    backlog = []
    results = {name: ([], [], []) for name, _ in ways}
    dropped = 0
    with quorl.Simulator(quote_rate="max") as sim:
        for _ in range(blocks):
            for name, way in ways:
                rate, cpu, lost = way(sim, seconds)
                native = quorl.native_quote_rate(sim.md_front, "000102", "222222", CODES, seconds)
                results[name][0].append(rate)
                results[name][1].append(cpu)
                results[name][2].append(native)
                dropped += lost
            if hasattr(quorl.MdClient, "drain"):
                backlog.append(backlog_rate(sim))
    with quorl.Simulator(quote_rate=0) as sim:
        latency = trade_latency(sim)
    print("%d blocks, medians" % blocks)
    print("%-54s %12s %12s %12s %8s" % ("row", "measured", "CPU/quote", "C++ same run", "ratio"))
    for name, (rates, cpus, natives) in results.items():
        p, c, n = statistics.median(rates), statistics.median(cpus), statistics.median(natives)
        print("%-54s %10.1fk/s %10.2fus %10.1fk/s %7.2fx" % ("python quotes/s, " + name, p / 1e3, c * 1e6, n / 1e3, p / n))
    if backlog:
        b = statistics.median(backlog)
        print("%-54s %10.1fk/s" % ("python quotes/s, drain() from a full queue", b / 1e3))
    print("  (baseline: a C++ consumer of the same library; %d events dropped at a full queue)" % dropped)
    if latency is None:
        print("%-54s %s" % ("trade push, recv_ns to Python", "n/a: events carry no recv_ns"))
    else:
        print("%-54s p50 %.1fus  p99 %.1fus" % ("trade push, recv_ns to Python", latency[0], latency[1]))


if __name__ == "__main__":
    main()
