#!/usr/bin/env python3
"""Records quotes to CSV: subscribes to instruments and writes one line per
quote (the column layout that quorl-sim --replay reads, five levels).

Run: python3 examples/python/recorder.py OUT.csv SECONDS [MD_FRONT USER PASSWORD] [INSTRUMENT...]
Without a front, it records from the embedded simulator.
"""
import csv
import sys
import time
from typing import List, Union

import quorl

LEVELS = 5


def header() -> List[str]:
    row = ["time", "instrument", "last", "volume", "turnover", "open_interest"]
    for k in range(1, LEVELS + 1):
        row += ["bid%d" % k, "bid_qty%d" % k, "ask%d" % k, "ask_qty%d" % k]
    return row


def line(q: quorl.DepthMarketData) -> List[Union[str, int, float]]:
    row: List[Union[str, int, float]] = ["%s.%03d" % (q.ModifyTime or time.strftime("%H:%M:%S"), q.UpdateMillisec), q.InstrumentID, q.Price,
           q.QtyTotal, q.Amount, q.OI]
    for k in range(1, LEVELS + 1):
        suffix = "" if k == 1 else str(k)
        row += [getattr(q, "BidPrice" + suffix), getattr(q, "BidQty" + suffix), getattr(q, "AskPrice" + suffix),
                getattr(q, "AskQty" + suffix)]
    return row


def record(path: str, seconds: float, front: str, user: str, password: str, instruments: List[str]) -> None:
    count = 0
    with quorl.MdClient(front, user=user, password=password) as md, open(path, "w", newline="") as out:
        if md.wait("on_link_up") is None:
            sys.exit("no connection to %s" % front)
        md.login()
        reply = md.wait("on_reply_user_login")
        if reply is None or reply.info is None or reply.info.RspNo != 0:
            sys.exit("login refused")
        md.subscribe_market_data(instruments)
        writer = csv.writer(out)
        writer.writerow(header())
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            event = md.next_event(timeout=max(0.0, end - time.monotonic()))
            if event is not None and event.method == "on_push_depth_market_data":
                writer.writerow(line(event.record))
                count += 1
        if md.dropped:
            print("warning: %d events dropped (the queue was full)" % md.dropped, file=sys.stderr)
    print("%d quotes written to %s" % (count, path))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out, seconds = sys.argv[1], float(sys.argv[2])
    if len(sys.argv) >= 6:
        record(out, seconds, sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6:] or ["cu2601"])
    else:
        with quorl.Simulator(quote_rate=20) as sim:
            record(out, seconds, sim.md_front, "000101", "111111", sys.argv[3:] or ["cu2601", "al2601"])
