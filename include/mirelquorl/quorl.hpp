#ifndef MIRELQUORL_QUORL_HPP
#define MIRELQUORL_QUORL_HPP

/**
 * @file quorl.hpp
 * A header-only C++17 layer over the classic classes: quorl::Trader and
 * quorl::Md own their API object (Release on destruction), take a lambda per
 * callback instead of a derived class, number the requests themselves and
 * answer them with futures; quorl::set_text and quorl::text convert between
 * UTF-8 and the GBK of the fixed text fields.
 *
 * Threads. By default (Delivery::direct) the callbacks run on the library's
 * threads, as with the classic classes: a Trader's on two threads, so two of
 * its handlers may run at the same time. With Delivery::queued each callback
 * is copied into a queue and runs only inside drain() or drain_for(), on the
 * thread that calls them. Futures complete on the library's threads in both
 * modes, so a thread may block on one without draining.
 *
 * Futures. Each request returns a std::future that always completes (in
 * direct delivery, after the handlers of its answer have run): with
 * the answer, or with a quorl::error when the request was not sent (the
 * classic operation returned -1 or -3; the error carries the reason), when
 * the session went down before the answer (OnLinkDown), or when the object
 * was destroyed first. A refusal by the back end is an answer: Reply::ok()
 * is false and rsp_no / rsp_text say why.
 *
 * Handlers are set before start(); setting one later throws
 * std::logic_error. A handler that throws on a library thread is passed to
 * on_exception, or ends the program (std::terminate) when none is set; in
 * queued mode the exception leaves drain().
 */

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "QuorlVextMdApi.h"
#include "QuorlVextStatus.h"
#include "QuorlVextTraderApi.h"

namespace quorl {

// ---------------------------------------------------------------- texts

/** Why set_text refused a text. */
enum class text_status {
    ok,         ///< written
    too_long,   ///< the GBK text and its NUL do not fit the field
    not_gbk,    ///< not valid UTF-8, a character GBK cannot write, or a NUL inside
};

/**
 * Converts UTF-8 text to GBK into a fixed text field with its NUL, padding
 * the rest of the field with NULs. On anything but text_status::ok the field
 * is left as it was.
 */
template <std::size_t N>
text_status convert_text(char (&field)[N], std::string_view utf8) noexcept {
    static_assert(N > 0, "a text field has room for its NUL");
    char gbk[N] = {};
    if (!utf8.empty()) {
        if (utf8.find('\0') != std::string_view::npos) return text_status::not_gbk;
        const int n = quorl_utf8_to_gbk(utf8.data(), utf8.size(), gbk, N);
        if (n == -2) return text_status::not_gbk;
        if (n < 0) return text_status::too_long;
    }
    std::memcpy(field, gbk, N);
    return text_status::ok;
}

/**
 * Writes UTF-8 text into a fixed text field as GBK. Returns false, leaving
 * the field as it was, when the text does not fit (with its NUL) or cannot be
 * written in GBK.
 */
template <std::size_t N>
bool set_text(char (&field)[N], std::string_view utf8) noexcept {
    return convert_text(field, utf8) == text_status::ok;
}

/**
 * As set_text, but throws std::length_error when the text does not fit and
 * std::invalid_argument when it cannot be written in GBK.
 */
template <std::size_t N>
void assign_text(char (&field)[N], std::string_view utf8) {
    switch (convert_text(field, utf8)) {
        case text_status::ok: return;
        case text_status::too_long: throw std::length_error("text does not fit the field");
        case text_status::not_gbk: throw std::invalid_argument("text cannot be written in GBK");
    }
}

/**
 * GBK text, up to its first NUL or size bytes, as UTF-8; bytes that are not
 * GBK become U+FFFD.
 */
inline std::string text(const char* gbk, std::size_t size) {
    if (gbk == nullptr || size == 0) return std::string();
    // Every GBK byte becomes at most three UTF-8 bytes.
    std::string out(size * 3 + 1, '\0');
    const int n = quorl_gbk_to_utf8(gbk, size, &out[0], out.size());
    if (n < 0) return std::string();
    out.resize(static_cast<std::size_t>(n));
    return out;
}

/** A fixed text field of a record as UTF-8; never reads past the field. */
template <std::size_t N>
std::string text(const char (&field)[N]) {
    return text(field, N);
}

// ---------------------------------------------------------------- results

/** Why a future failed: no answer can come. */
class error : public std::runtime_error {
public:
    /** What ended the request. */
    enum class kind {
        not_sent,          ///< the classic operation returned -1 or -3
        link_down,         ///< the session went down before the answer
        released,          ///< the object was destroyed before the answer
        invalid_argument,  ///< the request was refused before reaching the library
    };
    /**
     * @param k what ended the request
     * @param result the classic operation's result
     * @param reason a QUORL_REASON_ value
     * @param message the text what() returns
     */
    error(kind k, int result, int reason, const std::string& message)
        : std::runtime_error(message), m_kind(k), m_result(result), m_reason(reason) {}
    /** What ended the request. */
    kind what_kind() const noexcept { return m_kind; }
    /** The classic operation's result (-1, -3), 0 when it was sent. */
    int result() const noexcept { return m_result; }
    /** A QUORL_REASON_ value when not sent; QUORL_REASON_NONE otherwise. */
    int reason() const noexcept { return m_reason; }

private:
    kind m_kind;
    int m_result;
    int m_reason;
};

/** How callbacks reach the application. */
enum class Delivery {
    direct,  ///< on the library's threads, as they happen
    queued,  ///< copied into a queue; run by drain() / drain_for() on the caller's thread
};

/** Settings of a Trader or Md, fixed at construction. */
struct Options {
    Delivery delivery = Delivery::direct;                      ///< how callbacks are delivered
    zub_mirel::QUORL_TE_RESUME_TYPE private_topic = zub_mirel::QUORL_TERT_QUICK;  ///< private flow resume (Trader)
    zub_mirel::QUORL_TE_RESUME_TYPE public_topic = zub_mirel::QUORL_TERT_QUICK;   ///< public flow resume (Trader)
};

/** The reply information handed to a reply handler. */
struct Info {
    int request_id = 0;     ///< the request number of the request answered
    bool last = true;       ///< the last callback of this answer
    int rsp_no = 0;         ///< 0 on success, the back end's error number otherwise
    char rsp_desc[81] = {}; ///< the back end's text, GBK
    /** No error. */
    bool ok() const noexcept { return rsp_no == 0; }
    /** rsp_desc as UTF-8. */
    std::string text() const { return quorl::text(rsp_desc); }
};

/**
 * The answer to a request: every record of it (none, one, or a list that
 * ended with the last flag) and the first error the back end reported.
 */
template <class T>
struct Reply {
    int request_id = 0;      ///< the classic request number used
    int rsp_no = 0;          ///< 0 on success
    std::string rsp_text;    ///< the back end's text of its first error, UTF-8; empty on success
    std::vector<T> records;  ///< the records, in order
    /** No error. */
    bool ok() const noexcept { return rsp_no == 0; }
    /** The first record, or null. */
    const T* record() const noexcept { return records.empty() ? nullptr : &records.front(); }
};

/**
 * The answer to insert_order: the first order push of this order
 * (accepted) or the back end's refusal. Fills and later states come to
 * on_order / on_trade.
 */
struct OrderReply {
    int request_id = 0;                            ///< the classic request number used
    bool accepted = false;                         ///< the back end took the order
    int rsp_no = 0;                                ///< the refusal's error number, 0 when accepted
    std::string rsp_text;                          ///< the refusal's text, UTF-8
    zub_mirel::CQuorlVextOrderField order{};       ///< when accepted: the first push of the order
    zub_mirel::CQuorlVextInputOrderField refused{};  ///< when refused: the back end's echo of the order
};

/**
 * The answer to cancel_order: the push of the cancelled order, or the back
 * end's refusal.
 */
struct CancelReply {
    int request_id = 0;                                   ///< the classic request number used
    bool accepted = false;                                ///< the order is cancelled
    int rsp_no = 0;                                       ///< the refusal's error number, 0 when accepted
    std::string rsp_text;                                 ///< the refusal's text, UTF-8
    zub_mirel::CQuorlVextOrderField order{};              ///< when accepted: the cancelled order
    zub_mirel::CQuorlVextInputOrderActionField refused{}; ///< when refused: the back end's echo
};

/** A reply handler: the record (null when the reply has none) and the reply information. */
template <class T>
using ReplyHandler = std::function<void(const T*, const Info&)>;

/// @cond internal
namespace detail {

inline Info make_info(const zub_mirel::CQuorlVextRspInfoField* info, int id, bool last) noexcept {
    Info i;
    i.request_id = id;
    i.last = last;
    if (info != nullptr) {
        i.rsp_no = info->RspNo;
        std::memcpy(i.rsp_desc, info->RspDesc, sizeof i.rsp_desc);
        i.rsp_desc[sizeof i.rsp_desc - 1] = '\0';
    }
    return i;
}

inline std::exception_ptr not_sent(int result, int reason) {
    const std::string message = std::string(quorl_strerror(result)) + ": " + quorl_reason_text(reason);
    return std::make_exception_ptr(error(error::kind::not_sent, result, reason, message));
}

// A request waiting for its answer.
struct Pending {
    virtual ~Pending() = default;
    virtual void fail(const std::exception_ptr& e) = 0;
    bool remote = true;  // answered by the back end, so lost with the session
};

template <class T>
struct PendingReply final : Pending {
    std::promise<Reply<T>> promise;
    Reply<T> reply;
    char desc[81] = {};
    void fail(const std::exception_ptr& e) override { promise.set_exception(e); }
};

struct PendingOrder final : Pending {
    std::promise<OrderReply> promise;
    OrderReply reply;
    char ref[13] = {};
    int front = 0;
    int session = 0;
    void fail(const std::exception_ptr& e) override { promise.set_exception(e); }
};

struct PendingCancel final : Pending {
    std::promise<CancelReply> promise;
    CancelReply reply;
    char sysid[21] = {};
    char ref[13] = {};
    int front = 0;
    int session = 0;
    void fail(const std::exception_ptr& e) override { promise.set_exception(e); }
};

// The requests of one session waiting for their answers, by request number.
class Registry {
public:
    void add(int id, std::unique_ptr<Pending> p) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending[id] = std::move(p);
        m_count.fetch_add(1, std::memory_order_release);
    }

