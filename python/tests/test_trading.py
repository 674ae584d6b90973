"""The trading client against the embedded simulator."""
import asyncio
import copy
import pickle
import sys
import threading
import time

import pytest

import quorl
from conftest import logged_in, order, wait_status


def test_login_gives_the_trading_day_and_a_wrong_password_is_refused(sim, trader):
    assert trader.get_trading_day() == "20251215"
    with quorl.TraderClient(sim.trade_front, user="000101", password="wrong") as t:
        assert t.wait("on_link_up") is not None
        assert t.login() == 0
        reply = t.wait("on_reply_user_login")
        assert reply.info.RspNo == 1
        assert reply.info.RspDesc == "投资者代码或密码错误"


def test_an_order_that_fills_and_one_that_is_cancelled(sim, trader):
    sim.set_price("cu2601", 71000, 50)
    filled = order(trader, "cu2601", quorl.D_Buy, 0, 2, price_type=quorl.OPT_AnyPrice)
    done = wait_status(trader, filled, quorl.OST_AllTraded)
    assert done is not None and done.record.QtyTraded == 2
    trade = trader.wait("on_push_trade")
    assert trade.record.Price == 71010 and trade.record.Qty == 2

    resting = order(trader, "cu2601", quorl.D_Buy, 60000, 1)
    rest = wait_status(trader, resting, quorl.OST_NoTradeQueueing)
    assert rest is not None
    cancel = quorl.InputOrderAction(OrderSysID=rest.record.OrderSysID, ExchangeID="SHFE")
    assert trader.req_order_action(cancel, trader.request_id()) == 0
    assert wait_status(trader, resting, quorl.OST_Canceled) is not None


def test_a_refused_order_carries_the_code_and_the_gbk_text(trader):
    order(trader, "zz9999", quorl.D_Buy, 100, 1)
    reply = trader.wait("on_reply_order_insert")
    assert reply.info.RspNo == 4
    assert reply.info.RspDesc == "合约不存在"
    assert reply.record.InstrumentID == "zz9999"


def test_every_query_is_answered(sim, trader):
    sim.set_price("cu2601", 71000, 50)
    wait_status(trader, order(trader, "cu2601", quorl.D_Buy, 0, 1, price_type=quorl.OPT_AnyPrice), quorl.OST_AllTraded)
    queries = sorted(n for n in dir(trader) if n.startswith(("req_qry_", "req_query_")))
    assert len(queries) >= 30
    for name in queries:
        rid = trader.request_id()
        result = getattr(trader, name)(None, rid)
        if result != 0:
            assert result < 0, name  # refused at once: no answer follows
            continue
        last = trader.wait(name.replace("req_", "on_reply_", 1), 10, lambda e: e.request_id == rid and e.last)
        assert last is not None, name
    # Two answers checked by content.
    rid = trader.request_id()
    trader.req_qry_investor_position(None, rid)
    pos = trader.wait("on_reply_qry_investor_position", 10, lambda e: e.request_id == rid)
    assert (pos.record.InstrumentID, pos.record.PosiDirection, pos.record.Qty) == ("cu2601", quorl.PD_Long, 1)
    rid = trader.request_id()
    trader.req_qry_instrument(quorl.QryInstrument(InstrumentID="cu2601"), rid)
    ins = trader.wait("on_reply_qry_instrument", 10, lambda e: e.request_id == rid)
    assert ins.record.InstrumentName == "沪铜2601"


def test_a_dropped_session_loses_and_repeats_no_push(sim):
    sim.set_price("cu2601", 71000, 1000)
    with quorl.TraderClient(sim.trade_front, user="000101", password="111111") as watcher, \
            quorl.TraderClient(sim.trade_front, user="000101", password="111111") as t:
        logged_in(watcher)
        logged_in(t)
        for _ in range(5):
            order(watcher, "cu2601", quorl.D_Buy, 70000, 1)
        seen = []
        while len(seen) < 5:
            seen.append(t.wait("on_push_order").record.OrderSysID)
        sim.drop_sessions()
        assert t.wait("on_link_down") is not None
        assert watcher.wait("on_link_up") is not None
        assert watcher.login() == 0
        assert watcher.wait("on_reply_user_login").info.RspNo == 0
        for _ in range(5):
            order(watcher, "cu2601", quorl.D_Buy, 70000, 1)
        time.sleep(0.3)
        logged_in(t)  # same user, same day: the flows resume where they were
        while True:
            e = t.wait("on_push_order", 1.0)
            if e is None:
                break
            seen.append(e.record.OrderSysID)
        assert len(seen) == 10
        assert len(set(seen)) == 10


