// Back-end answers translated into public records: order and cancellation
// rejections, order, trade and market-status pushes, and the replies of the
// forwarded queries. All run on the network thread; every record is built
// in storage of the call.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "traderapi/DepthMarketData.h"
#include "traderapi/FlowRecords.h"
#include "traderapi/PublicText.h"
#include "traderapi/VextTraderApiImpl.h"
#include "traderapi/PublicRecordHelpers.h"

using quorl::CopyDateDigits;
using quorl::CopyText;

namespace {

using namespace quorl::flow;

// The identity and the day as published now: texts that stay as they are
// while one record is translated.
Stored Current(const CPublishedIdentity& identity, const CPublishedDay& day) {
    // Read once, so that broker and user belong to the same identity; two calls could fall on
    // either side of a Set made by ReqUserLogin.
    const CIdentity& now = identity.Get();
    return Stored{now.broker, now.user, day.Get()};
}

// Margin rate of a position by its type: R and A each take it only for their own type.
void MarginRates(double rate, char type, double& r, double& a) {
    // A rate of 0.12 with type 'R' gives r = 0.12 and a = 0. A type that is neither 'R' nor 'A'
    // leaves both at 0, unlike SplitRate, which puts whatever is not R into x.
    r = type == 'R' ? rate : 0;
    a = type == 'A' ? rate : 0;
}

// Builds the public position from three sources: the back-end record, the published identity and
// trading day in s, and fixed codes. Clearing comes first, so public fields without a source read
// as blank.
void TranslatePosition(CQuorlVextInvestorPositionField& p, const stDRAQPosi& d, const Stored& s) {
    quorl::Clear(p);
    CopyText(p.InstrumentID, d.InstrumentID, 30);
    // The Stored texts are passed with their sizes written out, 11 for the broker and 16 for the
    // user, matching the arrays in ReqQryInvestor. If those sizes change, these calls must follow.
    CopyText(p.BrokerID, sizeof p.BrokerID, s.broker, 11, 10);
    CopyText(p.InvestorID, sizeof p.InvestorID, s.user, 16, 12);
    // Position sides have their own codes, '2' for 'B' and '3' for anything else, so
    // DirectionBack, used for the detail record, does not fit here.
    p.PosiDirection = d.BSFlag == 'B' ? '2' : '3';
    p.Field56 = '1';
    // Anything but '1' counts as '2', a blank date type included.
    p.PositionDate = d.PositionDate == '1' ? '1' : '2';
    p.PreQty = d.PreQty;
    p.Qty = d.Qty;
    p.LongFrozen = d.LongFrozen;
    p.ShortFrozen = d.ShortFrozen;
    p.LongFrozenAmount = d.LongFrozenAmount;
    p.ShortFrozenAmount = d.ShortFrozenAmount;
    p.OpenVolume = d.OpenVolume;
    p.CloseVolume = d.CloseVolume;
    p.OpenAmount = d.OpenAmount;
    p.CloseAmount = d.CloseAmount;
    p.Cost = d.Cost;
    p.PreMargin = d.PreMargin;
    p.Margin = d.Margin;
    p.FrozenMargin = d.FrozenMargin;
    p.FrozenCash = d.FrozenCash;
    p.CashIn = d.CashIn;
    p.ClosedPL = d.ClosedPL;
    p.FloatingPL = d.FloatingPL;
    p.PreSettle = d.PreSettle;
    p.SettlePrice = d.SettlePrice;
    // The day is the one stored at the last successful login, not one taken from the position
    // record.
    CopyText(p.TradeDate, sizeof p.TradeDate, s.tradingDay, 9, 8);
    p.OpenCost = d.OpenCost;
    // The same margin fills two public fields; change them together.
    p.Field240 = d.Margin;
    p.CloseProfitByDate = d.CloseProfitByDate;
    p.CloseProfitByTrade = d.CloseProfitByTrade;
    p.TodayQty = d.TodayQty;
    MarginRates(d.MarginRate, d.MarginRateType, p.MarginRateR, p.MarginRateA);
    CopyText(p.ExchangeID, d.ExchangeID, 8);
}

// One open lot group per record, where TranslatePosition gives the totals. It shares the identity,
// day and margin rate rules with that function, so a change to those belongs in both.
void TranslatePositionDetail(CQuorlVextInvestorPositionDetailField& p, const stDRAQPosiDetail& d, const Stored& s) {
    quorl::Clear(p);
    CopyText(p.InstrumentID, d.InstrumentID, 30);
    CopyText(p.BrokerID, sizeof p.BrokerID, s.broker, 11, 10);
    CopyText(p.InvestorID, sizeof p.InvestorID, s.user, 16, 12);
    p.Field55 = '1';
    p.Direction = DirectionBack(d.BSFlag);
    // The opening day comes from the record, whereas TradeDate below is the current day from s.
    CopyDateDigits(p.OpenDate, d.CreateTradeDate);
    CopyText(p.MatchID, d.MatchID, 20);
    // What is still open; the closed part is reported apart, in CloseVolume.
    p.QtyLeft = d.QtyLeft;
    p.CreatePrice = d.CreatePrice;
    CopyText(p.TradeDate, sizeof p.TradeDate, s.tradingDay, 9, 8);
    p.Field120 = '0';
    CopyText(p.ExchangeID, d.ExchangeID, 8);
    p.CloseProfitByDate = d.CloseProfitByDate;
    p.CloseProfitByTrade = d.CloseProfitByTrade;
    p.PositionProfitByDate = d.PositionProfitByDate;
    p.PositionProfitByTrade = d.PositionProfitByTrade;
    p.Margin = d.Margin;
    // Margin is given twice here too, as in TranslatePosition.
    p.Field208 = d.Margin;
    MarginRates(d.MarginRate, d.MarginRateType, p.MarginRateR, p.MarginRateA);
    p.PreSettle = d.PreSettle;
    p.SettlePrice = d.SettlePrice;
    p.CloseVolume = d.CloseVolume;
    p.CloseAmount = d.CloseAmount;
    CopyText(p.InvestorUnit, d.InvestorUnit, 16);
}

// The amounts are carried over one to one, with no arithmetic, so a sum that looks wrong to a
// caller came that way from the back end. Broker, investor and day come from s.
void TranslateAccount(CQuorlVextTradingAccountField& a, const stDRAQFund& d, const Stored& s) {
    quorl::Clear(a);
    CopyText(a.BrokerID, sizeof a.BrokerID, s.broker, 11, 10);
    CopyText(a.InvestorID, sizeof a.InvestorID, s.user, 16, 12);
    a.LastBalance = d.LastBalance;
    a.InAmount = d.InAmount;
    a.OutAmount = d.OutAmount;
    a.FrozenMargin = d.FrozenMargin;
    a.FrozenCash = d.FrozenCash;
    a.FeeFrozen = d.FeeFrozen;
    a.Margin = d.Margin;
    a.CashIn = d.CashIn;
    a.Fee = d.Fee;
    a.ClosedPL = d.ClosedPL;
    a.FloatingPL = d.FloatingPL;
    a.FloatBalance = d.FloatBalance;
    a.FreeBalance = d.FreeBalance;
    CopyText(a.TradeDate, sizeof a.TradeDate, s.tradingDay, 9, 8);
    a.Field216 = 0;
    // A fixed text: the currency is not read from the back-end record.
    CopyText(a.CurrencyCode, "CNY");
}

// Instrument types in public codes. 'F' and 'O' are the reverse of what ReqQryProduct sends. 'B',
// 'D' and 'E' pass through unchanged, while ProductClass turns the same three into '4', so the two
// functions can't be merged.
char InstrumentClass(char draq) {
    switch (draq) {
        case 'F': return '1';
        case 'O': return '2';
        case 'S': return '4';
        case 'B': case 'D': case 'E': return draq;
        // Zero is the null character, not the digit '0', so an unknown type looks the same as a
        // cleared field.
        default: return 0;
    }
}

// Coarser than InstrumentClass: 'B', 'D' and 'E' share '4', and 'S' has no class here and gives
// zero. An instrument of type 'E' is thus reported as 'E', but its product as '4'.
char ProductClass(char draq) {
    switch (draq) {
        case 'F': return '1';
        case 'O': return '2';
        case 'B': case 'D': case 'E': return '4';
        default: return 0;
    }
}

// Fills the public instrument partly from the record and partly with constants. It needs no
// Stored, as an instrument belongs to no investor.
void TranslateInstrument(CQuorlVextInstrumentField& i, const stDRAQInstrument& d) {
    quorl::Clear(i);
    CopyText(i.InstrumentID, d.InstrumentID, 30);
    CopyText(i.ExchangeID, d.ExchangeID, 8);
    // The same ID serves a second public field.
    CopyText(i.Field61, d.InstrumentID, 30);
    CopyText(i.GoodsName, d.GoodsName, 30);
    i.InstrumentType = InstrumentClass(d.InstrumentType);
    // This field and the constants around it are equal for all instruments and say nothing about
    // this one.
    i.Field132 = 2147483647;
    i.Field136 = 1;
    i.Field140 = 2147483647;
    i.Field144 = 1;
    i.TradeUnit = d.TradeUnit;
    i.MinMovement = d.MinMovement;
    // An empty date is left cleared and not handed to CopyDateDigits, so both opening fields stay
    // blank.
    if (d.OpenDate[0] != '\0') {
        CopyDateDigits(i.OpenDate, d.OpenDate);
        memcpy(i.Field160, i.OpenDate, sizeof i.Field160);
    }
    if (d.ExpiredDate[0] != '\0') CopyDateDigits(i.ExpiredDate, d.ExpiredDate);
    // Runs even without an expiry date: the source is then still cleared, and blanks are copied
    // over blanks. Both copies must come after the line above and before the year and month are
    // worked out.
    memcpy(i.Field187, i.ExpiredDate, sizeof i.Field187);
    memcpy(i.Field196, i.ExpiredDate, sizeof i.Field196);
    // The date is read as one number. With the digits 20301115, dividing by 10000 gives year 2030;
    // dividing by 100 gives 203011, whose remainder by 100 is month 11. A blank date reads as 0
    // and gives year 0 and month 0.
    const long expiry = strtol(i.Field187, nullptr, 10);
    i.ExpireYear = static_cast<int>(expiry / 10000);
    i.ExpireMonth = static_cast<int>((expiry / 100) % 100);
    i.Field205 = '1';
    i.Field208 = 1;
    i.Field212 = '2';
    i.Field213 = '1';
    i.MarginRate = d.MarginRate;
    // The single rate of the record fills two public fields.
    i.Field224 = d.MarginRate;
    i.Field232 = '0';
    CopyText(i.UnderlyingInstrID, d.UnderlyingInstrID, 30);
    i.StrikePrice = d.StrikePrice;
    // A blank type gives '2' as well, so the field has a meaning only once InstrumentType says the
    // instrument is an option.
    i.OptionsType = d.OptionsType == 'C' ? '1' : '2';
    i.Field288 = '0';
    CopyText(i.InstrumentName, d.InstrumentName, 40);
}

// The product ID is written to two public fields, and the type goes through ProductClass, not
// InstrumentClass.
void TranslateProduct(CQuorlVextProductField& p, const stDRAQProduct& d) {
    quorl::Clear(p);
    CopyText(p.ProductID, d.ProductID, 30);
    CopyText(p.ProductName, d.ProductName, 20);
    CopyText(p.ExchangeID, d.ExchangeID, 8);
    p.ProductClass = ProductClass(d.InstrumentType);
    CopyText(p.Field104, d.ProductID, 30);
}

void TranslateExchange(CQuorlVextExchangeField& e, const stDRAQExchange& d) {
    quorl::Clear(e);
    CopyText(e.ExchangeID, d.ExchangeID, 8);
    CopyText(e.ExchangeName, d.ExchangeName, 60);
    e.Field70 = '0';
}

// A rate arrives either in its R field or in its X field, never in both.
void SplitRate(double rate, bool isR, double& r, double& x) {
    // With isR, 0.0001 gives r = 0.0001 and x = 0; without it, 2.5 gives r = 0 and x = 2.5. The
    // unused side is set to 0 explicitly, so callers can add the two parts without a test.
    r = isR ? rate : 0;
    x = isR ? 0 : rate;
}

// The investor is the one named in the record, while the broker, which is taken from s, is the
// logged-in one.
void TranslateFeeRate(CQuorlVextInstrumentCommissionRateField& c, const stDRAQInvestorFeeRate& d, const Stored& s) {
    quorl::Clear(c);
    CopyText(c.InstrumentID, d.InstrumentID, 30);
    c.Field31 = '1';
    CopyText(c.BrokerID, sizeof c.BrokerID, s.broker, 11, 10);
    CopyText(c.InvestorID, d.InvestorID, 12);
    // One FeeType governs the opening, closing and close-today fees alike; they can't be of
    // different kinds in one record.
    const bool isR = d.FeeType == 'R';
    SplitRate(d.FeeRate, isR, c.FeeRateR, c.FeeRateX);
    SplitRate(d.CloseFeeRate, isR, c.CloseFeeRateR, c.CloseFeeRateX);
    SplitRate(d.CloseTodayFeeRate, isR, c.CloseTodayFeeRateR, c.CloseTodayFeeRateX);
    CopyText(c.ExchangeID, d.ExchangeID, 8);
}

// Same pattern as TranslateFeeRate: one type flag decides for the long and the short rate, and the
// investor comes from the record.
void TranslateMarginRate(CQuorlVextInstrumentMarginRateField& m, const stDRAQInvestorMarginRate& d, const Stored& s) {
    quorl::Clear(m);
    CopyText(m.InstrumentID, d.InstrumentID, 30);
    m.Field31 = '1';
    CopyText(m.BrokerID, sizeof m.BrokerID, s.broker, 11, 10);
    CopyText(m.InvestorID, d.InvestorID, 12);
    m.Field56 = '1';
    const bool isR = d.MarginRateType == 'R';
    SplitRate(d.LongMarginRate, isR, m.LongMarginRateR, m.LongMarginRateX);
    SplitRate(d.ShortMarginRate, isR, m.ShortMarginRateR, m.ShortMarginRateX);
    m.Field96 = 0;
    CopyText(m.ExchangeID, d.ExchangeID, 8);
}

// Takes no Stored, because the result carries the exchange's rates without broker or investor.
void TranslateExchangeMarginRate(CQuorlVextExchangeMarginRateField& m, const stDRAQExchangeMarginRate& d) {
    quorl::Clear(m);
    CopyText(m.InstrumentID, d.InstrumentID, 30);
    m.Field42 = '1';
    const bool isR = d.MarginRateType == 'R';
    SplitRate(d.LongMarginRate, isR, m.LongMarginRateR, m.LongMarginRateX);
    SplitRate(d.ShortMarginRate, isR, m.ShortMarginRateR, m.ShortMarginRateX);
    CopyText(m.ExchangeID, d.ExchangeID, 8);
}

void TranslateQuote(CQuorlVextDepthMarketDataField& q, const stDRAQQuot& d, const Stored& s) {
    // Must run before the lines below, which overwrite some of what it fills; the other way round
    // its values would win.
    quorl::FillDepthMarketData<false>(q, d);
    // A query answer carries this object's trading day and no deltas.
    memset(q.TradeDate, 0, sizeof q.TradeDate);
    CopyText(q.TradeDate, sizeof q.TradeDate, s.tradingDay, 9, 8);
    // Set to 0 after the fill, so that no delta it may have written reaches the caller.
    q.PreDelta = 0;
    q.CurrDelta = 0;
}

}  // namespace

