// The Python module _quorl: the public records, both libraries' clients
// with their events, and the embedded simulator. Records, callbacks and
// operations are generated from the public headers (QuorlBinding.inc).
//
// Threads: the libraries' threads never touch Python. A callback copies
// what it was given into the client's event queue (a mutex and a condition
// variable, no GIL) and returns; Python takes events from the queue with
// the GIL released while it waits. A full queue holds the library's thread
// for at most the client's overflow wait, then the event is dropped and
// counted.

#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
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

#include "EmbeddedSimulator.h"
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
class EventQueue {
public:
    EventQueue(std::size_t capacity, std::chrono::milliseconds wait) : m_nCapacity(capacity ? capacity : 1), m_Wait(wait) {}
    void Push(Event&& e) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (m_Events.size() >= m_nCapacity &&
            !m_Room.wait_for(lock, m_Wait, [this] { return m_bClosed || m_Events.size() < m_nCapacity; })) {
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
    // Waits at most `timeout` (forever when negative); false when none came.
    bool Pop(Event& out, double timeout) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        auto ready = [this] { return !m_Events.empty() || m_bClosed; };
        if (timeout < 0)
            m_Ready.wait(lock, ready);
        else
            m_Ready.wait_for(lock, std::chrono::duration<double>(timeout), ready);
        if (m_Events.empty()) return false;
        out = std::move(m_Events.front());
        m_Events.pop_front();
        m_Room.notify_one();
        return true;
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
        return m_Events.size();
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
    bool m_bClosed = false;
};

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
    }
    py::object Next(double timeout) {
        Event e;
        bool got;
        {
            py::gil_scoped_release unlocked;
            got = queue.Pop(e, timeout);
        }
        if (!got) return py::none();
        return EventObject(std::move(e), names);
    }
    Api* api = nullptr;
    std::shared_timed_mutex apiLock;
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
        .def_property_readonly("dropped", [](C& self) { return self.queue.Dropped(); },
                               "Events dropped because the queue stayed full for the overflow wait.")
        .def_property_readonly("pending", [](C& self) { return self.queue.Size(); }, "Events waiting in the queue.")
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
        });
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
        });
    BindClientCommon(md);
    BindMdOperations(md);

    // The embedded simulator.
    py::class_<quorl_sim::EmbeddedSimulator> sim(m, "EmbeddedSimulator", "quorl-sim inside this process, on free ports.");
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
                return std::make_unique<quorl_sim::EmbeddedSimulator>(o);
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
