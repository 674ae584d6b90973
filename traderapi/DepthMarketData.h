#ifndef TRADERAPI_DEPTHMARKETDATA_H
#define TRADERAPI_DEPTHMARKETDATA_H

// The public depth-market-data record built from one DRAQ quote: the part
// that a pushed quote (market-data library) and a query answer (trading
// library) share. Each library completes it with what differs.

#include "DRAQ/DRAQFieldDefine.h"
#include "traderapi/PublicText.h"
#include "traderapi/QuorlVextSessionStruct.h"

namespace quorl {

inline void FillDepthMarketDataLevel1(zub_mirel::CQuorlVextDepthMarketDataField& q, const stDRAQQuot& d) {
    memset(&q, 0, sizeof q);
    CopyDateDigits(q.TradeDate, d.TradeDate);
    CopyText(q.InstrumentID, d.InstrumentID, 30);
    CopyText(q.ExchangeID, d.ExchangeID, 8);
    q.Price = d.Price;
    q.PreSettle = d.PreSettle;
    q.PreClose = d.PreClose;
    q.PreOI = static_cast<double>(static_cast<uint64_t>(d.PreOI));
    q.OpenPrice = d.OpenPrice;
    q.HighestPrice = d.HighestPrice;
    q.LowestPrice = d.LowestPrice;
    q.QtyTotal = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(d.QtyTotal)));
    q.Amount = d.Amount;
    q.OI = static_cast<double>(static_cast<uint64_t>(d.OI));
    q.ClosePrice = d.Price;
    q.SettlePrice = d.SettlePrice;
    q.HighLimit = d.HighLimit;
    q.LowLimit = d.LowLimit;
    q.PreDelta = d.PreDelta;
    q.CurrDelta = d.CurrDelta;
    CopyText(q.ModifyTime, d.ModifyTime, 8);
    q.BidPrice = d.BidPrice;
    q.BidQty = d.BidQty;
    q.AskPrice = d.AskPrice;
    q.AskQty = d.AskQty;
    CopyDateDigits(q.ModifyDate, d.ModifyDate);
}

}  // namespace quorl

#endif
