// The back-end simulator, driven through the two libraries' public
// interfaces as an application would.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <mirelquorl/simulator.hpp>
#include "API/APIPackage.h"
#include "DRAQ/DRAQRecordCodec.h"
#include "QuorlVextMdApi.h"
#include "SimCatalog.h"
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

// Runs the simulator inside the test process and talks to it over its trade and market-data fronts
// with the real API objects. A test typically starts its own simulator, logs in a client, sends
// requests and then waits on the recorded callbacks before it checks them, since a request's
// return value says only that it was sent and the outcome arrives later. Most tests take the
// options returned here, so prices move only through SetPrice and the book changes only through
// the orders a test places. Where a test must show that something does not happen, it pauses for a
// fixed time first, because no callback marks an absence.
SimulatorOptions Quiet() {
    SimulatorOptions o;
    o.quoteRate = 0;  // the market moves only when a test moves it
    o.tradingDay = "2026-12-15";
    return o;
}

// The constructor validates the day, not the assignment to the option. The bad values cover both
// form and calendar: "2026-1-15" lacks a digit, 2026 has no 29 February and April has 30 days.
// Among the good ones, 2000 is a leap year because it divides by 400.
TEST(Simulator, TradingDayMustBeACalendarDate) {
    for (const char* bad : {"2025-13-45", "tomorrow", "2026-02-29", "2026-04-31", "2026-1-15", "20261215", "2026-12-1x"}) {
        SimulatorOptions o = Quiet();
        o.tradingDay = bad;
        EXPECT_THROW(EmbeddedSimulator sim(o), std::invalid_argument) << bad;
    }
    for (const char* good : {"2028-02-29", "2000-02-29", "2026-12-31"}) {
        SimulatorOptions o = Quiet();
        o.tradingDay = good;
        EXPECT_NO_THROW(EmbeddedSimulator sim(o)) << good;
    }
}

// Bad arguments to the controls throw, move nothing and push nothing; the
// simulator goes on as before.
TEST(Simulator, BadControlArgumentsThrowAndChangeNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double bad : {-1.0, -1e-9, nan}) {
        SimulatorOptions o = Quiet();
        o.quoteRate = bad;
        EXPECT_THROW(EmbeddedSimulator sim(o), std::invalid_argument) << bad;
    }
    for (unsigned short bad : {0, 1, 3601}) {
        SimulatorOptions o = Quiet();
        o.heartbeat = bad;
        EXPECT_THROW(EmbeddedSimulator sim(o), std::invalid_argument) << bad;
    }
    EmbeddedSimulator sim(Quiet());
    MdClient client(sim.MdFront(), "000102", "222222");
    ASSERT_TRUE(client.loggedIn);
    char code[] = "cu2601";
    char* codes[] = {code};
    ASSERT_EQ(client.api->SubscribeMarketData(codes, 1), 0);
    ASSERT_TRUE(client.spi.WaitCount(10, 1));  // the quote that answers the subscription
    const double before = client.spi.CallsAt(10).back().As<CQuorlVextDepthMarketDataField>().Price;

    const struct {
        const char* instrument;
        double price;
        int levelQty;
    } badPrices[] = {{"nosuch", 71000, 0}, {"", 71000, 0},        {"cu2601", 0, 0},    {"cu2601", -100, 0},
                     {"cu2601", nan, 0},   {"cu2601", 2e9, 0},    {"cu2601", 71000, -1}};
    for (const auto& c : badPrices)
        EXPECT_THROW(sim.SetPrice(c.instrument, c.price, c.levelQty), std::invalid_argument)
            << c.instrument << " " << c.price << " " << c.levelQty;
    for (double bad : {-5.0, nan}) EXPECT_THROW(sim.SetQuoteRate(bad), std::invalid_argument) << bad;
    for (const char* bad : {"NOPE", "", "shfe"}) {
        EXPECT_THROW(sim.SetMarketOpen(bad, false), std::invalid_argument) << bad;
        EXPECT_THROW(sim.PublishMarketStatus(bad, '2'), std::invalid_argument) << bad;
    }

    // Nothing moved: the next quote is the good call's, and the rate is still 0.
    sim.SetPrice("cu2601", before + 10, 7);
    ASSERT_TRUE(client.spi.WaitCount(10, 2));
    std::this_thread::sleep_for(milliseconds(200));
    client.Release();
    ASSERT_EQ(client.spi.CallsAt(10).size(), 2u);
    const auto q = client.spi.CallsAt(10).back().As<CQuorlVextDepthMarketDataField>();
    EXPECT_EQ(q.Price, before + 10);
    EXPECT_EQ(q.BidQty, 7);
}

TEST(Simulator, WrongPasswordAndUnknownInvestorAreRefused) {
    EmbeddedSimulator sim(Quiet());
    Trader t(sim);
    EXPECT_NE(t.Login("000101", "wrong"), 0);
    EXPECT_EQ(t.spi.CallsAt(kLogin).back().rspDesc,
              "\xcd\xb6\xd7\xca\xd5\xdf\xb4\xfa\xc2\xeb\xbb\xf2\xc3\xdc\xc2\xeb\xb4\xed\xce\xf3");
    EXPECT_NE(t.Login("nobody", "111111"), 0);
    // Requests before a successful login are refused.
    CQuorlVextUserPasswordUpdateField change = {};
    strcpy(change.InvestorOldPassword, "111111");
    strcpy(change.InvestorNewPassword, "x");
    // Zero means only that the request went out. The refusal comes back as a password reply with a
    // nonzero rspNo, which is why the test waits for that callback before looking at it.
    EXPECT_EQ(t.api->ReqUserPasswordUpdate(&change, 50), 0);
    ASSERT_TRUE(t.spi.WaitCount(kPassword, 1));
    EXPECT_NE(t.spi.CallsAt(kPassword)[0].rspNo, 0);
    // The same Trader logs in here after two refused logins and a refused request, so none of
    // those refusals may leave it unable to log in.
    EXPECT_EQ(t.Login("000101", "111111"), 0);
    // The day set with dashes in the options comes back to the application as eight digits.
    EXPECT_STREQ(t.api->GetTradingDay(), "20261215");
}

TEST(Simulator, RestingLimitOrderFillsWhenThePriceCrosses) {
    EmbeddedSimulator sim(Quiet());
    sim.SetPrice("cu2601", 71000, 10);
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    const int ref = t.Order("cu2601", '0', '0', 70900, 2);  // buy below the market: rests
    ASSERT_TRUE(t.WaitStatus(ref, '3'));
    // An early fill would arrive as a trade callback at some later moment, so the check for no
    // trades needs time for one to show up.
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_TRUE(t.spi.CallsAt(kPushTrade).empty());
    // Ask 1 stands one tick of 10 above the price set. At 71000 it is 71010, out of reach of the
    // 70900 limit; at 70880 it is 70890, so the buyer gets the market's better price and not its
    // own limit.
    sim.SetPrice("cu2601", 70880, 10);  // ask 1 now 70890: the order fills at that price
    ASSERT_TRUE(t.WaitStatus(ref, '0'));
    ASSERT_TRUE(t.spi.WaitCount(kPushTrade, 1));
    const auto trade = Trader::As<CQuorlVextTradeField>(t.spi.CallsAt(kPushTrade)[0]);
    EXPECT_EQ(trade.Price, 70890);
    EXPECT_EQ(trade.Qty, 2);
    EXPECT_EQ(trade.Direction, '0');
}

