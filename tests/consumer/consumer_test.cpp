// A user's GoogleTest suite against an installed mirelquorl: each test
// starts its own simulator from simulator.hpp, on free ports, and trades
// with it through the installed libraries, classic and through quorl.hpp.

#include <mirelquorl/QuorlVextMdApi.h>
#include <mirelquorl/QuorlVextStatus.h>
#include <mirelquorl/QuorlVextTraderApi.h>
#include <mirelquorl/quorl.hpp>
#include <mirelquorl/simulator.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>

using namespace zub_mirel;

namespace {

// Records what the tests wait for; callbacks come on the library's threads.
class TraderSpi : public CQuorlVextTraderSpi {
public:
    void OnLinkUp() override { Set(m_bUp); }
    void OnReplyUserLogin(CQuorlVextRspUserLoginField*, CQuorlVextRspInfoField* info, int, bool) override {
        if (info && info->RspNo == 0) Set(m_bLoggedIn);
    }
    void OnPushOrder(CQuorlVextOrderField* order) override {
        if (order && order->OrderStatus == QUORL_OST_AllTraded) Set(m_bFilled);
    }
    void OnPushTrade(CQuorlVextTradeField* trade) override {
        if (!trade) return;
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Quantities are summed, so an order filled in parts of 1 and 2 gives 3; the instrument is
        // the one from the latest trade.
        m_TradedQty += trade->Qty;
        m_TradedInstrument = trade->InstrumentID;
        m_Changed.notify_all();
    }
    bool Wait(const bool& flag) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // The flag is read under m_Mutex, and before the first sleep, so a callback that ran
        // before Wait still counts.
        return m_Changed.wait_for(lock, std::chrono::seconds(20), [&] { return flag; });
    }
    bool m_bUp = false, m_bLoggedIn = false, m_bFilled = false;
    int m_TradedQty = 0;
    std::string m_TradedInstrument;
    // Public, unlike the condition variable, so that a test can hold it while it reads the traded
    // quantity and instrument.
    std::mutex m_Mutex;

private:
    void Set(bool& flag) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        flag = true;
        m_Changed.notify_all();
    }
    std::condition_variable m_Changed;
};

// A classic trading API object, released at the end of the test.
struct Trader {
    explicit Trader(const std::string& front) : api(CQuorlVextTraderApi::CreateVextTraderApi("")) {
        // Receiver, front and topics are set before Init. After that OnLinkUp can come at any
        // moment, even before LogIn is called, and m_bUp keeps the event for it.
        api->RegisterSpi(&spi);
        api->RegisterFront(const_cast<char*>(front.c_str()));
        api->SubscribePrivateTopic(QUORL_TERT_QUICK);
        api->SubscribePublicTopic(QUORL_TERT_QUICK);
        api->Init();
    }
    // The destructor body runs before the members are destroyed, so spi still exists while Release
    // runs.
    ~Trader() { api->Release(); }
    bool LogIn(const char* user, const char* password) {
        // The login is sent only once the link is up. False covers three cases: no link within 20
        // seconds, a nonzero return from the request, and no successful reply within 20 seconds
        // more.
        if (!spi.Wait(spi.m_bUp)) return false;
        CQuorlVextReqUserLoginField login = {};
        // Copies at most the field size minus one; the zeroed struct supplies the terminator, so a
        // text that is too long is cut, not left unterminated.
        std::strncpy(login.UserID, user, sizeof login.UserID - 1);
        std::strncpy(login.InvestorPassword, password, sizeof login.InvestorPassword - 1);
        return api->ReqUserLogin(&login, 1) == 0 && spi.Wait(spi.m_bLoggedIn);
    }
    TraderSpi spi;
    CQuorlVextTraderApi* api;
};

