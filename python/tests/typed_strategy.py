"""A small strategy written against the typed surface, checked by mypy
--strict in test_typing.py and run there against the embedded simulator:
it buys one lot when the first quote of an instrument arrives and counts
the lots traded from the trade pushes."""
import threading
import time
from typing import Dict, Optional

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
