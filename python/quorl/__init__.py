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
quorl.MdCallbacks), called on a thread of the client's own; such a client's
requests cannot be awaited, as their replies go to the callbacks.

A timeout is in seconds: None waits without a limit, 0 or less does not
wait, NaN raises ValueError.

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
import copy
import enum
import glob
import numbers
import operator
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
from ._quorl import __version__  # noqa: F401 - the C++ libraries' version
from ._operations import MdOperations as _MdOperations, TraderOperations as _TraderOperations

__all__ = [n for n in dir(_quorl) if not n.startswith("_")] + [
    "TraderClient", "MdClient", "TraderCallbacks", "MdCallbacks", "Simulator", "RESUME_RESTART", "RESUME_RESUME",
    "RESUME_QUICK", "RESUME_OFF", "record_dtype", "quote_dtype", "to_frame", "QuorlError"]

class _Code(str, enum.Enum):
    """A single-character code of a family: equal to its character, so that
    it goes wherever the plain str goes, but not equal to a code of another
    family with the same character (Direction.Buy != OCFlag.Open)."""

    def __eq__(self, other):
        if isinstance(other, _Code) and type(other) is not type(self):
            return False
        return str.__eq__(self, other)

    def __ne__(self, other):
        return not self.__eq__(other)

    __hash__ = str.__hash__

    def __str__(self):
        return str.__str__(self)

    def __format__(self, format_spec):
        return str.__format__(str.__str__(self), format_spec)


def _code_families():
    made = {}
    for name, _prefix, members in _quorl.CODE_FAMILIES:
        made[name] = _Code(name, list(members), module=__name__, qualname=name)
    return made


_CODES = _code_families()
globals().update(_CODES)


def _record_signatures():
    # A record is built from keywords, each a field (str, int or float), so
    # that help() and inspect.signature show its constructor as mypy does.
    import inspect
    types = {"S": str, "i": int, "d": float}
    for name in dir(_quorl):
        cls = getattr(_quorl, name)
        if isinstance(cls, type) and hasattr(cls, "_layout"):
            cls.__signature__ = inspect.Signature(
                [inspect.Parameter(f, inspect.Parameter.KEYWORD_ONLY, default=types[k](), annotation=types[k])
                 for f, k, _offset, _size in cls._layout])


_record_signatures()
__all__ += list(_CODES)


def _code_list(codes):
    # One code is a list of one, not of its letters; a code given as bytes
    # is GBK, made a str so that its answer is matched.
    codes = [codes] if isinstance(codes, (str, bytes)) else list(codes)
    return [c.decode("gbk") if isinstance(c, bytes) else c for c in codes]


class QuorlError(Exception):
    """A request that failed, with raise_on_error=True: result is what the
    operation returned (0 when it was sent), reason why it was not sent
    (client.last_failure(), "" when it was), rsp_no and text what the back
    end answered (0 and "" when it did not)."""

    def __init__(self, result, rsp_no=0, text="", reason=""):
        super().__init__(result, rsp_no, text)
        self.result, self.rsp_no, self.text, self.reason = result, rsp_no, text, reason

    def __str__(self):
        if self.result != 0:
            return "request not sent: result %d%s" % (self.result, " (%s)" % self.reason if self.reason else "")
        return "refused: %s (RspNo %d)" % (self.text, self.rsp_no)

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
    try:
        number = None if isinstance(mode, bool) else operator.index(mode)
    except TypeError:
        number = None
    if number not in _RESUME_NAMES.values():
        raise ValueError("resume mode: one of %s, or RESUME_RESTART to RESUME_OFF (0 to 3), not %r"
                         % (", ".join(_RESUME_NAMES), mode))
    return number


def _timeout(timeout):
    """A waiting call's timeout as the extension takes it: None (no limit)
    is -1 there; a negative one does not wait; NaN says nothing and is refused."""
    if timeout is None:
        return -1.0
    if isinstance(timeout, bool) or not isinstance(timeout, numbers.Real):
        raise TypeError("timeout: a number of seconds or None, not %s" % type(timeout).__name__)
    seconds = float(timeout)
    if seconds != seconds:
        raise ValueError("timeout: a number of seconds or None, not nan")
    return max(seconds, 0.0)


# The largest queue_size the extension takes (its size type).
_SIZE_MAX = sys.maxsize * 2 + 1