TEST(Simulator, PartialFillThenCancel) {
    EmbeddedSimulator sim(Quiet());
    sim.SetPrice("cu2601", 71000, 2);  // two lots on every level
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    // Ask 1 is 71010 with two lots and ask 2 is 71020, beyond the limit. Two of the five lots
    // trade at once and three stay in the book, giving status '1' with 2 traded and 3 left.
    const int ref = t.Order("cu2601", '0', '0', 71010, 5);  // reaches ask 1 only
    ASSERT_TRUE(t.WaitStatus(ref, '1'));
    auto partial = t.Orders().back();
    EXPECT_EQ(partial.QtyTraded, 2);
    EXPECT_EQ(partial.QtyLeft, 3);
    CQuorlVextInputOrderActionField cancel = {};
    strcpy(cancel.OrderSysID, partial.OrderSysID);
    EXPECT_EQ(t.api->ReqOrderAction(&cancel, t.NextRequest()), 0);
    ASSERT_TRUE(t.WaitStatus(ref, '5'));
    // Cancelling does not zero the remainder: QtyLeft still tells how many lots were withdrawn.
    EXPECT_EQ(t.Orders().back().QtyLeft, 3);
    // A second cancel finds nothing to cancel.
    EXPECT_EQ(t.api->ReqOrderAction(&cancel, t.NextRequest()), 0);
    // The successful cancel shows up as an order notification with status '5', not as a reply in
    // this slot, so the first entry here belongs to the second cancel.
    ASSERT_TRUE(t.spi.WaitCount(kOrderAction, 1));
    EXPECT_NE(t.spi.CallsAt(kOrderAction)[0].rspNo, 0);
}

// Margin frozen for orders is given back in parts; once no order works,
// nothing is frozen, exactly (the parts' rounding left 1e-11 or -9e-13).
TEST(Simulator, NothingIsFrozenOnceEveryOrderIsCancelled) {
    EmbeddedSimulator sim(Quiet());
    sim.SetPrice("rb2601", 3150, 5);
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    std::vector<int> refs;
    for (int i = 0; i < 40; ++i) refs.push_back(t.Order("rb2601", '0', '0', 3100 - i, 1 + i % 3));
    for (int ref : refs) ASSERT_TRUE(t.WaitStatus(ref, '3'));
    for (const auto& o : t.Orders()) {
        if (o.OrderStatus != '3') continue;
        CQuorlVextInputOrderActionField cancel = {};
        strcpy(cancel.OrderSysID, o.OrderSysID);
        ASSERT_EQ(t.api->ReqOrderAction(&cancel, t.NextRequest()), 0);
    }
    for (int ref : refs) ASSERT_TRUE(t.WaitStatus(ref, '5'));
    ASSERT_EQ(t.api->ReqQryTradingAccount(nullptr, t.NextRequest()), 0);
    ASSERT_TRUE(t.spi.WaitCount(kQryAccount, 1));
    const auto account = Trader::As<CQuorlVextTradingAccountField>(t.spi.CallsAt(kQryAccount)[0]);
    EXPECT_EQ(account.FrozenMargin, 0.0);
}

// What one order went through, in the order the application saw it: "O"
// with status, traded and left for an order notification (and its text
// when the simulator gave one), "T" with the quantity for a trade.
std::vector<std::string> Story(Trader& t, int ref) {
    const std::string r = std::to_string(ref);
    std::vector<std::string> out;
    // The predicate returns true on its first pass, so this does not wait for anything; callers
    // must already have waited for the final status. Walking the whole call list keeps orders and
    // trades interleaved as they arrived, which separate lists per slot would lose. Returning
    // false would make another pass append the same lines again.
    t.spi.WaitFor([&](const std::vector<TraderCall>& calls) {
        for (const TraderCall& c : calls) {
            if (c.slot == kPushOrder) {
                const auto o = Trader::As<CQuorlVextOrderField>(c);
                if (r != o.OrderRef) continue;
                std::string line = std::string("O ") + o.OrderStatus + " " + std::to_string(o.QtyTraded) + "/" +
                                   std::to_string(o.QtyLeft);
                // The text is added for status '5' only, so expected stories of filled or resting
                // orders need no text. It stays in the bytes the simulator sent, and expectations
                // must be written in the same encoding.
                if (o.OrderStatus == '5') line += std::string(" ") + o.OrderStatusDesc;
                out.push_back(line);
            } else if (c.slot == kPushTrade) {
                const auto d = Trader::As<CQuorlVextTradeField>(c);
                if (r == d.OrderRef) out.push_back("T " + std::to_string(d.Qty));
            }
        }
        return true;
    });
    return out;
}

TEST(Simulator, AnOrderFilledAcrossLevelsIsReportedTradeByTrade) {
    EmbeddedSimulator sim(Quiet());
    sim.SetPrice("cu2601", 71000, 10);  // ten lots on every level
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    // Eight market buys of 3 at once: the 4th takes the last lot of level 1
    // and two of level 2, the 7th the last two of level 2 and one of level 3.
    std::vector<int> refs;
    // A price of 0 with a final argument of '1' makes a market order. The eight orders are sent
    // without waiting in between, so their reports can overlap and Story has to sort them out by
    // reference.
    for (int i = 0; i < 8; ++i) refs.push_back(t.Order("cu2601", '0', '0', 0, 3, '1'));
    for (int ref : refs) ASSERT_TRUE(t.WaitStatus(ref, '0'));
    std::this_thread::sleep_for(milliseconds(100));  // nothing more may come
    // A story opens with the accepted order, status '3' and nothing traded. Each trade then comes
    // before the order notification that includes it, and the last notification has status '0'
    // with nothing left.
    const std::vector<std::string> oneLevel = {"O 3 0/3", "T 3", "O 0 3/0"};
    // The orders take 24 lots from levels of ten, and the split fills depend on used lots not
    // coming back while the price stands. If level 1 were refilled after each order, all eight
    // stories would be the one-level one.
    const std::vector<std::vector<std::string>> expected = {
        oneLevel, oneLevel, oneLevel, {"O 3 0/3", "T 1", "O 1 1/2", "T 2", "O 0 3/0"},
        oneLevel, oneLevel, {"O 3 0/3", "T 2", "O 1 2/1", "T 1", "O 0 3/0"}, oneLevel};
    for (std::size_t i = 0; i < refs.size(); ++i) EXPECT_EQ(Story(t, refs[i]), expected[i]) << "order " << i + 1;
}

