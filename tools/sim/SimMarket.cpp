#include "SimMarket.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sim {

InstrumentMarket::InstrumentMarket(const InstrumentData& data, unsigned int seed, std::size_t index)
    : m_Data(data),
      m_nIndex(index),
      m_nRandom(seed),
      m_Last(data.price),
      m_HighLimit(std::round(data.price * 1.1 / data.tick) * data.tick),
      m_LowLimit(std::round(data.price * 0.9 / data.tick) * data.tick) {
    Levels(0);
}

// Bid 1 at the last price, ask 1 one tick above; a bid level that would lie
// below one tick is empty (price and quantity 0). Quantities from 5 to 50
// at random unless given.
void InstrumentMarket::Levels(int levelQty, double last) {
    LevelsAround(levelQty, last);
    // Near the floor only: the deepest bids have no price to stand at (they
    // were all put at one tick, one book price several times).
    if (last < kLevels)
        for (int k = 0; k < kLevels; ++k)
            if (last - k < 1) {
                m_Bid[k] = 0;
                m_BidQty[k] = 0;
            }
}

void InstrumentMarket::LevelsAround(int levelQty, double last) {
    const double tick = m_Data.tick;
#if defined(__SSE2__)
    // Run for every quote: two levels a step, the same values as the plain
    // loop below.
    const __m128d t = _mm_set1_pd(tick), one = _mm_set1_pd(1.0), l = _mm_set1_pd(last);
    for (int k = 0; k < kLevels; k += 2) {
        const __m128d kk = _mm_set_pd(k + 1, k);
        _mm_storeu_pd(m_Bid + k, _mm_mul_pd(_mm_max_pd(_mm_sub_pd(l, kk), one), t));
        _mm_storeu_pd(m_Ask + k, _mm_mul_pd(_mm_add_pd(_mm_add_pd(l, kk), one), t));
    }
#else
    for (int k = 0; k < kLevels; ++k) {
        m_Bid[k] = std::max(1.0, last - k) * tick;
        m_Ask[k] = (last + k + 1) * tick;
    }
#endif
    if (levelQty > 0) {
        for (int k = 0; k < kLevels; ++k) m_BidQty[k] = m_AskQty[k] = levelQty;
        return;
    }
    static_assert(kLevels == 10, "five draws of four quantities");
    uint64_t bits[6];
    for (int i = 0; i < 5; ++i) bits[i] = NextRandom();
    bits[5] = 0;
#if defined(__SSE2__)
    // 16 random bits per quantity, a level's bid and ask side by side:
    // 5 + bits * 46 / 65536, eight quantities a step.
    const __m128i scale = _mm_set1_epi16(46), five = _mm_set1_epi32(5), low = _mm_set1_epi32(0xFFFF);
    for (int i = 0; i < 3; ++i) {
        // Built from registers: a 16-byte load of two 8-byte stores stalls.
        const __m128i drawn =
            _mm_set_epi64x(static_cast<long long>(bits[2 * i + 1]), static_cast<long long>(bits[2 * i]));
        const __m128i q = _mm_mulhi_epu16(drawn, scale);
        const __m128i bid = _mm_add_epi32(_mm_and_si128(q, low), five);
        const __m128i ask = _mm_add_epi32(_mm_srli_epi32(q, 16), five);
        if (i < 2) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m_BidQty + 4 * i), bid);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m_AskQty + 4 * i), ask);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(m_BidQty + 8), bid);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(m_AskQty + 8), ask);
        }
    }
#else
    for (int k = 0; k < kLevels; ++k) {
        const uint64_t b = bits[k / 2] >> (32 * (k % 2));
        m_BidQty[k] = 5 + static_cast<int>(((b & 0xFFFF) * 46) >> 16);
        m_AskQty[k] = 5 + static_cast<int>((((b >> 16) & 0xFFFF) * 46) >> 16);
    }
#endif
}

void InstrumentMarket::Walk() {
    const int step = static_cast<int>(((NextRandom() & 0xFFFF) * 3) >> 16) - 1;  // -1, 0 or +1
    // On a tick already, the walk counts ticks and divides nothing.
    const double ticks = m_LastTicks > 0 ? std::max(1.0, m_LastTicks + step) : Ticks(m_Last + step * m_Data.tick);
    m_Last = ticks * m_Data.tick;
    m_LastTicks = ticks;
    Levels(0, ticks);
}

void InstrumentMarket::SetPrice(double price, int levelQty) {
    m_LastTicks = Ticks(price);
    m_Last = m_LastTicks * m_Data.tick;
    Levels(levelQty);
}

void InstrumentMarket::Trade(double price, int qty) {
    // Zero volume marks that nothing has traded yet, so this must run before the quantity is
    // added.
    if (m_Volume == 0) m_Open = m_High = m_Low = price;
    m_High = std::max(m_High, price);
    m_Low = std::min(m_Low, price);
    m_Volume += qty;
    m_Amount += price * qty * m_Data.unit;
}

void InstrumentMarket::TakeFromMarket(SimOrder& order, std::vector<Fill>& fills) {
    const bool buy = order.side == 'B';
    double* prices = buy ? m_Ask : m_Bid;
    int* qtys = buy ? m_AskQty : m_BidQty;
    for (int k = 0; k < kLevels && order.left > 0; ++k) {
        // The tolerance absorbs rounding in doubles: 3 * 0.1 comes out slightly above 0.3, and a
        // buy at 0.3 would otherwise miss that ask.
        const bool reaches = order.priceType == 'M' || (buy ? prices[k] <= order.price + 1e-9 : prices[k] >= order.price - 1e-9);
        if (!reaches) break;
        TakeLevel(order, prices[k], qtys[k], fills);
    }
}

