"""mirelquorl from Python: the trading and market-data clients, their
records and events, and the embedded simulator.

    import quorl
    with quorl.Simulator() as sim:
        with quorl.TraderClient(sim.trade_front, user="000101", password="111111") as t:
            t.wait("on_link_up")
            t.login()
            print(t.wait("on_reply_user_login").info)

Records (quorl.InputOrder, quorl.Order, quorl.DepthMarketData, ...) are the
public records of the C++ interface with their fields by name: texts as
str (GBK on the wire; ValueError for a text that does not fit or cannot be
written in GBK), numbers as int and float, single-character codes as
one-character str with named constants (quorl.D_Buy, quorl.OST_AllTraded...).

Events are what the libraries call back. Each is a quorl.Event with name
(the C++ callback, "OnPushOrder"), method ("on_push_order"), record, info
(RspInfo or None), request_id, last and reason. They reach the application
through a bounded queue, in one of two ways: iterate client.events(timeout)
(or `async for event in client`), or pass callbacks=, an object whose
methods are named as the events (subclass quorl.TraderCallbacks or
quorl.MdCallbacks), called on a thread of the client's own.

The libraries' threads never run Python code. When the queue is full
(queue_size events), the library's thread waits at most overflow_wait
seconds for room; then the event is dropped and counted in client.dropped.
"""

import asyncio
import collections
import os
import sys
import threading
import time
import traceback

from . import _quorl
from ._quorl import *  # noqa: F401,F403 - the records and the named constants

__all__ = [n for n in dir(_quorl) if not n.startswith("_")] + [
    "TraderClient", "MdClient", "TraderCallbacks", "MdCallbacks", "Simulator", "RESUME_RESTART", "RESUME_RESUME",
    "RESUME_QUICK", "RESUME_OFF"]

# Flow resume modes of the trading client.
RESUME_RESTART = 0  # from the start of the trading day
RESUME_RESUME = 1   # from the last notification received
RESUME_QUICK = 2    # only what is published after the login
RESUME_OFF = 3      # not subscribed
_RESUME_NAMES = {"restart": 0, "resume": 1, "quick": 2, "off": 3}


def _resume(mode):
    if isinstance(mode, str):
        if mode not in _RESUME_NAMES:
            raise ValueError("resume mode: one of %s" % ", ".join(_RESUME_NAMES))
        return _RESUME_NAMES[mode]
    return int(mode)


def _callbacks_class(name, events, doc):
    def noop(self, *args):
        pass
    methods = {method: noop for _, _, method, _ in events}
    methods["__doc__"] = doc
    return type(name, (), methods)


TraderCallbacks = _callbacks_class(
    "TraderCallbacks", _quorl.TRADER_EVENTS,
    "Callbacks of the trading client: override the methods of the events you handle. Each takes the attributes "
    "named in the event's args: replies (record, info, request_id, last), pushes (record), on_link_down (reason).")
MdCallbacks = _callbacks_class(
    "MdCallbacks", _quorl.MD_EVENTS,
    "Callbacks of the market-data client: override the methods of the events you handle.")


