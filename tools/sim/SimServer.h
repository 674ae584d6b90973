#ifndef TOOLS_SIM_SIMSERVER_H
#define TOOLS_SIM_SIMSERVER_H

// quorl-sim: a DRAQ trading and quotation back end for development and
// tests. Two fronts (trading, market data) on loopback ports; accounts and
// reference data from data files; a matching engine per instrument over a
// simulated market; private and public notification flows with replay;
// quotes pushed to subscribers; faults on demand.
//
// Everything runs on one event loop thread: sessions, matching, flows and
// the quote generator share state without locks. The public setters post to
// that thread and wait.

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/shared_ptr.hpp>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "DRAQ/DRAQFieldDefine.h"
#include "DRAQ/DRAQRecordCodec.h"
#include "SimData.h"
#include "SimMarket.h"
#include "SimPassword.h"
#include "SimSession.h"
#include "SimStore.h"
#include "SimReplay.h"

namespace sim {

// A quote rate that pushes as fast as the subscribers read.
constexpr double kQuotesAsFastAsPossible = std::numeric_limits<double>::infinity();
// The fastest rate a timer keeps; beyond it, kQuotesAsFastAsPossible.
constexpr double kMaxQuoteRate = 1e6;
// A rate given as a number: 0 to kMaxQuoteRate (NaN is not).
inline bool IsQuoteRateNumber(double perSecond) { return perSecond >= 0 && perSecond <= kMaxQuoteRate; }
// A rate the generator takes: a number, or as fast as possible.
inline bool IsQuoteRate(double perSecond) {
    return perSecond == kQuotesAsFastAsPossible || IsQuoteRateNumber(perSecond);
}

struct Options {
    std::string host = "127.0.0.1";
    unsigned short tradePort = 17001;  // 0 for an ephemeral port
    unsigned short mdPort = 17002;
    std::string accounts;   // data file paths
    std::string reference;
    double quoteRate = 2;   // quotes per instrument per second; 0 stops the generator;
                            // kQuotesAsFastAsPossible for as fast as subscribers read
    unsigned int seed = 1;
    unsigned short heartbeat = 120;  // seconds
    std::string tradingDay;          // yyyy-mm-dd; today when empty
    unsigned int sessionSeconds = 0; // markets open and close at this period; 0 keeps them open
    std::size_t maxFlow = 1000000;   // notifications kept per flow for replay
    std::string state;               // state file; empty keeps the state in memory only
    uint64_t maxUnsent = 64u << 20;  // a session holding more unsent output is closed
    std::string replay;              // recorded quotes (CSV) pushed instead of the random walk
    double replaySpeed = 1;          // 2 replays twice as fast; infinity as fast as possible
    // Recorded quotes from elsewhere (quorl-sim's --replay nats://...), loaded
    // at start in place of the file; known tells the instruments of the
    // reference data.
    std::function<std::vector<ReplayQuote>(const std::function<bool(const std::string&)>& known)> replaySource;
    Faults faults;
};

// What the simulator has done since it started, for /metrics of the web
// panel. Counted on the loop thread, plain increments on fixed storage.
struct SimMetrics {
    uint64_t loginsOk = 0, loginsRefused = 0;
    uint64_t ordersAccepted = 0;
    // Refused orders by reply code: codes 1 to 31 each in their own slot,
    // any other in the last.
    std::array<uint64_t, 33> ordersRefused{};
    uint64_t trades = 0;
    uint64_t quotesPushed = 0;       // one per quote per subscribed session
    uint64_t bytesSent = 0;          // frames queued for the sessions, length prefix included
    uint64_t closedForUnsent = 0;    // sessions closed over --max-unsent
    // Seconds from handing a commit to the committing thread to its answer.
    static constexpr std::array<double, 10> kCommitBuckets{{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.5, 1}};
    std::array<uint64_t, kCommitBuckets.size()> commitBuckets{};  // each bucket alone, summed at display
    uint64_t commits = 0;
    double commitSeconds = 0;
    uint64_t lastCommit = 0;             // number of the last durable commit
    std::chrono::system_clock::time_point lastCommitTime{};
    void CountOrder(int code) {
        if (code == 0) ++ordersAccepted;
        else ++ordersRefused[code > 0 && static_cast<std::size_t>(code) < ordersRefused.size() ? static_cast<std::size_t>(code) : ordersRefused.size() - 1];
    }
    void CountCommit(double seconds) {
        ++commits;
        commitSeconds += seconds;
        std::size_t k = 0;
        while (k < kCommitBuckets.size() && seconds > kCommitBuckets[k]) ++k;
        if (k < kCommitBuckets.size()) ++commitBuckets[k];
    }
};

struct PanelState;

// The folder of the shipped data files, at its fixed place relative to the
// program (or, built into the simulator library, to that library).
std::string DefaultDataDirectory();

// The address to listen on that `option` names: an IP address (a host name
// is refused with std::invalid_argument saying so).
boost::asio::ip::address ListenAddress(const std::string& text, const char* option);

class SimServer {
public:
    explicit SimServer(Options options);  // throws DataError or a system error
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    void Start();  // on a thread of its own
    void Run();    // serves until SIGINT or SIGTERM
    void Stop();

