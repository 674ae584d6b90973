// Trading days and market sessions: the day roll, instrument expiry, and
// the open and closed state of each exchange's market.

#include "SimServer.h"

#include <set>
#include <stdexcept>

#include "SimCommon.h"
#include "SimLog.h"

namespace sim {

// Moves the simulator from one trading day to the next and keeps the open or closed state per
// exchange. A roll starts in RollDay, which checks the date in the caller's thread and then runs
// Roll on the loop, where the server's state is changed. Roll drops working orders, settles
// accounts, expires instruments through ExpireInstrument, saves the result and closes the
// sessions, and later steps build on earlier ones. Market state lives in m_MarketOpen, which order
// entry reads through MarketOpen.
std::string NextTradingDay(const std::string& day) {
    struct tm t = {};
    t.tm_year = std::stoi(day.substr(0, 4)) - 1900;
    t.tm_mon = std::stoi(day.substr(5, 2)) - 1;
    t.tm_mday = std::stoi(day.substr(8, 2)) + 1;
    t.tm_hour = 12;  // clear of any daylight-saving edge
    // mktime carries an overflowing day into month and year: 2024-12-31 becomes day 32 of December
    // and comes out as 2025-01-01. Weekends and holidays are not skipped.
    mktime(&t);
    char text[16];
    strftime(text, sizeof text, "%Y-%m-%d", &t);
    return text;
}

// An exchange without an entry counts as open, whereas SetMarketOpen refuses such a name.
bool SimServer::MarketOpen(const std::string& exchange) const {
    auto it = m_MarketOpen.find(exchange);
    return it == m_MarketOpen.end() || it->second;
}

void SimServer::SetMarketOpen(const std::string& exchange, bool open) {
    OnLoop([&] {
        RefuseChanges();
        if (!m_MarketOpen.count(exchange)) throw std::invalid_argument("no exchange \"" + exchange + "\"");
        m_MarketOpen[exchange] = open;
        SIM_LOG(QUORL_LOG_INFO, "market of %s %s", exchange.c_str(), open ? "open" : "closed");
        PublishMarketStatus(exchange, open ? '2' : '3');
        return 0;
    });
}

// The day is copied on the loop, so a caller in another thread does not read the string while Roll
// replaces it.
std::string SimServer::TradingDay() {
    return OnLoop([&] { return m_TradingDay; });
}

void SimServer::RollDay(const std::string& day) {
    // Checked here, so that the caller gets the error and not the loop.
    const std::string current = TradingDay();
    const std::string next = day.empty() ? NextTradingDay(current) : day;
    if (!IsDate(next)) throw std::invalid_argument("day roll: \"" + next + "\" is not a date (yyyy-mm-dd)");
    // Comparing as text is enough because yyyy-mm-dd sorts in calendar order.
    if (next <= current)
        throw std::invalid_argument("day roll: " + next + " is not after the trading day " + current);
    OnLoop([&] {
        RefuseChanges();
        Roll(next);
        return 0;
    });
}

void SimServer::ExpireInstrument(const std::string& instrument) {
    // Positions still open are settled at the last price.
    const InstrumentMarket& m = m_Markets.at(instrument);
    for (auto& entry : m_Accounts) {
        Account& a = entry.second;
        for (char side : {'B', 'S'}) {
            auto it = a.positions.find({instrument, side});
            if (it == a.positions.end()) continue;
            const Position& pos = it->second;
            // cost is the sum of price times quantity, so one lot bought at 100 and one at 102
            // give 202. With a last price of 105 and a unit of 10, the long side gains (210 - 202)
            // * 10 = 80; a short side with the same figures loses 80.
            a.data.balance += (m.Last() * pos.qty - pos.cost) * m.Data().unit * (side == 'B' ? 1 : -1);
            a.margin -= pos.margin;
            a.positions.erase(it);
            if (m_pStore) {
                SimStore::PositionRow gone;
                gone.investor = entry.first;
                gone.instrument = instrument;
                gone.side = side;
                m_pChanges->SavePosition(gone);
            }
        }
        for (std::size_t k = 0; k < a.details.size(); ++k) {
            stDRAQPosiDetail& d = a.details[k];
            if (d.QtyLeft == 0 || TEXT(d.InstrumentID) != instrument) continue;
            // Details are emptied but not erased: their index is the key they are saved under, and
            // openDetails of other positions refers to it.
            d.QtyLeft = 0;
            d.Margin = 0;
            if (m_pStore) m_pChanges->SaveDetail(entry.first, k, d);
        }
    }
    SIM_LOG(QUORL_LOG_INFO, "instrument %s expired (%s)", instrument.c_str(), m.Data().expires.c_str());
    // This ends the life of m, so the log line comes first. The instrument argument must not refer
    // to the map's own key, as it is still used below.
    m_Markets.erase(instrument);
    m_RoundOrder.clear();
    m_Reference.instruments.erase(std::remove_if(m_Reference.instruments.begin(), m_Reference.instruments.end(),
                                                 [&](const InstrumentData& d) { return d.id == instrument; }),
                                  m_Reference.instruments.end());
    m_Expired.push_back(instrument);
}

void SimServer::Roll(const std::string& day) {
    SIM_LOG(QUORL_LOG_INFO, "day roll: %s to %s", m_TradingDay.c_str(), day.c_str());
    // Working orders were for the day that ends.
    for (auto& entry : m_Orders)
        if (entry.second.status == 'I') {
            // Must run before instruments expire, since the market is looked up with at(). Finish
            // is not needed here: frozen money and closing quantities are zeroed for all accounts
            // below.
            m_Markets.at(TEXT(m_OrderRecords.at(entry.first).InstrumentID)).Remove(entry.second);
            entry.second.status = 'C';
        }
    m_Orders.clear();
    m_OrderRecords.clear();
    // Accounts are settled; what is held becomes yesterday's.
    for (auto& entry : m_Accounts) {
        Account& a = entry.second;
        // The day's result moves into the balance: 100000 with a closed profit of 500 and fees of
        // 20 becomes 100480.
        a.data.balance += a.closedPL - a.fee;
        a.closedPL = a.fee = a.frozen = 0;
        for (auto& p : a.positions) {
            p.second.ydQty = p.second.qty;
            p.second.closing = 0;
        }
        a.orders.clear();
        a.ordersByRef.clear();
        a.trades.clear();
        a.flow = Flow();
    }
    m_PublicFlow = Flow();
    std::vector<std::string> expired;
    for (const auto& m : m_Markets)
        if (m.second.Data().expires < day) expired.push_back(m.first);
    for (const std::string& id : expired) ExpireInstrument(id);
    m_TradingDay = day;
    if (m_pStore) {
        m_pChanges->ClearDay();
        m_pChanges->SetMeta("trading_day", day);
        std::string list;
        for (const std::string& id : m_Expired) list += id + ",";
        m_pChanges->SetMeta("expired", list);
        // Order and trade numbers run on across days, so the counters are saved with the new day.
        m_pChanges->SetMeta("next_order", std::to_string(m_nNextOrder));
        m_pChanges->SetMeta("next_trade", std::to_string(m_nNextTrade));
        for (auto& entry : m_Accounts) {
            SaveAccount(entry.first);
            for (auto& p : entry.second.positions) SavePositions(entry.first, p.first.first);
        }
    }
    // The new day's flows start with the markets' state.
    for (const ExchangeData& e : m_Reference.exchanges) PublishMarketStatus(e.id, MarketOpen(e.id) ? '2' : '3');
    // Clients log in again and learn the new day from the login reply.
    std::vector<boost::shared_ptr<SimSession>> sessions = m_Sessions;
    // The loop walks a copy whose shared pointers keep each session alive, whatever closing does
    // to m_Sessions.
    for (auto& s : sessions) s->Close();
}

}  // namespace sim
