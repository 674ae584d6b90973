#ifndef TOOLS_SIM_BUSREPLAY_H
#define TOOLS_SIM_BUSREPLAY_H

// Recorded quotes from a JetStream stream that quorl-bridge filled, for
// quorl-sim --replay nats://HOST:PORT/STREAM?start=...&end=...&subject=...
// (start and end: seconds since 1970, or yyyy-mm-ddThh:mm:ss[.fff]Z; subject:
// quorl.md.> unless given). Quotes keep the pace at which the bridge
// received them; instruments the reference data lacks are skipped.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SimReplay.h"

namespace sim {

struct BusReplaySource {
    std::string server;   // nats://HOST:PORT
    std::string stream;   // QUORL_MD
    std::string subject;  // empty: quorl.md.>
    int64_t startNs = 0;  // 0: from the first stored
    int64_t endNs = 0;    // 0: to the last stored
};

// Throws DataError naming the address and what is wrong with it.
BusReplaySource ParseBusReplay(const std::string& url);

// Throws DataError when the server or the stream cannot be read.
std::vector<ReplayQuote> LoadBusReplay(const BusReplaySource& source, const std::function<bool(const std::string&)>& known);

}  // namespace sim

#endif
