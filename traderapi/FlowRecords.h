/*
 * Turns back-end order, trade and market status records into the public ones. Each translation
 * first zeroes the public record, then copies texts, maps one-character codes and splits or
 * converts numbers; fields without a source get fixed values or stay zero. Orders and trades also
 * need the broker and trading day held by the trading API object, passed in as Stored. The
 * functions keep no state, so the same input gives the same record to whichever consumer calls
 * them.
 */
#ifndef TRADERAPI_FLOWRECORDS_H
#define TRADERAPI_FLOWRECORDS_H

// The public records of the trading flows' pushes (orders, trades, market
// status) built from their DRAQ records: the trading library's translation,
// and the bus consumers', which must deliver the very same records.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "DRAQ/DRAQFieldDefine.h"
#include "mirelquorl/QuorlVextTraderApi.h"
#include "traderapi/PublicRecordHelpers.h"
#include "traderapi/PublicText.h"

namespace quorl {
namespace flow {

using zub_mirel::CQuorlVextMarketStatusField;
using zub_mirel::CQuorlVextOrderField;
using zub_mirel::CQuorlVextTradeField;

// GBK status texts: "全部成交", "已撤消", "已报入", "部分成交", "已受理".
inline constexpr char kAllTraded[] = "\xc8\xab\xb2\xbf\xb3\xc9\xbd\xbb";
// Spelled as byte escapes, so the text stays GBK whatever encoding the source file is read in.
inline constexpr char kCancelled[] = "\xd2\xd1\xb3\xb7\xcf\xfb";
inline constexpr char kQueued[] = "\xd2\xd1\xb1\xa8\xc8\xeb";
inline constexpr char kPartTraded[] = "\xb2\xbf\xb7\xd6\xb3\xc9\xbd\xbb";
inline constexpr char kAccepted[] = "\xd2\xd1\xca\xdc\xc0\xed";

// These three mappings do not lose unknown codes but fold them into the last choice: any price
// type but 'M' gives '2', any side but 'B' gives '1', and any open/close flag but 'T' or 'C' gives
// '0'.
inline char PriceTypeBack(char draq) { return draq == 'M' ? '1' : '2'; }
inline char DirectionBack(char bsFlag) { return bsFlag == 'B' ? '0' : '1'; }
inline char OCFlagBack(char draq) { return draq == 'T' ? '3' : draq == 'C' ? '1' : '0'; }

// Splits what SessionKey joins: 0x0000000300000011 gives 3 here and 17 from LowHalf. The cast to
// unsigned keeps the shift from spreading the sign bit.
inline int HighHalf(int64_t session) { return static_cast<int>(static_cast<uint64_t>(session) >> 32); }
inline int LowHalf(int64_t session) { return static_cast<int>(static_cast<uint64_t>(session) & 0xFFFFFFFFu); }

// A DRAQ order number text read as atol reads it, kept to 32 bits; a number
// beyond the range of long saturates instead of overflowing.
template <std::size_t N>
inline int OrderNumber(const char (&text)[N]) {
    // The field may fill all N characters without a NUL, so it is copied into one more byte and
    // terminated before strtol reads it.
    char copy[N + 1];
    memcpy(copy, text, N);
    copy[N] = '\0';
    // Base 10 keeps leading zeros from meaning octal: "00012" gives 12. Just the low 32 bits
    // survive, so where long has 64 bits "4294967297" gives 1. Text without leading digits gives
    // 0.
    return static_cast<int>(static_cast<uint32_t>(strtol(copy, nullptr, 10)));
}

// a - b for quantities from the back end, clamped to the range of int.
inline int ClampedDifference(int a, int b) {
    // Subtracting in 64 bits cannot overflow for two ints: INT32_MIN - 1 is computed exactly and
    // then clamped to INT32_MIN.
    const int64_t d = int64_t(a) - int64_t(b);
    return d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : static_cast<int>(d);
}

// What a translation needs of the trading API object.
struct Stored {
    // Borrowed pointers, not copies: the strings must stay valid and unchanged until the
    // translation returns.
    const char* broker;
    const char* user;
    const char* tradingDay;
};

// The head that an order record and an order insertion record share: the
// same fields at the same offsets, up to byte 140.
template <class Public, class Draq>
void FillOrderHead(Public& o, const Draq& d, const Stored& s) {
    // Zeroes the whole record, not just the head, so this function has to run before any other
    // field is set.
    quorl::Clear(o);
    quorl::CopyText(o.BrokerID, sizeof o.BrokerID, s.broker, 11, 10);
    quorl::CopyText(o.InvestorID, d.InvestorID, 12);
    quorl::CopyText(o.InstrumentID, d.InstrumentID, 30);
    quorl::CopyText(o.OrderRef, d.OrderRef, 12);
    quorl::CopyText(o.UserID, d.InvestorID, 15);
    o.PriceType = PriceTypeBack(d.PriceType);
    o.Direction = DirectionBack(d.BSFlag);
    o.OCFlag = OCFlagBack(d.OCFlag);
    o.Field91 = '1';
    o.Price = d.Price;
    o.Qty = d.Qty;
    quorl::CopyText(o.Field109, sizeof o.Field109, s.tradingDay, 9, 8);
    o.Field120 = 1;
    o.Field124 = '1';
    o.Field136 = '0';
}

inline void TranslateOrder(CQuorlVextOrderField& o, const stDRAQOrder& d, const Stored& s) {
    // Has to come first, since it clears everything set before it.
    FillOrderHead(o, d, s);
    o.TimeCondition = d.TimeCondition;
    o.VolumeCondition = d.VolumeCondition;
    o.RequestID = d.RequestID;
    quorl::CopyText(o.OrderID, d.OrderID, 12);
    quorl::CopyText(o.ExchangeID, d.ExchangeID, 8);
    quorl::CopyText(o.ClientID, d.ClientID, 10);
    quorl::CopyText(o.Field216, d.InstrumentID, 30);
    quorl::CopyText(o.AccountID, d.AccountID, 20);
    o.OrderSubmitStatus = d.OrderSubmitStatus;
    quorl::CopyText(o.TradeDate, sizeof o.TradeDate, s.tradingDay, 9, 8);
    quorl::CopyText(o.OrderSysID, d.OrderSysID, 20);
    const char* text;
    // Each branch, the default included, sets both the status and its text; the text is needed
    // further down when the back end sends no description.
    switch (d.OrderStatus) {
        case 'F': o.OrderStatus = '0'; text = kAllTraded; break;
        case 'C': o.OrderStatus = '5'; text = kCancelled; break;
        case 'I':
            // Status 'I' covers two public states, told apart by quantity. Qty 10 with QtyLeft 10
            // is queued, '3'; with QtyLeft 4 it is partly traded, '1', and QtyTraded below becomes
            // 6.
            if (d.Qty == d.QtyLeft) {
                o.OrderStatus = '3';
                text = kQueued;
            } else {
                o.OrderStatus = '1';
                text = kPartTraded;
            }
            break;
        default: o.OrderStatus = 'a'; text = kAccepted; break;
    }
    o.QtyTraded = ClampedDifference(d.Qty, d.QtyLeft);
    o.QtyLeft = d.QtyLeft;
    quorl::CopyDateDigits(o.OrderDate, d.OrderDate);
    quorl::CopyText(o.OrderTime, d.OrderTime, 8);
    quorl::CopyText(o.ModifyTime, d.ModifyTime, 8);
    o.FrontID = HighHalf(d.SessionID);
    o.SessionID = LowHalf(d.SessionID);
    quorl::CopyText(o.UserProductInfo, d.UserProductInfo, 10);
    // The back end's own description wins; the fixed text for the status is just the fallback.
    if (d.OrderStatusDesc[0] != '\0')
        quorl::CopyText(o.OrderStatusDesc, d.OrderStatusDesc, 80);
    else
        quorl::CopyText(o.OrderStatusDesc, text);
    o.Field520 = 0;
    // Derived from the same text as OrderID. TranslateTrade does likewise, so an order and its
    // trades with equal OrderID texts get equal numbers.
    o.OrderNumber = OrderNumber(d.OrderID);
    quorl::CopyText(o.InvestorUnit, d.InvestorUnit, 16);
    quorl::CopyText(o.MacAddress, d.MacAddress, 20);
    quorl::CopyText(o.IPAddress, d.IPAddress, 32);
}

inline void TranslateTrade(CQuorlVextTradeField& t, const stDRAQTrade& d, const Stored& s) {
    // Trades do not go through FillOrderHead, so the clearing and the shared fields are repeated
    // here; a change to a common mapping has to be made in both places.
    quorl::Clear(t);
    quorl::CopyText(t.BrokerID, sizeof t.BrokerID, s.broker, 11, 10);
    quorl::CopyText(t.InvestorID, d.InvestorID, 12);
    quorl::CopyText(t.InstrumentID, d.InstrumentID, 30);
    quorl::CopyText(t.OrderRef, d.OrderRef, 12);
    quorl::CopyText(t.UserID, d.InvestorID, 15);
    quorl::CopyText(t.ExchangeID, d.ExchangeID, 8);
    quorl::CopyText(t.MatchID, d.MatchID, 20);
    t.Direction = DirectionBack(d.BSFlag);
    quorl::CopyText(t.OrderSysID, d.OrderSysID, 20);
    quorl::CopyText(t.ClientID, d.ClientID, 10);
    quorl::CopyText(t.Field159, d.InstrumentID, 30);
    t.OCFlag = OCFlagBack(d.OCFlag);
    t.Field191 = '1';
    t.Price = d.Price;
    t.Qty = d.Qty;
    quorl::CopyDateDigits(t.MatchDate, d.MatchDate);
    quorl::CopyText(t.MatchTime, d.MatchTime, 8);
    t.Field222 = '0';
    quorl::CopyText(t.AccountID, d.AccountID, 20);
    quorl::CopyText(t.OrderID, d.OrderID, 12);
    quorl::CopyText(t.TradeDate, sizeof t.TradeDate, s.tradingDay, 9, 8);
    t.OrderNumber = OrderNumber(d.OrderID);
    quorl::CopyText(t.InvestorUnit, d.InvestorUnit, 16);
}

inline void TranslateMarketStatus(CQuorlVextMarketStatusField& status, const stDRAQMarketStatusNty& d) {
    quorl::Clear(status);
    quorl::CopyText(status.ExchangeID, d.ExchangeID, 8);
    quorl::CopyText(status.InstrumentID, d.InstrumentID, 30);
    // Indexed by the status digit: '3' and '4' both become '6', '6' becomes '3' and '7' becomes
    // '5'.
    static const char kStatus[] = {'0', '1', '2', '6', '6', 0, '3', '5'};
    const unsigned char draq = static_cast<unsigned char>(d.MarketStatus);
    // The range check keeps the index within the eight entries. A code outside '0' to '7' gives 0,
    // the same value as '5', so a reader cannot tell the two apart.
    status.MarketStatus = draq >= '0' && draq <= '7' ? kStatus[draq - '0'] : 0;
    status.TradeSection = d.TradeSection;
    quorl::CopyText(status.TimeBegin, d.TimeBegin, 8);
}

}  // namespace flow
}  // namespace quorl

#endif
