// The consumer side of the bus (bus.hpp): one ordered JetStream consumer per
// subject, each message turned back into the public record the library
// would have given and passed to the registered callback object.

#include "mirelquorl/bus.hpp"

#include <nats/nats.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "BusRecord.h"

namespace quorl {
namespace bus {

namespace {

thread_local const Delivery* t_Current = nullptr;

const char* Header(natsMsg* msg, const char* name) {
    const char* value = nullptr;
    return natsMsgHeader_Get(msg, name, &value) == NATS_OK && value ? value : "";
}

void CopyDay(char (&out)[9], const char* text) {
    memset(out, 0, sizeof out);
    std::size_t j = 0;
    for (std::size_t i = 0; text[i] && j < 8; ++i)
        if (text[i] >= '0' && text[i] <= '9') out[j++] = text[i];
}

// How often the server tells an idle ordered consumer it is still there.
constexpr int64_t kHeartbeatNs = 1000000000LL;

}  // namespace

struct Subscriber::Impl {
    SubscriberOptions options;
    zub_mirel::CQuorlVextMdSpi* md = nullptr;
    zub_mirel::CQuorlVextTraderSpi* trader = nullptr;
    std::string error;
    natsOptions* natsOpts = nullptr;
    natsConnection* conn = nullptr;
    jsCtx* js = nullptr;
    struct Sub {
        Impl* owner;
        natsSubscription* sub = nullptr;
        uint64_t lastStreamSeq = 0;
        // Set once the subscription's handler has returned for good.
        std::mutex doneLock;
        std::condition_variable doneSignal;
        bool done = false;
    };
    std::vector<std::unique_ptr<Sub>> subs;
    std::mutex deliver;  // one callback at a time, across subscriptions
    // Per subject of a trading flow: the last day and sequence delivered.
    std::map<std::string, std::pair<std::string, unsigned int>> flows;
    std::atomic<uint64_t> delivered{0}, duplicates{0}, undecodable{0}, failed{0};

    void Close() {
        // Deleting a consumer asks the server and waits up to 5 s for its
        // answer: without a connection none comes, and the server drops an
        // ephemeral consumer by itself. Closing the connection first closes
        // every subscription, whose handlers then end as below.
        const bool connected = conn && natsConnection_Status(conn) == NATS_CONN_STATUS_CONNECTED;
        if (conn && !connected) natsConnection_Close(conn);
        for (auto& s : subs) {
            if (!s->sub) continue;
            // Whatever the unsubscribe says (deleting the consumer may fail
            // once the subscription is closed), its handler may still run.
            if (connected) natsSubscription_Unsubscribe(s->sub);
            bool finished;
            {
                std::unique_lock<std::mutex> lock(s->doneLock);
                finished = s->doneSignal.wait_for(lock, std::chrono::seconds(10), [&] { return s->done; });
            }
            if (finished) {
                natsSubscription_Destroy(s->sub);
            } else {
                // A handler that never ended (a callback that does not return)
                // may still use it: kept rather than freed under it.
                s.release();
            }
        }
        subs.clear();
        if (js) jsCtx_Destroy(js);
        if (conn) {
            natsConnection_Close(conn);
            natsConnection_Destroy(conn);
        }
        if (natsOpts) natsOptions_Destroy(natsOpts);
        js = nullptr;
        conn = nullptr;
        natsOpts = nullptr;
    }

    static void OnComplete(void* closure) {
        Sub* s = static_cast<Sub*>(closure);
        std::lock_guard<std::mutex> lock(s->doneLock);
        s->done = true;
        s->doneSignal.notify_all();
    }

    static void OnMessage(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
        Sub* s = static_cast<Sub*>(closure);
        // Nothing may unwind through the client library's C frames: a
        // message whose delivery throws (a callback's exception, no memory)
        // is given up.
        try {
            s->owner->Handle(*s, msg);
        } catch (...) {
            t_Current = nullptr;
            s->owner->failed.fetch_add(1, std::memory_order_relaxed);
        }
        natsMsg_Destroy(msg);
    }

