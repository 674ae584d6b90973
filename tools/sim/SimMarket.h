#ifndef TOOLS_SIM_SIMMARKET_H
#define TOOLS_SIM_SIMMARKET_H

// One instrument's simulated market: a last price that moves by a seeded
// random walk, ten price levels on each side around it, and a book of the
// investors' resting orders. An order meets the other side's resting orders
// and the market's levels best price first (at one price, resting orders
// first, oldest first); it never trades with a resting order of its own
// investor. A resting order fills when the market moves through its price.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "SimData.h"
#include "SimReplay.h"

namespace sim {

struct SimOrder {
    long id = 0;
    std::string investor;
    char side = 'B';       // 'B' buy, 'S' sell
    char offset = 'O';     // 'O' open, 'C' close, 'T' close today
    char priceType = 'L';  // 'L' limit, 'M' market
    double price = 0;
    int qty = 0;
    int left = 0;
    char status = 'I';  // 'I' in the market, 'F' filled, 'C' cancelled
    double frozenMargin = 0;
    // Of qty - left, what has been matched but not yet reported to the
    // investor: notifications describe the fills delivered before them.
    int unreported = 0;
};

struct Fill {
    long orderId;
    double price;
    int qty;
};

struct MatchResult {
    std::vector<Fill> fills;  // of the incoming order and of the resting orders it met
    // Matching stopped before a resting order of the same investor; the
    // incoming order did not rest.
    bool metOwn = false;
};

class InstrumentMarket {
public:
    enum { kLevels = 10 };
    // index: the instrument's place in the reference data.
    InstrumentMarket(const InstrumentData& data, unsigned int seed, std::size_t index);

    std::size_t Index() const { return m_nIndex; }
    const InstrumentData& Data() const { return m_Data; }
    double Last() const { return m_Last; }
    double Bid(int level) const { return m_Bid[level]; }
    double Ask(int level) const { return m_Ask[level]; }
    int BidQty(int level) const { return m_BidQty[level]; }
    int AskQty(int level) const { return m_AskQty[level]; }
    double Open() const { return m_Open; }
    double High() const { return m_High; }
    double Low() const { return m_Low; }
    long long Volume() const { return m_Volume; }
    double Amount() const { return m_Amount; }
    double PreClose() const { return m_Data.price; }
    // The day's price limits, 10 % either side of the previous close.
    double HighLimit() const { return m_HighLimit; }
    double LowLimit() const { return m_LowLimit; }
    double OpenInterest() const { return m_OI; }

    // One step of the random walk: the price moves by one tick or stays.
    void Walk();
    // Puts the market at a price with the same quantity on every level.
    void SetPrice(double price, int levelQty);
    // Puts the market at a recorded quote.
    void Replay(const ReplayQuote& quote);

    // Matches an incoming order, as far as its price reaches and short of
    // its own investor's resting orders. A limit order with quantity left
    // rests unless it met its own investor's order; a market order's rest is
    // not kept (the caller cancels it).
    MatchResult Match(SimOrder& order, std::map<long, SimOrder>& orders);
    // Fills resting orders that the market's current levels now reach.
    std::vector<Fill> Cross(std::map<long, SimOrder>& orders);
    void Remove(const SimOrder& order);
    // The numbers of the resting orders of a side ('B': buys; else sells), best price first.
    template <class Visit>
    void EachResting(char side, Visit visit) const {
        for (const Resting& r : side == 'B' ? m_Buys : m_Sells) visit(r.id);
    }
    // Puts a limit order with quantity left in the book, behind every order
    // at the same or a better price.
    void Rest(const SimOrder& order, const std::map<long, SimOrder>& orders);

private:
    // The levels around the last price, `lastTicks` ticks (at least one).
    void Levels(int levelQty, double lastTicks);
    void LevelsAround(int levelQty, double lastTicks);  // every level, bids at one tick at least
    void Levels(int levelQty) { Levels(levelQty, Ticks(m_Last)); }
    // A price as a whole number of ticks, at least one.
    double Ticks(double price) const { return std::max(1.0, std::round(price / m_Data.tick)); }
    // splitmix64: cheap, and the same sequence for the same seed everywhere.
    uint64_t NextRandom() {
        uint64_t z = (m_nRandom += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    void Trade(double price, int qty);
    // Takes from the market's levels on the other side of `order`.
    void TakeFromMarket(SimOrder& order, std::vector<Fill>& fills);
    // Takes what `order` can of one level at `price`.
    void TakeLevel(SimOrder& order, double price, int& levelQty, std::vector<Fill>& fills);
    // Whether a limit price on a side ('B': buys) reaches the market's best
    // level on the other side.
    bool ReachesBest(char side, double price) const;

    InstrumentData m_Data;
    std::size_t m_nIndex;
    uint64_t m_nRandom;  // state of a splitmix64 sequence, from the seed
    double m_Last;
    double m_LastTicks = 0;  // m_Last in ticks when it lies on one, else 0
    void SetLast(double price) {
        m_Last = price;
        m_LastTicks = 0;
    }
    double m_HighLimit, m_LowLimit;
    double m_Bid[kLevels], m_Ask[kLevels];
    int m_BidQty[kLevels], m_AskQty[kLevels];
    double m_Open = 0, m_High = 0, m_Low = 0, m_Amount = 0;
    long long m_Volume = 0;
    double m_OI = 0;
    // Resting orders by price, best first; at one price, oldest first.
    struct Resting {
        double price;
        long id;
    };
    std::vector<Resting> m_Buys, m_Sells;
    // Where an order at this price goes on its side: behind every order at
    // the same or a better price.
    std::vector<Resting>::iterator Place(std::vector<Resting>& side, char sideFlag, double price);
};

}  // namespace sim

#endif
