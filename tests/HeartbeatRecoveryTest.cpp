// A back end that goes silent is dropped by the heartbeat clock and
// reconnected. The libraries keep a 120-second period; this drives their
// session through the connector with a period of two seconds. Built against
// the trading library alone: its internal classes are named like the
// market-data library's.

#include <gtest/gtest.h>

#include <mirelquorl/simulator.hpp>
#include "support/ConnectorHarness.h"

namespace {

using namespace testing_support;
using quorl_sim::EmbeddedSimulator;
using quorl_sim::SimulatorOptions;
using std::chrono::milliseconds;

TEST(EndToEnd, SilentBackEndIsDroppedByTheHeartbeatAndReconnected) {
    SimulatorOptions options;
    options.quoteRate = 0;
    options.heartbeat = 2;  // a speaking back end beats every second
    EmbeddedSimulator sim(options);
    quorl_sim::SimulatorFaults silent;
    silent.silent = true;
    sim.SetFaults(silent);
    ConnectorHarness h;  // the libraries' session with a two-second heartbeat period
    h.Start({sim.TradeFront().substr(6)}, 2);
    ASSERT_TRUE(h.spi.WaitFor([&] { return h.spi.connected == 1; }));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(h.spi.WaitFor([&] { return h.spi.disconnected == 1 && h.spi.connected == 2; }, milliseconds(6000)))
        << h.spi.disconnected << " " << h.spi.connected;
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(1800));
    // Once the back end speaks again, the session stays.
    sim.SetFaults(quorl_sim::SimulatorFaults());
    sim.DropSessions();
    ASSERT_TRUE(h.spi.WaitFor([&] { return h.spi.connected == 3; }, milliseconds(6000)));
    std::this_thread::sleep_for(milliseconds(2500));
    EXPECT_EQ(h.spi.Disconnected(), 2);
}

}  // namespace
