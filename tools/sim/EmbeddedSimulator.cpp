/*
 * Runs a sim::SimServer inside the calling program and keeps its types out of the public header by
 * holding it in Impl. The constructor copies the public options into the server's own and starts
 * it, so an object that exists has been started; the destructor stops it. The other methods pass
 * straight on to the server, which holds all the state.
 */
#include <mirelquorl/simulator.hpp>

#include "SimServer.h"

namespace quorl_sim {

namespace {
// Copies field by field; a fault added to both structs but not here would silently keep its
// default.
sim::Faults Convert(const SimulatorFaults& f) {
    sim::Faults out;
    out.dropAfter = f.dropAfter;
    out.silent = f.silent;
    out.oversizeAfter = f.oversizeAfter;
    out.splitFrames = f.splitFrames;
    out.delayMs = f.delayMs;
    return out;
}
}  // namespace

struct EmbeddedSimulator::Impl {
    explicit Impl(const sim::Options& options) : server(options) {}
    sim::SimServer server;
};

EmbeddedSimulator::EmbeddedSimulator(const SimulatorOptions& o) {
    sim::Options options;
    // Port 0 lets the system choose free ports, so several simulators can run side by side;
    // TradeFront and MdFront tell the addresses.
    options.tradePort = 0;
    options.mdPort = 0;
    options.quoteRate = o.quoteRate;
    options.seed = o.seed;
    options.heartbeat = o.heartbeat;
    options.tradingDay = o.tradingDay;
    options.accounts = o.accounts;
    options.reference = o.reference;
    options.state = o.state;
    options.maxUnsent = o.maxUnsent;
    options.replay = o.replay;
    options.replaySpeed = o.replaySpeed;
    m_pImpl.reset(new Impl(options));
    m_pImpl->server.Start();
}

// Defined here because unique_ptr needs the complete Impl to delete it.
EmbeddedSimulator::~EmbeddedSimulator() { m_pImpl->server.Stop(); }

std::string EmbeddedSimulator::TradeFront() const { return m_pImpl->server.TradeFront(); }
std::string EmbeddedSimulator::MdFront() const { return m_pImpl->server.MdFront(); }
void EmbeddedSimulator::SetFaults(const SimulatorFaults& faults) { m_pImpl->server.SetFaults(Convert(faults)); }
void EmbeddedSimulator::DropSessions() { m_pImpl->server.DropSessions(); }
void EmbeddedSimulator::SetPrice(const std::string& instrument, double price, int levelQty) {
    m_pImpl->server.SetPrice(instrument, price, levelQty);
}
void EmbeddedSimulator::SetQuoteRate(double perSecond) { m_pImpl->server.SetQuoteRate(perSecond); }
void EmbeddedSimulator::PublishMarketStatus(const std::string& exchange, char status) {
    m_pImpl->server.PublishMarketStatus(exchange, status);
}
std::size_t EmbeddedSimulator::SessionCount() { return m_pImpl->server.SessionCount(); }
void EmbeddedSimulator::SetMarketOpen(const std::string& exchange, bool open) { m_pImpl->server.SetMarketOpen(exchange, open); }
void EmbeddedSimulator::RollDay(const std::string& day) { m_pImpl->server.RollDay(day); }
std::string EmbeddedSimulator::TradingDay() { return m_pImpl->server.TradingDay(); }

}  // namespace quorl_sim
