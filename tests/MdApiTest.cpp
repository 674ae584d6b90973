// The market-data library: its public interface against a scripted back end
// on 127.0.0.1, its quote service and catalog, and its slot tables.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bml/BMLRecordSet.h"
#include "bml/BMLWire.h"
#include "net/ServerServiceImpl.h"
#include "quotapi/VextMdApiImpl.h"
#include "support/DraqTestServer.h"
#include "support/LogLines.h"
#include "support/RecordingMdSpi.h"
#include "support/SessionFixture.h"
#include "support/Slots.h"
#include "support/WireBuilder.h"

namespace {

using namespace testing_support;
using namespace zub_mirel;
using std::chrono::milliseconds;
using testing_support::Slot;

// Tests the market-data library at several depths: the slot numbers of its virtual interfaces, the
// public API against a scripted server on loopback, the quote service below it, and a bare session
// fed with bytes directly. MdSession joins server, callback recorder and API object and answers
// logins; Wire and Rec build what the server sends, and Decode reads back what the library sent.
// Tests over the network wait for a callback count or a received frame before they look at
// results. The callback numbers given to WaitCount and CallsAt agree with the slots checked for
// the callback interface.
TEST(Slots, MarketDataApi) {
    EXPECT_EQ(Slot(&CQuorlVextMdApi::Release), 0);
    EXPECT_EQ(Slot(&CQuorlVextMdApi::Init), 1);
    EXPECT_EQ(Slot(&CQuorlVextMdApi::Join), 2);
    EXPECT_EQ(Slot(&CQuorlVextMdApi::GetTradingDay), 3);
    EXPECT_EQ(Slot(&CQuorlVextMdApi::RegisterFront), 4);
    EXPECT_EQ(Slot(&CQuorlVextMdApi::RegisterNameServer), 5);
    EXPECT_EQ(Slot(&CQuorlVextMdApi::RegisterPlimUserInfo), 6);
    EXPECT_EQ(Slot(&CQuorlVextMdApi::RegisterSpi), 7);
    EXPECT_EQ(Slot(&CQuorlVextMdApi::SubscribeMarketData), 8);
    EXPECT_EQ(Slot(&CQuorlVextMdApi::UnSubscribeMarketData), 9);
    EXPECT_EQ(Slot(&CQuorlVextMdApi::SubscribeForQuoteRsp), 10);
    EXPECT_EQ(Slot(&CQuorlVextMdApi::UnSubscribeForQuoteRsp), 11);
    EXPECT_EQ(Slot(&CQuorlVextMdApi::ReqUserLogin), 12);
    EXPECT_EQ(Slot(&CQuorlVextMdApi::ReqUserLogout), 13);
}

// The numbers skipped here, such as 2 and 5, are still occupied slots. A program built against the
// header calls by slot, so removing or moving a virtual function would send its calls to the wrong
// one.
TEST(Slots, MarketDataSpi) {
    EXPECT_EQ(Slot(&CQuorlVextMdSpi::OnLinkUp), 0);
    EXPECT_EQ(Slot(&CQuorlVextMdSpi::OnLinkDown), 1);
    EXPECT_EQ(Slot(&CQuorlVextMdSpi::OnReplyUserLogin), 3);
    EXPECT_EQ(Slot(&CQuorlVextMdSpi::OnReplyUserLogout), 4);
    EXPECT_EQ(Slot(&CQuorlVextMdSpi::OnReplySubscribeMarketData), 6);
    EXPECT_EQ(Slot(&CQuorlVextMdSpi::OnReplyUnSubscribeMarketData), 7);
    EXPECT_EQ(Slot(&CQuorlVextMdSpi::OnPushDepthMarketData), 10);
}

// A virtual function inserted anywhere but at the end shifts those after it and shows up here as a
// run of numbers that are off by one.
TEST(Slots, QuoteService) {
    EXPECT_EQ(Slot(&CDRAQQuotApi::Release), 0);
    EXPECT_EQ(Slot(&CDRAQQuotApi::RegisterSpi), 1);
    EXPECT_EQ(Slot(&CDRAQQuotApi::Run), 2);
    EXPECT_EQ(Slot(&CDRAQQuotApi::Stop), 3);
    EXPECT_EQ(Slot(&CDRAQQuotApi::SetServerAddress), 4);
    EXPECT_EQ(Slot(&CDRAQQuotApi::GetErrorMessage), 5);
    EXPECT_EQ(Slot(&CDRAQQuotApi::LoginReq), 6);
    EXPECT_EQ(Slot(&CDRAQQuotApi::LogoutReq), 7);
    EXPECT_EQ(Slot(&CDRAQQuotApi::QuotSubscribeReq), 8);
    EXPECT_EQ(Slot(&CDRAQQuotApi::QuotUnSubscribeReq), 9);
    EXPECT_EQ(Slot(&CDRAQQuotApi::MinDataQueryReq), 10);
    EXPECT_EQ(Slot(&CDRAQQuotApi::DayDataQueryReq), 11);
    EXPECT_EQ(Slot(&CDRAQQuotApi::Min5DataQueryReq), 12);
    EXPECT_EQ(Slot(&CDRAQQuotApi::Min15DataQueryReq), 13);
    EXPECT_EQ(Slot(&CDRAQQuotApi::TradeDetailDataQueryReq), 14);
}

TEST(Slots, QuoteServiceCallback) {
    EXPECT_EQ(Slot(&CDRAQQuotSpi::OnConnected), 0);
    EXPECT_EQ(Slot(&CDRAQQuotSpi::OnDisconnected), 1);
    EXPECT_EQ(Slot(&CDRAQQuotSpi::OnLoginRsp), 2);
    EXPECT_EQ(Slot(&CDRAQQuotSpi::OnLogoutRsp), 3);
    EXPECT_EQ(Slot(&CDRAQQuotSpi::OnQuotSubscribeRsp), 4);
    EXPECT_EQ(Slot(&CDRAQQuotSpi::OnQuotUnSubscribeRsp), 5);
    EXPECT_EQ(Slot(&CDRAQQuotSpi::OnQuotNty), 6);
    EXPECT_EQ(Slot(&CDRAQQuotSpi::OnMinDataQueryRsp), 7);
    EXPECT_EQ(Slot(&CDRAQQuotSpi::OnDayDataQueryRsp), 8);
    EXPECT_EQ(Slot(&CDRAQQuotSpi::OnMin5DataQueryRsp), 9);
    EXPECT_EQ(Slot(&CDRAQQuotSpi::OnMin15DataQueryRsp), 10);
    EXPECT_EQ(Slot(&CDRAQQuotSpi::OnTradeDetailDataQueryRsp), 11);
}

// Encodes a record through the library's own field table, so the scripted server sends it in the
// layout the library itself writes.
template <class Fields>
Wire Rec(const typename Fields::Record& record) {
    Fields fields;
    *fields.GetRecord() = record;
    char buffer[8192];
    const int n = fields.Pack(buffer, sizeof buffer);
    Wire w;
    // A failed or empty pack gives an empty Wire; a negative n must not be used as the end of the
    // range.
    w.bytes.assign(buffer, buffer + (n > 0 ? n : 0));
    return w;
}

Wire RspInfo(int16_t no) { return Wire().Nested(1025, Wire().S(1026, no).Text(1027, "")); }

// A market-data API object with a back end that answers logins.
class MdSession {
public:
    std::atomic<int16_t> loginRspNo{0};  // before the server: its thread reads it

