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
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <atomic>
#include <string>
#include <vector>

#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <unordered_map>
#include <unordered_set>

#include <mirelquorl/QuorlVextStatus.h>
#include <mirelquorl/simulator.hpp>
#ifdef QUORL_WITH_BUS
#include <mirelquorl/bus.hpp>
#endif
#include "QuorlVextMdApi.h"
#include "QuorlVextTraderApi.h"
#include "QuorlVextVersion.h"

namespace py = pybind11;
using namespace zub_mirel;

namespace {

// ------------------------------------------------------------------ texts

// A fixed text field as str: up to its first NUL, decoded from GBK (bytes
// that are not GBK are replaced rather than lost in an exception).
py::str TextOut(const char* field, std::size_t size) {
    if (!field) return py::str("");
    const std::size_t n = strnlen(field, size);
    // Codes, numbers and names are mostly ASCII, which GBK leaves as it is:
    // those skip the codec.
    bool ascii = true;
    for (std::size_t i = 0; i < n && ascii; ++i) ascii = static_cast<unsigned char>(field[i]) < 0x80;
    PyObject* s = ascii ? PyUnicode_FromStringAndSize(field, static_cast<Py_ssize_t>(n))
                        : PyUnicode_Decode(field, static_cast<Py_ssize_t>(n), "gbk", "replace");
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

// A record's fields by name, in their order: what InputOrder(**d) takes back.
py::dict RecordDict(const py::object& o) {
    py::dict out;
    for (const auto& f : o.attr("fields")) out[f] = o.attr(f);
    return out;
}

// A record's state for pickle and copy: its bytes as they are, so that a
// copy is equal to its original even where a text is not valid GBK.
template <class Record>
py::bytes RecordState(const Record& r) {
    return py::bytes(reinterpret_cast<const char*>(&r), sizeof r);
}

// What pickle takes for a record: its class, no arguments, its state.
py::tuple RecordReduce(const py::object& o) {
    return py::make_tuple(py::type::of(o), py::tuple(), o.attr("__getstate__")());
}

template <class Record>
Record RecordFromState(const py::bytes& state) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(state.ptr(), &data, &size) != 0) throw py::error_already_set();
    if (static_cast<std::size_t>(size) != sizeof(Record))
        throw py::value_error("a record's state of " + std::to_string(size) + " bytes, the record has " +
                              std::to_string(sizeof(Record)));
    Record r;
    std::memcpy(&r, data, sizeof r);
    return r;
}

// Where each field of a record lies: (name, kind, offset, size), kind 'S'
// for a text or a code, 'i' for an int, 'd' for a double. The columns of
// a numpy array of records are made from it.
struct FieldPlace {
    const char* name;
    char kind;
    std::size_t offset, size;
};

py::list FieldLayout(std::initializer_list<FieldPlace> places) {
    py::list out;
    for (const FieldPlace& p : places) out.append(py::make_tuple(p.name, std::string(1, p.kind), p.offset, p.size));
    return out;
}

// Instrument codes as the subscriptions carry them: each a str (or bytes,
// taken as GBK) of at most the 15 bytes a subscription sends, so that no
// code is cut into another instrument's.
std::vector<std::string> InstrumentCodes(const py::iterable& codes) {
    std::vector<std::string> out;
    for (const py::handle& c : codes) {
        char field[16];
        TextIn(field, sizeof field, py::reinterpret_borrow<py::object>(c), "instrument code");
        out.emplace_back(field);
    }
    return out;
}

template <class F>
int CallWithCodes(const std::vector<std::string>& codes, F call) {
    std::vector<std::string> copies = codes;
    std::vector<char*> pointers;
    for (std::string& c : copies) pointers.push_back(&c[0]);
    // An empty list is no code to send, not a null array.
    char* none[1] = {nullptr};
    return call(pointers.empty() ? none : pointers.data(), static_cast<int>(pointers.size()));
}

// ----------------------------------------------------------------- events

// Record buffers go back to a shared free list when their event ends, and
// the library's thread takes the next one there: a buffer made by malloc on
// the library's thread and freed on the application's goes back to another
// thread's arena, under that arena's lock, many times a quote's own cost.
class RecordBuffers {
public:
    static std::vector<char> Take() {
        Pool& p = Get();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.free.empty()) return {};
        std::vector<char> out = std::move(p.free.back());
        p.free.pop_back();
        return out;
    }
    static void Give(std::vector<char>&& buffer) {
        if (buffer.capacity() == 0) return;
        Pool& p = Get();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.free.size() < kKept) p.free.push_back(std::move(buffer));
    }

private:
    static constexpr std::size_t kKept = 4096;  // at most this many kept free (~2 MiB of quotes)
    struct Pool {
        std::mutex mutex;
        std::vector<std::vector<char>> free;
    };
    // Never destroyed: events may end after the module's statics.
    static Pool& Get() {
        static Pool* pool = new Pool();
        return *pool;
    }
};

struct Event {
    Event() = default;
    Event(Event&&) = default;
    Event& operator=(Event&&) = default;
    ~Event() { RecordBuffers::Give(std::move(record)); }
    // The record's bytes, in a buffer from the free list.
    void SetRecord(const void* bytes, std::size_t size) {
        if (record.capacity() < size) record = RecordBuffers::Take();
        const char* b = static_cast<const char*>(bytes);
        record.assign(b, b + size);
    }
    int slot = -1;
    int type = -1;  // record index, -1 for none
    std::vector<char> record;
    bool hasInfo = false;
    CQuorlVextRspInfoField info{};
    int requestID = 0;
    bool last = false;
    int reason = 0;
    int replayed = -1;     // pushed before: 1, not: 0, not yet looked at: -1
    long long recvNs = 0;  // CLOCK_REALTIME when the library's callback queued it
    std::string text;      // on_link_down: the library's reason ("peer closed", "heartbeat timeout"...)
};

inline long long RealtimeNs() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct EventName {
    int slot;
    const char* name;
    const char* method;
    const char* args;  // the event attributes the callback method takes, in order
};