def _queue_options(queue_size, overflow_wait):
    """queue_size and overflow_wait checked by name before they reach the extension."""
    try:
        size = operator.index(queue_size)
    except TypeError:
        raise TypeError("queue_size: an int is expected, not %s" % type(queue_size).__name__) from None
    if not 1 <= size <= _SIZE_MAX:
        raise ValueError("queue_size: from 1 to %d events, not %d" % (_SIZE_MAX, size))
    if not isinstance(overflow_wait, numbers.Real):
        raise TypeError("overflow_wait: a number of seconds is expected, not %s" % type(overflow_wait).__name__)
    return size, float(overflow_wait)  # its range is checked by the extension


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

    __slots__ = ("api", "held", "newest")

    def __init__(self, api):
        self.api = api
        self.held = collections.deque()
        self.newest = {}  # conflating: the last quote held back of each instrument

    def next(self, timeout):
        wait = _timeout(timeout)
        event = self.take_held()
        return self.api.next_event(wait) if event is None else event

    def take_held(self):
        """The first event held back, None for none (outdated quotes passed over)."""
        held = self.held
        while held:
            event = self.release(held.popleft())
            if event is not None:
                return event
        return None

    def release(self, event):
        """An event taken out of the held ones: its place is free again. A
        conflating client's quote that a newer one of its instrument follows,
        held back later or waiting in the queue, is outdated: counted as
        replaced, and None given instead."""
        api = self.api
        api._unhold()
        if not api._conflating:
            return event
        key = api._conflation_key(event)
        if not key:
            return event
        if self.newest.get(key) is not event:
            api._note_conflated()
            return None
        del self.newest[key]
        return None if api._superseded(event) else event

    def hold(self, event):
        # Held back events count against queue_size; one without room is dropped (and counted).
        api = self.api
        if api._hold():
            self.held.append(event)
            if api._conflating:
                key = api._conflation_key(event)
                if key:
                    self.newest[key] = event


def _dispatch(client, events, callbacks):
    """The callbacks thread: calls the callbacks object's methods until the
    client is released. `client` is a weak reference."""
    while True:
        event = events.next(None)
        if event is None or events.api._closed:
            return  # released: what was still queued is not called back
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


