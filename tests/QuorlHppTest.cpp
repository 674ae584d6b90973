// The header-only layer, quorl.hpp, against the back-end simulator: futures
// for logins, orders, cancels and queries; futures that fail instead of
// hanging; callbacks on the application's thread; ownership while callbacks
// run; and the GBK text fields.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <mirelquorl/simulator.hpp>
#include "mirelquorl/quorl.hpp"

namespace {

using namespace zub_mirel;
using namespace std::chrono_literals;
using quorl_sim::EmbeddedSimulator;
using quorl_sim::SimulatorOptions;

SimulatorOptions Quiet() {
    SimulatorOptions o;
    o.quoteRate = 0;
    o.tradingDay = "2026-12-15";
    return o;
}

// A flag set from a callback and waited for by the test.
class Flag {
public:
    // Notifies under the lock: the waiter may destroy the flag as soon as
    // it sees it set.
    void Set() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_set = true;
        m_cv.notify_all();
    }
    bool Wait(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [this] { return m_set; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
};

// Starts a trader on the simulator and waits for its first link up.
void Connect(quorl::Trader& t, EmbeddedSimulator& sim, Flag& up) {
    t.on_link_up([&up] { up.Set(); });
    t.add_front(sim.TradeFront());
    t.start();
    ASSERT_TRUE(up.Wait());
}

// The answer, or a failure (never a hang) when none comes.
template <class T>
T Get(std::future<T>& f) {
    if (f.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "no answer";
        return T();
    }
    return f.get();
}

CQuorlVextInputOrderField Order(const char* instrument, double price, int qty) {
    CQuorlVextInputOrderField o{};
    EXPECT_TRUE(quorl::set_text(o.InstrumentID, instrument));
    EXPECT_TRUE(quorl::set_text(o.ExchangeID, "SHFE"));
    o.Direction = QUORL_D_Buy;
    o.OCFlag = QUORL_OF_Open;
    o.PriceType = QUORL_OPT_LimitPrice;
    o.Price = price;
    o.Qty = qty;
    return o;
}

// A trader whose login handler destroys it, on the callback thread: the
// handler takes it from `t` under `mutex` and sets `released` once it is
// gone. `t` is declared last, so that a trader still alive goes first.
struct TraderDestroyedAtLogin {
    std::mutex mutex;
    Flag released, up;
    std::unique_ptr<quorl::Trader> t = std::make_unique<quorl::Trader>();
    explicit TraderDestroyedAtLogin(const std::string& front) {
        t->on_login([this](const CQuorlVextRspUserLoginField*, const quorl::Info&) {
            std::unique_ptr<quorl::Trader> mine;
            {
                std::lock_guard<std::mutex> lock(mutex);
                mine = std::move(t);
            }
            mine.reset();
            released.Set();
        });
        t->on_link_up([this] { up.Set(); });
        t->add_front(front);
        t->start();
    }
};

// The error a failed future carries.
template <class T>
quorl::error ErrorOf(std::future<T>& f) {
    if (f.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the future did not complete";
        return quorl::error(quorl::error::kind::invalid_argument, 0, 0, "");
    }
    try {
        f.get();
    } catch (const quorl::error& e) {
        return e;
    }
    ADD_FAILURE() << "the future did not fail";
    return quorl::error(quorl::error::kind::invalid_argument, 0, 0, "");
}

// ------------------------------------------------------------------ texts

TEST(QuorlHppText, SetTextWritesGbkOrRefusesAndLeavesTheFieldAlone) {
    struct Case {
        const char* utf8;
        quorl::text_status expected;
        const char* gbk;  // the field afterwards
    };
    // Into a char[9] field holding "old".
    const Case cases[] = {
        {"cu2601", quorl::text_status::ok, "cu2601"},
        {"12345678", quorl::text_status::ok, "12345678"},               // exactly fills with the NUL
        {"123456789", quorl::text_status::too_long, "old"},             // one over
        {u8"上海期货", quorl::text_status::ok, "\xc9\xcf\xba\xa3\xc6\xda\xbb\xf5"},  // 4 characters, 8 bytes
        {u8"上海期货所", quorl::text_status::too_long, "old"},          // 10 bytes in GBK
        {"\xf0\x9f\x98\x80", quorl::text_status::not_gbk, "old"},      // an emoji: not in GBK
        {"\xc3", quorl::text_status::not_gbk, "old"},                  // cut UTF-8
        {"", quorl::text_status::ok, ""},
    };
    for (const Case& c : cases) {
        char field[9] = "old";
        EXPECT_EQ(quorl::convert_text(field, c.utf8), c.expected) << c.utf8;
        EXPECT_STREQ(field, c.gbk) << c.utf8;
        char again[9] = "old";
        EXPECT_EQ(quorl::set_text(again, c.utf8), c.expected == quorl::text_status::ok) << c.utf8;
    }
    char field[9] = "old";
    EXPECT_FALSE(quorl::set_text(field, std::string_view("ab\0cd", 5)));  // a NUL would cut the text
    EXPECT_STREQ(field, "old");
    EXPECT_THROW(quorl::assign_text(field, "123456789"), std::length_error);
    EXPECT_THROW(quorl::assign_text(field, "\xf0\x9f\x98\x80"), std::invalid_argument);
    EXPECT_STREQ(field, "old");
}

TEST(QuorlHppText, ChineseTextRoundTripsAndUnterminatedFieldsAreNotReadPast) {
    CQuorlVextInputOrderField o{};
    ASSERT_TRUE(quorl::set_text(o.InstrumentID, u8"铜二六零一"));
    EXPECT_EQ(std::string(o.InstrumentID), "\xcd\xad\xb6\xfe\xc1\xf9\xc1\xe3\xd2\xbb");
    EXPECT_EQ(quorl::text(o.InstrumentID), u8"铜二六零一");
    // A field filled to its last byte, followed by more text in the record.
    struct {
        char field[4];
        char next[4];
    } r = {{'a', 'b', 'c', 'd'}, {'x', 'y', 'z', '\0'}};
    EXPECT_EQ(quorl::text(r.field), "abcd");
    // Bytes that are not GBK come out as U+FFFD, never as raw bytes.
    const char bad[] = "a\x80";
    EXPECT_EQ(quorl::text(bad), "a\xef\xbf\xbd");
}

// ------------------------------------------------------------------ futures

TEST(QuorlHpp, RequestsThatAreNotSentGiveFuturesThatHaveFailedWithTheReason) {
    quorl::Trader t;
    auto login = t.login("SIM", "000101", "111111");
    ASSERT_EQ(login.wait_for(0s), std::future_status::ready);
    const quorl::error e = ErrorOf(login);
    EXPECT_EQ(e.what_kind(), quorl::error::kind::not_sent);
    EXPECT_EQ(e.result(), -1);
    EXPECT_EQ(e.reason(), QUORL_REASON_NOT_STARTED);
    EXPECT_NE(std::string(e.what()).find(quorl_reason_text(QUORL_REASON_NOT_STARTED)), std::string::npos) << e.what();

    auto order = t.insert_order(Order("cu2601", 71000, 1));
    EXPECT_EQ(ErrorOf(order).reason(), QUORL_REASON_NOT_STARTED);
    auto query = t.query_instruments();
    EXPECT_EQ(ErrorOf(query).what_kind(), quorl::error::kind::not_sent);

    // Started, but no back end to connect to.
    quorl::Trader unconnected;
    unconnected.add_front("tcp://127.0.0.1:1");
    unconnected.start();
    auto account = unconnected.query_account();
    const quorl::error noSession = ErrorOf(account);
    EXPECT_EQ(noSession.result(), -1);
    EXPECT_EQ(noSession.reason(), QUORL_REASON_NO_SESSION);

    quorl::Md md;
    auto mdLogin = md.login("SIM", "000101", "111111");
    EXPECT_EQ(ErrorOf(mdLogin).reason(), QUORL_REASON_NOT_STARTED);

    // Texts that do not fit their fields: a failed future, never a throw.
    const std::string tooLong(64, '9');
    auto longUser = t.login("SIM", tooLong, "111111");
    EXPECT_EQ(ErrorOf(longUser).what_kind(), quorl::error::kind::invalid_argument);
    auto longPassword = md.login("SIM", "000101", tooLong);
    EXPECT_EQ(ErrorOf(longPassword).what_kind(), quorl::error::kind::invalid_argument);
}

TEST(QuorlHpp, LoginFutureCompletesWithTheReplyAndRequestNumbersAreKept) {
    EmbeddedSimulator sim(Quiet());
    quorl::Trader t;
    Flag up;
    Connect(t, sim, up);
    auto refused = t.login("SIM", "000101", "wrong");
    auto accepted = t.login("SIM", "000101", "111111");
    const auto no = Get(refused);
    const auto yes = Get(accepted);
    EXPECT_NE(no.request_id, yes.request_id);
    EXPECT_FALSE(no.ok());
    EXPECT_EQ(no.rsp_text, u8"投资者代码或密码错误");
    ASSERT_TRUE(yes.ok()) << yes.rsp_text;
    ASSERT_NE(yes.record(), nullptr);
    EXPECT_STREQ(yes.record()->TradeDate, "20261215");
    EXPECT_EQ(t.trading_day(), "20261215");
}

TEST(QuorlHpp, OrderFutureCompletesOnAcceptanceOrRefusal) {
    EmbeddedSimulator sim(Quiet());
    sim.SetPrice("cu2601", 71000, 10);
    quorl::Trader t;
    std::mutex mutex;
    std::vector<CQuorlVextOrderField> pushes;
    t.on_order([&](const CQuorlVextOrderField& o) {
        std::lock_guard<std::mutex> lock(mutex);
        pushes.push_back(o);
    });
    Flag up;
    Connect(t, sim, up);
    auto login = t.login("SIM", "000101", "111111");
    ASSERT_TRUE(Get(login).ok());

    struct Case {
        const char* instrument;
        double price;
        int qty;
        bool accepted;
        const char* text;  // the refusal's text
    };
    const Case cases[] = {
        {"cu2601", 71100, 1, true, ""},                    // marketable: accepted, then fills
        {"cu2601", 60000, 1, true, ""},                    // rests
        {"xx9999", 71000, 1, false, u8"合约不存在"},        // no such instrument
        {"cu2601", 71000, 0, false, nullptr},              // no quantity
    };
    std::set<std::string> refs;
    for (const Case& c : cases) {
        auto f = t.insert_order(Order(c.instrument, c.price, c.qty));
        const quorl::OrderReply r = Get(f);
        EXPECT_EQ(r.accepted, c.accepted) << c.instrument << " " << c.qty;
        if (c.accepted) {
            EXPECT_EQ(r.rsp_no, 0);
            EXPECT_STREQ(r.order.InstrumentID, c.instrument);
            EXPECT_NE(r.order.OrderSysID[0], '\0');
            EXPECT_TRUE(refs.insert(r.order.OrderRef).second) << "order references are not reused";
        } else {
            EXPECT_NE(r.rsp_no, 0);
            EXPECT_STREQ(r.refused.InstrumentID, c.instrument);
            if (c.text) {
                EXPECT_EQ(r.rsp_text, c.text);
            }
        }
    }
    // The marketable order's fill still reaches on_order.
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!pushes.empty() && std::any_of(pushes.begin(), pushes.end(), [](const CQuorlVextOrderField& o) {
                    return o.OrderStatus == QUORL_OST_AllTraded;
                }))
                break;
        }
        std::this_thread::sleep_for(50ms);
    }
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(std::any_of(pushes.begin(), pushes.end(),
                            [](const CQuorlVextOrderField& o) { return o.OrderStatus == QUORL_OST_AllTraded; }));
}