def test_callbacks_run_on_a_thread_of_the_client(sim):
    class Recorder(quorl.TraderCallbacks):
        def __init__(self):
            self.orders, self.threads, self.logged_in = [], set(), threading.Event()
            self.up = threading.Event()

        def on_link_up(self):
            self.up.set()

        def on_reply_user_login(self, record, info, request_id, last):
            self.logged_in.set()

        def on_push_order(self, record):
            self.threads.add(threading.current_thread().name)
            self.orders.append(record.OrderStatus)

    spi = Recorder()
    sim.set_price("cu2601", 71000, 50)
    with quorl.TraderClient(sim.trade_front, user="000101", password="111111", callbacks=spi) as t:
        assert spi.up.wait(10)
        t.login()
        assert spi.logged_in.wait(10)
        order(t, "cu2601", quorl.D_Buy, 0, 1, price_type=quorl.OPT_AnyPrice)
        deadline = time.monotonic() + 10
        while quorl.OST_AllTraded not in spi.orders and time.monotonic() < deadline:
            time.sleep(0.01)
    assert quorl.OST_AllTraded in spi.orders
    assert spi.threads == {"quorl-callbacks"}


def test_no_callback_runs_after_close(sim):
    class Slow(quorl.TraderCallbacks):
        def __init__(self):
            self.logged_in, self.replied = threading.Event(), threading.Event()
            self.closing, self.after = False, 0

        def on_reply_user_login(self, record, info, request_id, last):
            self.logged_in.set()

        def on_reply_qry_trading_account(self, record, info, request_id, last):
            if self.closing:
                self.after += 1
            self.replied.set()
            time.sleep(0.01)

    spi = Slow()
    t = quorl.TraderClient(sim.trade_front, user="000101", password="111111", callbacks=spi, auto_login=True)
    assert spi.logged_in.wait(10)
    for i in range(200):
        assert t.req_qry_trading_account(None, i + 1) == 0
    assert spi.replied.wait(10)
    spi.closing = True
    started = time.monotonic()
    t.close()
    # The callback running when close() came may end; none starts after it.
    assert spi.after <= 1
    assert time.monotonic() - started < 1


def test_a_released_client_refuses_operations(sim):
    t = quorl.TraderClient(sim.trade_front)
    t.close()
    assert t.released
    # What was queued before the release can still be taken; nothing comes after it.
    left = list(t.events(0.1))
    assert [e.name for e in left] in ([], ["OnLinkUp"])
    assert t.next_event(0.1) is None
    with pytest.raises(ValueError):
        t.req_qry_trading_account(None, 1)
    t.close()  # twice is harmless


def test_join_returns_when_another_thread_closes(sim):
    t = quorl.TraderClient(sim.trade_front, user="000101", password="111111")
    joined = []
    joiner = threading.Thread(target=lambda: joined.append(t.join()), daemon=True)
    joiner.start()
    time.sleep(0.2)  # into the join
    closer = threading.Thread(target=t.close, daemon=True)
    closer.start()
    closer.join(10)
    joiner.join(10)
    assert not closer.is_alive() and not joiner.is_alive()
    assert joined == [0] and t.released
    assert t.join() == 0  # a released client has nothing left to wait for


def test_a_callback_that_exits_neither_ends_the_stream_nor_goes_unseen(sim, capfd):
    class Exits(quorl.TraderCallbacks):
        def __init__(self):
            self.logged_in = threading.Event()

        def on_link_up(self):
            sys.exit("leaving from a callback")

        def on_reply_user_login(self, record, info, request_id, last):
            self.logged_in.set()

    spi = Exits()
    with quorl.TraderClient(sim.trade_front, user="000101", password="111111", callbacks=spi) as t:
        deadline = time.monotonic() + 10
        while t.callback_errors == 0 and time.monotonic() < deadline:
            time.sleep(0.01)
        assert t.callback_errors == 1
        assert t.login() == 0
        assert spi.logged_in.wait(10)  # the callbacks thread still runs
        assert t.callback_errors == 1
    assert "SystemExit: leaving from a callback" in capfd.readouterr().err