    void Handle(Sub& s, natsMsg* msg) {
        std::lock_guard<std::mutex> lock(deliver);
        jsMsgMetaData* meta = nullptr;
        uint64_t streamSeq = 0;
        int64_t stored = 0;
        if (natsMsg_GetMetaData(&meta, msg) == NATS_OK && meta) {
            streamSeq = meta->Sequence.Stream;
            stored = meta->Timestamp;
            jsMsgMetaData_Destroy(meta);
        }
        // The server starts at the whole second; what came before the start
        // within it is not the caller's.
        if (options.start == Start::from_time && stored != 0 && stored < options.start_time_ns) return;
        if (streamSeq != 0 && streamSeq <= s.lastStreamSeq) {
            duplicates.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (streamSeq != 0) s.lastStreamSeq = streamSeq;

        const char* record = Header(msg, kHeaderRecord);
        const Kind kind = KindByName(record, strlen(record));
        const bool json = strcmp(Header(msg, kHeaderEncoding), "json") == 0;
        const char* data = natsMsg_GetData(msg);
        const int length = natsMsg_GetDataLength(msg);
        // A record of another kind than its subject carries (an order on a
        // quote subject) is no message of ours.
        if (!data || length <= 0 || kind == Kind::Unknown || kind != KindOfSubject(natsMsg_GetSubject(msg))) {
            undecodable.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        Delivery d;
        memset(&d, 0, sizeof d);
        d.subject = natsMsg_GetSubject(msg);
        d.stream_sequence = streamSeq;
        CopyDay(d.trading_day, Header(msg, kHeaderTradingDay));
        d.received_ns = strtoll(Header(msg, kHeaderReceived), nullptr, 10);
        const std::size_t n = static_cast<std::size_t>(length);

        if (kind == Kind::Quote) {
            CQuorlVextDepthMarketDataField q;
            if (!DecodeQuote(data, n, json, q)) {
                undecodable.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            if (!md) return;
            t_Current = &d;
            md->OnPushDepthMarketData(&q);
            t_Current = nullptr;
            delivered.fetch_add(1, std::memory_order_relaxed);
            return;
        }

        // A trading-flow event: once per flow sequence number of its day.
        const char* broker = Header(msg, kHeaderBroker);
        const char* investor = Header(msg, kHeaderInvestor);
        d.flow_sequence = static_cast<unsigned int>(strtoul(Header(msg, kHeaderSequence), nullptr, 10));
        // Per subject: each subject's events come in sequence order, whatever
        // the order between subjects delivered on different threads.
        auto& last = flows[d.subject ? d.subject : ""];
        const std::string day(d.trading_day);
        if (d.flow_sequence != 0 && last.first == day && d.flow_sequence <= last.second) {
            duplicates.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        const Context c{broker, investor, d.trading_day};
        bool ok = false;
        t_Current = &d;
        switch (kind) {
            case Kind::Order: {
                CQuorlVextOrderField o;
                ok = DecodeOrder(data, n, json, c, o);
                if (ok && trader) trader->OnPushOrder(&o);
                break;
            }
            case Kind::Trade: {
                CQuorlVextTradeField t;
                ok = DecodeTrade(data, n, json, c, t);
                if (ok && trader) trader->OnPushTrade(&t);
                break;
            }
            default: {
                CQuorlVextMarketStatusField m;
                ok = DecodeMarketStatus(data, n, json, m);
                if (ok && trader) trader->OnPushMarketStatus(&m);
                break;
            }
        }
        t_Current = nullptr;
        if (!ok) {
            undecodable.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (day != last.first || d.flow_sequence > last.second) last = {day, d.flow_sequence};
        if (trader) delivered.fetch_add(1, std::memory_order_relaxed);
    }
};

Subscriber::Subscriber(SubscriberOptions options) : m_impl(new Impl) { m_impl->options = std::move(options); }

Subscriber::~Subscriber() { stop(); }

void Subscriber::set_md_spi(zub_mirel::CQuorlVextMdSpi* spi) { m_impl->md = spi; }
void Subscriber::set_trader_spi(zub_mirel::CQuorlVextTraderSpi* spi) { m_impl->trader = spi; }

int Subscriber::start() {
    Impl& i = *m_impl;
    if (i.conn) return 0;
    auto fail = [&](const std::string& why, natsStatus st) {
        i.error = why + (st != NATS_OK ? std::string(": ") + natsStatus_GetText(st) : std::string());
        i.Close();
        return -1;
    };
    // A subject must lie within one stream: one that spans both (quorl.>)
    // would be served by one of them alone, the other's events never coming.
    for (const auto& subject : i.options.subjects)
        if (!SubjectCovers("quorl.md.>", subject.c_str()) && !SubjectCovers("quorl.trade.>", subject.c_str()))
            return fail("subject " + subject + " is not within quorl.md.> or quorl.trade.> (subscribe to each apart)",
                        NATS_OK);
    // Each subscription keeps its own place in its stream: a message two of
    // them name would come twice.
    const std::vector<std::string>& subjects = i.options.subjects;
    for (std::size_t a = 0; a < subjects.size(); ++a)
        for (std::size_t b = a + 1; b < subjects.size(); ++b)
            if (SubjectsOverlap(subjects[a].c_str(), subjects[b].c_str()))
                return fail("subjects " + subjects[a] + " and " + subjects[b] +
                                " overlap: a message both name would come twice (give the wider one alone)",
                            NATS_OK);
    natsStatus st = natsOptions_Create(&i.natsOpts);
    if (st != NATS_OK) return fail("NATS options", st);
    std::vector<std::string> urls;
    std::size_t from = 0;
    const std::string& all = i.options.servers;
    while (from <= all.size()) {
        const std::size_t comma = all.find(',', from);
        std::string u = all.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (!u.empty()) urls.push_back(u);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    if (urls.empty()) return fail("no NATS server given", NATS_OK);
    std::vector<const char*> pointers;
    for (const auto& u : urls) pointers.push_back(u.c_str());
    natsOptions_SetServers(i.natsOpts, pointers.data(), static_cast<int>(pointers.size()));
    natsOptions_SetName(i.natsOpts, "quorl-bus-subscriber");
    natsOptions_SetMaxReconnect(i.natsOpts, -1);
    natsOptions_SetReconnectWait(i.natsOpts, 100);
    st = natsConnection_Connect(&i.conn, i.natsOpts);
    if (st != NATS_OK) return fail("cannot connect to " + WithoutCredentials(all), st);
    st = natsConnection_JetStream(&i.js, i.conn, nullptr);
    if (st != NATS_OK) return fail("JetStream", st);
    for (const auto& subject : i.options.subjects) {
        const char* stream = SubjectCovers("quorl.md.>", subject.c_str()) ? kStreamMd : kStreamTrade;
        auto noStream = [&] {
            return fail("subscribing " + subject + ": the server has no stream " + stream +
                            " (a bridge makes it when it starts)",
                        NATS_OK);
        };
        std::unique_ptr<Impl::Sub> s(new Impl::Sub());
        s->owner = &i;
        jsSubOptions so;
        jsSubOptions_Init(&so);
        so.Ordered = true;
        // The server's idle heartbeat tells the client that its consumer is
        // gone (its server lost) and must be made again elsewhere; each one
        // missed is one more try. Every second, not the library's five: a
        // node lost mid-stream costs a few seconds of delivery, not tens.
        so.Config.Heartbeat = kHeartbeatNs;
        switch (i.options.start) {
            case Start::all: so.Config.DeliverPolicy = js_DeliverAll; break;
            case Start::last_per_subject: so.Config.DeliverPolicy = js_DeliverLastPerSubject; break;
            case Start::from_time:
                // From 1970 or before: everything stored (the server takes no such time).
                if (ServerStartTime(i.options.start_time_ns) <= 0) {
                    so.Config.DeliverPolicy = js_DeliverAll;
                    break;
                }
                so.Config.DeliverPolicy = js_DeliverByStartTime;
                so.Config.OptStartTime = ServerStartTime(i.options.start_time_ns);  // the rest in Handle
                break;
            default: {
                // New messages are those after the stream's last one now. Made
                // again after a lost server before its first message, the
                // client library's consumer starts over at the stream's first
                // message: what lies at or below that last one is skipped
                // then. (Read before subscribing, no message can race it.)
                jsStreamInfo* info = nullptr;
                jsErrCode infoErr = static_cast<jsErrCode>(0);
                st = js_GetStreamInfo(&info, i.js, stream, nullptr, &infoErr);
                if (st == NATS_NOT_FOUND) return noStream();
                if (st != NATS_OK || !info) return fail("subscribing " + subject + ": where stream " + stream + " stands", st);
                s->lastStreamSeq = info->State.LastSeq;
                jsStreamInfo_Destroy(info);
                so.Config.DeliverPolicy = js_DeliverByStartSequence;
                so.Config.OptStartSeq = s->lastStreamSeq + 1;
                break;
            }
        }
        jsErrCode jerr = static_cast<jsErrCode>(0);
        st = js_Subscribe(&s->sub, i.js, subject.c_str(), &Impl::OnMessage, s.get(), nullptr, &so, &jerr);
        if (st != NATS_OK) {
            // The server's own words say more than the status ("no stream
            // matches subject" before any bridge has made the streams).
            const char* last = nats_GetLastError(nullptr);
            std::string detail = last ? last : "";
            if (!detail.empty() && detail[0] == '(' && detail.find("): ") != std::string::npos)
                detail.erase(0, detail.find("): ") + 3);  // the client library's source position
            if (detail == "no stream matches subject") return noStream();
            if (!detail.empty() && detail != natsStatus_GetText(st))
                return fail("subscribing " + subject + ": " + natsStatus_GetText(st) + ", " + detail, NATS_OK);
            return fail("subscribing " + subject, st);
        }
        natsSubscription_SetOnCompleteCB(s->sub, &Impl::OnComplete, s.get());

        i.subs.push_back(std::move(s));
    }
    return 0;
}

void Subscriber::stop() {
    if (m_impl) m_impl->Close();
}

const std::string& Subscriber::last_error() const { return m_impl->error; }

Counters Subscriber::counters() const {
    return Counters{m_impl->delivered.load(), m_impl->duplicates.load(), m_impl->undecodable.load(),
                    m_impl->failed.load()};
}

const Delivery* Subscriber::current() { return t_Current; }

}  // namespace bus
}  // namespace quorl
