// quorl-bridge: one market-data session (and, if asked, one trading
// session's flows) published into NATS JetStream, so that many processes on
// many machines receive the same quotes and the same order and trade
// notifications.
//
// Threads: the libraries' network threads only copy each event into a ring
// of preallocated slots; two publisher threads take them from there. Quotes
// go out asynchronously, with acknowledgements, up to --max-pending
// unacknowledged; beyond that a quote is dropped and counted. Flow events go
// out one at a time, in sequence order, each retried until the stream has
// it and each on the condition that its subject has not moved on, so that
// the stream's highest stored sequence is a point up to which it holds
// everything: a restarted bridge resumes the flow after it, and a standby
// bridge skips what is there. Every message carries a Nats-Msg-Id made of
// what it is, so a message sent twice within the window is stored once.

#include <CLI/CLI.hpp>
#include <nats/nats.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <thread>
#include <vector>

#include "BusRecord.h"
#include "SpscRing.h"
#include "net/Log.h"
#include "net/ServerConnector.h"
#include "traderapi/DRAQTradeApiImp.h"
#include "traderapi/PublicText.h"
#include "QuorlVextVersion.h"

using namespace zub_mirel;
using namespace quorl::bus;

namespace {

std::atomic<bool> g_Stop{false};
// A refused login does not mend itself: the bridge stops and says so in its status.
std::atomic<bool> g_LoginRefused{false};

void OnSignal(int) { g_Stop.store(true); }

void StopForRefusedLogin() {
    g_LoginRefused.store(true);
    g_Stop.store(true);
}

// The stream said the flows stood further than the back end's: stored events
// that this back end did not send. Every event up to there would be taken
// for one the stream holds and never stored.
std::atomic<bool> g_StreamAhead{false};

int64_t NowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// "yyyy-mm-dd" or "yyyymmdd" as "yyyymmdd".
void DayDigits(char (&out)[9], const char* text, std::size_t size) {
    memset(out, 0, sizeof out);
    std::size_t j = 0;
    for (std::size_t i = 0; i < size && text[i] && j < 8; ++i)
        if (text[i] >= '0' && text[i] <= '9') out[j++] = text[i];
    if (j != 8) memset(out, 0, sizeof out);
}

struct Settings {
    std::vector<std::string> servers;
    std::string mdFront, tradeFront, broker = "SIM", user, password;
    std::vector<std::string> instruments;
    bool json = false;
    int64_t mdMaxAge = 24 * 3600, tradeMaxAge = 7 * 24 * 3600;  // seconds
    int64_t mdMaxBytes = -1, tradeMaxBytes = -1;
    int replicas = 1;
    int64_t dedupWindow = 120;  // seconds
    int maxPending = 4096;
    int statsSeconds = 0;
};

// Counters, printed at exit and every --stats seconds.
struct Counters {
    std::atomic<uint64_t> quotesReceived{0}, quotesPublished{0}, quotesAcked{0}, quotesDuplicate{0}, quotesDropped{0},
        quoteRetries{0};
    std::atomic<uint64_t> quotesSettled{0};  // published and then acknowledged or given up
    std::atomic<uint64_t> flowReceived{0}, flowStored{0}, flowDuplicate{0}, flowRetries{0};
};
Counters g_Counters;

// ---------------------------------------------------------------- JetStream

// Where an account's flows stand in the trading stream, as far as this
// bridge knows. Per subject, the stream sequence of its last message: each
// flow publish carries it as its condition, so of two bridges (or a bridge
// and its earlier life) only one stores an event, however long ago the other
// sent it. Per flow, the highest (trading day, flow sequence) stored: events
// are stored in flow order, so the stream holds everything up to it.
struct StreamPosition {
    struct Mark {
        char day[9] = {0};
        unsigned int sequence = 0;
    };
    uint64_t subjectSequence[3] = {0, 0, 0};  // order, trade, status
    Mark flows[2];                            // private, public

    static int SubjectIndex(Kind kind) { return kind == Kind::Order ? 0 : kind == Kind::Trade ? 1 : 2; }
    static bool After(const char* day, unsigned int sequence, const Mark& mark) {
        const int c = strncmp(day, mark.day, 8);
        return c > 0 || (c == 0 && sequence > mark.sequence);
    }
    bool Holds(bool privateFlow, const char* day, unsigned int sequence) const {
        return !After(day, sequence, flows[privateFlow ? 0 : 1]);
    }
    void Stored(Kind kind, bool privateFlow, const char* day, unsigned int sequence, uint64_t streamSequence) {
        subjectSequence[SubjectIndex(kind)] = streamSequence;
        Mark& mark = flows[privateFlow ? 0 : 1];
        if (After(day, sequence, mark)) {
            memcpy(mark.day, day, 8);
            mark.sequence = sequence;
        }
    }
};

class Bus {
public:
    ~Bus() { Close(); }

    // Closes the connection; acknowledgements that still come are ignored.
    // The object itself must outlive the client library's threads
    // (nats_CloseAndWait), which may still be in the handler.
    void Close() {
        if (m_pConn) natsConnection_Close(m_pConn);
        if (m_pJs) jsCtx_Destroy(m_pJs);
        m_pJs = nullptr;
        SettleRest();
        if (m_pConn) natsConnection_Destroy(m_pConn);
        if (m_pOptions) natsOptions_Destroy(m_pOptions);
        m_pConn = nullptr;
        m_pOptions = nullptr;
    }

    // At the end: what failed and what is still unacknowledged is dropped,
    // and counted; later acknowledgements are ignored.
    void SettleRest() {
        std::lock_guard<std::mutex> lock(m_RetryLock);
        if (m_bClosed) return;
        m_bClosed = true;
        uint64_t left = m_Retries.size();
        for (const Retry& r : m_Retries) natsMsg_Destroy(r.msg);
        m_Retries.clear();
        m_nRetries.store(0, std::memory_order_release);
        const uint64_t sent = g_Counters.quotesPublished.load(), settled = g_Counters.quotesSettled.load();
        left = std::max(left, sent > settled ? sent - settled : 0);  // the retries are unsettled too
        g_Counters.quotesDropped.fetch_add(left);
        g_Counters.quotesSettled.fetch_add(left);
    }