    MdSession() {
        // Frames other than logins get no answer from this handler; a test that needs one sends it
        // with SendToLatest or installs a handler of its own.
        server.OnFrame([this](const ReceivedFrame& f) {
            if (f.serviceNo != 116) return;
            stDRAQLoginRsp rsp = {};
            strcpy(rsp.TradeDate, "2026-12-15");
            // The high half comes back to the client as FrontID 2 and the low half as SessionID 3.
            rsp.SessionID = (int64_t(2) << 32) | 3;
            server.Send(f.connection, Wire::Api(117, f.requestID, 0, RspInfo(loginRspNo.load()).Nested(1033, Rec<CDRAQFieldsLoginRsp>(rsp))).Framed());
        });
        api = CQuorlVextMdApi::CreateVextMdApi("", true, true);
        api->RegisterSpi(&spi);
        std::string front = server.Front();
        api->RegisterFront(&front[0]);
    }
    ~MdSession() {
        // A test that releases the object itself sets api to null first. Releasing here, in the
        // destructor's body, comes before the recorder and the server are destroyed, so late
        // callbacks still find the recorder.
        if (api) api->Release();
    }
    // Returns true once a login reply has arrived, whatever its RspNo, so a refused login counts
    // as well. The request number is fixed at 4, which the login test expects back.
    bool StartAndLogin(const char* user = "MD1") {
        api->Init();
        if (!spi.WaitCount(0, 1)) return false;
        CQuorlVextReqUserLoginField login = {};
        strcpy(login.BrokerID, "B2");
        strcpy(login.UserID, user);
        strcpy(login.InvestorPassword, "pw");
        if (api->ReqUserLogin(&login, 4) != 0) return false;
        return spi.WaitCount(3, 1);
    }
    std::vector<ReceivedFrame> Received(unsigned short serviceNo) {
        std::vector<ReceivedFrame> out;
        for (const ReceivedFrame& f : server.Frames())
            if (f.serviceNo == serviceNo) out.push_back(f);
        return out;
    }
    DraqTestServer server;
    RecordingMdSpi spi;
    CQuorlVextMdApi* api;
};

// The counterpart of Rec for a frame the server received; tag selects the record inside the
// package. A record that is not found is not reported: the caller then gets the contents of a
// fresh Fields.
template <class Fields>
typename Fields::Record Decode(const ReceivedFrame& frame, unsigned short tag) {
    CAPIPackage package;
    package.Init(frame.package.data(), static_cast<unsigned>(frame.package.size()));
    Fields fields;
    package.GetFields(&fields, tag);
    return *fields.GetRecord();
}

TEST(MdApi, VersionJoinAndUnsupported) {
    EXPECT_STREQ(CQuorlVextMdApi::GetApiVersion(), "palvane-rokmer v3.7.3");
    CQuorlVextMdApi* api = CQuorlVextMdApi::CreateVextMdApi(nullptr, false, true);
    // Join returns 0 at once, both here before Init and again below after an Init without a front.
    EXPECT_EQ(api->Join(), 0);
    EXPECT_STREQ(api->GetTradingDay(), "");
    char code[] = "cu2601";
    char* codes[] = {code};
    // Quote-request subscriptions give -3, apart from the -1 that a login or logout gives when
    // there is no session.
    EXPECT_EQ(api->SubscribeForQuoteRsp(codes, 1), -3);
    EXPECT_EQ(api->UnSubscribeForQuoteRsp(codes, 1), -3);
    CQuorlVextReqUserLoginField login = {};
    EXPECT_EQ(api->ReqUserLogin(&login, 1), -1);
    api->Init();  // no front: nothing connects
    EXPECT_EQ(api->Join(), 0);
    EXPECT_EQ(api->ReqUserLogout(nullptr, 2), -1);
    api->Release();
}

TEST(MdApi, LoginLogoutAndTheTradingDay) {
    MdSession s;
    s.loginRspNo = 9;
    ASSERT_TRUE(s.StartAndLogin());
    const MdCall reply = s.spi.CallsAt(3)[0];
    EXPECT_EQ(reply.rspNo, 9);
    EXPECT_EQ(reply.requestID, 4);
    EXPECT_TRUE(reply.last);
    const auto rsp = reply.As<CQuorlVextRspUserLoginField>();
    EXPECT_EQ(rsp.FrontID, 2);
    EXPECT_EQ(rsp.SessionID, 3);
    EXPECT_STREQ(rsp.OrderRefStart, "1");
    EXPECT_STREQ(rsp.ClockTime5, rsp.LoginTime);
    EXPECT_STREQ(rsp.UserID, "MD1");
    // Set even by a failed login.
    EXPECT_STREQ(s.api->GetTradingDay(), "20261215");
    const auto sent = Decode<CDRAQFieldsLoginReq>(s.Received(116)[0], 1032);
    EXPECT_STREQ(sent.InvestorID, "MD1");
    EXPECT_STREQ(sent.InvestorPassword, "pw");
    static_assert(CDRAQFieldsLoginReq::kCount == 8, "no AgentID in this library");

    // A user or a password longer than the back end takes is refused, not
    // cut into another; the session's user stays as it was.
    CQuorlVextReqUserLoginField longer = {};
    memset(longer.UserID, 'u', sizeof longer.UserID);
    EXPECT_EQ(s.api->ReqUserLogin(&longer, 6), -1);
    EXPECT_EQ(quorl_md_last_failure(), QUORL_REASON_TOO_LONG);
    memset(longer.UserID, 0, sizeof longer.UserID);
    strcpy(longer.UserID, "MD1");
    strcpy(longer.InvestorPassword, std::string(21, 'p').c_str());
    EXPECT_EQ(s.api->ReqUserLogin(&longer, 7), -1);
    EXPECT_EQ(quorl_md_last_failure(), QUORL_REASON_TOO_LONG);

    CQuorlVextUserLogoutField logout = {};
    strcpy(logout.UserID, "someone else");
    EXPECT_EQ(s.api->ReqUserLogout(&logout, 5), 0);
    ASSERT_TRUE(s.server.WaitFor([&] { return !s.Received(118).empty(); }, milliseconds(5000)));
    EXPECT_STREQ(Decode<CDRAQFieldsLogoutReq>(s.Received(118)[0], 1037).InvestorID, "MD1");
    EXPECT_EQ(s.Received(116).size(), 1u) << "a refused login was sent";
    s.server.SendToLatest(Wire::Api(119, 5, 0, RspInfo(0).Nested(1038, Wire())).Framed());
    ASSERT_TRUE(s.spi.WaitCount(4, 1));
    const auto out = s.spi.CallsAt(4)[0].As<CQuorlVextUserLogoutField>();
    EXPECT_STREQ(out.UserID, "MD1");
    EXPECT_STREQ(out.BrokerID, "");
}

TEST(MdApi, LoginsRaceTheirRepliesAndTheTradingDayReader) {
    // Logins from one thread while their replies, each with a trading day of
    // its own, arrive on the network thread and another thread reads the
    // trading day: every value read is whole, every reply names a user.
    MdSession s;
    // Replaces the handler installed by MdSession. This happens before Init, so no login can still
    // meet the old one.
    s.server.OnFrame([&s](const ReceivedFrame& f) {
        if (f.serviceNo != 116) return;
        stDRAQLoginRsp rsp = {};
        // Days run from 10 to 19 and always have two digits: request 0 gives 2026-12-10, request
        // 199 gives 2026-12-19.
        snprintf(rsp.TradeDate, sizeof rsp.TradeDate, "2026-12-%02d", 10 + f.requestID % 10);
        s.server.Send(f.connection, Wire::Api(117, f.requestID, 0, RspInfo(0).Nested(1033, Rec<CDRAQFieldsLoginRsp>(rsp))).Framed());
    });
    s.api->Init();
    ASSERT_TRUE(s.spi.WaitCount(0, 1));
    std::atomic<bool> done{false};
    std::atomic<int> malformed{0};
    std::thread reader([&] {
        while (!done.load()) {
            char day[9];
            // Copies all nine bytes at once and judges the copy, because the buffer may be
            // rewritten between two looks at it. A mixture of two values would show as a wrong
            // length or prefix; an empty day is allowed until the first reply.
            memcpy(day, s.api->GetTradingDay(), sizeof day);
            const bool ok = (day[0] == '\0') || (strlen(day) == 8 && strncmp(day, "202612", 6) == 0);
            if (!ok) ++malformed;
        }
    });
    const int logins = 200;
    for (int i = 0; i < logins; ++i) {
        CQuorlVextReqUserLoginField login = {};
        snprintf(login.BrokerID, sizeof login.BrokerID, "B%d", i);
        snprintf(login.UserID, sizeof login.UserID, "USER%d", i);
        ASSERT_EQ(s.api->ReqUserLogin(&login, i), 0);
    }
    const bool replied = s.spi.WaitCount(3, logins);
    done = true;
    // Joined before the result is asserted: a failing ASSERT leaves the test, and destroying a
    // thread that is still joinable ends the program.
    reader.join();
    ASSERT_TRUE(replied);
    EXPECT_EQ(malformed.load(), 0);
    // Logins go out without waiting for replies, so a reply may name a later user than its own;
    // only the common start of the names is checked.
    for (const MdCall& call : s.spi.CallsAt(3)) EXPECT_EQ(strncmp(call.As<CQuorlVextRspUserLoginField>().UserID, "USER", 4), 0);
    char expected[9];
    // The last login has request number 199, so its reply leaves 20261219 as the trading day.
    snprintf(expected, sizeof expected, "202612%02d", 10 + (logins - 1) % 10);
    EXPECT_STREQ(s.api->GetTradingDay(), expected);
}

TEST(MdApi, ConnectionFailuresAndAFrontWithAnotherPrefixAreWarnedOnce) {
    std::string address;
    {
        boost::asio::io_context io;
        // Port 0 lets the system pick a free port. The acceptor is gone at the end of the block,
        // so later connections to that port are refused.
        boost::asio::ip::tcp::acceptor closed(io, {boost::asio::ip::address_v4::loopback(), 0});
        address = "127.0.0.1:" + std::to_string(closed.local_endpoint().port());
    }
    LogLines log;
    quorl_md_set_log(QUORL_LOG_INFO, &LogLines::Take, &log);
    RecordingMdSpi spi;
    CQuorlVextMdApi* api = CQuorlVextMdApi::CreateVextMdApi("", false, false);
    api->RegisterSpi(&spi);
    std::string front = "ssl://" + address;  // the prefix is skipped unexamined
    api->RegisterFront(&front[0]);
    api->Init();
    // Waits for three refusals at info level, which shows that attempts are repeated; the warning
    // for the same failure must nevertheless appear exactly once.
    const bool retried = log.WaitCount(QUORL_LOG_INFO, "front " + address + ": Connection refused", 3);
    api->Release();
    // Done before the assertion, which may leave the test, so that the library no longer holds the
    // address of the local log when that is destroyed.
    quorl_md_set_log(QUORL_LOG_OFF, nullptr, nullptr);
    ASSERT_TRUE(retried);
    EXPECT_EQ(log.Count(QUORL_LOG_WARNING, "front \"" + front + "\" does not begin with tcp://"), 1);
    EXPECT_EQ(log.Count(QUORL_LOG_WARNING, "front " + address + ": cannot connect: Connection refused"), 1);
}

TEST(QuoteService, StopFromItsOwnNetworkThreadStillJoinsIt) {
    // The callback stops the service and goes on running for a while; the
    // release from the test thread must wait for it, before the event loop
    // it runs on is destroyed.
    struct StoppingSpi : CDRAQQuotSpi {
        CDRAQQuotApi* service = nullptr;
        std::atomic<bool> stopped{false};
        std::atomic<bool> returned{false};
        void OnConnected() override {
            service->Stop();
            stopped = true;
            // Keeps the callback running while the test thread enters Release. The flag after the
            // pause is still false if Release comes back without waiting for this thread.
            std::this_thread::sleep_for(milliseconds(300));
            returned = true;
        }
    } spi;
    DraqTestServer server;
    spi.service = CDRAQQuotApi::CreateDRAQQuotApi();
    spi.service->RegisterSpi(&spi);
    spi.service->SetServerAddress(server.Address().c_str());
    spi.service->Run();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!spi.stopped && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(1));
    ASSERT_TRUE(spi.stopped.load());
    spi.service->Release();
    EXPECT_TRUE(spi.returned.load());
}

