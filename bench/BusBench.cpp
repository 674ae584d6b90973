// bus_bench: quotes per second from the simulator through quorl-bridge and
// one JetStream server to one bus consumer, beside libnats publishing and
// consuming the same bytes (the same payload and headers) directly, in the
// same run, rounds interleaved; and the latency from the library's receive
// time at the bridge to the consumer's callback.
//
// Usage: bus_bench [seconds per round] [rounds]

#include <nats/nats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <mirelquorl/bus.hpp>
#include <mirelquorl/simulator.hpp>

#include "BusRecord.h"
#include "support/ChildProcess.h"

using namespace zub_mirel;
using namespace testing_support;

namespace {

const char kInstruments[] =
    "cu2601,cu2602,al2601,al2602,au2602,au2604,rb2601,rb2605,sc2602,sc2603,lu2602,m2601,m2605,i2601,i2605,rb2610";

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The bus consumer: counts quotes and keeps each one's latency.
struct Counter : CQuorlVextMdSpi {
    std::atomic<bool> measuring{false};
    std::atomic<bool> timing{false};  // latencies are taken at a rate that does not queue
    std::atomic<uint64_t> quotes{0};
    std::atomic<uint64_t> total{0};  // measuring or not
    std::vector<int64_t> latencies;
    Counter() { latencies.reserve(1 << 24); }
    void OnPushDepthMarketData(CQuorlVextDepthMarketDataField*) override {
        total.fetch_add(1, std::memory_order_relaxed);
        if (!measuring.load(std::memory_order_relaxed)) return;
        quotes.fetch_add(1, std::memory_order_relaxed);
        const quorl::bus::Delivery* d = quorl::bus::Subscriber::current();
        if (timing.load(std::memory_order_relaxed) && d && d->received_ns > 0 && latencies.size() < latencies.capacity()) latencies.push_back(NowNs() - d->received_ns);
    }
};

// The direct libnats path: a publisher of the bridge's bytes as fast as
// acknowledgements allow, and an ordered consumer counting them.
struct Direct {
    natsConnection* nc = nullptr;
    jsCtx* js = nullptr;
    natsSubscription* sub = nullptr;
    std::atomic<bool> measuring{false};
    std::atomic<uint64_t> received{0};
    std::vector<char> payload;

    static void OnMsg(natsConnection*, natsSubscription*, natsMsg* m, void* closure) {
        Direct* d = static_cast<Direct*>(closure);
        if (d->measuring.load(std::memory_order_relaxed)) d->received.fetch_add(1, std::memory_order_relaxed);
        natsMsg_Destroy(m);
    }

    bool Start(const std::string& url) {
        jsOptions jo;
        jsOptions_Init(&jo);
        jo.PublishAsync.MaxPending = 65536;
        if (natsConnection_ConnectTo(&nc, url.c_str()) != NATS_OK || natsConnection_JetStream(&js, nc, &jo) != NATS_OK)
            return false;
        jsStreamConfig cfg;
        jsStreamConfig_Init(&cfg);
        cfg.Name = "BENCH_DIRECT";
        const char* subjects[] = {"bench.direct.>"};
        cfg.Subjects = subjects;
        cfg.SubjectsLen = 1;
        jsStreamInfo* si = nullptr;
        if (js_AddStream(&si, js, &cfg, nullptr, nullptr) != NATS_OK) return false;
        jsStreamInfo_Destroy(si);
        jsSubOptions so;
        jsSubOptions_Init(&so);
        so.Ordered = true;
        so.Config.DeliverPolicy = js_DeliverNew;
        if (js_Subscribe(&sub, js, "bench.direct.>", &Direct::OnMsg, this, nullptr, &so, nullptr) != NATS_OK) return false;
        // The bytes the bridge sends for a quote.
        CQuorlVextDepthMarketDataField q;
        memset(&q, 0, sizeof q);
        strcpy(q.InstrumentID, "cu2601");
        strcpy(q.ExchangeID, "SHFE");
        strcpy(q.TradeDate, "20261216");
        strcpy(q.ModifyTime, "09:30:00");
        q.Price = q.ClosePrice = 71230;
        q.BidPrice = 71220;
        q.AskPrice = 71240;
        q.BidQty = q.AskQty = 10;
        payload.resize(4096);
        const int n = quorl::bus::EncodeQuote(q, payload.data(), static_cast<unsigned int>(payload.size()));
        payload.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return n > 0;
    }