    bool Connect(const Settings& s) {
        m_Settings = &s;
        if (natsOptions_Create(&m_pOptions) != NATS_OK) return false;
        std::vector<const char*> urls;
        for (const auto& u : s.servers) urls.push_back(u.c_str());
        natsOptions_SetServers(m_pOptions, urls.data(), static_cast<int>(urls.size()));
        natsOptions_SetName(m_pOptions, "quorl-bridge");
        natsOptions_SetMaxReconnect(m_pOptions, -1);
        natsOptions_SetReconnectWait(m_pOptions, 100);
        // With a callback for the first connection, Connect returns at once
        // when no server answers and the library goes on trying in the
        // background; without one it would try, deaf to signals, for ever.
        natsOptions_SetRetryOnFailedConnect(m_pOptions, true, [](natsConnection* nc, void*) {
            char url[256] = "";
            natsConnection_GetConnectedUrl(nc, url, sizeof url);
            QUORL_LOG(QUORL_LOG_INFO, "NATS: connected to %s", WithoutCredentials(url).c_str());
        }, nullptr);
        natsOptions_SetReconnectBufSize(m_pOptions, 64 * 1024 * 1024);
        natsOptions_SetDisconnectedCB(m_pOptions, [](natsConnection*, void*) {
            if (!g_Stop.load()) QUORL_LOG(QUORL_LOG_WARNING, "NATS: disconnected; reconnecting");
        }, nullptr);
        natsOptions_SetReconnectedCB(m_pOptions, [](natsConnection* nc, void*) {
            char url[256] = "";
            natsConnection_GetConnectedUrl(nc, url, sizeof url);
            QUORL_LOG(QUORL_LOG_INFO, "NATS: reconnected to %s", WithoutCredentials(url).c_str());
        }, nullptr);
        const natsStatus st = natsConnection_Connect(&m_pConn, m_pOptions);
        if (st != NATS_OK && st != NATS_NOT_YET_CONNECTED) {
            QUORL_LOG(QUORL_LOG_ERROR, "NATS: cannot connect: %s", natsStatus_GetText(st));
            return false;
        }
        if (st == NATS_NOT_YET_CONNECTED) {
            std::string all;
            for (const auto& u : s.servers) all += (all.empty() ? "" : ",") + u;
            QUORL_LOG(QUORL_LOG_WARNING, "NATS: no server of %s answers yet; trying in the background",
                      WithoutCredentials(all).c_str());
        }
        jsOptions jo;
        jsOptions_Init(&jo);
        jo.Wait = 5000;
        jo.PublishAsync.MaxPending = s.maxPending;
        jo.PublishAsync.AckHandler = &Bus::OnAck;
        jo.PublishAsync.AckHandlerClosure = this;
        jo.PublishAsync.StallWait = 1;
        return natsConnection_JetStream(&m_pJs, m_pConn, &jo) == NATS_OK;
    }

    // Creates the stream when it is missing, trying until a server answers
    // (a cluster may still be electing its leader).
    bool EnsureStream(const char* name, const char* subject, int64_t maxAgeSeconds, int64_t maxBytes) {
        while (!g_Stop.load()) {
            jsStreamInfo* si = nullptr;
            jsErrCode jerr = static_cast<jsErrCode>(0);
            natsStatus st = js_GetStreamInfo(&si, m_pJs, name, nullptr, &jerr);
            if (st == NATS_OK) {
                const bool usable = CheckStream(si, name, subject);
                jsStreamInfo_Destroy(si);
                return usable;
            }
            if (st == NATS_NOT_FOUND) {
                jsStreamConfig cfg;
                jsStreamConfig_Init(&cfg);
                cfg.Name = name;
                const char* subjects[] = {subject};
                cfg.Subjects = subjects;
                cfg.SubjectsLen = 1;
                cfg.MaxAge = maxAgeSeconds > 0 ? maxAgeSeconds * 1000000000LL : 0;
                cfg.MaxBytes = maxBytes;
                cfg.Replicas = m_Settings->replicas;
                // The server wants the duplicate window within the age limit.
                int64_t window = m_Settings->dedupWindow;
                if (maxAgeSeconds > 0 && window > maxAgeSeconds) window = maxAgeSeconds;
                cfg.Duplicates = window * 1000000000LL;
                cfg.Storage = js_FileStorage;
                st = js_AddStream(&si, m_pJs, &cfg, nullptr, &jerr);
                if (st == NATS_OK) {
                    QUORL_LOG(QUORL_LOG_INFO, "stream %s created (%s, replicas %d)", name, subject, m_Settings->replicas);
                    jsStreamInfo_Destroy(si);
                    return true;
                }
            }
            QUORL_LOG(QUORL_LOG_WARNING, "stream %s: %s (%d); trying again", name, natsStatus_GetText(st), static_cast<int>(jerr));
            SleepMs(250);
        }
        return false;
    }

    // An existing stream must take our subjects; limits set by someone else
    // stay, but a difference from what was asked is said.
    bool CheckStream(const jsStreamInfo* si, const char* name, const char* subject) {
        const jsStreamConfig* cfg = si ? si->Config : nullptr;
        if (!cfg) return true;
        bool covers = false;
        for (int i = 0; i < cfg->SubjectsLen; ++i)
            if (cfg->Subjects[i] && SubjectCovers(cfg->Subjects[i], subject)) covers = true;
        if (!covers) {
            QUORL_LOG(QUORL_LOG_ERROR, "stream %s exists but does not take %s; give it that subject or remove it", name, subject);
            return false;
        }
        if (cfg->Replicas != m_Settings->replicas)
            QUORL_LOG(QUORL_LOG_WARNING, "stream %s exists with %ld replicas, not %d; kept as it is", name,
                      static_cast<long>(cfg->Replicas), m_Settings->replicas);
        if (cfg->Duplicates > 0 && cfg->Duplicates / 1000000000LL < m_Settings->dedupWindow)
            QUORL_LOG(QUORL_LOG_WARNING, "stream %s exists with a duplicate window of %lld s, shorter than %lld s", name,
                      static_cast<long long>(cfg->Duplicates / 1000000000LL), static_cast<long long>(m_Settings->dedupWindow));
        return true;
    }