TEST(Simulator, AnAccountDoesNotTradeWithItsOwnRestingOrder) {
    const std::string refused = "\xb2\xbb\xc4\xdc\xd3\xeb\xb1\xbe\xd5\xcb\xbb\xa7\xb5\xc4\xb9\xd2\xb5\xa5\xb3\xc9\xbd\xbb";  // 不能与本账户的挂单成交
    EmbeddedSimulator sim(Quiet());
    sim.SetPrice("cu2601", 71000, 1);  // one lot on every level: bids 71000 down to 70910
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    const int resting = t.Order("cu2601", '0', '0', 70000, 2);  // far below the market
    // The order must be in the book before the sells are sent, or they would have nothing of the
    // account's own to meet.
    ASSERT_TRUE(t.WaitStatus(resting, '3'));

    // A market sell takes the market's best bid, not the account's own order.
    const int market = t.Order("cu2601", '1', '0', 0, 1, '1');
    ASSERT_TRUE(t.WaitStatus(market, '0'));
    EXPECT_EQ(Story(t, market), (std::vector<std::string>{"O 3 0/1", "T 1", "O 0 1/0"}));
    EXPECT_EQ(Trader::As<CQuorlVextTradeField>(t.spi.CallsAt(kPushTrade).back()).Price, 71000);

    // A sell reaching the own order trades what comes before it; the rest is cancelled, with the reason.
    const int through = t.Order("cu2601", '1', '0', 70000, 12);
    ASSERT_TRUE(t.WaitStatus(through, '5'));
    std::vector<std::string> expected = {"O 3 0/12"};
    // The market sell used up the bid at 71000, so nine single lots remain from 70990 down to
    // 70910. The sell for 12 takes them one by one, from 1/11 to 9/3, and the order stays partly
    // filled throughout because the own bid at 70000 comes next.
    for (int k = 1; k <= 9; ++k) {
        expected.push_back("T 1");
        expected.push_back("O 1 " + std::to_string(k) + "/" + std::to_string(12 - k));
    }
    expected.push_back("O 5 9/3 " + refused);
    EXPECT_EQ(Story(t, through), expected);

    // One that would meet nothing else is refused whole, with a code and the text.
    const int alone = t.Order("cu2601", '1', '0', 70000, 1);
    ASSERT_TRUE(t.spi.WaitCount(kOrderInsert, 1));
    const TraderCall reply = t.spi.CallsAt(kOrderInsert)[0];
    // The number Order returns serves both as the order reference and as the request number, so a
    // refusal that has no order notification can still be matched to its order.
    EXPECT_EQ(reply.requestID, alone);
    EXPECT_EQ(reply.rspNo, 11);
    EXPECT_EQ(reply.rspDesc, refused);
    // Leaves time for a stray notification: an order refused whole must not also appear as an
    // accepted or cancelled one.
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_TRUE(Story(t, alone).empty());

    // The resting order is untouched, and another account trades with it.
    EXPECT_EQ(Story(t, resting), (std::vector<std::string>{"O 3 0/2"}));
    Trader other(sim);
    ASSERT_EQ(other.Login("000102", "222222"), 0);
    // The account's earlier sells have emptied all ten market bids, and the price has not been set
    // since. The resting buy at 70000 is therefore the best bid left, and the other account trades
    // with it at that price.
    const int theirs = other.Order("cu2601", '1', '0', 70000, 1);
    ASSERT_TRUE(other.WaitStatus(theirs, '0'));
    ASSERT_TRUE(t.WaitStatus(resting, '1'));
    EXPECT_EQ(Story(t, resting), (std::vector<std::string>{"O 3 0/2", "T 1", "O 1 1/1"}));
    EXPECT_EQ(Trader::As<CQuorlVextTradeField>(t.spi.CallsAt(kPushTrade).back()).Price, 70000);
}

TEST(Simulator, QuotesOfOneSecondAreToldApartByTheirMilliseconds) {
    SimulatorOptions options = Quiet();
    options.quoteRate = 20;
    EmbeddedSimulator sim(options);
    MdClient client(sim.MdFront(), "000102", "222222");
    ASSERT_TRUE(client.loggedIn);
    char code[] = "cu2601";
    char* codes[] = {code};
    ASSERT_EQ(client.api->SubscribeMarketData(codes, 1), 0);
    // Slot 10 is the quote callback. At 20 quotes a second, 41 of them enclose 40 intervals of 50
    // ms.
    ASSERT_TRUE(client.spi.WaitCount(10, 41));
    client.Release();
    // Milliseconds of the day, from the update time and its milliseconds.
    std::vector<long> stamps;
    for (const MdCall& c : client.spi.CallsAt(10)) {
        const auto q = c.As<CQuorlVextDepthMarketDataField>();
        int h = 0, m = 0, s = 0;
        ASSERT_EQ(sscanf(q.ModifyTime, "%d:%d:%d", &h, &m, &s), 3) << q.ModifyTime;
        ASSERT_GE(q.UpdateMillisec, 0);
        ASSERT_LE(q.UpdateMillisec, 999);
        // For example, 09:30:05 with 250 ms becomes ((9 * 60 + 30) * 60 + 5) * 1000 + 250 =
        // 34205250.
        stamps.push_back(((h * 60L + m) * 60 + s) * 1000 + q.UpdateMillisec);
    }
    std::set<long> distinct;
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        distinct.insert(stamps[i]);
        // A fall of more than half a day, 43200000 ms, is taken as the clock passing midnight:
        // 86399950 followed by 0 is accepted. A small step back, such as 5000 to 4950, is not
        // excused and fails the order check.
        const bool midnight = i > 0 && stamps[i] + 43200000L < stamps[i - 1];
        if (i > 0 && !midnight) {
            EXPECT_LE(stamps[i - 1], stamps[i]) << "quote " << i;
        }
    }
    // The 41 quotes span about two seconds: stamped to the second only, they
    // would show three or four times; a late timer may make a few at once.
    EXPECT_GT(distinct.size(), 8u) << stamps.size() << " quotes";
}

// The libraries beat after 60 s without output: a short simulator period
// must not drop their idle sessions (it closed them every period).
TEST(Simulator, AShortHeartbeatPeriodKeepsIdleLibrarySessions) {
    SimulatorOptions options = Quiet();
    options.heartbeat = 2;
    EmbeddedSimulator sim(options);
    MdClient client(sim.MdFront(), "000102", "222222");
    ASSERT_TRUE(client.loggedIn);
    std::this_thread::sleep_for(milliseconds(4500));
    EXPECT_TRUE(client.spi.CallsAt(1).empty()) << "the idle session was dropped";
    EXPECT_EQ(client.spi.CallsAt(0).size(), 1u);
    char code[] = "cu2601";
    char* codes[] = {code};
    ASSERT_EQ(client.api->SubscribeMarketData(codes, 1), 0);
    EXPECT_TRUE(client.spi.WaitCount(6, 1));
}