    // Takes a request out (for a request that was not sent).
    std::unique_ptr<Pending> take(int id) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return take_locked(id);
    }

    // A record of a reply: kept; the future completes on the last.
    template <class T>
    void on_reply(int id, const T* rec, const zub_mirel::CQuorlVextRspInfoField* info, bool last) {
        if (m_count.load(std::memory_order_acquire) == 0) return;
        std::unique_ptr<Pending> done;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_pending.find(id);
            if (it == m_pending.end()) return;
            auto* p = dynamic_cast<PendingReply<T>*>(it->second.get());
            if (p == nullptr) return;
            if (rec != nullptr) p->reply.records.push_back(*rec);
            if (info != nullptr && info->RspNo != 0 && p->reply.rsp_no == 0) {
                p->reply.rsp_no = info->RspNo;
                std::memcpy(p->desc, info->RspDesc, sizeof p->desc);
                p->desc[sizeof p->desc - 1] = '\0';
            }
            if (!last) return;
            done = take_locked(id);
        }
        auto* p = static_cast<PendingReply<T>*>(done.get());
        p->reply.rsp_text = text(p->desc);
        p->promise.set_value(std::move(p->reply));
    }

    // A refusal of an order insertion or cancellation, by request number.
    template <class P, class T>
    void on_refusal(int id, const T* rec, const zub_mirel::CQuorlVextRspInfoField* info) {
        if (m_count.load(std::memory_order_acquire) == 0) return;
        std::unique_ptr<Pending> done;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_pending.find(id);
            if (it == m_pending.end() || dynamic_cast<P*>(it->second.get()) == nullptr) return;
            done = take_locked(id);
        }
        auto* p = static_cast<P*>(done.get());
        const Info i = make_info(info, id, true);
        p->reply.accepted = false;
        p->reply.rsp_no = i.rsp_no;
        p->reply.rsp_text = i.text();
        if (rec != nullptr) p->reply.refused = *rec;
        p->promise.set_value(std::move(p->reply));
    }

    // An order push: completes the insertion it answers, and a cancellation
    // when it reports the order cancelled.
    void on_order(const zub_mirel::CQuorlVextOrderField& o) {
        if (m_count.load(std::memory_order_acquire) == 0) return;
        std::vector<std::unique_ptr<Pending>> done;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_pending.begin(); it != m_pending.end();) {
                bool match = false;
                if (auto* ins = dynamic_cast<PendingOrder*>(it->second.get())) {
                    match = ins->front == o.FrontID && ins->session == o.SessionID &&
                            std::strncmp(ins->ref, o.OrderRef, sizeof ins->ref) == 0;
                } else if (auto* can = dynamic_cast<PendingCancel*>(it->second.get())) {
                    match = o.OrderStatus == QUORL_OST_Canceled &&
                            (can->sysid[0] != '\0'
                                 ? std::strncmp(can->sysid, o.OrderSysID, sizeof can->sysid) == 0
                                 : can->front == o.FrontID && can->session == o.SessionID &&
                                       std::strncmp(can->ref, o.OrderRef, sizeof can->ref) == 0);
                }
                if (match) {
                    done.push_back(std::move(it->second));
                    it = m_pending.erase(it);
                    m_count.fetch_sub(1, std::memory_order_release);
                } else {
                    ++it;
                }
            }
        }
        for (auto& d : done) {
            if (auto* ins = dynamic_cast<PendingOrder*>(d.get())) {
                ins->reply.accepted = true;
                ins->reply.order = o;
                ins->promise.set_value(std::move(ins->reply));
            } else if (auto* can = dynamic_cast<PendingCancel*>(d.get())) {
                can->reply.accepted = true;
                can->reply.order = o;
                can->promise.set_value(std::move(can->reply));
            }
        }
    }

    // Fails the requests answered by the back end (all requests with
    // everything = true).
    void fail_all(bool everything, error::kind k) {
        std::vector<std::unique_ptr<Pending>> failed;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_pending.begin(); it != m_pending.end();) {
                if (everything || it->second->remote) {
                    failed.push_back(std::move(it->second));
                    it = m_pending.erase(it);
                    m_count.fetch_sub(1, std::memory_order_release);
                } else {
                    ++it;
                }
            }
        }
        // The exception objects live as long as the registry, so the network
        // thread never drops the last reference to one a waiting thread may
        // still be reading: its count is kept where thread checkers cannot see.
        const std::exception_ptr& e = k == error::kind::released ? m_released : m_linkDown;
        for (auto& f : failed) f->fail(e);
    }

