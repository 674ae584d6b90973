// Queries, answered from the state.

#include "SimServer.h"

#include "SimCommon.h"
#include "DRAQ/DRAQRecordCodec.h"
#include "bml/BMLRecordSet.h"
#include "decode/PackageDecoder.h"
#include "SimLog.h"

namespace sim {

// Answers an investor's queries about quotes, orders, trades, positions, funds and reference data
// from the server's memory, without changing the accounts, orders or markets it reads. Query picks
// a branch by service number; the branch decodes its filter where it has one, collects matching
// records in a vector and hands them to ReplyList. ReplyList cuts the vector into packages that
// carry the same request number, each with a status and a slice of the records. The records are
// gathered in full before the first package goes out, so one answer describes one moment.
template <class Fields>
void SimServer::ReplyList(SimSession& s, unsigned short serviceNo, unsigned int requestID, unsigned short listTag,
                          const std::vector<typename Fields::Record>& records) {
    // Long answers go over several packages; the end flag marks all but the last.
    std::size_t at = 0;
    // The body runs before the test, so an empty result still sends one package, with the OK
    // status and an empty list. With a plain while loop the client would wait for an answer that
    // never comes.
    do {
        // The subtraction cannot wrap below zero, because at grows by n and n is never more than
        // what remains.
        const std::size_t n = std::min(kRecordsPerPackage, records.size() - at);
        // Tested with >= on the end of this slice, so an exact multiple needs no empty closing
        // package. If a package held 3 records, 7 would go out as 3, 3 and 1, and 6 as 3 and 3
        // with the second marked last.
        const bool last = at + n >= records.size();
        CAPIPackage& p = s.Begin(serviceNo, requestID, last ? 0 : 1);
        CDRAQFieldsRspInfo info;
        Set(info.GetRecord()->RspDesc, kOk);
        p.PutFields(&info, draq_field::RspInfo::tag);
        CBMLRecordSet set;
        // The set is attached to the package while still empty; the loop below fills it, and Send
        // must wait until that is done.
        p.PutRecordSet(listTag, &set);
        Fields fields;
        for (std::size_t i = at; i < at + n; ++i) {
            *fields.GetRecord() = records[i];
            set.Insert(&fields);
        }
        s.Send();
        at += n;
    } while (at < records.size());
}

// Returns true when the service number is one of the queries here and its answer has been sent,
// false otherwise. The session must already belong to an investor with an account, since at()
// looks the account up and does not create one.
bool SimServer::Query(SimSession& s, CAPIPackage& p) {
    const unsigned short serviceNo = p.GetServiceNo();
    // Echoed in every package of the answer, which lets the client match the packages to its
    // request.
    const unsigned int id = static_cast<unsigned int>(p.GetRequestID());
    Account& a = m_Accounts.at(s.investor);
    switch (serviceNo) {
        case trade::QuotQueryReq: {
            CDRAQFieldsQuotQueryReq q;
            p.GetFields(&q, draq_field::QuotQueryReq::tag);
            std::vector<stDRAQQuot> out;
            // Every matching market is quoted, whether or not the session subscribes to it and
            // whether or not its exchange is open. The checks in PushQuote for subscription and
            // unsent output do not apply here.
            for (auto& m : m_Markets)
                if (Matches(TEXT(q.GetRecord()->InstrumentID), m.first) && Matches(TEXT(q.GetRecord()->ExchangeID), m.second.Data().exchange))
                    out.push_back(QuoteOf(m.second));
            ReplyList<CDRAQFieldsQuot>(s, trade::QuotQueryRsp, id, draq_field::QuotList::tag, out);
            return true;
        }
        case trade::OrderQueryReq: {
            CDRAQFieldsOrderQueryReq q;
            p.GetFields(&q, draq_field::OrderQueryReq::tag);
            const stDRAQOrderQueryReq& f = *q.GetRecord();
            std::vector<stDRAQOrder> out;
            // The account holds only order numbers; the records are in m_OrderRecords. Each number
            // listed must have a record there, and the answer keeps the account's order.
            for (long order : a.orders) {
                const stDRAQOrder& r = m_OrderRecords.at(order);
                if (Matches(TEXT(f.InstrumentID), TEXT(r.InstrumentID)) && Matches(TEXT(f.ExchangeID), TEXT(r.ExchangeID)) &&
                    Matches(TEXT(f.OrderSysID), TEXT(r.OrderSysID)))
                    out.push_back(r);
            }
            ReplyList<CDRAQFieldsOrder>(s, trade::OrderQueryRsp, id, draq_field::OrderList::tag, out);
            return true;
        }
        case trade::TradeQueryReq: {
            CDRAQFieldsTradeQueryReq q;
            p.GetFields(&q, draq_field::TradeQueryReq::tag);
            const stDRAQTradeQueryReq& f = *q.GetRecord();
            std::vector<stDRAQTrade> out;
            for (const stDRAQTrade& t : a.trades)
                if (Matches(TEXT(f.InstrumentID), TEXT(t.InstrumentID)) && Matches(TEXT(f.ExchangeID), TEXT(t.ExchangeID)) &&
                    Matches(TEXT(f.MatchID), TEXT(t.MatchID)))
                    out.push_back(t);
            ReplyList<CDRAQFieldsTrade>(s, trade::TradeQueryRsp, id, draq_field::TradeList::tag, out);
            return true;
        }
        case trade::PosiQueryReq: {
            CDRAQFieldsPosiQueryReq q;
            p.GetFields(&q, draq_field::PosiQueryReq::tag);
            std::vector<stDRAQPosi> out;
            // Positions are keyed by instrument and side, so a long and a short position in one
            // instrument give two records.
            for (const auto& entry : a.positions) {
                const Position& pos = entry.second;
                // Looked up before the quantity test, so even a position that is down to zero
                // needs its instrument among the markets.
                const InstrumentMarket& m = m_Markets.at(entry.first.first);
                // Closed-out positions stay in the map with quantity 0. Skipping them keeps them
                // out of the answer and also protects the division by pos.qty below.
                if (pos.qty == 0 || !Matches(TEXT(q.GetRecord()->InstrumentID), entry.first.first) ||
                    !Matches(TEXT(q.GetRecord()->ExchangeID), m.Data().exchange))
                    continue;
                stDRAQPosi r = {};
                Set(r.TradeDate, m_TradingDay);
                Set(r.InvestorID, s.investor);
                Set(r.ExchangeID, m.Data().exchange);
                Set(r.InstrumentID, entry.first.first);
                r.BSFlag = entry.first.second;
                r.Qty = pos.qty;
                // What was not held from the day before was opened today: 5 lots with ydQty 2 give
                // TodayQty 3.
                r.TodayQty = pos.qty - pos.ydQty;
                r.PreQty = pos.ydQty;
                // pos.cost is the sum of price times quantity, without the contract unit. Two lots
                // at 100 and one at 103 make 303, so the average price is 101; with a unit of 10
                // the Cost below is 3030.
                r.Price = pos.cost / pos.qty;
                r.Cost = r.OpenCost = pos.cost * m.Data().unit;
                r.Margin = pos.margin;
                // Market value less cost, with the sign turned for a short position. With cost 303
                // for 3 lots, a last price of 105 and a unit of 10, a long position shows (315 -
                // 303) * 10 = 120 and a short one -120.
                r.FloatingPL = (m.Last() * pos.qty - pos.cost) * m.Data().unit * (r.BSFlag == 'B' ? 1 : -1);
                r.PositionDate = '1';
                r.MarginRateType = 'R';
                r.MarginRate = m.Data().marginRate;
                // PreSettle is the fixed reference price, while SettlePrice follows the last price
                // and so changes between two queries.
                r.PreSettle = m.PreClose();
                r.SettlePrice = m.Last();
                (r.BSFlag == 'B' ? r.ShortFrozen : r.LongFrozen) = pos.closing;
                out.push_back(r);
            }
            ReplyList<CDRAQFieldsPosi>(s, trade::PosiQueryRsp, id, draq_field::PosiList::tag, out);
            return true;
        }
        // Takes no filter: the answer is always one record, for the session's own investor.
        case trade::FundQueryReq: {
            stDRAQFund r = {};
            Set(r.TradeDate, m_TradingDay);
            Set(r.InvestorID, s.investor);
            Set(r.InvestorName, a.data.name);
            r.LastBalance = a.data.balance;
            r.Margin = a.margin;
            r.FrozenMargin = a.frozen;
            r.Fee = a.fee;
            r.ClosedPL = a.closedPL;
            // Floating profit is worked out afresh from the current last prices, by the same
            // formula as in the position query, so the sum agrees with those records if no price
            // moved in between. The sum starts at zero because r is value-initialized.
            for (const auto& entry : a.positions) {
                const Position& pos = entry.second;
                if (pos.qty == 0) continue;
                const InstrumentMarket& m = m_Markets.at(entry.first.first);
                r.FloatingPL += (m.Last() * pos.qty - pos.cost) * m.Data().unit * (entry.first.second == 'B' ? 1 : -1);
            }
            r.FreeBalance = a.Free();
            // Has to follow the loop, which completes FloatingPL. Margin is not deducted, as it is
            // still the investor's money: balance 1000, closed profit 50, fee 5 and floating loss
            // 20 give 1025.
            r.FloatBalance = a.data.balance + a.closedPL - a.fee + r.FloatingPL;
            ReplyList<CDRAQFieldsFund>(s, trade::FundQueryRsp, id, draq_field::FundList::tag, {r});
            return true;
        }
        case trade::InstrumentQueryReq: {
            CDRAQFieldsInstrumentQueryReq q;
            p.GetFields(&q, draq_field::InstrumentQueryReq::tag);
            std::vector<stDRAQInstrument> out;
            for (const InstrumentData& d : m_Reference.instruments) {
                if (!Matches(TEXT(q.GetRecord()->InstrumentID), d.id) || !Matches(TEXT(q.GetRecord()->ExchangeID), d.exchange)) continue;
                stDRAQInstrument r = {};
                Set(r.InstrumentID, d.id);
                Set(r.InstrumentName, d.name);
                r.FeeType = 'R';
                // The reference data has one fee rate per instrument, used alike for opening,
                // closing and closing today's lots. The fee rate query below reports the same
                // figure.
                r.FeeRate = r.CloseFeeRate = r.CloseTodayFeeRate = d.feeRate;
                r.MarginRateType = 'R';
                r.MarginRate = d.marginRate;
                r.TradeUnit = d.unit;
                r.MinMovement = d.tick;
                Set(r.GoodsName, d.product);
                Set(r.ExchangeID, d.exchange);
                r.InstrumentType = 'F';
                Set(r.ExpiredDate, d.expires);
                Set(r.OpenDate, d.opens);
                // The same reference price that InstrumentMarket::PreClose returns, so this answer
                // agrees with the quotes and position records.
                r.PreClose = r.PreSettle = d.price;
                r.ShortAllowed = 1;
                out.push_back(r);
            }
            ReplyList<CDRAQFieldsInstrument>(s, trade::InstrumentQueryRsp, id, draq_field::InstrumentList::tag, out);
            return true;
        }
        case trade::PosiDetailQueryReq: {
            CDRAQFieldsPosiDetailQueryReq q;
            p.GetFields(&q, draq_field::PosiDetailQueryReq::tag);
            std::vector<stDRAQPosiDetail> out;
            // Details whose lots are all closed remain in the account's list with QtyLeft 0; only
            // those with something left are reported.
            for (const stDRAQPosiDetail& d : a.details)
                if (d.QtyLeft > 0 && Matches(TEXT(q.GetRecord()->InstrumentID), TEXT(d.InstrumentID)) &&
                    Matches(TEXT(q.GetRecord()->ExchangeID), TEXT(d.ExchangeID)))
                    out.push_back(d);
            ReplyList<CDRAQFieldsPosiDetail>(s, trade::PosiDetailQueryRsp, id, draq_field::PosiDetailList::tag, out);
            return true;
        }
        case trade::ProductQueryReq: {
            CDRAQFieldsProductQueryReq q;
            p.GetFields(&q, draq_field::ProductQueryReq::tag);
            const stDRAQProductQueryReq& f = *q.GetRecord();
            std::vector<stDRAQProduct> out;
            for (const ProductData& d : m_Reference.products) {
                // A zero InstrumentType means no filter on the class; any other value must equal
                // the product's class exactly.
                if (!Matches(TEXT(f.ProductID), d.id) || !Matches(TEXT(f.ExchangeID), d.exchange) ||
                    (f.InstrumentType && f.InstrumentType != d.productClass))
                    continue;
                stDRAQProduct r = {};
                Set(r.ExchangeID, d.exchange);
                r.InstrumentType = d.productClass;
                Set(r.ProductID, d.id);
                Set(r.ProductName, d.name);
                out.push_back(r);
            }
            ReplyList<CDRAQFieldsProduct>(s, trade::ProductQueryRsp, id, draq_field::ProductList::tag, out);
            return true;
        }
        case trade::ExchangeQueryReq: {
            CDRAQFieldsExchangeQueryReq q;
            p.GetFields(&q, draq_field::ExchangeQueryReq::tag);
            std::vector<stDRAQExchange> out;
            for (const ExchangeData& d : m_Reference.exchanges) {
                if (!Matches(TEXT(q.GetRecord()->ExchangeID), d.id)) continue;
                stDRAQExchange r = {};
                Set(r.ExchangeID, d.id);
                Set(r.ExchangeName, d.name);
                out.push_back(r);
            }
            ReplyList<CDRAQFieldsExchange>(s, trade::ExchangeQueryRsp, id, draq_field::ExchangeList::tag, out);
            return true;
        }
        case trade::InvestorFeeRateQueryReq:
        case trade::InvestorMarginRateQueryReq:
        case trade::ExchangeMarginRateQueryReq: {
            CDRAQFieldsInvestorFeeRateQueryReq q;  // one layout for the three rate queries
            // The layout is shared but the tag is not: the field must be read under the tag of the
            // request that came, or the filter would not be found.
            p.GetFields(&q, serviceNo == trade::InvestorFeeRateQueryReq      ? draq_field::InvestorFeeRateQueryReq::tag
                            : serviceNo == trade::InvestorMarginRateQueryReq ? draq_field::InvestorMarginRateQueryReq::tag
                                                                             : draq_field::ExchangeMarginRateQueryReq::tag);
            // One pass fills all three lists from the same filter, and the service number then
            // decides which one is sent. The three tests after the loop exclude each other, so
            // exactly one answer goes out.
            std::vector<stDRAQInvestorFeeRate> fees;
            std::vector<stDRAQInvestorMarginRate> margins;
            std::vector<stDRAQExchangeMarginRate> exchangeMargins;
            for (const InstrumentData& d : m_Reference.instruments) {
                if (!Matches(TEXT(q.GetRecord()->InstrumentID), d.id) || !Matches(TEXT(q.GetRecord()->ExchangeID), d.exchange)) continue;
                stDRAQInvestorFeeRate fee = {};
                Set(fee.InvestorID, s.investor);
                Set(fee.ExchangeID, d.exchange);
                Set(fee.InstrumentID, d.id);
                fee.FeeType = 'R';
                fee.FeeRate = fee.CloseFeeRate = fee.CloseTodayFeeRate = d.feeRate;
                fees.push_back(fee);
                stDRAQInvestorMarginRate margin = {};
                Set(margin.InvestorID, s.investor);
                Set(margin.ExchangeID, d.exchange);
                Set(margin.InstrumentID, d.id);
                margin.MarginRateType = 'R';
                // Long and short sides get the same rate, and the exchange's rate below equals the
                // investor's. All come from d.marginRate, which the instrument and position
                // queries report too; a rate that differed by side or investor would have to
                // change in each of these places.
                margin.LongMarginRate = margin.ShortMarginRate = d.marginRate;
                margins.push_back(margin);
                stDRAQExchangeMarginRate exchange = {};
                Set(exchange.ExchangeID, d.exchange);
                Set(exchange.InstrumentID, d.id);
                exchange.MarginRateType = 'R';
                exchange.LongMarginRate = exchange.ShortMarginRate = d.marginRate;
                exchangeMargins.push_back(exchange);
            }
            if (serviceNo == trade::InvestorFeeRateQueryReq)
                ReplyList<CDRAQFieldsInvestorFeeRate>(s, trade::InvestorFeeRateQueryRsp, id, draq_field::InvestorFeeRateList::tag,
                                                      fees);
            if (serviceNo == trade::InvestorMarginRateQueryReq)
                ReplyList<CDRAQFieldsInvestorMarginRate>(s, trade::InvestorMarginRateQueryRsp, id,
                                                         draq_field::InvestorMarginRateList::tag, margins);
            if (serviceNo == trade::ExchangeMarginRateQueryReq)
                ReplyList<CDRAQFieldsExchangeMarginRate>(s, trade::ExchangeMarginRateQueryRsp, id,
                                                         draq_field::ExchangeMarginRateList::tag, exchangeMargins);
            return true;
        }
        // Not a query handled here. Nothing has been sent, so the caller still has to deal with
        // the request.
        default:
            return false;
    }
}
}  // namespace sim
