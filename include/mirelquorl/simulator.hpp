#ifndef MIRELQUORL_SIMULATOR_HPP
#define MIRELQUORL_SIMULATOR_HPP

/**
 * @file simulator.hpp
 * The back-end simulator inside a program: a test starts one on free
 * loopback ports, connects the client libraries to its two fronts and
 * steers its market and its faults. Link mirelquorl::simulator (CMake) or
 * mirelquorl-simulator (pkg-config); the library brings everything it needs.
 *
 * The shipped accounts (investor 000101, password 111111, among others) and
 * reference data (cu2601 on SHFE, among others) are found beside the
 * library, at ../share/mirelquorl/sim from its folder, unless
 * SimulatorOptions::accounts and SimulatorOptions::reference name other files.
 *
 * @code
 * quorl::Simulator sim;                       // free ports, quotes at 2 per second
 * api->RegisterFront(const_cast<char*>(sim.TradeFront().c_str()));  // the API keeps a copy
 * sim.SetPrice("cu2601", 70000);
 * @endcode
 */

#include <cstddef>
#include <limits>
#include <memory>
#include <string>

#if defined(_WIN32)
#define QUORL_SIM_EXPORT
#else
/** Marks what the simulator library exports; everything else stays inside it. */
#define QUORL_SIM_EXPORT __attribute__((visibility("default")))
#endif

/** The simulator's programming interface. */
namespace quorl_sim {

/** Faults the simulator plays on sessions that connect after they are set. */
struct SimulatorFaults {
    unsigned int dropAfter = 0;      ///< close each session after this many packages sent; 0 never
    bool silent = false;             ///< send nothing, answer nothing
    unsigned int oversizeAfter = 0;  ///< after this many packages, announce a frame of 8189 bytes; 0 never
    bool splitFrames = false;        ///< write frames in small random pieces
    unsigned int delayMs = 0;        ///< hold every package this many milliseconds
};

/** A quote rate that pushes as fast as the subscribers read. */
constexpr double kQuotesAsFastAsPossible = std::numeric_limits<double>::infinity();

/** How a simulator starts. */
struct SimulatorOptions {
    /** Quotes per instrument per second; 0 for none; kQuotesAsFastAsPossible
     *  for as fast as the subscribers read. Below 0, above 1e6 (other than
     *  kQuotesAsFastAsPossible), or NaN, is a bad option. */
    double quoteRate = 2;
    unsigned int seed = 1;            ///< seed of the simulated market
    unsigned short heartbeat = 120;   ///< heartbeat period in seconds (2 to 3600): a heartbeat after half of it without output, but at least every 60 s; a client silent for all of it closed, but never before 120 s (the client libraries' period)
    std::string tradingDay;           ///< yyyy-mm-dd; today when empty
    std::string accounts;             ///< accounts data file; the shipped one when empty
    std::string reference;            ///< reference data file; the shipped one when empty
    std::string state;                ///< state file (SQLite); empty keeps the state in memory
    unsigned long long maxUnsent = 64ull << 20;  ///< a session holding more unsent output is closed
    std::string replay;               ///< recorded quotes (CSV) pushed in place of the random walk
    double replaySpeed = 1;           ///< pace factor of the replay; infinity for as fast as possible
};

/**
 * A running simulator, serving its trading and market-data fronts on
 * 127.0.0.1 from construction to destruction. Neither copied nor moved.
 *
 * The controls wait for the simulator's loop. Once that loop has ended they
 * throw std::runtime_error naming the cause; once a write to the state file
 * has failed, those that change the state (SetPrice, SetQuoteRate,
 * PublishMarketStatus, SetMarketOpen, RollDay) throw std::runtime_error
 * naming the file.
 */
class QUORL_SIM_EXPORT EmbeddedSimulator {
public:
    /** Starts serving at once, on free ports. Throws std::runtime_error on
     *  a bad or missing data file or state file, std::invalid_argument on a
     *  bad option. */
    explicit EmbeddedSimulator(const SimulatorOptions& options = SimulatorOptions());
    /** Closes every session and stops. */
    ~EmbeddedSimulator();
    EmbeddedSimulator(const EmbeddedSimulator&) = delete;
    EmbeddedSimulator& operator=(const EmbeddedSimulator&) = delete;

    /** The trading front, "tcp://127.0.0.1:port", for RegisterFront. */
    std::string TradeFront() const;
    /** The market-data front, "tcp://127.0.0.1:port". */
    std::string MdFront() const;

    /** Faults for the sessions that connect from now on. */
    void SetFaults(const SimulatorFaults& faults);
    /** Closes every session now. */
    void DropSessions();
    /** Moves an instrument's price; levelQty, when not 0, is the quantity at
     *  each quoted level. Throws std::invalid_argument for an instrument the
     *  reference data lacks (or that has expired), a price not above 0 or
     *  above 1e9, or a levelQty below 0. */
    void SetPrice(const std::string& instrument, double price, int levelQty = 0);
    /** Quotes per instrument per second from now on; 0 stops them,
     *  kQuotesAsFastAsPossible pushes as fast as the subscribers read. Throws
     *  std::invalid_argument below 0, above 1e6 (other than
     *  kQuotesAsFastAsPossible) or for NaN. */
    void SetQuoteRate(double perSecond);
    /** Sends a market status notification for an exchange. Throws
     *  std::invalid_argument for an exchange the reference data lacks. */
    void PublishMarketStatus(const std::string& exchange, char status);
    /** The sessions open on both fronts. */
    std::size_t SessionCount();
    /** Opens or closes an exchange's market: a closed market refuses orders
     *  and does not move; each change is a market status notification ('2'
     *  open, '3' closed). Throws std::invalid_argument for an exchange the
     *  reference data lacks. */
    void SetMarketOpen(const std::string& exchange, bool open);
    /** Starts a new trading day (the next calendar day when empty): working
     *  orders expire, positions become yesterday's, both flows start again,
     *  expired instruments go, sessions are closed. Throws
     *  std::invalid_argument for a day that is not after the current one. */
    void RollDay(const std::string& day = "");
    /** The current trading day, yyyy-mm-dd. */
    std::string TradingDay();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace quorl_sim

/** Short names for the simulator. */
namespace quorl {
using Simulator = quorl_sim::EmbeddedSimulator;        ///< a running simulator
using SimulatorOptions = quorl_sim::SimulatorOptions;  ///< how it starts
using SimulatorFaults = quorl_sim::SimulatorFaults;    ///< faults it plays
}  // namespace quorl

#endif