TEST(QuorlHpp, OrderFutureIsNotCompletedByAnEarlierSessionsOrderOfTheSameReference) {
    EmbeddedSimulator sim(Quiet());
    sim.SetPrice("cu2601", 71000, 10);
    // A first session places order reference 1, which rests.
    std::string first;
    {
        quorl::Trader t;
        Flag up;
        Connect(t, sim, up);
        auto login = t.login("SIM", "000101", "111111");
        ASSERT_TRUE(Get(login).ok());
        auto placed = t.insert_order(Order("cu2601", 60000, 1));
        const quorl::OrderReply r = Get(placed);
        ASSERT_TRUE(r.accepted);
        ASSERT_STREQ(r.order.OrderRef, "1");
        first = r.order.OrderSysID;
    }
    // A new session replays the day's orders, that one included, while its
    // own order reference 1 waits for its answer.
    for (int round = 0; round < 5; ++round) {
        quorl::Options o;
        o.private_topic = QUORL_TERT_RESTART;
        quorl::Trader t(o);
        Flag up;
        Connect(t, sim, up);
        auto login = t.login("SIM", "000101", "111111");
        const auto in = Get(login);
        ASSERT_TRUE(in.ok());
        auto placed = t.insert_order(Order("cu2601", 60000, 1));
        const quorl::OrderReply r = Get(placed);
        ASSERT_TRUE(r.accepted);
        EXPECT_STREQ(r.order.OrderRef, "1");
        EXPECT_NE(r.order.OrderSysID, first);
        EXPECT_EQ(r.order.SessionID, in.record()->SessionID);
    }
}

