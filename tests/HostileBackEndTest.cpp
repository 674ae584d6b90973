// The trading library against back ends that misbehave at the transport
// level: a peer that stops reading under a flood of orders, a front that
// accepts and closes at once, a front whose name takes long to resolve.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <netdb.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "API/APIPackage.h"
#include "support/DraqTestServer.h"
#include "support/RawPeer.h"
#include "support/RecordingTraderSpi.h"
#include "mirelquorl/QuorlVextStatus.h"
#include "mirelquorl/QuorlVextTraderApi.h"

// Name resolution as the library sees it: one name of the tests resolves
// to the loopback address after a long pause, as a slow resolver would;
// every other name goes to the system's resolver.
namespace {
const char kSlowHost[] = "slow-resolver.quorl.test";
std::atomic<int> slowResolutions{0};
}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res) {
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node && strcmp(node, kSlowHost) == 0) {
        ++slowResolutions;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        node = "127.0.0.1";
    }
    return real(node, service, hints, res);
}

namespace {

using namespace testing_support;
using namespace zub_mirel;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A trading API object with its callback recorder, released at the end.
struct Trader {
    explicit Trader(const std::string& front) : api(CQuorlVextTraderApi::CreateVextTraderApi("")) {
        api->RegisterSpi(&spi);
        std::string copy = front;
        api->RegisterFront(&copy[0]);
    }
    ~Trader() { api->Release(); }
    RecordingTraderSpi spi;
    CQuorlVextTraderApi* api;
};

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

// The request numbers of the next `count` order insertions read from fd
// (fewer if they do not come within a minute).
std::vector<int> ReadOrders(int fd, std::vector<char>& stream, std::size_t count) {
    std::vector<int> ids;
    const auto deadline = steady_clock::now() + std::chrono::seconds(60);
    while (ids.size() < count && steady_clock::now() < deadline) {
        if (!RawPeer::ReadSome(fd, stream, milliseconds(100))) break;
        for (std::vector<char>& frame : RawPeer::CutFrames(stream)) {
            CAPIPackage package;
            package.Init(frame.data(), static_cast<unsigned>(frame.size()));
            if (package.GetServiceNo() == 122) ids.push_back(package.GetRequestID());
        }
    }
    return ids;
}

TEST(HostileBackEnd, PeerThatStopsReadingBoundsWhatIsHeldUnsent) {
    RawPeer peer(4096);
    Trader t(peer.Front());
    t.api->Init();
    const int fd = peer.Accept(milliseconds(5000));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(t.spi.WaitCount(0, 1));

    // Orders go out until the session holds as much as it may; then one is refused.
    CQuorlVextInputOrderField order = AnOrder();
    int accepted = 0;
    while (accepted < 1000000 && t.api->ReqOrderInsert(&order, accepted + 1) == 0) ++accepted;
    ASSERT_LT(accepted, 1000000) << "no request was ever refused";
    EXPECT_GT(accepted, 100);
    EXPECT_EQ(quorl_trader_last_failure(), QUORL_REASON_UNSENT_LIMIT);
    quorl_session_state state;
    ASSERT_EQ(quorl_trader_session_state(t.api, &state, sizeof state), 0);
    EXPECT_EQ(state.connected, 1);
    EXPECT_GT(state.unsent_bytes, 64u * 1024) << "the refusal came before much was held";

    // Once the peer reads again, exactly the accepted orders arrive, in
    // order and whole; the refused ones never do, and the session lives on.
    std::vector<char> stream;
    std::vector<int> ids = ReadOrders(fd, stream, static_cast<std::size_t>(accepted));
    ASSERT_EQ(static_cast<int>(ids.size()), accepted);
    for (int i = 0; i < accepted; ++i) ASSERT_EQ(ids[static_cast<std::size_t>(i)], i + 1);

    EXPECT_EQ(t.api->ReqOrderInsert(&order, 424242), 0);
    EXPECT_EQ(quorl_trader_last_failure(), QUORL_REASON_NONE);
    EXPECT_EQ(ReadOrders(fd, stream, 1), std::vector<int>{424242});
    EXPECT_TRUE(t.spi.CallsAt(1).empty()) << "the session was dropped";
}

TEST(HostileBackEnd, FrontThatAcceptsAndClosesIsRetriedOncePerSecond) {
    RawPeer peer;
    Trader t(peer.Front());
    t.api->Init();
    const auto start = steady_clock::now();
    int accepted = 0;
    while (steady_clock::now() - start < milliseconds(3500)) {
        const int fd = peer.Accept(milliseconds(50));
        if (fd < 0) continue;
        ++accepted;
        peer.Close(fd);
    }
    // At about 0, 1, 2 and 3 seconds; never a tight loop of new sessions.
    EXPECT_GE(accepted, 3);
    EXPECT_LE(accepted, 5);
}

TEST(HostileBackEnd, StartingDoesNotWaitForASlowResolver) {
    DraqTestServer server;
    Trader t(std::string("tcp://") + kSlowHost + ":" + std::to_string(server.Port()));
    const int before = slowResolutions.load();
    const auto start = steady_clock::now();
    t.api->Init();
    EXPECT_LT(steady_clock::now() - start, milliseconds(1000)) << "Init waited for the resolver";
    // A request from another thread meanwhile is answered at once: no session yet.
    std::thread other([&] {
        const auto asked = steady_clock::now();
        CQuorlVextQryTradingAccountField query = {};
        EXPECT_EQ(t.api->ReqQryTradingAccount(&query, 1), -1);
        EXPECT_LT(steady_clock::now() - asked, milliseconds(1000)) << "the request waited for the resolver";
    });
    other.join();
    // Once the name is resolved, the session comes up.
    EXPECT_TRUE(t.spi.WaitCount(0, 1));
    EXPECT_GT(slowResolutions.load(), before);
}

}  // namespace