TEST(MdApi, OneSubscriptionPackagePerCode) {
    MdSession s;
    char a[] = "cu2601", b[] = "al2602", c[] = "a-code-longer-than-fifteen", d[] = "fifteen-bytes-x";
    char* codes[] = {a, b, c, d};
    // No session yet: nothing is sent, and the result is still 0.
    EXPECT_EQ(s.api->SubscribeMarketData(codes, 4), 0);
    ASSERT_TRUE(s.StartAndLogin());
    // A code longer than 15 bytes is skipped (cut, it would be another code), and said.
    EXPECT_EQ(s.api->SubscribeMarketData(codes, 4), 0);
    EXPECT_EQ(quorl_md_last_failure(), QUORL_REASON_TOO_LONG);
    char* withNull[] = {nullptr, a};
    EXPECT_EQ(s.api->SubscribeMarketData(withNull, 2), 0);
    EXPECT_EQ(s.api->SubscribeMarketData(nullptr, 5), 0);
    EXPECT_EQ(s.api->SubscribeMarketData(codes, 0), 0);
    EXPECT_EQ(s.api->UnSubscribeMarketData(codes, 1), 0);
    ASSERT_TRUE(s.server.WaitFor([&] { return s.Received(7).size() == 4 && s.Received(9).size() == 1; }, milliseconds(5000)));
    std::this_thread::sleep_for(milliseconds(100));
    const auto frames = s.Received(7);
    ASSERT_EQ(frames.size(), 4u);
    const char* want[] = {"cu2601", "al2602", "fifteen-bytes-x", "cu2601"};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].requestID, 0);
        const auto sub = Decode<CDRAQFieldsQuotSubscribeReq>(frames[i], 1017);
        EXPECT_STREQ(sub.InstrumentID, want[i]);
        EXPECT_STREQ(sub.InvestorID, "");
    }
    EXPECT_STREQ(Decode<CDRAQFieldsQuotUnSubscribeReq>(s.Received(9)[0], 1019).InstrumentID, "cu2601");
    // Replies: the record and the reply information as they came.
    stDRAQQuotSubscribeRsp rsp = {};
    strcpy(rsp.InstrumentID, "cu2601");
    s.server.SendToLatest(Wire::Api(8, 0, 0, RspInfo(0).Nested(1018, Rec<CDRAQFieldsQuotSubscribeRsp>(rsp))).Framed());
    s.server.SendToLatest(Wire::Api(8, 0, 0, RspInfo(3)).Framed());
    ASSERT_TRUE(s.spi.WaitCount(6, 2));
    EXPECT_STREQ(s.spi.CallsAt(6)[0].As<CQuorlVextSpecificInstrumentField>().InstrumentID, "cu2601");
    EXPECT_FALSE(s.spi.CallsAt(6)[1].hasRecord);
    EXPECT_EQ(s.spi.CallsAt(6)[1].rspNo, 3);
}

