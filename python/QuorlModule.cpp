// The Python module _quorl: the public records, both libraries' clients
// with their events, and the embedded simulator. Records, callbacks and
// operations are generated from the public headers (QuorlBinding.inc).
//
// Threads: the libraries' threads never touch Python. A callback copies
// what it was given into the client's event queue (a mutex and a condition
// variable, no GIL) and returns; Python takes events from the queue with
// the GIL released while it waits, in short slices between which it checks
// for signals (Ctrl-C). A full queue holds the library's thread for at most
// the client's overflow wait, then the event is dropped and counted.

#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <atomic>
#include <string>
#include <vector>

#include <mirelquorl/simulator.hpp>
#ifdef QUORL_WITH_BUS
#include <mirelquorl/bus.hpp>
#endif
#include "QuorlVextMdApi.h"
#include "QuorlVextTraderApi.h"

namespace py = pybind11;
using namespace zub_mirel;

namespace {

// ------------------------------------------------------------------ texts

// A fixed text field as str: up to its first NUL, decoded from GBK (bytes
// that are not GBK are replaced rather than lost in an exception).
py::str TextOut(const char* field, std::size_t size) {
    if (!field) return py::str("");
    const std::size_t n = strnlen(field, size);
    PyObject* s = PyUnicode_Decode(field, static_cast<Py_ssize_t>(n), "gbk", "replace");
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

// A str (or bytes, taken as GBK) into a fixed text field with its NUL.
void TextIn(char* field, std::size_t size, const py::object& value, const char* name) {
    std::string bytes;
    if (py::isinstance<py::bytes>(value)) {
        bytes = value.cast<std::string>();
    } else if (py::isinstance<py::str>(value)) {
        PyObject* encoded = PyUnicode_AsEncodedString(value.ptr(), "gbk", "strict");
        if (!encoded) {
            PyErr_Clear();
            throw py::value_error(std::string(name) + ": text not representable in GBK");
        }
        bytes.assign(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
        Py_DECREF(encoded);
    } else {
        throw py::type_error(std::string(name) + ": a str is expected");
    }
    if (bytes.find('\0') != std::string::npos) throw py::value_error(std::string(name) + ": text with a NUL character");
    if (bytes.size() > size - 1)
        throw py::value_error(std::string(name) + ": " + std::to_string(bytes.size()) + " bytes in GBK, the field holds " +
                              std::to_string(size - 1));
    std::memset(field, 0, size);
    std::memcpy(field, bytes.data(), bytes.size());
}

// A single-character code as a one-character str ('' for 0).
py::str CodeOut(char c) { return c ? py::str(std::string(1, c)) : py::str(""); }

char CodeIn(const py::object& value, const char* name) {
    if (!py::isinstance<py::str>(value)) throw py::type_error(std::string(name) + ": a one-character str is expected");
    const std::string s = value.cast<std::string>();
    if (s.size() > 1 || (!s.empty() && static_cast<unsigned char>(s[0]) > 0x7F))
        throw py::value_error(std::string(name) + ": one ASCII character (or '' for none) is expected");
    return s.empty() ? '\0' : s[0];
}

// A number into an int field: an integer (not a float, not a text) that fits
// in 32 bits. `name` is "Record.Field", for the error.
int IntIn(const py::object& value, const char* name) {
    if (!PyIndex_Check(value.ptr()) || py::isinstance<py::float_>(value))
        throw py::type_error(std::string(name) + ": an int is expected, not " +
                             std::string(py::str(py::type::handle_of(value).attr("__name__"))));
    int overflow = 0;
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) throw py::error_already_set();
    const long long n = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow || n < INT_MIN || n > INT_MAX)
        throw py::value_error(std::string(name) + ": " + std::string(py::str(index)) + " does not fit the field's 32 bits");
    return static_cast<int>(n);
}

// A number into a double field: an int or a float (or what converts like one).
double DoubleIn(const py::object& value, const char* name) {
    const bool number = PyFloat_Check(value.ptr()) || PyIndex_Check(value.ptr()) ||
                        (Py_TYPE(value.ptr())->tp_as_number && Py_TYPE(value.ptr())->tp_as_number->nb_float);
    if (number) {
        const double d = PyFloat_AsDouble(value.ptr());
        if (!(d == -1.0 && PyErr_Occurred())) return d;
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
        PyErr_Clear();
        throw py::value_error(std::string(name) + ": " + std::string(py::str(value)) + " is out of a double's range");
    }
    throw py::type_error(std::string(name) + ": a float is expected, not " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))));
}