    // Where an account's flows stand in the trading stream: the last message
    // of each of its subjects. False when no server answers.
    bool ReadPosition(const char* broker, const char* investor, StreamPosition& position) {
        StreamPosition read;
        char subject[160];
        for (Kind kind : {Kind::Order, Kind::Trade, Kind::MarketStatus}) {
            if (TradeSubject(broker, investor, kind, subject, sizeof subject) < 0) return false;
            bool done = false;
            for (int attempt = 0; attempt < 40 && !done && !g_Stop.load(); ++attempt) {
                natsMsg* msg = nullptr;
                jsErrCode jerr = static_cast<jsErrCode>(0);
                const natsStatus st = js_GetLastMsg(&msg, m_pJs, kStreamTrade, subject, nullptr, &jerr);
                if (st == NATS_NOT_FOUND) {
                    done = true;
                } else if (st == NATS_OK) {
                    const char* d = nullptr;
                    const char* q = nullptr;
                    char day[9] = {0};
                    unsigned int sequence = 0;
                    if (natsMsgHeader_Get(msg, kHeaderTradingDay, &d) == NATS_OK && d) DayDigits(day, d, strlen(d));
                    if (natsMsgHeader_Get(msg, kHeaderSequence, &q) == NATS_OK && q)
                        sequence = static_cast<unsigned int>(strtoul(q, nullptr, 10));
                    read.Stored(kind, kind != Kind::MarketStatus, day, sequence, natsMsg_GetSequence(msg));
                    natsMsg_Destroy(msg);
                    done = true;
                } else {
                    SleepMs(250);
                }
            }
            if (!done) return false;
        }
        position = read;
        return true;
    }

    jsCtx* Js() { return m_pJs; }

    // A failed asynchronous publish whose time to go out again has come
    // (a pause lets a cluster elect its new leader), or null.
    // Asked before every quote: without failures it takes no lock, so the
    // publisher and the acknowledgement thread do not contend.
    natsMsg* TakeRetry() {
        if (m_nRetries.load(std::memory_order_acquire) == 0) return nullptr;
        std::lock_guard<std::mutex> lock(m_RetryLock);
        if (m_Retries.empty() || m_Retries.front().due > std::chrono::steady_clock::now()) return nullptr;
        natsMsg* m = m_Retries.front().msg;
        m_Retries.pop_front();
        m_nRetries.store(m_Retries.size(), std::memory_order_release);
        return m;
    }

private:
    // Runs on the library's thread for each quote's acknowledgement: counts
    // it, or keeps the message to be sent again by the publisher.
    static void OnAck(jsCtx*, natsMsg* msg, jsPubAck* pa, jsPubAckErr* pae, void* closure) {
        Bus* self = static_cast<Bus*>(closure);
        std::lock_guard<std::mutex> lock(self->m_RetryLock);
        if (self->m_bClosed) {
            natsMsg_Destroy(msg);
            return;
        }
        if (pa) {
            g_Counters.quotesAcked.fetch_add(1, std::memory_order_relaxed);
            g_Counters.quotesSettled.fetch_add(1, std::memory_order_relaxed);
            if (pa->Duplicate) g_Counters.quotesDuplicate.fetch_add(1, std::memory_order_relaxed);
        } else if (pae && msg) {
            self->m_Retries.push_back({msg, std::chrono::steady_clock::now() + kRetryPause});
            self->m_nRetries.store(self->m_Retries.size(), std::memory_order_release);
            return;  // kept, not destroyed
        } else {
            g_Counters.quotesDropped.fetch_add(1, std::memory_order_relaxed);
            g_Counters.quotesSettled.fetch_add(1, std::memory_order_relaxed);
        }
        natsMsg_Destroy(msg);
    }

    const Settings* m_Settings = nullptr;
    natsOptions* m_pOptions = nullptr;
    natsConnection* m_pConn = nullptr;
    jsCtx* m_pJs = nullptr;
    static constexpr std::chrono::milliseconds kRetryPause{200};
    struct Retry {
        natsMsg* msg;
        std::chrono::steady_clock::time_point due;
    };
    std::mutex m_RetryLock;
    std::deque<Retry> m_Retries;
    std::atomic<std::size_t> m_nRetries{0};  // m_Retries.size(), read without the lock
    bool m_bClosed = false;  // under m_RetryLock
};

// A message with the headers every event carries; null when one cannot be set.
natsMsg* MakeMessage(const char* subject, const char* payload, int length, Kind kind, const char* day, int64_t received,
                     const char* msgId, bool json) {
    char id[512], dayValue[32], number[24];
    if (HeaderValue(msgId, id, sizeof id) < 0 || HeaderValue(day, dayValue, sizeof dayValue) < 0) return nullptr;
    *std::to_chars(number, number + sizeof number - 1, static_cast<long long>(received)).ptr = '\0';
    natsMsg* m = nullptr;
    if (natsMsg_Create(&m, subject, nullptr, payload, length) != NATS_OK) return nullptr;
    const bool set = natsMsgHeader_Set(m, kHeaderMsgId, id) == NATS_OK &&
                     natsMsgHeader_Set(m, kHeaderRecord, KindName(kind)) == NATS_OK &&
                     natsMsgHeader_Set(m, kHeaderTradingDay, dayValue) == NATS_OK &&
                     natsMsgHeader_Set(m, kHeaderReceived, number) == NATS_OK &&
                     natsMsgHeader_Set(m, kHeaderEncoding, json ? "json" : "bml") == NATS_OK;
    if (!set) {
        natsMsg_Destroy(m);
        return nullptr;
    }
    return m;
}

// ---------------------------------------------------------------- quotes

struct QuoteSlot {
    CQuorlVextDepthMarketDataField quote;
    int64_t received;
    char day[9];
};

class MdSide : public CQuorlVextMdSpi {
public:
    MdSide(const Settings& s, std::size_t ringSize) : m_Settings(s), m_Ring(ringSize) {}

    void Start() {
        m_pApi = CQuorlVextMdApi::CreateVextMdApi("", false, false);
        m_pApi->RegisterSpi(this);
        m_pApi->RegisterFront(const_cast<char*>(m_Settings.mdFront.c_str()));
        m_pApi->Init();
    }
    void Stop() {
        if (m_pApi) m_pApi->Release();
        m_pApi = nullptr;
    }

    void OnLinkUp() override {
        QUORL_LOG(QUORL_LOG_INFO, "market data: connected to %s", m_Settings.mdFront.c_str());
        CQuorlVextReqUserLoginField login;
        memset(&login, 0, sizeof login);
        quorl::CopyText(login.BrokerID, sizeof login.BrokerID, m_Settings.broker.c_str(), m_Settings.broker.size(), 10);
        quorl::CopyText(login.UserID, sizeof login.UserID, m_Settings.user.c_str(), m_Settings.user.size(), 15);
        quorl::CopyText(login.InvestorPassword, sizeof login.InvestorPassword, m_Settings.password.c_str(),
                        m_Settings.password.size(), 40);
        if (m_pApi->ReqUserLogin(&login, 1) != 0)
            QUORL_LOG(QUORL_LOG_WARNING, "market data: login not sent: %s", quorl_reason_text(quorl_md_last_failure()));
        explicit_bzero(login.InvestorPassword, sizeof login.InvestorPassword);
    }
    void OnLinkDown(int) override { QUORL_LOG(QUORL_LOG_WARNING, "market data: session lost"); }