private:
    std::unique_ptr<Pending> take_locked(int id) {
        auto it = m_pending.find(id);
        if (it == m_pending.end()) return nullptr;
        std::unique_ptr<Pending> p = std::move(it->second);
        m_pending.erase(it);
        m_count.fetch_sub(1, std::memory_order_release);
        return p;
    }

    std::mutex m_mutex;
    std::map<int, std::unique_ptr<Pending>> m_pending;
    std::atomic<std::size_t> m_count{0};
    const std::exception_ptr m_linkDown = std::make_exception_ptr(
        error(error::kind::link_down, 0, QUORL_REASON_NONE, "quorl: the session went down before the answer"));
    const std::exception_ptr m_released = std::make_exception_ptr(
        error(error::kind::released, 0, QUORL_REASON_NONE, "quorl: the object was destroyed before the answer"));
};

// Callbacks waiting for the application's thread.
class Queue {
public:
    void push(std::function<void()> f) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_closed) return;
            m_items.push_back(std::move(f));
        }
        m_ready.notify_all();
    }

    // Runs the callbacks queued when called, one at a time, on this thread.
    std::size_t drain() {
        std::size_t todo;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            todo = m_items.size();
        }
        std::size_t done = 0;
        while (done < todo) {
            std::function<void()> f;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_closed || m_items.empty()) break;
                f = std::move(m_items.front());
                m_items.pop_front();
            }
            ++done;
            f();
        }
        return done;
    }

    template <class Rep, class Period>
    std::size_t drain_for(const std::chrono::duration<Rep, Period>& timeout) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_ready.wait_for(lock, timeout, [this] { return m_closed || !m_items.empty(); });
        }
        return drain();
    }

    void close() {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
            dropped.swap(m_items);
        }
        m_ready.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_items;
    bool m_closed = false;
};

// How deep the current thread is in this layer's callbacks: destroying a
// session from inside one of them must not release the classic object there.
inline thread_local int t_handlerDepth = 0;

// Held by each callback: keeps its adapter alive and marks the thread as
// inside a callback until it returns.
template <class Core>
class InCallback {
public:
    explicit InCallback(std::shared_ptr<Core> core) : m_core(std::move(core)) { ++t_handlerDepth; }
    ~InCallback() { --t_handlerDepth; }
    InCallback(const InCallback&) = delete;
    InCallback& operator=(const InCallback&) = delete;

private:
    std::shared_ptr<Core> m_core;
};

template <class Core>
InCallback<Core> hold(Core* core) {
    return InCallback<Core>(core->shared_from_this());
}

// What the trading and market-data adapters share: delivery, the request
// numbers, the requests waiting, and the handler for exceptions.
class Common {
public:
    explicit Common(const Options& o) : m_options(o) {}

    // Runs a handler now, or queues it with copies of its arguments.
    template <class F>
    void deliver(F&& f) {
        if (m_shutDown.load()) return;  // the session object is gone: no handler starts
        if (m_options.delivery == Delivery::queued) {
            m_queue.push(std::forward<F>(f));
            return;
        }
        try {
            f();
        } catch (...) {
            report(std::current_exception());
        }
    }

    // A handler's exception must not reach the library's thread.
    void report(std::exception_ptr e) noexcept {
        if (!m_onException) std::terminate();
        m_onException(std::move(e));  // an exception from here ends the program too
    }

    template <class T>
    void reply(const ReplyHandler<T>& h, const T* rec, const zub_mirel::CQuorlVextRspInfoField* info, int id, bool last) {
        if (h) {
            const Info i = make_info(info, id, last);
            if (rec == nullptr)
                deliver([&h, i] { h(nullptr, i); });
            else if (m_options.delivery == Delivery::queued)
                deliver([&h, copy = *rec, i] { h(&copy, i); });
            else
                deliver([&h, rec, &i] { h(rec, i); });
        }
        // After the handler: in direct delivery a future completes once the
        // handlers of its answer have run.
        m_pending.on_reply(id, rec, info, last);
    }

    template <class T>
    void push(const std::function<void(const T&)>& h, const T* rec) {
        if (!h || rec == nullptr) return;
        if (m_options.delivery == Delivery::queued)
            deliver([&h, copy = *rec] { h(copy); });
        else
            deliver([&h, rec] { h(*rec); });
    }

    int next_id() noexcept {
        for (;;) {
            const int id = m_nextId.fetch_add(1, std::memory_order_relaxed) & 0x7fffffff;
            if (id != 0) return id;
        }
    }

    void check_not_started() const {
        if (m_started.load()) throw std::logic_error("quorl: handlers are set before start()");
    }

    Options m_options;
    Queue m_queue;
    Registry m_pending;
    std::atomic<int> m_nextId{1};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_shutDown{false};
    std::function<void(std::exception_ptr)> m_onException;
};

template <class T>
std::future<T> failed(const std::exception_ptr& e) {
    std::promise<T> p;
    p.set_exception(e);
    return p.get_future();
}

inline void wipe(char* p, std::size_t n) noexcept {
    volatile char* v = p;
    for (std::size_t i = 0; i < n; ++i) v[i] = 0;
}

// A login record from texts; false when one does not fit its field or
// cannot be written in GBK.
inline bool login_record(const std::string& broker, const std::string& user, const std::string& password,
                         zub_mirel::CQuorlVextReqUserLoginField& login) {
    login = zub_mirel::CQuorlVextReqUserLoginField{};
    const bool ok = set_text(login.BrokerID, broker) && set_text(login.UserID, user) &&
                    set_text(login.InvestorPassword, password);
    if (!ok) wipe(login.InvestorPassword, sizeof login.InvestorPassword);
    return ok;
}

// A future that has failed before the request reached the library.
template <class T>
std::future<T> invalid_request(const char* what) {
    return failed<T>(std::make_exception_ptr(
        error(error::kind::invalid_argument, 0, QUORL_REASON_NONE, std::string("quorl: ") + what)));
}

