#ifndef TOOLS_SIM_SIMSTORE_H
#define TOOLS_SIM_SIMSTORE_H

// The simulator's durable state: one SQLite file in write-ahead-log mode
// holding the accounts, orders, trades, positions, position details and
// both notification flows with their sequence numbers.
//
// The server gathers what a batch of its work changed in a Changes (each
// row once, as it last was) and hands it to Write, which writes it in one
// transaction; the server lets the output of that work leave only once
// Write has returned true. After a load, Write is called from one thread
// at a time (the committing thread). A file of another program or another
// format version, or a damaged one, is refused with a StateError naming it
// and is never rewritten.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <map>
#include <tuple>
#include <vector>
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
    // Pages of log (4 KiB each) that make a checkpoint due (64 MiB); past
    // twice as many a commit waits for one.
    static const int kCheckpointPages = 16384;

    explicit SimStore(const std::string& path);  // throws StateError
    ~SimStore();
    SimStore(const SimStore&) = delete;
    SimStore& operator=(const SimStore&) = delete;

    const std::string& Path() const { return m_Path; }

    struct AccountRow {
        std::string investor, password;
        double balance = 0, closedPL = 0, fee = 0, margin = 0, frozen = 0;
        bool operator==(const AccountRow& o) const {
            return investor == o.investor && password == o.password && balance == o.balance && closedPL == o.closedPL &&
                   fee == o.fee && margin == o.margin && frozen == o.frozen;
        }
    };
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

    // What a batch of work changed, each row as it last was: a row changed
    // several times in the batch is written once.
    class Changes {
    public:
        void SetMeta(const std::string& key, const std::string& value) { m_Meta[key] = value; }
        void SaveAccount(const AccountRow& row) { m_Accounts[row.investor] = row; }
        void SavePosition(const PositionRow& row) {
            m_Positions[std::make_tuple(row.investor, row.instrument, row.side)] = row;
        }
        void SaveOrder(const SimOrder& order, const stDRAQOrder& record) {
            std::pair<SimOrder, stDRAQOrder>& row = m_Orders[order.id];
            row.first = order;
            row.second = record;
        }
        void SaveTrade(const std::string& investor, std::size_t index, const stDRAQTrade& trade) {
            m_Trades[std::make_pair(investor, index)] = trade;
        }
        void SaveDetail(const std::string& investor, std::size_t index, const stDRAQPosiDetail& detail) {
            m_Details[std::make_pair(investor, index)] = detail;
        }
        // flow: the investor of a private flow, empty for the public flow.
        void SaveNotification(const std::string& flow, unsigned int sequence, int kind, unsigned short tag,
                              const char* fields, std::size_t length) {
            m_Notifications.push_back(Notification{flow, sequence, kind, tag, std::vector<char>(fields, fields + length)});
        }
        // A new trading day: the day's orders, trades and flows go, those
        // changed earlier in the batch with them.
        void ClearDay() {
            m_bClearDay = true;
            m_Orders.clear();
            m_Trades.clear();
            m_Notifications.clear();
        }
        bool Empty() const {
            return !m_bClearDay && m_Meta.empty() && m_Accounts.empty() && m_Positions.empty() && m_Orders.empty() &&
                   m_Trades.empty() && m_Details.empty() && m_Notifications.empty();
        }

    private:
        friend class SimStore;
        struct Notification {
            std::string flow;
            unsigned int sequence;
            int kind;
            unsigned short tag;
            std::vector<char> fields;
        };
        bool m_bClearDay = false;
        std::map<std::string, std::string> m_Meta;
        std::map<std::string, AccountRow> m_Accounts;
        std::map<std::tuple<std::string, std::string, char>, PositionRow> m_Positions;
        std::map<long, std::pair<SimOrder, stDRAQOrder>> m_Orders;
        std::map<std::pair<std::string, std::size_t>, stDRAQTrade> m_Trades;
        std::map<std::pair<std::string, std::size_t>, stDRAQPosiDetail> m_Details;
        std::vector<Notification> m_Notifications;
    };

    // Writes the changes in one transaction and commits it. False (and
    // logged) when a write or the commit fails, and from the first failure
    // on: the transaction is then rolled back and nothing more is written.
    bool Write(const Changes& changes);
    // Writes nothing more: for work that an error cut short.
    void Abandon(const std::string& why) { Fail("the batch", why); }
    bool Healthy() const { return m_bHealthy; }
    // Pages in the log after the last commit, and the checkpoints made
    // beside the commits so far.
    int LogPages() const { return m_pCheckpointer ? m_pCheckpointer->LogPages() : 0; }
    unsigned long BackgroundCheckpoints() const { return m_pCheckpointer ? m_pCheckpointer->Made() : 0; }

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
    // Writes, in the open transaction.
    void SetMeta(const std::string& key, const std::string& value);
    void SaveAccount(const AccountRow& row);
    void SavePosition(const PositionRow& row);
    void SaveOrder(const SimOrder& order, const stDRAQOrder& record);
    void SaveTrade(const std::string& investor, std::size_t index, const stDRAQTrade& trade);
    void SaveDetail(const std::string& investor, std::size_t index, const stDRAQPosiDetail& detail);
    void SaveNotification(const std::string& flow, unsigned int sequence, int kind, unsigned short tag,
                          const char* fields, std::size_t length);
    void ClearDay();
    bool Commit();
    sqlite3_stmt* Prepare(const char* sql);
    void Begin();
    bool Step(sqlite3_stmt* statement, const char* what);
    void Fail(const char* what, const std::string& why);
    [[noreturn]] void Refuse(const std::string& why) const;
    [[noreturn]] void Unreadable(int code, const std::string& why) const;
    template <class Record>
    void Blob(sqlite3_stmt* statement, int column, Record& out);

    // Copies the log into the database file on a thread and a connection
    // of its own once the log has grown past a threshold, so that commits
    // do not wait for a checkpoint and its flushes to disk.
    class Checkpointer {
    public:
        Checkpointer(const std::string& path, const char* vfs);  // throws StateError
        ~Checkpointer();
        Checkpointer(const Checkpointer&) = delete;
        Checkpointer& operator=(const Checkpointer&) = delete;
        // After a commit on `writer` that left `pages` pages in the log.
        void Committed(sqlite3* writer, int pages);
        int LogPages() const { return m_nLogPages.load(std::memory_order_relaxed); }
        unsigned long Made() const { return m_nMade.load(std::memory_order_relaxed); }

    private:
        void Run();
        sqlite3* m_pDb = nullptr;
        std::string m_Path;
        std::mutex m_Mutex;
        std::condition_variable m_Wake;
        std::condition_variable m_Idle;  // a checkpoint has ended
        bool m_bDue = false;
        bool m_bRunning = false;
        bool m_bStopping = false;
        std::atomic<bool> m_bTailDue{false};  // a checkpoint ended: the writer copies what came meanwhile
        std::atomic<int> m_nLogPages{0};
        std::atomic<unsigned long> m_nMade{0};
        std::thread m_Thread;
    };

    void Release();

    std::string m_Path;
    int m_nLockFd = -1;  // held for the store's life: one simulator per file
    std::pair<dev_t, ino_t> m_HeldFile{};
    std::unique_ptr<Checkpointer> m_pCheckpointer;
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
    sqlite3_stmt* m_pClearDay[3] = {nullptr, nullptr, nullptr};
};