// The prices, quantities and dates set here differ from one another, so a value copied into the
// wrong field shows up in the comparison.
stDRAQQuot FullQuote() {
    stDRAQQuot q = {};
    strcpy(q.TradeDate, "2026-12-14");
    strcpy(q.InstrumentID, "cu2601");
    strcpy(q.ExchangeID, "SHFE-EXCHANGE");
    strcpy(q.ModifyDate, "2026-12-15");
    strcpy(q.ModifyTime, "09:30:01");
    q.Price = 70000;
    q.PreSettle = 69000;
    q.PreClose = 69500;
    q.PreOI = 1000;
    q.OpenPrice = 69800;
    q.HighestPrice = 70100;
    q.LowestPrice = 69700;
    // Needs more than 32 bits on purpose: the public record keeps the low half, so 77 arrives.
    q.QtyTotal = (int64_t(3) << 32) + 77;
    q.Amount = 1.5e9;
    q.OI = 2000;
    q.SettlePrice = 69900;
    q.HighLimit = 75000;
    q.LowLimit = 65000;
    q.PreDelta = 0.25;
    q.CurrDelta = 0.5;
    q.UpdateMillisec = 500;
    double* bids[] = {&q.BidPrice, &q.BidPrice2, &q.BidPrice3, &q.BidPrice4, &q.BidPrice5, &q.BidPrice6};
    double* asks[] = {&q.AskPrice, &q.AskPrice2, &q.AskPrice3, &q.AskPrice4, &q.AskPrice5, &q.AskPrice6};
    int32_t* bidQ[] = {&q.BidQty, &q.BidQty2, &q.BidQty3, &q.BidQty4, &q.BidQty5, &q.BidQty6};
    int32_t* askQ[] = {&q.AskQty, &q.AskQty2, &q.AskQty3, &q.AskQty4, &q.AskQty5, &q.AskQty6};
    // Level k is 10*k away from the best price: level 0 is 69990 bid and 70010 ask, level 5 is
    // 69940 and 70060. The public record is compared for the first five levels.
    for (int k = 0; k < 6; ++k) {
        *bids[k] = 69990 - 10 * k;
        *asks[k] = 70010 + 10 * k;
        *bidQ[k] = 10 + k;
        *askQ[k] = 20 + k;
    }
    return q;
}

