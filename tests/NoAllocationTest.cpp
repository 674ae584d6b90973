// Encoding and decoding records, packages and record sets never touch the
// heap; only the operations that return a shared reference allocate.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "API/APIPackage.h"
#include "bml/BMLRecordSet.h"
#include "traderapi/DRAQTradeApiImp.h"
#include "TestSupport.h"
#include "bml/BMLWire.h"
#include "support/SessionFixture.h"

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t n) {
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(NoAllocation, EncodeAndDecodeAMessage) {
    char buf[8188];
    char investor[16] = "INV";
    int32_t qty = 5;
    char got[16];
    int32_t gotQty = 0;
    const long before = g_allocations.load();
    int fetched = 0;
    {
        FieldTable out;
        out.Add(RULE(InvestorID), investor).Add(RULE(Qty), qty);
        CAPIPackage pkg;
        pkg.Init(116, 1, 0, buf, sizeof buf);
        pkg.PutFields(&out, 1032);
        CBMLRecordSet set;
        pkg.PutRecordSet(1014, &set);
        for (int i = 0; i < 10; ++i) set.Insert(&out);
        pkg.SetEndFlag(1);

        FieldTable in;
        in.Add(RULE(InvestorID), got).Add(RULE(Qty), gotQty);
        CAPIPackage rx;
        rx.Init(buf, pkg.GetLength());
        rx.GetFields(&in, 1032);
        CBMLRecordSet list;
        rx.GetRecordSet(1014, &list);
        while (list.Fetch(&in)) ++fetched;
    }
    EXPECT_EQ(g_allocations.load(), before);
    EXPECT_EQ(fetched, 10);
    EXPECT_EQ(gotQty, 5);

    // The counter does see the shared-reference forms.
    CAPIPackage rx;
    rx.Init(buf, 8188);
    boost::shared_ptr<CBMLRecordSet> shared = rx.GetRecordSet(1014);
    EXPECT_GT(g_allocations.load(), before);
}

class CountingSpi : public CDRAQTradeSpi {
public:
    void OnPosiQueryRsp(stDRAQPosi*, stDRAQRspInfo*, unsigned int, unsigned int) override { ++calls; }
    void OnOrderNty(stDRAQOrder*) override { ++calls; }
    void OnLoginRsp(stDRAQLoginRsp*, stDRAQRspInfo*, unsigned int, unsigned int) override { ++calls; }
    int calls = 0;
};

// Frames a package built by fill into the stream buffer.
template <class Fill>
void AppendFrame(std::vector<char>& stream, unsigned short serviceNo, unsigned int requestID, unsigned int endFlag,
                 Fill fill) {
    char buffer[8192];
    CAPIPackage package;
    package.Init(serviceNo, requestID, endFlag, buffer + 4, 8188);
    fill(package);
    bml::Put32(buffer, package.GetLength());
    stream.insert(stream.end(), buffer, buffer + 4 + package.GetLength());
}

TEST(NoAllocation, ReceivingAndDispatchingAPackage) {
    CountingSpi spi;
    testing_support::SessionFixture fixture(&spi);
    boost::shared_ptr<CServerConnection> session = fixture.NewSession();
    std::vector<char> stream;
    AppendFrame(stream, 142, 1, 0, [](CAPIPackage& p) {
        CDRAQFieldsPosi posi;
        CBMLRecordSet set;
        p.PutRecordSet(draq_field::PosiList::tag, &set);
        for (int i = 0; i < 3; ++i) set.Insert(&posi);
    });
    AppendFrame(stream, 1, 124, 1, [](CAPIPackage& p) {
        CDRAQFieldsOrder order;
        p.PutFields(&order, draq_field::Order::tag);
    });
    AppendFrame(stream, 117, 2, 0, [](CAPIPackage& p) {
        CDRAQFieldsLoginRsp login;
        p.PutFields(&login, draq_field::LoginRsp::tag);
    });
    const long before = g_allocations.load();
    // Whole frames in place, then the same split across reads.
    ASSERT_EQ(session->HandleInput(stream.data(), static_cast<unsigned>(stream.size())), 0);
    fixture.Service().PrivateFlowPosition() = 0;
    for (std::size_t at = 0; at < stream.size(); at += 100) {
        const std::size_t n = std::min<std::size_t>(100, stream.size() - at);
        ASSERT_EQ(session->HandleInput(stream.data() + at, static_cast<unsigned>(n)), 0);
    }
    EXPECT_EQ(g_allocations.load(), before);
    EXPECT_EQ(spi.calls, 10);
}

}  // namespace