// A record's ==: field by field with a record of its class; anything else is
// left to Python (so that `record == None` is False).
template <class Record>
py::object RecordEquals(const Record& a, const py::object& b) {
    if (!py::isinstance<Record>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    return py::bool_(std::memcmp(&a, &b.cast<const Record&>(), sizeof a) == 0);
}

std::string RecordRepr(const py::object& o, const char* name) {
    std::string out = std::string(name) + "(";
    bool first = true;
    for (const auto& f : o.attr("fields")) {
        const std::string field = f.cast<std::string>();
        const py::object v = o.attr(field.c_str());
        if ((py::isinstance<py::str>(v) && py::len(v) == 0) || (py::isinstance<py::int_>(v) && v.cast<long long>() == 0) ||
            (py::isinstance<py::float_>(v) && v.cast<double>() == 0))
            continue;  // only what is set
        // A password is never shown.
        const bool secret = field.find("Password") != std::string::npos;
        out += (first ? "" : ", ") + field + "=" + (secret ? std::string("'***'") : py::repr(v).cast<std::string>());
        first = false;
    }
    return out + ")";
}

template <class F>
int CallWithCodes(const std::vector<std::string>& codes, F call) {
    std::vector<std::string> copies = codes;
    std::vector<char*> pointers;
    for (std::string& c : copies) pointers.push_back(&c[0]);
    return call(pointers.empty() ? nullptr : pointers.data(), static_cast<int>(pointers.size()));
}

// ----------------------------------------------------------------- events

struct Event {
    int slot = -1;
    int type = -1;  // record index, -1 for none
    std::vector<char> record;
    bool hasInfo = false;
    CQuorlVextRspInfoField info{};
    int requestID = 0;
    bool last = false;
    int reason = 0;
};

struct EventName {
    int slot;
    const char* name;
    const char* method;
    const char* args;  // the event attributes the callback method takes, in order
};

// Bounded: a library thread waits at most `wait` for room, then the event
// is dropped and counted. Closing wakes every waiter; nothing waits after.
// Events that the application took and holds back (wait() keeps those it
// skips for later) count against the same capacity.
class EventQueue {
public:
    enum class Popped { Event, Timeout, Closed };
    EventQueue(std::size_t capacity, std::chrono::milliseconds wait) : m_nCapacity(capacity ? capacity : 1), m_Wait(wait) {}
    void Push(Event&& e) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (m_Events.size() + m_nHeld >= m_nCapacity &&
            !m_Room.wait_for(lock, m_Wait, [this] { return m_bClosed || m_Events.size() + m_nHeld < m_nCapacity; })) {
            ++m_nDropped;
            return;
        }
        if (m_bClosed) {
            ++m_nDropped;
            return;
        }
        m_Events.push_back(std::move(e));
        m_Ready.notify_one();
    }
    // Waits at most `timeout` for an event.
    template <class Duration>
    Popped Pop(Event& out, Duration timeout) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Ready.wait_for(lock, timeout, [this] { return !m_Events.empty() || m_bClosed; });
        if (m_Events.empty()) return m_bClosed ? Popped::Closed : Popped::Timeout;
        out = std::move(m_Events.front());
        m_Events.pop_front();
        m_Room.notify_one();
        return Popped::Event;
    }
    // Room for one more held-back event, leaving the library at least one
    // place so that what the application waits for can still come; false
    // (and the event counted as dropped) when there is none.
    bool Hold() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_nHeld + m_Events.size() + 1 < m_nCapacity) {
            ++m_nHeld;
            return true;
        }
        ++m_nDropped;
        return false;
    }
    // A held-back event was handed to the application: its place is free.
    void Unhold() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_nHeld) --m_nHeld;
        m_Room.notify_one();
    }
    void Close() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bClosed = true;
        m_Ready.notify_all();
        m_Room.notify_all();
    }
    std::size_t Dropped() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_nDropped;
    }
    std::size_t Size() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Events.size() + m_nHeld;
    }
    bool Closed() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_bClosed;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Ready, m_Room;
    std::deque<Event> m_Events;
    const std::size_t m_nCapacity;
    const std::chrono::milliseconds m_Wait;
    std::size_t m_nDropped = 0;
    std::size_t m_nHeld = 0;
    bool m_bClosed = false;
};