    void OnReplyUserLogin(CQuorlVextRspUserLoginField* reply, CQuorlVextRspInfoField* info, int, bool) override {
        if (!info || info->RspNo != 0 || !reply) {
            QUORL_LOG(QUORL_LOG_ERROR, "market data: login refused (RspNo %d)", info ? info->RspNo : -1);
            StopForRefusedLogin();
            return;
        }
        DayDigits(m_szDay, reply->TradeDate, sizeof reply->TradeDate);
        QUORL_LOG(QUORL_LOG_INFO, "market data: logged in, trading day %s; subscribing %zu instruments", m_szDay,
                  m_Settings.instruments.size());
        std::vector<char*> codes;
        for (const auto& c : m_Settings.instruments) codes.push_back(const_cast<char*>(c.c_str()));
        if (!codes.empty()) m_pApi->SubscribeMarketData(codes.data(), static_cast<int>(codes.size()));
    }

    // A code the back end refuses gets no quote: said once per answer.
    void OnReplySubscribeMarketData(CQuorlVextSpecificInstrumentField* instrument, CQuorlVextRspInfoField* info, int,
                                    bool) override {
        if (!info || info->RspNo == 0) return;
        char code[sizeof instrument->InstrumentID + 1] = {0};
        if (instrument) memcpy(code, instrument->InstrumentID, sizeof instrument->InstrumentID);
        for (char* c = code; *c; ++c)
            if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) *c = '?';  // one line in the log, whatever was sent
        QUORL_LOG(QUORL_LOG_WARNING, "market data: subscription of %s refused (RspNo %d): no quote of it is published",
                  code[0] ? code : "-", info->RspNo);
    }

