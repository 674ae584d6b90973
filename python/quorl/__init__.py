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
(queue_size events, with those that wait() holds back), the library's
thread waits at most overflow_wait seconds for room; then the event is
dropped and counted in client.dropped. Every waiting call can be
interrupted with Ctrl-C. Clients still open when the interpreter exits are
closed then.
"""

import asyncio
import atexit
import collections
import glob
import os
import sys
import threading
import time
import traceback
import weakref


def _built_for():
    """The Python version(s) the extension beside this file was built for."""
    versions = set()
    for path in glob.glob(os.path.join(os.path.dirname(os.path.abspath(__file__)), "_quorl.*")):
        tag = os.path.basename(path).split(".")[1]  # cpython-311-x86_64-linux-gnu
        if tag.startswith("cpython-") and tag[8:].split("-")[0].isdigit():
            digits = tag[8:].split("-")[0]
            versions.add("%s.%s" % (digits[0], digits[1:]))
    return sorted(versions)


try:
    from . import _quorl
except ImportError:
    _found = _built_for()
    if not _found or "%d.%d" % sys.version_info[:2] in _found:
        raise
    raise ImportError("quorl: its extension was built for Python %s; this is Python %d.%d (%s)"
                      % (" and ".join(_found), sys.version_info[0], sys.version_info[1], sys.executable)) from None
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


class _Events:
    """A client's events: those that wait() held back first, then the queue.
    Shared by the client and its callbacks thread, which must not keep the
    client itself alive."""

    __slots__ = ("api", "held")

    def __init__(self, api):
        self.api = api
        self.held = collections.deque()

    def next(self, timeout):
        try:
            event = self.held.popleft()
        except IndexError:
            return self.api.next_event(-1.0 if timeout is None else float(timeout))
        self.api._unhold()  # its place in the queue is free again
        return event

    def hold(self, event):
        # Held back events count against queue_size; one without room is dropped (and counted).
        if self.api._hold():
            self.held.append(event)


def _dispatch(client, events, callbacks):
    """The callbacks thread: calls the callbacks object's methods until the
    client is released. `client` is a weak reference."""
    while True:
        event = events.next(None)
        if event is None:
            return  # released
        handler = getattr(callbacks, event.method, None)
        if handler is None:
            continue
        try:
            handler(*[getattr(event, a) for a in event.args])
        except BaseException:  # noqa: B036 - whatever an application's callback raises (sys.exit() too) is reported
            owner = client()
            if owner is not None:
                owner.callback_errors += 1
            del owner
            traceback.print_exc(file=sys.stderr)


# Clients not yet closed: closed at exit, while their threads can still end.
_live = weakref.WeakSet()


# How long exit waits for a callbacks thread still inside a callback.
_EXIT_JOIN_SECONDS = 5.0


@atexit.register
def _close_live_clients():
    # Every client released first, so that a callback waiting on another
    # client is woken; then each callbacks thread waited for, within a bound,
    # so that a callback that never returns cannot hold the exit.
    clients = list(_live)
    for client in clients:
        try:
            client._api.release()
        except Exception:  # noqa: BLE001 - one client's failure must not keep the others open
            traceback.print_exc(file=sys.stderr)
    deadline = time.monotonic() + _EXIT_JOIN_SECONDS
    for client in clients:
        _live.discard(client)
        thread = client._thread
        if thread is None or thread is threading.current_thread():
            continue
        thread.join(max(0.0, deadline - time.monotonic()))
        if thread.is_alive():
            print("quorl: at exit, a callback of %s has not returned after %.0f s; not waiting for it"
                  % (type(client).__name__, _EXIT_JOIN_SECONDS), file=sys.stderr)


class _Client:
    """What both clients share: the operations of the C++ interface under
    snake_case names (returning the same result codes), the event stream,
    and the callback thread."""

    def __init__(self, api, callbacks, user, password, broker):
        self._api = api
        self.user, self.broker = user, broker
        self._password = password  # kept for the logins after a reconnection; never shown
        self._events = _Events(api)
        self._lock = threading.Lock()
        self._next_request = 0
        self.callback_errors = 0
        self._callbacks = callbacks
        self._thread = None
        _live.add(self)
        if callbacks is not None:
            self._thread = threading.Thread(target=_dispatch, args=(weakref.ref(self), self._events, callbacks),
                                            name="quorl-callbacks", daemon=True)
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
        return self._events.next(timeout)

    def events(self, timeout=None):
        """Iterates the events; ends when none came for timeout seconds or the client is released."""
        while True:
            event = self.next_event(timeout)
            if event is None:
                return
            yield event

    def drain(self):
        """The events waiting now (those wait() held back first), without waiting for more."""
        out = []
        while True:
            event = self._events.next(0)
            if event is None:
                return out
            out.append(event)

    def wait(self, method, timeout=10.0, where=None):
        """Takes events until one whose method (or name) matches and that
        `where` accepts; the others are held back, in order, for events(),
        within queue_size: those without room are dropped and counted in
        dropped. None on timeout."""
        def matches(event):
            return method in (event.method, event.name) and (where is None or where(event))

        held = self._events.held
        for i, event in enumerate(held):
            if matches(event):
                del held[i]
                self._api._unhold()
                return event
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            event = self._api.next_event(left)
            if event is None:
                return None
            if matches(event):
                return event
            self._events.hold(event)

    def __aiter__(self):
        return self._async_events()

    async def _async_events(self):
        loop = asyncio.get_running_loop()
        while True:
            if self._events.held:
                event = self._events.next(0)
                if event is not None:
                    yield event
                continue
            # Short waits, so that cancelling the task does not leave a wait behind for long.
            event = await loop.run_in_executor(None, self._api.next_event, 0.2)
            if event is None:
                if self._api.released:
                    return
                continue
            yield event

    def close(self):
        """Releases the library's object; waits for the callback thread."""
        self._api.release()
        _live.discard(self)
        if self._thread is not None and self._thread is not threading.current_thread():
            self._thread.join()

    def __del__(self):
        # Dropped without close(): the callbacks thread, if any, ends on its own.
        api = self.__dict__.get("_api")
        if api is not None:
            api.release()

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