// Waits until `attempt(slice)` says it is done, or `timeout` seconds
// (forever when negative) pass: `attempt` runs without the GIL for at most
// 50 ms at a time, and pending signals are handled between attempts, so
// that Ctrl-C interrupts any wait at once (KeyboardInterrupt). True when
// done.
template <class Attempt>
bool WaitInterruptibly(double timeout, Attempt attempt) {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds kSlice(50);
    const bool forever = !(timeout >= 0 && timeout < 1e9);  // negative, NaN or beyond any clock: no limit
    const Clock::time_point deadline =
        forever ? Clock::time_point::max() : Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    for (;;) {
        const Clock::duration left = forever ? Clock::duration(kSlice) : deadline - Clock::now();
        bool done;
        {
            py::gil_scoped_release unlocked;
            done = attempt(std::max(Clock::duration::zero(), std::min<Clock::duration>(left, kSlice)));
        }
        if (done) return true;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        if (!forever && Clock::now() >= deadline) return false;
    }
}

#include "QuorlBinding.inc"

// An event as Python sees it: the callback's name and method name, and its
// arguments. The record becomes a Python object when it is first asked for.
struct PyEvent {
    Event event;
    const EventName* name = nullptr;
    py::object record;  // made on first access
    py::object Record() {
        if (!record) record = event.record.empty() ? py::none() : RecordObject(event.type, event.record.data());
        return record;
    }
    py::object Info() const { return event.hasInfo ? py::cast(event.info) : py::none(); }
    py::tuple Args() const {
        py::list out;
        for (const char* a = name ? name->args : ""; *a;) {
            const char* end = std::strchr(a, ',');
            out.append(py::str(std::string(a, end ? static_cast<std::size_t>(end - a) : std::strlen(a))));
            a = end ? end + 1 : a + std::strlen(a);
        }
        return py::tuple(out);
    }
    std::string Repr() {
        return std::string("Event(") + (name ? name->method : "?") + ", request_id=" + std::to_string(event.requestID) +
               ", last=" + (event.last ? "True" : "False") + ", record=" + py::repr(Record()).cast<std::string>() +
               ", info=" + py::repr(Info()).cast<std::string>() + ")";
    }
};

template <std::size_t N>
py::object EventObject(Event&& e, const EventName (&names)[N]) {
    PyEvent out;
    out.event = std::move(e);
    for (const EventName& n : names)
        if (n.slot == out.event.slot) out.name = &n;
    return py::cast(std::move(out));
}

void BindEvent(py::module_& m) {
    py::class_<PyEvent>(m, "Event", "A callback of a library: its name and method, and what it was given.")
        .def_property_readonly("name", [](const PyEvent& e) { return e.name ? e.name->name : ""; })
        .def_property_readonly("method", [](const PyEvent& e) { return e.name ? e.name->method : ""; })
        .def_property_readonly("args", &PyEvent::Args, "The attributes the callback method takes, in order.")
        .def_property_readonly("slot", [](const PyEvent& e) { return e.event.slot; })
        .def_property_readonly("record", &PyEvent::Record)
        .def_property_readonly("info", &PyEvent::Info)
        .def_property_readonly("request_id", [](const PyEvent& e) { return e.event.requestID; })
        .def_property_readonly("last", [](const PyEvent& e) { return e.event.last; })
        .def_property_readonly("reason", [](const PyEvent& e) { return e.event.reason; })
        .def("__repr__", &PyEvent::Repr);
}

// ---------------------------------------------------------------- clients

