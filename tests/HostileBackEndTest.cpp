// The trading library against back ends that misbehave at the transport
// level: a peer that stops reading under a flood of orders, a front that
// accepts and closes at once, a front whose name takes long to resolve.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "API/APIPackage.h"
#include "support/RawPeer.h"
#include "support/RecordingTraderSpi.h"
#include "traderapi/QuorlVextTraderApi.h"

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

    // Once the peer reads again, exactly the accepted orders arrive, in
    // order and whole; the refused ones never do, and the session lives on.
    std::vector<char> stream;
    std::vector<int> ids;
    const auto deadline = steady_clock::now() + std::chrono::seconds(60);
    while (static_cast<int>(ids.size()) < accepted && steady_clock::now() < deadline) {
        ASSERT_TRUE(RawPeer::ReadSome(fd, stream, milliseconds(100)));
        for (std::vector<char>& frame : RawPeer::CutFrames(stream)) {
            CAPIPackage package;
            package.Init(frame.data(), static_cast<unsigned>(frame.size()));
            if (package.GetServiceNo() == 122) ids.push_back(package.GetRequestID());
        }
    }
    ASSERT_EQ(static_cast<int>(ids.size()), accepted);
    for (int i = 0; i < accepted; ++i) ASSERT_EQ(ids[static_cast<std::size_t>(i)], i + 1);

    EXPECT_EQ(t.api->ReqOrderInsert(&order, 424242), 0);
    int next = 0;
    for (int i = 0; i < 100 && next == 0; ++i) {
        ASSERT_TRUE(RawPeer::ReadSome(fd, stream, milliseconds(100)));
        for (std::vector<char>& frame : RawPeer::CutFrames(stream)) {
            CAPIPackage package;
            package.Init(frame.data(), static_cast<unsigned>(frame.size()));
            if (package.GetServiceNo() == 122) next = package.GetRequestID();
        }
    }
    EXPECT_EQ(next, 424242);
    EXPECT_TRUE(t.spi.CallsAt(1).empty()) << "the session was dropped";
}

}  // namespace