// The adapter registered with the classic trading object. It stays alive
// while a callback runs, even when the Trader is destroyed from inside that
// callback.
class TraderCore final : public zub_mirel::CQuorlVextTraderSpi,
                         public Common,
                         public std::enable_shared_from_this<TraderCore> {
public:
    using Common::Common;

    struct Handlers {
        std::function<void()> link_up;
        std::function<void(int)> link_down;
        ReplyHandler<zub_mirel::CQuorlVextRspUserLoginField> login;
        ReplyHandler<zub_mirel::CQuorlVextUserLogoutField> logout;
        ReplyHandler<zub_mirel::CQuorlVextUserPasswordUpdateField> password_update;
        ReplyHandler<zub_mirel::CQuorlVextRspAuthenticateField> authenticate;
        ReplyHandler<zub_mirel::CQuorlVextSettlementInfoConfirmField> settlement_confirm;
        ReplyHandler<zub_mirel::CQuorlVextInputOrderField> order_refused;
        ReplyHandler<zub_mirel::CQuorlVextInputOrderActionField> cancel_refused;
        std::function<void(const zub_mirel::CQuorlVextOrderField&)> order;
        std::function<void(const zub_mirel::CQuorlVextTradeField&)> trade;
        std::function<void(const zub_mirel::CQuorlVextMarketStatusField&)> market_status;
        ReplyHandler<zub_mirel::CQuorlVextOrderField> query_order;
        ReplyHandler<zub_mirel::CQuorlVextTradeField> query_trade;
        ReplyHandler<zub_mirel::CQuorlVextInvestorPositionField> query_position;
        ReplyHandler<zub_mirel::CQuorlVextInvestorPositionDetailField> query_position_detail;
        ReplyHandler<zub_mirel::CQuorlVextTradingAccountField> query_account;
        ReplyHandler<zub_mirel::CQuorlVextInvestorField> query_investor;
        ReplyHandler<zub_mirel::CQuorlVextInstrumentField> query_instrument;
        ReplyHandler<zub_mirel::CQuorlVextExchangeField> query_exchange;
        ReplyHandler<zub_mirel::CQuorlVextProductField> query_product;
        ReplyHandler<zub_mirel::CQuorlVextDepthMarketDataField> query_depth_market_data;
        ReplyHandler<zub_mirel::CQuorlVextInstrumentCommissionRateField> query_commission_rate;
        ReplyHandler<zub_mirel::CQuorlVextInstrumentMarginRateField> query_margin_rate;
        ReplyHandler<zub_mirel::CQuorlVextExchangeMarginRateField> query_exchange_margin_rate;
    };
    Handlers h;
    zub_mirel::CQuorlVextTraderApi* api = nullptr;
    std::atomic<int> front{0};
    std::atomic<int> session{0};
    std::atomic<int> nextRef{1};

    void OnLinkUp() override {
        const auto keep = hold(this);
        if (h.link_up) deliver([this] { h.link_up(); });
    }
    void OnLinkDown(int reason) override {
        const auto keep = hold(this);
        m_pending.fail_all(false, error::kind::link_down);
        if (h.link_down) deliver([this, reason] { h.link_down(reason); });
    }
    void OnReplyUserLogin(zub_mirel::CQuorlVextRspUserLoginField* p, zub_mirel::CQuorlVextRspInfoField* i, int id,
                          bool last) override {
        const auto keep = hold(this);
        if (p != nullptr && (i == nullptr || i->RspNo == 0)) {
            front.store(p->FrontID);
            session.store(p->SessionID);
        }
        reply(h.login, p, i, id, last);
    }
    void OnReplyUserLogout(zub_mirel::CQuorlVextUserLogoutField* p, zub_mirel::CQuorlVextRspInfoField* i, int id,
                           bool last) override {
        const auto keep = hold(this);
        reply(h.logout, p, i, id, last);
    }
    void OnReplyUserPasswordUpdate(zub_mirel::CQuorlVextUserPasswordUpdateField* p,
                                   zub_mirel::CQuorlVextRspInfoField* i, int id, bool last) override {
        const auto keep = hold(this);
        reply(h.password_update, p, i, id, last);
    }
    void OnReplyAuthenticate(zub_mirel::CQuorlVextRspAuthenticateField* p, zub_mirel::CQuorlVextRspInfoField* i,
                             int id, bool last) override {
        const auto keep = hold(this);
        reply(h.authenticate, p, i, id, last);
    }
    void OnReplySettlementInfoConfirm(zub_mirel::CQuorlVextSettlementInfoConfirmField* p,
                                      zub_mirel::CQuorlVextRspInfoField* i, int id, bool last) override {
        const auto keep = hold(this);
        reply(h.settlement_confirm, p, i, id, last);
    }
    void OnReplyOrderInsert(zub_mirel::CQuorlVextInputOrderField* p, zub_mirel::CQuorlVextRspInfoField* i, int id,
                            bool last) override {
        const auto keep = hold(this);
        reply(h.order_refused, p, i, id, last);
        m_pending.on_refusal<PendingOrder>(id, p, i);
    }
    void OnReplyOrderAction(zub_mirel::CQuorlVextInputOrderActionField* p, zub_mirel::CQuorlVextRspInfoField* i,
                            int id, bool last) override {
        const auto keep = hold(this);
        reply(h.cancel_refused, p, i, id, last);
        m_pending.on_refusal<PendingCancel>(id, p, i);
    }
    void OnPushOrder(zub_mirel::CQuorlVextOrderField* p) override {
        const auto keep = hold(this);
        push(h.order, p);
        if (p != nullptr) m_pending.on_order(*p);
    }
    void OnPushTrade(zub_mirel::CQuorlVextTradeField* p) override {
        const auto keep = hold(this);
        push(h.trade, p);
    }
    void OnPushMarketStatus(zub_mirel::CQuorlVextMarketStatusField* p) override {
        const auto keep = hold(this);
        push(h.market_status, p);
    }
    void OnReplyQryOrder(zub_mirel::CQuorlVextOrderField* p, zub_mirel::CQuorlVextRspInfoField* i, int id,
                         bool last) override {
        const auto keep = hold(this);
        reply(h.query_order, p, i, id, last);
    }
    void OnReplyQryTrade(zub_mirel::CQuorlVextTradeField* p, zub_mirel::CQuorlVextRspInfoField* i, int id,
                         bool last) override {
        const auto keep = hold(this);
        reply(h.query_trade, p, i, id, last);
    }
    void OnReplyQryInvestorPosition(zub_mirel::CQuorlVextInvestorPositionField* p,
                                    zub_mirel::CQuorlVextRspInfoField* i, int id, bool last) override {
        const auto keep = hold(this);
        reply(h.query_position, p, i, id, last);
    }
    void OnReplyQryInvestorPositionDetail(zub_mirel::CQuorlVextInvestorPositionDetailField* p,
                                          zub_mirel::CQuorlVextRspInfoField* i, int id, bool last) override {
        const auto keep = hold(this);
        reply(h.query_position_detail, p, i, id, last);
    }
    void OnReplyQryTradingAccount(zub_mirel::CQuorlVextTradingAccountField* p, zub_mirel::CQuorlVextRspInfoField* i,
                                  int id, bool last) override {
        const auto keep = hold(this);
        reply(h.query_account, p, i, id, last);
    }
    void OnReplyQryInvestor(zub_mirel::CQuorlVextInvestorField* p, zub_mirel::CQuorlVextRspInfoField* i, int id,
                            bool last) override {
        const auto keep = hold(this);
        reply(h.query_investor, p, i, id, last);
    }
    void OnReplyQryInstrument(zub_mirel::CQuorlVextInstrumentField* p, zub_mirel::CQuorlVextRspInfoField* i, int id,
                              bool last) override {
        const auto keep = hold(this);
        reply(h.query_instrument, p, i, id, last);
    }
    void OnReplyQryExchange(zub_mirel::CQuorlVextExchangeField* p, zub_mirel::CQuorlVextRspInfoField* i, int id,
                            bool last) override {
        const auto keep = hold(this);
        reply(h.query_exchange, p, i, id, last);
    }
    void OnReplyQryProduct(zub_mirel::CQuorlVextProductField* p, zub_mirel::CQuorlVextRspInfoField* i, int id,
                           bool last) override {
        const auto keep = hold(this);
        reply(h.query_product, p, i, id, last);
    }
    void OnReplyQryDepthMarketData(zub_mirel::CQuorlVextDepthMarketDataField* p, zub_mirel::CQuorlVextRspInfoField* i,
                                   int id, bool last) override {
        const auto keep = hold(this);
        reply(h.query_depth_market_data, p, i, id, last);
    }
    void OnReplyQryInstrumentCommissionRate(zub_mirel::CQuorlVextInstrumentCommissionRateField* p,
                                            zub_mirel::CQuorlVextRspInfoField* i, int id, bool last) override {
        const auto keep = hold(this);
        reply(h.query_commission_rate, p, i, id, last);
    }
    void OnReplyQryInstrumentMarginRate(zub_mirel::CQuorlVextInstrumentMarginRateField* p,
                                        zub_mirel::CQuorlVextRspInfoField* i, int id, bool last) override {
        const auto keep = hold(this);
        reply(h.query_margin_rate, p, i, id, last);
    }
    void OnReplyQryExchangeMarginRate(zub_mirel::CQuorlVextExchangeMarginRateField* p,
                                      zub_mirel::CQuorlVextRspInfoField* i, int id, bool last) override {
        const auto keep = hold(this);
        reply(h.query_exchange_margin_rate, p, i, id, last);
    }

    // Sends one request and returns the future of its answer; a request not
    // sent gives a future that has already failed.
    template <class T, class Q>
    std::future<Reply<T>> request(int (zub_mirel::CQuorlVextTraderApi::*op)(Q*, int), Q* arg, bool remote) {
        auto p = std::make_unique<PendingReply<T>>();
        const int id = next_id();
        p->remote = remote;
        p->reply.request_id = id;
        std::future<Reply<T>> f = p->promise.get_future();
        m_pending.add(id, std::move(p));
        const int result = (api->*op)(arg, id);
        if (result != 0) fail_now(id, result, quorl_trader_last_failure());
        return f;
    }

    void fail_now(int id, int result, int reason) {
        if (std::unique_ptr<Pending> p = m_pending.take(id)) p->fail(not_sent(result, reason));
    }

    // Releases the classic object. The pointer stays valid until Release
    // returns, so that a handler still running on a library thread may make
    // a request (whose future then fails) while the object goes. From inside
    // a callback, Release would return at once while the object's other
    // thread may still be about to call this adapter: a thread of its own
    // releases it instead, waiting for callbacks in progress, and keeps the
    // adapter alive until then. No handler starts once this has begun.
    void shutdown() {
        if (m_shutDown.exchange(true)) return;
        if (t_handlerDepth > 0) {
            std::thread([keep = shared_from_this()] { keep->api->Release(); }).detach();
        } else {
            api->Release();
            api = nullptr;
        }
        m_queue.close();
        m_pending.fail_all(true, error::kind::released);
    }
};

