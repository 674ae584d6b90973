#ifndef TOOLS_SIM_SIMLOG_H
#define TOOLS_SIM_SIMLOG_H

// The simulator's log lines leave its loop at once: a line is formatted
// where it happens and queued, and a thread of its own hands the queued
// lines, in order, to the log's sink (standard error, a file or a
// callback). The loop never waits for the sink; should the sink fall more
// than kLogBacklog bytes behind, lines are counted as dropped instead, and
// the count is logged once the sink has caught up.

#include <cstddef>

#include "net/Log.h"

namespace sim {

constexpr std::size_t kLogBacklog = 16u << 20;

void LogLater(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Waits until every line queued so far has reached the sink.
void FlushLog();

}  // namespace sim

#define SIM_LOG(level, ...)                                              \
    do {                                                                 \
        if (quorl::LogOn(level)) sim::LogLater(level, __VA_ARGS__);      \
    } while (0)

#endif