def _wake_all(futures):
    for future in futures:
        if not future.done():
            future.set_result(None)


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
    """What both clients share: the event stream and the callback thread.
    The operations of the C++ interface, under snake_case names and
    returning the same result codes, come from _operations.py, generated."""

    def __init__(self, api, callbacks, user, password, broker, auto_login=False, raise_on_error=False):
        for name, value in (("user", user), ("broker", broker), ("password", password)):
            if not isinstance(value, str):
                # By name only: the value may be the password.
                raise TypeError("%s: a str is expected" % name)
        self._api = api
        self._raise_on_error = raise_on_error
        self._waiters = []
        self._claimed_orders = set()  # orders the pending insert_order calls were answered with
        self._wakers = set()
        self._iterating = 0
        self._pump_task = None
        if auto_login:
            # Logged in by the library's thread at each connection, the first included.
            api._set_auto_login(broker, user, password)
        self.user, self.broker = user, broker
        self._password = password  # kept for the logins after a reconnection; never shown
        self._events = _Events(api)
        self._lock = threading.Lock()
        self._next_request = 0
        self._callback_errors = 0
        self._callbacks = callbacks
        self._thread = None
        _live.add(self)
        if callbacks is not None:
            self._thread = threading.Thread(target=_dispatch, args=(weakref.ref(self), self._events, callbacks),
                                            name="quorl-callbacks", daemon=True)
            self._thread.start()

    def __getattr__(self, name):
        # What else the extension's object has. Before the client is set up
        # (a subclass before super().__init__(), copy's probes) there is none.
        api = self.__dict__.get("_api")
        if api is None:
            raise AttributeError("%r object has no attribute %r" % (type(self).__name__, name))
        return getattr(api, name)

    def __dir__(self):
        api = self.__dict__.get("_api")
        return sorted(set(dir(type(self)) + (dir(api) if api is not None else [])))

    def __reduce_ex__(self, protocol):
        # A copy would share the library's session, queue and thread, and
        # release them when it is dropped.
        raise TypeError("a %s cannot be copied or pickled: it owns its library's session" % type(self).__name__)

    # The extension's gauges and calls, as the client's own (help() and inspect show them).

    @property
    def callback_errors(self):
        """Exceptions raised by the callbacks (callbacks=), each printed to stderr."""
        return self._callback_errors

    @callback_errors.setter
    def callback_errors(self, count):
        self._callback_errors = count

    @property
    def dropped(self):
        """Events dropped: the queue stayed full for overflow_wait seconds, or
        wait() had no room to hold them back."""
        return self._api.dropped

    @property
    def pending(self):
        """Events waiting in the queue or held back by wait(): at most queue_size."""
        return self._api.pending

    @property
    def released(self):
        """True once close() (or release()) was called."""
        return self._api.released

    @property
    def wakeup_fd(self):
        """A file descriptor readable while events wait or once released (for loop.add_reader)."""
        return self._api.wakeup_fd

    @property
    def lag(self):
        """Seconds since the oldest event waiting was received; 0.0 for none."""
        return self._api.lag

    @property
    def conflated(self):
        """Quotes replaced in the queue by a newer one of the same instrument (MdClient(conflate=True))."""
        return self._api.conflated

    def next_events(self, max_n):
        """Up to max_n events already waiting (those wait() held back first), without waiting; [] for none."""
        out = []
        while self._events.held and len(out) < max_n:
            event = self._events.take_held()
            if event is not None:
                out.append(event)
        if len(out) < max_n:
            out += self._api.next_events(max_n - len(out))
        return out

    def request_id(self):
        """A new request number, 1, 2, 3..."""
        with self._lock:
            self._next_request += 1
            return self._next_request

    def next_event(self, timeout=None):
        """The next event, or None after timeout seconds or once released.
        None waits without a limit, 0 or less does not wait; NaN raises ValueError."""
        return self._events.next(timeout)

    def events(self, timeout=None):
        """Iterates the events; ends when none came for timeout seconds or the
        client is released. None waits without a limit, 0 or less takes only
        what waits; NaN raises ValueError."""
        held, api = self._events.held, self._api
        wait = _timeout(timeout)
        while True:
            if held:
                event = self._events.next(0)
                if event is not None:
                    yield event
                continue
            # Those waiting, in one batch; the rest of a batch goes back if the iteration stops early.
            batch = api.next_events(api._batch)
            if not batch:
                event = api.next_event(wait)
                if event is None:
                    return
                yield event
                continue
            i = 0
            try:
                for event in batch:
                    i += 1
                    yield event
            finally:
                if i < len(batch):
                    api._unget(batch[i:])

    def wait(self, method, timeout=10.0, where=None):
        """Takes events until one whose method (or name) matches and that
        `where` accepts; the others are held back, in order, for events(),
        within queue_size: those without room are dropped and counted in
        dropped. None on timeout; timeout None waits without a limit, 0 or
        less looks only at what was held back; NaN raises ValueError."""
        def matches(event):
            return method in (event.method, event.name) and (where is None or where(event))

        seconds = None if timeout is None else _timeout(timeout)
        held = self._events.held
        i = 0
        while i < len(held):
            if matches(held[i]):
                event = held[i]
                del held[i]
                if self._events.release(event) is not None:
                    return event
                continue  # an outdated quote: the newer one comes later
            i += 1
        deadline = None if seconds is None else time.monotonic() + seconds
        while True:
            left = -1.0 if deadline is None else deadline - time.monotonic()
            if deadline is not None and left <= 0:
                return None
            event = self._api.next_event(left)
            if event is None:
                return None
            if matches(event):
                return event
            self._events.hold(event)

    def __aiter__(self):
        return self._async_events()

    async def _readable(self, timeout=None):
        """Until events wait (the queue's descriptor is readable) or timeout seconds pass."""
        loop = asyncio.get_running_loop()
        fd = self._api.wakeup_fd
        future = loop.create_future()
        wakers = self._wakers
        if not wakers:
            loop.add_reader(fd, _wake_all, wakers)
        wakers.add(future)
        try:
            if timeout is None:
                await future
            else:
                await asyncio.wait_for(future, timeout)
        except asyncio.TimeoutError:
            pass
        finally:
            wakers.discard(future)
            if not wakers:
                loop.remove_reader(fd)

    async def _async_events(self):
        # The event loop wakes when the queue's descriptor says events wait;
        # they are then taken in batches, without a thread in between.
        held, api = self._events.held, self._api
        self._iterating += 1
        try:
            while True:
                if held:
                    event = self._events.next(0)
                    if event is not None:
                        yield event
                    continue
                batch = api.next_events(api._batch)
                if not batch:
                    if api._closed:
                        self._end_waiters("the client was closed")
                        return
                    await self._readable()
                    continue
                i = 0
                try:
                    waiters = self._waiters
                    for event in batch:
                        i += 1
                        if waiters:
                            self._offer(event)
                        yield event
                finally:
                    if i < len(batch):
                        api._unget(batch[i:])
        finally:
            self._iterating -= 1

    # ---------------------------------------------------------- awaitable requests

    def _offer(self, event):
        """Gives an event to the requests awaiting an answer; True when one took it for itself."""
        taken = False
        for waiter in list(self._waiters):
            if waiter(event):
                taken = True
        return taken

    async def _pump(self):
        # Takes events for the awaiting requests while no `async for` does;
        # those they do not take are held back for the event stream.
        try:
            while self._waiters and not self._iterating:
                batch = self._api.next_events(self._api._batch)
                if not batch:
                    if self._api._closed:
                        self._end_waiters("the client was closed")
                        return
                    await self._readable(0.2)
                    continue
                for event in batch:
                    if not self._offer(event):
                        self._events.hold(event)
        finally:
            self._pump_task = None

    async def _request(self, send, accept, timeout):
        """Sends with send() (its result code); then awaits the answer:
        accept(event, future) settles the future from the events that answer
        the request and says whether it took the event for itself."""
        if self._callbacks is not None:
            # Its callbacks thread takes every event: the answer would never come here.
            raise RuntimeError("%s(callbacks=...) gives the replies to its callbacks: its requests cannot be awaited; "
                               "send them with the operations (req_...) and take the replies in the callbacks"
                               % type(self).__name__)
        if timeout is not None:
            timeout = _timeout(timeout)
        loop = asyncio.get_running_loop()
        future = loop.create_future()

        def waiter(event):
            if future.done():
                return False
            if event.method == "on_link_down":
                # The answer will not come over this session; the event stays in the stream.
                end("the session was lost" + (": " + event.reason_text if event.reason_text else ""))
                return False
            return accept(event, future)

        def end(why):
            if future.done():
                return
            if self._raise_on_error:
                future.set_exception(ConnectionError(why))
            else:
                future.set_result(None)

        waiter.end = end

        # Events already held back may answer it; they were taken before it was sent, so they do not.
        self._waiters.append(waiter)
        try:
            result = send()
            if result != 0:
                if self._raise_on_error:
                    raise QuorlError(result, reason=self._api.last_failure())
                return result
            if self._pump_task is None and not self._iterating:
                self._pump_task = loop.create_task(self._pump())
            try:
                return await asyncio.wait_for(asyncio.shield(future), timeout)
            except asyncio.TimeoutError:
                if self._raise_on_error:
                    raise
                return None
        finally:
            self._waiters.remove(waiter)
            if not self._waiters:
                self._claimed_orders.clear()

    def _end_waiters(self, why):
        """Ends the awaiting requests: no answer can come any more."""
        for waiter in list(self._waiters):
            waiter.end(why)

    def _answer(self, future, value, info):
        if info is not None and info.RspNo != 0 and self._raise_on_error:
            future.set_exception(QuorlError(0, info.RspNo, info.RspDesc))
        else:
            future.set_result(value)

    def _query(self, operation, reply, record, timeout):
        rid = self.request_id()
        rows = []

        def accept(event, future):
            if event.method != reply or event.request_id != rid:
                return False
            if event.info is not None and event.info.RspNo != 0:
                self._answer(future, event.info, event.info)
            else:
                if event.record is not None:
                    rows.append(event.record)
                if event.last:
                    future.set_result(rows)
            return True

        return self._request(lambda: getattr(self._api, operation)(record, rid), accept, timeout)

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


