// Both libraries against the back-end simulator, in one process: long
// notification streams across dropped connections, heartbeat recovery, many
// subscriptions beside a trading session, and release under load.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include <mirelquorl/simulator.hpp>
#include "QuorlVextMdApi.h"
#include "QuorlVextTraderApi.h"
#include "support/MdClient.h"
#include "support/RecordingTraderSpi.h"
#include "support/SimTrader.h"

namespace {

using namespace testing_support;
using namespace zub_mirel;
using quorl_sim::EmbeddedSimulator;
using quorl_sim::SimulatorOptions;
using std::chrono::milliseconds;

// A trading application that logs in again after every OnLinkUp, as the
// libraries expect, from inside the callback.
class RelogginTrader : public RecordingTraderSpi {
public:
    // The handler is set before RegisterSpi and Init, so the first link-up already finds it and
    // sends the login. The investor and password pointers are captured, not copied, and must
    // outlive this object because every reconnect uses them again; the tests pass string literals.
    RelogginTrader(EmbeddedSimulator& sim, const char* investor, const char* password) {
        api = CQuorlVextTraderApi::CreateVextTraderApi("");
        onCall = [this, investor, password](const TraderCall& call) {
            if (call.slot == 0) {
                // Zero-filled first, so the fields not set here go out as zeros.
                CQuorlVextReqUserLoginField login = {};
                strcpy(login.UserID, investor);
                strcpy(login.InvestorPassword, password);
                api->ReqUserLogin(&login, 1);
            }
            // Slot 0 is the link-up and slot 4 the login reply. A refused login has a nonzero
            // rspNo and is not counted, so Ready stays false after it.
            if (call.slot == 4 && call.rspNo == 0) ++logins;
            if (call.slot == 0) ++linkUps;
        };
        api->RegisterSpi(this);
        std::string front = sim.TradeFront();
        api->RegisterFront(&front[0]);
        // Both topics are chosen before Init. The test with dropped connections needs the resume
        // mode: notifications made while a client is disconnected must still reach it, and those
        // it already has must not come again.
        api->SubscribePrivateTopic(QUORL_TERT_RESUME);
        api->SubscribePublicTopic(QUORL_TERT_RESUME);
        api->Init();
    }
    // A test that has already released the api must set the pointer to null, otherwise it would be
    // released twice here.
    ~RelogginTrader() {
        if (api) api->Release();
    }
    // Logged in on the current connection.
    bool Ready() const { return linkUps > 0 && logins >= linkUps; }
    CQuorlVextTraderApi* api;
    // Atomic because the callbacks count while the test's thread reads. After one drop linkUps is
    // 2 and logins still 1, so Ready is false until the second login succeeds.
    std::atomic<int> logins{0};
    std::atomic<int> linkUps{0};
};

// With a quote rate of zero, quotes come from subscribing and from fills alone, so tests can count
// them. The fixed trading day keeps results independent of the day of the run; it lies between the
// opening and expiry dates that ManyInstruments writes.
SimulatorOptions Quiet() {
    SimulatorOptions o;
    o.quoteRate = 0;
    o.tradingDay = "2026-12-15";
    return o;
}

// Both clients log in as the same investor. The placer sends the orders and the watcher only
// listens, so the watcher's record shows what the stream delivers across drops. The simulator is
// declared first and so is destroyed after both clients.
TEST(EndToEnd, ThousandNotificationsAcrossDroppedConnectionsArriveOnceAndInOrder) {
    EmbeddedSimulator sim(Quiet());
    sim.SetPrice("cu2601", 71000, 10);
    RelogginTrader placer(sim, "000101", "111111");
    RelogginTrader watcher(sim, "000101", "111111");
    ASSERT_TRUE(watcher.WaitFor([&](const std::vector<TraderCall>&) { return watcher.logins >= 1; }));
    ASSERT_TRUE(placer.WaitFor([&](const std::vector<TraderCall>&) { return placer.logins >= 1; }));
    int placed = 0;
    int drops = 0;
    while (placed < 1000) {
        // Orders rest far below the market: one notification each.
        CQuorlVextInputOrderField order = {};
        strcpy(order.InstrumentID, "cu2601");
        order.Direction = '0';
        order.OCFlag = '0';
        order.PriceType = '2';
        order.Price = 1000;  // margin 500 each: the account holds all thousand
        order.Qty = 1;
        // References count from 1 in the order of placing, and the final check compares them with
        // the position of each notification.
        snprintf(order.OrderRef, sizeof order.OrderRef, "%d", placed + 1);
        // Ready is only a snapshot: the link can go down between the check and the send. A refused
        // send leaves placed unchanged, so the same reference is tried again and no number is
        // skipped.
        if (!placer.Ready() || placer.api->ReqOrderInsert(&order, placed + 1) != 0) {
            std::this_thread::sleep_for(milliseconds(5));
            continue;
        }
        // The placer sees its own notification before the next order.
        ASSERT_TRUE(placer.WaitCount(72, static_cast<std::size_t>(placed + 1))) << "order " << placed + 1;
        ++placed;
        // True at 125, 375, 625 and 875 orders, so there are four drops. After the first one the
        // placer must reach its second login before it goes on.
        if (placed % 250 == 125) {
            sim.DropSessions();
            ++drops;
            ASSERT_TRUE(placer.WaitFor([&](const std::vector<TraderCall>&) { return placer.logins > drops; }));
        }
    }
    ASSERT_TRUE(watcher.WaitCount(72, 1000, milliseconds(20000)));
    // WaitCount has seen the thousandth notification; the pause gives a repeated one time to
    // arrive, so that the exact count below can catch it.
    std::this_thread::sleep_for(milliseconds(300));
    const auto pushes = watcher.CallsAt(72);
    ASSERT_EQ(pushes.size(), 1000u);
    for (std::size_t i = 0; i < pushes.size(); ++i) {
        // Copied into a real structure because the recorded bytes need not be aligned for one.
        CQuorlVextOrderField o;
        memcpy(&o, pushes[i].record.data(), sizeof o);
        ASSERT_EQ(std::string(o.OrderRef), std::to_string(i + 1)) << "notification " << i;
    }
    // The first login and one more after each of the four drops.
    EXPECT_GE(watcher.logins, 5);
}

// A reference file of `count` instruments on one exchange.
std::string ManyInstruments(int count) {
    // mkstemp creates a file with a unique name; its descriptor is closed and the stream opens the
    // file again by name. The caller removes the file.
    char path[] = "/tmp/quorl-reference-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    std::ofstream out(path);
    out << "{\"exchanges\": [{\"id\": \"SHFE\", \"name\": \"SHFE\"}],\n"
        << " \"products\": [{\"id\": \"zz\", \"name\": \"zz\", \"exchange\": \"SHFE\", \"class\": \"F\"}],\n"
        << " \"instruments\": [\n";
    // A count of 120 gives zz1000 to zz1119, priced 1000 to 1119. The comma goes before every row
    // but the first, which keeps the JSON valid without a trailing comma.
    for (int i = 0; i < count; ++i)
        out << (i ? ",\n" : "") << "  {\"id\": \"zz" << 1000 + i << "\", \"name\": \"zz\", \"product\": \"zz\", \"exchange\": \"SHFE\", "
            << "\"unit\": 10, \"tick\": 1, \"price\": " << 1000 + i << ", \"expires\": \"2027-01-15\", \"opens\": \"2026-01-15\", "
            << "\"margin\": 0.1, \"fee\": 0.0001}";
    out << "\n]}\n";
    return path;
}

// The reference has 120 instruments and only the first 100 are subscribed, so the final set
// comparison fails both for a subscribed code without quotes and for a quote of a code nobody
// asked for.
TEST(EndToEnd, HundredSubscriptionsBesideATradingSession) {
    const std::string reference = ManyInstruments(120);
    SimulatorOptions options = Quiet();
    options.reference = reference;
    options.quoteRate = 5;
    EmbeddedSimulator sim(options);
    RelogginTrader trader(sim, "000101", "111111");
    MdClient client(sim.MdFront(), "000102", "222222");
    ASSERT_TRUE(client.loggedIn);
    RecordingMdSpi& mdSpi = client.spi;
    CQuorlVextMdApi* md = client.api;
    std::vector<std::string> codes;
    std::vector<char*> pointers;
    for (int i = 0; i < 100; ++i) codes.push_back("zz" + std::to_string(1000 + i));
    // Pointers are taken only once codes has its final size; while it still grew, the strings
    // could move and leave earlier pointers dangling.
    for (std::string& c : codes) pointers.push_back(&c[0]);
    EXPECT_EQ(md->SubscribeMarketData(pointers.data(), 100), 0);
    ASSERT_TRUE(trader.WaitFor([&](const std::vector<TraderCall>&) { return trader.logins >= 1; }));
    for (int i = 0; i < 50; ++i) {
        CQuorlVextInputOrderField order = {};
        snprintf(order.InstrumentID, sizeof order.InstrumentID, "zz%d", 1000 + i);
        order.Direction = '0';
        order.OCFlag = '0';
        order.PriceType = '2';
        // Below the lowest market price of 1000, so these orders rest and each gives one order
        // notification.
        order.Price = 500;
        order.Qty = 1;
        EXPECT_EQ(trader.api->ReqOrderInsert(&order, 100 + i), 0);
    }
    ASSERT_TRUE(mdSpi.WaitCount(6, 100));
    ASSERT_TRUE(trader.WaitCount(72, 50));
    // 400 quotes are four per code on average, which does not prove that each code got one; the
    // set below checks that.
    ASSERT_TRUE(mdSpi.WaitCount(10, 400, milliseconds(10000)));
    client.Release();
    std::set<std::string> seen;
    for (const MdCall& c : mdSpi.CallsAt(10)) seen.insert(c.As<CQuorlVextDepthMarketDataField>().InstrumentID);
    EXPECT_EQ(seen, std::set<std::string>(codes.begin(), codes.end()));
    std::remove(reference.c_str());
}

TEST(EndToEnd, ReleaseWhileQuotesAndPushesFlow) {
    SimulatorOptions options = Quiet();
    options.quoteRate = 200;
    EmbeddedSimulator sim(options);
    MdClient client(sim.MdFront(), "000102", "222222");
    ASSERT_TRUE(client.loggedIn);
    RecordingMdSpi& mdSpi = client.spi;
    CQuorlVextMdApi* md = client.api;
    char a[] = "cu2601", b[] = "al2601";
    char* codes[] = {a, b};
    md->SubscribeMarketData(codes, 2);

    RelogginTrader* trader = new RelogginTrader(sim, "000101", "111111");
    ASSERT_TRUE(trader->WaitFor([&](const std::vector<TraderCall>&) { return trader->logins >= 1; }));
    std::atomic<bool> placing{true};
    // Orders go out from a thread of their own, so that requests, notifications and quotes overlap
    // until the release.
    std::thread placer([&] {
        int n = 0;
        while (placing) {
            CQuorlVextInputOrderField order = {};
            strcpy(order.InstrumentID, "cu2601");
            order.Direction = n % 2 ? '0' : '1';
            order.OCFlag = '0';
            order.PriceType = '1';
            order.Qty = 1;
            trader->api->ReqOrderInsert(&order, ++n);
            std::this_thread::sleep_for(milliseconds(1));
        }
    });
    ASSERT_TRUE(mdSpi.WaitCount(10, 50));
    ASSERT_TRUE(trader->WaitCount(72, 20));
    // Release both while everything flows; nothing may arrive afterwards.
    placing = false;
    // The thread uses trader->api, so it must have ended before Release.
    placer.join();
    client.Release();
    trader->api->Release();
    trader->api = nullptr;
    // Both counts are taken after the two releases have returned. At this quote rate a callback
    // that outlived them would show up within the pause.
    const std::size_t quotes = mdSpi.Count();
    const std::size_t pushes = trader->Calls().size();
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(mdSpi.Count(), quotes);
    EXPECT_EQ(trader->Calls().size(), pushes);
    delete trader;
}

}  // namespace