class _Client:
    """What both clients share: the operations of the C++ interface under
    snake_case names (returning the same result codes), the event stream,
    and the callback thread."""

    def __init__(self, api, callbacks, user, password, broker):
        self._api = api
        self.user, self.broker = user, broker
        self._password = password  # kept for the logins after a reconnection; never shown
        self._backlog = collections.deque()
        self._lock = threading.Lock()
        self._next_request = 0
        self.callback_errors = 0
        self._callbacks = callbacks
        self._thread = None
        if callbacks is not None:
            self._thread = threading.Thread(target=self._dispatch, name="quorl-callbacks", daemon=True)
            self._thread.start()

    def __getattr__(self, name):
        # Every operation of the C++ interface, and dropped, pending, released.
        return getattr(self.__dict__["_api"], name)

    def __dir__(self):
        return sorted(set(dir(type(self)) + dir(self._api)))

    def login(self, request_id=None):
        """ReqUserLogin with the client's credentials; the result code."""
        record = _quorl.ReqUserLogin(BrokerID=self.broker, UserID=self.user, InvestorPassword=self._password)
        return self._api.req_user_login(record, self.request_id() if request_id is None else request_id)

    def request_id(self):
        """A new request number, 1, 2, 3..."""
        with self._lock:
            self._next_request += 1
            return self._next_request

    def next_event(self, timeout=None):
        """The next event, or None after timeout seconds (None: no limit) or once released."""
        if self._backlog:
            return self._backlog.popleft()
        return self._api.next_event(-1.0 if timeout is None else float(timeout))

    def events(self, timeout=None):
        """Iterates the events; ends when none came for timeout seconds or the client is released."""
        while True:
            event = self.next_event(timeout)
            if event is None:
                return
            yield event

    def wait(self, method, timeout=10.0, where=None):
        """Takes events until one whose method (or name) matches and that
        `where` accepts; the others are kept, in order, for events(). None
        on timeout."""
        def matches(event):
            return method in (event.method, event.name) and (where is None or where(event))

        for i, event in enumerate(self._backlog):
            if matches(event):
                del self._backlog[i]
                return event
        skipped = []
        deadline = time.monotonic() + timeout
        try:
            while True:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                event = self._api.next_event(left)
                if event is None:
                    return None
                if matches(event):
                    return event
                skipped.append(event)
        finally:
            self._backlog.extend(skipped)

    def __aiter__(self):
        return self._async_events()

    async def _async_events(self):
        loop = asyncio.get_running_loop()
        while True:
            if self._backlog:
                yield self._backlog.popleft()
                continue
            # Short waits, so that cancelling the task does not leave a wait behind for long.
            event = await loop.run_in_executor(None, self._api.next_event, 0.2)
            if event is None:
                if self._api.released:
                    return
                continue
            yield event

    def _dispatch(self):
        for event in self.events():
            handler = getattr(self._callbacks, event.method, None)
            if handler is None:
                continue
            try:
                handler(*[getattr(event, a) for a in event.args])
            except Exception:  # an application's bug must not end the stream; it is reported
                self.callback_errors += 1
                traceback.print_exc(file=sys.stderr)

    def close(self):
        """Releases the library's object; waits for the callback thread."""
        self._api.release()
        if self._thread is not None and self._thread is not threading.current_thread():
            self._thread.join()

    release = close

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class TraderClient(_Client):
    """The trading library. fronts: "tcp://host:port" or a list of them.
    private_resume / public_resume: "restart", "resume", "quick" or "off"."""

    def __init__(self, fronts, user="", password="", broker="", private_resume="restart", public_resume="restart",
                 callbacks=None, queue_size=100000, overflow_wait=1.0, start=True):
        fronts = [fronts] if isinstance(fronts, str) else list(fronts)
        api = _quorl.TraderApi(fronts, _resume(private_resume), _resume(public_resume), queue_size, overflow_wait)
        super().__init__(api, callbacks, user, password, broker)
        if start:
            api.init()

class MdClient(_Client):
    """The market-data library. fronts: "tcp://host:port" or a list of them."""

    def __init__(self, fronts, user="", password="", broker="", callbacks=None, queue_size=100000, overflow_wait=1.0,
                 start=True):
        fronts = [fronts] if isinstance(fronts, str) else list(fronts)
        api = _quorl.MdApi(fronts, queue_size, overflow_wait)
        super().__init__(api, callbacks, user, password, broker)
        if start:
            api.init()


class Simulator:
    """quorl-sim inside this process on free loopback ports, as a context
    manager. Shipped accounts: 000101 / 111111, 000102 / 222222.
    quote_rate: quotes per instrument per second, 0 for none, "max" for as
    fast as the subscribers read."""

    def __init__(self, quote_rate=0.0, seed=1, heartbeat=120, trading_day="", accounts="", reference="", state="",
                 max_unsent=64 << 20, replay="", replay_speed=1.0):
        # The shipped data files come with the package, in its folder sim-data.
        data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sim-data")
        accounts = accounts or os.path.join(data, "accounts.json")
        reference = reference or os.path.join(data, "reference.json")
        if quote_rate == "max":
            quote_rate = _quorl.QUOTES_AS_FAST_AS_POSSIBLE
        if replay_speed == "max":
            replay_speed = float("inf")
        self._sim = _quorl.EmbeddedSimulator(float(quote_rate), seed, heartbeat, trading_day, accounts, reference, state,
                                             max_unsent, replay, float(replay_speed))

    def __getattr__(self, name):
        # trade_front, md_front, set_faults, drop_sessions, set_price,
        # set_quote_rate, publish_market_status, session_count,
        # set_market_open, roll_day, trading_day.
        sim = self.__dict__.get("_sim")
        if sim is None:
            raise AttributeError(name if "_sim" in self.__dict__ else "the simulator is closed")
        return getattr(sim, name)

    def set_quote_rate(self, per_second):
        self._sim.set_quote_rate(_quorl.QUOTES_AS_FAST_AS_POSSIBLE if per_second == "max" else float(per_second))

    def close(self):
        self.__dict__["_sim"] = None  # stops it

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