class _QuoteColumns:
    """drain(): the quotes waiting in a client's queue as a numpy array."""

    # drain()'s arrays live in buffers that are used again once no array
    # refers to them: fresh memory costs a page fault per 4 KiB at first
    # write, many times the copy itself.
    _DRAIN_BUFFERS = 4

    def _rows(self, np, dtype, n, most):
        size = max(n, 1) * dtype.itemsize
        with self._lock:
            pool = self.__dict__.setdefault("_drain_pool", [])
            free = [i for i in range(len(pool)) if sys.getrefcount(pool[i]) == 2]  # the pool and the call: no array
            fits = [i for i in free if len(pool[i]) >= size]
            if fits:
                buffer = pool[fits[0]]
            else:
                # Grown by halves at least, within max_n rows, so that growing drains are not all fresh memory.
                grown = max(len(pool[i]) for i in free) * 3 // 2 if free else 0
                buffer = bytearray(max(size, min(grown, most * dtype.itemsize)))
                if free:
                    pool[free[0]] = buffer  # too small: a larger one in its place
                elif len(pool) < self._DRAIN_BUFFERS:
                    pool.append(buffer)
            # Every byte of each row is written by the drain.
            return np.frombuffer(buffer, dtype, count=n)

    def drain(self, max_n=100000, timeout=0.0):
        """The quotes waiting in the queue, at most max_n, as a numpy
        structured array of quote_dtype(): one row per quote in the order
        received, texts as GBK bytes, plus recv_ns. It stops at the first
        event that is not a quote (take that one with next_event()). With
        none waiting, waits at most timeout seconds for one (None: no limit,
        0 or less: not at all; NaN raises ValueError)."""
        wait = _timeout(timeout)
        np = _numpy("MdClient.drain")
        dtype = quote_dtype()
        held = self._events.held
        taken = []  # quotes that wait() held back come first
        while held and len(taken) < max_n and held[0].slot == self._api.QUOTE_SLOT:
            event = self._events.release(held.popleft())
            if event is not None:
                taken.append(event)
        waiting = 0
        if not held and len(taken) < max_n:
            waiting = self._api._quotes_waiting(max_n - len(taken), 0.0 if taken else wait)
        out = self._rows(np, dtype, len(taken) + waiting, max_n)
        if taken:
            rows = out[:len(taken)].view(np.uint8).reshape(len(taken), dtype.itemsize)
            for i, event in enumerate(taken):
                raw = event._record_bytes
                rows[i] = 0
                if raw is not None:
                    rows[i, :len(raw)] = np.frombuffer(raw, np.uint8)
                out["recv_ns"][i] = event.recv_ns
        got = self._api._drain_into(out[len(taken):]) if waiting else 0
        return out[:len(taken) + got]


