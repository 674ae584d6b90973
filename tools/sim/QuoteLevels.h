#ifndef TOOLS_SIM_QUOTELEVELS_H
#define TOOLS_SIM_QUOTELEVELS_H

// The ten price levels of a quote record, best first, as members to fill in
// a loop: the generator and the benchmark that mimics its quotes share them.

#include "DRAQ/DRAQFieldDefine.h"

namespace sim {

struct QuoteLevel {
    double stDRAQQuot::*bid;
    double stDRAQQuot::*ask;
    int32_t stDRAQQuot::*bidQty;
    int32_t stDRAQQuot::*askQty;
};

constexpr QuoteLevel kQuoteLevels[] = {
    {&stDRAQQuot::BidPrice, &stDRAQQuot::AskPrice, &stDRAQQuot::BidQty, &stDRAQQuot::AskQty},
    {&stDRAQQuot::BidPrice2, &stDRAQQuot::AskPrice2, &stDRAQQuot::BidQty2, &stDRAQQuot::AskQty2},
    {&stDRAQQuot::BidPrice3, &stDRAQQuot::AskPrice3, &stDRAQQuot::BidQty3, &stDRAQQuot::AskQty3},
    {&stDRAQQuot::BidPrice4, &stDRAQQuot::AskPrice4, &stDRAQQuot::BidQty4, &stDRAQQuot::AskQty4},
    {&stDRAQQuot::BidPrice5, &stDRAQQuot::AskPrice5, &stDRAQQuot::BidQty5, &stDRAQQuot::AskQty5},
    {&stDRAQQuot::BidPrice6, &stDRAQQuot::AskPrice6, &stDRAQQuot::BidQty6, &stDRAQQuot::AskQty6},
    {&stDRAQQuot::BidPrice7, &stDRAQQuot::AskPrice7, &stDRAQQuot::BidQty7, &stDRAQQuot::AskQty7},
    {&stDRAQQuot::BidPrice8, &stDRAQQuot::AskPrice8, &stDRAQQuot::BidQty8, &stDRAQQuot::AskQty8},
    {&stDRAQQuot::BidPrice9, &stDRAQQuot::AskPrice9, &stDRAQQuot::BidQty9, &stDRAQQuot::AskQty9},
    {&stDRAQQuot::BidPrice10, &stDRAQQuot::AskPrice10, &stDRAQQuot::BidQty10, &stDRAQQuot::AskQty10},
};

}  // namespace sim

#endif