TEST(Simulator, RejectionsCarryACodeAndAText) {
    EmbeddedSimulator sim(Quiet());
    Trader t(sim);
    ASSERT_EQ(t.Login("000103", "333333"), 0);  // 10 000 of balance
    t.Order("cu2601", '0', '0', 71230, 10);    // needs about 356 150 of margin
    t.Order("nosuch", '0', '0', 1, 1);
    // One lot here would need 71235 * 5 * 0.10 = 35617.50 of margin, also more than the balance.
    // Four different texts can come out only if the tick is checked before the funds; the other
    // way round, this order would repeat the first one's text.
    t.Order("cu2601", '0', '0', 71235, 1);     // not on a tick
    t.Order("cu2601", '1', '1', 71230, 1);     // closes what is not held
    ASSERT_TRUE(t.spi.WaitCount(kOrderInsert, 4));
    std::set<std::string> texts;
    for (const TraderCall& c : t.spi.CallsAt(kOrderInsert)) {
        EXPECT_NE(c.rspNo, 0);
        texts.insert(c.rspDesc);
    }
    EXPECT_EQ(texts.size(), 4u);
    EXPECT_TRUE(texts.count("\xd7\xca\xbd\xf0\xb2\xbb\xd7\xe3"));  // 资金不足
    // A refused order is answered only through the insert reply and must not produce an order
    // notification as well.
    EXPECT_TRUE(t.spi.CallsAt(kPushOrder).empty());
}

// A limit price that is no whole number of ticks of one at least is refused
// as a bad price, not taken for an order the funds cannot pay.
TEST(Simulator, PricesThatAreNoTicksAreBadPrices) {
    const double prices[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), 5e-324, 4.0, 0, -10};
    EmbeddedSimulator sim(Quiet());
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    for (double price : prices) t.Order("cu2601", '0', '0', price, 1);
    const std::size_t n = sizeof prices / sizeof prices[0];
    ASSERT_TRUE(t.spi.WaitCount(kOrderInsert, n));
    const auto replies = t.spi.CallsAt(kOrderInsert);
    ASSERT_EQ(replies.size(), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(replies[i].rspNo, 5) << prices[i];
    EXPECT_TRUE(t.spi.CallsAt(kPushOrder).empty());
}

TEST(Simulator, PositionsAndAccountFollowTheFills) {
    EmbeddedSimulator sim(Quiet());
    sim.SetPrice("cu2601", 71000, 50);
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    const int open = t.Order("cu2601", '0', '0', 0, 3, '1');  // market buy: 3 at ask 1, 71010
    ASSERT_TRUE(t.WaitStatus(open, '0'));
    // Raising the price after the opening fill separates the opening price from the current one,
    // so the checks below can tell which of the two a figure is based on.
    sim.SetPrice("cu2601", 71100, 50);
    const int close = t.Order("cu2601", '1', '1', 0, 1, '1');  // market sell: 1 at bid 1, 71100
    ASSERT_TRUE(t.WaitStatus(close, '0'));
    EXPECT_EQ(t.api->ReqQryInvestorPosition(nullptr, t.NextRequest()), 0);
    EXPECT_EQ(t.api->ReqQryTradingAccount(nullptr, t.NextRequest()), 0);
    ASSERT_TRUE(t.spi.WaitCount(kQryPosition, 1));
    ASSERT_TRUE(t.spi.WaitCount(kQryAccount, 1));
    const auto pos = Trader::As<CQuorlVextInvestorPositionField>(t.spi.CallsAt(kQryPosition)[0]);
    EXPECT_TRUE(t.spi.CallsAt(kQryPosition)[0].last);
    EXPECT_STREQ(pos.InstrumentID, "cu2601");
    EXPECT_EQ(pos.PosiDirection, '2');
    EXPECT_EQ(pos.Qty, 2);
    // Margin is held on the two lots still open, at their opening price of 71010 and not at the
    // new market price: 2 * 71010 * 5 * 0.10 = 71010.
    EXPECT_DOUBLE_EQ(pos.Margin, 2 * 71010 * 5 * 0.10);
    const auto account = Trader::As<CQuorlVextTradingAccountField>(t.spi.CallsAt(kQryAccount)[0]);
    // Both the opening and the closing turnover are charged: (213030 + 71100) * 5 * 0.00005 =
    // 71.0325.
    const double fee = (3 * 71010 + 71100) * 5 * 0.00005;
    EXPECT_DOUBLE_EQ(account.ClosedPL, (71100 - 71010) * 5.0);
    EXPECT_NEAR(account.Fee, fee, 1e-6);
    // The balance starts at 1000000, gains 450 from the closed lot and loses the fee and the held
    // margin, which leaves 929368.9675. The tolerance absorbs rounding from fees added up fill by
    // fill.
    EXPECT_NEAR(account.FreeBalance, 1000000 + 450 - fee - 2 * 71010 * 5 * 0.10, 1e-6);
    EXPECT_STREQ(account.CurrencyCode, "CNY");
}

TEST(Simulator, LongAnswersSpanPackagesWithTheLastFlagOnTheLastRecord) {
    EmbeddedSimulator sim(Quiet());
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    EXPECT_EQ(t.api->ReqQryInstrument(nullptr, 77), 0);
    ASSERT_TRUE(t.spi.WaitCount(kQryInstrument, 20));
    const auto calls = t.spi.CallsAt(kQryInstrument);
    ASSERT_EQ(calls.size(), 20u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].requestID, 77);
        // The flag must be set on the twentieth record and on no earlier one, even where a package
        // ends, since an application takes it as the end of the answer.
        EXPECT_EQ(calls[i].last, i + 1 == calls.size()) << i;
    }
    const auto first = Trader::As<CQuorlVextInstrumentField>(calls[0]);
    EXPECT_STREQ(first.InstrumentID, "cu2601");
    EXPECT_STREQ(first.InstrumentName, "\xbb\xa6\xcd\xad\x32\x36\x30\x31");  // 沪铜2601
    EXPECT_EQ(first.ExpireYear, 2026);
    EXPECT_EQ(first.ExpireMonth, 1);
}

TEST(Simulator, SameDayReloginAfterAReconnectionMissesNothing) {
    EmbeddedSimulator sim(Quiet());
    sim.SetPrice("cu2601", 71000, 1000);
    // Both sessions belong to the same account, so each is notified of the orders the other
    // places.
    Trader watcher(sim);  // places orders while the other session is away
    ASSERT_EQ(watcher.Login("000101", "111111"), 0);
    Trader t(sim, QUORL_TERT_RESTART);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    // Buys at 70000 are far below the market and rest, so each order causes exactly one
    // notification and no trade. That makes the counts of 5 and 10 exact.
    for (int i = 0; i < 5; ++i) watcher.Order("cu2601", '0', '0', 70000, 1);
    ASSERT_TRUE(t.spi.WaitCount(kPushOrder, 5));
    sim.DropSessions();
    ASSERT_TRUE(t.spi.WaitCount(kLinkUp, 2));
    ASSERT_TRUE(watcher.spi.WaitCount(kLinkUp, 2));
    // Only the watcher logs in again for now. The next five orders have to be placed while the
    // other session is still logged out, so that it can learn of them only through its later
    // login.
    ASSERT_EQ(watcher.Login("000101", "111111", 2), 0);
    for (int i = 0; i < 5; ++i) watcher.Order("cu2601", '0', '0', 70000, 1);
    ASSERT_TRUE(watcher.spi.WaitCount(kPushOrder, 10));
    ASSERT_EQ(t.Login("000101", "111111", 2), 0);  // same user, same day: resume
    ASSERT_TRUE(t.spi.WaitCount(kPushOrder, 10));
    // Repeated notifications would come after the tenth, so the exact count needs this pause. Had
    // the second login replayed the day from its start, the first five would appear twice and the
    // total would be 15.
    std::this_thread::sleep_for(milliseconds(300));
    const auto orders = t.Orders();
    ASSERT_EQ(orders.size(), 10u);
    std::set<std::string> refs;
    for (const auto& o : orders) refs.insert(o.OrderSysID);
    EXPECT_EQ(refs.size(), 10u);  // each notification exactly once
}