class _SessionClient(_Client):
    """A client of a library session: it logs in (the bus has no login)."""

    def login(self, request_id=None):
        """ReqUserLogin with the client's credentials; the result code."""
        record = _quorl.ReqUserLogin(BrokerID=self.broker, UserID=self.user, InvestorPassword=self._password)
        return self._api.req_user_login(record, self.request_id() if request_id is None else request_id)


class TraderClient(_TraderOperations, _SessionClient):
    """The trading library. fronts: "tcp://host:port" or a list of them.
    private_resume / public_resume: "restart", "resume", "quick" or "off"."""

    def __init__(self, fronts, user="", password="", broker="", private_resume="restart", public_resume="restart",
                 callbacks=None, queue_size=100000, overflow_wait=1.0, start=True, auto_login=False,
                 raise_on_error=False, seen=None):
        fronts = [fronts] if isinstance(fronts, str) else list(fronts)
        queue_size, overflow_wait = _queue_options(queue_size, overflow_wait)
        api = _quorl.TraderApi(fronts, _resume(private_resume), _resume(public_resume), queue_size, overflow_wait,
                               seen=seen)
        super().__init__(api, callbacks, user, password, broker, auto_login, raise_on_error)
        if start:
            api.init()

    @property
    def seen(self):
        """The order states and trades this client was given, to share with a later client (seen=)."""
        return self._api.seen

    def init(self):
        """Init, with start=False: connects, and the events begin."""
        self._api.init()

    def join(self):
        """Join: waits until the client is released; 0."""
        return self._api.join()

    def last_failure(self):
        """Why this thread's last request to the trading library returned -1 or -3; "" when it was sent."""
        return self._api.last_failure()

    def insert_order(self, order, timeout=10.0):
        """Awaitable: sends the order (an OrderRef is given when it has none)
        and returns the first push of it (an Order event) or the refusal
        (the on_reply_order_insert event); the result code when it was not
        sent; None on timeout (None: no limit). Only a push of this session's
        order answers, and calls given the same OrderRef are answered by its
        orders in turn; the caller's record is not changed. With
        raise_on_error, QuorlError instead of a refusal or a code,
        TimeoutError on timeout. Not with callbacks= (RuntimeError): their
        thread takes the replies."""
        rid = self.request_id()
        # The caller's record stays as it is: a template used again sends no OrderRef of ours.
        sent = copy.copy(order)
        if not sent.OrderRef:
            sent.OrderRef = str(rid)
        ref, instrument = sent.OrderRef, sent.InstrumentID
        # Only this session's order answers: the flows also bring the orders
        # of the day's earlier sessions, whose numbers start over.
        session = self._api._session
        claimed = self._claimed_orders

        def send():
            return self._api.req_order_insert(sent, rid)

        def accept(event, future):
            if event.method == "on_reply_order_insert" and event.request_id == rid:
                self._answer(future, event, event.info)
                return True
            if event.method != "on_push_order":
                return False
            record = event.record
            if record.OrderRef != ref or record.InstrumentID != instrument or \
                    (session is not None and (record.FrontID, record.SessionID) != session):
                return False
            # Orders given the same OrderRef answer the calls in turn.
            key = (record.ExchangeID, record.OrderSysID)
            if record.OrderSysID:
                if key in claimed:
                    return False
                claimed.add(key)
            future.set_result(event)
            return False  # pushes stay in the event stream

        return self._request(send, accept, timeout)

    def query_positions(self, query=None, timeout=10.0):
        """Awaitable: the positions (a list of InvestorPosition records); the
        refusal's RspInfo, the result code when not sent, None on timeout
        (None: no limit). Not with callbacks= (RuntimeError)."""
        return self._query("req_qry_investor_position", "on_reply_qry_investor_position", query, timeout)

    def query_orders(self, query=None, timeout=10.0):
        """Awaitable: the orders of the day (a list of Order records), as query_positions."""
        return self._query("req_qry_order", "on_reply_qry_order", query, timeout)

    def query_trades(self, query=None, timeout=10.0):
        """Awaitable: the trades of the day (a list of Trade records), as query_positions."""
        return self._query("req_qry_trade", "on_reply_qry_trade", query, timeout)