template <class Api, class Adapter, std::size_t N>
struct Client {
    Client(std::size_t capacity, double overflowWait, const EventName (&names)[N])
        : queue(capacity, std::chrono::milliseconds(static_cast<long long>(overflowWait * 1000))), adapter(queue), names(names) {}
    ~Client() { Release(); }
    // The API object for one call; calls and Release exclude each other.
    struct InUse {
        std::shared_lock<std::shared_timed_mutex> lock;
        Api* api;
    };
    InUse Use() {
        std::shared_lock<std::shared_timed_mutex> lock(apiLock);
        if (!api) throw py::value_error("the client is released");
        return InUse{std::move(lock), api};
    }
    void Release() {
        queue.Close();  // a library thread waiting for room stops waiting
        py::gil_scoped_release unlocked;
        std::unique_lock<std::shared_timed_mutex> lock(apiLock);
        if (api) {
            api->Release();
            api = nullptr;
        }
        std::lock_guard<std::mutex> done(releaseMutex);
        released = true;
        releaseDone.notify_all();
    }
    // The trading library's Join: returns once the client is released. It
    // waits here rather than in the library, whose Join would hold the API
    // object (and so hold off the Release it waits for).
    int JoinUntilReleased() {
        WaitInterruptibly(-1, [this](std::chrono::steady_clock::duration slice) {
            std::unique_lock<std::mutex> lock(releaseMutex);
            return releaseDone.wait_for(lock, slice, [this] { return released; });
        });
        return 0;
    }
    py::object Next(double timeout) {
        Event e;
        // What is there already is taken without letting the GIL go.
        EventQueue::Popped popped = queue.Pop(e, std::chrono::seconds(0));
        if (popped == EventQueue::Popped::Timeout && timeout != 0)
            WaitInterruptibly(timeout, [&](std::chrono::steady_clock::duration slice) {
                popped = queue.Pop(e, slice);
                return popped != EventQueue::Popped::Timeout;
            });
        if (popped != EventQueue::Popped::Event) return py::none();
        return EventObject(std::move(e), names);
    }
    Api* api = nullptr;
    std::shared_timed_mutex apiLock;
    std::mutex releaseMutex;
    std::condition_variable releaseDone;
    bool released = false;
    EventQueue queue;
    Adapter adapter;
    const EventName (&names)[N];
};

using TraderClient = Client<CQuorlVextTraderApi, TraderAdapter, sizeof kTraderEvents / sizeof kTraderEvents[0]>;
using MdClient = Client<CQuorlVextMdApi, MdAdapter, sizeof kMdEvents / sizeof kMdEvents[0]>;

template <class C>
void BindClientCommon(py::class_<C>& c) {
    c.def("next_event", &C::Next, py::arg("timeout") = -1.0,
          "The next event, waiting at most timeout seconds (forever when negative); None when none came or the client is "
          "released.")
        .def("release", &C::Release, "Stops the library's threads; no event is queued after.")
        .def("_hold", [](C& self) { return self.queue.Hold(); },
             "Counts one more event held back by the application against the queue's size; False (and the event "
             "counted as dropped) when there is no room for it.")
        .def("_unhold", [](C& self) { self.queue.Unhold(); }, "A held-back event was handed to the application.")
        .def_property_readonly("dropped", [](C& self) { return self.queue.Dropped(); },
                               "Events dropped because the queue stayed full for the overflow wait, or because there was no room to "
                               "hold them back.")
        .def_property_readonly("pending", [](C& self) { return self.queue.Size(); },
                               "Events waiting in the queue or held back.")
        .def_property_readonly("released", [](C& self) {
            std::shared_lock<std::shared_timed_mutex> lock(self.apiLock);
            return self.api == nullptr;
        });
}

template <std::size_t N>
py::list EventList(const EventName (&names)[N]) {
    py::list out;
    for (const EventName& n : names) out.append(py::make_tuple(n.slot, n.name, n.method, n.args));
    return out;
}

#ifdef QUORL_WITH_BUS
// ---------------------------------------------------------------- the bus

// The bus's events are the libraries' pushes: the market-data library's
// quote and the trading library's order, trade and market-status pushes,
// made by the same adapters into one queue.
const EventName* BusEventNames() {
    static EventName names[4];
    static bool made = [] {
        int k = 0;
        for (const EventName& n : kMdEvents)
            if (std::strcmp(n.name, "OnPushDepthMarketData") == 0) names[k++] = n;
        for (const EventName& n : kTraderEvents)
            if (std::strcmp(n.name, "OnPushOrder") == 0 || std::strcmp(n.name, "OnPushTrade") == 0 ||
                std::strcmp(n.name, "OnPushMarketStatus") == 0)
                names[k++] = n;
        return k == 4;
    }();
    (void)made;
    return names;
}

