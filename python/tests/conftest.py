import pytest

import quorl


@pytest.fixture
def sim():
    # The market moves only when a test moves it.
    with quorl.Simulator(quote_rate=0, trading_day="2025-12-15") as s:
        yield s


def logged_in(client, timeout=10):
    assert client.wait("on_link_up", timeout) is not None
    assert client.login() == 0
    reply = client.wait("on_reply_user_login", timeout)
    assert reply is not None and reply.info is not None
    assert reply.info.RspNo == 0, reply.info.RspDesc
    return client


@pytest.fixture
def trader(sim):
    with quorl.TraderClient(sim.trade_front, user="000101", password="111111") as t:
        yield logged_in(t)


def order(t, instrument, direction, price, qty, price_type=quorl.OPT_LimitPrice, offset=quorl.OF_Open, ref=None):
    rid = t.request_id()
    ref = str(rid) if ref is None else ref
    record = quorl.InputOrder(InstrumentID=instrument, ExchangeID="SHFE", OrderRef=ref, Direction=direction,
                              OCFlag=offset, PriceType=price_type, Price=float(price), Qty=qty)
    assert t.req_order_insert(record, rid) == 0
    return ref


def wait_status(t, ref, status, timeout=10):
    return t.wait("on_push_order", timeout, lambda e: e.record.OrderRef == ref and e.record.OrderStatus == status)
