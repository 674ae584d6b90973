#include "net/NetworkLoop.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace quorl {

unsigned int BusyPollMicros() {
    const char* value = getenv("QUORL_BUSY_POLL_US");
    if (!value || !*value) return 0;
    char* end = nullptr;
    const unsigned long n = strtoul(value, &end, 10);
    if (*end != '\0' || value[0] == '-' || value[0] == '+') return 0;
    return n > 1000000ul ? 1000000u : static_cast<unsigned int>(n);
}

void RunNetworkLoop(boost::asio::io_context& io, unsigned int spinMicros) {
    if (spinMicros == 0) {
        io.run();
        return;
    }
    typedef std::chrono::steady_clock Clock;
    const Clock::duration spin = std::chrono::microseconds(spinMicros);
    Clock::time_point busy = Clock::now();
    while (!io.stopped()) {
        if (io.poll() > 0) {
            busy = Clock::now();
        } else if (Clock::now() - busy > spin) {
            // Quiet for the whole spin: sleep until the next handler.
            if (io.run_one() == 0) return;
            busy = Clock::now();
        } else {
            // Another thread that can run (the application's, on a machine
            // with few cores) gets the processor between looks.
            std::this_thread::yield();
        }
    }
}

}  // namespace quorl