def test_awaited_order_gives_its_first_push_or_the_refusal(sim, trader):
    sim.set_price("cu2601", 71000, 50)

    async def run():
        pushed = await trader.insert_order(quorl.InputOrder(InstrumentID="cu2601", ExchangeID="SHFE",
                                                            Direction=quorl.D_Buy, OCFlag=quorl.OF_Open,
                                                            PriceType=quorl.OPT_AnyPrice, Qty=1))
        refused = await trader.insert_order(quorl.InputOrder(InstrumentID="zz9999", ExchangeID="SHFE",
                                                             Direction=quorl.D_Buy, OCFlag=quorl.OF_Open, Price=1.0,
                                                             PriceType=quorl.OPT_LimitPrice, Qty=1))
        positions = await trader.query_positions()
        return pushed, refused, positions

    pushed, refused, positions = asyncio.run(run())
    assert pushed.method == "on_push_order" and pushed.record.InstrumentID == "cu2601"
    assert refused.method == "on_reply_order_insert" and refused.info.RspNo == 4
    assert [(p.InstrumentID, p.Qty) for p in positions] == [("cu2601", 1)]
    # The pushes stay in the event stream for the application.
    assert trader.wait("on_push_trade") is not None


def market_buy(ref=""):
    return quorl.InputOrder(InstrumentID="cu2601", ExchangeID="SHFE", OrderRef=ref, Direction=quorl.D_Buy,
                            OCFlag=quorl.OF_Open, PriceType=quorl.OPT_AnyPrice, Qty=1)


def test_an_awaited_order_is_answered_by_this_sessions_order_only(sim):
    sim.set_price("cu2601", 71000, 50)
    template = market_buy()
    answers = []
    # Each client numbers its requests from 1, so both give the same OrderRef;
    # the second is also given the first one's pushes again (resume restart).
    for _ in range(2):
        with quorl.TraderClient(sim.trade_front, user="000101", password="111111") as t:
            logged_in(t)
            pushed = asyncio.run(t.insert_order(template))
            answers.append((pushed.record.OrderRef, pushed.record.OrderSysID,
                            (pushed.record.FrontID, pushed.record.SessionID), t._session))
    assert template.OrderRef == ""  # the caller's record is not changed
    (ref1, id1, session1, own1), (ref2, id2, session2, own2) = answers
    assert ref1 == ref2 and id1 != id2
    assert session1 == own1 and session2 == own2 and own1 != own2


def test_awaited_orders_of_one_ref_are_answered_by_its_orders_in_turn(sim, trader):
    sim.set_price("cu2601", 71000, 50)

    async def run():
        return await asyncio.gather(*(trader.insert_order(market_buy("50")) for _ in range(3)))

    ids = [p.record.OrderSysID for p in asyncio.run(run())]
    assert len(set(ids)) == 3 and ids == sorted(ids), ids


@pytest.mark.parametrize("raise_on_error", [False, True])
@pytest.mark.parametrize("ending", ["close", "link down"])
def test_an_awaited_request_ends_when_the_client_closes_or_the_session_is_lost(sim, ending, raise_on_error):
    # Every answer comes 3 s late: the request is still awaited when it ends.
    sim.set_faults(delay_ms=3000)
    with quorl.TraderClient(sim.trade_front, user="000101", password="111111", raise_on_error=raise_on_error) as t:
        logged_in(t, timeout=15)

        async def run():
            task = asyncio.ensure_future(t.query_orders(timeout=None))
            await asyncio.sleep(0.2)
            started = time.monotonic()
            if ending == "close":
                t.close()
            else:
                sim.drop_sessions()
            try:
                result = await asyncio.wait_for(task, 2.5)
            except ConnectionError as lost:
                result = lost
            return result, time.monotonic() - started

        result, seconds = asyncio.run(run())
    assert seconds < 2.5
    if raise_on_error:
        assert isinstance(result, ConnectionError)
        assert str(result).startswith("the client was closed" if ending == "close" else "the session was lost")
    else:
        assert result is None


