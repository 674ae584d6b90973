// Encoding and decoding records, packages and record sets never touch the
// heap; only the operations that return a shared reference allocate.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "API/APIPackage.h"
#include "bml/BMLRecordSet.h"
#include "TestSupport.h"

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

}  // namespace