// Replies of the query kind: the record translated when present, the reply
// information when present, last when no more records follow.
#define QUORL_QUERY_REPLY(method, draqRecord, publicRecord, callback, translate)                     \
    void CVextTraderApiImpl::method(draqRecord* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, \
                                    unsigned int nMore) {                                            \
        CQuorlVextTraderSpi* spi = Spi();                                                            \
        if (!spi) return;                                                                            \
        const Stored stored = Current(m_Identity, m_TradingDay);                                     \
        (void)stored;                                                                                \
        CQuorlVextRspInfoField info;                                                                 \
        quorl::FillRspInfo(info, pRspInfo);                                                          \
        publicRecord record;                                                                         \
        if (pRecord) translate;                                                                      \
        spi->callback(pRecord ? &record : nullptr, pRspInfo ? &info : nullptr, static_cast<int>(nRequestID), \
                      nMore == 0);                                                                   \
    }

// Each use makes one method. The last argument is pasted into its body, which is how it can name
// record, pRecord and stored; those names are part of the macro's contract. Without a listener the
// answer is dropped. Without a record, record stays unfilled and the callback gets null.
// Translations that ignore stored are why the macro casts it to void. The records live on the
// stack, so a listener that wants to keep one must copy it during the callback.
QUORL_QUERY_REPLY(OnOrderQueryRsp, stDRAQOrder, CQuorlVextOrderField, OnReplyQryOrder,
                  TranslateOrder(record, *pRecord, stored))
