#ifndef QUORL_VEXT_STATUS_H
#define QUORL_VEXT_STATUS_H

/**
 * @file QuorlVextStatus.h
 * Why a request failed, how a session stands, and back-end texts in UTF-8:
 * plain C functions beside the classic classes, which they leave as they
 * are. Each library exports its own; the functions named quorl_trader_...
 * answer for the trading library, quorl_md_... for the market-data library,
 * and the others (texts and conversions, which hold no state) are the same
 * in both.
 */

#include <stddef.h>

#include "QuorlVextExport.h"

/** @name Results of the request operations */
/**@{*/
#define QUORL_RESULT_OK 0              /**< sent, queued, or answered locally */
#define QUORL_RESULT_FAILED (-1)       /**< not sent: quorl_..._last_failure says why */
#define QUORL_RESULT_NOT_SUPPORTED (-3) /**< the operation is not supported; no callback follows */
/**@}*/

/** @name Why the last request on a thread returned -1 or -3 */
/**@{*/
#define QUORL_REASON_NONE 0           /**< the thread's last request succeeded, or it made none */
#define QUORL_REASON_NOT_STARTED 1    /**< Init has not been called */
#define QUORL_REASON_NO_SESSION 2     /**< no session to the back end: still connecting, or lost and reconnecting */
#define QUORL_REASON_UNSENT_LIMIT 3   /**< the session already holds as much unsent output as it may */
#define QUORL_REASON_NOT_SUPPORTED 4  /**< the operation is not supported (result -3) */
#define QUORL_REASON_NULL_ARGUMENT 5  /**< a required record or list was a null pointer */
#define QUORL_REASON_BAD_CODE 6       /**< an order's Direction is not '0' or '1', or its OCFlag or PriceType is not a digit */
#define QUORL_REASON_TOO_LONG 7       /**< an instrument code or a user (over 15 bytes), a product code (over 10) or a password (over 20): longer than the back end takes */
/**@}*/

#ifdef __cplusplus
namespace zub_mirel {
class CQuorlVextTraderApi;
class CQuorlVextMdApi;
}
/** The classic trading API object, as the state query takes it. */
typedef zub_mirel::CQuorlVextTraderApi quorl_trader_api;
/** The classic market-data API object, as the state query takes it. */
typedef zub_mirel::CQuorlVextMdApi quorl_md_api;
#else
typedef struct quorl_trader_api quorl_trader_api;
typedef struct quorl_md_api quorl_md_api;
#endif

/**
 * How an API object's session stands, as quorl_trader_session_state and
 * quorl_md_session_state fill it. Texts are NUL-terminated ASCII.
 */
typedef struct quorl_session_state {
    int started;                      /**< 1 once Init has been called */
    int connected;                    /**< 1 while a session to a front is up */
    int logged_in;                    /**< 1 after a successful login on the current session */
    char front[128];                  /**< the front of the current or last attempt, "tcp://host:port"; "" before any */
    char trading_day[9];              /**< yyyymmdd from the last successful login; "" before */
    unsigned long long unsent_bytes;  /**< output of the current session not yet written to the socket */
    char last_disconnect[128];        /**< why the last session ended; "" while none has */
    unsigned int connect_attempts;    /**< connection attempts since Init */
} quorl_session_state;

#ifdef __cplusplus
extern "C" {
#endif

/**
 * A short English text for a result of a request operation (0, -1, -3);
 * "unknown result" for any other value. Never null; the text is static.
 */
QUORL_EXPORT const char* quorl_strerror(int result);

/**
 * Why the calling thread's last request to the trading library returned -1
 * or -3 (QUORL_REASON_...), or QUORL_REASON_NONE when it succeeded. Read it
 * right after the call: every request on the thread sets it again.
 */
QUORL_EXPORT int quorl_trader_last_failure(void);

/** The same for the market-data library. */
QUORL_EXPORT int quorl_md_last_failure(void);

/**
 * A short English text for a QUORL_REASON_... value; "unknown reason" for
 * any other value. Never null; the text is static.
 */
QUORL_EXPORT const char* quorl_reason_text(int reason);

/**
 * Fills state with how api's session stands. state_size is sizeof the
 * caller's quorl_session_state, so that a later, longer one stays
 * compatible: no more than that many bytes are written (a text cut short
 * there has no NUL). Returns 0, or -1
 * (nothing written) when api is null or not a live trading API object,
 * or state is null. May be called from any thread, callbacks included.
 */
QUORL_EXPORT int quorl_trader_session_state(const quorl_trader_api* api, quorl_session_state* state, size_t state_size);

/** The same for a market-data API object. */
QUORL_EXPORT int quorl_md_session_state(const quorl_md_api* api, quorl_session_state* state, size_t state_size);

/**
 * Converts GBK text, such as a fixed text field of a record, to UTF-8: up
 * to its first NUL or gbk_size bytes, whichever comes first, so that a field
 * without a terminator is never read past. Writes the UTF-8 text and a NUL
 * into out; bytes that are not GBK become U+FFFD. Returns the length of the
 * UTF-8 text (without the NUL), or -1 when gbk or out is null or out_size
 * is too small (out then holds "" when out_size > 0). Allocates nothing; any
 * thread.
 */
QUORL_EXPORT int quorl_gbk_to_utf8(const char* gbk, size_t gbk_size, char* out, size_t out_size);

/**
 * Converts UTF-8 text (up to its first NUL or utf8_size bytes) to GBK with a
 * NUL, for a fixed text field. Returns the GBK length (without the NUL); -1
 * when utf8 or out is null or out_size is too small; -2 when the text is not
 * valid UTF-8 or holds a character that GBK cannot write. On -1 and -2 out
 * holds "" when out_size > 0. Allocates nothing; any thread.
 */
QUORL_EXPORT int quorl_utf8_to_gbk(const char* utf8, size_t utf8_size, char* out, size_t out_size);

#ifdef __cplusplus
}
#endif

#endif
