// Encoding and decoding records, packages and record sets never touch the
// heap; only the operations that return a shared reference allocate.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "API/APIPackage.h"
#include "net/LibraryThread.h"
#include "net/TaskPool.h"
#include "support/DraqTestServer.h"
#include "support/WireBuilder.h"
#include "mirelquorl/QuorlVextTraderApi.h"
#include "bml/BMLRecordSet.h"
#include "traderapi/DRAQTradeApiImp.h"
#include "TestSupport.h"
#include "bml/BMLWire.h"
#include "support/SessionFixture.h"

namespace {
// The counts come from the replacement operator new below, which the whole test binary uses, so an
// allocation on any thread is seen. A test reads the counter, runs the code, and compares. Memory
// taken by calling malloc directly is not counted.
std::atomic<long> g_allocations{0};
// Allocations on the library's own threads and on a thread that asks.
std::atomic<long> g_libraryAllocations{0};
// Set by a test to have its own thread counted with the library's. Being thread_local, it leaves
// other threads out.
thread_local bool t_counted = false;
}

// Nothing in here may itself use new, or it would call itself without end. A size of zero asks for
// one byte, because malloc(0) may return null and that would be taken for running out of memory.
void* operator new(std::size_t n) {
    ++g_allocations;
    if (t_counted || quorl::IsLibraryThread()) ++g_libraryAllocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The replacement new above takes from malloc, so free is the matching release;
// GCC cannot see that once the two are inlined together.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
// The compiler may call this sized form instead of the plain one, so both must hand the block to
// free.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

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
        // The set is attached to the package while still empty and filled afterwards, so GetLength
        // is read only once the ten inserts are done. Each insert encodes the same two bound
        // variables, giving ten equal records.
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
    // These two checks show that the records really were decoded; a decoder that did nothing would
    // allocate nothing too.
    EXPECT_EQ(fetched, 10);
    EXPECT_EQ(gotQty, 5);

    // The counter does see the shared-reference forms.
    CAPIPackage rx;
    rx.Init(buf, 8188);
    boost::shared_ptr<CBMLRecordSet> shared = rx.GetRecordSet(1014);
    EXPECT_GT(g_allocations.load(), before);
}

// The callbacks only count, so an allocation seen during dispatch is not theirs. The plain int
// relies on them running inside HandleInput, as the test reads it without waiting.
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
    // The length prefix leaves out its own four bytes and is written after fill, when the length
    // is final: a package of 100 bytes gets the prefix 100 and adds 104 bytes to the stream.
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
    // Read only after the session and the stream are built, since growing the vector allocates.
    const long before = g_allocations.load();
    // Whole frames in place, then the same split across reads.
    ASSERT_EQ(session->HandleInput(stream.data(), static_cast<unsigned>(stream.size())), 0);
    // The second pass replays the same order push, numbered 1 again, so the position goes back to
    // 0 for it to count as new.
    fixture.Service().PrivateFlowPosition() = 0;
    // Cuts fall every 100 bytes wherever the frames begin, so the session must keep a partial
    // frame between calls, also without allocating.
    for (std::size_t at = 0; at < stream.size(); at += 100) {
        const std::size_t n = std::min<std::size_t>(100, stream.size() - at);
        ASSERT_EQ(session->HandleInput(stream.data() + at, static_cast<unsigned>(n)), 0);
    }
    EXPECT_EQ(g_allocations.load(), before);
    // Each pass gives three positions, one order and one login, five calls; two passes make ten.
    EXPECT_EQ(spi.calls, 10);
}