// Forwards one connection between a client and a front on 127.0.0.1,
// counting the reads that brought the front's bytes.
class CountingProxy {
public:
    explicit CountingProxy(const std::string& front) : m_Front(front) {
        m_Acceptor.open(boost::asio::ip::tcp::v4());
        m_Acceptor.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
        m_Acceptor.listen();
        m_Thread = std::thread([this] { Run(); });
    }
    ~CountingProxy() {
        m_bStop = true;
        m_Thread.join();
    }
    std::string Front() const { return "tcp://127.0.0.1:" + std::to_string(m_Acceptor.local_endpoint().port()); }
    long Reads() const { return m_nReads; }
    long Bytes() const { return m_nBytes; }

private:
    void Run() {
        boost::asio::ip::tcp::socket client(m_io), server(m_io);
        boost::system::error_code e;
        m_Acceptor.accept(client, e);
        if (e) return;
        const std::size_t colon = m_Front.rfind(':');
        server.connect({boost::asio::ip::make_address("127.0.0.1"),
                        static_cast<unsigned short>(std::stoi(m_Front.substr(colon + 1)))}, e);
        if (e) return;
        client.non_blocking(true);
        server.non_blocking(true);
        char buffer[65536];
        while (!m_bStop) {
            bool moved = false;
            std::size_t n = client.read_some(boost::asio::buffer(buffer), e);
            if (!e && n > 0) {
                boost::asio::write(server, boost::asio::buffer(buffer, n), e);
                moved = true;
            } else if (e && e != boost::asio::error::would_block) {
                return;
            }
            n = server.read_some(boost::asio::buffer(buffer), e);
            if (!e && n > 0) {
                ++m_nReads;
                m_nBytes += static_cast<long>(n);
                boost::asio::write(client, boost::asio::buffer(buffer, n), e);
                moved = true;
            } else if (e && e != boost::asio::error::would_block) {
                return;
            }
            if (!moved) std::this_thread::yield();
        }
    }

    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_Acceptor{m_io};
    std::string m_Front;
    std::atomic<bool> m_bStop{false};
    std::atomic<long> m_nReads{0}, m_nBytes{0};
    std::thread m_Thread;
};

// The split-frames fault writes frames in pieces of a few bytes: a whole
// quote (about a kilobyte) comes in many reads, yet every one arrives whole.
TEST(Simulator, SplitFramesFaultWritesFramesInPieces) {
    EmbeddedSimulator sim(Quiet());
    quorl_sim::SimulatorFaults split;
    split.splitFrames = true;
    sim.SetFaults(split);
    CountingProxy proxy(sim.MdFront());
    MdClient client(proxy.Front(), "000102", "222222");
    ASSERT_TRUE(client.loggedIn);
    std::vector<std::string> all = {"cu2601", "cu2602", "al2601", "al2602", "au2602", "au2604", "rb2601",
                                    "rb2605", "sc2602", "sc2603", "lu2602", "m2601",  "m2605",  "i2601",
                                    "i2605",  "SR601",  "SR605",  "TA601",  "TA605",  "rb2610"};
    std::vector<char*> codes;
    for (std::string& code : all) codes.push_back(&code[0]);
    ASSERT_EQ(client.api->SubscribeMarketData(codes.data(), static_cast<int>(codes.size())), 0);
    ASSERT_TRUE(client.spi.WaitCount(10, all.size()));  // the quotes at subscription
    client.Release();
    for (const MdCall& q : client.spi.CallsAt(10)) EXPECT_GT(q.As<CQuorlVextDepthMarketDataField>().AskPrice, 0);
    // Pieces of at most 13 bytes, some 1600 of them; a read may gather a
    // few. Whole frames would come a kilobyte or more a read.
    EXPECT_GT(proxy.Reads(), proxy.Bytes() / 500) << proxy.Reads() << " reads of " << proxy.Bytes() << " bytes";
}

TEST(Simulator, QuotesOnlyForSubscribedInstruments) {
    SimulatorOptions options = Quiet();
    options.quoteRate = 20;
    EmbeddedSimulator sim(options);
    MdClient client(sim.MdFront(), "000102", "222222");
    ASSERT_TRUE(client.loggedIn);
    RecordingMdSpi& spi = client.spi;
    CQuorlVextMdApi* md = client.api;
    char a[] = "cu2601", b[] = "sc2602", bad[] = "nosuch";
    char* codes[] = {a, b, bad};
    EXPECT_EQ(md->SubscribeMarketData(codes, 3), 0);
    // Slot 6 carries the subscription replies, one for each code asked for, including the unknown
    // one.
    ASSERT_TRUE(spi.WaitCount(6, 3));
    ASSERT_TRUE(spi.WaitCount(10, 20));
    client.Release();
    std::map<std::string, int> seen;
    for (const MdCall& c : spi.CallsAt(10)) ++seen[c.As<CQuorlVextDepthMarketDataField>().InstrumentID];
    // The size has to be checked before the two lookups below, because operator[] inserts a
    // missing key and would hide an instrument without quotes.
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_GT(seen["cu2601"], 0);
    EXPECT_GT(seen["sc2602"], 0);
    int refused = 0;
    for (const MdCall& c : spi.CallsAt(6)) refused += c.rspNo != 0;
    EXPECT_EQ(refused, 1);
    const auto q = spi.CallsAt(10).back().As<CQuorlVextDepthMarketDataField>();
    // Prices move away from the market with depth: the fifth ask is above the first, and the fifth
    // bid below it.
    EXPECT_GT(q.AskPrice5, q.AskPrice);
    EXPECT_LT(q.BidPrice5, q.BidPrice);
}