// Bounded: a library thread waits at most `wait` for room, then the event
// is dropped and counted. Closing wakes every waiter; nothing waits after.
// Events that the application took and holds back (wait() keeps those it
// skips for later), and those taken out in a batch and not yet handed to
// it, count against the same capacity.
class EventQueue {
public:
    enum class Popped { Event, Timeout, Closed };
    EventQueue(std::size_t capacity, std::chrono::milliseconds wait) : m_nCapacity(capacity), m_Wait(wait) {
        if (capacity < 1) throw py::value_error("queue_size: at least 1 event");
    }
    ~EventQueue() {
        if (m_nWakeFd >= 0) close(m_nWakeFd);
    }
    // Quotes of `slot` replace the one of the same instrument (the text at
    // keyOffset, keySize bytes) still waiting, in its place. Before any Push.
    void Conflate(int slot, std::size_t keyOffset, std::size_t keySize) {
        m_nConflateSlot = slot;
        m_nKeyOffset = keyOffset;
        m_nKeySize = keySize;
    }
    void Push(Event&& e) {
        e.recvNs = RealtimeNs();
        std::unique_lock<std::mutex> lock(m_Mutex);
        std::string key;
        if (ConflationKey(e, key)) {
            auto it = m_Waiting.find(key);
            if (it != m_Waiting.end()) {
                *it->second = std::move(e);  // the newest in the older one's place
                ++m_nConflated;
                return;
            }
        }
        if (Used() >= m_nCapacity && !m_Room.wait_for(lock, m_Wait, [this] { return m_bClosed || Used() < m_nCapacity; })) {
            ++m_nDropped;
            return;
        }
        if (m_bClosed) {
            ++m_nDropped;
            return;
        }
        m_Events.push_back(std::move(e));
        // A deque keeps its elements in place when it grows at either end.
        if (!key.empty()) m_Waiting[key] = &m_Events.back();
        m_Ready.notify_one();
        Wake();
    }
    // Waits at most `timeout` for an event.
    template <class Duration>
    Popped Pop(Event& out, Duration timeout) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Ready.wait_for(lock, timeout, [this] { return !m_Events.empty() || m_bClosed; });
        if (m_Events.empty()) return m_bClosed ? Popped::Closed : Popped::Timeout;
        PopFront(out);
        m_Room.notify_one();
        return Popped::Event;
    }
    // Waits at most `timeout` for events, then moves up to `max` of them to
    // `out` under one lock. They still count against the capacity until
    // Handed says they reached the application.
    template <class Duration>
    Popped PopMany(std::deque<Event>& out, std::size_t max, Duration timeout) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (timeout > Duration::zero())
            m_Ready.wait_for(lock, timeout, [this] { return !m_Events.empty() || m_bClosed; });
        if (m_Events.empty()) {
            Unwake();
            return m_bClosed ? Popped::Closed : Popped::Timeout;
        }
        for (std::size_t n = 0; n < max && !m_Events.empty(); ++n) {
            out.emplace_back();
            PopFront(out.back());
            ++m_nBatched;
        }
        if (m_Events.empty()) Unwake();
        return Popped::Event;
    }
    // `n` events of a batch were handed to the application: their places are
    // free. A library thread waiting for room is woken once the batch is
    // handed out (or several places at a time), not for each event, which
    // would wake it per event while the queue is full; unwoken, it still
    // finds the room when its overflow wait ends.
    void Handed(std::size_t n) {
        if (n == 0) return;
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_nBatched -= std::min(n, m_nBatched);
        if (m_nBatched == 0 || n > 1) m_Room.notify_all();
    }
    // `n` events handed out came back into the batch (an iteration that
    // stopped early) and count again. Beyond the capacity, the newest
    // waiting events are dropped, as when the queue is full; what is still
    // over is for the batch to drop from its end (DropBatched). How many.
    std::size_t Returned(std::size_t n) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_nBatched += n;
        while (Used() > m_nCapacity && !m_Events.empty()) {
            ForgetWaiting(m_Events.back());
            m_Events.pop_back();
            ++m_nDropped;
        }
        if (m_Events.empty()) Unwake();
        return Used() > m_nCapacity ? Used() - m_nCapacity : 0;
    }
    // An event at the end of the batch was dropped.
    void DropBatched() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_nBatched) --m_nBatched;
        ++m_nDropped;
    }
    // A file descriptor readable while events wait (or once closed), for an
    // event loop; made on first use.
    int WakeFd() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_nWakeFd < 0) {
            m_nWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            if (m_nWakeFd < 0) throw py::error_already_set();
            if (!m_Events.empty() || m_bClosed) Wake();
        }
        return m_nWakeFd;
    }
    std::size_t Conflated() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_nConflated;
    }
    bool Conflating() const { return m_nConflateSlot >= 0; }
    // Whether e is a quote a newer one of its instrument follows in the
    // queue; if so it is counted as replaced, for the caller to pass over.
    bool Superseded(const Event& e) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::string key;
        if (!ConflationKey(e, key) || !m_Waiting.count(key)) return false;
        ++m_nConflated;
        return true;
    }
    // Counts a quote the application's side replaced by a newer one.
    void NoteConflated() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_nConflated;
    }
    // The instrument a conflated quote is kept by; empty for other events.
    std::string KeyOf(const Event& e) const {
        std::string key;
        ConflationKey(e, key);
        return key;
    }
    // The receive time of the oldest event waiting; 0 for none.
    long long OldestNs() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        long long oldest = m_Events.empty() ? 0 : m_Events.front().recvNs;
        for (const auto& w : m_Waiting)
            if (!oldest || w.second->recvNs < oldest) oldest = w.second->recvNs;
        return oldest;
    }
    // Room for one more held-back event, leaving the library at least one
    // place so that what the application waits for can still come; false
    // (and the event counted as dropped) when there is none.
    bool Hold() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (Used() + 1 < m_nCapacity) {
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
        Wake();
        m_Ready.notify_all();
        m_Room.notify_all();
    }
    std::size_t Dropped() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_nDropped;
    }
    // Every event the capacity counts: waiting, in a batch, held back.
    std::size_t Size() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return Used();
    }
    bool Closed() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_bClosed;
    }
    // How many events of `slot` come first in the queue, at most `max`;
    // waits at most `timeout` for the queue to have any event. `otherFirst`,
    // when given, says whether an event of another kind comes first (read
    // under the same lock).
    template <class Duration>
    std::size_t Leading(int slot, std::size_t max, Duration timeout, bool* otherFirst = nullptr) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Ready.wait_for(lock, timeout, [this] { return !m_Events.empty() || m_bClosed; });
        std::size_t n = 0;
        while (n < max && n < m_Events.size() && m_Events[n].slot == slot) ++n;
        if (otherFirst) *otherFirst = !m_Events.empty() && m_Events.front().slot != slot;
        return n;
    }
    // Takes at most `max` events of `slot` from the front of the queue (up to
    // the first of another kind, which stays for Pop), each as one row of
    // `stride` bytes at `out`: its record's `size` bytes, then its receive
    // time. In short runs, so that the library's thread is not held off.
    std::size_t Drain(int slot, std::size_t size, char* out, std::size_t stride, std::size_t max) {
        constexpr std::size_t kRun = 1024;
        std::size_t taken = 0;
        while (taken < max) {
            std::lock_guard<std::mutex> lock(m_Mutex);
            const std::size_t end = std::min(max, taken + kRun);
            const std::size_t before = taken;
            while (taken < end && !m_Events.empty() && m_Events.front().slot == slot) {
                const Event& e = m_Events.front();
                char* row = out + taken * stride;
                if (e.record.size() == size) {
                    std::memcpy(row, e.record.data(), size);
                } else {
                    std::memset(row, 0, size);  // a push without its record
                }
                std::memcpy(row + size, &e.recvNs, sizeof e.recvNs);
                ForgetWaiting(e);
                m_Events.pop_front();
                ++taken;
            }
            if (m_Events.empty()) Unwake();
            if (taken != before) m_Room.notify_all();
            if (taken != end) break;  // the queue is empty or another kind of event comes first
        }
        return taken;
    }