struct BusClient {
    BusClient(quorl::bus::SubscriberOptions options, std::size_t capacity, double overflowWait)
        : queue(capacity, std::chrono::milliseconds(static_cast<long long>(overflowWait * 1000))),
          md(queue),
          trader(queue),
          subscriber(new quorl::bus::Subscriber(std::move(options))) {
        subscriber->set_md_spi(&md);
        subscriber->set_trader_spi(&trader);
    }
    ~BusClient() { Release(); }
    void Start() {
        int result;
        std::string error;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> lock(subscriberLock);
            if (!subscriber) throw py::value_error("the client is released");
            result = subscriber->start();
            if (result != 0) error = subscriber->last_error();
        }
        if (result != 0) throw std::runtime_error(error);
    }
    void Release() {
        queue.Close();
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(subscriberLock);
        subscriber.reset();
    }
    py::object Next(double timeout) {
        Event e;
        EventQueue::Popped popped = queue.Pop(e, std::chrono::seconds(0));
        if (popped == EventQueue::Popped::Timeout && timeout != 0)
            WaitInterruptibly(timeout, [&](std::chrono::steady_clock::duration slice) {
                popped = queue.Pop(e, slice);
                return popped != EventQueue::Popped::Timeout;
            });
        if (popped != EventQueue::Popped::Event) return py::none();
        PyEvent out;
        out.event = std::move(e);
        const EventName* names = BusEventNames();
        for (int i = 0; i < 4; ++i)
            if (names[i].slot == out.event.slot) out.name = &names[i];
        return py::cast(std::move(out));
    }
    EventQueue queue;
    MdAdapter md;
    TraderAdapter trader;
    std::mutex subscriberLock;
    std::unique_ptr<quorl::bus::Subscriber> subscriber;
};
#endif

// Quotes per second a C++ consumer of the same library receives, for the
// Python benchmark's comparison in the same run.
class QuoteCounter : public CQuorlVextMdSpi {
public:
    std::atomic<bool> up{false};
    std::atomic<int> login{0};
    std::atomic<long> quotes{0};
    void OnLinkUp() override { up = true; }
    void OnReplyUserLogin(CQuorlVextRspUserLoginField*, CQuorlVextRspInfoField* info, int, bool) override {
        login = info && info->RspNo == 0 ? 1 : -1;
    }
    void OnPushDepthMarketData(CQuorlVextDepthMarketDataField*) override { quotes.fetch_add(1, std::memory_order_relaxed); }
};