    unsigned short TradePort() const { return m_nTradePort; }
    unsigned short MdPort() const { return m_nMdPort; }
    std::string TradeFront() const { return Front(m_nTradePort); }
    std::string MdFront() const { return Front(m_nMdPort); }
    // An IPv6 host in brackets, as the libraries read a front.
    std::string Front(unsigned short port) const {
        const bool v6 = m_Options.host.find(':') != std::string::npos;
        return "tcp://" + (v6 ? "[" + m_Options.host + "]" : m_Options.host) + ":" + std::to_string(port);
    }

    // Faults for the sessions that connect from now on.
    void SetFaults(const Faults& faults);
    // Closes every session now.
    void DropSessions();
    // Closes the session of this number; false when there is none.
    bool DropSession(unsigned int sessionNo);
    // Moves an instrument's market (same quantity on every level when
    // levelQty > 0), fills what the move reaches and pushes a quote.
    void SetPrice(const std::string& instrument, double price, int levelQty = 0);
    void SetQuoteRate(double perSecond);
    // Appends a notification to the public flow (for tests of replay).
    void PublishMarketStatus(const std::string& exchange, char status);
    std::size_t SessionCount();
    // Opens or closes an exchange's market: a closed market refuses orders
    // and does not move; each change is a market status notification.
    void SetMarketOpen(const std::string& exchange, bool open);
    // Starts a new trading day (the next calendar day when empty): working
    // orders expire, positions become yesterday's, accounts are settled,
    // both flows start again at 1, instruments past their expiry go, and
    // every session is closed so that clients log in to the new day.
    // Throws std::invalid_argument for a day that is not after the current one.
    void RollDay(const std::string& day = "");
    std::string TradingDay();

    // One read of a session's input, one tick or one control. The output a
    // batch produces leaves in one write per session when it ends; with a
    // state file, only once what it changed is committed. Commits run on a
    // thread of their own while the loop goes on: the changes of the
    // batches that end while one commit runs make the next commit, and
    // output leaves in the order it was produced.
    class Batch {
    public:
        explicit Batch(SimServer& server) : m_Server(server), m_nUncaught(std::uncaught_exceptions()) {
            ++m_Server.m_nBatch;
        }
        ~Batch() {
            // Left by an exception: the handler may have made half its
            // changes, so none of them is committed and nothing it held leaves.
            if (std::uncaught_exceptions() > m_nUncaught) {
                --m_Server.m_nBatch;
                m_Server.DropBatch();
                return;
            }
            if (--m_Server.m_nBatch == 0) m_Server.EndBatch();
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        SimServer& m_Server;
        const int m_nUncaught;
    };

    // From the sessions, on the loop thread.
    void OnPackage(SimSession& session, const char* bytes, unsigned int length);
    void OnClosed(SimSession& session);
    void OnWritten(SimSession& session);
    // Output of a batch, and output produced while a commit runs, is held back.
    bool Holding() const { return m_nBatch > 0 || m_bCommitting; }
    void NoteHeld(const boost::shared_ptr<SimSession>& session) {
        if (session) m_Held.push_back(session);
    }
    uint64_t MaxUnsent() const { return m_Options.maxUnsent; }
    void NoteSent(unsigned int bytes) { m_Metrics.bytesSent += bytes; }
    void NoteClosedForUnsent() { ++m_Metrics.closedForUnsent; }

    // The loop, for the web panel, which serves on it.
    boost::asio::io_context& Io() { return m_io; }

private:
    friend struct PanelState;  // the web panel: reads the state and steers through the controls, on the loop

