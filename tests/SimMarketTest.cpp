// The simulator's market generator: the levels it quotes around the last
// price and the quantities it draws, pinned for fixed seeds; and the
// heartbeat clocks of its sessions.

#include <gtest/gtest.h>

#include "SimMarket.h"
#include "SimSession.h"

namespace {

using sim::InstrumentData;
using sim::InstrumentMarket;

uint64_t Fnv(uint64_t h, const void* bytes, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

// Every level as the generator defines it: bid k at k ticks below the last
// price, empty (0 at 0) where that is under one tick, ask k at k + 1 ticks
// above, 5 to 50 lots (or the quantity given).
void ExpectLevelsAround(const InstrumentMarket& m, int givenQty) {
    const double tick = m.Data().tick;
    const double last = m.Last() / tick;
    for (int k = 0; k < InstrumentMarket::kLevels; ++k) {
        EXPECT_DOUBLE_EQ(m.Ask(k), (last + k + 1) * tick) << "level " << k;
        if (last - k < 1) {
            EXPECT_EQ(m.Bid(k), 0.0) << "level " << k;
            EXPECT_EQ(m.BidQty(k), 0) << "level " << k;
            EXPECT_GE(m.AskQty(k), givenQty > 0 ? givenQty : 5) << "level " << k;
            continue;
        }
        EXPECT_DOUBLE_EQ(m.Bid(k), (last - k) * tick) << "level " << k;
        for (int qty : {m.BidQty(k), m.AskQty(k)}) {
            if (givenQty > 0) {
                EXPECT_EQ(qty, givenQty) << "level " << k;
            } else {
                EXPECT_GE(qty, 5) << "level " << k;
                EXPECT_LE(qty, 50) << "level " << k;
            }
        }
    }
}

// The same seed gives the same market everywhere: a hash over 1000 steps of
// two markets (one far from zero, one whose deep bids fall below one tick),
// with a price set by hand halfway.
TEST(SimMarket, LevelsFollowTheSeededSequence) {
    InstrumentData copper;
    copper.id = "cu2701";
    copper.tick = 10;
    copper.price = 68000;
    InstrumentData cheap = copper;
    cheap.tick = 0.5;
    cheap.price = 1.0;
    InstrumentMarket a(copper, 17, 0), b(cheap, 5, 1);
    uint64_t h = 1469598103934665603ull;
    int stepsWithEmptyBids = 0;
    for (int i = 0; i < 1000; ++i) {
        for (InstrumentMarket* m : {&a, &b}) {
            if (i == 500) {
                m->SetPrice(m->Last(), 7);
                ExpectLevelsAround(*m, 7);
            } else {
                m->Walk();
                if (i % 97 == 0) ExpectLevelsAround(*m, 0);
            }
            for (int k = 0; k < InstrumentMarket::kLevels; ++k) {
                const double bid = m->Bid(k), ask = m->Ask(k);
                const int bidQty = m->BidQty(k), askQty = m->AskQty(k);
                h = Fnv(h, &bid, sizeof bid);
                h = Fnv(h, &ask, sizeof ask);
                h = Fnv(h, &bidQty, sizeof bidQty);
                h = Fnv(h, &askQty, sizeof askQty);
            }
        }
        if (b.Bid(InstrumentMarket::kLevels - 1) == 0) {
            ++stepsWithEmptyBids;
            ExpectLevelsAround(b, i == 500 ? 7 : 0);
        }
    }
    EXPECT_GT(stepsWithEmptyBids, 0) << "the cheap market's deep bids never fell below one tick";
    EXPECT_EQ(a.Last(), 68310.0);
    EXPECT_EQ(b.Last(), 16.0);
    EXPECT_EQ(h, 0x153a2a1d0dee77c8ull);
}

// The libraries beat after 60 s and drop a peer silent for 120 s: whatever
// the period, the simulator beats at least every 60 s and waits at least
// 120 s for a client; within that, the period as given.
TEST(SimSessionHeartbeat, PeriodsStayWithinTheLibrariesPeriod) {
    const struct {
        unsigned short period, silent, quiet;
    } cases[] = {{2, 120, 1}, {3, 120, 1}, {119, 120, 59}, {120, 120, 60}, {121, 121, 60}, {239, 239, 60}, {3600, 3600, 60}};
    for (const auto& c : cases) {
        const sim::SessionHeartbeat h(c.period);
        EXPECT_EQ(h.silentSeconds, c.silent) << c.period;
        EXPECT_EQ(h.quietSeconds, c.quiet) << c.period;
    }
}

}  // namespace