class MdClient(_MdOperations, _QuoteColumns, _SessionClient):
    """The market-data library. fronts: "tcp://host:port" or a list of them."""

    def __init__(self, fronts, user="", password="", broker="", callbacks=None, queue_size=100000, overflow_wait=1.0,
                 start=True, auto_login=False, raise_on_error=False, conflate=False):
        fronts = [fronts] if isinstance(fronts, str) else list(fronts)
        queue_size, overflow_wait = _queue_options(queue_size, overflow_wait)
        api = _quorl.MdApi(fronts, queue_size, overflow_wait, conflate)
        super().__init__(api, callbacks, user, password, broker, auto_login, raise_on_error)
        self._subscribed = []
        if start:
            api.init()

    def init(self):
        """Init, with start=False: connects, and the events begin."""
        self._api.init()

    def join(self):
        """Join: returns at once; 0."""
        return self._api.join()

    def last_failure(self):
        """Why this thread's last request to the market-data library returned
        -1 or -3, or the first reason SubscribeMarketData left a code out; ""
        when all was sent."""
        return self._api.last_failure()

    def subscribe_market_data(self, codes):
        """SubscribeMarketData (codes: a list, or one code); the instruments
        are renewed after each reconnection with auto_login."""
        codes = _code_list(codes)
        result = self._api.subscribe_market_data(codes)
        if result == 0:
            self._subscribed += [c for c in codes if c not in self._subscribed]
            self._api._set_subscriptions(self._subscribed)
        return result

    def un_subscribe_market_data(self, codes):
        """UnSubscribeMarketData (codes: a list, or one code); the instruments are no longer renewed."""
        codes = _code_list(codes)
        result = self._api.un_subscribe_market_data(codes)
        if result == 0:
            self._subscribed = [c for c in self._subscribed if c not in codes]
            self._api._set_subscriptions(self._subscribed)
        return result

    def subscribe(self, codes, timeout=10.0):
        """Awaitable: subscribes and returns the back end's answer for each
        instrument (a list of on_reply_subscribe_market_data events); the
        result code when not sent, None on timeout (None: no limit). Not with
        callbacks= (RuntimeError): their thread takes the answers."""
        codes = _code_list(codes)
        answers = []
        if not codes:
            return self._nothing_to_subscribe()
        # One answer for each time a code is asked for.
        awaited = collections.Counter(codes)

        def accept(event, future):
            if event.method != "on_reply_subscribe_market_data":
                return False
            code = event.record.InstrumentID if event.record is not None else ""
            if awaited[code] <= 0:
                return False
            if event.info is not None and event.info.RspNo != 0 and self._raise_on_error:
                self._answer(future, event, event.info)
                return True
            awaited[code] -= 1
            answers.append(event)
            if len(answers) == len(codes):
                future.set_result(answers)
            return True

        return self._request(lambda: self.subscribe_market_data(codes), accept, timeout)

    @staticmethod
    async def _nothing_to_subscribe():
        return []