    struct Notification {
        int kind;
        unsigned short tag;
        std::vector<char> fields;
    };
    struct Flow {
        unsigned int first = 1;  // sequence of entries.front()
        std::deque<Notification> entries;
        unsigned int Last() const { return first + static_cast<unsigned>(entries.size()) - 1; }
    };
    struct Position {
        int qty = 0;
        double cost = 0;    // sum of open price * qty
        double margin = 0;
        int closing = 0;    // quantity held by working close orders
        int ydQty = 0;      // of qty, opened before today
        std::deque<std::size_t> openDetails;  // Account::details with quantity left, oldest first
    };
    struct Account {
        AccountData data;  // data.password: plain, or hashed when passwordHashed
        bool passwordHashed = false;
        // The password in the form a state file stores, made once.
        void HashPassword() {
            if (passwordHashed) return;
            data.password = StoredPassword(data.password);
            passwordHashed = true;
        }
        double closedPL = 0, fee = 0, margin = 0, frozen = 0;
        std::map<std::pair<std::string, char>, Position> positions;  // (instrument, 'B' long / 'S' short)
        std::vector<stDRAQPosiDetail> details;
        std::vector<long> orders;
        // The latest order under each order reference a cancel request may
        // give (an order system number names its order by its number).
        std::map<std::pair<int64_t, std::string>, long> ordersByRef;
        std::vector<stDRAQTrade> trades;
        Flow flow;
        double Free() const { return data.balance + closedPL - fee - margin - frozen; }
        // Margin an order no longer needs frozen. Given back in parts, the
        // sum's rounding is left over: less than a millionth is nothing.
        void Unfreeze(double amount) {
            frozen -= amount;
            if (frozen < 1e-6 && frozen > -1e-6) frozen = 0;
        }
    };

    // Runs f on the loop thread and waits for its result. Once the loop has
    // ended, for whatever cause, it throws std::runtime_error naming the
    // cause instead of waiting for a handler that never runs.
    // Asked on the loop itself (by the web panel), it runs at once, in a
    // batch of its own, with the same result.
    template <class F>
    auto OnLoop(F f) -> decltype(f()) {
        std::packaged_task<decltype(f())()> task(f);
        auto result = task.get_future();
        if (m_LoopThread.load() == std::this_thread::get_id()) {
            {
                Batch batch(*this);
                task();
            }
            return result.get();
        }
        bool done = false;
        std::unique_lock<std::mutex> lock(m_LoopMutex);
        if (m_bLoopEnded) throw std::runtime_error(m_LoopEndCause);
        boost::asio::post(m_io, [this, &task, &done] {
            {
                Batch batch(*this);
                task();
            }
            std::lock_guard<std::mutex> finished(m_LoopMutex);
            done = true;
            m_LoopChanged.notify_all();
        });
        m_LoopChanged.wait(lock, [&] { return done || m_bLoopEnded; });
        if (!done) throw std::runtime_error(m_LoopEndCause);
        lock.unlock();
        return result.get();
    }
    void EndLoop(const std::string& cause);
    // Throws StateError once the state file could not be written.
    void RefuseChanges() const;
    void StopTakingChanges();
    // Stops quotes, replay and the session timer, and closes every session.
    void StopMarketAndSessions();
    void Shutdown();  // on the loop thread
    void EndBatch();
    // A batch left by an exception: its changes are dropped, not committed.
    void DropBatch();
    // Seals the held output under the open commit's number.
    void SealHeld();
    // Hands the open commit's changes to the committing thread, or releases
    // its output at once when it changed nothing.
    void CommitOpen();
    void OnCommitted(uint64_t commit, bool durable);
    // While a commit runs, the loop looks for its end between its other
    // work instead of sleeping until the committing thread wakes it.
    void PollCommit();
    // Where the changes of the running batch go; null without a state file.
    SimStore::Changes* Changes() { return m_pChanges.get(); }
    // State file.
    void LoadState();
    void SaveAccount(const std::string& investor);
    void SavePositions(const std::string& investor, const std::string& instrument);
    void Roll(const std::string& day);  // on the loop thread
    void ExpireInstrument(const std::string& instrument);
    bool MarketOpen(const std::string& exchange) const;
    void ReplayTick(const boost::system::error_code& error);
    void Accept(boost::asio::ip::tcp::acceptor& acceptor, SimSession::Front front);
    void Tick(unsigned int generation);
    void ArmTick();
    void QuoteRound();
    // True when a session holds so much unsent that quotes skip it.
    static bool Behind(const SimSession& s);
    const std::string& ClockText();
    void SessionTimer(const boost::system::error_code& error);

    // Replies.
    void Reply(SimSession& s, unsigned short serviceNo, unsigned int requestID, int16_t rspNo, const char* text,
               const CBMLFields* record = nullptr, unsigned short tag = 0);
    template <class Fields>
    void ReplyList(SimSession& s, unsigned short serviceNo, unsigned int requestID, unsigned short listTag,
                   const std::vector<typename Fields::Record>& records);

    // Requests.
    void Login(SimSession& s, CAPIPackage& p);
    void Logout(SimSession& s, CAPIPackage& p);
    void ChangePassword(SimSession& s, CAPIPackage& p);
    void SubscribeFlows(SimSession& s, CAPIPackage& p);
    void InsertOrder(SimSession& s, CAPIPackage& p);
    void CancelOrder(SimSession& s, CAPIPackage& p);
    void Subscribe(SimSession& s, CAPIPackage& p, bool subscribe);
    bool Query(SimSession& s, CAPIPackage& p);