TEST(QuorlHpp, CancelFutureCompletesWithTheCancelledOrderOrTheRefusal) {
    EmbeddedSimulator sim(Quiet());
    sim.SetPrice("cu2601", 71000, 10);
    quorl::Trader t;
    Flag up;
    Connect(t, sim, up);
    auto login = t.login("SIM", "000101", "111111");
    ASSERT_TRUE(Get(login).ok());
    auto placed = t.insert_order(Order("cu2601", 60000, 1));
    const quorl::OrderReply order = Get(placed);
    ASSERT_TRUE(order.accepted);

    // By the order's reference in this session.
    CQuorlVextInputOrderActionField byRef{};
    std::memcpy(byRef.OrderRef, order.order.OrderRef, sizeof byRef.OrderRef);
    auto cancel = t.cancel_order(byRef);
    const quorl::CancelReply done = Get(cancel);
    EXPECT_TRUE(done.accepted);
    EXPECT_EQ(done.order.OrderStatus, QUORL_OST_Canceled);
    EXPECT_STREQ(done.order.OrderSysID, order.order.OrderSysID);

    // Again, by its system number: the back end refuses.
    CQuorlVextInputOrderActionField again{};
    std::memcpy(again.OrderSysID, order.order.OrderSysID, sizeof again.OrderSysID);
    auto refused = t.cancel_order(again);
    const quorl::CancelReply no = Get(refused);
    EXPECT_FALSE(no.accepted);
    EXPECT_NE(no.rsp_no, 0);
}

