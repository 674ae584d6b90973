// The trading library's log against the simulator, through the public
// header only: what each level shows of a login and an order, and that no
// level ever shows the password.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <mirelquorl/simulator.hpp>
#include "QuorlVextTraderApi.h"
#include "support/LogLines.h"
#include "support/RecordingTraderSpi.h"

namespace {

using namespace testing_support;
using namespace zub_mirel;

// Runs one login and one order through the public trading API against an embedded simulator while
// a collector takes the log at trace level, then searches the collected lines. WaitCount holds the
// test after Init, the login and the order until the matching callback has come, so no request
// goes out before the step it depends on. The searches run after Release, with logging switched
// off again.
TEST(Log, EveryLevelOfALoginAndAnOrderAndNeverThePassword) {
    quorl_sim::SimulatorOptions options;
    options.quoteRate = 0;
    quorl_sim::EmbeddedSimulator sim(options);
    LogLines log;
    quorl_trader_set_log(QUORL_LOG_TRACE, &LogLines::Take, &log);

    RecordingTraderSpi spi;
    CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
    api->RegisterSpi(&spi);
    std::string front = sim.TradeFront();
    api->RegisterFront(&front[0]);
    api->SubscribePrivateTopic(QUORL_TERT_RESTART);
    api->Init();
    ASSERT_TRUE(spi.WaitCount(0, 1));
    CQuorlVextReqUserLoginField login = {};
    strcpy(login.BrokerID, "SIM");
    strcpy(login.UserID, "000101");
    // Nothing else the test fills in contains six ones in a row, so the search for this text at
    // the end can only be meant for the password.
    strcpy(login.InvestorPassword, "111111");
    ASSERT_EQ(api->ReqUserLogin(&login, 1), 0);
    ASSERT_TRUE(spi.WaitCount(4, 1));
    CQuorlVextInputOrderField order = {};
    strcpy(order.InstrumentID, "cu2601");
    strcpy(order.ExchangeID, "SHFE");
    strcpy(order.OrderRef, "77");
    order.Direction = QUORL_D_Buy;
    order.OCFlag = QUORL_OF_Open;
    order.PriceType = QUORL_OPT_LimitPrice;
    order.Price = 68000;
    order.Qty = 1;
    ASSERT_EQ(api->ReqOrderInsert(&order, 2), 0);
    ASSERT_TRUE(spi.WaitCount(72, 1));
    // Release comes before the log is switched off because it produces the "stopped by Release"
    // line that is checked below.
    api->Release();
    quorl_trader_set_log(QUORL_LOG_OFF, nullptr, nullptr);

    const std::string address = front.substr(6);
    EXPECT_GE(log.Count(QUORL_LOG_INFO, "connecting to front " + address), 1);
    EXPECT_GE(log.Count(QUORL_LOG_INFO, "connected to front " + address), 1);
    EXPECT_GE(log.Count(QUORL_LOG_INFO, "LoginRsp: RspNo 0"), 1);
    EXPECT_GE(log.Count(QUORL_LOG_INFO, "subscribing flows: private mode 1 from 0"), 1);
    EXPECT_GE(log.Count(QUORL_LOG_INFO, "session closed: stopped by Release"), 1);
    // Trace shows each package decoded, both ways.
    EXPECT_GE(log.Count(QUORL_LOG_TRACE, "sent OrderInsertReq (service 122, request 2, end 0)"), 1);
    EXPECT_GE(log.Count(QUORL_LOG_TRACE, "InstrumentID = \"cu2601\""), 1);
    EXPECT_GE(log.Count(QUORL_LOG_TRACE, "received PrivateFlow/OrderNty"), 1);
    // The field must still be listed, with its value masked; an absent field would also pass the
    // search that follows.
    EXPECT_GE(log.Count(QUORL_LOG_TRACE, "InvestorPassword = ******"), 1);
    EXPECT_EQ(log.Anywhere("111111"), 0);
}

}  // namespace