def _numpy(what):
    try:
        import numpy
    except ImportError:
        raise ImportError("quorl: %s needs numpy (Debian: apt-get install python3-numpy)" % what) from None
    return numpy


_dtypes = {}


def record_dtype(record=None):
    """The numpy dtype of a record class's rows (default DepthMarketData):
    its fields at their places in the C++ record, texts and codes as fixed
    bytes ('S'), numbers native, then recv_ns (int64, ns since the epoch,
    the module's CLOCK_REALTIME receive time). Made from the record's layout."""
    record = _quorl.DepthMarketData if record is None else record
    dtype = _dtypes.get(record)
    if dtype is None:
        np = _numpy("record_dtype")
        kinds = {"S": "S%d", "i": "i4", "d": "f8"}
        names, formats, offsets = [], [], []
        for name, kind, offset, size in record._layout:
            names.append(name)
            formats.append(kinds[kind] % size if kind == "S" else kinds[kind])
            offsets.append(offset)
        names.append("recv_ns")
        formats.append("i8")
        offsets.append(record.size)
        dtype = _dtypes[record] = np.dtype({"names": names, "formats": formats, "offsets": offsets,
                                            "itemsize": record.size + 8})
    return dtype


def quote_dtype():
    """The dtype of MdClient.drain()'s rows: record_dtype(DepthMarketData)."""
    return record_dtype(_quorl.DepthMarketData)