class MdCore final : public zub_mirel::CQuorlVextMdSpi, public Common, public std::enable_shared_from_this<MdCore> {
public:
    using Common::Common;

    struct Handlers {
        std::function<void()> link_up;
        std::function<void(int)> link_down;
        ReplyHandler<zub_mirel::CQuorlVextRspUserLoginField> login;
        ReplyHandler<zub_mirel::CQuorlVextUserLogoutField> logout;
        ReplyHandler<zub_mirel::CQuorlVextSpecificInstrumentField> subscribed;
        ReplyHandler<zub_mirel::CQuorlVextSpecificInstrumentField> unsubscribed;
        std::function<void(const zub_mirel::CQuorlVextDepthMarketDataField&)> quote;
    };
    Handlers h;
    zub_mirel::CQuorlVextMdApi* api = nullptr;

    void OnLinkUp() override {
        const auto keep = hold(this);
        if (h.link_up) deliver([this] { h.link_up(); });
    }
    void OnLinkDown(int reason) override {
        const auto keep = hold(this);
        m_pending.fail_all(false, error::kind::link_down);
        if (h.link_down) deliver([this, reason] { h.link_down(reason); });
    }
    void OnReplyUserLogin(zub_mirel::CQuorlVextRspUserLoginField* p, zub_mirel::CQuorlVextRspInfoField* i, int id,
                          bool last) override {
        const auto keep = hold(this);
        reply(h.login, p, i, id, last);
    }
    void OnReplyUserLogout(zub_mirel::CQuorlVextUserLogoutField* p, zub_mirel::CQuorlVextRspInfoField* i, int id,
                           bool last) override {
        const auto keep = hold(this);
        reply(h.logout, p, i, id, last);
    }
    void OnReplySubscribeMarketData(zub_mirel::CQuorlVextSpecificInstrumentField* p,
                                    zub_mirel::CQuorlVextRspInfoField* i, int id, bool last) override {
        const auto keep = hold(this);
        if (h.subscribed) reply(h.subscribed, p, i, id, last);
    }
    void OnReplyUnSubscribeMarketData(zub_mirel::CQuorlVextSpecificInstrumentField* p,
                                      zub_mirel::CQuorlVextRspInfoField* i, int id, bool last) override {
        const auto keep = hold(this);
        if (h.unsubscribed) reply(h.unsubscribed, p, i, id, last);
    }
    void OnPushDepthMarketData(zub_mirel::CQuorlVextDepthMarketDataField* p) override {
        const auto keep = hold(this);
        push(h.quote, p);
    }

    template <class T, class Q>
    std::future<Reply<T>> request(int (zub_mirel::CQuorlVextMdApi::*op)(Q*, int), Q* arg) {
        auto p = std::make_unique<PendingReply<T>>();
        const int id = next_id();
        p->reply.request_id = id;
        std::future<Reply<T>> f = p->promise.get_future();
        m_pending.add(id, std::move(p));
        const int result = (api->*op)(arg, id);
        if (result != 0) {
            const int reason = quorl_md_last_failure();
            if (std::unique_ptr<Pending> q = m_pending.take(id)) q->fail(not_sent(result, reason));
        }
        return f;
    }

    // Releases the classic object. The pointer stays valid until Release
    // returns, so that a handler still running on a library thread may make
    // a request (whose future then fails) while the object goes. From inside
    // a callback, Release would return at once while the object's other
    // thread may still be about to call this adapter: a thread of its own
    // releases it instead, waiting for callbacks in progress, and keeps the
    // adapter alive until then. No handler starts once this has begun.
    void shutdown() {
        if (m_shutDown.exchange(true)) return;
        if (t_handlerDepth > 0) {
            std::thread([keep = shared_from_this()] { keep->api->Release(); }).detach();
        } else {
            api->Release();
            api = nullptr;
        }
        m_queue.close();
        m_pending.fail_all(true, error::kind::released);
    }
};

}  // namespace detail
/// @endcond

/**
 * A trading session: owns a classic CQuorlVextTraderApi and releases it on
 * destruction. Set the handlers, add the fronts, start(), then log in after
 * each link up.
 *
 * What completes each future:
 * - login / logout / update_password: the reply to its request number;
 * - queries: every record up to the one marked last (Reply::records), or the
 *   single reply without a record when nothing matches;
 * - insert_order: the first order push of this session with the order's
 *   OrderRef (accepted), or OnReplyOrderInsert for its request number
 *   (refused), whichever comes first;
 * - cancel_order: the push reporting the order cancelled (matched by
 *   OrderSysID, or by FrontID, SessionID and OrderRef), or
 *   OnReplyOrderAction for its request number (refused).
 * Requests the back end answers fail with error::kind::link_down when the
 * session goes down before their answer; those the library answers itself
 * (authenticate, confirm_settlement, query_investor) do not.
 *
 * Destroying a Trader releases the classic object; no handler starts once
 * the destructor has begun. From another thread, the destructor returns
 * once a handler in progress has returned. From inside a handler, that
 * handler finishes normally, and so may one already running on the
 * object's other thread (the classic object goes once both have returned).
 * Pending futures fail with error::kind::released.
 */
class Trader {
public:
    /** Creates the classic API object; nothing connects before start(). */
    explicit Trader(const Options& options = Options()) : m_core(std::make_shared<detail::TraderCore>(options)) {
        m_core->api = zub_mirel::CQuorlVextTraderApi::CreateVextTraderApi("");
        if (m_core->api == nullptr) throw std::bad_alloc();
        m_core->api->RegisterSpi(m_core.get());
    }
    /** Releases the classic object; pending futures fail. */
    ~Trader() {
        if (m_core) m_core->shutdown();
    }
    Trader(const Trader&) = delete;
    Trader& operator=(const Trader&) = delete;