private:
    std::size_t Used() const { return m_Events.size() + m_nBatched + m_nHeld; }
    bool ConflationKey(const Event& e, std::string& key) const {
        if (e.slot != m_nConflateSlot || e.record.size() < m_nKeyOffset + m_nKeySize) return false;
        const char* k = e.record.data() + m_nKeyOffset;
        key.assign(k, strnlen(k, m_nKeySize));
        return !key.empty();
    }
    // A conflated quote about to leave the queue stops being the one waiting
    // for its instrument.
    void ForgetWaiting(const Event& e) {
        if (m_Waiting.empty()) return;
        std::string key;
        if (ConflationKey(e, key)) {
            auto it = m_Waiting.find(key);
            if (it != m_Waiting.end() && it->second == &e) m_Waiting.erase(it);
        }
    }
    // Moves the first event out.
    void PopFront(Event& out) {
        ForgetWaiting(m_Events.front());
        out = std::move(m_Events.front());
        m_Events.pop_front();
    }
    // The descriptor is written once per wake-up, not once per event.
    void Wake() {
        if (m_nWakeFd < 0 || m_bWoken) return;
        const std::uint64_t one = 1;
        if (write(m_nWakeFd, &one, sizeof one) == sizeof one) m_bWoken = true;
    }
    void Unwake() {
        if (m_nWakeFd < 0 || !m_bWoken || m_bClosed) return;
        std::uint64_t count;
        if (read(m_nWakeFd, &count, sizeof count) == sizeof count || errno == EAGAIN) m_bWoken = false;
    }

    std::mutex m_Mutex;
    std::condition_variable m_Ready, m_Room;
    int m_nWakeFd = -1;
    bool m_bWoken = false;
    int m_nConflateSlot = -1;
    std::size_t m_nKeyOffset = 0, m_nKeySize = 0;
    std::unordered_map<std::string, Event*> m_Waiting;  // the quote waiting for each instrument, when conflating
    std::size_t m_nConflated = 0;
    std::deque<Event> m_Events;
    const std::size_t m_nCapacity;
    const std::chrono::milliseconds m_Wait;
    std::size_t m_nDropped = 0;
    std::size_t m_nHeld = 0;
    std::size_t m_nBatched = 0;  // taken out by PopMany, not yet handed to the application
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

// What a session needs again after each connection: the login (with the
// client's credentials, when auto_login is on) and, for market data, the
// subscriptions. Touched at connections and logins only, never per package.
struct SessionCare {
    std::mutex mutex;
    bool autoLogin = false;
    CQuorlVextReqUserLoginField login{};
    std::vector<std::string> codes;  // market data: the instruments subscribed
};

// The library's reason for the session's end, read while the callback runs
// (the library notes it before calling back).
template <class Api>
std::string DisconnectText(Api* api) {
    quorl_session_state state;
    std::memset(&state, 0, sizeof state);
    int rc;
    if constexpr (std::is_same<Api, CQuorlVextTraderApi>::value)
        rc = quorl_trader_session_state(api, &state, sizeof state);
    else
        rc = quorl_md_session_state(api, &state, sizeof state);
    return rc == 0 ? std::string(state.last_disconnect, strnlen(state.last_disconnect, sizeof state.last_disconnect)) : std::string();
}

// A library's adapter that also looks after its session: logs in again at
// each connection when asked (auto_login), and gives the library's reason
// with a loss.
template <class Adapter, class Api>
class SessionAdapter : public Adapter {
public:
    explicit SessionAdapter(EventQueue& q) : Adapter(q), m_Queue(q) {}
    void OnLinkUp() override {
        Adapter::OnLinkUp();
        std::lock_guard<std::mutex> lock(care.mutex);
        if (care.autoLogin && *api) (*api)->ReqUserLogin(&care.login, 0);
    }
    void OnLinkDown(int reason) override {
        Event e;
        e.slot = 1;
        e.reason = reason;
        if (*api) e.text = DisconnectText(*api);
        m_Queue.Push(std::move(e));
    }
    Api* const* api = nullptr;
    SessionCare care;

private:
    EventQueue& m_Queue;
};