double NativeQuoteRate(const std::string& front, const std::string& user, const std::string& password,
                       const std::vector<std::string>& codes, double seconds) {
    py::gil_scoped_release unlocked;
    QuoteCounter spi;
    CQuorlVextMdApi* api = CQuorlVextMdApi::CreateVextMdApi();
    api->RegisterSpi(&spi);
    std::string f = front;
    api->RegisterFront(&f[0]);
    api->Init();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!spi.up && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CQuorlVextReqUserLoginField login{};
    std::strncpy(login.UserID, user.c_str(), sizeof login.UserID - 1);
    std::strncpy(login.InvestorPassword, password.c_str(), sizeof login.InvestorPassword - 1);
    api->ReqUserLogin(&login, 1);
    while (spi.login == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CallWithCodes(codes, [&](char** p, int n) { return api->SubscribeMarketData(p, n); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long q0 = spi.quotes.load();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const long q1 = spi.quotes.load();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    api->Release();
    return static_cast<double>(q1 - q0) / elapsed;
}

}  // namespace

PYBIND11_MODULE(_quorl, m) {
    m.doc() = "mirelquorl: the DRAQ trading and market-data libraries and the simulator, from Python.";
    BindRecords(m);
    BindConstants(m);
    BindEvent(m);
    m.attr("TRADER_EVENTS") = EventList(kTraderEvents);
    m.attr("MD_EVENTS") = EventList(kMdEvents);

    py::class_<TraderClient> trader(m, "TraderApi", "The trading library: one CQuorlVextTraderApi and its event queue.");
    trader.def(py::init([](const std::vector<std::string>& fronts, int privateResume, int publicResume, std::size_t capacity,
                           double overflowWait, const std::string& flowPath) {
                   auto c = std::make_unique<TraderClient>(capacity, overflowWait, kTraderEvents);
                   c->api = CQuorlVextTraderApi::CreateVextTraderApi(flowPath.c_str());
                   c->api->RegisterSpi(&c->adapter);
                   for (const std::string& f : fronts) {
                       std::string copy = f;
                       c->api->RegisterFront(&copy[0]);
                   }
                   c->api->SubscribePrivateTopic(static_cast<QUORL_TE_RESUME_TYPE>(privateResume));
                   c->api->SubscribePublicTopic(static_cast<QUORL_TE_RESUME_TYPE>(publicResume));
                   return c;
               }),
               py::arg("fronts"), py::arg("private_resume"), py::arg("public_resume"), py::arg("queue_size"),
               py::arg("overflow_wait"), py::arg("flow_path") = "")
        .def("init", [](TraderClient& self) {
            py::gil_scoped_release unlocked;
            self.Use().api->Init();
        })
        .def("join", &TraderClient::JoinUntilReleased, "Join (slot 2): waits until the client is released; 0.");
    BindClientCommon(trader);
    BindTraderOperations(trader);

    py::class_<MdClient> md(m, "MdApi", "The market-data library: one CQuorlVextMdApi and its event queue.");
    md.def(py::init([](const std::vector<std::string>& fronts, std::size_t capacity, double overflowWait) {
               auto c = std::make_unique<MdClient>(capacity, overflowWait, kMdEvents);
               c->api = CQuorlVextMdApi::CreateVextMdApi();
               c->api->RegisterSpi(&c->adapter);
               for (const std::string& f : fronts) {
                   std::string copy = f;
                   c->api->RegisterFront(&copy[0]);
               }
               return c;
           }),
           py::arg("fronts"), py::arg("queue_size"), py::arg("overflow_wait"))
        .def("init", [](MdClient& self) {
            py::gil_scoped_release unlocked;
            self.Use().api->Init();
        })
        .def("join", [](MdClient& self) {
            // The market-data library's Join returns at once.
            py::gil_scoped_release unlocked;
            std::shared_lock<std::shared_timed_mutex> lock(self.apiLock);
            return self.api ? self.api->Join() : 0;
        }, "Join (slot 2): returns at once; 0.");
    BindClientCommon(md);
    BindMdOperations(md);

#ifdef QUORL_WITH_BUS
    py::class_<BusClient> bus(m, "BusApi", "Quotes and trading-flow events from NATS JetStream, as the libraries push them.");
    bus.def(py::init([](const std::string& servers, const std::vector<std::string>& subjects, int start, long long startNs,
                        std::size_t capacity, double overflowWait) {
                quorl::bus::SubscriberOptions o;
                o.servers = servers;
                o.subjects = subjects;
                o.start = static_cast<quorl::bus::Start>(start);
                o.start_time_ns = startNs;
                return std::make_unique<BusClient>(std::move(o), capacity, overflowWait);
            }),
            py::arg("servers"), py::arg("subjects"), py::arg("start"), py::arg("start_time_ns"), py::arg("queue_size"),
            py::arg("overflow_wait"))
        .def("start", &BusClient::Start, "Connects and subscribes; RuntimeError with the reason when it cannot.")
        .def("next_event", &BusClient::Next, py::arg("timeout") = -1.0,
             "The next event, waiting at most timeout seconds (forever when negative); None when none came or the client "
             "is released.")
        .def("release", &BusClient::Release, "Unsubscribes and disconnects; no event is queued after.")
        .def("_hold", [](BusClient& self) { return self.queue.Hold(); })
        .def("_unhold", [](BusClient& self) { self.queue.Unhold(); })
        .def_property_readonly("dropped", [](BusClient& self) { return self.queue.Dropped(); },
                               "Events dropped because the queue stayed full for the overflow wait.")
        .def_property_readonly("pending", [](BusClient& self) { return self.queue.Size(); },
                               "Events waiting in the queue or held back.")
        .def_property_readonly("duplicates", [](BusClient& self) {
            std::lock_guard<std::mutex> lock(self.subscriberLock);
            return self.subscriber ? self.subscriber->counters().duplicates : 0;
        }, "Messages skipped as already delivered.")
        .def_property_readonly("undecodable", [](BusClient& self) {
            std::lock_guard<std::mutex> lock(self.subscriberLock);
            return self.subscriber ? self.subscriber->counters().undecodable : 0;
        }, "Messages skipped as unreadable.")
        .def_property_readonly("released", [](BusClient& self) {
            std::lock_guard<std::mutex> lock(self.subscriberLock);
            return !self.subscriber;
        });
#endif

    // The embedded simulator. It is destroyed without the GIL: stopping it
    // waits for its threads, and one of them may be running Python code
    // (a hook on its state file) that needs the GIL to finish.
    struct StopWithoutGil {
        void operator()(quorl_sim::EmbeddedSimulator* s) const {
            py::gil_scoped_release unlocked;
            delete s;
        }
    };
    using SimulatorHolder = std::unique_ptr<quorl_sim::EmbeddedSimulator, StopWithoutGil>;
    py::class_<quorl_sim::EmbeddedSimulator, SimulatorHolder> sim(m, "EmbeddedSimulator",
                                                                  "quorl-sim inside this process, on free ports.");
    sim.def(py::init([](double quoteRate, unsigned int seed, unsigned short heartbeat, const std::string& tradingDay,
                        const std::string& accounts, const std::string& reference, const std::string& state,
                        unsigned long long maxUnsent, const std::string& replay, double replaySpeed) {
                quorl_sim::SimulatorOptions o;
                o.quoteRate = quoteRate;
                o.seed = seed;
                o.heartbeat = heartbeat;
                o.tradingDay = tradingDay;
                o.accounts = accounts;
                o.reference = reference;
                o.state = state;
                o.maxUnsent = maxUnsent;
                o.replay = replay;
                o.replaySpeed = replaySpeed;
                py::gil_scoped_release unlocked;
                return SimulatorHolder(new quorl_sim::EmbeddedSimulator(o));
            }),
            py::arg("quote_rate"), py::arg("seed"), py::arg("heartbeat"), py::arg("trading_day"), py::arg("accounts"),
            py::arg("reference"), py::arg("state"), py::arg("max_unsent"), py::arg("replay"), py::arg("replay_speed"))
        .def_property_readonly("trade_front", &quorl_sim::EmbeddedSimulator::TradeFront)
        .def_property_readonly("md_front", &quorl_sim::EmbeddedSimulator::MdFront)
        .def("set_faults",
             [](quorl_sim::EmbeddedSimulator& s, unsigned int dropAfter, bool silent, unsigned int oversizeAfter,
                bool splitFrames, unsigned int delayMs) {
                 quorl_sim::SimulatorFaults f;
                 f.dropAfter = dropAfter;
                 f.silent = silent;
                 f.oversizeAfter = oversizeAfter;
                 f.splitFrames = splitFrames;
                 f.delayMs = delayMs;
                 py::gil_scoped_release unlocked;
                 s.SetFaults(f);
             },
             py::arg("drop_after") = 0, py::arg("silent") = false, py::arg("oversize_after") = 0,
             py::arg("split_frames") = false, py::arg("delay_ms") = 0)
        .def("drop_sessions", &quorl_sim::EmbeddedSimulator::DropSessions, py::call_guard<py::gil_scoped_release>())
        .def("set_price", &quorl_sim::EmbeddedSimulator::SetPrice, py::arg("instrument"), py::arg("price"),
             py::arg("level_qty") = 0, py::call_guard<py::gil_scoped_release>())
        .def("set_quote_rate", &quorl_sim::EmbeddedSimulator::SetQuoteRate, py::arg("per_second"),
             py::call_guard<py::gil_scoped_release>())
        .def("publish_market_status", [](quorl_sim::EmbeddedSimulator& s, const std::string& exchange, const std::string& status) {
                 if (status.size() != 1) throw py::value_error("status: one character");
                 py::gil_scoped_release unlocked;
                 s.PublishMarketStatus(exchange, status[0]);
             })
        .def("session_count", &quorl_sim::EmbeddedSimulator::SessionCount, py::call_guard<py::gil_scoped_release>())
        .def("set_market_open", &quorl_sim::EmbeddedSimulator::SetMarketOpen, py::arg("exchange"), py::arg("open"),
             py::call_guard<py::gil_scoped_release>())
        .def("roll_day", &quorl_sim::EmbeddedSimulator::RollDay, py::arg("day") = "", py::call_guard<py::gil_scoped_release>())
        // Waits for the simulator's loop: without the GIL, like every control.
        .def_property_readonly("trading_day", py::cpp_function(&quorl_sim::EmbeddedSimulator::TradingDay,
                                                               py::call_guard<py::gil_scoped_release>()));
    m.attr("QUOTES_AS_FAST_AS_POSSIBLE") = quorl_sim::kQuotesAsFastAsPossible;
    m.def("native_quote_rate", &NativeQuoteRate, py::arg("front"), py::arg("user"), py::arg("password"), py::arg("codes"),
          py::arg("seconds"), "Quotes per second received by a C++ consumer of the market-data library (for benchmarks).");
}
