#!/usr/bin/env python3
"""The quickstart in Python: against the embedded simulator (or the fronts
given), log in to both libraries, subscribe to two instruments, buy one lot
at the market, rest one limit order and cancel it, then ask for the
positions and the account.

Run: python3 examples/python/quickstart.py [TRADE_FRONT MD_FRONT]
"""
import sys

import quorl


def run(trade_front: str, md_front: str) -> None:
    with quorl.TraderClient(trade_front, user="000101", password="111111", broker="SIM",
                            private_resume="quick", public_resume="quick") as trader, \
            quorl.MdClient(md_front, user="000101", password="111111") as md:
        for client, who in ((trader, "trade"), (md, "md")):
            if client.wait("on_link_up") is None:
                sys.exit("%s: no connection" % who)
            print("[%s] connected" % who)
            client.login()
            reply = client.wait("on_reply_user_login")
            if reply is None or reply.info is None or reply.info.RspNo != 0:
                sys.exit("%s: login refused: %s" % (who, reply.info.RspDesc if reply and reply.info else "no answer"))
            print("[%s] logged in, trading day %s" % (who, client.get_trading_day()))

        md.subscribe_market_data(["cu2601", "al2601"])
        quote = md.wait("on_push_depth_market_data", timeout=10)
        if quote:
            q = quote.record
            print("[md] quote %s last %.2f bid %.2f x %d ask %.2f x %d" % (
                q.InstrumentID, q.Price, q.BidPrice, q.BidQty, q.AskPrice, q.AskQty))

        market = quorl.InputOrder(InstrumentID="cu2601", ExchangeID="SHFE", OrderRef="1", Direction=quorl.D_Buy,
                                  OCFlag=quorl.OF_Open, PriceType=quorl.OPT_AnyPrice, Qty=1)
        trader.req_order_insert(market, trader.request_id())
        done = trader.wait("on_push_order", where=lambda e: e.record.OrderRef == "1" and
                           e.record.OrderStatus in (quorl.OST_AllTraded, quorl.OST_Canceled))
        print("[trade] market order %s: %s" % (done.record.OrderSysID, done.record.OrderStatusDesc) if done else
              "[trade] no answer to the market order")

        limit = quorl.InputOrder(InstrumentID="cu2601", ExchangeID="SHFE", OrderRef="2", Direction=quorl.D_Buy,
                                 OCFlag=quorl.OF_Open, PriceType=quorl.OPT_LimitPrice, Price=60000.0, Qty=1)
        trader.req_order_insert(limit, trader.request_id())
        resting = trader.wait("on_push_order", where=lambda e: e.record.OrderRef == "2")
        if resting:
            print("[trade] limit order %s rests: %s" % (resting.record.OrderSysID, resting.record.OrderStatusDesc))
            cancel = quorl.InputOrderAction(OrderSysID=resting.record.OrderSysID, ExchangeID="SHFE")
            trader.req_order_action(cancel, trader.request_id())
            cancelled = trader.wait("on_push_order", where=lambda e: e.record.OrderRef == "2" and
                                    e.record.OrderStatus == quorl.OST_Canceled)
            print("[trade] cancelled %s" % cancelled.record.OrderSysID if cancelled else "[trade] cancel unanswered")

        trader.req_qry_investor_position(None, trader.request_id())
        while True:
            e = trader.wait("on_reply_qry_investor_position")
            if e is None:
                break
            if e.record:
                print("[trade] position %s %s %d, margin %.2f" % (
                    e.record.InstrumentID, "long" if e.record.PosiDirection == quorl.PD_Long else "short", e.record.Qty,
                    e.record.Margin))
            if e.last:
                break
        trader.req_qry_trading_account(None, trader.request_id())
        account = trader.wait("on_reply_qry_trading_account")
        if account and account.record:
            a = account.record
            print("[trade] account: available %.2f, margin %.2f, fees %.2f (%s)" % (a.FreeBalance, a.Margin, a.Fee,
                                                                                  a.CurrencyCode))
        print("done")


if __name__ == "__main__":
    if len(sys.argv) == 3:
        run(sys.argv[1], sys.argv[2])
    else:
        with quorl.Simulator(quote_rate=2) as sim:
            print("Embedded back-end simulator: trading %s, market data %s" % (sim.trade_front, sim.md_front))
            run(sim.trade_front, sim.md_front)