// Trading: the session of the last login, to tell this session's orders
// from those of earlier sessions in the flows (FrontID and SessionID).
class SessionTraderAdapter : public SessionAdapter<TraderAdapter, CQuorlVextTraderApi> {
public:
    using SessionAdapter::SessionAdapter;
    void OnReplyUserLogin(CQuorlVextRspUserLoginField* login, CQuorlVextRspInfoField* info, int requestID, bool last) override {
        // Noted before the reply is queued: whoever takes the reply sees the session.
        if (login && !(info && info->RspNo != 0)) {
            std::lock_guard<std::mutex> lock(care.mutex);
            hasSession = true;
            frontID = login->FrontID;
            sessionID = login->SessionID;
        }
        TraderAdapter::OnReplyUserLogin(login, info, requestID, last);
    }
    // Under care.mutex.
    bool hasSession = false;
    int frontID = 0, sessionID = 0;
};

// Market data: the subscriptions are renewed after each login too.
class SessionMdAdapter : public SessionAdapter<MdAdapter, CQuorlVextMdApi> {
public:
    using SessionAdapter::SessionAdapter;
    void OnReplyUserLogin(CQuorlVextRspUserLoginField* login, CQuorlVextRspInfoField* info, int requestID, bool last) override {
        MdAdapter::OnReplyUserLogin(login, info, requestID, last);
        if (info && info->RspNo != 0) return;
        std::lock_guard<std::mutex> lock(care.mutex);
        if (!care.autoLogin || care.codes.empty() || !*api) return;
        CallWithCodes(care.codes, [this](char** p, int n) { return (*api)->SubscribeMarketData(p, n); });
    }
};

// An event as Python sees it: the callback's name and method name, and its
// arguments. The record becomes a Python object when it is first asked for.
struct PyEvent {
    Event event;
    const EventName* name = nullptr;
    bool replayed = false;  // copied from the event when made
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

// The names of a library's events by slot, for a lookup per event.
template <std::size_t N>
const EventName* NameOf(int slot, const EventName (&names)[N]) {
    static const std::vector<const EventName*> bySlot = [&names] {
        std::vector<const EventName*> v;
        for (const EventName& n : names) {
            if (n.slot < 0) continue;
            if (static_cast<std::size_t>(n.slot) >= v.size()) v.resize(static_cast<std::size_t>(n.slot) + 1, nullptr);
            v[static_cast<std::size_t>(n.slot)] = &n;
        }
        return v;
    }();
    return slot >= 0 && static_cast<std::size_t>(slot) < bySlot.size() ? bySlot[static_cast<std::size_t>(slot)] : nullptr;
}

const EventName* TraderEventName(int slot) { return NameOf(slot, kTraderEvents); }
const EventName* MdEventName(int slot) { return NameOf(slot, kMdEvents); }
using EventNameOf = const EventName* (*)(int slot);

py::object EventObject(Event&& e, EventNameOf nameOf, bool replayed = false) {
    PyEvent out;
    out.event = std::move(e);
    out.name = nameOf(out.event.slot);
    out.replayed = replayed;
    return py::cast(std::move(out));
}

// What identifies a pushed order state or trade, so that one pushed again
// (the flows replayed from the start for a new session) is recognised.
std::string Text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }
#define QUORL_KEY_TEXT(r, f) Text(r.f, sizeof r.f)
bool PushKey(const Event& e, std::string& key) {
    if (e.type == -1) return false;
    if (e.slot == 72 && e.record.size() == sizeof(CQuorlVextOrderField)) {
        CQuorlVextOrderField o;
        std::memcpy(&o, e.record.data(), sizeof o);
        key = "O|" + QUORL_KEY_TEXT(o, ExchangeID) + "|" + QUORL_KEY_TEXT(o, OrderSysID) + "|" + std::to_string(o.FrontID) + "|" +
              std::to_string(o.SessionID) + "|" + QUORL_KEY_TEXT(o, OrderRef) + "|" + std::string(1, o.OrderSubmitStatus) +
              std::string(1, o.OrderStatus) + "|" + std::to_string(o.QtyTraded) + "|" + std::to_string(o.QtyLeft);
        return true;
    }
    if (e.slot == 73 && e.record.size() == sizeof(CQuorlVextTradeField)) {
        CQuorlVextTradeField t;
        std::memcpy(&t, e.record.data(), sizeof t);
        key = "T|" + QUORL_KEY_TEXT(t, ExchangeID) + "|" + QUORL_KEY_TEXT(t, MatchID) + "|" + std::string(1, t.Direction) + "|" +
              QUORL_KEY_TEXT(t, OrderSysID);
        return true;
    }
    return false;
}
#undef QUORL_KEY_TEXT

// The order states and trades a client has been given; clients may share one
// so that a new client knows what an earlier one already counted. Used with
// the GIL held.
struct SeenPushes {
    std::unordered_set<std::string> keys;
    // True when `e` was seen before; remembers it otherwise.
    bool Replayed(const Event& e) {
        std::string key;
        return PushKey(e, key) && !keys.insert(std::move(key)).second;
    }
};

// An event's name or method as an interned Python string, made once per
// name (the names are the static tables' own texts): read per event, so
// not made per event. Used with the GIL held.
py::object Interned(const char* text) {
    static auto* made = new std::unordered_map<const char*, PyObject*>();
    auto it = made->find(text);
    if (it == made->end()) {
        PyObject* s = PyUnicode_InternFromString(text);
        if (s == nullptr) throw py::error_already_set();
        it = made->emplace(text, s).first;
    }
    return py::reinterpret_borrow<py::object>(it->second);
}

