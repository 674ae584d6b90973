#ifndef TOOLS_SIM_SIMSTORE_H
#define TOOLS_SIM_SIMSTORE_H

// The simulator's durable state: one SQLite file in write-ahead-log mode
// holding the accounts, orders, trades, positions, position details and
// both notification flows with their sequence numbers.
//
// Writes go into a transaction that the first write opens and Commit
// closes; the server commits before anything the writes produced leaves
// for a client. A file of another program or another format version, or a
// damaged one, is refused with a StateError naming it and is never
// rewritten.

#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <stdexcept>
#include <string>

#include "DRAQ/DRAQFieldDefine.h"
#include "SimMarket.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sim {

struct StateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class SimStore {
public:
    // The format this program writes and reads.
    static const int kFormatVersion = 1;

    explicit SimStore(const std::string& path);  // throws StateError
    ~SimStore();
    SimStore(const SimStore&) = delete;
    SimStore& operator=(const SimStore&) = delete;

    const std::string& Path() const { return m_Path; }

    // Writes, in the open transaction.
    void SetMeta(const std::string& key, const std::string& value);
    struct AccountRow {
        std::string investor, password;
        double balance = 0, closedPL = 0, fee = 0, margin = 0, frozen = 0;
        bool operator==(const AccountRow& o) const {
            return investor == o.investor && password == o.password && balance == o.balance && closedPL == o.closedPL &&
                   fee == o.fee && margin == o.margin && frozen == o.frozen;
        }
    };
    void SaveAccount(const AccountRow& row);
    struct PositionRow {
        std::string investor, instrument;
        char side = 'B';
        int qty = 0, ydQty = 0, closing = 0;
        double cost = 0, margin = 0;
        bool operator==(const PositionRow& o) const {
            return investor == o.investor && instrument == o.instrument && side == o.side && qty == o.qty &&
                   ydQty == o.ydQty && closing == o.closing && cost == o.cost && margin == o.margin;
        }
    };
    void SavePosition(const PositionRow& row);
    void SaveOrder(const SimOrder& order, const stDRAQOrder& record);
    void SaveTrade(const std::string& investor, std::size_t index, const stDRAQTrade& trade);
    void SaveDetail(const std::string& investor, std::size_t index, const stDRAQPosiDetail& detail);
    // flow: the investor of a private flow, empty for the public flow.
    void SaveNotification(const std::string& flow, unsigned int sequence, int kind, unsigned short tag,
                          const char* fields, std::size_t length);
    // A new trading day: the day's orders, trades and flows go.
    void ClearDay();
    // Makes the open transaction durable; false (and logged) when it fails,
    // and from the first failed write on: the transaction is then rolled
    // back and nothing more is written.
    bool Commit();
    // Rolls back the open transaction and writes nothing more: for a batch
    // that an error cut short, whose changes must not reach the file.
    void Abandon(const std::string& why) { Fail("the batch", why); }

    // Reads, in the order of their keys.
    std::string Meta(const std::string& key);  // empty when absent
    void Accounts(const std::function<void(const AccountRow&)>& each);
    void Positions(const std::function<void(const PositionRow&)>& each);
    void Orders(const std::function<void(const SimOrder&, const stDRAQOrder&)>& each);
    void Trades(const std::function<void(const std::string& investor, const stDRAQTrade&)>& each);
    void Details(const std::function<void(const std::string& investor, const stDRAQPosiDetail&)>& each);
    void Notifications(const std::function<void(const std::string& flow, unsigned int sequence, int kind,
                                                unsigned short tag, const char* fields, std::size_t length)>& each);

private:
    sqlite3_stmt* Prepare(const char* sql);
    void Begin();
    bool Step(sqlite3_stmt* statement, const char* what);
    void Fail(const char* what, const std::string& why);
    [[noreturn]] void Refuse(const std::string& why) const;
    [[noreturn]] void Unreadable(int code, const std::string& why) const;
    template <class Record>
    void Blob(sqlite3_stmt* statement, int column, Record& out);

    std::string m_Path;
    // The rows last written, so that a row that has not changed is not written again.
    std::map<std::string, AccountRow> m_Accounts;
    std::map<std::tuple<std::string, std::string, char>, PositionRow> m_Positions;
    sqlite3* m_pDb = nullptr;
    bool m_bInTransaction = false;
    bool m_bHealthy = true;  // false once a write or a commit has failed; nothing is written after
    sqlite3_stmt* m_pBegin = nullptr;
    sqlite3_stmt* m_pCommit = nullptr;
    sqlite3_stmt* m_pMeta = nullptr;
    sqlite3_stmt* m_pAccount = nullptr;
    sqlite3_stmt* m_pPosition = nullptr;
    sqlite3_stmt* m_pOrder = nullptr;
    sqlite3_stmt* m_pTrade = nullptr;
    sqlite3_stmt* m_pDetail = nullptr;
    sqlite3_stmt* m_pNotification = nullptr;
};

}  // namespace sim

#endif
