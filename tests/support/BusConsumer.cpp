// bus_consumer: a bus subscriber in a process of its own, for the bus tests.
// Writes one line per delivered record: kind, flow sequence, then the
// public record's bytes in hex; "ready" on a line of its own once
// subscribed; at SIGTERM the counters as "# delivered D duplicates X
// undecodable U", then exits.
//
// Usage: bus_consumer SERVERS SUBJECT[,SUBJECT...] [new|all|last]

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <mirelquorl/bus.hpp>
#include <nats/nats.h>

using namespace zub_mirel;

namespace {

std::atomic<bool> g_Stop{false};
std::mutex g_Out;

void Line(const char* kind, const void* record, std::size_t size) {
    const quorl::bus::Delivery* d = quorl::bus::Subscriber::current();
    std::string hex;
    hex.reserve(size * 2);
    static const char digits[] = "0123456789abcdef";
    const unsigned char* p = static_cast<const unsigned char*>(record);
    for (std::size_t i = 0; i < size; ++i) {
        hex += digits[p[i] >> 4];
        hex += digits[p[i] & 15];
    }
    std::lock_guard<std::mutex> lock(g_Out);
    printf("%s %u %s\n", kind, d ? d->flow_sequence : 0u, hex.c_str());
    fflush(stdout);
}

struct Md : CQuorlVextMdSpi {
    void OnPushDepthMarketData(CQuorlVextDepthMarketDataField* q) override { Line("quote", q, sizeof *q); }
};
struct Trader : CQuorlVextTraderSpi {
    void OnPushOrder(CQuorlVextOrderField* o) override { Line("order", o, sizeof *o); }
    void OnPushTrade(CQuorlVextTradeField* t) override { Line("trade", t, sizeof *t); }
    void OnPushMarketStatus(CQuorlVextMarketStatusField* s) override { Line("status", s, sizeof *s); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: bus_consumer SERVERS SUBJECT[,SUBJECT...] [new|all|last]\n");
        return 2;
    }
    signal(SIGTERM, [](int) { g_Stop.store(true); });
    quorl::bus::SubscriberOptions o;
    o.servers = argv[1];
    o.subjects.clear();
    std::string subjects = argv[2];
    for (std::size_t from = 0; from <= subjects.size();) {
        const std::size_t comma = subjects.find(',', from);
        o.subjects.push_back(subjects.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    const std::string start = argc > 3 ? argv[3] : "new";
    o.start = start == "all" ? quorl::bus::Start::all : start == "last" ? quorl::bus::Start::last_per_subject : quorl::bus::Start::new_only;
    Md md;
    Trader trader;
    quorl::bus::Subscriber bus(o);
    bus.set_md_spi(&md);
    bus.set_trader_spi(&trader);
    // The streams may not exist yet: the bridge creates them.
    while (bus.start() != 0) {
        if (g_Stop.load()) return 1;
        usleep(100000);
    }
    {
        std::lock_guard<std::mutex> lock(g_Out);
        printf("ready\n");
        fflush(stdout);
    }
    while (!g_Stop.load()) usleep(10000);
    bus.stop();
    nats_Close();  // libnats's own threads and memory, before the exit
    const quorl::bus::Counters c = bus.counters();
    printf("# delivered %llu duplicates %llu undecodable %llu\n", static_cast<unsigned long long>(c.delivered),
           static_cast<unsigned long long>(c.duplicates), static_cast<unsigned long long>(c.undecodable));
    fflush(stdout);
    return 0;
}
