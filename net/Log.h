#ifndef NET_LOG_H
#define NET_LOG_H

// The library's log. Each binary that compiles this in has its own. A log
// site costs one relaxed load and a compare while its level is off; the
// text is only formatted when the level is on.

#include <atomic>

#include "mirelquorl/QuorlVextLog.h"

namespace quorl {

extern std::atomic<int> g_LogLevel;

inline bool LogOn(int level) { return level <= g_LogLevel.load(std::memory_order_relaxed); }

// Formats one line and hands it to the sink.
void Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Sets level and sink (a null callback: standard error, or the file of
// QUORL_LOG).
void SetLog(int level, quorl_log_callback callback, void* user);

// The name that standard-error lines carry ("trader", "md", "sim"); a
// literal, kept by pointer.
void SetLogName(const char* name);

// QUORL_LOG=level or level:path, read once per process, unless SetLog was
// called first.
void LogFromEnvironment();

// "error", "warning", "info", "debug", "trace" or "off" as a level; -1 otherwise.
int LogLevelByName(const char* name);

}  // namespace quorl

#define QUORL_LOG(level, ...)                                           \
    do {                                                                \
        if (quorl::LogOn(level)) quorl::Log(level, __VA_ARGS__);        \
    } while (0)

#endif