TEST(MdApi, PushedQuoteAtEveryOffset) {
    MdSession s;
    ASSERT_TRUE(s.StartAndLogin());
    s.server.SendToLatest(Wire::Api(125, 0, 0, Wire().Nested(1141, Rec<CDRAQFieldsQuot>(FullQuote()))).Framed());
    ASSERT_TRUE(s.spi.WaitCount(10, 1));
    const auto d = s.spi.CallsAt(10)[0].As<CQuorlVextDepthMarketDataField>();
    EXPECT_STREQ(d.TradeDate, "20261214");
    EXPECT_STREQ(d.InstrumentID, "cu2601");
    // The 13 characters sent are cut to the eight that the public field keeps.
    EXPECT_STREQ(d.ExchangeID, "SHFE-EXC");
    EXPECT_EQ(d.Price, 70000);
    EXPECT_EQ(d.PreSettle, 69000);
    EXPECT_EQ(d.PreClose, 69500);
    EXPECT_EQ(d.PreOI, 1000);
    EXPECT_EQ(d.OpenPrice, 69800);
    EXPECT_EQ(d.HighestPrice, 70100);
    EXPECT_EQ(d.LowestPrice, 69700);
    EXPECT_EQ(d.QtyTotal, 77);
    EXPECT_EQ(d.Amount, 1.5e9);
    EXPECT_EQ(d.OI, 2000);
    // FullQuote sets no closing price, so this value is taken from the last price.
    EXPECT_EQ(d.ClosePrice, 70000);
    EXPECT_EQ(d.SettlePrice, 69900);
    EXPECT_EQ(d.HighLimit, 75000);
    EXPECT_EQ(d.LowLimit, 65000);
    EXPECT_EQ(d.PreDelta, 0.25);
    EXPECT_EQ(d.CurrDelta, 0.5);
    EXPECT_STREQ(d.ModifyTime, "09:30:01");
    EXPECT_EQ(d.UpdateMillisec, 500);
    EXPECT_EQ(d.AvgPrice, 0);
    EXPECT_STREQ(d.ModifyDate, "20261215");
    const double bids[] = {d.BidPrice, d.BidPrice2, d.BidPrice3, d.BidPrice4, d.BidPrice5};
    const double asks[] = {d.AskPrice, d.AskPrice2, d.AskPrice3, d.AskPrice4, d.AskPrice5};
    const int bidQ[] = {d.BidQty, d.BidQty2, d.BidQty3, d.BidQty4, d.BidQty5};
    const int askQ[] = {d.AskQty, d.AskQty2, d.AskQty3, d.AskQty4, d.AskQty5};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(bids[k], 69990 - 10 * k) << k;
        EXPECT_EQ(asks[k], 70010 + 10 * k) << k;
        EXPECT_EQ(bidQ[k], 10 + k) << k;
        EXPECT_EQ(askQ[k], 20 + k) << k;
    }
    // Nothing beyond the fields listed: the bytes 49-79 stay zero.
    const std::vector<char> raw = s.spi.CallsAt(10)[0].record;
    // The second iterator is exclusive: the range covers offsets 49 to 79, which is 31 bytes.
    EXPECT_EQ(std::string(raw.begin() + 49, raw.begin() + 80), std::string(31, '\0'));
}

