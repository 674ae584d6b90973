#ifndef TOOLS_SIM_EMBEDDEDSIMULATOR_H
#define TOOLS_SIM_EMBEDDEDSIMULATOR_H

// The back-end simulator inside another program: a test or an example
// starts it on ephemeral loopback ports, connects the libraries to its two
// fronts, and may steer its market and its faults. Needs nothing but the
// standard library.

#include <limits>
#include <memory>
#include <string>

namespace quorl_sim {

struct SimulatorFaults {
    unsigned int dropAfter = 0;      // close each session after this many packages sent
    bool silent = false;             // send nothing, answer nothing
    unsigned int oversizeAfter = 0;  // after this many packages, announce a frame of 8189 bytes
    bool splitFrames = false;        // write frames in small random pieces
    unsigned int delayMs = 0;        // hold every package this long
};

// A quote rate that pushes as fast as the subscribers read.
constexpr double kQuotesAsFastAsPossible = std::numeric_limits<double>::infinity();

struct SimulatorOptions {
    double quoteRate = 2;   // quotes per instrument per second; 0 for none;
                            // kQuotesAsFastAsPossible: as fast as subscribers read
    unsigned int seed = 1;
    unsigned short heartbeat = 120;
    std::string tradingDay;  // yyyy-mm-dd; today when empty
    std::string accounts, reference;  // data files; when empty, the shipped ones at
                                      // ../share/mirelquorl/sim from the program
    std::string state;       // state file (SQLite); empty keeps the state in memory
    unsigned long long maxUnsent = 64ull << 20;  // a session holding more unsent output is closed
    std::string replay;      // recorded quotes (CSV) pushed in place of the random walk
    double replaySpeed = 1;  // pace factor of the replay; infinity as fast as possible
};

class EmbeddedSimulator {
public:
    // Starts serving at once; throws std::runtime_error on a bad data file
    // or state file, std::invalid_argument on a bad option.
    explicit EmbeddedSimulator(const SimulatorOptions& options = SimulatorOptions());
    ~EmbeddedSimulator();

    // The controls below wait for the simulator's loop. Once that loop has
    // ended they throw std::runtime_error naming the cause; once a write
    // to the state file has failed, those that change the state
    // (SetPrice, SetQuoteRate, PublishMarketStatus, SetMarketOpen,
    // RollDay) throw std::runtime_error naming the file.
    std::string TradeFront() const;  // "tcp://127.0.0.1:port"
    std::string MdFront() const;

    void SetFaults(const SimulatorFaults& faults);  // for sessions that connect from now on
    void DropSessions();
    void SetPrice(const std::string& instrument, double price, int levelQty = 0);
    void SetQuoteRate(double perSecond);
    void PublishMarketStatus(const std::string& exchange, char status);
    std::size_t SessionCount();
    // A closed market refuses orders and does not move; each change is a
    // market status notification ('2' open, '3' closed).
    void SetMarketOpen(const std::string& exchange, bool open);
    // Starts a new trading day (the next calendar day when empty): working
    // orders expire, positions become yesterday's, both flows start again,
    // expired instruments go, sessions are closed. Throws
    // std::invalid_argument for a day that is not after the current one.
    void RollDay(const std::string& day = "");
    std::string TradingDay();  // yyyy-mm-dd

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace quorl_sim

#endif