void InstrumentMarket::TakeLevel(SimOrder& order, double price, int& levelQty, std::vector<Fill>& fills) {
    const int n = std::min(order.left, levelQty);
    if (n <= 0) return;
    levelQty -= n;
    order.left -= n;
    order.unreported += n;
    fills.push_back(Fill{order.id, price, n});
    Trade(price, n);
    SetLast(price);
}

MatchResult InstrumentMarket::Match(SimOrder& order, std::map<long, SimOrder>& orders) {
    MatchResult result;
    std::vector<Fill>& fills = result.fills;
    const bool buy = order.side == 'B';
    std::vector<Resting>& others = buy ? m_Sells : m_Buys;
    double* prices = buy ? m_Ask : m_Bid;
    int* qtys = buy ? m_AskQty : m_BidQty;
    auto reaches = [&](double price) {
        return order.priceType == 'M' || (buy ? price <= order.price + 1e-9 : price >= order.price - 1e-9);
    };
    auto it = others.begin();
    int k = 0;
    while (order.left > 0) {
        while (k < kLevels && qtys[k] <= 0) ++k;
        const bool level = k < kLevels && reaches(prices[k]);
        SimOrder* resting = it != others.end() ? &orders.at(it->id) : nullptr;
        if (resting && !reaches(resting->price)) resting = nullptr;
        if (!level && !resting) break;
        // The better price first; at the same price the resting order.
        if (resting && (!level || (buy ? resting->price <= prices[k] + 1e-9 : resting->price >= prices[k] - 1e-9))) {
            if (resting->investor == order.investor) {
                result.metOwn = true;
                break;
            }
            const int n = std::min(order.left, resting->left);
            order.left -= n;
            order.unreported += n;
            resting->left -= n;
            resting->unreported += n;
            fills.push_back(Fill{order.id, resting->price, n});
            fills.push_back(Fill{resting->id, resting->price, n});
            Trade(resting->price, n);
            SetLast(resting->price);
            it = resting->left == 0 ? others.erase(it) : it + 1;
        } else {
            TakeLevel(order, prices[k], qtys[k], fills);
        }
    }
    if (order.left > 0 && order.priceType == 'L' && !result.metOwn) Rest(order, orders);
    return result;
}

// Finds the first entry worse than the price, by binary search on a side sorted best first. A new
// order thus goes behind those at its own price, which keeps time priority.
std::vector<InstrumentMarket::Resting>::iterator InstrumentMarket::Place(std::vector<Resting>& side, char sideFlag,
                                                                         double price) {
    return std::partition_point(side.begin(), side.end(), [&](const Resting& r) {
        return !(sideFlag == 'B' ? r.price < price - 1e-9 : r.price > price + 1e-9);
    });
}

void InstrumentMarket::Rest(const SimOrder& order, const std::map<long, SimOrder>&) {
    std::vector<Resting>& mine = order.side == 'B' ? m_Buys : m_Sells;
    // The side is kept sorted.
    mine.insert(Place(mine, order.side, order.price), Resting{order.price, order.id});
}

void InstrumentMarket::Replay(const ReplayQuote& q) {
    SetLast(q.last);
    if (q.volume > 0) {
        if (m_Volume == 0) m_Open = m_High = m_Low = q.last;
        m_High = std::max(m_High, q.last);
        m_Low = std::min(m_Low, q.last);
    }
    m_Volume = q.volume;
    m_Amount = q.turnover;
    m_OI = q.openInterest;
    for (int k = 0; k < kLevels; ++k) {
        const bool given = k < q.levels;
        m_Bid[k] = given ? q.bid[k] : 0;
        m_Ask[k] = given ? q.ask[k] : 0;
        m_BidQty[k] = given ? q.bidQty[k] : 0;
        m_AskQty[k] = given ? q.askQty[k] : 0;
    }
}

bool InstrumentMarket::ReachesBest(char side, double price) const {
    return side == 'B' ? m_Ask[0] <= price + 1e-9 : m_Bid[0] >= price - 1e-9;
}

std::vector<Fill> InstrumentMarket::Cross(std::map<long, SimOrder>& orders) {
    std::vector<Fill> fills;
    for (std::vector<Resting>* side : {&m_Buys, &m_Sells}) {
        const char sideFlag = side == &m_Buys ? 'B' : 'S';
        for (auto it = side->begin(); it != side->end();) {
            // Best first: once one does not reach the market, none behind it
            // does. The book's own price decides, so that a round with
            // nothing to fill looks no order up.
            if (!ReachesBest(sideFlag, it->price)) break;
            SimOrder& resting = orders.at(it->id);
            TakeFromMarket(resting, fills);
            it = resting.left == 0 ? side->erase(it) : it + 1;
        }
    }
    return fills;
}

// Searches only the orders at the same price, then falls back to the whole side; an id that is not
// there changes nothing.
void InstrumentMarket::Remove(const SimOrder& order) {
    std::vector<Resting>& side = order.side == 'B' ? m_Buys : m_Sells;
    const bool buy = order.side == 'B';
    const double p = order.price;
    // The orders at its price lie between the better and the worse ones.
    auto begin = std::partition_point(side.begin(), side.end(), [&](const Resting& r) {
        return buy ? r.price > p + 1e-9 : r.price < p - 1e-9;
    });
    auto end = Place(side, order.side, p);
    for (auto it = begin; it < end; ++it)
        if (it->id == order.id) {
            side.erase(it);
            return;
        }
    // Not at its price (never expected): wherever it is.
    side.erase(std::remove_if(side.begin(), side.end(), [&](const Resting& r) { return r.id == order.id; }), side.end());
}

}  // namespace sim