TEST(QuorlHpp, QueryFutureCollectsEveryRecordUpToTheLast) {
    EmbeddedSimulator sim(Quiet());
    quorl::Trader t;
    std::atomic<int> records{0}, lasts{0};
    t.on_query_instrument([&](const CQuorlVextInstrumentField* i, const quorl::Info& info) {
        if (i) ++records;
        if (info.last) ++lasts;
    });
    Flag up;
    Connect(t, sim, up);
    auto login = t.login("SIM", "000101", "111111");
    ASSERT_TRUE(Get(login).ok());
    auto f = t.query_instruments();
    const auto r = Get(f);
    ASSERT_TRUE(r.ok());
    EXPECT_GE(r.records.size(), 10u);
    std::set<std::string> ids;
    for (const auto& i : r.records) ids.insert(i.InstrumentID);
    EXPECT_EQ(ids.size(), r.records.size());
    EXPECT_TRUE(ids.count("cu2601") && ids.count("sc2602"));
    // The handler saw the same records, the last flag once.
    EXPECT_EQ(records.load(), static_cast<int>(r.records.size()));
    EXPECT_EQ(lasts.load(), 1);

    // An empty answer completes with no record.
    CQuorlVextQryOrderField none{};
    ASSERT_TRUE(quorl::set_text(none.InstrumentID, "xx9999"));
    auto empty = t.query_orders(none);
    const auto e = Get(empty);
    EXPECT_TRUE(e.ok());
    EXPECT_TRUE(e.records.empty());
}

TEST(QuorlHpp, PendingFuturesFailWhenTheSessionGoesDownOrTheObjectGoes) {
    EmbeddedSimulator sim(Quiet());
    quorl_sim::SimulatorFaults silent;
    silent.silent = true;
    sim.SetFaults(silent);
    std::future<quorl::Reply<CQuorlVextRspUserLoginField>> beforeDown, beforeRelease;
    {
        quorl::Trader t;
        std::atomic<int> ups{0};
        Flag down;
        t.on_link_up([&ups] { ++ups; });
        t.on_link_down([&down](int) { down.Set(); });
        t.add_front(sim.TradeFront());
        t.start();
        for (int i = 0; i < 200 && ups.load() == 0; ++i) std::this_thread::sleep_for(50ms);
        ASSERT_EQ(ups.load(), 1);
        beforeDown = t.login("SIM", "000101", "111111");
        EXPECT_EQ(beforeDown.wait_for(200ms), std::future_status::timeout);  // the back end says nothing
        sim.DropSessions();
        EXPECT_EQ(ErrorOf(beforeDown).what_kind(), quorl::error::kind::link_down);
        ASSERT_TRUE(down.Wait());
        // Reconnected to the silent back end, another login waits ...
        for (int i = 0; i < 200 && ups.load() < 2; ++i) std::this_thread::sleep_for(50ms);
        ASSERT_EQ(ups.load(), 2);
        beforeRelease = t.login("SIM", "000101", "111111");
        EXPECT_EQ(beforeRelease.wait_for(100ms), std::future_status::timeout);
    }
    // ... until the object goes.
    EXPECT_EQ(ErrorOf(beforeRelease).what_kind(), quorl::error::kind::released);
}

