// The thread contract of both libraries, as the README and the class
// documentation state it: which thread runs which callback, which callbacks
// may run at the same time, which calls may come from several threads at
// once, and what Release does from any thread. Run under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EmbeddedSimulator.h"
#include "QuorlVextMdApi.h"
#include "QuorlVextStatus.h"
#include "QuorlVextTraderApi.h"
#include "support/SimTrader.h"

namespace {

using namespace testing_support;
using namespace zub_mirel;
using quorl_sim::EmbeddedSimulator;
using quorl_sim::SimulatorOptions;
using std::chrono::milliseconds;

SimulatorOptions Quiet() {
    SimulatorOptions o;
    o.quoteRate = 0;
    o.tradingDay = "2026-12-15";
    return o;
}

enum : int { kLinkDownSlot = 1, kSettlementConfirm = 13, kExecOrderInsert = 16, kQryInvestor = 28 };

std::set<std::thread::id> ThreadsOf(RecordingTraderSpi& spi, std::initializer_list<int> slots) {
    std::set<std::thread::id> threads;
    for (int slot : slots)
        for (const TraderCall& c : spi.CallsAt(slot)) threads.insert(c.thread);
    return threads;
}

TEST(ThreadContract, TradingCallbacksRunOnTheNetworkThreadOrTheApiThread) {
    EmbeddedSimulator sim(Quiet());
    sim.SetPrice("cu2601", 71000, 10);
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    const int ref = t.Order("cu2601", '0', '0', 70900, 1);  // rests: one push
    ASSERT_TRUE(t.WaitStatus(ref, '3'));
    CQuorlVextQryInvestorField investor = {};
    CQuorlVextSettlementInfoConfirmField confirm = {};
    CQuorlVextInputExecOrderField exec = {};
    EXPECT_EQ(t.api->ReqQryInvestor(&investor, t.NextRequest()), 0);
    EXPECT_EQ(t.api->ReqSettlementInfoConfirm(&confirm, t.NextRequest()), 0);
    EXPECT_EQ(t.api->ReqExecOrderInsert(&exec, t.NextRequest()), 0);
    ASSERT_TRUE(t.spi.WaitCount(kQryInvestor, 1));
    ASSERT_TRUE(t.spi.WaitCount(kSettlementConfirm, 1));
    ASSERT_TRUE(t.spi.WaitCount(kExecOrderInsert, 1));

    // The back end's replies and pushes, and the link events: one thread.
    const std::set<std::thread::id> network = ThreadsOf(t.spi, {kLinkUp, kLogin, kPushOrder});
    // The replies the library gives itself: another single thread.
    const std::set<std::thread::id> local = ThreadsOf(t.spi, {kQryInvestor, kSettlementConfirm, kExecOrderInsert});
    ASSERT_EQ(network.size(), 1u);
    ASSERT_EQ(local.size(), 1u);
    EXPECT_NE(*network.begin(), *local.begin());
    EXPECT_EQ(network.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(local.count(std::this_thread::get_id()), 0u);

    // Another object has threads of its own.
    Trader other(sim);
    ASSERT_TRUE(other.spi.WaitCount(kLinkUp, 1));
    EXPECT_EQ(network.count(other.spi.CallsAt(kLinkUp)[0].thread), 0u);
    EXPECT_EQ(local.count(other.spi.CallsAt(kLinkUp)[0].thread), 0u);
}

TEST(ThreadContract, ALocalReplyAndABackEndReplyMayRunAtTheSameTime) {
    EmbeddedSimulator sim(Quiet());
    // The local reply (API thread) waits for the login reply (network
    // thread): it can only see it when both run at once.
    std::mutex mutex;
    std::condition_variable changed;
    bool loginReplied = false;
    std::atomic<int> sawLoginInside{-1};
    RecordingTraderSpi spi;
    spi.onCall = [&](const TraderCall& call) {
        if (call.slot == kLogin) {
            std::lock_guard<std::mutex> lock(mutex);
            loginReplied = true;
            changed.notify_all();
        } else if (call.slot == kQryInvestor) {
            std::unique_lock<std::mutex> lock(mutex);
            sawLoginInside = changed.wait_for(lock, std::chrono::seconds(5), [&] { return loginReplied; }) ? 1 : 0;
        }
    };
    CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
    api->RegisterSpi(&spi);
    std::string front = sim.TradeFront();
    api->RegisterFront(&front[0]);
    api->Init();
    ASSERT_TRUE(spi.WaitCount(kLinkUp, 1));
    CQuorlVextQryInvestorField investor = {};
    ASSERT_EQ(api->ReqQryInvestor(&investor, 1), 0);
    CQuorlVextReqUserLoginField login = {};
    strcpy(login.BrokerID, "SIM");
    strcpy(login.UserID, "000101");
    strcpy(login.InvestorPassword, "111111");
    ASSERT_EQ(api->ReqUserLogin(&login, 2), 0);
    ASSERT_TRUE(WaitUntil([&] { return sawLoginInside.load() != -1; }, milliseconds(10000)));
    EXPECT_EQ(sawLoginInside.load(), 1) << "the login reply waited for the local reply to return";
    api->Release();
}

// Records the thread of every market-data callback and how many run at once.
class ThreadMdSpi : public CQuorlVextMdSpi {
public:
    void OnLinkUp() override { Note(); }
    void OnLinkDown(int) override { Note(); }
    void OnReplyUserLogin(CQuorlVextRspUserLoginField*, CQuorlVextRspInfoField*, int, bool) override { Note(); logins++; }
    void OnReplySubscribeMarketData(CQuorlVextSpecificInstrumentField*, CQuorlVextRspInfoField*, int, bool) override {
        Note();
        subscriptions++;
    }
    void OnPushDepthMarketData(CQuorlVextDepthMarketDataField*) override {
        Note();
        quotes++;
    }
    std::set<std::thread::id> Threads() {
        std::lock_guard<std::mutex> lock(mutex);
        return threads;
    }
    std::atomic<int> calls{0}, linkUps{0}, logins{0}, subscriptions{0}, quotes{0}, mostAtOnce{0};

private:
    void Note() {
        const int now = ++inside;
        if (now > mostAtOnce) mostAtOnce = now;
        {
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(milliseconds(1));  // widen the window for an overlap
        ++calls;
        --inside;
    }
    std::atomic<int> inside{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
};

TEST(ThreadContract, MarketDataCallbacksAllRunOnTheNetworkThreadOneAtATime) {
    EmbeddedSimulator sim(Quiet());
    ThreadMdSpi spi;
    CQuorlVextMdApi* api = CQuorlVextMdApi::CreateVextMdApi();
    api->RegisterSpi(&spi);
    std::string front = sim.MdFront();
    api->RegisterFront(&front[0]);
    api->Init();
    ASSERT_TRUE(WaitUntil([&] { return spi.calls.load() >= 1; }, milliseconds(5000)));
    CQuorlVextReqUserLoginField login = {};
    strcpy(login.UserID, "000102");
    strcpy(login.InvestorPassword, "222222");
    ASSERT_EQ(api->ReqUserLogin(&login, 1), 0);
    ASSERT_TRUE(WaitUntil([&] { return spi.logins.load() >= 1; }, milliseconds(5000)));
    char code[] = "cu2601";
    char* codes[] = {code};
    // Subscriptions from two threads at once, while quotes come in.
    std::thread other([&] { EXPECT_EQ(api->SubscribeMarketData(codes, 1), 0); });
    EXPECT_EQ(api->SubscribeMarketData(codes, 1), 0);
    other.join();
    for (int i = 0; i < 10; ++i) sim.SetPrice("cu2601", 71000 + 10 * i, 1);
    ASSERT_TRUE(WaitUntil([&] { return spi.subscriptions.load() >= 2 && spi.quotes.load() >= 5; }, milliseconds(10000)));
    api->Release();
    const std::set<std::thread::id> threads = spi.Threads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
    EXPECT_EQ(spi.mostAtOnce.load(), 1);
}

// Releases its own API object from inside OnLinkUp, on the network thread.
class ReleasingMdSpi : public CQuorlVextMdSpi {
public:
    void OnLinkUp() override {
        if (released) ++callsAfter;
        released = true;
        api->Release();
        returned = true;
    }
    void OnLinkDown(int) override {
        if (released) ++callsAfter;
    }
    CQuorlVextMdApi* api = nullptr;
    std::atomic<bool> released{false}, returned{false};
    std::atomic<int> callsAfter{0};
};

TEST(ThreadContract, MarketDataReleaseFromInsideACallback) {
    EmbeddedSimulator sim(Quiet());
    ReleasingMdSpi spi;
    spi.api = CQuorlVextMdApi::CreateVextMdApi();
    spi.api->RegisterSpi(&spi);
    std::string front = sim.MdFront();
    spi.api->RegisterFront(&front[0]);
    spi.api->Init();
    ASSERT_TRUE(WaitUntil([&] { return spi.returned.load(); }, milliseconds(5000)));
    // The session goes with the object, without a callback.
    ASSERT_TRUE(WaitUntil([&] { return sim.SessionCount() == 0; }, milliseconds(5000)));
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(spi.callsAfter.load(), 0);
}

TEST(ThreadContract, RequestsAndStatusCallsFromManyThreadsAtOnce) {
    EmbeddedSimulator sim(Quiet());
    sim.SetPrice("cu2601", 71000, 10);
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    constexpr int kThreads = 4, kOrders = 50;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int n = 0; n < kThreads; ++n) {
        threads.emplace_back([&, n] {
            for (int i = 0; i < kOrders; ++i) {
                CQuorlVextInputOrderField order = {};
                strcpy(order.InstrumentID, "cu2601");
                strcpy(order.ExchangeID, "SHFE");
                order.Direction = '0';
                order.OCFlag = '0';
                order.PriceType = '2';
                order.Price = 70900;  // below the market: every order rests
                order.Qty = 1;
                snprintf(order.OrderRef, sizeof order.OrderRef, "%d", 1000 * (n + 1) + i);
                if (t.api->ReqOrderInsert(&order, 1000 * (n + 1) + i) != 0 ||
                    quorl_trader_last_failure() != QUORL_REASON_NONE)
                    ++failures;
            }
        });
    }
    // Local replies, the state query and the trading day meanwhile.
    threads.emplace_back([&] {
        for (int i = 0; i < kOrders; ++i) {
            CQuorlVextQryInvestorField investor = {};
            if (t.api->ReqQryInvestor(&investor, 90000 + i) != 0) ++failures;
            quorl_session_state state;
            if (quorl_trader_session_state(t.api, &state, sizeof state) != 0 || state.logged_in != 1) ++failures;
            if (strcmp(t.api->GetTradingDay(), "20261215") != 0) ++failures;
        }
    });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // Every order reached the back end whole: each is answered, accepted
    // (a push) or refused for want of funds (an insert reply), under its own
    // reference.
    ASSERT_TRUE(t.spi.WaitCount(kQryInvestor, kOrders));
    std::set<std::string> refs;
    ASSERT_TRUE(WaitUntil([&] {
        refs.clear();
        for (const CQuorlVextOrderField& o : t.Orders()) refs.insert(o.OrderRef);
        for (const TraderCall& c : t.spi.CallsAt(kOrderInsert)) refs.insert(Trader::As<CQuorlVextInputOrderField>(c).OrderRef);
        return refs.size() == kThreads * kOrders;
    }, milliseconds(20000))) << refs.size();
    for (int n = 0; n < kThreads; ++n)
        for (int i = 0; i < kOrders; ++i) EXPECT_EQ(refs.count(std::to_string(1000 * (n + 1) + i)), 1u);
}

TEST(ThreadContract, ReleaseFromAnotherThreadWaitsForTheCallbackInProgress) {
    EmbeddedSimulator sim(Quiet());
    RecordingTraderSpi spi;
    CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
    api->RegisterSpi(&spi);
    std::string front = sim.TradeFront();
    api->RegisterFront(&front[0]);
    std::atomic<bool> entered{false}, finished{false}, released{false};
    std::atomic<int> callsAfterRelease{0};
    spi.onCall = [&](const TraderCall& call) {
        if (released) ++callsAfterRelease;
        if (call.slot == kQryInvestor && !entered.exchange(true)) {
            std::this_thread::sleep_for(milliseconds(300));
            finished = true;
        }
    };
    api->Init();
    ASSERT_TRUE(spi.WaitCount(kLinkUp, 1));
    CQuorlVextQryInvestorField investor = {};
    for (int i = 0; i < 20; ++i) ASSERT_EQ(api->ReqQryInvestor(&investor, i + 1), 0);
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }, milliseconds(5000)));
    // Another thread asks for the state meanwhile: answered before the
    // release, refused after it, never read from a freed object.
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0}, refused{0};
    std::thread asker([&] {
        while (!stop) {
            quorl_session_state state;
            (quorl_trader_session_state(api, &state, sizeof state) == 0 ? answered : refused)++;
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return answered.load() > 0; }, milliseconds(5000)));
    api->Release();
    released = true;
    // Release has returned: the callback in progress has finished, the
    // replies still queued are dropped, and no callback follows.
    EXPECT_TRUE(finished.load());
    const int refusedAtRelease = refused.load();
    ASSERT_TRUE(WaitUntil([&] { return refused.load() > refusedAtRelease + 10; }, milliseconds(5000)));
    stop = true;
    asker.join();
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(callsAfterRelease.load(), 0);
    EXPECT_EQ(spi.CallsAt(kQryInvestor).size(), 1u);
}

}  // namespace