    // Publishes for the given time, each message with the bridge's headers.
    void Publish(double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        char id[64], number[32];
        jsPubOptions po;
        jsPubOptions_Init(&po);
        po.MaxWait = 2000;
        static uint64_t counter = 0;
        while (std::chrono::steady_clock::now() < until) {
            natsMsg* m = nullptr;
            natsMsg_Create(&m, "bench.direct.SHFE.cu2601", nullptr, payload.data(), static_cast<int>(payload.size()));
            snprintf(id, sizeof id, "q:20261216:SHFE:cu2601:09:30:00.000:%llu", static_cast<unsigned long long>(++counter));
            natsMsgHeader_Set(m, quorl::bus::kHeaderMsgId, id);
            natsMsgHeader_Set(m, quorl::bus::kHeaderRecord, "DepthMarketData");
            natsMsgHeader_Set(m, quorl::bus::kHeaderTradingDay, "20261216");
            snprintf(number, sizeof number, "%lld", static_cast<long long>(NowNs()));
            natsMsgHeader_Set(m, quorl::bus::kHeaderReceived, number);
            natsMsgHeader_Set(m, quorl::bus::kHeaderEncoding, "bml");
            if (js_PublishMsgAsync(js, &m, &po) != NATS_OK) natsMsg_Destroy(m);
        }
        jsPubOptions done;
        jsPubOptions_Init(&done);
        done.MaxWait = 5000;
        js_PublishAsyncComplete(js, &done);
    }

    ~Direct() {
        if (sub) natsSubscription_Destroy(sub);
        if (js) jsCtx_Destroy(js);
        if (nc) natsConnection_Destroy(nc);
    }
};

// Waits until no quote has come for half a second: what the bridge held
// has arrived.
void WaitQuiet(const std::atomic<uint64_t>& total) {
    uint64_t last = total.load();
    for (int i = 0; i < 120; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const uint64_t now = total.load();
        if (now == last) return;
        last = now;
    }
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? atof(argv[1]) : 3.0;
    const int rounds = argc > 2 ? atoi(argv[2]) : 5;
    TempDir dir;
    NatsServer server(dir.Path(), "bench");
    if (!server.Start()) {
        fprintf(stderr, "bus_bench: nats-server did not start\n");
        return 1;
    }
    quorl_sim::SimulatorOptions so;
    so.quoteRate = 0;
    quorl_sim::EmbeddedSimulator sim(so);
    ChildProcess bridge;
    bridge.Start(QUORL_BRIDGE,
                 {"--nats", server.Url(), "--md-front", sim.MdFront(), "--user", "000101", "--subscribe", kInstruments,
                  "--max-pending", "8192", "--log-level", "info"},
                 dir.Path() + "/bridge.log", {"QUORL_PASSWORD=111111"});
    Counter counter;
    quorl::bus::SubscriberOptions bo;
    bo.servers = server.Url();
    bo.subjects = {"quorl.md.>"};
    quorl::bus::Subscriber consumer(bo);
    consumer.set_md_spi(&counter);
    for (int i = 0; i < 100 && consumer.start() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Direct direct;
    if (!direct.Start(server.Url())) {
        fprintf(stderr, "bus_bench: direct libnats path did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the bridge logs in and subscribes

    // Each round: libnats directly, as fast as it goes; then the bridge,
    // with the simulator offering that same rate (spread over the
    // instruments), so that neither path spends the machine on quotes it
    // cannot carry.
    std::vector<double> bus, raw;
    for (int r = 0; r < rounds; ++r) {
        const uint64_t d0 = direct.received.load();
        direct.measuring = true;
        const auto t1 = std::chrono::steady_clock::now();
        direct.Publish(seconds);
        direct.measuring = false;
        const double elapsed1 = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        raw.push_back(static_cast<double>(direct.received.load() - d0) / elapsed1);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        sim.SetQuoteRate(raw.back() / 16.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const uint64_t q0 = counter.quotes.load();
        counter.measuring = true;
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        counter.measuring = false;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        bus.push_back(static_cast<double>(counter.quotes.load() - q0) / elapsed);
        sim.SetQuoteRate(0);
        WaitQuiet(counter.total);
        printf("round %d: libnats directly %.0f messages/s; bus %.0f quotes/s\n", r + 1, raw.back(), bus.back());
        fflush(stdout);
    }
    // Latency at a steady rate the bridge keeps up with: 50 quotes per
    // instrument per second.
    WaitQuiet(counter.total);
    sim.SetQuoteRate(50);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    counter.timing = true;
    counter.measuring = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds * 2));
    counter.measuring = false;
    counter.timing = false;
    sim.SetQuoteRate(0);
    const std::size_t timed = counter.latencies.size();
    consumer.stop();
    bridge.Stop(SIGTERM);
    std::vector<int64_t>& l = counter.latencies;
    std::sort(l.begin(), l.end());
    auto pct = [&](double p) { return l.empty() ? 0.0 : static_cast<double>(l[static_cast<std::size_t>(p * static_cast<double>(l.size() - 1))]) / 1000.0; };
    const double b = Median(bus), d = Median(raw);
    printf("\n%-58s %14s %14s %8s %8s\n", "row", "measured", "baseline", "ratio", "goal");
    printf("%-58s %10.0f q/s %10.0f m/s %7.2fx %8s\n", "quotes/s: sim -> bridge -> JetStream -> bus consumer", b, d, d > 0 ? b / d : 0.0,
           ">= 0.8");
    printf("%-58s %11.1f us %11.1f us   (%zu quotes at 800/s)\n", "latency bridge receive -> consumer callback: p50, p99",
           pct(0.5), pct(0.99), timed);
    const std::string log = bridge.Output();
    const std::size_t at = log.rfind("at exit: ");
    if (at != std::string::npos) printf("bridge: %s", log.c_str() + at);
    return 0;
}