    // Network thread: a copy into the ring, or a count when it is full.
    void OnPushDepthMarketData(CQuorlVextDepthMarketDataField* q) override {
        if (!q) return;
        g_Counters.quotesReceived.fetch_add(1, std::memory_order_relaxed);
        QuoteSlot* slot = m_Ring.Claim();
        if (!slot) {
            g_Counters.quotesDropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        slot->quote = *q;
        slot->received = NowNanos();
        memcpy(slot->day, m_szDay, sizeof slot->day);
        m_Ring.Commit();
    }

    SpscRing<QuoteSlot>& Ring() { return m_Ring; }

private:
    const Settings& m_Settings;
    CQuorlVextMdApi* m_pApi = nullptr;
    SpscRing<QuoteSlot> m_Ring;
    char m_szDay[9] = {0};
};

// The quote publisher: asynchronous, at most --max-pending unacknowledged
// (failed ones waiting to go out again included); beyond that a quote is
// dropped and counted.
void PublishQuotes(Bus& bus, MdSide& md, const Settings& s) {
    char payload[4096], subject[128], msgId[160];
    jsPubOptions po;
    jsPubOptions_Init(&po);
    po.MaxWait = 2000;
    auto pending = [&]() {
        const uint64_t sent = g_Counters.quotesPublished.load(std::memory_order_relaxed);
        const uint64_t settled = g_Counters.quotesSettled.load(std::memory_order_relaxed);
        return sent > settled ? sent - settled : 0;
    };
    // A failed quote goes out again only while it is still its instrument's
    // newest (an older price stored after a newer one would move the market
    // back in time, and be what a late joiner gets as the last quote), and
    // at most kAttempts times, a pause apart (about ten seconds in all: a
    // cluster's election); otherwise it is dropped and counted.
    constexpr int kAttempts = 50;
    std::unordered_map<uint64_t, uint64_t> newest;  // subject -> id of its newest quote published, by digest
    std::unordered_map<uint64_t, int> attempts;     // id -> times sent again, by digest
    auto digest = [](const char* text) { return std::hash<std::string_view>()(text ? text : ""); };
    auto idOf = [](natsMsg* m) {
        const char* id = nullptr;
        return natsMsgHeader_Get(m, kHeaderMsgId, &id) == NATS_OK && id ? id : "";
    };
    auto drop = [](natsMsg* m) {
        natsMsg_Destroy(m);
        g_Counters.quotesDropped.fetch_add(1, std::memory_order_relaxed);
        g_Counters.quotesSettled.fetch_add(1, std::memory_order_relaxed);
    };
    while (true) {
        bool idle = true;
        // Failed publishes first, in the order they failed.
        while (natsMsg* retry = bus.TakeRetry()) {
            idle = false;
            const uint64_t id = digest(idOf(retry));
            auto latest = newest.find(digest(natsMsg_GetSubject(retry)));
            if (latest == newest.end() || latest->second != id || ++attempts[id] > kAttempts) {
                attempts.erase(id);
                drop(retry);
                continue;
            }
            if (attempts.size() > 4096) attempts.clear();  // ids of retries that went through
            g_Counters.quoteRetries.fetch_add(1, std::memory_order_relaxed);
            if (js_PublishMsgAsync(bus.Js(), &retry, &po) != NATS_OK) {
                natsMsg_Destroy(retry);
                g_Counters.quotesDropped.fetch_add(1, std::memory_order_relaxed);
                g_Counters.quotesSettled.fetch_add(1, std::memory_order_relaxed);
                SleepMs(20);
                break;
            }
        }
        if (QuoteSlot* slot = md.Ring().Front()) {
            idle = false;
            if (pending() >= static_cast<uint64_t>(s.maxPending)) {
                g_Counters.quotesDropped.fetch_add(1, std::memory_order_relaxed);
                md.Ring().Pop();
                continue;
            }
            const CQuorlVextDepthMarketDataField& q = slot->quote;
            char day[9];
            DayDigits(day, q.TradeDate, sizeof q.TradeDate);
            if (!day[0]) memcpy(day, slot->day, sizeof day);
            std::string json;
            int n;
            const char* body = payload;
            if (s.json) {
                json = QuoteJson(q);
                body = json.c_str();
                n = static_cast<int>(json.size());
            } else {
                n = EncodeQuote(q, payload, sizeof payload);
            }
            if (n < 0 || QuoteSubject(q, subject, sizeof subject) < 0 || QuoteMsgId(day, q, msgId, sizeof msgId) < 0) {
                QUORL_LOG(QUORL_LOG_WARNING, "quote of %.30s could not be encoded; dropped", q.InstrumentID);
                g_Counters.quotesDropped.fetch_add(1, std::memory_order_relaxed);
                md.Ring().Pop();
                continue;
            }
            natsMsg* m = MakeMessage(subject, body, n, Kind::Quote, day, slot->received, msgId, s.json);
            md.Ring().Pop();
            if (!m) {
                g_Counters.quotesDropped.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            g_Counters.quotesPublished.fetch_add(1, std::memory_order_relaxed);
            newest[digest(subject)] = digest(msgId);
            if (js_PublishMsgAsync(bus.Js(), &m, &po) != NATS_OK) {
                natsMsg_Destroy(m);
                g_Counters.quotesDropped.fetch_add(1, std::memory_order_relaxed);
                g_Counters.quotesSettled.fetch_add(1, std::memory_order_relaxed);
            }
        }
        if (idle) {
            if (g_Stop.load()) break;
            SleepMs(1);
        }
    }
    // At the end, wait a little for what is still unacknowledged.
    jsPubOptions wait;
    jsPubOptions_Init(&wait);
    wait.MaxWait = 3000;
    js_PublishAsyncComplete(bus.Js(), &wait);
    bus.SettleRest();
}

// ---------------------------------------------------------------- trading flows

struct FlowSlot {
    Kind kind;
    bool privateFlow;
    unsigned int sequence;
    int64_t received;
    char day[9];
    union {
        stDRAQOrder order;
        stDRAQTrade trade;
        stDRAQMarketStatusNty status;
    };
};

class TradeSide : public CDRAQTradeSpi {
public:
    TradeSide(const Settings& s, std::size_t ringSize) : m_Settings(s), m_Ring(ringSize) {}

    // Where the stream stands, read before the session starts: the flows
    // resume after these positions when the trading day is the same.
    void ResumeAfter(const char* day, unsigned int privateSequence, unsigned int publicSequence) {
        memcpy(m_szStoredDay, day, sizeof m_szStoredDay);
        m_nStoredPrivate = privateSequence;
        m_nStoredPublic = publicSequence;
    }

    void Start() {
        m_pApi = static_cast<CDRAQTradeApiImp*>(CDRAQTradeApi::CreateDRAQTradeApi());
        m_pApi->RegisterSpi(this);
        std::string front = m_Settings.tradeFront;
        if (front.compare(0, 6, "tcp://") == 0) front = front.substr(6);
        m_pApi->SetServerAddress(front.c_str());
        m_pApi->Run();
    }
    void Stop() {
        if (m_pApi) m_pApi->Release();
        m_pApi = nullptr;
    }

    void OnConnected() override {
        QUORL_LOG(QUORL_LOG_INFO, "trading: connected to %s", m_Settings.tradeFront.c_str());
        stDRAQLoginReq login;
        memset(&login, 0, sizeof login);
        quorl::CopyText(login.AgentID, sizeof login.AgentID, m_Settings.broker.c_str(), m_Settings.broker.size(), 15);
        quorl::CopyText(login.InvestorID, sizeof login.InvestorID, m_Settings.user.c_str(), m_Settings.user.size(), 15);
        quorl::CopyText(login.InvestorPassword, sizeof login.InvestorPassword, m_Settings.password.c_str(),
                        m_Settings.password.size(), 20);
        if (m_pApi->LoginReq(&login, 1) != 0) QUORL_LOG(QUORL_LOG_WARNING, "trading: login not sent");
        explicit_bzero(login.InvestorPassword, sizeof login.InvestorPassword);
    }
    void OnDisconnected() override { QUORL_LOG(QUORL_LOG_WARNING, "trading: session lost"); }

    // Network thread, after the service has taken the login's trading day
    // (a new day starts both flows at 0).
    void OnLoginRsp(stDRAQLoginRsp* rsp, stDRAQRspInfo* info, unsigned int, unsigned int) override {
        if (!rsp || (info && info->RspNo != 0)) {
            QUORL_LOG(QUORL_LOG_ERROR, "trading: login refused (RspNo %d)", info ? info->RspNo : -1);
            StopForRefusedLogin();
            return;
        }
        const bool firstLogin = !m_szDay[0];
        DayDigits(m_szDay, rsp->TradeDate, sizeof rsp->TradeDate);
        // A day that is no date is not compared (the flows still resume as for the same day).
        const int dayOrder = m_szStoredDay[0] && m_szDay[0] ? strncmp(m_szDay, m_szStoredDay, 8) : 0;
        if (dayOrder < 0) {
            // Days do not go back: the stream's later day is another back end's.
            if (!g_StreamAhead.exchange(true))
                QUORL_LOG(QUORL_LOG_ERROR,
                          "trading: the back end's trading day is %s, but stream %s holds day %s: the stream holds "
                          "events this back end did not send (published by a bridge of another back end); nothing is "
                          "stored",
                          m_szDay, kStreamTrade, m_szStoredDay);
            g_Stop.store(true);
            return;
        }
        if (dayOrder > 0 && firstLogin)
            QUORL_LOG(QUORL_LOG_WARNING,
                      "trading: the back end is at trading day %s; stream %s holds day %s up to private %u, public %u: "
                      "what the back end sent of day %s after those while no bridge ran, it no longer offers, and the "
                      "stream lacks it",
                      m_szDay, kStreamTrade, m_szStoredDay, m_nStoredPrivate, m_nStoredPublic, m_szStoredDay);
        if (dayOrder == 0) {
            m_pApi->PrivateFlowPosition() = std::max(m_pApi->PrivateFlowPosition(), m_nStoredPrivate);
            m_pApi->PublicFlowPosition() = std::max(m_pApi->PublicFlowPosition(), m_nStoredPublic);
        }
        m_nAfterPrivate = m_pApi->PrivateFlowPosition();
        m_nAfterPublic = m_pApi->PublicFlowPosition();
        QUORL_LOG(QUORL_LOG_INFO, "trading: logged in, trading day %s; private flow after %u, public flow after %u", m_szDay,
                  m_nAfterPrivate, m_nAfterPublic);
        m_pApi->FlowSubscribeReq(2, 2);
    }

    void OnOrderNty(stDRAQOrder* d) override {
        if (!d) return;
        Claim(Kind::Order, true)->order = *d;
        m_Ring.Commit();
    }
    void OnTradeNty(stDRAQTrade* d) override {
        if (!d) return;
        Claim(Kind::Trade, true)->trade = *d;
        m_Ring.Commit();
    }
    void OnMarketStatusNty(stDRAQMarketStatusNty* d) override {
        if (!d) return;
        Claim(Kind::MarketStatus, false)->status = *d;
        m_Ring.Commit();
    }

    SpillRing<FlowSlot>& Ring() { return m_Ring; }

private:
    // A slot for a flow event. Flow events are never dropped and the network
    // thread never waits: what the ring cannot take while the bus is
    // unreachable waits in memory behind it.
    FlowSlot* Claim(Kind kind, bool privateFlow) {
        g_Counters.flowReceived.fetch_add(1, std::memory_order_relaxed);
        FlowSlot* slot = m_Ring.Claim();
        if (m_Ring.Spilled() && !m_bSpillReported) {
            m_bSpillReported = true;
            QUORL_LOG(QUORL_LOG_WARNING, "trading: the bus is behind; flow events are held in memory until it takes them");
        } else if (!m_Ring.Spilled()) {
            m_bSpillReported = false;
        }
        slot->kind = kind;
        slot->privateFlow = privateFlow;
        slot->sequence = m_pApi->NotificationSequence();
        // Asked for what follows a position, a back end never sends what
        // precedes it, unless the position was not its own.
        const unsigned int after = privateFlow ? m_nAfterPrivate : m_nAfterPublic;
        if (slot->sequence <= after && !g_StreamAhead.exchange(true)) {
            QUORL_LOG(QUORL_LOG_ERROR,
                      "trading: the back end's %s flow sends event %u, but stream %s stands at %u for day %s: the stream "
                      "holds events this back end did not send (published by someone else, or by a bridge of another "
                      "back end); nothing more is stored",
                      privateFlow ? "private" : "public", slot->sequence, kStreamTrade, after, m_szDay);
            g_Stop.store(true);
        }
        slot->received = NowNanos();
        memcpy(slot->day, m_szDay, sizeof slot->day);
        return slot;
    }

    const Settings& m_Settings;
    CDRAQTradeApiImp* m_pApi = nullptr;
    SpillRing<FlowSlot> m_Ring;
    bool m_bSpillReported = false;  // network thread only
    char m_szDay[9] = {0};
    char m_szStoredDay[9] = {0};
    unsigned int m_nStoredPrivate = 0, m_nStoredPublic = 0;
    unsigned int m_nAfterPrivate = 0, m_nAfterPublic = 0;  // asked for at the last login (network thread)
};

// The flow publisher: one event at a time, in order, each until the stream
// has it. An event the stream already holds (sent by a standby bridge, or
// before a restart or a reconnection) is skipped; a publish refused because
// the subject has moved on makes the bridge read where the stream stands.
void PublishFlows(Bus& bus, TradeSide& trade, const Settings& s, StreamPosition position) {
    std::vector<char> payload(16384);
    char subject[160], msgId[160], number[32];
    // The account's header values, made once.
    std::vector<char> broker(s.broker.size() * 3 + 1), investor(s.user.size() * 3 + 1);
    HeaderValue(s.broker.c_str(), broker.data(), broker.size());
    HeaderValue(s.user.c_str(), investor.data(), investor.size());
    jsPubOptions po;
    jsPubOptions_Init(&po);
    po.MaxWait = 2000;
    while (true) {
        FlowSlot* slot = trade.Ring().Front();
        if (!slot) {
            if (g_Stop.load()) break;
            SleepMs(1);
            continue;
        }
        if (position.Holds(slot->privateFlow, slot->day, slot->sequence)) {
            g_Counters.flowDuplicate.fetch_add(1, std::memory_order_relaxed);
            trade.Ring().Pop();
            continue;
        }
        std::string json;
        int n = -1;
        const char* body = payload.data();
        const unsigned int room = static_cast<unsigned int>(payload.size());
        switch (slot->kind) {
            case Kind::Order:
                if (s.json) json = OrderJson(slot->order); else n = EncodeOrder(slot->order, payload.data(), room);
                break;
            case Kind::Trade:
                if (s.json) json = TradeJson(slot->trade); else n = EncodeTrade(slot->trade, payload.data(), room);
                break;
            default:
                if (s.json) json = MarketStatusJson(slot->status); else n = EncodeMarketStatus(slot->status, payload.data(), room);
                break;
        }
        if (s.json) {
            body = json.c_str();
            n = static_cast<int>(json.size());
        }
        if (n < 0 || TradeSubject(s.broker.c_str(), s.user.c_str(), slot->kind, subject, sizeof subject) < 0 ||
            FlowMsgId(slot->privateFlow, slot->day, s.broker.c_str(), s.user.c_str(), slot->sequence, msgId, sizeof msgId) < 0) {
            QUORL_LOG(QUORL_LOG_ERROR, "flow event %u could not be encoded; skipped", slot->sequence);
            trade.Ring().Pop();
            continue;
        }
        natsMsg* m = MakeMessage(subject, body, n, slot->kind, slot->day, slot->received, msgId, s.json);
        snprintf(number, sizeof number, "%u", slot->sequence);
        if (!m || natsMsgHeader_Set(m, kHeaderSequence, number) != NATS_OK ||
            natsMsgHeader_Set(m, kHeaderBroker, broker.data()) != NATS_OK ||
            natsMsgHeader_Set(m, kHeaderInvestor, investor.data()) != NATS_OK) {
            natsMsg_Destroy(m);
            SleepMs(10);
            continue;
        }
        enum { kPending, kStored, kHeld, kStopped } outcome = kPending;
        for (int attempt = 0; outcome == kPending; ++attempt) {
            snprintf(number, sizeof number, "%llu",
                     static_cast<unsigned long long>(position.subjectSequence[StreamPosition::SubjectIndex(slot->kind)]));
            jsPubAck* ack = nullptr;
            jsErrCode jerr = static_cast<jsErrCode>(0);
            natsStatus st = natsMsgHeader_Set(m, kHeaderExpectedSubjectSequence, number);
            if (st == NATS_OK) st = js_PublishMsg(&ack, bus.Js(), m, &po, &jerr);
            if (st == NATS_OK && ack && !ack->Duplicate) {
                position.Stored(slot->kind, slot->privateFlow, slot->day, slot->sequence, ack->Sequence);
                g_Counters.flowStored.fetch_add(1, std::memory_order_relaxed);
                outcome = kStored;
            } else if ((st == NATS_OK && ack) || jerr == JSStreamWrongLastSequenceErr) {
                // Someone else stored it, or something after it: read where the
                // stream stands, then this event is skipped or sent again.
                StreamPosition read;
                if (bus.ReadPosition(s.broker.c_str(), s.user.c_str(), read)) {
                    position = read;
                    outcome = position.Holds(slot->privateFlow, slot->day, slot->sequence) ? kHeld : kPending;
                    if (outcome == kHeld) g_Counters.flowDuplicate.fetch_add(1, std::memory_order_relaxed);
                }
            }
            const bool duplicate = st == NATS_OK && ack && ack->Duplicate;
            jsPubAck_Destroy(ack);
            if (outcome != kPending) break;
            g_Counters.flowRetries.fetch_add(1, std::memory_order_relaxed);
            if (attempt == 0 || attempt % 20 == 0) {
                if (duplicate)  // a purge, say, took what the de-duplication window still names
                    QUORL_LOG(QUORL_LOG_WARNING,
                              "flow event %u: the stream takes it for one it had within its de-duplication window, but "
                              "does not hold it; trying again until the window has passed",
                              slot->sequence);
                else
                    QUORL_LOG(QUORL_LOG_WARNING, "flow event %u: %s (%d); trying again", slot->sequence,
                              natsStatus_GetText(st), static_cast<int>(jerr));
            }
            // Stopping leaves it unstored: the next start resumes before it.
            // Each try may have waited for an answer: no more once asked to stop.
            if (g_Stop.load()) outcome = kStopped;
            else SleepMs(50);
        }
        natsMsg_Destroy(m);
        if (outcome == kStopped) break;
        trade.Ring().Pop();
    }
}

void PrintCounters(const char* when) {
    const Counters& c = g_Counters;
    QUORL_LOG(QUORL_LOG_INFO,
              "%s: quotes received %llu, published %llu, acknowledged %llu (duplicates %llu), dropped %llu, retried %llu; "
              "flow events received %llu, stored %llu (duplicates %llu), retried %llu",
              when, static_cast<unsigned long long>(c.quotesReceived.load()), static_cast<unsigned long long>(c.quotesPublished.load()),
              static_cast<unsigned long long>(c.quotesAcked.load()), static_cast<unsigned long long>(c.quotesDuplicate.load()),
              static_cast<unsigned long long>(c.quotesDropped.load()), static_cast<unsigned long long>(c.quoteRetries.load()),
              static_cast<unsigned long long>(c.flowReceived.load()), static_cast<unsigned long long>(c.flowStored.load()),
              static_cast<unsigned long long>(c.flowDuplicate.load()), static_cast<unsigned long long>(c.flowRetries.load()));
}

std::vector<std::string> SplitList(const std::vector<std::string>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        std::size_t start = 0;
        while (start <= item.size()) {
            const std::size_t comma = item.find(',', start);
            const std::string part = item.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (!part.empty()) out.push_back(part);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    std::vector<std::string> servers{"nats://127.0.0.1:4222"}, subscribe;
    std::string logLevel = "info";
    CLI::App app{"quorl-bridge: market data and trading flows into NATS JetStream"};
    app.set_version_flag("--version", QUORL_VERSION_STRING);
    app.add_option("--nats", servers, "NATS server URLs (several, or comma-separated: a cluster)")
        ->delimiter(',')
        ->capture_default_str();
    app.add_option("--md-front", s.mdFront, "market-data front, tcp://host:port");
    app.add_option("--trade-front", s.tradeFront, "trading front, tcp://host:port: also publish the trading flows");
    app.add_option("--broker", s.broker, "broker ID")->capture_default_str();
    app.add_option("--user", s.user, "investor (also QUORL_INVESTOR)");
    app.add_option("--password", s.password, "password (better: QUORL_PASSWORD in the environment)");
    app.add_option("--subscribe", subscribe, "instrument codes, comma-separated")->delimiter(',');
    app.add_flag("--json", s.json, "JSON payloads instead of the field encoding");
    // A limit the server would take as none is refused rather than kept silently.
    const CLI::Range age(int64_t(0), int64_t(INT64_MAX / 1000000000));
    const CLI::Validator bytes(
        [](std::string& text) {
            const long long v = std::strtoll(text.c_str(), nullptr, 10);
            return v == -1 || v > 0 ? std::string() : std::string("must be -1 (no limit) or more than 0");
        },
        "-1 or more than 0");
    app.add_option("--md-max-age", s.mdMaxAge, "QUORL_MD: seconds a quote is kept (0: no limit)")->capture_default_str()->check(age);
    app.add_option("--md-max-bytes", s.mdMaxBytes, "QUORL_MD: most bytes kept (-1: no limit)")->capture_default_str()->check(bytes);
    app.add_option("--trade-max-age", s.tradeMaxAge, "QUORL_TRADE: seconds an event is kept (0: no limit)")->capture_default_str()->check(age);
    app.add_option("--trade-max-bytes", s.tradeMaxBytes, "QUORL_TRADE: most bytes kept (-1: no limit)")->capture_default_str()->check(bytes);
    app.add_option("--replicas", s.replicas, "replicas of new streams (1 to 5)")->check(CLI::Range(1, 5))->capture_default_str();
    app.add_option("--dedup-window", s.dedupWindow, "seconds a message id is remembered")->check(CLI::Range(1, 86400))->capture_default_str();
    app.add_option("--max-pending", s.maxPending, "most quotes unacknowledged before quotes are dropped")
        ->check(CLI::Range(16, 1 << 20))->capture_default_str();
    app.add_option("--stats", s.statsSeconds, "log the counters every N seconds (0: at exit only)")->capture_default_str();
    app.add_option("--log-level", logLevel, "error, warning, info, debug, trace or off")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    const int level = quorl::LogLevelByName(logLevel.c_str());
    if (level < 0) {
        fprintf(stderr, "quorl-bridge: unknown log level %s\n", logLevel.c_str());
        return 2;
    }
    quorl::SetLogName("bridge");
    quorl::SetLog(level, nullptr, nullptr);
    // The market-data library has a log of its own: its warnings (a front it
    // cannot reach, a code it does not send) are the bridge's too.
    quorl_md_set_log(level, nullptr, nullptr);
    s.servers = SplitList(servers);
    s.instruments = SplitList(subscribe);
    if (s.user.empty() && getenv("QUORL_INVESTOR")) s.user = getenv("QUORL_INVESTOR");
    if (char* secret = getenv("QUORL_PASSWORD")) {
        if (s.password.empty()) s.password = secret;
        explicit_bzero(secret, strlen(secret));  // nor in the process's environment
    }
    // Neither the password nor NATS credentials are left in the process's
    // command line for others to read.
    auto hideCredentials = [](char* urls) {
        for (char* u = urls; u && *u;) {
            char* end = strchr(u, ',');
            char* host = strstr(u, "://");
            host = host && (!end || host < end) ? host + 3 : u;
            for (char* at = end ? end : u + strlen(u); at > host; --at)
                if (*(at - 1) == '@') {
                    memset(host, '*', static_cast<std::size_t>(at - 1 - host));
                    break;
                }
            u = end ? end + 1 : nullptr;
        }
    };
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--password") == 0 && i + 1 < argc) explicit_bzero(argv[i + 1], strlen(argv[i + 1]));
        else if (strncmp(argv[i], "--password=", 11) == 0) explicit_bzero(argv[i] + 11, strlen(argv[i] + 11));
        else if (strcmp(argv[i], "--nats") == 0 && i + 1 < argc) hideCredentials(argv[i + 1]);
        else if (strncmp(argv[i], "--nats=", 7) == 0) hideCredentials(argv[i] + 7);
    }
    if (s.mdFront.empty() && s.tradeFront.empty()) {
        fprintf(stderr, "quorl-bridge: give --md-front, --trade-front or both\n");
        return 2;
    }
    if (s.user.empty()) {
        fprintf(stderr, "quorl-bridge: give --user (or QUORL_INVESTOR)\n");
        return 2;
    }
    // A front that can never be reached, or a code the back end cannot take,
    // would leave a bridge that publishes nothing: refused at start.
    for (const std::string* front : {&s.mdFront, &s.tradeFront}) {
        std::string host, port;
        if (!front->empty() && (front->compare(0, 6, "tcp://") != 0 || !CServerConnector::SplitFront(front->substr(6), host, port))) {
            fprintf(stderr, "quorl-bridge: front %s is not tcp://HOST:PORT (a port from 1 to 65535)\n", front->c_str());
            return 2;
        }
    }
    // Cut to what the back end takes, they would be another user or password.
    const struct {
        const char* what;
        std::size_t size, most;
    } texts[] = {{"broker", s.broker.size(), 10}, {"user", s.user.size(), 15}, {"password", s.password.size(), 20}};
    for (const auto& t : texts)
        if (t.size > t.most) {
            fprintf(stderr, "quorl-bridge: the %s is longer than the back end takes (%zu bytes)\n", t.what, t.most);
            return 2;
        }
    for (const std::string& code : s.instruments)
        if (code.empty() || code.size() > 15) {
            fprintf(stderr, "quorl-bridge: --subscribe: \"%s\" is no instrument code (1 to 15 bytes)\n", code.c_str());
            return 2;
        }
    if (s.statsSeconds < 0) {
        fprintf(stderr, "quorl-bridge: --stats must be 0 or more\n");
        return 2;
    }

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int status = 0;
    Bus bus;  // outlives the client library's threads
    {
        // Asked to stop while waiting for the server: a stop, not a failure.
        auto notReady = [] {
            if (!g_Stop.load()) return 1;
            PrintCounters("at exit");
            return 0;
        };
        if (!bus.Connect(s)) return notReady();
        if (!s.mdFront.empty() && !bus.EnsureStream(kStreamMd, "quorl.md.>", s.mdMaxAge, s.mdMaxBytes)) return notReady();
        if (!s.tradeFront.empty() && !bus.EnsureStream(kStreamTrade, "quorl.trade.>", s.tradeMaxAge, s.tradeMaxBytes))
            return notReady();

        std::unique_ptr<MdSide> md;
        std::unique_ptr<TradeSide> trade;
        std::thread quotes, flows;
        if (!s.tradeFront.empty()) {
            trade.reset(new TradeSide(s, 1 << 14));
            // Where the stream stands: the flows resume after the highest
            // stored sequence of the day of the last stored event.
            StreamPosition position;
            if (!bus.ReadPosition(s.broker.c_str(), s.user.c_str(), position)) {
                if (g_Stop.load()) return notReady();
                QUORL_LOG(QUORL_LOG_ERROR, "cannot read where stream %s stands", kStreamTrade);
                return 1;
            }
            const StreamPosition::Mark& priv = position.flows[0];
            const StreamPosition::Mark& pub = position.flows[1];
            const char* day = strncmp(priv.day, pub.day, 8) >= 0 ? priv.day : pub.day;
            const unsigned int privateAfter = strncmp(priv.day, day, 8) == 0 ? priv.sequence : 0;
            const unsigned int publicAfter = strncmp(pub.day, day, 8) == 0 ? pub.sequence : 0;
            QUORL_LOG(QUORL_LOG_INFO, "stream %s holds day %s up to private %u, public %u", kStreamTrade, day[0] ? day : "-",
                      privateAfter, publicAfter);
            trade->ResumeAfter(day, privateAfter, publicAfter);
            flows = std::thread([&, position] { PublishFlows(bus, *trade, s, position); });
            trade->Start();
        }
        if (!s.mdFront.empty()) {
            md.reset(new MdSide(s, static_cast<std::size_t>(std::min(std::max(s.maxPending, 1024), 65536))));
            quotes = std::thread([&] { PublishQuotes(bus, *md, s); });
            md->Start();
        }
        QUORL_LOG(QUORL_LOG_INFO, "bridge running");
        auto last = std::chrono::steady_clock::now();
        while (!g_Stop.load()) {
            SleepMs(50);
            if (s.statsSeconds > 0 && std::chrono::steady_clock::now() - last >= std::chrono::seconds(s.statsSeconds)) {
                last = std::chrono::steady_clock::now();
                PrintCounters("so far");
            }
        }
        if (g_LoginRefused.load()) {
            QUORL_LOG(QUORL_LOG_ERROR, "stopping: a login was refused (check the user and the password)");
            status = 1;
        } else if (g_StreamAhead.load()) {
            QUORL_LOG(QUORL_LOG_ERROR, "stopping: stream %s stands further than the back end's flows", kStreamTrade);
            status = 1;
        } else {
            QUORL_LOG(QUORL_LOG_INFO, "stopping");
        }
        if (md) md->Stop();
        if (trade) trade->Stop();
        if (quotes.joinable()) quotes.join();
        if (flows.joinable()) flows.join();
        // Quotes that came after the publisher's last look are dropped, and
        // counted: every quote received is published or dropped.
        while (md && md->Ring().Front()) {
            md->Ring().Pop();
            g_Counters.quotesDropped.fetch_add(1, std::memory_order_relaxed);
        }
        bus.SettleRest();
        PrintCounters("at exit");
    }
    bus.Close();
    nats_CloseAndWait(5000);
    return status;
}
