// A user's GoogleTest suite against an installed mirelquorl: each test
// starts its own simulator from simulator.hpp, on free ports, and trades
// with it through the installed libraries.

#include <mirelquorl/QuorlVextMdApi.h>
#include <mirelquorl/QuorlVextTraderApi.h>
#include <mirelquorl/simulator.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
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
        m_TradedQty += trade->Qty;
        m_TradedInstrument = trade->InstrumentID;
        m_Changed.notify_all();
    }
    bool Wait(const bool& flag) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(20), [&] { return flag; });
    }
    bool m_bUp = false, m_bLoggedIn = false, m_bFilled = false;
    int m_TradedQty = 0;
    std::string m_TradedInstrument;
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
        api->RegisterSpi(&spi);
        api->RegisterFront(const_cast<char*>(front.c_str()));
        api->SubscribePrivateTopic(QUORL_TERT_QUICK);
        api->SubscribePublicTopic(QUORL_TERT_QUICK);
        api->Init();
    }
    ~Trader() { api->Release(); }
    bool LogIn(const char* user, const char* password) {
        if (!spi.Wait(spi.m_bUp)) return false;
        CQuorlVextReqUserLoginField login = {};
        std::strncpy(login.UserID, user, sizeof login.UserID - 1);
        std::strncpy(login.InvestorPassword, password, sizeof login.InvestorPassword - 1);
        return api->ReqUserLogin(&login, 1) == 0 && spi.Wait(spi.m_bLoggedIn);
    }
    TraderSpi spi;
    CQuorlVextTraderApi* api;
};

TEST(InstalledSimulator, BuysOneLotAndSeesItFilled) {
    quorl::Simulator sim;  // the shipped accounts and instruments, found beside the library
    EXPECT_EQ(sim.TradeFront().rfind("tcp://127.0.0.1:", 0), 0u) << sim.TradeFront();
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
    std::lock_guard<std::mutex> lock(trader.spi.m_Mutex);
    EXPECT_EQ(trader.spi.m_TradedQty, 1);
    EXPECT_EQ(trader.spi.m_TradedInstrument, "cu2601");
}

TEST(InstalledSimulator, StartsOnTheGivenDayAndRollsIt) {
    quorl::SimulatorOptions options;
    options.quoteRate = 0;
    options.tradingDay = "2026-01-05";
    quorl::Simulator sim(options);
    EXPECT_NE(sim.TradeFront(), sim.MdFront());
    EXPECT_EQ(sim.TradingDay(), "2026-01-05");
    sim.RollDay();
    EXPECT_EQ(sim.TradingDay(), "2026-01-06");
}

}  // namespace
