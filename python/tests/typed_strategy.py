"""A small strategy written against the typed surface, checked by mypy
--strict in test_typing.py and run there against the embedded simulator:
it buys one lot when the first quote of an instrument arrives and counts
the lots traded from the trade pushes; its asyncio form records the quotes
into a numpy array and awaits its order."""
import threading
import time
from typing import Dict, List, Optional, Tuple

import numpy
import numpy.typing

import quorl


class Strategy(quorl.TraderCallbacks):
    def __init__(self) -> None:
        self.traded: Dict[str, int] = {}
        self.logged_in = threading.Event()
        self.done = threading.Event()

    def on_reply_user_login(self, record: Optional[quorl.RspUserLogin], info: Optional[quorl.RspInfo], request_id: int,
                            last: bool) -> None:
        if info is not None and info.RspNo == 0:
            self.logged_in.set()

    def on_push_trade(self, record: Optional[quorl.Trade]) -> None:
        if record is None:
            return
        self.traded[record.InstrumentID] = self.traded.get(record.InstrumentID, 0) + record.Qty
        self.done.set()


def buy_on_first_quote(sim: quorl.Simulator, instrument: str, timeout: float = 10.0) -> Dict[str, int]:
    strategy = Strategy()
    with quorl.TraderClient(sim.trade_front, user="000101", password="111111", private_resume="quick",
                            callbacks=strategy) as trader, \
            quorl.MdClient(sim.md_front, user="000102", password="222222") as md:
        for client in (md, trader):
            deadline = time.monotonic() + timeout
            while client.login() != 0:  # not connected yet
                if time.monotonic() > deadline:
                    raise RuntimeError("no link")
                time.sleep(0.05)
        if md.wait("on_reply_user_login", timeout) is None or not strategy.logged_in.wait(timeout):
            raise RuntimeError("not logged in")
        md.subscribe_market_data([instrument])
        md.wait("on_reply_subscribe_market_data", timeout)
        sim.set_price(instrument, 60000.0, 5)
        quote = md.wait("on_push_depth_market_data", timeout)
        if quote is None:
            raise RuntimeError("no quote")
        last: quorl.DepthMarketData = quote.record
        order = quorl.InputOrder(InstrumentID=last.InstrumentID, ExchangeID="SHFE", OrderRef="1", Direction=quorl.D_Buy,
                                 OCFlag=quorl.OF_Open, PriceType=quorl.OPT_AnyPrice, Qty=1)
        result: int = trader.req_order_insert(order, trader.request_id())
        if result != 0:
            raise RuntimeError("order refused at once: %d" % result)
        strategy.done.wait(timeout)
    return strategy.traded


async def record_and_trade(sim: quorl.Simulator, instrument: str, quotes: int,
                           timeout: float = 10.0) -> Tuple["numpy.typing.NDArray[numpy.void]", quorl.Trade]:
    """The asyncio form: sessions that log in by themselves, quotes taken
    in bulk into a numpy array, an order awaited until its trade."""
    with quorl.TraderClient(sim.trade_front, user="000101", password="111111", private_resume="quick",
                            auto_login=True, raise_on_error=True) as trader, \
            quorl.MdClient(sim.md_front, user="000102", password="222222", auto_login=True,
                           raise_on_error=True) as md:
        for client in (md, trader):
            if client.wait("on_reply_user_login", timeout) is None:
                raise RuntimeError("not logged in")
        answers = await md.subscribe([instrument], timeout)
        assert isinstance(answers, list) and answers[0].record.InstrumentID == instrument
        while md.next_event(0) is not None:  # what came before the quotes: drain() stops at what is not one
            pass
        # Each price until its quote is seen: the simulator skips a quote for
        # a session whose earlier output is still unsent.
        rows: List["numpy.typing.NDArray[numpy.void]"] = []
        deadline = time.monotonic() + timeout
        for i in range(quotes):
            price = 60000.0 + 10 * i
            seen = False
            while not seen and time.monotonic() < deadline:
                # drain() stops at what is not a quote (a reconnection's events
                # on a loaded machine): what waits before the price is set is
                # passed over.
                while md.next_event(0) is not None:
                    pass
                sim.set_price(instrument, price, 5)
                until = time.monotonic() + 0.5
                while not seen and time.monotonic() < until:
                    got = md.drain(timeout=0.1).copy()
                    rows.append(got)
                    seen = price in got["Price"]
        book = numpy.concatenate(rows)
        order = quorl.InputOrder(InstrumentID=instrument, ExchangeID="SHFE", Direction=quorl.Direction.Buy,
                                 OCFlag=quorl.OCFlag.Open, PriceType=quorl.PriceType.AnyPrice, Qty=1)
        again = quorl.InputOrder(**order.to_dict())
        assert again == order
        pushed = await trader.insert_order(again, timeout)
        assert isinstance(pushed, quorl.Event)
        async for event in trader:
            if event.method == "on_push_trade":
                trade: quorl.Trade = event.record
                return book, trade
        raise RuntimeError("no trade")


def started_by_hand(front: str) -> bool:
    """A client started later with init(), its link awaited without a limit,
    its join(), and a code compared with its character."""
    with quorl.TraderClient(front, start=False) as t:
        t.init()
        up: Optional[quorl.Event] = t.wait("on_link_up", None)
        canceled: bool = quorl.OrderStatus.Canceled == "5"
        t.close()
        return up is not None and canceled and t.join() == 0