void BindEvent(py::module_& m) {
    py::class_<PyEvent>(m, "Event", "A callback of a library: its name and method, and what it was given.")
        .def_property_readonly("name", [](const PyEvent& e) { return Interned(e.name ? e.name->name : ""); })
        .def_property_readonly("method", [](const PyEvent& e) { return Interned(e.name ? e.name->method : ""); })
        .def_property_readonly("args", &PyEvent::Args, "The attributes the callback method takes, in order.")
        .def_property_readonly("slot", [](const PyEvent& e) { return e.event.slot; })
        .def_property_readonly("record", &PyEvent::Record)
        .def_property_readonly("info", &PyEvent::Info)
        .def_property_readonly("request_id", [](const PyEvent& e) { return e.event.requestID; })
        .def_property_readonly("last", [](const PyEvent& e) { return e.event.last; })
        .def_property_readonly("reason", [](const PyEvent& e) { return e.event.reason; })
        .def_property_readonly("reason_text", [](const PyEvent& e) { return e.event.text; },
                               "on_link_down: why the session ended, as the library's log gives it (\"peer closed\", "
                               "\"heartbeat timeout\"...); \"\" for other events.")
        .def_property_readonly("recv_ns", [](const PyEvent& e) { return e.event.recvNs; },
                               "When the library's callback queued the event: CLOCK_REALTIME nanoseconds (time.time_ns()).")
        .def_property_readonly("replayed", [](const PyEvent& e) { return e.replayed; },
                               "A pushed order state or trade the client (or one sharing its seen=) was given before.")
        .def_property_readonly("_record_bytes", [](const PyEvent& e) -> py::object {
            if (e.event.record.empty()) return py::none();
            return py::bytes(e.event.record.data(), e.event.record.size());
        })
        .def("__repr__", &PyEvent::Repr);
}

// ---------------------------------------------------------------- clients

