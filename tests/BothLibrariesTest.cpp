// One process with both libraries, both public headers in one translation
// unit: a trading session and a market-data session run at the same time,
// each on its own threads, and both shut down cleanly.

#include <gtest/gtest.h>

#include <fstream>

#include "DRAQ/DRAQFieldDefine.h"
#include "QuorlVextMdApi.h"
#include "QuorlVextTraderApi.h"
#include "support/DraqTestServer.h"
#include "support/RecordingMdSpi.h"
#include "support/RecordingTraderSpi.h"
#include "support/WireBuilder.h"

namespace {

using namespace testing_support;
using namespace zub_mirel;
using std::chrono::milliseconds;

// Reads the number of threads of this process from the Linux proc file system. The label
// "Threads:" is 8 characters long, and stoi skips the white space behind it. The result is -1 when
// the line is not found.
int ThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// Builds a login reply that repeats the request number it answers. It carries a zero RspNo and, in
// a package of its own, the user and the trading day. The day is sent with dashes, while
// GetTradingDay later gives it without them.
Wire LoginAnswer(int requestID) {
    Wire rsp;
    rsp.Text(draq_field::InvestorID::tag, "U").Text(draq_field::TradeDate::tag, "2026-12-15");
    return Wire::Api(117, requestID, 0, Wire().Nested(1025, Wire().S(1026, 0)).Nested(1033, rsp));
}

TEST(BothLibraries, TradingAndMarketDataAtTheSameTime) {
    std::atomic<uint32_t> sequence{0};
    DraqTestServer tradeFront, mdFront;
    const int threadsBefore = ThreadCount();
    // The trading back end answers logins and acknowledges each order with a push.
    tradeFront.OnFrame([&](const ReceivedFrame& f) {
        if (f.serviceNo == 116) tradeFront.Send(f.connection, LoginAnswer(f.requestID).Framed());
        if (f.serviceNo == 122)
            tradeFront.Send(f.connection,
                            Wire::Api(1, 124, ++sequence, Wire().Nested(1148, Wire().Char(draq_field::OrderStatus::tag, 'I'))).Framed());
    });
    mdFront.OnFrame([&](const ReceivedFrame& f) {
        if (f.serviceNo == 116) mdFront.Send(f.connection, LoginAnswer(f.requestID).Framed());
    });

    RecordingTraderSpi traderSpi;
    RecordingMdSpi mdSpi;
    CQuorlVextTraderApi* trader = CQuorlVextTraderApi::CreateVextTraderApi("");
    CQuorlVextMdApi* md = CQuorlVextMdApi::CreateVextMdApi("", false, false);
    trader->RegisterSpi(&traderSpi);
    md->RegisterSpi(&mdSpi);
    std::string tf = tradeFront.Front(), mf = mdFront.Front();
    trader->RegisterFront(&tf[0]);
    md->RegisterFront(&mf[0]);
    trader->Init();
    md->Init();
    ASSERT_TRUE(traderSpi.WaitCount(0, 1));
    ASSERT_TRUE(mdSpi.WaitCount(0, 1));
    CQuorlVextReqUserLoginField login = {};
    strcpy(login.UserID, "U");
    EXPECT_EQ(trader->ReqUserLogin(&login, 1), 0);
    EXPECT_EQ(md->ReqUserLogin(&login, 1), 0);
    ASSERT_TRUE(traderSpi.WaitCount(4, 1));
    ASSERT_TRUE(mdSpi.WaitCount(3, 1));
    EXPECT_STREQ(trader->GetTradingDay(), "20261215");
    EXPECT_STREQ(md->GetTradingDay(), "20261215");

    char code[] = "cu2601";
    char* codes[] = {code};
    EXPECT_EQ(md->SubscribeMarketData(codes, 1), 0);
    ASSERT_TRUE(mdFront.WaitFor([&] {
        for (const auto& f : mdFront.Frames())
            if (f.serviceNo == 7) return true;
        return false;
    }, milliseconds(5000)));
    // Quotes and orders interleave.
    for (int i = 0; i < 20; ++i) {
        mdFront.SendToLatest(Wire::Api(125, 0, 0, Wire().Nested(1141, Wire().Text(draq_field::InstrumentID::tag, "cu2601").D(draq_field::Price::tag, 100 + i))).Framed());
        CQuorlVextInputOrderField order = {};
        order.Direction = QUORL_D_Buy;
        order.OCFlag = QUORL_OF_Open;
        order.PriceType = QUORL_OPT_LimitPrice;
        order.Qty = 1;
        EXPECT_EQ(trader->ReqOrderInsert(&order, 10 + i), 0);
    }
    ASSERT_TRUE(mdSpi.WaitCount(10, 20));
    ASSERT_TRUE(traderSpi.WaitCount(72, 20));
    const auto last = mdSpi.CallsAt(10).back().As<CQuorlVextDepthMarketDataField>();
    EXPECT_EQ(last.Price, 119);
    EXPECT_STREQ(last.InstrumentID, "cu2601");
    // Each library sent its own login body: the market-data one has no AgentID.
    CAPIPackage mdLogin, tradeLogin;
    const auto mdFrames = mdFront.Frames();
    const auto tradeFrames = tradeFront.Frames();
    mdLogin.Init(mdFrames[0].package.data(), static_cast<unsigned>(mdFrames[0].package.size()));
    tradeLogin.Init(tradeFrames[0].package.data(), static_cast<unsigned>(tradeFrames[0].package.size()));
    CBMLPackage mdBody, tradeBody;
    ASSERT_EQ(mdLogin.GetPackage(1032, &mdBody), 0);
    ASSERT_EQ(tradeLogin.GetPackage(1032, &tradeBody), 0);
    const unsigned short agentID = 1311;
    EXPECT_EQ(mdBody.FindPos(agentID), -1);
    EXPECT_GE(tradeBody.FindPos(agentID), 0);

    md->Release();
    trader->Release();
    EXPECT_TRUE(tradeFront.WaitFor([&] { return ThreadCount() == threadsBefore; }, milliseconds(3000)));
}

}  // namespace