TEST(Simulator, EveryForwardedQueryIsAnsweredFromTheState) {
    EmbeddedSimulator sim(Quiet());
    sim.SetPrice("cu2601", 71000, 50);
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    const int ref = t.Order("cu2601", '0', '0', 0, 2, '1');
    ASSERT_TRUE(t.WaitStatus(ref, '0'));
    CQuorlVextQryInstrumentField instrument = {};
    strcpy(instrument.InstrumentID, "sc2602");
    CQuorlVextQryDepthMarketDataField depth = {};
    strcpy(depth.InstrumentID, "cu2601");
    CQuorlVextQryExchangeField exchange = {};
    strcpy(exchange.ExchangeID, "INE");
    CQuorlVextQryProductField product = {};
    product.ProductClass = '1';
    strcpy(product.ExchangeID, "DCE");
    CQuorlVextQryInstrumentCommissionRateField fee = {};
    strcpy(fee.InstrumentID, "cu2601");
    CQuorlVextQryInstrumentMarginRateField margin = {};
    strcpy(margin.InstrumentID, "cu2601");
    CQuorlVextQryExchangeMarginRateField exchangeMargin = {};
    strcpy(exchangeMargin.InstrumentID, "cu2601");
    // One row per query: the slot its answer arrives in, a call that sends it under a given
    // request number, and how many records the state set up above should yield. The filters are
    // captured by reference and must outlive the loop.
    struct Query {
        const char* name;
        int slot;
        std::function<int(int)> ask;
        std::size_t records;
    } queries[] = {
        {"orders", 24, [&](int id) { return t.api->ReqQryOrder(nullptr, id); }, 1},
        {"trades", 25, [&](int id) { return t.api->ReqQryTrade(nullptr, id); }, 1},
        {"positions", 26, [&](int id) { return t.api->ReqQryInvestorPosition(nullptr, id); }, 1},
        {"account", 27, [&](int id) { return t.api->ReqQryTradingAccount(nullptr, id); }, 1},
        {"margin rates", 30, [&](int id) { return t.api->ReqQryInstrumentMarginRate(&margin, id); }, 1},
        {"commission rates", 31, [&](int id) { return t.api->ReqQryInstrumentCommissionRate(&fee, id); }, 1},
        {"exchanges", 32, [&](int id) { return t.api->ReqQryExchange(&exchange, id); }, 1},
        {"products", 33, [&](int id) { return t.api->ReqQryProduct(&product, id); }, 2},
        {"instruments", 34, [&](int id) { return t.api->ReqQryInstrument(&instrument, id); }, 1},
        {"depth", 35, [&](int id) { return t.api->ReqQryDepthMarketData(&depth, id); }, 1},
        {"position details", 38, [&](int id) { return t.api->ReqQryInvestorPositionDetail(nullptr, id); }, 1},
        {"exchange margin rates", 45, [&](int id) { return t.api->ReqQryExchangeMarginRate(&exchangeMargin, id); }, 1},
    };
    int id = 500;
    for (const Query& q : queries) {
        SCOPED_TRACE(q.name);
        ASSERT_EQ(q.ask(++id), 0);
        // Waits for the last flag under this query's own number instead of for a count, so that a
        // wrong number of records is reported by the comparison below and not as a timeout.
        ASSERT_TRUE(t.spi.WaitFor([&](const std::vector<TraderCall>& calls) {
            for (const TraderCall& c : calls)
                if (c.slot == q.slot && c.requestID == id && c.last) return true;
            return false;
        }));
        std::size_t records = 0;
        for (const TraderCall& c : t.spi.CallsAt(q.slot))
            if (c.requestID == id) {
                EXPECT_EQ(c.rspNo, 0);
                // Adds 1 only for a call that carries a record, so a bare closing reply is not
                // counted as a result.
                records += c.hasRecord;
            }
        EXPECT_EQ(records, q.records);
    }
    const auto d = Trader::As<CQuorlVextDepthMarketDataField>(t.spi.CallsAt(35).back());
    EXPECT_EQ(d.AskPrice, 71010);  // what the market order consumed is gone from level 1 until the next move
    EXPECT_STREQ(Trader::As<CQuorlVextExchangeField>(t.spi.CallsAt(32).back()).ExchangeID, "INE");
    const auto detail = Trader::As<CQuorlVextInvestorPositionDetailField>(t.spi.CallsAt(38).back());
    EXPECT_EQ(detail.QtyLeft, 2);
    EXPECT_EQ(detail.CreatePrice, 71010);
}

TEST(Simulator, GarbageClosesOnlyThatSession) {
    EmbeddedSimulator sim(Quiet());
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    boost::asio::io_context io;
    // Drops the six characters before the host; the rest is split at the colon into host and port
    // for a plain socket that bypasses the library.
    const std::string front = sim.TradeFront().substr(6);
    const std::string host = front.substr(0, front.find(':'));
    const std::string port = front.substr(front.find(':') + 1);
    const std::string oversized = "\xff\xff\xff\xff garbage";
    // The explicit length of 4 is needed because a string built from the bare literal would end at
    // its first NUL. The last of the four bytes equals the number of characters that follow, so
    // here the content is wrong and not the size.
    const std::string junk = std::string("\0\0\0\x06", 4) + "junk!!";
    for (const std::string& garbage : {oversized, junk}) {
        boost::asio::ip::tcp::socket socket(io);
        boost::asio::connect(socket, boost::asio::ip::tcp::resolver(io).resolve(host, port));
        boost::asio::write(socket, boost::asio::buffer(garbage));
        char byte;
        boost::system::error_code error;
        // No reply is expected, so the read returns only when the connection ends. The end must be
        // an orderly close: a reset would give an error other than eof.
        boost::asio::read(socket, boost::asio::buffer(&byte, 1), error);  // ends when the server closes
        EXPECT_EQ(error, boost::asio::error::eof);
        socket.close();
    }
    // The well-behaved session goes on.
    EXPECT_EQ(t.api->ReqQryTradingAccount(nullptr, 5), 0);
    EXPECT_TRUE(t.spi.WaitCount(kQryAccount, 1));
}

// A trading client that speaks the protocol by hand, for requests the
// libraries never send: each call sends one request and returns the RspNo
// of the reply to it (-1 when the session ends first).
class HandTrader {
public:
    explicit HandTrader(const std::string& front) : m_Socket(m_io) {
        const std::string hostPort = front.substr(6);
        boost::asio::connect(m_Socket, boost::asio::ip::tcp::resolver(m_io).resolve(
                                           hostPort.substr(0, hostPort.find(':')), hostPort.substr(hostPort.find(':') + 1)));
    }
    int Login(const char* investor, const char* password) {
        stDRAQLoginReq login = {};
        strcpy(login.InvestorID, investor);
        strcpy(login.InvestorPassword, password);
        return Ask(sim::trade::LoginReq, sim::trade::LoginRsp,
                   [&](CAPIPackage& p) { DRAQPutRecord(p, draq_field::LoginReq::tag, login); });
    }
    int Order(const stDRAQInputOrder& order) {
        return Ask(sim::trade::OrderInsertReq, sim::trade::OrderInsertRsp,
                   [&](CAPIPackage& p) { DRAQPutRecord(p, draq_field::InputOrder::tag, order); });
    }

private:
    int Ask(unsigned short serviceNo, unsigned short replyNo, const std::function<void(CAPIPackage&)>& body) {
        std::vector<char> frame(8192);
        CAPIPackage request;
        const unsigned int requestID = ++m_nRequest;
        request.Init(serviceNo, requestID, 0, frame.data() + 4, 8188);
        body(request);
        bml::Put32(frame.data(), request.GetLength());
        boost::system::error_code error;
        boost::asio::write(m_Socket, boost::asio::buffer(frame.data(), request.GetLength() + 4), error);
        // Pushes and heartbeats on the way are passed over.
        while (!error) {
            char head[4];
            boost::asio::read(m_Socket, boost::asio::buffer(head, 4), error);
            if (error) break;
            std::vector<char> package(bml::Get32(head));
            boost::asio::read(m_Socket, boost::asio::buffer(package), error);
            if (error || package.empty()) continue;
            CAPIPackage reply;
            reply.Init(package.data(), static_cast<unsigned>(package.size()));
            if (reply.GetServiceNo() != replyNo || static_cast<unsigned>(reply.GetRequestID()) != requestID) continue;
            stDRAQRspInfo info = {};
            DRAQGetRecord(reply, draq_field::RspInfo::tag, info);
            return info.RspNo;
        }
        return -1;
    }

