#ifndef QUORL_VEXT_LOG_H
#define QUORL_VEXT_LOG_H

/**
 * @file QuorlVextLog.h
 * The libraries' log: off by default, routed to a callback of the
 * application or to standard error. Each library has its own, set by its own
 * function. Without a call, the environment variable QUORL_LOG sets it when
 * the first API object is created: QUORL_LOG=debug, or QUORL_LOG=debug:PATH
 * to append the lines to a file.
 *
 * Levels: error; warning (a flow sequence implausibly far ahead; a front's
 * first failed connection with its reason, again whenever the reason
 * changes or after it was connected; a front text that does not begin with
 * "tcp://", once when registered); info
 * (connection attempts, connected, closed with the reason, logins with their
 * result, flow subscriptions with their positions); debug (every request
 * sent and every reply or notification received, and notifications dropped
 * as already seen, counted); trace (every package decoded field by field).
 * Passwords never appear at any level.
 */

#include "QuorlVextExport.h"

#define QUORL_LOG_OFF 0
#define QUORL_LOG_ERROR 1
#define QUORL_LOG_WARNING 2
#define QUORL_LOG_INFO 3
#define QUORL_LOG_DEBUG 4
#define QUORL_LOG_TRACE 5

/**
 * Receives one log line (no newline at the end; trace lines hold several
 * lines of a decoded package). Called on the thread where the event
 * happens, often the network thread, one line at a time: it must return
 * quickly and must call neither the API object nor the set_log functions.
 */
typedef void (*quorl_log_callback)(int level, const char* line, void* user);

#ifdef __cplusplus
extern "C" {
#endif

/**
 * Sets the trading library's log: events at level and below go to callback
 * with user, or to standard error with a timestamp when callback is null.
 * QUORL_LOG_OFF turns it off. May be called at any time, from any thread.
 */
QUORL_EXPORT void quorl_trader_set_log(int level, quorl_log_callback callback, void* user);

/** The same for the market-data library. */
QUORL_EXPORT void quorl_md_set_log(int level, quorl_log_callback callback, void* user);

#ifdef __cplusplus
}
#endif

#endif