TEST(QuorlHpp, SessionStateComesFromTheLibrary) {
    EmbeddedSimulator sim(Quiet());
    quorl::Trader t;
    EXPECT_EQ(t.state().started, 0);
    Flag up;
    Connect(t, sim, up);
    auto login = t.login("SIM", "000101", "111111");
    ASSERT_TRUE(Get(login).ok());
    const quorl_session_state s = t.state();
    EXPECT_EQ(s.started, 1);
    EXPECT_EQ(s.connected, 1);
    EXPECT_EQ(s.logged_in, 1);
    EXPECT_EQ(std::string(s.front), sim.TradeFront());
    EXPECT_STREQ(s.trading_day, "20261215");
}

// ------------------------------------------------------------------ delivery

TEST(QuorlHpp, QueuedDeliveryRunsCallbacksOnlyInsideDrainOnTheDrainingThread) {
    EmbeddedSimulator sim(Quiet());
    sim.SetPrice("cu2601", 71000, 10);
    quorl::Options options;
    options.delivery = quorl::Delivery::queued;
    quorl::Trader t(options);
    const std::thread::id me = std::this_thread::get_id();
    std::atomic<bool> draining{false};
    int calls = 0, outside = 0, upCount = 0, logins = 0;
    std::vector<CQuorlVextOrderField> orders;
    auto check = [&] {
        ++calls;
        if (!draining.load() || std::this_thread::get_id() != me) ++outside;
    };
    t.on_link_up([&] { check(); ++upCount; });
    t.on_login([&](const CQuorlVextRspUserLoginField* r, const quorl::Info& info) {
        check();
        if (r && info.ok()) ++logins;
    });
    t.on_order([&](const CQuorlVextOrderField& o) {
        check();
        orders.push_back(o);  // a copy made by the layer, intact after the library's callback
    });
    t.add_front(sim.TradeFront());
    t.start();
    auto drainUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) {
            draining = true;
            t.drain_for(50ms);
            draining = false;
        }
        return done();
    };
    ASSERT_TRUE(drainUntil([&] { return upCount > 0; }));
    // The future completes without draining: nothing else runs meanwhile.
    auto login = t.login("SIM", "000101", "111111");
    ASSERT_TRUE(Get(login).ok());
    EXPECT_EQ(logins, 0);
    auto placed = t.insert_order(Order("cu2601", 71100, 2));
    ASSERT_TRUE(Get(placed).accepted);
    ASSERT_TRUE(drainUntil([&] {
        return logins == 1 && !orders.empty() && orders.back().OrderStatus == QUORL_OST_AllTraded;
    }));
    EXPECT_STREQ(orders.back().InstrumentID, "cu2601");
    EXPECT_EQ(orders.back().QtyTraded, 2);
    EXPECT_GT(calls, 3);
    EXPECT_EQ(outside, 0);
}

TEST(QuorlHpp, HandlersAreFixedOnceStartedAndTheirExceptionsGoToOnException) {
    EmbeddedSimulator sim(Quiet());
    quorl::Trader t;
    Flag caught;
    std::string what;
    t.on_exception([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            what = x.what();
        }
        caught.Set();
    });
    t.on_login([](const CQuorlVextRspUserLoginField*, const quorl::Info&) { throw std::runtime_error("handler"); });
    Flag up;
    Connect(t, sim, up);
    EXPECT_THROW(t.on_order([](const CQuorlVextOrderField&) {}), std::logic_error);
    auto login = t.login("SIM", "000101", "111111");
    EXPECT_TRUE(Get(login).ok());  // the future is not touched by the handler's exception
    ASSERT_TRUE(caught.Wait());
    EXPECT_EQ(what, "handler");
}

// ------------------------------------------------------------------ ownership