// An order and its push, again and again: in steady state neither the
// request's way to the socket nor the push's way back touches the heap.
TEST(NoAllocation, OrderRoundTripInSteadyState) {
    struct PushSpi : zub_mirel::CQuorlVextTraderSpi {
        std::atomic<int> up{0};
        std::atomic<long> pushes{0};
        void OnLinkUp() override { ++up; }
        void OnPushOrder(zub_mirel::CQuorlVextOrderField*) override { ++pushes; }
    } spi;
    testing_support::DraqTestServer server;
    std::atomic<uint32_t> sequence{0};
    // Each order request is answered with one push under the next sequence number, so pushes can
    // be matched to requests by counting.
    server.OnFrame([&](const testing_support::ReceivedFrame& f) {
        if (f.serviceNo != 122) return;
        testing_support::Wire order;
        order.Text(draq_field::InstrumentID::tag, "cu2601").Char(draq_field::OrderStatus::tag, 'I');
        server.Send(f.connection,
                    testing_support::Wire::Api(1, 124, ++sequence, testing_support::Wire().Nested(draq_field::Order::tag, order))
                        .Framed());
    });
    zub_mirel::CQuorlVextTraderApi* api = zub_mirel::CQuorlVextTraderApi::CreateVextTraderApi("");
    api->RegisterSpi(&spi);
    std::string front = server.Front();
    api->RegisterFront(&front[0]);
    api->Init();
    for (int i = 0; i < 500 && spi.up == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(spi.up.load(), 1);
    zub_mirel::CQuorlVextInputOrderField order = {};
    strcpy(order.InstrumentID, "cu2601");
    order.Direction = QUORL_D_Buy;
    order.OCFlag = QUORL_OF_Open;
    order.PriceType = QUORL_OPT_LimitPrice;
    order.Qty = 1;
    auto roundTrips = [&](int count) {
        for (int i = 0; i < count; ++i) {
            // Taken before the request is sent, because the push may arrive before ReqOrderInsert
            // returns. Waiting for it keeps one order in flight at a time.
            const long expected = spi.pushes.load() + 1;
            ASSERT_EQ(api->ReqOrderInsert(&order, i), 0);
            for (int wait = 0; spi.pushes.load() < expected && wait < 5000; ++wait)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            ASSERT_EQ(spi.pushes.load(), expected);
        }
    };
    roundTrips(50);  // warm up
    // The test server runs in this same process, so the total count would include its work. The
    // library count takes only the library's threads and, from here, this one, which makes the
    // requests.
    t_counted = true;
    const long before = g_libraryAllocations.load();
    roundTrips(200);
    // Taken before Release, so that shutting down is not counted.
    const long made = g_libraryAllocations.load() - before;
    t_counted = false;
    api->Release();
    EXPECT_EQ(made, 0) << "allocations in 200 round trips";
}

TEST(TaskPool, BlocksAreReusedAcrossThreadsAndLargeTasksGoToTheHeap) {
    std::unique_ptr<CTaskPool> pool(new CTaskPool);
    // The cast gives EXPECT_EQ a temporary to bind its reference to, so kBlocks itself needs no
    // address.
    ASSERT_EQ(pool->FreeBlocks(), static_cast<std::size_t>(CTaskPool::kBlocks));
    // Taken on one thread, given back on another, as requests are.
    std::vector<void*> taken;
    for (std::size_t i = 0; i < CTaskPool::kBlocks; ++i) taken.push_back(pool->Allocate(500));
    EXPECT_EQ(pool->FreeBlocks(), 0u);
    // Read after the vector has finished growing, so the one allocation expected next is the
    // pool's own.
    const long before = g_allocations.load();
    void* overflow = pool->Allocate(500);  // every block in use: the heap
    EXPECT_EQ(g_allocations.load(), before + 1);
    std::thread([&] {
        for (void* p : taken) pool->Deallocate(p);
        pool->Deallocate(overflow);
    }).join();
    // The overflow block was given back through the same call, yet the count returns to kBlocks
    // and not one more: heap memory must not join the free blocks.
    EXPECT_EQ(pool->FreeBlocks(), static_cast<std::size_t>(CTaskPool::kBlocks));
    void* large = pool->Allocate(CTaskPool::kBlockSize + 1);
    // One byte over the block size goes to the heap even with every block free, so the count stays
    // put.
    EXPECT_EQ(pool->FreeBlocks(), static_cast<std::size_t>(CTaskPool::kBlocks));
    pool->Deallocate(large);
    // Two threads taking and giving back at once lose no block.
    auto churn = [&] {
        // Each thread holds two blocks at a time and returns the first taken first, so blocks come
        // back in a different order than a plain stack would give. A block lost or returned twice
        // would show in the final count.
        for (int i = 0; i < 20000; ++i) {
            void* a = pool->Allocate(100);
            void* b = pool->Allocate(100);
            pool->Deallocate(a);
            pool->Deallocate(b);
        }
    };
    std::thread one(churn), two(churn);
    one.join();
    two.join();
    EXPECT_EQ(pool->FreeBlocks(), static_cast<std::size_t>(CTaskPool::kBlocks));
}

}  // namespace