TEST(MdApi, SharedTagPairInOrderAndWithTheFirstMissing) {
    MdSession s;
    ASSERT_TRUE(s.StartAndLogin());
    stDRAQQuot quote = FullQuote();
    // Exactly four letters, the width of the integer that is going to be read from them.
    strcpy(quote.ExchangeID, "SHFE");
    const Wire body = Rec<CDRAQFieldsQuot>(quote);
    Wire withoutAskQty5 = body;
    // AskQty5 and ExchangeID share tag 1637, and the search finds the first of the two, AskQty5.
    // The 12 bytes erased are its eight of tag and length and its four of value. A lookup for
    // AskQty5 then lands on ExchangeID, whose letters S, H, F, E are the bytes 53 48 46 45.
    const int pos = CBMLFields::FindPos(body.bytes.data(), static_cast<unsigned>(body.bytes.size()), 1637);
    ASSERT_GE(pos, 0);
    withoutAskQty5.bytes.erase(withoutAskQty5.bytes.begin() + pos, withoutAskQty5.bytes.begin() + pos + 12);
    s.server.SendToLatest(Wire::Api(125, 0, 0, Wire().Nested(1141, body)).Framed());
    s.server.SendToLatest(Wire::Api(125, 0, 0, Wire().Nested(1141, withoutAskQty5)).Framed());
    ASSERT_TRUE(s.spi.WaitCount(10, 2));
    const auto inOrder = s.spi.CallsAt(10)[0].As<CQuorlVextDepthMarketDataField>();
    EXPECT_EQ(inOrder.AskQty5, 24);
    EXPECT_STREQ(inOrder.ExchangeID, "SHFE");
    const auto missing = s.spi.CallsAt(10)[1].As<CQuorlVextDepthMarketDataField>();
    EXPECT_EQ(missing.AskQty5, 0x53484645);  // "SHFE" read as a number
    EXPECT_STREQ(missing.ExchangeID, "SHFE");
}

TEST(MdApi, ReleaseWhileQuotesFlowEndsTheCallbacks) {
    MdSession s;
    ASSERT_TRUE(s.StartAndLogin());
    std::atomic<bool> pushing{true};
    std::thread pusher([&] {
        const std::vector<char> frame = Wire::Api(125, 0, 0, Wire().Nested(1141, Rec<CDRAQFieldsQuot>(FullQuote()))).Framed();
        while (pushing) {
            s.server.SendToLatest(frame);
            std::this_thread::sleep_for(milliseconds(1));
        }
    });
    ASSERT_TRUE(s.spi.WaitCount(10, 20));
    s.api->Release();
    // Keeps the destructor of MdSession from releasing the object a second time.
    s.api = nullptr;
    const std::size_t after = s.spi.Count();
    // The pusher keeps sending about once a millisecond during this pause, so a callback that
    // survived Release would raise the count.
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(s.spi.Count(), after);
    pushing = false;
    pusher.join();
}

// The quote service's callback, for the replies the public interface does not pass on.
class RecordingQuotSpi : public CDRAQQuotSpi {
public:
    // Records are copied out of the callback; hasRecord tells a callback without a record from one
    // whose record is all zeros.
    struct Bar {
        std::string name;
        stDRAQMinData record;
        bool hasRecord;
        unsigned int more;
    };
    void OnMinDataQueryRsp(stDRAQMinData* r, stDRAQRspInfo*, unsigned int, unsigned int more) override {
        bars.push_back(Bar{"min", r ? *r : stDRAQMinData{}, r != nullptr, more});
    }
    void OnMin5DataQueryRsp(stDRAQMinData* r, stDRAQRspInfo*, unsigned int, unsigned int more) override {
        bars.push_back(Bar{"min5", r ? *r : stDRAQMinData{}, r != nullptr, more});
    }
    void OnLoginRsp(stDRAQLoginRsp*, stDRAQRspInfo* info, unsigned int, unsigned int) override {
        loginInfoNull = info == nullptr;
        ++logins;
    }
    void OnQuotNty(stDRAQQuot* r) override { quotes.push_back(*r); }
    // No lock guards these vectors: the tests that read them call the session directly on their
    // own thread.
    std::vector<Bar> bars;
    std::vector<stDRAQQuot> quotes;
    int logins = 0;
    bool loginInfoNull = true;
};

stDRAQMinData BarOf(const char* time, int64_t oi) {
    stDRAQMinData bar = {};
    strcpy(bar.InstrumentID, "cu2601");
    strcpy(bar.DateTime, time);
    bar.OI = oi;
    bar.ClosePrice = 1;
    return bar;
}