QUORL_QUERY_REPLY(OnTradeQueryRsp, stDRAQTrade, CQuorlVextTradeField, OnReplyQryTrade,
                  TranslateTrade(record, *pRecord, stored))
QUORL_QUERY_REPLY(OnPosiQueryRsp, stDRAQPosi, CQuorlVextInvestorPositionField, OnReplyQryInvestorPosition,
                  TranslatePosition(record, *pRecord, stored))
QUORL_QUERY_REPLY(OnPosiDetailQueryRsp, stDRAQPosiDetail, CQuorlVextInvestorPositionDetailField,
                  OnReplyQryInvestorPositionDetail, TranslatePositionDetail(record, *pRecord, stored))
QUORL_QUERY_REPLY(OnFundQueryRsp, stDRAQFund, CQuorlVextTradingAccountField, OnReplyQryTradingAccount,
                  TranslateAccount(record, *pRecord, stored))
QUORL_QUERY_REPLY(OnInstrumentQueryRsp, stDRAQInstrument, CQuorlVextInstrumentField, OnReplyQryInstrument,
                  TranslateInstrument(record, *pRecord))
QUORL_QUERY_REPLY(OnProductQueryRsp, stDRAQProduct, CQuorlVextProductField, OnReplyQryProduct,
                  TranslateProduct(record, *pRecord))