// With QUORL_BUSY_POLL_US the network threads poll instead of sleeping
// between packages: the same requests, replies, pushes and quotes, and a
// release that ends them.
TEST(EndToEnd, BusyPollingNetworkThreadsTradeQuoteAndRelease) {
    // Set before the clients exist, because the variable is read when their network threads start.
    setenv("QUORL_BUSY_POLL_US", "2000", 1);
    EmbeddedSimulator sim(Quiet());
    {
        Trader trader(sim);
        MdClient md(sim.MdFront(), "000102", "222222");
        unsetenv("QUORL_BUSY_POLL_US");  // read as each network thread starts
        ASSERT_TRUE(md.loggedIn);
        ASSERT_EQ(trader.Login("000101", "111111"), 0);
        char cu[] = "cu2601";
        char* codes[] = {cu};
        md.api->SubscribeMarketData(codes, 1);
        ASSERT_TRUE(md.spi.WaitCount(10, 1));  // the quote at subscription
        // Even i sends '0' for both direction and OCFlag, odd i sends '1' for both, so the twenty
        // orders form ten pairs of one lot each. All of them are expected to trade.
        for (int i = 0; i < 20; ++i) trader.Order("cu2601", i % 2 ? '1' : '0', i % 2 ? '1' : '0', 0, 1, '1');
        ASSERT_TRUE(trader.spi.WaitCount(kPushTrade, 20));
        ASSERT_TRUE(md.spi.WaitCount(10, 21));  // each fill moves the market: a quote
    }  // both released here, with their threads polling
    unsetenv("QUORL_BUSY_POLL_US");
}