_BUS_STARTS = {"new": 0, "all": 1, "last": 2}


class BusClient(_Client):
    """Quotes and trading-flow events from NATS JetStream, as quorl-bridge
    publishes them, as the same events as MdClient's and TraderClient's
    pushes (on_push_depth_market_data, on_push_order, on_push_trade,
    on_push_market_status), with the same records.

    servers: "nats://host:port", several comma-separated, or a list (a cluster).
    subjects: subjects or wildcards, "quorl.md.>" (every quote),
    "quorl.md.SHFE.cu2601", "quorl.trade.SIM.000101.>" (an account's flows).
    start: "new" (from now), "all" (everything stored), "last" (the last
    message of each subject first: the last quote of every instrument), or a
    time to replay from (seconds since 1970 as a number, or a datetime)."""

    def __init__(self, servers, subjects=("quorl.md.>",), start="new", callbacks=None, queue_size=100000,
                 overflow_wait=1.0):
        if not hasattr(_quorl, "BusApi"):
            raise RuntimeError("quorl was built without the bus (libnats-dev missing)")
        servers = servers if isinstance(servers, str) else ",".join(servers)
        subjects = [subjects] if isinstance(subjects, str) else list(subjects)
        start_ns = 0
        if isinstance(start, str):
            if start not in _BUS_STARTS:
                raise ValueError("start: 'new', 'all', 'last' or a time, not %r" % (start,))
            mode = _BUS_STARTS[start]
        else:
            seconds = start.timestamp() if hasattr(start, "timestamp") else float(start)
            mode, start_ns = 3, int(seconds * 1e9)
        api = _quorl.BusApi(servers, subjects, mode, start_ns, queue_size, overflow_wait)
        super().__init__(api, callbacks, "", "", "")
        try:
            api.start()
        except BaseException:
            self.close()
            raise