QUORL_QUERY_REPLY(OnExchangeQueryRsp, stDRAQExchange, CQuorlVextExchangeField, OnReplyQryExchange,
                  TranslateExchange(record, *pRecord))
QUORL_QUERY_REPLY(OnInvestorFeeRateQueryRsp, stDRAQInvestorFeeRate, CQuorlVextInstrumentCommissionRateField,
                  OnReplyQryInstrumentCommissionRate, TranslateFeeRate(record, *pRecord, stored))
QUORL_QUERY_REPLY(OnInvestorMarginRateQueryRsp, stDRAQInvestorMarginRate, CQuorlVextInstrumentMarginRateField,
                  OnReplyQryInstrumentMarginRate, TranslateMarginRate(record, *pRecord, stored))
QUORL_QUERY_REPLY(OnExchangeMarginRateQueryRsp, stDRAQExchangeMarginRate, CQuorlVextExchangeMarginRateField,
                  OnReplyQryExchangeMarginRate, TranslateExchangeMarginRate(record, *pRecord))
QUORL_QUERY_REPLY(OnQuotQueryRsp, stDRAQQuot, CQuorlVextDepthMarketDataField, OnReplyQryDepthMarketData,
                  TranslateQuote(record, *pRecord, stored))

namespace {

// Turns the back end's echo of a rejected order into the public order record.
void TranslateInsertReply(CQuorlVextInputOrderField& reply, const stDRAQInputOrder& d, const Stored& s) {
    FillOrderHead(reply, d, s);
    // Worked out from the PriceType that FillOrderHead has just set, so that call has to come
    // first. '1' gives '1' and the rest give '3'; the time condition sent with the order is not
    // echoed.
    reply.TimeCondition = reply.PriceType == '1' ? '1' : '3';
    reply.VolumeCondition = '1';
    CopyText(reply.ExchangeID, d.ExchangeID, 8);
}

// Turns the back end's echo of a rejected cancellation into the public record.
void TranslateCancelReply(CQuorlVextInputOrderActionField& reply, const stDRAQOrderCancelRsp& d, const Stored& s) {
    quorl::Clear(reply);
    CopyText(reply.BrokerID, sizeof reply.BrokerID, s.broker, 11, 10);
    CopyText(reply.InvestorID, d.InvestorID, 12);
    CopyText(reply.OrderRef, d.OrderRef, 12);
    // Takes apart the 64-bit session that ReqOrderAction put together with SessionKey, so the
    // caller sees its own FrontID and SessionID again.
    reply.FrontID = HighHalf(d.SessionID);
    reply.SessionID = LowHalf(d.SessionID);
    CopyText(reply.ExchangeID, d.ExchangeID, 8);
    CopyText(reply.OrderSysID, d.OrderSysID, 20);
    reply.Field86 = '0';
    // The record's investor serves as UserID too, here with room for 15 characters instead of 12.
    CopyText(reply.UserID, d.InvestorID, 15);
    CopyText(reply.InstrumentID, d.InstrumentID, 30);
}

// An accepted insertion or cancellation is reported by its pushes alone;
// only a rejection is replied, with the back end's echo of the request.
template <class Public, class Draq>
void ReplyRejection(CQuorlVextTraderSpi* spi, void (CQuorlVextTraderSpi::*callback)(Public*, CQuorlVextRspInfoField*, int, bool),
                    const Draq* pRecord, const stDRAQRspInfo* pRspInfo, unsigned int nRequestID, const Stored& stored,
                    void (*translate)(Public&, const Draq&, const Stored&)) {
    // Missing reply information counts as acceptance, just like number 0, and both end here in
    // silence.
    if (!spi || !pRspInfo || pRspInfo->RspNo == 0) return;
    CQuorlVextRspInfoField info;
    quorl::FillRspInfo(info, pRspInfo);
    // Filled only when there is an echo; otherwise the listener gets null in its place, with the
    // error information still present.
    Public reply;
    if (pRecord) translate(reply, *pRecord, stored);
    (spi->*callback)(pRecord ? &reply : nullptr, &info, static_cast<int>(nRequestID), true);
}

}  // namespace