    /** @name Handlers (set before start) */
    /**@{*/
    /** A session is up: log in from here, every time. */
    void on_link_up(std::function<void()> f) { set(m_core->h.link_up, std::move(f)); }
    /** The session is lost; the library reconnects. state() tells why. */
    void on_link_down(std::function<void(int)> f) { set(m_core->h.link_down, std::move(f)); }
    /** Every login reply. */
    void on_login(ReplyHandler<zub_mirel::CQuorlVextRspUserLoginField> f) { set(m_core->h.login, std::move(f)); }
    /** Every logout reply. */
    void on_logout(ReplyHandler<zub_mirel::CQuorlVextUserLogoutField> f) { set(m_core->h.logout, std::move(f)); }
    /** Every password change reply. */
    void on_password_update(ReplyHandler<zub_mirel::CQuorlVextUserPasswordUpdateField> f) {
        set(m_core->h.password_update, std::move(f));
    }
    /** An order refused by the back end. */
    void on_order_refused(ReplyHandler<zub_mirel::CQuorlVextInputOrderField> f) {
        set(m_core->h.order_refused, std::move(f));
    }
    /** A cancellation refused by the back end. */
    void on_cancel_refused(ReplyHandler<zub_mirel::CQuorlVextInputOrderActionField> f) {
        set(m_core->h.cancel_refused, std::move(f));
    }
    /** Every state of every order of the investor. */
    void on_order(std::function<void(const zub_mirel::CQuorlVextOrderField&)> f) { set(m_core->h.order, std::move(f)); }
    /** Every fill. */
    void on_trade(std::function<void(const zub_mirel::CQuorlVextTradeField&)> f) { set(m_core->h.trade, std::move(f)); }
    /** Every market status change. */
    void on_market_status(std::function<void(const zub_mirel::CQuorlVextMarketStatusField&)> f) {
        set(m_core->h.market_status, std::move(f));
    }
    /** Each record of an order query, as it arrives (the future has them all). */
    void on_query_order(ReplyHandler<zub_mirel::CQuorlVextOrderField> f) { set(m_core->h.query_order, std::move(f)); }
    /** Each record of a trade query. */
    void on_query_trade(ReplyHandler<zub_mirel::CQuorlVextTradeField> f) { set(m_core->h.query_trade, std::move(f)); }
    /** Each record of a position query. */
    void on_query_position(ReplyHandler<zub_mirel::CQuorlVextInvestorPositionField> f) {
        set(m_core->h.query_position, std::move(f));
    }
    /** Each record of an account query. */
    void on_query_account(ReplyHandler<zub_mirel::CQuorlVextTradingAccountField> f) {
        set(m_core->h.query_account, std::move(f));
    }
    /** Each record of an instrument query. */
    void on_query_instrument(ReplyHandler<zub_mirel::CQuorlVextInstrumentField> f) {
        set(m_core->h.query_instrument, std::move(f));
    }
    /** A handler threw on a library thread (direct delivery). */
    void on_exception(std::function<void(std::exception_ptr)> f) { set(m_core->m_onException, std::move(f)); }
    /**@}*/

    /** Adds a front, "tcp://host:port"; before start(). */
    void add_front(const std::string& address) {
        std::string copy = address;
        m_core->api->RegisterFront(&copy[0]);
    }
    /** Subscribes the flows as the options ask and connects; OnLinkUp follows. */
    void start() {
        if (m_core->m_started.exchange(true)) return;
        m_core->api->SubscribePrivateTopic(m_core->m_options.private_topic);
        m_core->api->SubscribePublicTopic(m_core->m_options.public_topic);
        m_core->api->Init();
    }

