// Why a request failed and how a session stands, through both libraries'
// status functions, against the simulator on 127.0.0.1.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

#include "EmbeddedSimulator.h"
#include "QuorlVextMdApi.h"
#include "QuorlVextStatus.h"
#include "QuorlVextTraderApi.h"
#include "support/MdClient.h"
#include "support/SimTrader.h"

namespace {

using namespace testing_support;
using namespace zub_mirel;
using quorl_sim::EmbeddedSimulator;
using quorl_sim::SimulatorOptions;
using std::chrono::milliseconds;

// The fixed day gives the tests a known text to compare: "2026-12-15" set here is reported by both
// libraries as "20261215".
SimulatorOptions Quiet() {
    SimulatorOptions o;
    o.quoteRate = 0;
    o.tradingDay = "2026-12-15";
    return o;
}

// The struct is filled with 0x5a first, so a field the call fails to write shows up as garbage
// instead of passing for a zero or an empty text. The check is non-fatal: on failure the caller
// still gets the struct and its own comparisons fail too. The pointer's type selects this overload
// or the market-data one below.
quorl_session_state StateOf(CQuorlVextTraderApi* api) {
    quorl_session_state s;
    memset(&s, 0x5a, sizeof s);
    EXPECT_EQ(quorl_trader_session_state(api, &s, sizeof s), 0);
    return s;
}

quorl_session_state StateOf(CQuorlVextMdApi* api) {
    quorl_session_state s;
    memset(&s, 0x5a, sizeof s);
    EXPECT_EQ(quorl_md_session_state(api, &s, sizeof s), 0);
    return s;
}

// A front on 127.0.0.1 where nothing listens.
std::string RefusingFront() {
    boost::asio::io_context io;
    // Port 0 has the system pick a free port. It must be read while the acceptor is open; the
    // acceptor closes when the function returns, so a later connection attempt finds no listener.
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const unsigned short port = acceptor.local_endpoint().port();
    return "tcp://127.0.0.1:" + std::to_string(port);
}

// A complete order, so that a refusal in these tests comes from the state of the API and not from
// the order: the same fields are refused before Init and accepted after a login.
CQuorlVextInputOrderField AnOrder() {
    CQuorlVextInputOrderField order = {};
    strcpy(order.InstrumentID, "cu2601");
    strcpy(order.ExchangeID, "SHFE");
    order.Direction = '0';
    order.OCFlag = '0';
    order.PriceType = '2';
    order.Price = 68000;
    order.Qty = 1;
    return order;
}

TEST(SessionStatus, TraderStateFromCreationToLogin) {
    EmbeddedSimulator sim(Quiet());
    CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
    // RegisterFront takes a mutable char pointer, hence the named string rather than the temporary
    // that TradeFront returns.
    std::string front = sim.TradeFront();
    api->RegisterFront(&front[0]);

    quorl_session_state s = StateOf(api);
    EXPECT_EQ(s.started, 0);
    EXPECT_EQ(s.connected, 0);
    EXPECT_EQ(s.logged_in, 0);
    // A registered front is not reported yet: the field stays empty until there is a connection.
    EXPECT_STREQ(s.front, "");
    EXPECT_STREQ(s.trading_day, "");
    EXPECT_EQ(s.unsent_bytes, 0u);
    EXPECT_STREQ(s.last_disconnect, "");
    EXPECT_EQ(s.connect_attempts, 0u);
    api->Release();

    Trader t(sim);
    // The connection is made on another thread, so the state is read only after the link-up
    // callback; earlier, connected could still be 0.
    ASSERT_TRUE(t.spi.WaitCount(kLinkUp, 1));
    s = StateOf(t.api);
    EXPECT_EQ(s.started, 1);
    EXPECT_EQ(s.connected, 1);
    EXPECT_EQ(s.logged_in, 0);
    EXPECT_EQ(std::string(s.front), sim.TradeFront());
    EXPECT_EQ(s.connect_attempts, 1u);
    EXPECT_STREQ(s.last_disconnect, "");

    ASSERT_EQ(t.Login("000101", "111111"), 0);
    s = StateOf(t.api);
    EXPECT_EQ(s.logged_in, 1);
    EXPECT_STREQ(s.trading_day, "20261215");
    EXPECT_STREQ(s.trading_day, t.api->GetTradingDay());
}

TEST(SessionStatus, TraderStateWhenTheBackEndDropsTheSession) {
    EmbeddedSimulator sim(Quiet());
    // Asked from inside OnLinkDown, on the network thread: no deadlock, and
    // the state already tells the loss.
    quorl_session_state inside;
    memset(&inside, 0, sizeof inside);
    // Neither 0 nor -1, the results the status function gives, so -2 means "not asked yet". The
    // callback fills the plain struct first and stores the result after it; once the test thread
    // sees another value than -2, it can read the struct without a lock.
    std::atomic<int> insideResult{-2};
    // The callback needs the API pointer, but is set up before the API exists. The pointer is
    // therefore handed over through this atomic, and stored before Init can start any callback.
    std::atomic<CQuorlVextTraderApi*> self{nullptr};
    RecordingTraderSpi spi;
    spi.onCall = [&](const TraderCall& call) {
        // Slot 1 is the link-down call. Testing for -2 keeps the snapshot of the first loss; a
        // later one does not overwrite it.
        if (call.slot == 1 && insideResult.load() == -2)
            insideResult.store(quorl_trader_session_state(self.load(), &inside, sizeof inside));
    };
    CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
    self = api;
    api->RegisterSpi(&spi);
    std::string front = sim.TradeFront();
    api->RegisterFront(&front[0]);
    api->Init();
    ASSERT_TRUE(spi.WaitCount(kLinkUp, 1));
    CQuorlVextReqUserLoginField login = {};
    strcpy(login.BrokerID, "SIM");
    strcpy(login.UserID, "000101");
    strcpy(login.InvestorPassword, "111111");
    // A return of 0 says only that the request was sent; the login counts once its reply has
    // arrived, which the next line waits for.
    ASSERT_EQ(api->ReqUserLogin(&login, 1), 0);
    ASSERT_TRUE(spi.WaitCount(kLogin, 1));
    ASSERT_EQ(StateOf(api).logged_in, 1);

    sim.DropSessions();
    ASSERT_TRUE(WaitUntil([&] { return insideResult.load() != -2; }, milliseconds(5000)));
    EXPECT_EQ(insideResult.load(), 0);
    EXPECT_EQ(inside.connected, 0);
    EXPECT_EQ(inside.logged_in, 0);
    // The simulator resets the connection, or closes it.
    const std::string reason = inside.last_disconnect;
    EXPECT_TRUE(reason == "read: Connection reset by peer" || reason == "peer closed") << reason;
    // Still the first attempt: inside the callback, reconnecting has not begun.
    EXPECT_EQ(inside.connect_attempts, 1u);

    // A new session comes up on its own: a second attempt, not logged in,
    // the last loss still told, the trading day kept.
    ASSERT_TRUE(spi.WaitCount(kLinkUp, 2));
    const quorl_session_state s = StateOf(api);
    EXPECT_EQ(s.connected, 1);
    EXPECT_EQ(s.logged_in, 0);
    EXPECT_EQ(s.connect_attempts, 2u);
    EXPECT_EQ(std::string(s.last_disconnect), reason);
    EXPECT_STREQ(s.trading_day, "20261215");
    api->Release();
}

// The return code tells that a request failed, the last-failure function tells why, and a request
// that succeeds sets the reason back to none.
TEST(SessionStatus, TraderFailureReasons) {
    EmbeddedSimulator sim(Quiet());
    CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
    std::string front = sim.TradeFront();
    api->RegisterFront(&front[0]);
    CQuorlVextInputOrderField order = AnOrder();
    CQuorlVextInputBatchOrderActionField batch = {};
    CQuorlVextQryTradingCodeField code = {};

    // Before Init; the market-data library's own reason is left alone.
    ASSERT_EQ(quorl_md_last_failure(), QUORL_REASON_NONE);
    EXPECT_EQ(api->ReqOrderInsert(&order, 1), -1);
    EXPECT_EQ(quorl_trader_last_failure(), QUORL_REASON_NOT_STARTED);
    EXPECT_EQ(quorl_md_last_failure(), QUORL_REASON_NONE);
    // Per thread: another thread's requests do not change this one's.
    std::thread([&] {
        // A new thread starts without a reason, although the main thread already holds one.
        EXPECT_EQ(quorl_trader_last_failure(), QUORL_REASON_NONE);
        // This API was never started, yet the answer is -3 and not -1: lack of support is reported
        // ahead of the missing start.
        EXPECT_EQ(api->ReqBatchOrderAction(&batch, 2), -3);
        EXPECT_EQ(quorl_trader_last_failure(), QUORL_REASON_NOT_SUPPORTED);
    }).join();
    EXPECT_EQ(quorl_trader_last_failure(), QUORL_REASON_NOT_STARTED);
    // A request answered locally succeeds.
    EXPECT_EQ(api->ReqQryTradingCode(&code, 3), 0);
    // The success also clears the NOT_STARTED that this thread held until now.
    EXPECT_EQ(quorl_trader_last_failure(), QUORL_REASON_NONE);
    api->Release();

    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    EXPECT_EQ(t.api->ReqBatchOrderAction(&batch, 4), -3);
    EXPECT_EQ(quorl_trader_last_failure(), QUORL_REASON_NOT_SUPPORTED);
    EXPECT_EQ(t.api->ReqOrderInsert(&order, 5), 0);
    EXPECT_EQ(quorl_trader_last_failure(), QUORL_REASON_NONE);
    EXPECT_STREQ(quorl_reason_text(QUORL_REASON_NONE), "no failure");
}

TEST(SessionStatus, TraderWithoutSessionCountsItsAttempts) {
    Trader t(RefusingFront());
    CQuorlVextInputOrderField order = AnOrder();
    // The same -1 as before Init; only the reason tells a started API without a session from one
    // that was not started.
    EXPECT_EQ(t.api->ReqOrderInsert(&order, 1), -1);
    EXPECT_EQ(quorl_trader_last_failure(), QUORL_REASON_NO_SESSION);
    // One attempt a second.
    ASSERT_TRUE(WaitUntil([&] { return StateOf(t.api).connect_attempts >= 2; }, milliseconds(5000)));
    const quorl_session_state s = StateOf(t.api);
    EXPECT_EQ(s.started, 1);
    EXPECT_EQ(s.connected, 0);
    EXPECT_STREQ(s.last_disconnect, "");  // no session has ended: none began
}

TEST(SessionStatus, NullReleasedPointersAndShortStates) {
    quorl_session_state s;
    EXPECT_EQ(quorl_trader_session_state(nullptr, &s, sizeof s), -1);
    EXPECT_EQ(quorl_md_session_state(nullptr, &s, sizeof s), -1);

    CQuorlVextTraderApi* trader = CQuorlVextTraderApi::CreateVextTraderApi("");
    CQuorlVextMdApi* md = CQuorlVextMdApi::CreateVextMdApi();
    EXPECT_EQ(quorl_trader_session_state(trader, nullptr, sizeof s), -1);
    EXPECT_EQ(quorl_md_session_state(md, nullptr, sizeof s), -1);

    // No more than state_size bytes are written.
    unsigned char bytes[sizeof(quorl_session_state) + 8];
    memset(bytes, 0xee, sizeof bytes);
    // The size of what lies before front, that is, the three flags. Such a short size is no error:
    // the call returns 0 and fills just that part.
    const size_t head = offsetof(quorl_session_state, front);
    EXPECT_EQ(quorl_trader_session_state(trader, reinterpret_cast<quorl_session_state*>(bytes), head), 0);
    for (size_t i = 0; i < head; ++i) EXPECT_EQ(bytes[i], 0) << i;  // started, connected, logged_in: 0
    for (size_t i = head; i < sizeof bytes; ++i) ASSERT_EQ(bytes[i], 0xee) << i;
    memset(bytes, 0xee, sizeof bytes);
    // A size of 0 is accepted as well and writes nothing.
    EXPECT_EQ(quorl_md_session_state(md, reinterpret_cast<quorl_session_state*>(bytes), 0), 0);
    for (unsigned char b : bytes) ASSERT_EQ(b, 0xee);

    // A pointer of the other library is not one of this library's objects.
    EXPECT_EQ(quorl_trader_session_state(reinterpret_cast<const quorl_trader_api*>(md), &s, sizeof s), -1);

    trader->Release();
    md->Release();
    // Released objects are answered like null, with -1.
    EXPECT_EQ(quorl_trader_session_state(trader, &s, sizeof s), -1);
    EXPECT_EQ(quorl_md_session_state(md, &s, sizeof s), -1);
}

TEST(SessionStatus, MdStateAndFailureReasons) {
    EmbeddedSimulator sim(Quiet());
    char code[] = "cu2601";
    char* codes[] = {code};
    char* withNull[] = {code, nullptr};

    CQuorlVextMdApi* idle = CQuorlVextMdApi::CreateVextMdApi();
    // Earlier requests on this thread may have left a trader reason, so the test compares with the
    // value found here instead of expecting none.
    const int traderBefore = quorl_trader_last_failure();
    EXPECT_EQ(idle->SubscribeMarketData(codes, 1), 0);  // 0 in any case ...
    EXPECT_EQ(quorl_md_last_failure(), QUORL_REASON_NOT_STARTED);  // ... but nothing was sent
    EXPECT_EQ(quorl_trader_last_failure(), traderBefore);
    EXPECT_EQ(StateOf(idle).started, 0);
    idle->Release();

    MdClient client(sim.MdFront(), "000102", "222222");
    ASSERT_TRUE(client.loggedIn);
    quorl_session_state s = StateOf(client.api);
    EXPECT_EQ(s.started, 1);
    EXPECT_EQ(s.connected, 1);
    EXPECT_EQ(s.logged_in, 1);
    EXPECT_EQ(std::string(s.front), sim.MdFront());
    EXPECT_STREQ(s.trading_day, "20261215");
    EXPECT_EQ(s.connect_attempts, 1u);

    // Subscribing returns 0 even for a null list, so the reason is the only sign of the failure.
    EXPECT_EQ(client.api->SubscribeMarketData(nullptr, 1), 0);
    EXPECT_EQ(quorl_md_last_failure(), QUORL_REASON_NULL_ARGUMENT);
    EXPECT_EQ(client.api->SubscribeMarketData(codes, 1), 0);
    EXPECT_EQ(quorl_md_last_failure(), QUORL_REASON_NONE);
    // One null entry among valid ones is enough to set the reason.
    EXPECT_EQ(client.api->UnSubscribeMarketData(withNull, 2), 0);
    EXPECT_EQ(quorl_md_last_failure(), QUORL_REASON_NULL_ARGUMENT);
    // Unlike the subscribe calls above, an unsupported request does show its failure in the return
    // value.
    EXPECT_EQ(client.api->SubscribeForQuoteRsp(codes, 1), -3);
    EXPECT_EQ(quorl_md_last_failure(), QUORL_REASON_NOT_SUPPORTED);

    sim.DropSessions();
    ASSERT_TRUE(client.spi.WaitCount(1, 1));
    ASSERT_TRUE(WaitUntil([&] { return StateOf(client.api).connect_attempts >= 2; }, milliseconds(5000)));
    s = StateOf(client.api);
    // Holds whether or not the second attempt has connected yet, since a new session starts
    // without a login; connected is left unchecked because it could be either.
    EXPECT_EQ(s.logged_in, 0);
    EXPECT_NE(std::string(s.last_disconnect), "");
}

}  // namespace