def to_frame(data):
    """A pandas DataFrame of quotes or events: a drain() array (texts
    decoded from GBK, codes as str) or an iterable of events (those with a
    record: its fields, plus the event's method). recv_ns becomes recv_time,
    a UTC datetime. Needs pandas."""
    try:
        import pandas
    except ImportError:
        raise ImportError("quorl.to_frame needs pandas (Debian: apt-get install python3-pandas)") from None
    names = getattr(getattr(data, "dtype", None), "names", None)
    if names:
        columns = {}
        for name in names:
            column = data[name]
            if column.dtype.kind == "S":
                columns[name] = [b.decode("gbk", "replace") for b in column.tolist()]
            elif name == "recv_ns":
                columns["recv_time"] = pandas.to_datetime(column, unit="ns", utc=True)
            else:
                columns[name] = column
        return pandas.DataFrame(columns)
    rows = []
    for event in data:
        record = event.record
        if record is None:
            continue
        row = record.to_dict()
        row["method"] = event.method
        row["recv_time"] = event.recv_ns
        rows.append(row)
    frame = pandas.DataFrame(rows)
    if "recv_time" in frame:
        frame["recv_time"] = pandas.to_datetime(frame["recv_time"], unit="ns", utc=True)
    return frame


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
        # What else the extension's simulator has.
        sim = self.__dict__.get("_sim")
        if sim is None:
            raise AttributeError("the simulator is closed" if "_sim" in self.__dict__ else name)
        return getattr(sim, name)

    def _running(self):
        """The extension's simulator; AttributeError once closed, as every control."""
        sim = self.__dict__.get("_sim")
        if sim is None:
            raise AttributeError("the simulator is closed" if "_sim" in self.__dict__ else "the simulator is not set up")
        return sim

    @property
    def trade_front(self):
        """The trading front, "tcp://127.0.0.1:port"."""
        return self._running().trade_front

    @property
    def md_front(self):
        """The market-data front, "tcp://127.0.0.1:port"."""
        return self._running().md_front

    @property
    def trading_day(self):
        """The current trading day, yyyy-mm-dd."""
        return self._running().trading_day

    def set_faults(self, drop_after=0, silent=False, oversize_after=0, split_frames=False, delay_ms=0):
        """Faults for the sessions that connect from now on: close each after
        drop_after packages sent (0 never); silent: send and answer nothing;
        after oversize_after packages, announce an oversized frame (0 never);
        split_frames: write frames in small random pieces; delay_ms: hold
        every package that long."""
        self._running().set_faults(drop_after, silent, oversize_after, split_frames, delay_ms)

    def drop_sessions(self):
        """Closes every session now."""
        self._running().drop_sessions()

    def set_price(self, instrument, price, level_qty=0):
        """Moves an instrument's price; level_qty, when not 0, is the quantity
        at each quoted level. ValueError for an instrument the reference data
        lacks (or that has expired), a price not above 0 or above 1e9, or a
        level_qty below 0."""
        self._running().set_price(instrument, price, level_qty)

    def set_quote_rate(self, per_second):
        """Quotes per instrument per second from now on; 0 stops them, "max"
        pushes as fast as the subscribers read. ValueError below 0 or for NaN."""
        self._running().set_quote_rate(_quorl.QUOTES_AS_FAST_AS_POSSIBLE if per_second == "max" else float(per_second))

    def publish_market_status(self, exchange, status):
        """Sends a market status notification (status: one character) for an
        exchange. ValueError for an exchange the reference data lacks."""
        self._running().publish_market_status(exchange, status)

    def session_count(self):
        """The sessions open on both fronts."""
        return self._running().session_count()

    def set_market_open(self, exchange, open):
        """Opens or closes an exchange's market: a closed market refuses
        orders and does not move; each change is a market status notification
        ('2' open, '3' closed). ValueError for an exchange the reference data lacks."""
        self._running().set_market_open(exchange, open)

    def roll_day(self, day=""):
        """Starts a new trading day (the next calendar day when empty):
        working orders expire, positions become yesterday's, both flows start
        again, expired instruments go, sessions are closed. ValueError for a
        day that is not after the current one."""
        self._running().roll_day(day)

    def close(self):
        """Stops the simulator; its controls raise AttributeError after."""
        self.__dict__["_sim"] = None  # stops it

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


_BUS_STARTS = {"new": 0, "all": 1, "last": 2}


class BusClient(_QuoteColumns, _Client):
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
        queue_size, overflow_wait = _queue_options(queue_size, overflow_wait)
        if not hasattr(_quorl, "BusApi"):
            raise RuntimeError("quorl was built without the bus (libnats-dev missing)")
        servers = servers if isinstance(servers, str) else ",".join(servers)
        subjects = [subjects] if isinstance(subjects, str) else list(subjects)
        start_ns = 0
        if not isinstance(start, str) and not hasattr(start, "timestamp") and (
                isinstance(start, bool) or not isinstance(start, numbers.Real)):
            raise TypeError("start: 'new', 'all', 'last' or a time, not %r" % (start,))
        if isinstance(start, str):
            if start not in _BUS_STARTS:
                raise ValueError("start: 'new', 'all', 'last' or a time, not %r" % (start,))
            mode = _BUS_STARTS[start]
        else:
            seconds = start.timestamp() if hasattr(start, "timestamp") else float(start)
            # Nanoseconds in 64 bits: from 1677 to 2262 (NaN fails too).
            if not -9.2e9 < seconds < 9.2e9:
                raise ValueError("start: a time from 1677 to 2262 (seconds since 1970), not %r" % (start,))
            mode, start_ns = 3, int(seconds * 1e9)
        api = _quorl.BusApi(servers, subjects, mode, start_ns, queue_size, overflow_wait)
        super().__init__(api, callbacks, "", "", "")
        try:
            api.start()
        except BaseException:
            self.close()
            raise

    @property
    def duplicates(self):
        """Messages skipped as already delivered."""
        return self._api.duplicates

    @property
    def undecodable(self):
        """Messages skipped as unreadable."""
        return self._api.undecodable