// Writes the changes of each batch of the server's work on a thread of its
// own, in the order they were submitted, so that the server's loop goes on
// while the disk works. After each one it calls `done` on that thread with
// the batch's number and whether it is durable.
class SimCommitter {
public:
    using Done = std::function<void(uint64_t batch, bool durable)>;
    SimCommitter(SimStore& store, Done done);
    ~SimCommitter() { Finish(); }
    SimCommitter(const SimCommitter&) = delete;
    SimCommitter& operator=(const SimCommitter&) = delete;

    void Submit(std::unique_ptr<SimStore::Changes> changes, uint64_t batch);
    // The last batch written, shifted left by one, its lowest bit set when
    // it is durable; 0 before the first. Any thread: the loop polls it
    // while a commit is short, rather than sleep through the hand-back.
    uint64_t Written() const { return m_nWritten.load(std::memory_order_acquire); }
    // Writes nothing more after the batch being written, if any.
    void Abandon(const std::string& why);
    // Writes what was submitted, then ends the thread.
    void Finish();

private:
    void Run();

    SimStore& m_Store;
    Done m_Done;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<std::pair<uint64_t, std::unique_ptr<SimStore::Changes>>> m_Queue;
    std::atomic<uint64_t> m_nWritten{0};
    std::atomic<uint64_t> m_nSubmitted{0};  // batches ever queued
    // How long the thread looks for the next batch before it sleeps.
    static constexpr std::chrono::microseconds kLookBeforeSleep{200};
    bool m_bFinishing = false;
    bool m_bAbandoned = false;
    std::string m_Why;
    std::thread m_Thread;
};

}  // namespace sim

#endif
