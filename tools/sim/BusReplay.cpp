// quorl-sim --replay nats://HOST:PORT/QUORL_MD?start=...&end=...: the quotes
// a bridge recorded in a JetStream stream, read back as the simulator's
// recorded quotes, paced by the time the bridge received each.

#include "BusReplay.h"

#include <nats/nats.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "BusRecord.h"
#include "SimData.h"
#include "net/Log.h"

namespace sim {

namespace {

// How long after a quote's receipt it may be stored (retries, a second bridge).
constexpr int64_t kStoreLagNs = 30LL * 1000000000LL;

// How long the stream may stay silent while it may still have quotes to
// deliver (the last message the reading waits for is known by its pending
// count; only a subject with nothing after the start waits this long).
constexpr int kQuietMs = 10000;

// Seconds since 1970 as a number, or yyyy-mm-ddThh:mm:ss[.fff][Z] (UTC);
// nanoseconds, or -1 when it is neither.
int64_t ParseTime(const std::string& text) {
    // A plain number must use up the whole text. For a date strtod stops at the first '-', so the
    // text falls through to the date form. "1700000000.5" becomes 1700000000500000000; at that
    // size a double steps by 256 ns, so finer digits are lost.
    char* end = nullptr;
    const double seconds = strtod(text.c_str(), &end);
    if (!text.empty() && end && *end == '\0' && std::isfinite(seconds) && seconds >= 0 && seconds < 1e11)
        return static_cast<int64_t>(seconds * 1e9);
    struct tm t;
    // strptime sets just the fields its format names; the rest must not hold garbage when timegm
    // reads them.
    memset(&t, 0, sizeof t);
    const char* rest = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &t);
    if (!rest) return -1;
    double fraction = 0;
    if (*rest == '.') {
        // Reads the fraction with its dot, so ".25Z" gives 0.25 and leaves "Z". A dot without
        // digits is not consumed and fails the end check below.
        fraction = strtod(rest, &end);
        rest = end;
    }
    if (*rest == 'Z') ++rest;
    if (*rest != '\0') return -1;
    // timegm takes the fields as UTC, whereas mktime would shift them by the local zone.
    // "1970-01-01T00:01:00.25Z" gives 60250000000. A date before 1970 comes out negative, which
    // the caller refuses just like -1.
    return static_cast<int64_t>(timegm(&t)) * 1000000000LL + static_cast<int64_t>(fraction * 1e9);
}

// Undoes URL escaping, so "09%3A00" becomes "09:00" and '+' a space. A '%' without two hex digits
// after it stays as it is.
std::string Decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

}  // namespace

BusReplaySource ParseBusReplay(const std::string& url) {
    // The address is shown without its user and password.
    auto fail = [&](const std::string& why) {
        return DataError("--replay " + quorl::bus::WithoutCredentials(url) + ": " + why);
    };
    if (url.compare(0, 7, "nats://") != 0) throw fail("not a nats:// address");
    BusReplaySource s;
    const std::size_t slash = url.find('/', 7);
    if (slash == std::string::npos) throw fail("no stream (nats://HOST:PORT/QUORL_MD?start=...&end=...)");
    s.server = url.substr(0, slash);
    const std::size_t question = url.find('?', slash);
    s.stream = url.substr(slash + 1, question == std::string::npos ? std::string::npos : question - slash - 1);
    if (s.stream.empty()) throw fail("no stream");
    if (question != std::string::npos) {
        std::size_t from = question + 1;
        while (from < url.size()) {
            const std::size_t amp = url.find('&', from);
            const std::string pair = url.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
            const std::size_t eq = pair.find('=');
            const std::string key = pair.substr(0, eq);
            const std::string value = eq == std::string::npos ? "" : Decoded(pair.substr(eq + 1));
            if (key == "start" || key == "end") {
                const int64_t t = ParseTime(value);
                if (t < 0) throw fail(key + ": \"" + value + "\" is no time (seconds since 1970, or yyyy-mm-ddThh:mm:ssZ)");
                (key == "start" ? s.startNs : s.endNs) = t;
            } else if (key == "subject") {
                s.subject = value;
            } else if (!key.empty()) {
                throw fail("unknown parameter " + key);
            }
            if (amp == std::string::npos) break;
            from = amp + 1;
        }
    }
    if (s.endNs && s.endNs < s.startNs) throw fail("end before start");
    return s;
}