def test_raise_on_error_raises_the_refusal(sim):
    with quorl.TraderClient(sim.trade_front, user="000101", password="111111", raise_on_error=True) as t:
        logged_in(t)
        with pytest.raises(quorl.QuorlError) as refused:
            asyncio.run(t.insert_order(quorl.InputOrder(InstrumentID="zz9999", ExchangeID="SHFE", Direction=quorl.D_Buy,
                                                        OCFlag=quorl.OF_Open, Price=1.0, Qty=1,
                                                        PriceType=quorl.OPT_LimitPrice)))
        assert (refused.value.result, refused.value.rsp_no, refused.value.text) == (0, 4, "合约不存在")


def test_an_order_without_a_direction_is_not_sent(sim):
    with quorl.TraderClient(sim.trade_front, user="000101", password="111111", auto_login=True) as t:
        assert t.wait("on_reply_user_login") is not None
        for direction in ("", "X", "S"):
            order = quorl.InputOrder(InstrumentID="cu2601", ExchangeID="SHFE", Direction=direction,
                                     OCFlag=quorl.OF_Open, PriceType=quorl.OPT_AnyPrice, Qty=1)
            assert t.req_order_insert(order, t.request_id()) == -1
            assert t.last_failure() == "an order's Direction, OCFlag or PriceType has no meaning"
        assert t.wait("on_push_order", timeout=0.3) is None


def test_a_request_not_sent_says_why(sim):
    with quorl.TraderClient(sim.trade_front, user="000101", password="111111", start=False,
                            raise_on_error=True) as t:
        assert t.login() == -1
        assert t.last_failure() == "not started: Init has not been called"
        with pytest.raises(quorl.QuorlError) as not_sent:
            asyncio.run(t.insert_order(quorl.InputOrder(InstrumentID="cu2601", Qty=1, Direction=quorl.D_Buy,
                                                        OCFlag=quorl.OF_Open, PriceType=quorl.OPT_LimitPrice)))
        assert (not_sent.value.result, not_sent.value.reason) == (-1, "not started: Init has not been called")
        assert "not started" in str(not_sent.value)
    with quorl.TraderClient(sim.trade_front, user="000101", password="111111") as t:
        assert t.wait("on_link_up") is not None
        assert t.login() == 0
        assert t.last_failure() == ""


def test_pushes_an_earlier_client_saw_are_marked_replayed(sim):
    sim.set_price("cu2601", 71000, 50)
    with quorl.TraderClient(sim.trade_front, user="000101", password="111111") as first:
        logged_in(first)
        wait_status(first, order(first, "cu2601", quorl.D_Buy, 0, 1, price_type=quorl.OPT_AnyPrice), quorl.OST_AllTraded)
        assert first.wait("on_push_trade").replayed is False
        seen = first.seen
        counted = len(seen)
    assert counted >= 2
    # A later client from the start of the day is given the same pushes again.
    with quorl.TraderClient(sim.trade_front, user="000101", password="111111", seen=seen) as again, \
            quorl.TraderClient(sim.trade_front, user="000101", password="111111") as fresh:
        logged_in(again)
        logged_in(fresh)
        trade = again.wait("on_push_trade")
        assert trade is not None and trade.replayed is True
        assert fresh.wait("on_push_trade").replayed is False
        ref = order(again, "cu2601", quorl.D_Buy, 0, 1, price_type=quorl.OPT_AnyPrice)
        new = again.wait("on_push_trade", 10, lambda e: e.record.OrderRef == ref)
        assert new is not None and new.replayed is False


SECRET = "s3cr3t-pw"


