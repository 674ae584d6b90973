#ifndef TOOLS_SIM_SIMHTTP_H
#define TOOLS_SIM_SIMHTTP_H

// The simulator's web panel (quorl-sim --http): a single page, a small JSON
// API to read the state and steer the simulator, a stream of the state for
// the page (server-sent events, at most two updates a second), and the
// counters of /metrics in the Prometheus text format.
//
// It serves on the simulator's own loop: it reads the state there without
// locks and steers through the same controls as the embedded simulator,
// each run at once in a batch of its own. Nothing of it exists without
// --http. Requests are untrusted: sizes are bounded, parameters checked,
// bad JSON is answered 400, and no handler lets an exception reach the loop.

#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "SimPassword.h"  // SameSecret, for the panel's token

namespace sim {

class SimServer;
struct PanelState;

struct HttpOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 0;  // 0 for any free port
    // With a token, every steering request (and every read from a peer not
    // on loopback) must carry "Authorization: Bearer <token>".
    std::string token;
};

class SimHttp {
public:
    // Binds the port at once, so that a port in use stops the start.
    SimHttp(SimServer& server, const HttpOptions& options);
    ~SimHttp();
    SimHttp(const SimHttp&) = delete;
    SimHttp& operator=(const SimHttp&) = delete;

    // Starts accepting and sampling on the simulator's loop; call before the loop runs.
    void Start();
    unsigned short Port() const;
    std::string Url() const;

private:
    void Accept();

    std::shared_ptr<PanelState> m_pState;
    boost::asio::ip::tcp::acceptor m_Acceptor;
    boost::asio::steady_timer m_Retry;  // after a failed accept (out of descriptors): not at once
};

}  // namespace sim

#endif