    boost::asio::io_context m_io;
    boost::asio::ip::tcp::socket m_Socket;
    unsigned int m_nRequest = 0;
};

// An order is taken only with the side, offset and price type codes the
// libraries send; any other, or none, is refused, not read as a sell, an
// open or a limit order.
TEST(Simulator, OrdersWithUnknownCodesAreRefused) {
    struct Case {
        char side, offset, priceType;
        int rspNo;
    };
    const Case cases[] = {
        {'S', 'C', 'L', 7},  {'S', 'T', 'L', 7},  // known codes: a close of what is not held yet
        {'B', 'O', 'L', 0},  {'S', 'O', 'L', 0},  {'B', 'O', 'M', 0},
        {'9', 'O', 'L', 13}, {'b', 'O', 'L', 13}, {'B', 'x', 'L', 13}, {'B', 'O', '7', 13},
        {0, 'O', 'L', 13},   {'B', 0, 'L', 13},   {'B', 'O', 0, 13},   {0, 0, 0, 13},
    };
    EmbeddedSimulator sim(Quiet());
    HandTrader t(sim.TradeFront());
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    for (const Case& c : cases) {
        stDRAQInputOrder order = {};
        strcpy(order.InstrumentID, "cu2601");
        order.BSFlag = c.side;
        order.OCFlag = c.offset;
        order.PriceType = c.priceType;
        order.Price = 60000;  // far from the market: a limit order rests
        order.Qty = 1;
        EXPECT_EQ(t.Order(order), c.rspNo) << "side " << int(c.side) << " offset " << int(c.offset) << " price type "
                                           << int(c.priceType);
    }
}

TEST(Simulator, ClosingFillsTakePositionDetailsOldestFirst) {
    EmbeddedSimulator sim(Quiet());
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    // Two opening fills at different prices, another instrument's between them.
    sim.SetPrice("cu2601", 71000, 50);
    ASSERT_TRUE(t.WaitStatus(t.Order("cu2601", '0', '0', 0, 2, '1'), '0'));  // 2 at 71010
    sim.SetPrice("al2601", 20400, 50);
    ASSERT_TRUE(t.WaitStatus(t.Order("al2601", '0', '0', 0, 1, '1'), '0'));
    sim.SetPrice("cu2601", 71100, 50);
    ASSERT_TRUE(t.WaitStatus(t.Order("cu2601", '0', '0', 0, 3, '1'), '0'));  // 3 at 71110
    // Closing 3 empties the older detail and takes 1 from the newer.
    ASSERT_TRUE(t.WaitStatus(t.Order("cu2601", '1', '1', 0, 3, '1'), '0'));
    const int id = t.NextRequest();
    // Before the close the details were 2 at 71010, then 1 of al2601, then 3 at 71110. The close
    // takes 2 + 1 from the copper ones, and the emptied detail is no longer reported, which puts
    // al2601 first in the answer.
    ASSERT_EQ(t.api->ReqQryInvestorPositionDetail(nullptr, id), 0);
    ASSERT_TRUE(t.spi.WaitFor([&](const std::vector<TraderCall>& calls) {
        for (const TraderCall& c : calls)
            if (c.slot == 38 && c.requestID == id && c.last) return true;
        return false;
    }));
    std::vector<std::pair<std::string, int>> left;
    for (const TraderCall& c : t.spi.CallsAt(38)) {
        const auto d = Trader::As<CQuorlVextInvestorPositionDetailField>(c);
        left.emplace_back(std::string(d.InstrumentID) + "@" + std::to_string(static_cast<int>(d.CreatePrice)),
                          d.QtyLeft);
    }
    const std::vector<std::pair<std::string, int>> expected = {{"al2601@20405", 1}, {"cu2601@71110", 2}};
    EXPECT_EQ(left, expected);
}

TEST(Simulator, CancelByOrderReferenceFindsThatSessionsOrder) {
    EmbeddedSimulator sim(Quiet());
    sim.SetPrice("cu2601", 71000, 50);
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    const int first = t.Order("cu2601", '0', '0', 70000, 1);  // rests
    const int second = t.Order("cu2601", '0', '0', 70010, 1);
    ASSERT_TRUE(t.WaitStatus(first, '3'));
    ASSERT_TRUE(t.WaitStatus(second, '3'));
    // Both orders came from this session, so either notification supplies the front and session
    // numbers needed below.
    const auto resting = t.Orders().back();
    CQuorlVextInputOrderActionField cancel = {};
    // OrderSysID stays empty in this request; the order is named by its reference together with
    // the front and session numbers.
    snprintf(cancel.OrderRef, sizeof cancel.OrderRef, "%d", first);
    cancel.FrontID = resting.FrontID;
    cancel.SessionID = resting.SessionID;
    EXPECT_EQ(t.api->ReqOrderAction(&cancel, t.NextRequest()), 0);
    ASSERT_TRUE(t.WaitStatus(first, '5'));
    // Another session's reference finds nothing.
    snprintf(cancel.OrderRef, sizeof cancel.OrderRef, "%d", second);
    // The reference is still that of a resting order and only the session differs, so a lookup by
    // reference alone would wrongly cancel the second order.
    cancel.SessionID = resting.SessionID + 1;
    EXPECT_EQ(t.api->ReqOrderAction(&cancel, t.NextRequest()), 0);
    ASSERT_TRUE(t.spi.WaitCount(kOrderAction, 1));
    EXPECT_NE(t.spi.CallsAt(kOrderAction)[0].rspNo, 0);
    for (const auto& o : t.Orders()) {
        if (std::to_string(second) == o.OrderRef) {
            EXPECT_NE(o.OrderStatus, '5');
        }
    }
}