    // Orders, fills and flows.
    void ApplyFills(const std::vector<Fill>& fills);
    void Finish(SimOrder& order);  // releases what a finished order froze
    void PublishOrder(long id);
    void Publish(Flow& flow, int kind, unsigned short tag, const char* fields, int length, const std::string& investor);
    template <class Record>
    void PublishRecord(Flow& flow, int kind, unsigned short tag, const Record& record, const std::string& investor) {
        char buffer[8188];
        Publish(flow, kind, tag, buffer, DRAQEncode(record, buffer, sizeof buffer), investor);
    }
    void Replay(SimSession& s, unsigned short flowNo, const Flow& flow, unsigned int after);
    void SendNotification(SimSession& s, unsigned short flowNo, unsigned int sequence, const Notification& n);
    // `now`: the quote's time (a round of quotes takes the clock once).
    void PushQuote(InstrumentMarket& market, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
    // The market's quote record, kept per market: what holds for the day is
    // written once a day, the rest at each quote.
    const stDRAQQuot& QuoteOf(const InstrumentMarket& market,
                              std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    Options m_Options;
    std::vector<AccountData> m_AccountData;
    ReferenceData m_Reference;
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_TradeAcceptor;
    boost::asio::ip::tcp::acceptor m_MdAcceptor;
    unsigned short m_nTradePort, m_nMdPort;
    std::thread m_Thread;
    std::vector<boost::shared_ptr<SimSession>> m_Sessions;
    std::map<std::string, Account> m_Accounts;
    std::map<std::string, InstrumentMarket> m_Markets;
    // The markets in the order of their codes, for the quote rounds; emptied
    // when an instrument goes, made again by the next round.
    std::vector<InstrumentMarket*> m_RoundOrder;
    std::map<long, SimOrder> m_Orders;
    std::map<long, stDRAQOrder> m_OrderRecords;
    Flow m_PublicFlow;
    long m_nNextOrder = 1, m_nNextTrade = 1;
    unsigned int m_nNextSession = 1;
    std::mt19937 m_Random;
    boost::asio::steady_timer m_QuoteTimer;
    unsigned int m_nQuoteGeneration = 0;  // a new rate makes earlier rounds stale
    bool m_bWaitingForReaders = false;    // as fast as possible, every subscriber behind
    std::chrono::steady_clock::time_point m_QuoteStart;
    unsigned long long m_nQuoteRounds = 0;  // rounds since m_QuoteStart
    time_t m_nClockSecond = -1;
    std::string m_ClockText;
    boost::asio::deadline_timer m_SessionTimer;
    bool m_bMarketsOpen = true;  // the period's state, with --session-seconds
    std::map<std::string, bool> m_MarketOpen;  // by exchange
    std::string m_TradingDay;
    std::vector<stDRAQQuot> m_QuoteRecords;  // by market index, of the day m_QuoteRecordsDay
    std::string m_QuoteRecordsDay;
    std::vector<std::string> m_Expired;  // instruments expired at a day roll
    std::unique_ptr<SimStore> m_pStore;
    std::unique_ptr<SimStore::Changes> m_pChanges;  // of the open commit
    std::unique_ptr<SimCommitter> m_pCommitter;
    uint64_t m_nOpenCommit = 1;  // the number output is sealed under
    bool m_bCommitting = false;  // a commit is on the committing thread
    uint64_t m_nCommitting = 0;  // its number
    bool m_bPollingCommit = false;  // a look for its end is queued
    std::vector<boost::shared_ptr<SimSession>> m_OpenSessions;        // with output sealed for the open commit
    std::vector<boost::shared_ptr<SimSession>> m_CommittingSessions;  // with output sealed for the running one
    int m_nBatch = 0;
    std::vector<boost::shared_ptr<SimSession>> m_Held;  // sessions with output held in the running batch
    std::vector<ReplayQuote> m_Replay;
    std::size_t m_nReplayNext = 0;
    boost::asio::steady_timer m_ReplayTimer;
    std::chrono::steady_clock::time_point m_ReplayStart;
    bool m_bRefusing = false;   // a write to the state file failed: changes are refused
    // The loop's end, for the controls that wait on it.
    std::mutex m_LoopMutex;
    std::condition_variable m_LoopChanged;
    bool m_bLoopEnded = false;
    std::string m_LoopEndCause;
    std::atomic<std::thread::id> m_LoopThread{};
    SimMetrics m_Metrics;
    std::chrono::steady_clock::time_point m_CommitStart;  // of the commit on the committing thread
};

}  // namespace sim

#endif