@pytest.mark.parametrize("client", [quorl.TraderClient, quorl.MdClient])
@pytest.mark.parametrize("auto_login", [True, False])
@pytest.mark.parametrize("credentials, named", [
    ({"user": 101}, "user"),
    ({"user": None}, "user"),
    ({"broker": 7}, "broker"),
    ({"broker": b"SIM"}, "broker"),
    ({"password": 271828}, "password"),
    ({"password": None}, "password"),
])
def test_credentials_of_another_type_are_refused_by_name_without_the_password(sim, client, auto_login, credentials,
                                                                               named):
    arguments = dict(user="000101", password=SECRET, broker="", auto_login=auto_login, start=False)
    arguments.update(credentials)
    with pytest.raises(TypeError) as refused:
        client(sim.trade_front, **arguments)
    text = str(refused.value) + repr(refused.value)
    assert str(refused.value).startswith(named + ": "), text
    assert SECRET not in text and str(arguments["password"]) not in text and "Invoked with" not in text


@pytest.mark.parametrize("arguments, named", [
    ((1, SECRET, ["cu2601"], 0.1), "user"),
    (("000102", None, ["cu2601"], 0.1), "password"),
    (("000102", SECRET, 5, 0.1), "codes"),
    (("000102", SECRET, ["cu2601"], "0.1"), "seconds"),
])
def test_the_native_quote_rate_refuses_arguments_by_name_without_the_password(sim, arguments, named):
    with pytest.raises(TypeError) as refused:
        quorl.native_quote_rate(sim.md_front, *arguments)
    text = str(refused.value) + repr(refused.value)
    assert str(refused.value).startswith(named + ": ") and SECRET not in text, text


def test_a_client_not_set_up_has_no_attribute_and_a_client_is_not_copied(sim):
    bare = quorl.TraderClient.__new__(quorl.TraderClient)  # its constructor never ran
    assert getattr(bare, "x", None) is None
    with pytest.raises(AttributeError):
        bare.pending
    assert "login" in dir(bare)

    class Early(quorl.MdClient):
        def __init__(self, *args, **kwargs):
            self.was_ready = getattr(self, "ready", False)  # before the client is set up
            super().__init__(*args, **kwargs)
            self.ready = True

    with Early(sim.md_front, start=False) as early:
        assert early.was_ready is False and early.ready is True
    # A copy would share the library's session and release it when dropped.
    with quorl.TraderClient(sim.trade_front, start=False) as t:
        for copier in (copy.copy, copy.deepcopy, pickle.dumps):
            with pytest.raises(TypeError, match="TraderClient cannot be copied"):
                copier(t)
        assert not t.released and t.pending == 0


def test_wait_without_a_timeout_waits_for_the_event(sim):
    with quorl.TraderClient(sim.trade_front, start=False) as t:
        got = []
        waiter = threading.Thread(target=lambda: got.append(t.wait("on_link_up", None)), daemon=True)
        waiter.start()
        t.init()
        waiter.join(10)
        assert not waiter.is_alive()
        assert len(got) == 1 and got[0] is not None and got[0].method == "on_link_up"


def test_awaiting_a_request_of_a_client_with_callbacks_fails_at_once(sim):
    class Callbacks(quorl.TraderCallbacks):
        def __init__(self):
            self.logged_in, self.orders = threading.Event(), []

        def on_reply_user_login(self, record, info, request_id, last):
            self.logged_in.set()

        def on_push_order(self, record):
            self.orders.append(record)

    class MdCallbacks(quorl.MdCallbacks):
        def __init__(self):
            self.logged_in = threading.Event()

        def on_reply_user_login(self, record, info, request_id, last):
            self.logged_in.set()

    spi, md_spi = Callbacks(), MdCallbacks()
    order = quorl.InputOrder(InstrumentID="cu2601", ExchangeID="SHFE", Direction=quorl.D_Buy, OCFlag=quorl.OF_Open,
                             PriceType=quorl.OPT_AnyPrice, Qty=1)
    with quorl.TraderClient(sim.trade_front, user="000101", password="111111", callbacks=spi, auto_login=True) as t, \
            quorl.MdClient(sim.md_front, user="000102", password="222222", callbacks=md_spi, auto_login=True) as md:
        assert spi.logged_in.wait(10) and md_spi.logged_in.wait(10)
        for request in (lambda: t.insert_order(order), lambda: t.query_positions(), lambda: t.query_orders(),
                        lambda: t.query_trades(), lambda: md.subscribe(["cu2601"])):
            with pytest.raises(RuntimeError, match="callbacks"):
                asyncio.run(request())
        assert order.OrderRef == ""  # not sent