// A client's queue and the batch taken from it, handed to Python one event
// or a batch at a time: what every client of the module shares.
// How long the library's thread waits for room in a full queue. A finite
// number of seconds: a thread that waited without end would stall the session.
inline std::chrono::milliseconds OverflowWait(double seconds) {
    if (!(seconds >= 0) || seconds > 3600) throw py::value_error("overflow_wait: must be from 0 to 3600 seconds");
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

struct EventStream {
    EventStream(std::size_t capacity, double overflowWait, EventNameOf nameOf)
        : queue(capacity, OverflowWait(overflowWait)), nameOf(nameOf) {}
    // Events are taken from the queue in batches, under one lock, into
    // `taken` (touched only with the GIL held), and handed out from there.
    static constexpr std::size_t kBatch = 256;
    py::object Take() {
        Event& e = taken.front();
        if (e.replayed < 0) e.replayed = seen && seen->Replayed(e) ? 1 : 0;
        py::object out = EventObject(std::move(e), nameOf, e.replayed > 0);
        taken.pop_front();
        return out;
    }
    // A conflating queue is taken from an event at a time: a quote taken
    // ahead into the batch would no longer be replaced by a newer one.
    std::size_t Batch() const { return queue.Conflating() ? 1 : kBatch; }
    py::object Next(double timeout) {
        if (taken.empty()) {
            // What is there already is taken without letting the GIL go.
            EventQueue::Popped popped = queue.PopMany(taken, Batch(), std::chrono::seconds(0));
            if (popped == EventQueue::Popped::Timeout && timeout != 0) {
                // Filled without the GIL, so into a batch of this call's own; `taken` is the GIL's.
                std::deque<Event> batch;
                WaitInterruptibly(timeout, [&](std::chrono::steady_clock::duration slice) {
                    popped = queue.PopMany(batch, Batch(), slice);
                    return popped != EventQueue::Popped::Timeout;
                });
                for (Event& e : batch) taken.push_back(std::move(e));
            }
            if (taken.empty()) return py::none();
        }
        py::object out = Take();
        queue.Handed(1);
        return out;
    }
    // Up to maxN events already waiting, without waiting; [] for none.
    py::list NextMany(std::size_t maxN) {
        if (taken.size() < maxN) queue.PopMany(taken, std::max(Batch(), maxN - taken.size()), std::chrono::seconds(0));
        const std::size_t n = std::min(maxN, taken.size());
        py::list out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = Take();
        queue.Handed(n);
        return out;
    }
    // Events handed out but not used (an iteration that stopped early) go
    // back in front, in their order, within the queue's capacity: beyond it
    // the newest events are dropped.
    void Unget(const py::list& events) {
        for (std::size_t i = events.size(); i-- > 0;) {
            PyEvent& e = events[i].cast<PyEvent&>();
            taken.push_front(std::move(e.event));
        }
        for (std::size_t over = queue.Returned(events.size()); over > 0 && !taken.empty(); --over) {
            taken.pop_back();
            queue.DropBatched();
        }
    }
    double Lag() {
        long long oldest = queue.OldestNs();
        if (!taken.empty() && (!oldest || taken.front().recvNs < oldest)) oldest = taken.front().recvNs;
        return oldest ? std::max(0.0, static_cast<double>(RealtimeNs() - oldest) / 1e9) : 0.0;
    }
    std::deque<Event> taken;
    std::shared_ptr<SeenPushes> seen;
    EventQueue queue;
    const EventNameOf nameOf;
};

template <class Api, class Adapter>
struct Client : EventStream {
    Client(std::size_t capacity, double overflowWait, EventNameOf nameOf)
        : EventStream(capacity, overflowWait, nameOf), adapter(queue) {
        adapter.api = &api;
    }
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
    Api* api = nullptr;
    std::shared_timed_mutex apiLock;
    std::mutex releaseMutex;
    std::condition_variable releaseDone;
    bool released = false;
    Adapter adapter;
};

using TraderClient = Client<CQuorlVextTraderApi, SessionTraderAdapter>;
using MdClient = Client<CQuorlVextMdApi, SessionMdAdapter>;

// The event stream's side of a client class: taking events, the queue's
// descriptor and gauges.
template <class C>
void BindEventStream(py::class_<C>& c) {
    c.def("next_event", &C::Next, py::arg("timeout") = -1.0,
          "The next event, waiting at most timeout seconds (forever when negative); None when none came or the client is "
          "released.")
        .def("next_events", &C::NextMany, py::arg("max_n"),
             "Up to max_n events already waiting, without waiting; [] for none.")
        .def("_unget", &C::Unget, "Events handed out but not used go back in front of the queue, in their order.")
        .def_property_readonly("wakeup_fd", [](C& self) { return self.queue.WakeFd(); },
                               "A file descriptor readable while events wait or once released (for loop.add_reader).")
        .def_property_readonly("_closed", [](C& self) { return self.queue.Closed(); })
        .def_property_readonly("conflated", [](C& self) { return self.queue.Conflated(); },
                               "Quotes replaced in the queue by a newer one of the same instrument (conflate=True).")
        .def_property_readonly("lag", &C::Lag, "Seconds since the oldest event waiting was received; 0.0 for none.")
        .def("_superseded", [](C& self, const PyEvent& e) { return self.queue.Superseded(e.event); },
             "Whether the event is a quote that a newer one of its instrument follows in the queue (conflate=True); "
             "if so it counts as replaced.")
        .def("_note_conflated", [](C& self) { self.queue.NoteConflated(); },
             "Counts a held-back quote replaced by a newer one of its instrument.")
        .def("_conflation_key", [](C& self, const PyEvent& e) { return py::bytes(self.queue.KeyOf(e.event)); },
             "The instrument a quote is conflated by (b'' for other events or a client that does not conflate).")
        .def_property_readonly("_conflating", [](C& self) { return self.queue.Conflating(); })
        .def_property_readonly("_batch", [](C& self) { return self.Batch(); },
                               "Events taken from the queue at a time.")
        .def("_hold", [](C& self) { return self.queue.Hold(); },
             "Counts one more event held back by the application against the queue's size; False (and the event "
             "counted as dropped) when there is no room for it.")
        .def("_unhold", [](C& self) { self.queue.Unhold(); }, "A held-back event was handed to the application.")
        .def_property_readonly("dropped", [](C& self) { return self.queue.Dropped(); },
                               "Events dropped because the queue stayed full for the overflow wait, or because there was no room to "
                               "hold them back.")
        .def_property_readonly("pending", [](C& self) { return self.queue.Size(); },
                               "Events waiting in the queue or held back: at most queue_size.");
}

// A library client: the event stream, the session's care and the release.
template <class C>
void BindClientCommon(py::class_<C>& c) {
    BindEventStream(c);
    // Objects, each checked by its name: pybind11's own refusal of an
    // argument of another type would show them all, the password too.
    c.def("_set_auto_login", [](C& self, const py::object& broker, const py::object& user, const py::object& password) {
                 CQuorlVextReqUserLoginField l;
                 std::memset(&l, 0, sizeof l);
                 TextIn(l.BrokerID, sizeof l.BrokerID, broker, "broker");
                 TextIn(l.UserID, sizeof l.UserID, user, "user");
                 // The back end takes 20 bytes: a longer password's login would
                 // be refused by the library at each connection, without a word.
                 TextIn(l.InvestorPassword, 21, password, "password");
                 std::lock_guard<std::mutex> lock(self.adapter.care.mutex);
                 self.adapter.care.login = l;
                 self.adapter.care.autoLogin = true;
             })
        .def("_set_subscriptions", [](C& self, const py::iterable& codes) {
                 std::vector<std::string> gbk = InstrumentCodes(codes);
                 std::lock_guard<std::mutex> lock(self.adapter.care.mutex);
                 self.adapter.care.codes = std::move(gbk);
             })
        .def("release", &C::Release, "Stops the library's threads; no event is queued after.")
        .def_property_readonly("released", [](C& self) {
            std::shared_lock<std::shared_timed_mutex> lock(self.apiLock);
            return self.api == nullptr;
        });
}

// Quotes in bulk, for a client whose events include the market-data
// library's quotes: the package's drain() sizes a numpy array with
// _quotes_waiting and fills it with _drain_into, one copy per quote.
template <class C>
void BindQuoteDrain(py::class_<C>& c) {
    static const int quoteSlot = [] {
        for (const EventName& n : kMdEvents)
            if (std::strcmp(n.name, "OnPushDepthMarketData") == 0) return n.slot;
        return -1;
    }();
    c.attr("QUOTE_SLOT") = quoteSlot;
    c.def("_quotes_waiting", [](C& self, std::size_t max, double timeout) {
              // The events already taken from the queue in a batch come first.
              std::size_t inBatch = 0;
              while (inBatch < max && inBatch < self.taken.size() && self.taken[inBatch].slot == quoteSlot) ++inBatch;
              if (inBatch == max || inBatch < self.taken.size()) return inBatch;
              if (inBatch > 0) return inBatch + self.queue.Leading(quoteSlot, max - inBatch, std::chrono::seconds(0));
              std::size_t n = self.queue.Leading(quoteSlot, max, std::chrono::seconds(0));
              if (n == 0 && max > 0 && timeout != 0)
                  WaitInterruptibly(timeout, [&](std::chrono::steady_clock::duration slice) {
                      bool otherFirst = false;
                      n = self.queue.Leading(quoteSlot, max, slice, &otherFirst);
                      // Another event first: the caller takes that one, without waiting.
                      return n != 0 || otherFirst || self.queue.Closed();
                  });
              return n;
          },
          py::arg("max"), py::arg("timeout"),
          "How many quotes come first in the queue (at most max), waiting at most timeout seconds for one.")
        .def("_drain_into", [](C& self, const py::buffer& target) {
                 py::buffer_info b = target.request(true);
                 const std::size_t size = sizeof(CQuorlVextDepthMarketDataField);
                 const std::size_t stride = size + sizeof(long long);
                 if (b.ndim != 1 || static_cast<std::size_t>(b.itemsize) != stride || b.strides[0] != b.itemsize)
                     throw py::value_error("_drain_into: a contiguous array of rows of " + std::to_string(stride) + " bytes");
                 char* out = static_cast<char*>(b.ptr);
                 const std::size_t max = static_cast<std::size_t>(b.shape[0]);
                 // First the quotes of the batch already taken (with the GIL,
                 // which guards it), then the queue's.
                 std::size_t n = 0;
                 while (n < max && !self.taken.empty() && self.taken.front().slot == quoteSlot) {
                     const Event& e = self.taken.front();
                     char* row = out + n * stride;
                     if (e.record.size() == size)
                         std::memcpy(row, e.record.data(), size);
                     else
                         std::memset(row, 0, size);
                     std::memcpy(row + size, &e.recvNs, sizeof e.recvNs);
                     self.taken.pop_front();
                     ++n;
                 }
                 self.queue.Handed(n);
                 if (n == max || !self.taken.empty()) return n;
                 py::gil_scoped_release unlocked;
                 return n + self.queue.Drain(quoteSlot, size, out + n * stride, stride, max - n);
             },
             py::arg("target"), "Moves the quotes that come first in the queue into target's rows; how many.");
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

const EventName* BusEventName(int slot) {
    const EventName* names = BusEventNames();
    for (int i = 0; i < 4; ++i)
        if (names[i].slot == slot) return &names[i];
    return nullptr;
}

struct BusClient : EventStream {
    BusClient(quorl::bus::SubscriberOptions options, std::size_t capacity, double overflowWait)
        : EventStream(capacity, overflowWait, BusEventName),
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

double NativeQuoteRate(const std::string& front, const CQuorlVextReqUserLoginField& credentials,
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
    CQuorlVextReqUserLoginField login = credentials;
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

// ------------------------------------------------------ fast attribute reads

// The C++ object inside an instance of a bound class; null before its
// constructor ran.
void* ValueOf(PyObject* self) {
    return reinterpret_cast<py::detail::instance*>(self)->get_value_and_holder().value_ptr();
}

// Reading a field is what a strategy does most, several times per quote:
// each field of a record is read straight from the record's bytes by a
// getter of the type itself, without the general call machinery; writing
// goes on through the bound setter, which checks and converts.
struct FastField {
    char kind;  // 'S' text or code, 'i' int, 'd' double
    std::size_t offset, size;
    PyObject* setter;  // the bound property's fset
};

PyObject* GetField(PyObject* self, void* closure) {
    const auto* f = static_cast<const FastField*>(closure);
    const char* r = static_cast<const char*>(ValueOf(self));
    if (r == nullptr) {
        PyErr_SetString(PyExc_TypeError, "quorl: a record not constructed");
        return nullptr;
    }
    const char* at = r + f->offset;
    try {
        switch (f->kind) {
            case 'i': {
                int v;
                std::memcpy(&v, at, sizeof v);
                return PyLong_FromLong(v);
            }
            case 'd': {
                double v;
                std::memcpy(&v, at, sizeof v);
                return PyFloat_FromDouble(v);
            }
            default:
                return (f->size == 1 ? CodeOut(*at) : TextOut(at, f->size)).release().ptr();
        }
    } catch (py::error_already_set& e) {
        e.restore();
        return nullptr;
    }
}

int SetField(PyObject* self, PyObject* value, void* closure) {
    if (value == nullptr) {
        PyErr_SetString(PyExc_AttributeError, "quorl: a record's field cannot be deleted");
        return -1;
    }
    PyObject* done = PyObject_CallFunctionObjArgs(static_cast<const FastField*>(closure)->setter, self, value, nullptr);
    if (done == nullptr) return -1;
    Py_DECREF(done);
    return 0;
}

// Puts the fast getters in place of the bound properties of every record
// class, from the classes' own layout. Once, at import; never freed.
void SpeedUpFieldReads(py::module_& m) {
    for (const char* full : kRecordNames) {
        const std::string name(full);
        py::object cls = m.attr(name.substr(std::strlen("CQuorlVext"), name.size() - std::strlen("CQuorlVext") - std::strlen("Field")).c_str());
        for (py::handle place : cls.attr("_layout")) {
            const py::tuple t = py::reinterpret_borrow<py::tuple>(place);
            const std::string field = t[0].cast<std::string>();
            py::object bound = py::reinterpret_borrow<py::object>(PyDict_GetItemString(reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_dict, field.c_str()));
            if (!bound || !py::hasattr(bound, "fset") || bound.attr("fset").is_none()) continue;
            auto* f = new FastField;
            f->kind = t[1].cast<std::string>()[0];
            f->offset = t[2].cast<std::size_t>();
            f->size = t[3].cast<std::size_t>();
            f->setter = py::object(bound.attr("fset")).release().ptr();
            auto* def = new PyGetSetDef();
            def->name = strdup(field.c_str());
            def->get = GetField;
            def->set = SetField;
            def->closure = f;
            py::object descr = py::reinterpret_steal<py::object>(PyDescr_NewGetSet(reinterpret_cast<PyTypeObject*>(cls.ptr()), def));
            if (!descr) throw py::error_already_set();
            cls.attr(field.c_str()) = descr;
        }
    }
}

// The same for the attributes of an event read per event.
PyObject* GetEventMethod(PyObject* self, void*) {
    const auto* e = static_cast<const PyEvent*>(ValueOf(self));
    if (e == nullptr) {
        PyErr_SetString(PyExc_TypeError, "quorl: an event not constructed");
        return nullptr;
    }
    try {
        return Interned(e->name ? e->name->method : "").release().ptr();
    } catch (py::error_already_set& err) {
        err.restore();
        return nullptr;
    }
}

PyObject* GetEventRecord(PyObject* self, void*) {
    auto* e = static_cast<PyEvent*>(ValueOf(self));
    if (e == nullptr) {
        PyErr_SetString(PyExc_TypeError, "quorl: an event not constructed");
        return nullptr;
    }
    try {
        return e->Record().release().ptr();
    } catch (py::error_already_set& err) {
        err.restore();
        return nullptr;
    } catch (const std::exception& err) {
        PyErr_SetString(PyExc_RuntimeError, err.what());
        return nullptr;
    }
}

void SpeedUpEventReads(py::module_& m) {
    static PyGetSetDef method{"method", GetEventMethod, nullptr, "The callback method's name (on_push_order...).", nullptr};
    static PyGetSetDef record{"record", GetEventRecord, nullptr, "The event's record; None for none.", nullptr};
    py::object cls = m.attr("Event");
    for (PyGetSetDef* def : {&method, &record}) {
        py::object descr = py::reinterpret_steal<py::object>(PyDescr_NewGetSet(reinterpret_cast<PyTypeObject*>(cls.ptr()), def));
        if (!descr) throw py::error_already_set();
        cls.attr(def->name) = descr;
    }
}

}  // namespace

// A request's reason for not being sent, as last_failure gives it.
static std::string FailureText(int reason) { return reason == QUORL_REASON_NONE ? std::string() : quorl_reason_text(reason); }

PYBIND11_MODULE(_quorl, m) {
    m.doc() = "mirelquorl: the DRAQ trading and market-data libraries and the simulator, from Python.";
    m.attr("__version__") = QUORL_VERSION_STRING;  // the libraries' version, the package's too
    BindRecords(m);
    BindConstants(m);
    BindEvent(m);
    SpeedUpFieldReads(m);
    SpeedUpEventReads(m);
    m.attr("TRADER_EVENTS") = EventList(kTraderEvents);
    m.attr("MD_EVENTS") = EventList(kMdEvents);

    py::class_<SeenPushes, std::shared_ptr<SeenPushes>>(m, "SeenPushes",
                                                        "The order states and trades clients were given (TraderClient seen=).")
        .def(py::init<>())
        .def("__len__", [](const SeenPushes& s) { return s.keys.size(); });

    py::class_<TraderClient> trader(m, "TraderApi", "The trading library: one CQuorlVextTraderApi and its event queue.");
    trader.def(py::init([](const std::vector<std::string>& fronts, int privateResume, int publicResume, std::size_t capacity,
                           double overflowWait, const std::string& flowPath, std::shared_ptr<SeenPushes> seen) {
                   auto c = std::make_unique<TraderClient>(capacity, overflowWait, TraderEventName);
                   c->seen = seen ? std::move(seen) : std::make_shared<SeenPushes>();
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
               py::arg("overflow_wait"), py::arg("flow_path") = "", py::arg("seen") = nullptr)
        .def_property_readonly("seen", [](TraderClient& self) { return self.seen; },
                               "The order states and trades this client was given, to share with a later client (seen=).")
        .def("init", [](TraderClient& self) {
            py::gil_scoped_release unlocked;
            self.Use().api->Init();
        })
        .def("join", &TraderClient::JoinUntilReleased, "Join (slot 2): waits until the client is released; 0.")
        .def_property_readonly("_session", [](TraderClient& self) -> py::object {
            int front, session;
            {
                std::lock_guard<std::mutex> lock(self.adapter.care.mutex);
                if (!self.adapter.hasSession) return py::none();
                front = self.adapter.frontID;
                session = self.adapter.sessionID;
            }
            return py::make_tuple(front, session);
        }, "(FrontID, SessionID) of the last successful login, or None before one.");
    BindClientCommon(trader);
    BindTraderOperations(trader);
    trader.def("last_failure", [](TraderClient&) { return FailureText(quorl_trader_last_failure()); },
               "Why this thread's last request to the trading library returned -1 or -3; \"\" when it was sent.");

    py::class_<MdClient> md(m, "MdApi", "The market-data library: one CQuorlVextMdApi and its event queue.");
    md.def(py::init([](const std::vector<std::string>& fronts, std::size_t capacity, double overflowWait, bool conflate) {
               auto c = std::make_unique<MdClient>(capacity, overflowWait, MdEventName);
               if (conflate)
                   c->queue.Conflate(10, offsetof(CQuorlVextDepthMarketDataField, InstrumentID),
                                     sizeof(CQuorlVextDepthMarketDataField::InstrumentID));
               c->api = CQuorlVextMdApi::CreateVextMdApi();
               c->api->RegisterSpi(&c->adapter);
               for (const std::string& f : fronts) {
                   std::string copy = f;
                   c->api->RegisterFront(&copy[0]);
               }
               return c;
           }),
           py::arg("fronts"), py::arg("queue_size"), py::arg("overflow_wait"), py::arg("conflate") = false)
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
    md.def("last_failure", [](MdClient&) { return FailureText(quorl_md_last_failure()); },
           "Why this thread's last request to the market-data library returned -1 or -3, or the first reason "
           "SubscribeMarketData left a code out; \"\" when all was sent.");
    BindQuoteDrain(md);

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
        .def("release", &BusClient::Release, "Unsubscribes and disconnects; no event is queued after.")
        .def_property_readonly("duplicates", [](BusClient& self) {
            py::gil_scoped_release unlocked;  // start() holds the lock while it connects
            std::lock_guard<std::mutex> lock(self.subscriberLock);
            return self.subscriber ? self.subscriber->counters().duplicates : 0;
        }, "Messages skipped as already delivered.")
        .def_property_readonly("undecodable", [](BusClient& self) {
            py::gil_scoped_release unlocked;  // start() holds the lock while it connects
            std::lock_guard<std::mutex> lock(self.subscriberLock);
            return self.subscriber ? self.subscriber->counters().undecodable : 0;
        }, "Messages skipped as unreadable.")
        .def_property_readonly("released", [](BusClient& self) {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> lock(self.subscriberLock);
            return !self.subscriber;
        });
    BindEventStream(bus);
    BindQuoteDrain(bus);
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
    // Objects, each checked by its name: pybind11's own refusal would show every argument, the password too.
    m.def("native_quote_rate", [](const py::object& front, const py::object& user, const py::object& password,
                                  const py::object& codes, const py::object& seconds) {
              if (!py::isinstance<py::str>(front)) throw py::type_error("front: a str is expected");
              CQuorlVextReqUserLoginField login;
              std::memset(&login, 0, sizeof login);
              TextIn(login.UserID, sizeof login.UserID, user, "user");
              TextIn(login.InvestorPassword, sizeof login.InvestorPassword, password, "password");
              if (py::isinstance<py::str>(codes) || !py::isinstance<py::iterable>(codes))
                  throw py::type_error("codes: a list of str is expected");
              const std::vector<std::string> gbk = InstrumentCodes(py::reinterpret_borrow<py::iterable>(codes));
              const double s = DoubleIn(seconds, "seconds");
              if (!std::isfinite(s) || s < 0) throw py::value_error("seconds: a finite number from 0");
              return NativeQuoteRate(front.cast<std::string>(), login, gbk, s);
          },
          py::arg("front"), py::arg("user"), py::arg("password"), py::arg("codes"), py::arg("seconds"),
          "Quotes per second received by a C++ consumer of the market-data library (for benchmarks).");
}