    /** @name Requests: each returns a future that always completes */
    /**@{*/
    /** Logs in; the password is wiped from this layer's copy once sent. */
    std::future<Reply<zub_mirel::CQuorlVextRspUserLoginField>> login(const std::string& broker, const std::string& user,
                                                                     const std::string& password) {
        zub_mirel::CQuorlVextReqUserLoginField r;
        if (!detail::login_record(broker, user, password, r))
            return detail::invalid_request<Reply<zub_mirel::CQuorlVextRspUserLoginField>>(
                "broker, user or password does not fit its field");
        auto f = login(r);
        detail::wipe(r.InvestorPassword, sizeof r.InvestorPassword);
        return f;
    }
    /** Logs in with a classic record. */
    std::future<Reply<zub_mirel::CQuorlVextRspUserLoginField>> login(zub_mirel::CQuorlVextReqUserLoginField r) {
        auto f = m_core->request<zub_mirel::CQuorlVextRspUserLoginField>(&zub_mirel::CQuorlVextTraderApi::ReqUserLogin, &r, true);
        detail::wipe(r.InvestorPassword, sizeof r.InvestorPassword);
        return f;
    }
    /** Logs out. */
    std::future<Reply<zub_mirel::CQuorlVextUserLogoutField>> logout() {
        zub_mirel::CQuorlVextUserLogoutField r{};
        return m_core->request<zub_mirel::CQuorlVextUserLogoutField>(&zub_mirel::CQuorlVextTraderApi::ReqUserLogout, &r, true);
    }
    /** Changes the password. */
    std::future<Reply<zub_mirel::CQuorlVextUserPasswordUpdateField>> update_password(const std::string& old_password,
                                                                                     const std::string& new_password) {
        zub_mirel::CQuorlVextUserPasswordUpdateField r{};
        if (!set_text(r.InvestorOldPassword, old_password) || !set_text(r.InvestorNewPassword, new_password))
            return invalid<Reply<zub_mirel::CQuorlVextUserPasswordUpdateField>>("a password does not fit its field");
        auto f = m_core->request<zub_mirel::CQuorlVextUserPasswordUpdateField>(
            &zub_mirel::CQuorlVextTraderApi::ReqUserPasswordUpdate, &r, true);
        detail::wipe(r.InvestorOldPassword, sizeof r.InvestorOldPassword);
        detail::wipe(r.InvestorNewPassword, sizeof r.InvestorNewPassword);
        return f;
    }
    /** Answered by the library itself. */
    std::future<Reply<zub_mirel::CQuorlVextRspAuthenticateField>> authenticate(zub_mirel::CQuorlVextReqAuthenticateField r = {}) {
        return m_core->request<zub_mirel::CQuorlVextRspAuthenticateField>(&zub_mirel::CQuorlVextTraderApi::ReqAuthenticate, &r, false);
    }
    /** Confirms the settlement statement; answered by the library itself. */
    std::future<Reply<zub_mirel::CQuorlVextSettlementInfoConfirmField>> confirm_settlement() {
        zub_mirel::CQuorlVextSettlementInfoConfirmField r{};
        return m_core->request<zub_mirel::CQuorlVextSettlementInfoConfirmField>(
            &zub_mirel::CQuorlVextTraderApi::ReqSettlementInfoConfirm, &r, false);
    }
    /**
     * Places an order. An empty OrderRef is given the next number of this
     * object; a non-empty one must be unique among this session's orders.
     * Place orders once the login has completed: acceptance is matched on
     * the session numbers of that login.
     */
    std::future<OrderReply> insert_order(zub_mirel::CQuorlVextInputOrderField order) {
        auto& c = *m_core;
        if (std::memchr(order.OrderRef, '\0', sizeof order.OrderRef) == nullptr)
            return invalid<OrderReply>("OrderRef has no NUL within its field");
        if (order.OrderRef[0] == '\0') {
            const std::string ref = std::to_string(c.nextRef.fetch_add(1));
            std::memcpy(order.OrderRef, ref.c_str(), ref.size() + 1);
        } else {
            // Numbers chosen by the application are not handed out again.
            char* end = nullptr;
            const long n = std::strtol(order.OrderRef, &end, 10);
            if (end != nullptr && *end == '\0' && n > 0 && n < 0x7fffffff) {
                int cur = c.nextRef.load();
                while (cur <= n && !c.nextRef.compare_exchange_weak(cur, static_cast<int>(n) + 1)) {
                }
            }
        }
        auto p = std::make_unique<detail::PendingOrder>();
        const int id = c.next_id();
        p->reply.request_id = id;
        std::memcpy(p->ref, order.OrderRef, sizeof p->ref);
        p->front = c.front.load();
        p->session = c.session.load();
        std::future<OrderReply> f = p->promise.get_future();
        c.m_pending.add(id, std::move(p));
        const int result = c.api->ReqOrderInsert(&order, id);
        if (result != 0) c.fail_now(id, result, quorl_trader_last_failure());
        return f;
    }
    /**
     * Cancels an order named by OrderSysID, or by FrontID, SessionID and
     * OrderRef (those of this session when left 0).
     */
    std::future<CancelReply> cancel_order(zub_mirel::CQuorlVextInputOrderActionField action) {
        auto& c = *m_core;
        if (action.OrderSysID[0] == '\0' && action.FrontID == 0 && action.SessionID == 0) {
            action.FrontID = c.front.load();
            action.SessionID = c.session.load();
        }
        auto p = std::make_unique<detail::PendingCancel>();
        const int id = c.next_id();
        p->reply.request_id = id;
        std::memcpy(p->sysid, action.OrderSysID, sizeof p->sysid);
        p->sysid[sizeof p->sysid - 1] = '\0';
        std::memcpy(p->ref, action.OrderRef, sizeof p->ref);
        p->ref[sizeof p->ref - 1] = '\0';
        p->front = action.FrontID;
        p->session = action.SessionID;
        std::future<CancelReply> f = p->promise.get_future();
        c.m_pending.add(id, std::move(p));
        const int result = c.api->ReqOrderAction(&action, id);
        if (result != 0) c.fail_now(id, result, quorl_trader_last_failure());
        return f;
    }
    /** The investor's orders. */
    std::future<Reply<zub_mirel::CQuorlVextOrderField>> query_orders(zub_mirel::CQuorlVextQryOrderField q = {}) {
        return m_core->request<zub_mirel::CQuorlVextOrderField>(&zub_mirel::CQuorlVextTraderApi::ReqQryOrder, &q, true);
    }
    /** The investor's trades. */
    std::future<Reply<zub_mirel::CQuorlVextTradeField>> query_trades(zub_mirel::CQuorlVextQryTradeField q = {}) {
        return m_core->request<zub_mirel::CQuorlVextTradeField>(&zub_mirel::CQuorlVextTraderApi::ReqQryTrade, &q, true);
    }
    /** The investor's positions. */
    std::future<Reply<zub_mirel::CQuorlVextInvestorPositionField>> query_positions(
        zub_mirel::CQuorlVextQryInvestorPositionField q = {}) {
        return m_core->request<zub_mirel::CQuorlVextInvestorPositionField>(
            &zub_mirel::CQuorlVextTraderApi::ReqQryInvestorPosition, &q, true);
    }
    /** The investor's positions, detailed. */
    std::future<Reply<zub_mirel::CQuorlVextInvestorPositionDetailField>> query_position_details(
        zub_mirel::CQuorlVextQryInvestorPositionDetailField q = {}) {
        return m_core->request<zub_mirel::CQuorlVextInvestorPositionDetailField>(
            &zub_mirel::CQuorlVextTraderApi::ReqQryInvestorPositionDetail, &q, true);
    }
    /** The trading account. */
    std::future<Reply<zub_mirel::CQuorlVextTradingAccountField>> query_account() {
        zub_mirel::CQuorlVextQryTradingAccountField q{};
        return m_core->request<zub_mirel::CQuorlVextTradingAccountField>(
            &zub_mirel::CQuorlVextTraderApi::ReqQryTradingAccount, &q, true);
    }
    /** The logged-in investor; answered by the library itself. */
    std::future<Reply<zub_mirel::CQuorlVextInvestorField>> query_investor() {
        zub_mirel::CQuorlVextQryInvestorField q{};
        return m_core->request<zub_mirel::CQuorlVextInvestorField>(&zub_mirel::CQuorlVextTraderApi::ReqQryInvestor, &q, false);
    }
    /** Instruments. */
    std::future<Reply<zub_mirel::CQuorlVextInstrumentField>> query_instruments(zub_mirel::CQuorlVextQryInstrumentField q = {}) {
        return m_core->request<zub_mirel::CQuorlVextInstrumentField>(&zub_mirel::CQuorlVextTraderApi::ReqQryInstrument, &q, true);
    }
    /** Exchanges. */
    std::future<Reply<zub_mirel::CQuorlVextExchangeField>> query_exchanges(zub_mirel::CQuorlVextQryExchangeField q = {}) {
        return m_core->request<zub_mirel::CQuorlVextExchangeField>(&zub_mirel::CQuorlVextTraderApi::ReqQryExchange, &q, true);
    }
    /** Products. */
    std::future<Reply<zub_mirel::CQuorlVextProductField>> query_products(zub_mirel::CQuorlVextQryProductField q = {}) {
        return m_core->request<zub_mirel::CQuorlVextProductField>(&zub_mirel::CQuorlVextTraderApi::ReqQryProduct, &q, true);
    }
    /** Latest quotes. */
    std::future<Reply<zub_mirel::CQuorlVextDepthMarketDataField>> query_depth_market_data(
        zub_mirel::CQuorlVextQryDepthMarketDataField q = {}) {
        return m_core->request<zub_mirel::CQuorlVextDepthMarketDataField>(
            &zub_mirel::CQuorlVextTraderApi::ReqQryDepthMarketData, &q, true);
    }
    /** Commission rates. */
    std::future<Reply<zub_mirel::CQuorlVextInstrumentCommissionRateField>> query_commission_rates(
        zub_mirel::CQuorlVextQryInstrumentCommissionRateField q = {}) {
        return m_core->request<zub_mirel::CQuorlVextInstrumentCommissionRateField>(
            &zub_mirel::CQuorlVextTraderApi::ReqQryInstrumentCommissionRate, &q, true);
    }
    /** Margin rates. */
    std::future<Reply<zub_mirel::CQuorlVextInstrumentMarginRateField>> query_margin_rates(
        zub_mirel::CQuorlVextQryInstrumentMarginRateField q = {}) {
        return m_core->request<zub_mirel::CQuorlVextInstrumentMarginRateField>(
            &zub_mirel::CQuorlVextTraderApi::ReqQryInstrumentMarginRate, &q, true);
    }
    /** Exchange margin rates. */
    std::future<Reply<zub_mirel::CQuorlVextExchangeMarginRateField>> query_exchange_margin_rates(
        zub_mirel::CQuorlVextQryExchangeMarginRateField q = {}) {
        return m_core->request<zub_mirel::CQuorlVextExchangeMarginRateField>(
            &zub_mirel::CQuorlVextTraderApi::ReqQryExchangeMarginRate, &q, true);
    }
    /**@}*/

