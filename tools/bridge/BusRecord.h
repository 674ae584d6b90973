#ifndef TOOLS_BRIDGE_BUSRECORD_H
#define TOOLS_BRIDGE_BUSRECORD_H

// What travels on the bus: subjects, message headers, de-duplication ids and
// payloads. A payload is the DRAQ record of the event in the project's field
// encoding (tags from the dictionary; a reader skips the tags it does not
// know and leaves members it finds no field for as they are, so an old
// consumer reads a newer record), or the same fields as one
// JSON object with --json. Consumers turn it back into the public record
// with the libraries' own translation, so that the bus and the back end
// deliver the same records.
//
// Nothing here allocates but the JSON functions; every length is checked.

#include <cstddef>
#include <cstdint>
#include <string>

#include "DRAQ/DRAQFieldDefine.h"
#include "mirelquorl/QuorlVextMdApi.h"
#include "mirelquorl/QuorlVextTraderApi.h"

namespace quorl {
namespace bus {

using zub_mirel::CQuorlVextDepthMarketDataField;
using zub_mirel::CQuorlVextMarketStatusField;
using zub_mirel::CQuorlVextOrderField;
using zub_mirel::CQuorlVextTradeField;

// Header names.
constexpr const char kHeaderRecord[] = "Quorl-Record";          // DepthMarketData, Order, Trade, MarketStatus
constexpr const char kHeaderTradingDay[] = "Quorl-Trading-Day";  // yyyymmdd
constexpr const char kHeaderReceived[] = "Quorl-Received";       // library receive time, ns since 1970 (UTC)
constexpr const char kHeaderSequence[] = "Quorl-Flow-Sequence";  // flow sequence number (trading flows)
constexpr const char kHeaderBroker[] = "Quorl-Broker";
constexpr const char kHeaderInvestor[] = "Quorl-Investor";
constexpr const char kHeaderEncoding[] = "Quorl-Encoding";  // "bml" or "json"
constexpr const char kHeaderMsgId[] = "Nats-Msg-Id";
// The condition of a flow publish: the stream sequence of the subject's last
// message (0: none).
constexpr const char kHeaderExpectedSubjectSequence[] = "Nats-Expected-Last-Subject-Sequence";

constexpr const char kStreamMd[] = "QUORL_MD";
constexpr const char kStreamTrade[] = "QUORL_TRADE";

enum class Kind { Quote, Order, Trade, MarketStatus, Unknown };

// "DepthMarketData", "Order", "Trade", "MarketStatus"; the kind of such a name.
const char* KindName(Kind kind);
Kind KindByName(const char* name, std::size_t length);

// One subject token from a code: characters other than letters, digits, '-'
// and '_' become '_' (a '.', '*', '>' or a space would change the subject's
// meaning); an empty code is "_". Writes a NUL; returns the length, or -1
// when it does not fit.
int SubjectToken(const char* code, std::size_t codeSize, char* out, std::size_t outSize);

// quorl.md.<exchange>.<instrument>, quorl.trade.<broker>.<investor>.<order|trade|status>.
// The length written without the NUL, or -1 when it does not fit.
int QuoteSubject(const CQuorlVextDepthMarketDataField& q, char* out, std::size_t outSize);
// Whether a stream subject pattern ("*" one token, ">" the rest) takes every
// subject that `subject` (which may end in ">") names.
bool SubjectCovers(const char* pattern, const char* subject);
// Whether some subject is named by both patterns.
bool SubjectsOverlap(const char* a, const char* b);
int TradeSubject(const char* broker, const char* investor, Kind kind, char* out, std::size_t outSize);
// The kind of record a subject of ours carries (Quote on quorl.md.<e>.<i>,
// by the last token on quorl.trade.<b>.<i>.<leaf>); Unknown for any other.
Kind KindOfSubject(const char* subject);

// A header value made of the back end's texts: control bytes, bytes beyond
// ASCII and '%' written %XX, so that it cannot end its header line. Writes a
// NUL; returns the length, or -1 when it does not fit.
int HeaderValue(const char* text, char* out, std::size_t outSize);

// NATS server addresses (one, or several comma-separated) as they may be
// shown: "nats://user:password@host:4222" becomes "nats://***@host:4222".
std::string WithoutCredentials(const std::string& urls);

// A consumer's start time (UTC nanoseconds since 1970) as it can be asked of
// the server: whole seconds, at or before it. The client library writes a
// start's fraction of a second without its leading zeros (.08 goes out as
// .8), so a finer start is taken from here and what was stored before it is
// passed over by the reader.
int64_t ServerStartTime(int64_t ns);

// De-duplication ids: what the event is, so that whoever publishes it (a
// restarted bridge, a standby) gives it the same id.
// A quote: day, instrument, update time and milliseconds, day volume, and
// a digest of the whole record (a price change without a trade keeps the
// volume, and may come within the same millisecond).
int QuoteMsgId(const char* tradingDay, const CQuorlVextDepthMarketDataField& q, char* out, std::size_t outSize);
// A flow event: flow ("private" or "public"), day, broker, investor, sequence.
int FlowMsgId(bool privateFlow, const char* tradingDay, const char* broker, const char* investor, unsigned int sequence,
              char* out, std::size_t outSize);

// Payloads in the field encoding: bytes written, or -1 without room. Each
// is the whole DRAQ record, every member in order (the dictionary gives two
// members of the quote one tag; a reader tells them apart by their order).
int EncodeQuote(const CQuorlVextDepthMarketDataField& q, char* out, unsigned int room);
int EncodeOrder(const stDRAQOrder& d, char* out, unsigned int room);
int EncodeTrade(const stDRAQTrade& d, char* out, unsigned int room);
int EncodeMarketStatus(const stDRAQMarketStatusNty& d, char* out, unsigned int room);

// The same DRAQ fields as one JSON object (UTF-8 texts): the bridge's --json.
std::string QuoteJson(const CQuorlVextDepthMarketDataField& q);
std::string OrderJson(const stDRAQOrder& d);
std::string TradeJson(const stDRAQTrade& d);
std::string MarketStatusJson(const stDRAQMarketStatusNty& d);

// What a consumer needs besides the payload to build the public record:
// the broker and investor of the session, the trading day (yyyymmdd).
struct Context {
    const char* broker;
    const char* investor;
    const char* tradingDay;
};

// A payload back to the public record, as the library would have built it.
// json: the payload is the JSON form. false when it cannot be read (the
// record is then unspecified).
bool DecodeQuote(const char* payload, std::size_t length, bool json, CQuorlVextDepthMarketDataField& q);
bool DecodeOrder(const char* payload, std::size_t length, bool json, const Context& c, CQuorlVextOrderField& o);
bool DecodeTrade(const char* payload, std::size_t length, bool json, const Context& c, CQuorlVextTradeField& t);
bool DecodeMarketStatus(const char* payload, std::size_t length, bool json, CQuorlVextMarketStatusField& s);

// The DRAQ quote a public quote is made of (the inverse of the library's
// translation; fields the public record lacks stay zero).
void QuoteToDraq(const CQuorlVextDepthMarketDataField& q, stDRAQQuot& d);

}  // namespace bus
}  // namespace quorl

#endif