TEST(QuoteCatalog, BarRepliesAndUnknownServiceNumbers) {
    RecordingQuotSpi spi;
    SessionFixture fixture(&spi);
    boost::shared_ptr<CServerConnection> session = fixture.NewSession();
    auto dispatch = [&](const Wire& package) {
        // HandleMessage needs writable bytes, so each call works on its own copy and the package
        // can be built once.
        std::vector<char> bytes = package.bytes;
        return session->HandleMessage(bytes.data(), static_cast<unsigned>(bytes.size()));
    };
    Wire lacking = Rec<CDRAQFieldsMinData>(BarOf("2026-12-15 09:02", 0));
    const int oi = CBMLFields::FindPos(lacking.bytes.data(), static_cast<unsigned>(lacking.bytes.size()), draq_field::OI::tag);
    ASSERT_GE(oi, 0);
    // OI takes 16 bytes: eight of tag and length and eight of value.
    lacking.bytes.erase(lacking.bytes.begin() + oi, lacking.bytes.begin() + oi + 16);
    const Wire three = RspInfo(0).List(1281, {Rec<CDRAQFieldsMinData>(BarOf("2026-12-15 09:01", 7)), lacking,
                                              Rec<CDRAQFieldsMinData>(BarOf("2026-12-15 09:03", 9))});
    EXPECT_EQ(dispatch(Wire::Api(151, 1, 0, three)), 0);
    EXPECT_EQ(dispatch(Wire::Api(193, 2, 1, three)), 0);
    ASSERT_EQ(spi.bars.size(), 6u);
    // Records before the last in a package are flagged 1; the last takes the package's end flag.
    // End flag 0 gives 1, 1, 0 and end flag 1 gives 1, 1, 1.
    const unsigned int flags[] = {1, 1, 0, 1, 1, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(spi.bars[i].more, flags[i]) << i;
    EXPECT_EQ(spi.bars[1].record.OI, 7);  // kept from the record before
    EXPECT_STREQ(spi.bars[1].record.DateTime, "2026-12-15 09:02");
    EXPECT_EQ(spi.bars[3].name, "min5");
    // An empty list: one callback without a record.
    EXPECT_EQ(dispatch(Wire::Api(151, 3, 0, RspInfo(0).List(1281, {}))), 0);
    ASSERT_EQ(spi.bars.size(), 7u);
    EXPECT_FALSE(spi.bars[6].hasRecord);
    // The trading library's service numbers mean nothing here.
    for (unsigned short serviceNo : {1, 2, 4, 142, 0, 999}) EXPECT_EQ(dispatch(Wire::Api(serviceNo, 1, 1, three)), 0);
    EXPECT_EQ(spi.bars.size(), 7u);
    // A login reply without RspInfo still passes a (zero) reply information.
    EXPECT_EQ(dispatch(Wire::Api(117, 1, 0, Wire())), 0);
    EXPECT_EQ(spi.logins, 1);
    // The flag starts out as true, so this passes only if the callback really received a pointer.
    EXPECT_FALSE(spi.loginInfoNull);
}

// Quotes in a stream cut into two reads at every byte arrive once each, the
// same as when the stream arrives whole: a quote as every sender writes it,
// a heartbeat, and a quote whose head lists its fields in another order.
TEST(QuoteCatalog, QuotesCutAcrossReadsAtEveryByteArriveWhole) {
    stDRAQQuot first = FullQuote();
    stDRAQQuot second = FullQuote();
    second.Price = 1.5;
    strcpy(second.InstrumentID, "al2602");
    std::vector<char> stream = Wire::Api(125, 0, 0, Wire().Nested(1141, Rec<CDRAQFieldsQuot>(first))).Framed();
    // Service number 0 and an empty body: it must produce no quote and must not disturb the frames
    // on either side.
    const std::vector<char> heartbeat = Wire::Api(0, 0, 0, Wire()).Framed();
    Wire head;
    // Field 1008 holds the service number 125. It has to be found by its tag, as its place in the
    // head differs from the first quote's.
    head.I(1004, 0).S(1008, 125).I(1003, 0);
    const std::vector<char> reordered =
        Wire().Nested(1009, head).Nested(1010, Wire().Nested(1141, Rec<CDRAQFieldsQuot>(second))).Framed();
    stream.insert(stream.end(), heartbeat.begin(), heartbeat.end());
    stream.insert(stream.end(), reordered.begin(), reordered.end());

    RecordingQuotSpi spi;
    SessionFixture fixture(&spi);
    // Each cut gets a new session, so no bytes buffered for an earlier cut can complete a frame.
    // The first read may return any non-negative value; the second must return 0 and leave the
    // session open. With cut 0 the stream goes in as one read.
    auto feed = [&](std::size_t cut) {
        spi.quotes.clear();
        boost::shared_ptr<CServerConnection> session = fixture.NewSession();
        if (cut > 0 && session->HandleInput(stream.data(), static_cast<unsigned>(cut)) < 0) return false;
        return session->HandleInput(stream.data() + cut, static_cast<unsigned>(stream.size() - cut)) == 0 &&
               !session->IsClosed();
    };
    ASSERT_TRUE(feed(0));
    ASSERT_EQ(spi.quotes.size(), 2u);
    // Kept as a copy, because feed clears the recorder before each run.
    const std::vector<stDRAQQuot> whole = spi.quotes;
    EXPECT_EQ(whole[0].Price, 70000);
    EXPECT_STREQ(whole[0].ExchangeID, "SHFE-EXCHANGE");
    EXPECT_EQ(whole[0].AskQty5, 24);
    EXPECT_EQ(whole[1].Price, 1.5);
    EXPECT_STREQ(whole[1].InstrumentID, "al2602");
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        ASSERT_TRUE(feed(cut)) << "cut at " << cut;
        ASSERT_EQ(spi.quotes.size(), 2u) << "cut at " << cut;
        // Compares the whole records byte for byte, so fields without a check of their own above
        // are covered too.
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(memcmp(&spi.quotes[i], &whole[i], sizeof(stDRAQQuot)), 0) << "quote " << i << ", cut at " << cut;
    }
}