    /** Runs the queued callbacks (Delivery::queued) on this thread; returns how many ran. */
    std::size_t drain() {
        std::shared_ptr<detail::TraderCore> keep = m_core;
        return keep->m_queue.drain();
    }
    /** Waits up to timeout for a callback, then runs those queued; returns how many ran. */
    template <class Rep, class Period>
    std::size_t drain_for(const std::chrono::duration<Rep, Period>& timeout) {
        std::shared_ptr<detail::TraderCore> keep = m_core;
        return keep->m_queue.drain_for(timeout);
    }

    /** How the session stands (zeroed when the library cannot tell). */
    quorl_session_state state() const {
        quorl_session_state s{};
        if (quorl_trader_session_state(m_core->api, &s, sizeof s) != 0) s = quorl_session_state{};
        return s;
    }
    /** The trading day of the last login, YYYYMMDD; empty before one. */
    std::string trading_day() const { return m_core->api->GetTradingDay(); }
    /** A request number no request of this object uses, for a call on classic(). */
    int next_request_id() { return m_core->next_id(); }
    /** The classic object, for what this layer does not wrap; owned by this object. */
    zub_mirel::CQuorlVextTraderApi* classic() const noexcept { return m_core->api; }

private:
    template <class F>
    void set(F& slot, F f) {
        m_core->check_not_started();
        slot = std::move(f);
    }
    template <class T>
    static std::future<T> invalid(const char* what) {
        return detail::invalid_request<T>(what);
    }

    std::shared_ptr<detail::TraderCore> m_core;
};

/**
 * A market-data session: owns a classic CQuorlVextMdApi and releases it on
 * destruction. Set the handlers, add the fronts, start(), log in after each
 * link up, then subscribe. The login and logout futures complete with their
 * reply, or fail as Trader's do.
 */
class Md {
public:
    /** Creates the classic API object; nothing connects before start(). */
    explicit Md(const Options& options = Options()) : m_core(std::make_shared<detail::MdCore>(options)) {
        m_core->api = zub_mirel::CQuorlVextMdApi::CreateVextMdApi("", false, false);
        if (m_core->api == nullptr) throw std::bad_alloc();
        m_core->api->RegisterSpi(m_core.get());
    }
    /** Releases the classic object; pending futures fail. */
    ~Md() {
        if (m_core) m_core->shutdown();
    }
    Md(const Md&) = delete;
    Md& operator=(const Md&) = delete;

    /** @name Handlers (set before start) */
    /**@{*/
    /** A session is up: log in and subscribe from here, every time. */
    void on_link_up(std::function<void()> f) { set(m_core->h.link_up, std::move(f)); }
    /** The session is lost; the library reconnects. */
    void on_link_down(std::function<void(int)> f) { set(m_core->h.link_down, std::move(f)); }
    /** Every login reply. */
    void on_login(ReplyHandler<zub_mirel::CQuorlVextRspUserLoginField> f) { set(m_core->h.login, std::move(f)); }
    /** Every logout reply. */
    void on_logout(ReplyHandler<zub_mirel::CQuorlVextUserLogoutField> f) { set(m_core->h.logout, std::move(f)); }
    /** The answer to a subscription, one per instrument code. */
    void on_subscribed(ReplyHandler<zub_mirel::CQuorlVextSpecificInstrumentField> f) {
        set(m_core->h.subscribed, std::move(f));
    }
    /** The answer to an unsubscription, one per instrument code. */
    void on_unsubscribed(ReplyHandler<zub_mirel::CQuorlVextSpecificInstrumentField> f) {
        set(m_core->h.unsubscribed, std::move(f));
    }
    /** Every quote of a subscribed instrument. */
    void on_quote(std::function<void(const zub_mirel::CQuorlVextDepthMarketDataField&)> f) {
        set(m_core->h.quote, std::move(f));
    }
    /** A handler threw on a library thread (direct delivery). */
    void on_exception(std::function<void(std::exception_ptr)> f) { set(m_core->m_onException, std::move(f)); }
    /**@}*/

    /** Adds a front, "tcp://host:port"; before start(). */
    void add_front(const std::string& address) {
        std::string copy = address;
        m_core->api->RegisterFront(&copy[0]);
    }
    /** Connects; OnLinkUp follows. */
    void start() {
        if (m_core->m_started.exchange(true)) return;
        m_core->api->Init();
    }

    /** Logs in; the password is wiped from this layer's copy once sent. */
    std::future<Reply<zub_mirel::CQuorlVextRspUserLoginField>> login(const std::string& broker, const std::string& user,
                                                                     const std::string& password) {
        zub_mirel::CQuorlVextReqUserLoginField r;
        if (!detail::login_record(broker, user, password, r))
            return detail::invalid_request<Reply<zub_mirel::CQuorlVextRspUserLoginField>>(
                "broker, user or password does not fit its field");
        auto f = m_core->request<zub_mirel::CQuorlVextRspUserLoginField>(&zub_mirel::CQuorlVextMdApi::ReqUserLogin, &r);
        detail::wipe(r.InvestorPassword, sizeof r.InvestorPassword);
        return f;
    }
    /** Logs out. */
    std::future<Reply<zub_mirel::CQuorlVextUserLogoutField>> logout() {
        zub_mirel::CQuorlVextUserLogoutField r{};
        return m_core->request<zub_mirel::CQuorlVextUserLogoutField>(&zub_mirel::CQuorlVextMdApi::ReqUserLogout, &r);
    }
    /** Subscribes to the quotes of each code; answered by on_subscribed. @return the classic result */
    int subscribe(const std::vector<std::string>& codes) { return with_codes(codes, &zub_mirel::CQuorlVextMdApi::SubscribeMarketData); }
    /** Ends the subscriptions of each code; answered by on_unsubscribed. @return the classic result */
    int unsubscribe(const std::vector<std::string>& codes) {
        return with_codes(codes, &zub_mirel::CQuorlVextMdApi::UnSubscribeMarketData);
    }

    /** Runs the queued callbacks (Delivery::queued) on this thread; returns how many ran. */
    std::size_t drain() {
        std::shared_ptr<detail::MdCore> keep = m_core;
        return keep->m_queue.drain();
    }
    /** Waits up to timeout for a callback, then runs those queued; returns how many ran. */
    template <class Rep, class Period>
    std::size_t drain_for(const std::chrono::duration<Rep, Period>& timeout) {
        std::shared_ptr<detail::MdCore> keep = m_core;
        return keep->m_queue.drain_for(timeout);
    }

    /** How the session stands (zeroed when the library cannot tell). */
    quorl_session_state state() const {
        quorl_session_state s{};
        if (quorl_md_session_state(m_core->api, &s, sizeof s) != 0) s = quorl_session_state{};
        return s;
    }
    /** The classic object, for what this layer does not wrap; owned by this object. */
    zub_mirel::CQuorlVextMdApi* classic() const noexcept { return m_core->api; }

private:
    template <class F>
    void set(F& slot, F f) {
        m_core->check_not_started();
        slot = std::move(f);
    }
    int with_codes(const std::vector<std::string>& codes, int (zub_mirel::CQuorlVextMdApi::*op)(char**, int)) {
        std::vector<std::string> copies(codes);
        std::vector<char*> pointers;
        pointers.reserve(copies.size());
        for (auto& c : copies) pointers.push_back(&c[0]);
        if (pointers.empty()) return 0;
        return (m_core->api->*op)(pointers.data(), static_cast<int>(pointers.size()));
    }

    std::shared_ptr<detail::MdCore> m_core;
};

}  // namespace quorl

#endif