// Counts quotes; optionally holds the library's thread in the first one
// until released, so that its session stops reading.
class QuoteCounter : public CQuorlVextMdSpi {
public:
    explicit QuoteCounter(bool hold) : m_bHold(hold) {}
    void OnLinkUp() override { up = true; }
    void OnReplyUserLogin(CQuorlVextRspUserLoginField*, CQuorlVextRspInfoField* info, int, bool) override {
        // Three states: 0 while no reply has come, 1 for accepted, -1 for refused or a reply
        // without result information. A waiter can thus stop on a failure too instead of running
        // into its timeout.
        loggedIn = info && info->RspNo == 0 ? 1 : -1;
    }
    void OnPushDepthMarketData(CQuorlVextDepthMarketDataField*) override {
        // Counted before the wait, so a held subscriber shows one quote and the test can tell that
        // its callback has been reached.
        quotes.fetch_add(1);
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Released.wait(lock, [this] { return !m_bHold; });
    }
    void Release() {
        // The flag changes under the mutex so that a callback between testing it and going to
        // sleep cannot miss the wake-up. It is not set again, so later quotes pass straight
        // through.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bHold = false;
        m_Released.notify_all();
    }
    std::atomic<bool> up{false};
    std::atomic<int> loggedIn{0};
    std::atomic<long> quotes{0};

private:
    std::mutex m_Mutex;
    std::condition_variable m_Released;
    bool m_bHold;
};

// An md API object logged in and subscribed to every instrument.
// Every instrument of the shipped reference data.
const std::vector<std::string> kEveryInstrument = {"cu2601", "cu2602", "al2601", "al2602", "au2602", "au2604", "rb2601",
                                                   "rb2605", "sc2602", "sc2603", "lu2602", "m2601",  "m2605",  "i2601",
                                                   "i2605",  "SR601",  "SR605",  "TA601",  "TA605",  "rb2610"};

CQuorlVextMdApi* SubscribeAll(EmbeddedSimulator& sim, QuoteCounter& spi) {
    CQuorlVextMdApi* api = CQuorlVextMdApi::CreateVextMdApi();
    api->RegisterSpi(&spi);
    std::string front = sim.MdFront();
    api->RegisterFront(&front[0]);
    api->Init();
    EXPECT_TRUE(WaitUntil([&] { return spi.up.load(); }));
    CQuorlVextReqUserLoginField login = {};
    strcpy(login.UserID, "000102");
    strcpy(login.InvestorPassword, "222222");
    EXPECT_EQ(api->ReqUserLogin(&login, 1), 0);
    EXPECT_TRUE(WaitUntil([&] { return spi.loggedIn.load() != 0; }));
    EXPECT_EQ(spi.loggedIn.load(), 1);
    std::vector<std::string> codes = kEveryInstrument;
    std::vector<char*> pointers;
    for (std::string& c : codes) pointers.push_back(&c[0]);
    EXPECT_EQ(api->SubscribeMarketData(pointers.data(), static_cast<int>(pointers.size())), 0);
    return api;
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    // Scans for the resident-set line; atol skips the blanks after the six-character label and
    // stops at the unit. The result is -1 if the file or the line is missing.
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return atol(line.c_str() + 6);
    return -1;
}

// Every quote whole: one of the instruments subscribed, a time of day, the
// generator's book (ask above bid, quantities 5 to 50). Now and then the
// reader stops for a while, so that the simulator's writes also meet a full
// socket and queue.
class QuoteChecker : public QuoteCounter {
public:
    QuoteChecker() : QuoteCounter(false) {}
    void OnLinkDown(int) override { ++linkDowns; }
    void OnPushDepthMarketData(CQuorlVextDepthMarketDataField* q) override {
        const char* t = q->ModifyTime;
        auto digits = [t](int k) { return t[k] >= '0' && t[k] <= '9' && t[k + 1] >= '0' && t[k + 1] <= '9'; };
        const bool time = strlen(t) == 8 && digits(0) && t[2] == ':' && digits(3) && t[5] == ':' && digits(6) &&
                          q->UpdateMillisec >= 0 && q->UpdateMillisec < 1000;
        const bool whole = time && m_Codes.count(q->InstrumentID) && q->ExchangeID[0] && q->AskPrice > q->BidPrice &&
                           q->BidQty >= 5 && q->BidQty <= 50 && q->AskQty >= 5 && q->AskQty <= 50;
        if (!whole && bad.fetch_add(1) == 0) first = std::string(q->InstrumentID) + " at " + t;
        if (quotes.load() % 20000 == 19999) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QuoteCounter::OnPushDepthMarketData(q);
    }
    std::atomic<int> linkDowns{0}, bad{0};
    std::string first;  // the first quote that was not whole

private:
    const std::set<std::string> m_Codes{kEveryInstrument.begin(), kEveryInstrument.end()};
};

TEST(Simulator, QuotesAsFastAsPossibleArriveWhole) {
    SimulatorOptions options = Quiet();
    options.quoteRate = quorl_sim::kQuotesAsFastAsPossible;
    EmbeddedSimulator sim(options);
    QuoteChecker reader;
    CQuorlVextMdApi* api = SubscribeAll(sim, reader);
    // Some 200 MB: many batches, each leaving in several writes.
    EXPECT_TRUE(WaitUntil([&] { return reader.quotes.load() > 200000 || reader.linkDowns.load() || reader.bad.load(); }));
    api->Release();
    EXPECT_EQ(reader.linkDowns.load(), 0);
    EXPECT_EQ(reader.bad.load(), 0) << reader.first;
}

TEST(Simulator, QuotesAsFastAsPossibleGoPastASubscriberThatDoesNotRead) {
    SimulatorOptions options = Quiet();
    options.quoteRate = quorl_sim::kQuotesAsFastAsPossible;
    EmbeddedSimulator sim(options);
    QuoteCounter stuck(true), reader(false);
    CQuorlVextMdApi* stuckApi = SubscribeAll(sim, stuck);
    CQuorlVextMdApi* readerApi = SubscribeAll(sim, reader);
    // The first reading is taken only once one session is held in its callback and the other has
    // received over 20000 quotes, so start-up allocations do not count as growth.
    ASSERT_TRUE(WaitUntil([&] { return stuck.quotes.load() > 0 && reader.quotes.load() > 20000; }));
    // Past the socket buffers, what the stuck session is not sent must not be
    // held for it: a hundred thousand quotes more (some 100 MB) leave the
    // process about the size it was.
    const long before = ResidentKiB();
    const long target = reader.quotes.load() + 100000;
    ASSERT_TRUE(WaitUntil([&] { return reader.quotes.load() > target; }));
    const long after = ResidentKiB();
    // The limit is 48 MiB, about half of what holding the extra quotes would take, which leaves
    // room for ordinary variation in process size.
    EXPECT_LT(after - before, 48 * 1024) << before << " KiB, then " << after << " KiB";
    // Once it reads again, the stuck subscriber gets quotes again.
    const long stuckBefore = stuck.quotes.load();
    stuck.Release();
    EXPECT_TRUE(WaitUntil([&] { return stuck.quotes.load() > stuckBefore + 1000; }));
    // Both API objects are released while their callback objects still exist, since those are
    // locals of this test.
    stuckApi->Release();
    readerApi->Release();
}

}  // namespace