// Lengths that do not fit what holds them: nothing is read beyond a frame,
// the session stays open, and the quote arrives as far as it could be read.
TEST(QuoteCatalog, QuotesWithLengthsPastTheirBounds) {
    const Wire record = Rec<CDRAQFieldsQuot>(FullQuote());
    const Wire good = Wire::Api(125, 0, 0, Wire().Nested(1141, record));
    // Offsets inside the package: the head's value length at 4, the body's at
    // 46, the quote record's at 54. A number is read at its width whatever
    // its length says, when the width is there.
    auto withLength = [&](std::size_t at, uint32_t value) {
        std::vector<char> package = good.bytes;
        bml::Put32(package.data() + at, value);
        return package;
    };
    const uint32_t body = bml::Get32(good.bytes.data() + 46);
    const uint32_t quote = bml::Get32(good.bytes.data() + 54);
    // The last field is eight bytes of tag and length plus an eight-byte double. The assertion
    // below confirms that CurrDelta really is last, since the cases depend on it.
    const std::size_t lastField = good.bytes.size() - 16;  // CurrDelta, a double
    ASSERT_EQ(bml::Get16(good.bytes.data() + lastField), draq_field::CurrDelta::tag);
    // A body or quote that overruns what holds it gives a quote with zero prices. A quote
    // shortened by four bytes loses half of CurrDelta, so that reads 0 while Price is still 70000.
    // A wrong length on the last field alone changes nothing. With a damaged head there is no
    // callback.
    const struct {
        const char* name;
        std::vector<char> package;
        bool arrives;
        double price, currDelta;  // of the quote that arrives
    } cases[] = {
        {"as written", good.bytes, true, 70000, 0.5},
        {"body one byte past the frame", withLength(46, body + 1), true, 0, 0},
        {"body four gigabytes", withLength(46, 0xFFFFFFFFu), true, 0, 0},
        {"quote one byte past the body", withLength(54, quote + 1), true, 0, 0},
        {"quote ending inside its last field", withLength(54, quote - 4), true, 70000, 0},
        {"last field's length past the quote", withLength(lastField + 4, 0x7FFFFFFFu), true, 70000, 0.5},
        {"head past the frame", withLength(4, 0xFFFFFFF0u), false, 0, 0},
    };
    RecordingQuotSpi spi;
    SessionFixture fixture(&spi);
    // One session serves all the cases, so a damaged frame that upset its state would also spoil
    // the cases after it.
    boost::shared_ptr<CServerConnection> session = fixture.NewSession();
    for (const auto& c : cases) {
        spi.quotes.clear();
        std::vector<char> frame(4);
        // A frame starts with a four-byte length of the package that follows; it stays correct
        // here, and the damage is inside the package.
        bml::Put32(frame.data(), static_cast<uint32_t>(c.package.size()));
        frame.insert(frame.end(), c.package.begin(), c.package.end());
        // Behind the frame, bytes that must not be read as part of it.
        std::vector<char> bytes = frame;
        bytes.insert(bytes.end(), {0, 0, 0});
        // Only the frame's size is passed, without the three bytes behind it; a length that is one
        // too large would reach into them.
        ASSERT_EQ(session->HandleInput(bytes.data(), static_cast<unsigned>(frame.size())), 0) << c.name;
        ASSERT_FALSE(session->IsClosed()) << c.name;
        ASSERT_EQ(spi.quotes.size(), c.arrives ? 1u : 0u) << c.name;
        if (!c.arrives) continue;
        EXPECT_EQ(spi.quotes[0].Price, c.price) << c.name;
        EXPECT_EQ(spi.quotes[0].CurrDelta, c.currDelta) << c.name;
    }
}

TEST(QuoteCatalog, BarQueriesDifferOnlyInServiceNumber) {
    DraqTestServer server;
    RecordingQuotSpi spi;
    CDRAQQuotApi* service = CDRAQQuotApi::CreateDRAQQuotApi();
    service->RegisterSpi(&spi);
    service->SetServerAddress(server.Address().c_str());
    stDRAQMinDataQueryReq query = {};
    EXPECT_EQ(service->MinDataQueryReq(&query, 1), -1);  // before Run
    service->Run();
    ASSERT_TRUE(server.WaitConnections(1));
    strcpy(query.InstrumentID, "cu2601");
    strcpy(query.DateTimeFrom, "2026-12-15 09:00:00");
    // The server can see the connection before the client will accept requests, so the query is
    // repeated until it returns 0. Refused attempts send nothing, which the frame order below
    // relies on.
    ASSERT_TRUE(server.WaitFor([&] { return service->MinDataQueryReq(&query, 5) == 0; }, milliseconds(5000)));
    EXPECT_EQ(service->Min5DataQueryReq(&query, 5), 0);
    EXPECT_EQ(service->Min15DataQueryReq(&query, 5), 0);
    ASSERT_TRUE(server.WaitFrames(3));
    const auto frames = server.Frames();
    EXPECT_EQ(frames[0].serviceNo, 150);
    EXPECT_EQ(frames[1].serviceNo, 192);
    EXPECT_EQ(frames[2].serviceNo, 194);
    // The body field starts at offset 42, after the head with the service number, so the
    // comparison covers everything but the head.
    auto body = [](const ReceivedFrame& f) { return std::vector<char>(f.package.begin() + 42, f.package.end()); };
    EXPECT_EQ(body(frames[0]), body(frames[1]));
    EXPECT_EQ(body(frames[0]), body(frames[2]));
    EXPECT_STREQ(service->GetErrorMessage(5), APIErrorMessageUnKnownErrorCode);
    EXPECT_EQ(service->Stop(), 0);
    // A second Stop is harmless and returns 0 again; queries after it are refused with -1, as they
    // were before Run.
    EXPECT_EQ(service->Stop(), 0);
    EXPECT_EQ(service->MinDataQueryReq(&query, 6), -1);
    service->Release();
}

}  // namespace
