// The trading API object through its public header alone, as an application
// sees it: lifecycle, threads, and the kind of every request slot.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "mirelquorl/QuorlVextStatus.h"
#include "support/DraqTestServer.h"
#include "support/LogLines.h"
#include "support/RecordingTraderSpi.h"
#include "mirelquorl/QuorlVextLog.h"
#include "mirelquorl/QuorlVextTraderApi.h"

namespace {

using namespace testing_support;
using namespace zub_mirel;
using std::chrono::milliseconds;

// How a request slot behaves with no session. Forwarded returns -1 and calls nothing back. Local,
// Empty and Refused return 0 and give one callback each: Local with a record and error 0, Empty
// with neither record nor info, Refused with the caller's own record and error 99. Unsupported
// returns -3 and calls nothing back.
enum class Kind { Forwarded, Local, Empty, Refused, Unsupported };
struct SlotCase {
    // Index into the object's vtable, used by CallSlot, so it must follow the order in which the
    // virtual functions are declared. A function inserted in the middle shifts each slot after it.
    int slot;
    const char* name;
    Kind kind;
    int callback;  // slot of CQuorlVextTraderSpi that answers, or -1
};

// Every request slot of CQuorlVextTraderApi with its kind.
const SlotCase kRequestSlots[] = {
    {10, "ReqAuthenticate", Kind::Local, 3},
    {11, "SubmitUserSystemInfo", Kind::Unsupported, -1},
    {12, "RegisterUserSystemInfo", Kind::Unsupported, -1},
    {13, "ReqUserLogin", Kind::Forwarded, 4},
    {14, "ReqUserLogout", Kind::Forwarded, 5},
    {15, "ReqUserPasswordUpdate", Kind::Forwarded, 6},
    {16, "ReqBatchOrderAction", Kind::Unsupported, -1},
    {17, "ReqOrderInsert", Kind::Forwarded, 8},
    {18, "ReqCombActionInsert", Kind::Unsupported, -1},
    {19, "ReqDayEndFileReadyByFuture", Kind::Unsupported, -1},
    {20, "ReqOrderAction", Kind::Forwarded, 11},
    {21, "ReqExecCombineOrderAction", Kind::Unsupported, -1},
    {22, "ReqSettlementInfoConfirm", Kind::Local, 13},
    {23, "ReqExecCombineOrderInsert", Kind::Unsupported, -1},
    {24, "ReqFromBankToFutureByFuture", Kind::Unsupported, -1},
    {25, "ReqExecOrderInsert", Kind::Refused, 16},
    {26, "ReqExecOrderAction", Kind::Refused, 17},
    {27, "ReqForQuoteInsert", Kind::Refused, 18},
    {28, "ReqQuoteInsert", Kind::Refused, 19},
    {29, "ReqQuoteAction", Kind::Refused, 20},
    {30, "ReqFromFutureToBankByFuture", Kind::Unsupported, -1},
    {31, "ReqInternalTransfer", Kind::Unsupported, -1},
    {32, "ReqLockInsert", Kind::Unsupported, -1},
    {33, "ReqQryOrder", Kind::Forwarded, 24},
    {34, "ReqQryTrade", Kind::Forwarded, 25},
    {35, "ReqQryInvestorPosition", Kind::Forwarded, 26},
    {36, "ReqQryTradingAccount", Kind::Forwarded, 27},
    {37, "ReqQryInvestor", Kind::Local, 28},
    {38, "ReqQryTradingCode", Kind::Empty, 29},
    {39, "ReqQryInstrumentMarginRate", Kind::Forwarded, 30},
    {40, "ReqQryInstrumentCommissionRate", Kind::Forwarded, 31},
    {41, "ReqQryExchange", Kind::Forwarded, 32},
    {42, "ReqQryProduct", Kind::Forwarded, 33},
    {43, "ReqQryInstrument", Kind::Forwarded, 34},
    {44, "ReqQryDepthMarketData", Kind::Forwarded, 35},
    {45, "ReqQrySettlementInfo", Kind::Empty, 36},
    {46, "ReqQryTransferBank", Kind::Empty, 37},
    {47, "ReqQryInvestorPositionDetail", Kind::Forwarded, 38},
    {48, "ReqQryNotice", Kind::Empty, 39},
    {49, "ReqQrySettlementInfoConfirm", Kind::Local, 40},
    {50, "ReqQryInvestorPositionCombineDetail", Kind::Empty, 41},
    {51, "ReqQryCFMMCTradingAccountKey", Kind::Empty, 42},
    {52, "ReqParkedOrderAction", Kind::Unsupported, -1},
    {53, "ReqParkedOrderInsert", Kind::Unsupported, -1},
    {54, "ReqQryExchangeMarginRate", Kind::Forwarded, 45},
    {55, "ReqQryETFOptionInstrCommRate", Kind::Unsupported, -1},
    {56, "ReqQryEWarrantOffset", Kind::Unsupported, -1},
    {57, "ReqQryExchangeMarginRateAdjust", Kind::Unsupported, -1},
    {58, "ReqQryExchangeRate", Kind::Unsupported, -1},
    {59, "ReqQryProductGroup", Kind::Empty, 50},
    {60, "ReqQryExecCombineOrder", Kind::Unsupported, -1},
    {61, "ReqQryExecFreeze", Kind::Unsupported, -1},
    {62, "ReqQryInstrumentOrderCommRate", Kind::Empty, 53},
    {63, "ReqQryOptionInstrTradeCost", Kind::Empty, 54},
    {64, "ReqQryOptionInstrCommRate", Kind::Empty, 55},
    {65, "ReqQryExecOrder", Kind::Empty, 56},
    {66, "ReqQryForQuote", Kind::Empty, 57},
    {67, "ReqQryQuote", Kind::Empty, 58},
    {68, "ReqQryFutureTradingAccount", Kind::Unsupported, -1},
    {69, "ReqQryInternalTransfer", Kind::Unsupported, -1},
    {70, "ReqQryInvestorLevel", Kind::Unsupported, -1},
    {71, "ReqQryInvestorProductGroupMargin", Kind::Unsupported, -1},
    {72, "ReqQryLimitAmount", Kind::Unsupported, -1},
    {73, "ReqQryLimitPosi", Kind::Unsupported, -1},
    {74, "ReqQryLock", Kind::Unsupported, -1},
    {75, "ReqQryLockPosition", Kind::Unsupported, -1},
    {76, "ReqQryCombInstrumentGuard", Kind::Empty, 67},
    {77, "ReqQryCombAction", Kind::Empty, 68},
    {78, "ReqQryTransferSerial", Kind::Empty, 69},
    {79, "ReqQryAccountregister", Kind::Empty, 70},
    {80, "ReqQryContractBank", Kind::Empty, 94},
    {81, "ReqQryParkedOrder", Kind::Empty, 95},
    {82, "ReqQryParkedOrderAction", Kind::Empty, 96},
    {83, "ReqQryTradingNotice", Kind::Empty, 97},
    {84, "ReqQryBrokerTradingParams", Kind::Local, 98},
    {85, "ReqQryBrokerTradingAlgos", Kind::Empty, 99},
    {86, "ReqQueryCFMMCTradingAccountToken", Kind::Empty, 100},
    {87, "ReqQryMMInstrumentCommissionRate", Kind::Unsupported, -1},
    {88, "ReqQryMMOptionInstrCommRate", Kind::Unsupported, -1},
    {89, "ReqQueryBankAccountMoneyByFuture", Kind::Empty, 119},
    {90, "ReqQryMaxOrderVolume", Kind::Unsupported, -1},
    {91, "ReqQryProductExchRate", Kind::Unsupported, -1},
    {92, "ReqQrySecAgentACIDMap", Kind::Unsupported, -1},
    {93, "ReqQrySecAgentTradingAccount", Kind::Unsupported, -1},
    {94, "ReqQrySecInvestorPosition", Kind::Unsupported, -1},
    {95, "ReqRemoveParkedOrder", Kind::Unsupported, -1},
    {96, "ReqRemoveParkedOrderAction", Kind::Unsupported, -1},
    {97, "ReqReserveOpenAccountTpdByFuture", Kind::Unsupported, -1},
    {98, "ReqSecuritiesDepositInterestByFuture", Kind::Unsupported, -1},
};

// Reads the process's thread count from the "Threads:" line that Linux keeps in /proc/self/status,
// or gives -1 when there is no such line. The key is eight characters long, so substr(8) leaves
// the blank and the number, and stoi skips the blank. Tests compare two readings to see whether
// Release left a thread behind.
int ThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// Calls a slot of the object's vtable with a record and a request number.
int CallSlot(CQuorlVextTraderApi* api, int slot, void* record, int requestID) {
    // Relies on the first word of the object pointing at its vtable, and on a member function
    // taking the object as its first plain argument. The request functions share the shape (record
    // pointer, int), so one cast serves every row of the table, whatever the record type.
    void** vtable = *reinterpret_cast<void***>(api);
    return reinterpret_cast<int (*)(CQuorlVextTraderApi*, void*, int)>(vtable[slot])(api, record, requestID);
}

// The function is static, so an application may ask for the version before it creates anything.
TEST(TraderApi, VersionWithoutAnObject) { EXPECT_STREQ(CQuorlVextTraderApi::GetApiVersion(), "palvane-rokmer v3.7.3"); }

TEST(TraderApi, EveryRequestSlotHasItsKind) {
    // Slots 10 to 98 make 98 - 10 + 1 = 89 rows. A request added to or dropped from the table has
    // to change this number too.
    ASSERT_EQ(sizeof(kRequestSlots) / sizeof(kRequestSlots[0]), 89u);
    RecordingTraderSpi spi;
    CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
    api->RegisterSpi(&spi);
    api->Init();  // no front: the API thread runs, but no session ever exists
    // Texts without terminator, up to the end of any record.
    alignas(8) char record[2048];
    // The single fill value also lets the Refused rows be checked byte for byte below: an echoed
    // record must come back as nothing but 'A'.
    memset(record, 'A', sizeof record);
    std::size_t answered = 0;
    for (const SlotCase& c : kRequestSlots) {
        // The request number is derived from the slot, so each callback can be traced to its row:
        // slot 10 asks with 1010, slot 98 with 1098.
        const int result = CallSlot(api, c.slot, record, 1000 + c.slot);
        // The three kinds the library answers by itself share the result 0, and just these add to
        // the number of callbacks to wait for.
        const int expected = c.kind == Kind::Forwarded ? -1 : c.kind == Kind::Unsupported ? -3 : 0;
        EXPECT_EQ(result, expected) << c.name;
        if (expected == 0) ++answered;
    }
    ASSERT_TRUE(spi.WaitFor([&](const std::vector<TraderCall>& calls) { return calls.size() >= answered; }));
    // The wait above ends as soon as enough callbacks are in. The pause gives a surplus one time
    // to arrive, so that the exact count below would catch a request answered twice or one
    // answered despite a negative result.
    std::this_thread::sleep_for(milliseconds(200));
    const std::vector<TraderCall> calls = spi.Calls();
    EXPECT_EQ(calls.size(), answered);
    for (const SlotCase& c : kRequestSlots) {
        std::vector<TraderCall> mine;
        for (const TraderCall& call : calls)
            if (call.requestID == 1000 + c.slot) mine.push_back(call);
        // A request that returned a negative number has told the caller everything through its
        // result; a callback as well would report the failure twice.
        if (c.kind == Kind::Forwarded || c.kind == Kind::Unsupported) {
            EXPECT_TRUE(mine.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(mine.size(), 1u) << c.name;
        const TraderCall& call = mine[0];
        EXPECT_EQ(call.slot, c.callback) << c.name;
        EXPECT_TRUE(call.last) << c.name;
        // Replies come from a thread of the library and not from inside the request call, so an
        // application may hold its own lock while it sends a request.
        EXPECT_NE(call.thread, std::this_thread::get_id()) << c.name;
        switch (c.kind) {
            case Kind::Empty:
                EXPECT_FALSE(call.hasRecord) << c.name;
                EXPECT_FALSE(call.hasInfo) << c.name;
                break;
            case Kind::Refused:
                ASSERT_TRUE(call.hasRecord) << c.name;
                // Compares the whole record, including bytes between and behind the named fields,
                // so the refusal must echo the caller's record unchanged.
                EXPECT_EQ(std::string(call.record.begin(), call.record.end()), std::string(call.record.size(), 'A'))
                    << c.name;
                EXPECT_EQ(call.rspNo, 99) << c.name;
                EXPECT_EQ(call.rspDesc, "Not supported") << c.name;
                break;
            // Just the Local rows get here, because Forwarded and Unsupported rows left the loop
            // by the continue above.
            default:
                EXPECT_TRUE(call.hasRecord) << c.name;
                ASSERT_TRUE(call.hasInfo) << c.name;
                EXPECT_EQ(call.rspNo, 0) << c.name;
        }
    }
    // Released while spi still exists: the API thread may call it until Release has returned.
    api->Release();
}

// A null record may be refused or accepted, depending on the slot, but the result must be one of
// the three known codes, and each 0 is still a promise of a callback. The numbers start at 2000
// here, so slot 33 asks with 2033.
TEST(TraderApi, NullRecordsHaveADefinedResult) {
    RecordingTraderSpi spi;
    CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
    api->RegisterSpi(&spi);
    api->Init();
    std::size_t answered = 0;
    for (const SlotCase& c : kRequestSlots) {
        const int result = CallSlot(api, c.slot, nullptr, 2000 + c.slot);
        EXPECT_TRUE(result == 0 || result == -1 || result == -3) << c.name;
        if (result == 0) ++answered;
    }
    EXPECT_TRUE(spi.WaitFor([&](const std::vector<TraderCall>& calls) { return calls.size() >= answered; }));
    api->Release();
}

TEST(TraderApi, LocalReplyBeforeInitArrivesOnceTheApiThreadRuns) {
    RecordingTraderSpi spi;
    CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
    api->RegisterSpi(&spi);
    CQuorlVextReqAuthenticateField auth = {};
    strcpy(auth.UserID, "U1");
    // Accepted before Init: the result 0 means that the reply is queued, not that it has been
    // delivered.
    EXPECT_EQ(api->ReqAuthenticate(&auth, 5), 0);
    EXPECT_EQ(api->ReqQrySettlementInfo(nullptr, 6), 0);
    // Without Init no thread delivers replies, so the pause must pass without a callback.
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_TRUE(spi.Calls().empty());
    api->Init();
    // Both replies are awaited before the order is looked at. Waiting for the later one first is
    // harmless, since WaitCount looks at what has been recorded so far.
    ASSERT_TRUE(spi.WaitCount(36, 1));
    ASSERT_TRUE(spi.WaitCount(3, 1));
    const TraderCall reply = spi.CallsAt(3)[0];
    EXPECT_EQ(reply.requestID, 5);
    EXPECT_EQ(reply.rspNo, 0);
    CQuorlVextRspAuthenticateField rsp;
    // The recorded reply is a run of bytes, so it is copied into a real record instead of being
    // read through a cast pointer.
    memcpy(&rsp, reply.record.data(), sizeof rsp);
    EXPECT_STREQ(rsp.UserID, "U1");
    const TraderCall empty = spi.CallsAt(36)[0];
    EXPECT_EQ(empty.requestID, 6);
    EXPECT_FALSE(empty.hasRecord);
    // In the order of the calls: the authentication's reply was built on the
    // API thread first, and came after the replies queued in between.
    std::vector<int> order;
    for (const TraderCall& c : spi.Calls()) order.push_back(c.requestID);
    EXPECT_EQ(order, (std::vector<int>{5, 6}));
    api->Release();
}

TEST(TraderApi, LinkUpAndDownAsTheBackEndComesAndGoes) {
    DraqTestServer server;
    RecordingTraderSpi spi;
    CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
    api->RegisterSpi(&spi);
    // RegisterFront takes a writable char pointer, hence the named string and &front[0] here and
    // in the other tests.
    std::string front = server.Front();
    api->RegisterFront(&front[0]);
    api->Init();
    // Callback slot 0 is the link coming up and slot 1 the link going down.
    ASSERT_TRUE(spi.WaitCount(0, 1));
    EXPECT_NE(spi.CallsAt(0)[0].thread, std::this_thread::get_id());
    // A forwarded request now reaches the back end.
    CQuorlVextReqUserLoginField login = {};
    // The same request returns -1 in the slot test, where no session exists. With the link up even
    // a zeroed login record is sent.
    EXPECT_EQ(api->ReqUserLogin(&login, 1), 0);
    ASSERT_TRUE(server.WaitFrames(1));
    EXPECT_EQ(server.Frames()[0].serviceNo, 116);
    // Closing from the server's side must give one link-down and then a second link-up without
    // another Init: the library reconnects by itself.
    server.CloseConnection(0);
    ASSERT_TRUE(spi.WaitCount(1, 1));
    EXPECT_EQ(spi.CallsAt(1)[0].rspNo, 0);  // the reason
    ASSERT_TRUE(spi.WaitCount(0, 2));
    EXPECT_TRUE(server.WaitConnections(2));
    // The session state tells why the first session ended.
    quorl_session_state state;
    ASSERT_EQ(quorl_trader_session_state(api, &state, sizeof state), 0);
    EXPECT_STREQ(state.last_disconnect, "peer closed");
    // Two attempts: the first connection and the one after the loss.
    EXPECT_EQ(state.connect_attempts, 2u);
    api->Release();
}

TEST(TraderApi, FrontsWithoutAddressAreSkipped) {
    DraqTestServer server;
    RecordingTraderSpi spi;
    CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
    api->RegisterSpi(&spi);
    char shortFront[] = "tcp:/";
    api->RegisterFront(shortFront);
    api->RegisterFront(nullptr);
    std::string front = server.Front();
    api->RegisterFront(&front[0]);
    api->Init();
    // Waits up to four seconds, which leaves room for attempts spent on the first two fronts
    // before the usable one has its turn.
    EXPECT_TRUE(spi.WaitCount(0, 1, milliseconds(4000)));
    api->Release();
}

// A port on 127.0.0.1 where nothing listens.
std::string RefusingAddress() {
    // Port 0 lets the system choose a free port. The acceptor closes when the function returns,
    // after the text has been built, so the port was valid a moment ago and now refuses
    // connections.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor closed(io, {boost::asio::ip::address_v4::loopback(), 0});
    return "127.0.0.1:" + std::to_string(closed.local_endpoint().port());
}

TEST(TraderApi, ConnectionFailuresWarnedOncePerFrontAndReason) {
    struct FrontCase {
        std::string text;     // as registered
        std::string address;  // as the log names it
        std::string reason;   // of its warning; empty: any
        int prefixWarnings;
    };
    const std::string refusing = RefusingAddress();
    const FrontCase cases[] = {
        {"tcp://" + refusing, refusing, "Connection refused", 0},
        {"tcp://no-such-host.invalid:1", "no-such-host.invalid:1", "", 0},
        {"tcp:/", "", "not HOST:PORT", 1},                // too short: no address at all
        {"udp://localhost", "localhost", "not HOST:PORT", 1},  // prefix skipped unexamined
    };
    // The log is set before the object exists, because the warnings about a front's prefix may be
    // written as early as RegisterFront.
    LogLines log;
    quorl_trader_set_log(QUORL_LOG_INFO, &LogLines::Take, &log);
    RecordingTraderSpi spi;
    CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
    api->RegisterSpi(&spi);
    for (const FrontCase& c : cases) {
        // This copy is gone before Init runs, so the library has to keep the address itself and
        // not the pointer it was given.
        std::string text = c.text;
        api->RegisterFront(&text[0]);
    }
    api->Init();
    // Every front fails twice: one attempt a second, one front after the other.
    const std::string lastFront = "front " + cases[3].address + ": not HOST:PORT";
    // Fronts are tried in turn, so the second failure of the last one means that the three before
    // it have failed twice as well. Four fronts and two rounds at one attempt a second take about
    // eight seconds, well within the fifteen allowed.
    const bool twice = log.WaitCount(QUORL_LOG_INFO, lastFront, 2, milliseconds(15000));
    // The object is released and the log switched off before the first assertion that can leave
    // the test, because the log callback holds a pointer to the local log.
    api->Release();
    quorl_trader_set_log(QUORL_LOG_OFF, nullptr, nullptr);
    ASSERT_TRUE(twice);
    for (const FrontCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string attempt = "front " + c.address + ": ";
        const std::string warning = attempt + "cannot connect: " + c.reason;
        // Each attempt leaves an info line, while the same failure for the same reason is warned
        // of once. So two or more info lines stand against exactly one warning.
        EXPECT_GE(log.Count(QUORL_LOG_INFO, attempt), 2);
        if (!c.reason.empty()) {
            EXPECT_EQ(log.Count(QUORL_LOG_WARNING, warning), 1);
        } else {
            // A name look-up may fail for more than one reason: one warning
            // per change, never one per attempt.
            EXPECT_GE(log.Count(QUORL_LOG_WARNING, warning), 1);
            EXPECT_LT(log.Count(QUORL_LOG_WARNING, warning), log.Count(QUORL_LOG_INFO, attempt));
        }
        EXPECT_EQ(log.Count(QUORL_LOG_WARNING, "front \"" + c.text + "\" does not begin with tcp://"), c.prefixWarnings);
    }
    // A front that never connected gives no link-down either: the application hears nothing until
    // a link has been up.
    EXPECT_TRUE(spi.Calls().empty());
}

TEST(TraderApi, FrontWithAnotherPrefixStillConnectsAndItsFirstFailureAfterwardsIsWarned) {
    DraqTestServer server;
    LogLines log;
    quorl_trader_set_log(QUORL_LOG_INFO, &LogLines::Take, &log);
    RecordingTraderSpi spi;
    CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
    api->RegisterSpi(&spi);
    std::string front = "udp://" + server.Address();
    api->RegisterFront(&front[0]);
    api->Init();
    const bool up = spi.WaitCount(0, 1);
    // The link is lost and the front refuses from now on.
    server.StopAccepting();
    server.CloseAll();
    const std::string refused = "front " + server.Address() + ": cannot connect: Connection refused";
    // Two refused attempts are awaited, so that the single warning checked below is shown to be
    // one per reason and not one per attempt.
    const bool warned = log.WaitCount(QUORL_LOG_INFO, "front " + server.Address() + ": Connection refused", 2);
    api->Release();
    quorl_trader_set_log(QUORL_LOG_OFF, nullptr, nullptr);
    ASSERT_TRUE(up);
    ASSERT_TRUE(warned);
    EXPECT_EQ(log.Count(QUORL_LOG_WARNING, "front \"" + front + "\" does not begin with tcp://; its first six characters are skipped"), 1);
    EXPECT_EQ(log.Count(QUORL_LOG_WARNING, refused), 1);
    EXPECT_EQ(log.Count(QUORL_LOG_WARNING, "cannot connect"), 1);
}

TEST(TraderApi, JoinReturnsOnceAnotherThreadReleases) {
    CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
    api->Init();
    std::atomic<bool> joined{false};
    // Starts at -1, so the 0 checked at the end can only be the result of Join.
    std::atomic<int> result{-1};
    std::thread waiter([&] {
        result = api->Join();
        joined = true;
    });
    // Time enough for the waiter to enter Join, which must still be blocked while nobody has
    // released the object.
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_FALSE(joined);
    api->Release();
    waiter.join();
    EXPECT_TRUE(joined);
    EXPECT_EQ(result, 0);
}

TEST(TraderApi, ReleaseFromInsideCallbacks) {
    DraqTestServer server;
    // Taken after the server has started, so the server's own threads are part of the baseline and
    // only those of the API objects count as left over.
    const int threadsBefore = ThreadCount();
    {
        // On the network thread, from OnLinkUp.
        RecordingTraderSpi spi;
        CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
        std::atomic<bool> released{false};
        std::atomic<bool> returned{false};
        spi.onCall = [&](const TraderCall& call) {
            // The exchange lets Release run once even if a second link-up is reported. The
            // returned flag is set after the call, so it shows that Release did not wait for the
            // very thread it runs on.
            if (call.slot == 0 && !released.exchange(true)) {
                api->Release();
                returned = true;
            }
        };
        api->RegisterSpi(&spi);
        std::string front = server.Front();
        api->RegisterFront(&front[0]);
        api->Init();
        ASSERT_TRUE(spi.WaitCount(0, 1));
        ASSERT_TRUE(server.WaitFor([&] { return returned.load(); }, milliseconds(3000)));
        // Leaves time for a reconnect or a late callback, neither of which may follow Release.
        std::this_thread::sleep_for(milliseconds(300));
        EXPECT_EQ(spi.CallsAt(0).size(), 1u);
    }
    {
        // On the API thread, from a local reply.
        RecordingTraderSpi spi;
        CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
        std::atomic<bool> returned{false};
        spi.onCall = [&](const TraderCall& call) {
            if (call.slot == 36) {
                api->Release();
                returned = true;
            }
        };
        api->RegisterSpi(&spi);
        api->Init();
        // Two replies are asked for, and Release runs inside the first callback. The second reply
        // must be dropped with the object.
        api->ReqQrySettlementInfo(nullptr, 1);
        api->ReqQrySettlementInfo(nullptr, 2);
        ASSERT_TRUE(spi.WaitCount(36, 1));
        ASSERT_TRUE(server.WaitFor([&] { return returned.load(); }, milliseconds(3000)));
        std::this_thread::sleep_for(milliseconds(300));
        EXPECT_EQ(spi.CallsAt(36).size(), 1u);  // nothing after Release
    }
    // The count is polled, because a thread that calls Release cannot wait for its own end: it
    // finishes some time after Release has returned.
    EXPECT_TRUE(server.WaitFor([&] { return ThreadCount() == threadsBefore; }, milliseconds(3000)));
}

TEST(TraderApi, NoCallbackRegisteredCallsNothing) {
    DraqTestServer server;
    // No RegisterSpi in this test. Link-up, a local reply and link-down each find no receiver, and
    // the second connection shows that the library carried on after all three.
    CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
    std::string front = server.Front();
    api->RegisterFront(&front[0]);
    api->Init();
    ASSERT_TRUE(server.WaitConnections(1));
    EXPECT_EQ(api->ReqQrySettlementInfo(nullptr, 1), 0);
    server.CloseConnection(0);
    EXPECT_TRUE(server.WaitConnections(2));
    api->Release();
}

TEST(TraderApi, CreateInitReleaseTwoHundredTimes) {
    DraqTestServer server;
    boost::asio::io_context io;
    // Opens a port and closes it again at once, to get an address that refuses connections.
    boost::asio::ip::tcp::acceptor closed(io, {boost::asio::ip::address_v4::loopback(), 0});
    std::string closedFront = "tcp://127.0.0.1:" + std::to_string(closed.local_endpoint().port());
    closed.close();
    const int threadsBefore = ThreadCount();
    for (const std::string& target : {server.Front(), closedFront}) {
        for (int i = 0; i < 200; ++i) {
            RecordingTraderSpi spi;
            CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
            api->RegisterSpi(&spi);
            std::string front = target;
            api->RegisterFront(&front[0]);
            api->Init();
            // Release follows Init directly, so it may meet the threads while they start, while
            // they connect or just after they connected. Both an accepting and a refusing front
            // are tried, 200 times each.
            api->Release();
        }
        // Compared without polling, unlike in the test above: called from outside the library's
        // threads, Release must have ended them by the time it returns.
        EXPECT_EQ(ThreadCount(), threadsBefore) << target;
    }
}

}  // namespace
