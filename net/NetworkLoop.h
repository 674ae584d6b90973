#ifndef NET_NETWORKLOOP_H
#define NET_NETWORKLOOP_H

#include "mirelquorl/QuorlVextExport.h"

// The network thread's loop. By default it sleeps in the reactor whenever
// it has nothing to run, and each reply then waits for the thread to be
// woken. With QUORL_BUSY_POLL_US set (microseconds, at most one second) it
// keeps polling its sockets for that long after it last ran a handler, so
// that a reply arriving meanwhile is taken at once, for a core's worth of
// processor time while it polls (it yields between looks, so other threads
// that can run still get the processor).

#include <boost/asio/io_context.hpp>

namespace quorl {

// QUORL_BUSY_POLL_US as microseconds: 0 when unset, empty or not a whole
// number; at most 1000000.
QUORL_EXPORT unsigned int BusyPollMicros();

// Runs `io` until it is stopped or out of work, polling for `spinMicros`
// after each handler before it sleeps (0: as io.run()).
QUORL_EXPORT void RunNetworkLoop(boost::asio::io_context& io, unsigned int spinMicros);

}  // namespace quorl

#endif