std::vector<ReplayQuote> LoadBusReplay(const BusReplaySource& s, const std::function<bool(const std::string&)>& known) {
    auto fail = [&](const std::string& why, natsStatus st) {
        return DataError("--replay " + quorl::bus::WithoutCredentials(s.server) + "/" + s.stream + ": " + why + (st != NATS_OK ? std::string(": ") + natsStatus_GetText(st) : ""));
    };
    natsOptions* o = nullptr;
    natsConnection* nc = nullptr;
    jsCtx* js = nullptr;
    natsSubscription* sub = nullptr;
    struct Cleanup {
        natsOptions*& o;
        natsConnection*& nc;
        jsCtx*& js;
        natsSubscription*& sub;
        ~Cleanup() {
            if (sub) natsSubscription_Destroy(sub);
            if (js) jsCtx_Destroy(js);
            if (nc) natsConnection_Destroy(nc);
            if (o) natsOptions_Destroy(o);
        }
    } cleanup{o, nc, js, sub};
    natsStatus st = natsOptions_Create(&o);
    if (st == NATS_OK) st = natsOptions_SetURL(o, s.server.c_str());
    if (st == NATS_OK) st = natsConnection_Connect(&nc, o);
    if (st != NATS_OK) throw fail("cannot connect", st);
    if ((st = natsConnection_JetStream(&js, nc, nullptr)) != NATS_OK) throw fail("JetStream", st);
    jsStreamInfo* si = nullptr;
    if ((st = js_GetStreamInfo(&si, js, s.stream.c_str(), nullptr, nullptr)) != NATS_OK) throw fail("no stream " + s.stream, st);
    const uint64_t lastSeq = si->State.LastSeq;
    const int64_t lastTime = si->State.LastTime;
    jsStreamInfo_Destroy(si);

    std::vector<ReplayQuote> out;
    if (lastSeq == 0) return out;
    jsSubOptions so;
    jsSubOptions_Init(&so);
    so.Stream = s.stream.c_str();
    so.Ordered = true;
    so.Config.DeliverPolicy = s.startNs ? js_DeliverByStartTime : js_DeliverAll;
    so.Config.OptStartTime = quorl::bus::ServerStartTime(s.startNs);  // the rest by receive time below
    const std::string subject = s.subject.empty() ? std::string("quorl.md.>") : s.subject;
    if ((st = js_SubscribeSync(&sub, js, subject.c_str(), nullptr, &so, nullptr)) != NATS_OK) throw fail("subscribing " + subject, st);
    // A start after the stream's last quote ends the reading at once;
    // otherwise a slow server (a loaded machine, a cluster electing a
    // leader) is waited for rather than taken for the stream's end.
    const bool due = s.startNs <= lastTime;
    unsigned long long skipped = 0, unreadable = 0;
    while (due) {
        natsMsg* msg = nullptr;
        st = natsSubscription_NextMsg(&msg, sub, kQuietMs);
        if (st == NATS_TIMEOUT) break;  // nothing more
        if (st != NATS_OK) throw fail("reading", st);
        jsMsgMetaData* meta = nullptr;
        uint64_t seq = 0, pending = 0;
        int64_t stored = 0;
        bool located = false;  // where the message stands in the stream is known
        if (natsMsg_GetMetaData(&meta, msg) == NATS_OK && meta) {
            seq = meta->Sequence.Stream;
            pending = meta->NumPending;
            stored = meta->Timestamp;
            located = true;
            jsMsgMetaData_Destroy(meta);
        }
        const char* value = nullptr;
        int64_t received = 0;
        if (natsMsgHeader_Get(msg, quorl::bus::kHeaderReceived, &value) == NATS_OK && value) received = strtoll(value, nullptr, 10);
        if (received <= 0) received = stored;
        // Quotes of two bridges are stored a little out of their time order:
        // one past the end leaves out that quote only, and the reading
        // stops once the stream itself is well past the end.
        const bool past = s.endNs && received > s.endNs;
        const bool wellPast = s.endNs && stored > s.endNs + kStoreLagNs;
        const char* record = nullptr;
        const char* encoding = nullptr;
        natsMsgHeader_Get(msg, quorl::bus::kHeaderRecord, &record);
        natsMsgHeader_Get(msg, quorl::bus::kHeaderEncoding, &encoding);
        if (!past && record && strcmp(record, quorl::bus::KindName(quorl::bus::Kind::Quote)) == 0) {
            zub_mirel::CQuorlVextDepthMarketDataField q;
            const int length = natsMsg_GetDataLength(msg);
            if (length > 0 && quorl::bus::DecodeQuote(natsMsg_GetData(msg), static_cast<std::size_t>(length),
                                                      encoding && strcmp(encoding, "json") == 0, q)) {
                const std::string id(q.InstrumentID, strnlen(q.InstrumentID, sizeof q.InstrumentID));
                if (!known(id)) {
                    ++skipped;
                } else if (!(received >= (s.startNs ? s.startNs : 0))) {
                    // before the start (a stored time the start time let through)
                } else {
                    ReplayQuote r;
                    r.time = static_cast<double>(received) / 1e9;
                    r.instrument = id;
                    r.last = q.Price;
                    r.volume = q.QtyTotal;
                    r.turnover = q.Amount;
                    r.openInterest = q.OI;
                    r.levels = 5;
                    const double bids[5] = {q.BidPrice, q.BidPrice2, q.BidPrice3, q.BidPrice4, q.BidPrice5};
                    const double asks[5] = {q.AskPrice, q.AskPrice2, q.AskPrice3, q.AskPrice4, q.AskPrice5};
                    const int bidQty[5] = {q.BidQty, q.BidQty2, q.BidQty3, q.BidQty4, q.BidQty5};
                    const int askQty[5] = {q.AskQty, q.AskQty2, q.AskQty3, q.AskQty4, q.AskQty5};
                    for (int k = 0; k < 5; ++k) {
                        r.bid[k] = bids[k];
                        r.ask[k] = asks[k];
                        r.bidQty[k] = bidQty[k];
                        r.askQty[k] = askQty[k];
                    }
                    // Out of order by a little (two bridges): keep time order.
                    if (!out.empty() && r.time < out.back().time) r.time = out.back().time;
                    out.push_back(std::move(r));
                }
            } else {
                ++unreadable;
            }
        }
        natsMsg_Destroy(msg);
        if (wellPast || (located && (pending == 0 || seq >= lastSeq))) break;
    }
    QUORL_LOG(QUORL_LOG_INFO, "replay from %s/%s: %zu quotes (%llu of unknown instruments skipped, %llu unreadable)",
              quorl::bus::WithoutCredentials(s.server).c_str(), s.stream.c_str(), out.size(), skipped, unreadable);
    return out;
}

}  // namespace sim