TEST(QuorlHpp, DestroyedWhileQuotesArriveNoHandlerRunsAfterTheDestructor) {
    SimulatorOptions o = Quiet();
    o.quoteRate = quorl_sim::kQuotesAsFastAsPossible;
    EmbeddedSimulator sim(o);
    for (int round = 0; round < 5; ++round) {
        std::atomic<int> quotes{0};
        std::atomic<bool> gone{false};
        std::atomic<int> late{0};
        {
            quorl::Md md;
            Flag up, subscribed;
            md.on_link_up([&up] { up.Set(); });
            md.on_subscribed([&subscribed](const CQuorlVextSpecificInstrumentField*, const quorl::Info&) {
                subscribed.Set();
            });
            md.on_quote([&](const CQuorlVextDepthMarketDataField&) {
                if (gone.load()) ++late;
                ++quotes;
            });
            md.add_front(sim.MdFront());
            md.start();
            ASSERT_TRUE(up.Wait());
            auto login = md.login("SIM", "000101", "111111");
            ASSERT_TRUE(Get(login).ok());
            md.subscribe({"cu2601", "sc2602"});
            ASSERT_TRUE(subscribed.Wait());
            for (int i = 0; i < 200 && quotes.load() < 50; ++i) std::this_thread::sleep_for(10ms);
            ASSERT_GE(quotes.load(), 50);
        }
        gone = true;
        const int after = quotes.load();
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(quotes.load(), after);
        EXPECT_EQ(late.load(), 0);
    }
}

TEST(QuorlHpp, DestroyedFromInsideItsOwnCallback) {
    SimulatorOptions o = Quiet();
    o.quoteRate = quorl_sim::kQuotesAsFastAsPossible;
    EmbeddedSimulator sim(o);

    // A trader destroyed by its login handler, on the library's thread,
    // with a request of its own still waiting.
    TraderDestroyedAtLogin d(sim.TradeFront());
    auto& t = d.t;
    ASSERT_TRUE(d.up.Wait());
    std::future<quorl::Reply<CQuorlVextInvestorField>> waiting;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        auto login = t->login("SIM", "000101", "111111");
        waiting = t->query_investor();  // answered, or failed by the release: never left hanging
    }
    ASSERT_TRUE(d.released.Wait());
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        EXPECT_EQ(t, nullptr);
    }
    EXPECT_EQ(waiting.wait_for(10s), std::future_status::ready);

    // A market-data session destroyed by its quote handler while quotes pour in.
    auto md = std::make_unique<quorl::Md>();
    std::atomic<bool> once{false};
    Flag mdReleased, mdUp;
    std::mutex mdMutex;
    md->on_link_up([&mdUp] { mdUp.Set(); });
    md->on_quote([&](const CQuorlVextDepthMarketDataField&) {
        if (once.exchange(true)) return;
        std::unique_ptr<quorl::Md> mine;
        {
            std::lock_guard<std::mutex> lock(mdMutex);
            mine = std::move(md);
        }
        mine.reset();
        mdReleased.Set();
    });
    md->add_front(sim.MdFront());
    md->start();
    ASSERT_TRUE(mdUp.Wait());
    {
        std::lock_guard<std::mutex> lock(mdMutex);
        auto login = md->login("SIM", "000101", "111111");
        ASSERT_EQ(login.wait_for(10s), std::future_status::ready);
        md->subscribe({"cu2601"});
    }
    ASSERT_TRUE(mdReleased.Wait());
    std::lock_guard<std::mutex> lock(mdMutex);
    EXPECT_EQ(md, nullptr);
}

// A trader has two callback threads. Destroyed from a handler on the
// network thread while the API thread keeps delivering local replies, the
// adapter must stay alive until the API thread can no longer call it (the
// sanitizer builds see a use after free otherwise), and every future still
// completes: answered, or failed by the release.
TEST(QuorlHpp, DestroyedFromOneCallbackThreadWhileTheOtherDelivers) {
    EmbeddedSimulator sim(Quiet());
    for (int round = 0; round < 20; ++round) {
        TraderDestroyedAtLogin d(sim.TradeFront());
        auto& t = d.t;
        ASSERT_TRUE(d.up.Wait());
        std::vector<std::future<quorl::Reply<CQuorlVextInvestorField>>> local;
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            auto login = t->login("SIM", "000101", "111111");
            // Local replies on the API thread while the login's answer comes
            // on the network thread.
            for (int i = 0; i < 200; ++i) local.push_back(t->query_investor());
        }
        ASSERT_TRUE(d.released.Wait());
        for (auto& f : local) ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    }
}

}  // namespace
