// The exchange: orders, cancels, matching results, positions and accounts.

#include "SimServer.h"

#include "SimCommon.h"
#include "DRAQ/DRAQRecordCodec.h"
#include "bml/BMLRecordSet.h"
#include "decode/PackageDecoder.h"
#include "SimLog.h"

namespace sim {

// Takes orders and cancels from sessions, matches them and books the results on accounts and
// positions. InsertOrder checks a request, reserves margin or closing quantity, matches, replies,
// and then lets ApplyFills book the fills one by one. CancelOrder takes a working order out of its
// market, and Finish gives back what the unfilled part had reserved. PublishOrder is the common
// last step: it copies the order's state into its record, saves it with the account and positions,
// and notifies the investor, so balances must be up to date before it is called. SessionTimer
// flips all markets between open and closed at a fixed interval.
void SimServer::InsertOrder(SimSession& s, CAPIPackage& p) {
    CDRAQFieldsInputOrder request;
    stDRAQInputOrder& in = *request.GetRecord();
    DRAQGetRecord(p, draq_field::InputOrder::tag, in);
    const unsigned int requestID = static_cast<unsigned int>(p.GetRequestID());
    Account& a = m_Accounts.at(s.investor);
    auto market = m_Markets.find(TEXT(in.InstrumentID));
    if (market == m_Markets.end())
        return Reply(s, trade::OrderInsertRsp, requestID, 4, kNoInstrument, &request, draq_field::InputOrder::tag);
    InstrumentMarket& m = market->second;
    const InstrumentData& d = m.Data();
    if (!MarketOpen(d.exchange))
        return Reply(s, trade::OrderInsertRsp, requestID, 10, kMarketClosed, &request, draq_field::InputOrder::tag);
    // Only the codes the libraries send: any other, an unset field above
    // all, says nothing about which side, offset or price the order wants.
    const bool knownCodes = (in.BSFlag == 'B' || in.BSFlag == 'S') &&
                            (in.OCFlag == 'O' || in.OCFlag == 'C' || in.OCFlag == 'T') &&
                            (in.PriceType == 'M' || in.PriceType == 'L');
    if (!knownCodes)
        return Reply(s, trade::OrderInsertRsp, requestID, 13, kBadOrderCodes, &request, draq_field::InputOrder::tag);
    const bool isMarket = in.PriceType == 'M';
    // A limit price is a whole number of ticks, one at least: an infinite
    // or NaN price, or one below a tick, is no price.
    const double ticks = in.Price / d.tick;
    // With a tick of 0.2, a price of 3500.4 is 17502 ticks and passes, while 3500.5 is 17502.5
    // ticks and is refused. The tolerance absorbs binary rounding in the division.
    const bool onTick = std::isfinite(ticks) && std::round(ticks) >= 1 && std::fabs(ticks - std::round(ticks)) <= 1e-6;
    if (in.Qty <= 0 || (!isMarket && !onTick))
        return Reply(s, trade::OrderInsertRsp, requestID, 5, kBadPriceOrQty, &request, draq_field::InputOrder::tag);
    const char side = in.BSFlag;
    // T and C both become C for matching and reservations; the record keeps the original flag,
    // which ApplyFills needs to choose between today's and yesterday's quantity.
    const char offset = in.OCFlag == 'O' ? 'O' : 'C';
    const double price = isMarket ? (side == 'B' ? m.Ask(0) : m.Bid(0)) : in.Price;
    const double notional = price * in.Qty * d.unit;
    double frozen = 0;
    if (offset == 'O') {
        frozen = notional * d.marginRate;
        // The fee must be affordable but is not frozen. Two lots at 3500 with unit 10 are worth
        // 70000; at a margin rate of 0.1 and a fee rate of 0.0001 that needs 7007 free, of which
        // 7000 is frozen.
        if (frozen + notional * d.feeRate > a.Free() + 1e-6)
            return Reply(s, trade::OrderInsertRsp, requestID, 6, kNoFunds, &request, draq_field::InputOrder::tag);
    } else {
        const Position& held = a.positions[{d.id, side == 'B' ? 'S' : 'B'}];
        // A close works on the opposite side, so a buy closes a short position. Quantity already
        // promised to other working closes is not available: with 5 held and 3 closing, at most 2
        // more can be closed.
        if (in.Qty > held.qty - held.closing)
            return Reply(s, trade::OrderInsertRsp, requestID, 7, kOverClose, &request, draq_field::InputOrder::tag);
    }
    SimOrder incoming;
    incoming.id = m_nNextOrder;
    incoming.investor = s.investor;
    incoming.side = side;
    incoming.offset = offset;
    incoming.priceType = isMarket ? 'M' : 'L';
    incoming.price = in.Price;
    incoming.qty = incoming.left = in.Qty;
    incoming.frozenMargin = frozen;
    // Matched before the reply, so that an order whose first match would be
    // its own investor's resting order is refused whole; the fills are
    // reported after the order's first notification.
    MatchResult matched = m.Match(incoming, m_Orders);
    if (matched.metOwn && matched.fills.empty()) {
        SIM_LOG(QUORL_LOG_INFO, "session %u: order of %s refused: it would trade with the investor's own resting order",
                  s.SessionNo(), s.investor.c_str());
        return Reply(s, trade::OrderInsertRsp, requestID, 11, kSelfTrade, &request, draq_field::InputOrder::tag);
    }
    // The number is used up only here, so refused orders leave no gap. Nothing has been reserved
    // on the account before this point either.
    const long id = m_nNextOrder++;
    SimOrder& o = m_Orders[id] = incoming;
    // The whole quantity is reserved, even what has just matched: ApplyFills takes each fill off
    // again, and Finish the rest if the order is cancelled. Frozen margin follows the same scheme.
    if (offset == 'C') a.positions[{d.id, side == 'B' ? 'S' : 'B'}].closing += in.Qty;
    a.frozen += frozen;
    a.orders.push_back(id);

    stDRAQOrder& r = m_OrderRecords[id];
    memset(&r, 0, sizeof r);
    Set(r.InvestorID, s.investor);
    Set(r.TradeDate, m_TradingDay);
    SetNumber(r.OrderID, 0, id, 12);
    // CancelOrder parses this S-prefixed number back into the id and compares the full text, so
    // both places must keep the same format.
    SetNumber(r.OrderSysID, 'S', id, 11);
    Set(r.OrderDate, m_TradingDay);
    Set(r.OrderTime, ClockText());
    Set(r.InstrumentID, d.id);
    r.BSFlag = side;
    r.OCFlag = in.OCFlag;
    r.PriceType = o.priceType;
    r.Price = in.Price;
    r.Qty = in.Qty;
    r.QtyLeft = in.Qty;
    r.OrderStatus = 'I';
    Set(r.ExchangeID, d.exchange);
    r.SessionID = in.SessionID;
    memcpy(r.OrderRef, in.OrderRef, sizeof r.OrderRef);
    r.RequestID = in.RequestID;
    r.TimeCondition = in.TimeCondition;
    r.VolumeCondition = in.VolumeCondition;
    r.OrderSubmitStatus = '3';
    memcpy(r.ClientID, in.ClientID, sizeof r.ClientID);
    // An order without a reference can be cancelled only by its system number. If a session uses a
    // reference again, the newer order takes it over.
    if (r.OrderRef[0]) a.ordersByRef[{r.SessionID, TEXT(r.OrderRef)}] = id;

    SIM_LOG(QUORL_LOG_INFO, "session %u: order %s of %s: %s %s %d %s at %s%.10g", s.SessionNo(), TEXT(r.OrderSysID).c_str(),
              s.investor.c_str(), side == 'B' ? "buy" : "sell", offset == 'O' ? "open" : "close", in.Qty, d.id.c_str(),
              isMarket ? "market, " : "", isMarket ? price : in.Price);
    Reply(s, trade::OrderInsertRsp, requestID, 0, kOk, &request, draq_field::InputOrder::tag);
    PublishOrder(id);
    ApplyFills(matched.fills);
    SimOrder& placed = m_Orders.at(id);
    if (placed.status == 'I' && placed.left > 0 && (placed.priceType == 'M' || matched.metOwn)) {
        // What a market order cannot take from the market is cancelled, and
        // so is what would trade with the investor's own resting order.
        if (matched.metOwn) {
            Set(r.OrderStatusDesc, kSelfTrade);
            SIM_LOG(QUORL_LOG_INFO, "order %s: %d left cancelled: it would trade with the investor's own resting order",
                      TEXT(r.OrderSysID).c_str(), placed.left);
        }
        placed.status = 'C';
        // Comes before PublishOrder, which saves the account and the position along with the
        // order.
        Finish(placed);
        PublishOrder(id);
    }
    PushQuote(m);
}

void SimServer::CancelOrder(SimSession& s, CAPIPackage& p) {
    CDRAQFieldsOrderCancelReq request;
    p.GetFields(&request, draq_field::OrderCancelReq::tag);
    const stDRAQOrderCancelReq& in = *request.GetRecord();
    const unsigned int requestID = static_cast<unsigned int>(p.GetRequestID());
    Account& a = m_Accounts.at(s.investor);
    long found = 0;
    if (in.OrderSysID[0]) {
        // An order system number is the order's number after an S.
        const char* digits = in.OrderSysID + 1;
        char* end = nullptr;
        // Text that is not an S followed by a digit yields 0, the same value that stands for
        // nothing found.
        const long id = in.OrderSysID[0] == 'S' && isdigit(static_cast<unsigned char>(*digits)) ? strtol(digits, &end, 10) : 0;
        auto order = m_Orders.find(id);
        auto record = m_OrderRecords.find(id);
        if (order != m_Orders.end() && record != m_OrderRecords.end() && order->second.investor == s.investor &&
            strncmp(record->second.OrderSysID, in.OrderSysID, sizeof in.OrderSysID) == 0)
            found = id;
    } else if (in.OrderRef[0]) {
        // The map belongs to the investor's account, so a reference cannot reach another
        // investor's order. The session number comes from the request, which allows cancelling an
        // order placed in an earlier session of the same day.
        auto it = a.ordersByRef.find({in.SessionID, TEXT(in.OrderRef)});
        if (it != a.ordersByRef.end()) found = it->second;
    }
    // Filled and cancelled orders remain in m_Orders until the day roll, so the status has to be
    // checked too.
    if (!found || m_Orders.at(found).status != 'I')
        return Reply(s, trade::OrderCancelRsp, requestID, 8, kNoOrder, &request, draq_field::OrderCancelRsp::tag);
    SimOrder& o = m_Orders.at(found);
    m_Markets.at(TEXT(m_OrderRecords.at(found).InstrumentID)).Remove(o);
    o.status = 'C';
    Finish(o);
    SIM_LOG(QUORL_LOG_INFO, "session %u: order %s cancelled", s.SessionNo(), TEXT(m_OrderRecords.at(found).OrderSysID).c_str());
    Reply(s, trade::OrderCancelRsp, requestID, 0, kOk, &request, draq_field::OrderCancelRsp::tag);
    PublishOrder(found);
}

// Releases what the unfilled part still holds; filled parts were released by ApplyFills. With 7000
// frozen for 4 lots and 1 left, 1750 comes back. It leaves o.left unchanged, so it must run only
// once per order, when the order ends.
void SimServer::Finish(SimOrder& o) {
    Account& a = m_Accounts.at(o.investor);
    if (o.offset == 'O') {
        a.Unfreeze(o.frozenMargin * o.left / o.qty);
    } else {
        const stDRAQOrder& r = m_OrderRecords.at(o.id);
        a.positions[{TEXT(r.InstrumentID), o.side == 'B' ? 'S' : 'B'}].closing -= o.left;
    }
}

void SimServer::PublishOrder(long id) {
    stDRAQOrder& r = m_OrderRecords.at(id);
    const SimOrder& o = m_Orders.at(id);
    // If 3 of 5 lots match at once, left is 2 and unreported is 3, so the first notification shows
    // 5 left; it falls to 2 as the fills are booked.
    r.QtyLeft = o.left + o.unreported;  // as the fills delivered so far leave it
    r.OrderStatus = o.status;
    Set(r.ModifyDate, m_TradingDay);
    Set(r.ModifyTime, ClockText());
    Account& a = m_Accounts.at(o.investor);
    if (m_pStore) {
        // Every change of an order comes with one of the account and the position.
        m_pChanges->SaveOrder(o, r);
        SaveAccount(o.investor);
        SavePositions(o.investor, TEXT(r.InstrumentID));
    }
    PublishRecord(a.flow, trade::flow1::OrderNty, draq_field::Order::tag, r, o.investor);
}

// Each fill names its own order, so one list can touch several orders and accounts. Fills are
// booked in list order, and the trade is published before the order's new state.
void SimServer::ApplyFills(const std::vector<Fill>& fills) {
    for (const Fill& f : fills) {
        SimOrder& o = m_Orders.at(f.orderId);
        const stDRAQOrder& r = m_OrderRecords.at(o.id);
        const std::string instrument = TEXT(r.InstrumentID);
        const InstrumentData& d = m_Markets.at(instrument).Data();
        Account& a = m_Accounts.at(o.investor);
        SIM_LOG(QUORL_LOG_INFO, "fill: order %s of %s, %d %s at %.10g", TEXT(r.OrderSysID).c_str(), o.investor.c_str(), f.qty,
                  instrument.c_str(), f.price);
        const double notional = f.price * f.qty * d.unit;
        a.fee += notional * d.feeRate;
        if (o.offset == 'O') {
            // Frozen margin is released in proportion to the fill, then replaced by margin at the
            // actual fill price, which may differ from the order's price.
            a.Unfreeze(o.frozenMargin * f.qty / o.qty);
            Position& pos = a.positions[{instrument, o.side}];
            const double margin = notional * d.marginRate;
            pos.qty += f.qty;
            pos.cost += f.price * f.qty;
            pos.margin += margin;
            a.margin += margin;
        } else {
            Position& pos = a.positions[{instrument, o.side == 'B' ? 'S' : 'B'}];
            const int before = pos.qty;
            // The average is taken before the quantity changes; the checks on before avoid
            // dividing by zero.
            const double average = before > 0 ? pos.cost / before : f.price;
            const double released = before > 0 ? pos.margin * f.qty / before : 0;
            const double direction = o.side == 'S' ? 1 : -1;  // selling closes a long position
            // Profit is measured against the average cost: with an average of 3500, selling one
            // lot at 3510 with unit 10 books 100.
            a.closedPL += (f.price - average) * f.qty * d.unit * direction;
            // Closing today's position takes today's quantity first, any other close yesterday's.
            const int today = pos.qty - pos.ydQty;
            // With 5 held, 3 of them from yesterday, closing 3 with flag T uses today's 2 and 1 of
            // yesterday's; any other closing flag uses yesterday's 3.
            const int fromYesterday = r.OCFlag == 'T' ? std::max(0, f.qty - today) : std::min(f.qty, pos.ydQty);
            pos.ydQty -= std::min(fromYesterday, pos.ydQty);
            pos.qty -= f.qty;
            pos.closing -= f.qty;
            // Taking off cost at the average leaves the average of the remaining lots unchanged.
            pos.cost -= average * f.qty;
            pos.margin -= released;
            a.margin -= released;
            int left = f.qty;  // details close oldest first
            while (left > 0 && !pos.openDetails.empty()) {
                const std::size_t index = pos.openDetails.front();
                stDRAQPosiDetail& detail = a.details[index];
                const int n = std::min(left, detail.QtyLeft);
                // Uses QtyLeft before it is reduced. Closing 3 against details of 2 and 4 empties
                // the first and takes 1 from the second, along with a quarter of its margin.
                if (n > 0) detail.Margin -= detail.Margin * n / detail.QtyLeft;
                detail.QtyLeft -= n;
                left -= n;
                if (m_pStore) m_pChanges->SaveDetail(o.investor, index, detail);
                // Only the index leaves the queue; the emptied detail stays in a.details so that
                // the other indexes remain valid.
                if (detail.QtyLeft <= 0) pos.openDetails.pop_front();
            }
        }
        stDRAQTrade t = {};
        SetNumber(t.MatchID, 'T', m_nNextTrade++, 11);
        ++m_Metrics.trades;
        Set(t.InvestorID, o.investor);
        Set(t.TradeDate, m_TradingDay);
        memcpy(t.OrderID, r.OrderID, sizeof t.OrderID);
        Set(t.InstrumentID, instrument);
        t.BSFlag = o.side;
        t.OCFlag = r.OCFlag;
        t.Price = f.price;
        t.Qty = f.qty;
        Set(t.MatchDate, m_TradingDay);
        Set(t.MatchTime, ClockText());
        t.FeeRate = d.feeRate;
        Set(t.ExchangeID, d.exchange);
        memcpy(t.OrderSysID, r.OrderSysID, sizeof t.OrderSysID);
        memcpy(t.OrderRef, r.OrderRef, sizeof t.OrderRef);
        a.trades.push_back(t);
        if (m_pStore) m_pChanges->SaveTrade(o.investor, a.trades.size() - 1, t);
        if (o.offset == 'O') {
            // Every opening fill gets its own detail, which later closes use up in order of
            // opening.
            stDRAQPosiDetail detail = {};
            Set(detail.TradeDate, m_TradingDay);
            memcpy(detail.MatchID, t.MatchID, sizeof detail.MatchID);
            memcpy(detail.OrderID, r.OrderID, sizeof detail.OrderID);
            Set(detail.InvestorID, o.investor);
            Set(detail.InstrumentID, instrument);
            detail.BSFlag = o.side;
            detail.Price = detail.CreatePrice = f.price;
            detail.Qty = detail.QtyLeft = f.qty;
            detail.Margin = notional * d.marginRate;
            detail.MarginRateType = 'R';
            detail.MarginRate = d.marginRate;
            Set(detail.ExchangeID, d.exchange);
            Set(detail.CreateTradeDate, m_TradingDay);
            // The size before push_back is the index the new detail is about to get.
            a.positions[{instrument, o.side}].openDetails.push_back(a.details.size());
            a.details.push_back(detail);
            if (m_pStore) m_pChanges->SaveDetail(o.investor, a.details.size() - 1, detail);
        }
        PublishRecord(a.flow, trade::flow1::TradeNty, draq_field::Trade::tag, t, o.investor);
        o.unreported -= f.qty;
        // An order becomes filled only with its last booked fill, so notifications for earlier
        // fills still show it as working.
        if (o.left + o.unreported == 0 && o.status == 'I') o.status = 'F';
        PublishOrder(o.id);
    }
}
void SimServer::SessionTimer(const boost::system::error_code& error) {
    // A cancelled wait arrives as an error, and returning here ends the cycle because the timer is
    // not set again.
    if (error) return;
    Batch batch(*this);
    // One flag drives all exchanges, so a state set for a single exchange through SetMarketOpen
    // lasts until the next tick at most.
    m_bMarketsOpen = !m_bMarketsOpen;
    for (const ExchangeData& e : m_Reference.exchanges) {
        m_MarketOpen[e.id] = m_bMarketsOpen;
        PublishMarketStatus(e.id, m_bMarketsOpen ? '2' : '3');
    }
    // The interval is counted from the end of this run, not from the previous expiry.
    m_SessionTimer.expires_from_now(boost::posix_time::seconds(m_Options.sessionSeconds));
    m_SessionTimer.async_wait([this](const boost::system::error_code& e) { SessionTimer(e); });
}

}  // namespace sim
