#!/usr/bin/env python3
"""Quotes per second delivered to a Python consumer through the event
stream (each reading its record's price) and through drain() into a numpy
array (reading the price column), beside a C++ consumer of the same library against the same
simulator in the same run (quorl.native_quote_rate), in alternating blocks.

Run: PYTHONPATH=build/python python3 bench/PythonQuoteBench.py [BLOCKS] [SECONDS]
"""
import statistics
import sys
import time

import quorl

CODES = ["cu2601", "cu2602", "al2601", "al2602", "au2602", "au2604", "rb2601", "rb2605", "sc2602", "sc2603"]


def python_rate(sim, seconds):
    with quorl.MdClient(sim.md_front, user="000102", password="222222", queue_size=100000, overflow_wait=1.0) as md:
        md.wait("on_link_up")
        md.login()
        md.wait("on_reply_user_login")
        md.subscribe_market_data(CODES)
        md.wait("on_push_depth_market_data")
        count = 0
        start = time.monotonic()
        end = start + seconds
        while time.monotonic() < end:
            event = md.next_event(0.1)
            if event is not None and event.method == "on_push_depth_market_data":
                last = event.record.Price  # as a consumer would: the record, one field
                count += 1
        elapsed = time.monotonic() - start
        return count / elapsed, md.dropped


def drain_rate(sim, seconds):
    """Quotes per second through md.drain(); None where the module has no drain."""
    with quorl.MdClient(sim.md_front, user="000102", password="222222", queue_size=100000, overflow_wait=1.0) as md:
        if not hasattr(type(md), "drain"):
            return None, 0
        md.wait("on_link_up")
        md.login()
        md.wait("on_reply_user_login")
        md.subscribe_market_data(CODES)
        md.wait("on_push_depth_market_data")
        count = 0
        start = time.monotonic()
        end = start + seconds
        while time.monotonic() < end:
            quotes = md.drain(100000, timeout=0.1)
            if len(quotes) == 0:
                md.next_event(0)  # an event other than a quote at the front
                continue
            last = quotes["Price"][-1]  # as a consumer would: a column
            count += len(quotes)
        elapsed = time.monotonic() - start
        return count / elapsed, md.dropped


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
    py, drained, backlog, native, dropped = [], [], [], [], 0
    with quorl.Simulator(quote_rate="max") as sim:
        for _ in range(blocks):
            rate, lost = python_rate(sim, seconds)
            py.append(rate)
            dropped += lost
            rate, lost = drain_rate(sim, seconds)
            if rate is not None:
                drained.append(rate)
                dropped += lost
                backlog.append(backlog_rate(sim))
            native.append(quorl.native_quote_rate(sim.md_front, "000102", "222222", CODES, seconds))
    p, n = statistics.median(py), statistics.median(native)
    print("%d blocks, medians" % blocks)
    print("%-58s %12s %12s %8s" % ("row", "measured", "baseline", "ratio"))
    print("%-58s %10.1fk/s %10.1fk/s %7.2fx" % ("python: quotes per second through the event stream", p / 1e3, n / 1e3,
                                               p / n))
    if drained:
        d = statistics.median(drained)
        print("%-58s %10.1fk/s %10.1fk/s %7.2fx" % ("python: quotes per second through drain() into numpy", d / 1e3,
                                                   n / 1e3, d / n))
        b = statistics.median(backlog)
        print("%-58s %10.1fk/s %10.1fk/s %7.2fx" % ("python: drain() from a full queue, quotes per second", b / 1e3,
                                                   n / 1e3, b / n))
    else:
        print("%-58s %12s" % ("python: quotes per second through drain() into numpy", "n/a"))
    print("  (baseline: a C++ consumer of the same library; %d events dropped at a full queue)" % dropped)


if __name__ == "__main__":
    main()