TEST(InstalledSimulator, BuysOneLotAndSeesItFilled) {
    quorl::Simulator sim;  // the shipped accounts and instruments, found beside the library
    // rfind with start position 0 can match only at the beginning, so a result of 0 means the
    // address has this prefix; the port after it varies.
    EXPECT_EQ(sim.TradeFront().rfind("tcp://127.0.0.1:", 0), 0u) << sim.TradeFront();
    // Declared after sim, so it is destroyed first: the API is released while its server is still
    // there.
    Trader trader(sim.TradeFront());
    ASSERT_TRUE(trader.LogIn("000101", "111111"));

    CQuorlVextInputOrderField order = {};
    std::strncpy(order.InstrumentID, "cu2601", sizeof order.InstrumentID - 1);
    std::strncpy(order.ExchangeID, "SHFE", sizeof order.ExchangeID - 1);
    order.Direction = QUORL_D_Buy;
    order.OCFlag = QUORL_OF_Open;
    order.PriceType = QUORL_OPT_AnyPrice;
    order.Qty = 1;
    ASSERT_EQ(trader.api->ReqOrderInsert(&order, 2), 0);
    ASSERT_TRUE(trader.spi.Wait(trader.spi.m_bFilled));
    // The trade callback writes these totals on a library thread, so they are read under the mutex
    // that guards the writes.
    std::lock_guard<std::mutex> lock(trader.spi.m_Mutex);
    EXPECT_EQ(trader.spi.m_TradedQty, 1);
    EXPECT_EQ(trader.spi.m_TradedInstrument, "cu2601");
}

TEST(InstalledSimulator, TradesThroughTheHeaderOnlyLayerAndAsksForTheSessionState) {
    quorl::SimulatorOptions options;
    options.quoteRate = 0;
    options.tradingDay = "2026-03-02";
    quorl::Simulator sim(options);
    quorl::Trader trader;
    std::mutex mutex;
    std::condition_variable changed;
    bool up = false;
    trader.on_link_up([&] {
        std::lock_guard<std::mutex> lock(mutex);
        up = true;
        changed.notify_all();
    });
    // Not started: the request is not sent, and the future says why.
    auto early = trader.login("SIM", "000101", "111111");
    // Checked before get, which would block without limit on a future that never becomes ready.
    ASSERT_EQ(early.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_THROW(early.get(), quorl::error);
    EXPECT_EQ(quorl_trader_last_failure(), QUORL_REASON_NOT_STARTED);

    trader.add_front(sim.TradeFront());
    trader.start();
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return up; }));
    }
    auto login = trader.login("SIM", "000101", "111111");
    ASSERT_EQ(login.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_TRUE(login.get().ok());

    CQuorlVextInputOrderField order = {};
    ASSERT_TRUE(quorl::set_text(order.InstrumentID, "cu2601"));
    ASSERT_TRUE(quorl::set_text(order.ExchangeID, "SHFE"));
    EXPECT_FALSE(quorl::set_text(order.ExchangeID, "A text longer than the field holds"));
    order.Direction = QUORL_D_Buy;
    order.OCFlag = QUORL_OF_Open;
    order.PriceType = QUORL_OPT_AnyPrice;
    order.Qty = 1;
    auto placed = trader.insert_order(order);
    ASSERT_EQ(placed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const quorl::OrderReply reply = placed.get();
    EXPECT_TRUE(reply.accepted) << reply.rsp_text;
    EXPECT_STREQ(reply.order.InstrumentID, "cu2601");

    quorl_session_state state;
    ASSERT_EQ(quorl_trader_session_state(trader.classic(), &state, sizeof state), 0);
    EXPECT_EQ(state.started, 1);
    EXPECT_EQ(state.connected, 1);
    EXPECT_EQ(state.logged_in, 1);
    EXPECT_EQ(std::string(state.front), sim.TradeFront());
    // Set as 2026-03-02 in the options, the day comes back here as eight digits without dashes.
    EXPECT_STREQ(state.trading_day, "20260302");
    EXPECT_EQ(state.last_disconnect[0], '\0');
    // A lower bound, since the link may need more than one attempt to come up.
    EXPECT_GE(state.connect_attempts, 1u);
    EXPECT_STREQ(trader.state().trading_day, "20260302");
}

TEST(InstalledSimulator, StartsOnTheGivenDayAndRollsIt) {
    quorl::SimulatorOptions options;
    options.quoteRate = 0;
    options.tradingDay = "2026-01-05";
    quorl::Simulator sim(options);
    EXPECT_NE(sim.TradeFront(), sim.MdFront());
    EXPECT_EQ(sim.TradingDay(), "2026-01-05");
    sim.RollDay();
    // 5 January 2026 is a Monday, so the next day is also a weekday; the check says nothing of how
    // a weekend is rolled over.
    EXPECT_EQ(sim.TradingDay(), "2026-01-06");
}

}  // namespace