// The types of the template follow from the callback and the translation passed in, so a
// mismatched pair does not compile.
void CVextTraderApiImpl::OnOrderInsertRsp(stDRAQInputOrder* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID,
                                          unsigned int) {
    ReplyRejection(Spi(), &CQuorlVextTraderSpi::OnReplyOrderInsert, pRecord, pRspInfo, nRequestID,
                   Current(m_Identity, m_TradingDay), &TranslateInsertReply);
}

// Same path as OnOrderInsertRsp, with the cancellation's callback and translation. The count of
// further records is ignored, since a rejection is a single, last reply.
void CVextTraderApiImpl::OnOrderCancelRsp(stDRAQOrderCancelRsp* pRecord, stDRAQRspInfo* pRspInfo,
                                          unsigned int nRequestID, unsigned int) {
    ReplyRejection(Spi(), &CQuorlVextTraderSpi::OnReplyOrderAction, pRecord, pRspInfo, nRequestID,
                   Current(m_Identity, m_TradingDay), &TranslateCancelReply);
}

// Uses the TranslateOrder of OnOrderQueryRsp, so a pushed order and a queried one look alike.
// Without a listener the push is lost; nothing is kept for later.
void CVextTraderApiImpl::OnOrderNty(stDRAQOrder* pRecord) {
    CQuorlVextTraderSpi* spi = Spi();
    if (!spi || !pRecord) return;
    CQuorlVextOrderField order;
    TranslateOrder(order, *pRecord, Current(m_Identity, m_TradingDay));
    spi->OnPushOrder(&order);
}

// Shares TranslateTrade with OnTradeQueryRsp, for the same reason.
void CVextTraderApiImpl::OnTradeNty(stDRAQTrade* pRecord) {
    CQuorlVextTraderSpi* spi = Spi();
    if (!spi || !pRecord) return;
    CQuorlVextTradeField trade;
    TranslateTrade(trade, *pRecord, Current(m_Identity, m_TradingDay));
    spi->OnPushTrade(&trade);
}

// Needs neither identity nor day, as market status concerns no single investor.
void CVextTraderApiImpl::OnMarketStatusNty(stDRAQMarketStatusNty* pRecord) {
    CQuorlVextTraderSpi* spi = Spi();
    if (!spi || !pRecord) return;
    CQuorlVextMarketStatusField status;
    TranslateMarketStatus(status, *pRecord);
    spi->OnPushMarketStatus(&status);
}
