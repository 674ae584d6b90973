// The state file: what is written as the state changes, and the state
// taken back from it at start.

#include "SimServer.h"

#include <set>
#include <sstream>
#include <stdexcept>

#include "SimCommon.h"
#include "SimLog.h"

namespace sim {

// Without a store this does nothing, so callers need not check. The investor must be in
// m_Accounts, as at() throws otherwise. The row is handed to m_pChanges; m_pStore is only tested
// here.
void SimServer::SaveAccount(const std::string& investor) {
    if (!m_pStore) return;
    Account& a = m_Accounts.at(investor);
    a.HashPassword();  // never stored in the clear (a new one comes plain)
    SimStore::AccountRow row;
    row.investor = investor;
    row.password = a.data.password;
    row.balance = a.data.balance;
    row.closedPL = a.closedPL;
    row.fee = a.fee;
    row.margin = a.margin;
    row.frozen = a.frozen;
    m_pChanges->SaveAccount(row);
}

// Writes up to two rows, one per side. A side without an entry is skipped, while an entry that has
// gone down to zero is still written, so the row on file takes the zero; LoadState passes over
// such rows.
void SimServer::SavePositions(const std::string& investor, const std::string& instrument) {
    if (!m_pStore) return;
    const Account& a = m_Accounts.at(investor);
    for (char side : {'B', 'S'}) {
        auto it = a.positions.find({instrument, side});
        if (it == a.positions.end()) continue;
        SimStore::PositionRow row;
        row.investor = investor;
        row.instrument = instrument;
        row.side = side;
        row.qty = it->second.qty;
        row.ydQty = it->second.ydQty;
        row.closing = it->second.closing;
        row.cost = it->second.cost;
        row.margin = it->second.margin;
        m_pChanges->SavePosition(row);
    }
}

namespace {
// Session numbers are handed out from 1 up; a stored one above this is not ours.
const uint64_t kSessionLimit = 0x80000000u;

// The number behind a one-letter prefix: "T42" with prefix 'T' gives 42. Empty text or another
// prefix gives 0, so a caller that adds 1 starts from 1.
long NumberAfter(const char* text, std::size_t size, char prefix) {
    const std::string t = Text(text, size);
    if (t.empty() || t[0] != prefix) return 0;
    return strtol(t.c_str() + 1, nullptr, 10);
}
}  // namespace

// A new file takes the accounts of the data file; a file written before
// gives back everything as it was, and the flows continue their numbers.
void SimServer::LoadState() {
    SimStore& store = *m_pStore;
    const std::string path = store.Path();
    const std::string storedDay = store.Meta("trading_day");
    // No stored day means the file holds no state yet: the accounts already loaded are its first
    // content.
    if (storedDay.empty()) {
        for (const auto& a : m_Accounts) SaveAccount(a.first);
        if (m_TradingDay.empty()) return;  // today's date is written by the constructor
        m_pChanges->SetMeta("trading_day", m_TradingDay);
        return;
    }
    if (!IsDate(storedDay)) throw StateError(path + ": damaged (trading day \"" + storedDay + "\"); refused, left as it is");
    // The list is comma-separated and empty pieces are dropped: "A,,B" gives A and B.
    std::istringstream expired(store.Meta("expired"));
    for (std::string id; std::getline(expired, id, ',');)
        if (!id.empty()) m_Expired.push_back(id);
    std::set<std::string> gone(m_Expired.begin(), m_Expired.end());
    // The data files may still list instruments that have expired, so they are taken out of the
    // markets and the reference data before any row is checked against them.
    for (const std::string& id : m_Expired) m_Markets.erase(id);
    m_RoundOrder.clear();
    m_Reference.instruments.erase(std::remove_if(m_Reference.instruments.begin(), m_Reference.instruments.end(),
                                                 [&](const InstrumentData& d) { return gone.count(d.id) > 0; }),
                                  m_Reference.instruments.end());

    // Everything the file holds must still make sense with the data files.
    auto account = [&](const std::string& investor) -> Account& {
        // find rather than operator[], which would quietly create an empty account for an unknown
        // investor.
        auto it = m_Accounts.find(investor);
        if (it == m_Accounts.end())
            throw StateError(path + ": investor " + investor + " is not in the accounts file " + m_Options.accounts);
        return it->second;
    };
    auto market = [&](const std::string& instrument) -> InstrumentMarket& {
        auto it = m_Markets.find(instrument);
        if (it == m_Markets.end())
            throw StateError(path + ": instrument " + instrument + " is not in the reference data " + m_Options.reference);
        return it->second;
    };
    // Rows overwrite what the accounts file gave; an investor without a row keeps the values from
    // there.
    store.Accounts([&](const SimStore::AccountRow& row) {
        Account& a = account(row.investor);
        a.data.password = row.password;
        a.passwordHashed = IsStoredPassword(row.password);
        a.data.balance = row.balance;
        a.closedPL = row.closedPL;
        a.fee = row.fee;
        a.margin = row.margin;
        a.frozen = row.frozen;
    });
    store.Positions([&](const SimStore::PositionRow& row) {
        // Must come before the market check: a row with nothing left may name an expired
        // instrument, and that must not stop the start.
        if (row.qty == 0 && row.closing == 0) return;
        // Called only for its check; it throws on an unknown instrument.
        market(row.instrument);
        Position& p = account(row.investor).positions[{row.instrument, row.side}];
        p.qty = row.qty;
        p.ydQty = row.ydQty;
        p.closing = row.closing;
        p.cost = row.cost;
        p.margin = row.margin;
    });
    store.Details([&](const std::string& investor, const stDRAQPosiDetail& d) {
        Account& a = account(investor);
        if (d.QtyLeft > 0) {
            market(TEXT(d.InstrumentID));
            // The index is taken before the push_back below, so it is the one this detail is about
            // to get: with three details loaded, 3. Used-up details are kept too, which leaves the
            // indexes in step with the list.
            a.positions[{TEXT(d.InstrumentID), d.BSFlag}].openDetails.push_back(a.details.size());
        }
        a.details.push_back(d);
    });
    store.Trades([&](const std::string& investor, const stDRAQTrade& t) {
        account(investor).trades.push_back(t);
        m_nNextTrade = std::max(m_nNextTrade, NumberAfter(t.MatchID, sizeof t.MatchID, 'T') + 1);
    });
    store.Orders([&](const SimOrder& o, const stDRAQOrder& r) {
        Account& a = account(o.investor);
        InstrumentMarket& m = market(TEXT(r.InstrumentID));
        // Stored before it can rest: Rest is given the order inside m_Orders, not the callback's
        // row.
        m_Orders[o.id] = o;
        m_OrderRecords[o.id] = r;
        a.orders.push_back(o.id);
        // Orders without a reference stay out, or those of one session would all share a single
        // key.
        if (r.OrderRef[0]) a.ordersByRef[{r.SessionID, TEXT(r.OrderRef)}] = o.id;
        // Resting orders rest again, in their time order.
        if (o.status == 'I' && o.priceType == 'L' && o.left > 0) m.Rest(m_Orders.at(o.id), m_Orders);
        m_nNextOrder = std::max(m_nNextOrder, o.id + 1);
        // A session of this run never takes the number of one that placed a
        // stored order: a cancel by reference would reach that order.
        const uint64_t session = static_cast<uint64_t>(r.SessionID) & 0xFFFFFFFFu;
        // Session 41 moves the next number to at least 42. An ID of -1 becomes 0xFFFFFFFF under
        // the mask and is passed over.
        if (session < kSessionLimit) m_nNextSession = std::max(m_nNextSession, static_cast<unsigned int>(session) + 1);
    });
    // The stored counters may be ahead of the records loaded above, or behind; the larger wins, so
    // no number is given out twice. An empty value reads as 0 and changes nothing.
    for (const char* key : {"next_order", "next_trade"}) {
        const long n = strtol(store.Meta(key).c_str(), nullptr, 10);
        // The sixth character tells the keys apart: 'o' in next_order, 't' in next_trade.
        long& next = key[5] == 'o' ? m_nNextOrder : m_nNextTrade;
        next = std::max(next, n);
    }
    const unsigned long session = strtoul(store.Meta("next_session").c_str(), nullptr, 10);
    if (session < kSessionLimit) m_nNextSession = std::max(m_nNextSession, static_cast<unsigned int>(session));
    std::size_t notifications = 0;
    store.Notifications([&](const std::string& flowName, unsigned int sequence, int kind, unsigned short tag,
                            const char* fields, std::size_t length) {
        Flow& flow = flowName.empty() ? m_PublicFlow : account(flowName).flow;
        // A flow need not start at 1: its first stored entry sets where it begins.
        if (flow.entries.empty()) flow.first = sequence;
        // With first 5 and three entries the next must be 8; a repeated number is refused just
        // like a skipped one.
        if (sequence != flow.first + flow.entries.size())
            throw StateError(path + ": damaged (a gap in the flow of " + (flowName.empty() ? "the public" : flowName) +
                             " at " + std::to_string(sequence) + "); refused, left as it is");
        flow.entries.push_back(Notification{kind, tag, std::vector<char>(fields, fields + length)});
        // Dropping the oldest entry moves first along with it, so the check above still holds:
        // with a limit of three, adding 8 to 5, 6, 7 makes first 6, and 9 is expected next.
        if (flow.entries.size() > m_Options.maxFlow) {
            flow.entries.pop_front();
            ++flow.first;
        }
        ++notifications;
    });
    // A different exception from the file's own errors: here the option is wrong, not the file.
    if (!m_TradingDay.empty() && m_TradingDay < storedDay)
        throw std::invalid_argument("--trading-day: " + m_TradingDay + " is before the day of the state file " + path + " (" +
                                    storedDay + ")");
    // The requested day is set aside because the restored state belongs to the stored day. Roll
    // comes last, once everything is loaded, and only if another day was asked for.
    const std::string wanted = m_TradingDay;
    m_TradingDay = storedDay;
    SIM_LOG(QUORL_LOG_INFO, "state file %s: trading day %s, %zu orders, %zu notifications", path.c_str(),
              storedDay.c_str(), m_Orders.size(), notifications);
    if (!wanted.empty() && wanted != storedDay) Roll(wanted);
}

}  // namespace sim
