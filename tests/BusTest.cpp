// The bus against real servers: nats-server processes with JetStream on free
// loopback ports, the simulator, quorl-bridge and bus consumers each in a
// process of their own, compared record for record with what the libraries
// deliver to a direct client.

#include <gtest/gtest.h>
#include <nats/nats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <mirelquorl/bus.hpp>

#include "support/ChildProcess.h"
#include "support/MdClient.h"
#include "support/SimTrader.h"
#include "BusRecord.h"

using namespace testing_support;

namespace {

const char kInstruments[] = "cu2601,rb2601";

struct Line {
    std::string kind;
    unsigned int sequence;
    std::string hex;
};

std::string Hex(const void* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

std::vector<Line> Records(const std::string& output, const std::string& kind) {
    std::vector<Line> out;
    std::istringstream in(output);
    std::string k, hex;
    unsigned int seq;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        if (l >> k >> seq >> hex && k == kind) out.push_back({k, seq, hex});
    }
    return out;
}

// Whether a consumer's output holds the last of the direct client's records
// of a kind. The bus carries what came before the direct client too (the
// bridge's own subscription quotes), so a count alone says nothing.
bool HasLast(const std::string& output, const std::string& kind, const std::vector<std::string>& direct) {
    if (direct.empty()) return true;
    for (const Line& l : Records(output, kind))
        if (l.hex == direct.back()) return true;
    return false;
}

// The counters line of a consumer stopped with SIGTERM.
struct ConsumerCounts {
    unsigned long long delivered = 0, duplicates = 0, undecodable = 0;
    bool found = false;
};
ConsumerCounts CountsOf(const std::string& output) {
    ConsumerCounts c;
    const std::size_t at = output.rfind("# delivered");
    if (at != std::string::npos)
        c.found = sscanf(output.c_str() + at, "# delivered %llu duplicates %llu undecodable %llu", &c.delivered, &c.duplicates,
                         &c.undecodable) == 3;
    return c;
}

// Everything the tests start: servers, simulator, bridges, consumers.
class BusRig {
public:
    explicit BusRig(int servers = 1) {
        EXPECT_FALSE(m_Dir.Path().empty());
        std::vector<int> clusterPorts;
        for (int i = 0; i < servers; ++i) clusterPorts.push_back(FreePort());
        for (int i = 0; i < servers; ++i) {
            m_Servers.emplace_back(new NatsServer(m_Dir.Path(), "n" + std::to_string(i + 1)));
            if (servers > 1) {
                std::vector<int> routes;
                for (int j = 0; j < servers; ++j)
                    if (j != i) routes.push_back(clusterPorts[static_cast<std::size_t>(j)]);
                m_Servers.back()->SetCluster(clusterPorts[static_cast<std::size_t>(i)], routes);
            }
        }
        for (auto& s : m_Servers) EXPECT_TRUE(s->Start()) << "nats-server did not start: " << s->Log();
        quorl_sim::SimulatorOptions o;
        o.quoteRate = 0;
        m_Sim.reset(new quorl_sim::EmbeddedSimulator(o));
    }

    std::string Urls() const {
        std::string urls;
        for (const auto& s : m_Servers) urls += (urls.empty() ? "" : ",") + s->Url();
        return urls;
    }

    // A bridge of both sessions; waits until both have logged in, or until
    // its log shows `until`.
    ChildProcess& StartBridge(std::vector<std::string> extra = {}, const char* until = nullptr) {
        m_Bridges.emplace_back(new ChildProcess);
        ChildProcess& b = *m_Bridges.back();
        std::vector<std::string> args{"--nats", Urls(), "--md-front", m_Sim->MdFront(), "--trade-front", m_Sim->TradeFront(),
                                      "--user", "000101", "--subscribe", kInstruments, "--log-level", "info"};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string log = m_Dir.Path() + "/bridge" + std::to_string(m_Bridges.size()) + ".log";
        EXPECT_TRUE(b.Start(QUORL_BRIDGE, args, log, {"QUORL_PASSWORD=111111"}));
        EXPECT_TRUE(WaitUntil([&] {
            const std::string out = b.Output();
            if (until) return out.find(until) != std::string::npos;
            return out.find("market data: logged in") != std::string::npos && out.find("trading: logged in") != std::string::npos;
        }, std::chrono::milliseconds(30000)))
            << b.Output();
        return b;
    }

    // A consumer process of every quote and flow event the streams hold.
    ChildProcess& StartConsumer(const std::string& start = "all",
                                const std::string& subjects = "quorl.md.>,quorl.trade.>") {
        m_Consumers.emplace_back(new ChildProcess);
        ChildProcess& c = *m_Consumers.back();
        const std::string out = m_Dir.Path() + "/consumer" + std::to_string(m_Consumers.size()) + ".out";
        EXPECT_TRUE(c.Start(QUORL_BUS_CONSUMER, {Urls(), subjects, start}, out));
        EXPECT_TRUE(WaitUntil([&] { return c.Output().find("ready\n") != std::string::npos; }, std::chrono::milliseconds(30000)))
            << c.Output();
        return c;
    }

    quorl_sim::EmbeddedSimulator& Sim() { return *m_Sim; }
    NatsServer& Server(std::size_t i) { return *m_Servers[i]; }
    const std::string& Folder() const { return m_Dir.Path(); }

private:
    TempDir m_Dir;
    std::vector<std::unique_ptr<NatsServer>> m_Servers;
    std::unique_ptr<quorl_sim::EmbeddedSimulator> m_Sim;
    std::vector<std::unique_ptr<ChildProcess>> m_Bridges, m_Consumers;
};

// The direct client's pushes as consumer lines.
std::vector<std::string> DirectQuotes(MdClient& md) {
    std::vector<std::string> out;
    for (const MdCall& c : md.spi.CallsAt(10)) out.push_back(Hex(c.record.data(), c.record.size()));
    return out;
}
std::vector<std::string> DirectPushes(Trader& t, int slot) {
    std::vector<std::string> out;
    for (const TraderCall& c : t.spi.CallsAt(slot)) out.push_back(Hex(c.record.data(), c.record.size()));
    return out;
}
std::vector<std::string> HexOf(const std::vector<Line>& lines) {
    std::vector<std::string> out;
    for (const Line& l : lines) out.push_back(l.hex);
    return out;
}

// Stops the quotes and waits until the direct client has the last of them:
// a quote at a marker price, which the simulator sends after all others.
void StopQuotes(BusRig& rig, MdClient& md) {
    rig.Sim().SetQuoteRate(0);
    const double marker = 79990;
    rig.Sim().SetPrice("cu2601", marker);
    EXPECT_TRUE(WaitUntil([&] {
        const auto calls = md.spi.CallsAt(10);
        return !calls.empty() && calls.back().As<CQuorlVextDepthMarketDataField>().Price == marker;
    }));
}

// Places orders that fill at once (buys and sells at any price) and one
// that rests and is cancelled.
void TradeBurst(Trader& t, int orders) {
    for (int i = 0; i < orders; ++i) t.Order("cu2601", i % 2 ? '1' : '0', i % 2 ? '1' : '0', 0, 1, '1');
}

// Two orders of `direct` filled and stored by `bridge`, which then stops.
void StoreTwoTradesAndStop(Trader& direct, ChildProcess& bridge) {
    ASSERT_EQ(direct.Login("000101", "111111"), 0);
    TradeBurst(direct, 2);
    ASSERT_TRUE(WaitUntil([&] { return direct.spi.CallsAt(kPushTrade).size() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // for the bridge to store them
    EXPECT_EQ(bridge.Stop(SIGTERM), 0);
}

}  // namespace

TEST(Bus, SingleServerConsumersInTwoProcessesReceiveWhatTheLibrariesDeliver) {
    BusRig rig;
    ChildProcess& bridge = rig.StartBridge();
    ChildProcess& a = rig.StartConsumer();
    ChildProcess& b = rig.StartConsumer();
    // One subscription per subject: orders and trades on threads of their own.
    ChildProcess& split = rig.StartConsumer("all", "quorl.md.>,quorl.trade.SIM.000101.order,quorl.trade.SIM.000101.trade");
    // The direct client subscribes after the bridge: from then on every
    // quote goes to both (a subscription is answered with a quote to every
    // subscriber, so the bridge alone has the one of its own subscription).
    MdClient md(rig.Sim().MdFront(), "000101", "111111");
    ASSERT_TRUE(md.loggedIn);
    char cu[] = "cu2601", rb[] = "rb2601";
    char* codes[] = {cu, rb};
    md.api->SubscribeMarketData(codes, 2);
    ASSERT_TRUE(md.spi.WaitCount(6, 2));  // both subscriptions answered
    Trader direct(rig.Sim(), QUORL_TERT_RESTART);
    ASSERT_EQ(direct.Login("000101", "111111"), 0);

    rig.Sim().SetQuoteRate(40);
    TradeBurst(direct, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // quotes for a while
    StopQuotes(rig, md);
    ASSERT_TRUE(WaitUntil([&] { return direct.spi.CallsAt(kPushTrade).size() >= 10; }));

    const std::vector<std::string> quotes = DirectQuotes(md);
    const std::vector<std::string> orders = DirectPushes(direct, kPushOrder);
    const std::vector<std::string> trades = DirectPushes(direct, kPushTrade);
    ASSERT_GE(quotes.size(), 40u);
    ASSERT_EQ(trades.size(), 10u);
    for (ChildProcess* c : {&a, &b, &split}) {
        ASSERT_TRUE(WaitUntil([&] {
            const std::string out = c->Output();
            return HasLast(out, "quote", quotes) && Records(out, "trade").size() >= trades.size() &&
                   Records(out, "order").size() >= orders.size();
        }, std::chrono::milliseconds(20000)))
            << "quotes " << Records(c->Output(), "quote").size() << "/" << quotes.size() << ", orders "
            << Records(c->Output(), "order").size() << "/" << orders.size() << ", trades "
            << Records(c->Output(), "trade").size() << "/" << trades.size() << "\n"
            << bridge.Output();
        EXPECT_EQ(c->Stop(SIGTERM), 0);
        const std::string out = c->Output();
        // The same records in the same order, byte for byte.
        std::vector<std::string> bus = HexOf(Records(out, "quote"));
        const auto first = std::find(bus.begin(), bus.end(), quotes.front());
        ASSERT_NE(first, bus.end()) << quotes.front() << "\n" << (bus.size() > 2 ? bus[2] : std::string());
        EXPECT_LE(first - bus.begin(), 2);  // the quotes of the bridge's own subscription
        EXPECT_EQ(std::vector<std::string>(first, bus.end()), quotes);
        EXPECT_EQ(HexOf(Records(out, "order")), orders);
        EXPECT_EQ(HexOf(Records(out, "trade")), trades);
        const ConsumerCounts counts = CountsOf(out);
        EXPECT_TRUE(counts.found) << out;
        EXPECT_EQ(counts.duplicates, 0u);
        EXPECT_EQ(counts.undecodable, 0u);
    }
}

namespace {

// The counters a bridge logs as it exits.
struct BridgeCounts {
    unsigned long long quotesReceived = 0, quotesPublished = 0, quotesAcked = 0, quotesDuplicate = 0, quotesDropped = 0,
                       quotesRetried = 0, flowReceived = 0, flowStored = 0, flowDuplicate = 0, flowRetried = 0;
    bool found = false;
};
BridgeCounts BridgeCountsOf(const std::string& log, const std::string& when = "at exit: ") {
    BridgeCounts c;
    const std::size_t at = log.rfind(when);
    if (at != std::string::npos)
        c.found = sscanf(log.c_str() + at + when.size(),
                         "quotes received %llu, published %llu, acknowledged %llu (duplicates %llu), dropped %llu, "
                         "retried %llu; flow events received %llu, stored %llu (duplicates %llu), retried %llu",
                         &c.quotesReceived, &c.quotesPublished, &c.quotesAcked, &c.quotesDuplicate, &c.quotesDropped,
                         &c.quotesRetried, &c.flowReceived, &c.flowStored, &c.flowDuplicate, &c.flowRetried) == 10;
    return c;
}

// Waits until the consumer holds as many orders and trades as the direct
// client, stops it, and checks that they are the same, once each.
void ExpectSameFlow(ChildProcess& consumer, Trader& direct, const std::string& why) {
    const std::vector<std::string> orders = DirectPushes(direct, kPushOrder);
    const std::vector<std::string> trades = DirectPushes(direct, kPushTrade);
    EXPECT_TRUE(WaitUntil([&] {
        const std::string out = consumer.Output();
        return Records(out, "order").size() >= orders.size() && Records(out, "trade").size() >= trades.size();
    }, std::chrono::milliseconds(30000)))
        << why;
    EXPECT_EQ(consumer.Stop(SIGTERM), 0);
    const std::string out = consumer.Output();
    EXPECT_EQ(HexOf(Records(out, "order")), orders) << why;
    EXPECT_EQ(HexOf(Records(out, "trade")), trades) << why;
    // The stream holds each event once: the consumer had none to skip.
    const ConsumerCounts counts = CountsOf(out);
    EXPECT_TRUE(counts.found) << out;
    EXPECT_EQ(counts.duplicates, 0u) << why;
    EXPECT_EQ(counts.undecodable, 0u) << why;
    // Flow sequence numbers rise by one event at a time, with no gap among
    // the orders and trades (other notification kinds share the numbers).
    std::vector<unsigned int> seqs;
    for (const Line& l : Records(out, "order")) seqs.push_back(l.sequence);
    for (const Line& l : Records(out, "trade")) seqs.push_back(l.sequence);
    std::sort(seqs.begin(), seqs.end());
    EXPECT_EQ(std::adjacent_find(seqs.begin(), seqs.end()), seqs.end()) << why << ": a flow sequence number twice";
}

}  // namespace

TEST(Bus, BridgeKilledMidBurstAndRestartedLeavesNoGapAndNoDuplicate) {
    BusRig rig;
    rig.Sim().SetQuoteRate(50);
    // A message id is remembered for a second only: what keeps the restarted
    // bridge from storing an event again is where it resumes, not the ids.
    ChildProcess& first = rig.StartBridge({"--dedup-window", "1"});
    ChildProcess& consumer = rig.StartConsumer();
    Trader direct(rig.Sim(), QUORL_TERT_RESTART);
    ASSERT_EQ(direct.Login("000101", "111111"), 0);

    TradeBurst(direct, 30);
    // Killed while the burst's notifications are on their way.
    ASSERT_TRUE(WaitUntil([&] { return direct.spi.CallsAt(kPushTrade).size() >= 5; }));
    EXPECT_EQ(first.Stop(SIGKILL), 128 + SIGKILL);
    TradeBurst(direct, 30);  // more while no bridge runs
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ChildProcess& second = rig.StartBridge();
    TradeBurst(direct, 30);
    ASSERT_TRUE(WaitUntil([&] { return direct.spi.CallsAt(kPushTrade).size() >= 90; }));
    rig.Sim().SetQuoteRate(0);

    ExpectSameFlow(consumer, direct, "after a SIGKILL");
    EXPECT_EQ(second.Stop(SIGTERM), 0);
    const BridgeCounts counts = BridgeCountsOf(second.Output());
    EXPECT_TRUE(counts.found) << second.Output();
    EXPECT_NE(second.Output().find("holds day"), std::string::npos);
}

TEST(Bus, TwoBridgesOnOneAccountStoreEachMessageOnce) {
    BusRig rig;
    ChildProcess& a = rig.StartBridge();
    ChildProcess& b = rig.StartBridge();
    ChildProcess& consumer = rig.StartConsumer();
    MdClient md(rig.Sim().MdFront(), "000101", "111111");
    ASSERT_TRUE(md.loggedIn);
    char cu[] = "cu2601", rb[] = "rb2601";
    char* codes[] = {cu, rb};
    md.api->SubscribeMarketData(codes, 2);
    ASSERT_TRUE(md.spi.WaitCount(6, 2));
    Trader direct(rig.Sim(), QUORL_TERT_RESTART);
    ASSERT_EQ(direct.Login("000101", "111111"), 0);

    rig.Sim().SetQuoteRate(40);
    TradeBurst(direct, 20);
    ASSERT_TRUE(WaitUntil([&] { return direct.spi.CallsAt(kPushTrade).size() >= 20; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // quotes for a while
    StopQuotes(rig, md);
    const std::vector<std::string> quotes = DirectQuotes(md);
    ASSERT_FALSE(quotes.empty());
    ASSERT_TRUE(WaitUntil([&] { return HasLast(consumer.Output(), "quote", quotes); }))
        << Records(consumer.Output(), "quote").size() << "/" << quotes.size();

    // Quotes once each: per instrument, from the direct client's first on,
    // the same list. Between instruments the stream's order is whichever
    // bridge stored first.
    const auto perInstrument = [](const std::vector<std::string>& list) {
        std::map<std::string, std::vector<std::string>> out;
        const std::size_t at = offsetof(CQuorlVextDepthMarketDataField, InstrumentID);
        const std::size_t size = sizeof(CQuorlVextDepthMarketDataField::InstrumentID);
        for (const std::string& hex : list) out[hex.substr(2 * at, 2 * size)].push_back(hex);
        return out;
    };
    const auto busBy = perInstrument(HexOf(Records(consumer.Output(), "quote")));
    const auto directBy = perInstrument(quotes);
    ASSERT_EQ(directBy.size(), 2u);
    for (const auto& direct : directBy) {
        auto bus = busBy.find(direct.first);
        ASSERT_NE(bus, busBy.end());
        const auto from = std::find(bus->second.begin(), bus->second.end(), direct.second.front());
        ASSERT_NE(from, bus->second.end());
        const std::vector<std::string> got(from, bus->second.end());
        std::size_t k = 0;
        while (k < got.size() && k < direct.second.size() && got[k] == direct.second[k]) ++k;
        EXPECT_EQ(got, direct.second) << "bus " << got.size() << ", direct " << direct.second.size() << ", first difference at " << k
                                      << "\nbus:    " << (k < got.size() ? got[k] : "-") << "\ndirect: " << (k < direct.second.size() ? direct.second[k] : "-")
                                      << "\nbus+1:  " << (k + 1 < got.size() ? got[k + 1] : "-");
    }
    ExpectSameFlow(consumer, direct, "two bridges");

    // Each event stored by one of them; the other found it in the stream.
    EXPECT_EQ(a.Stop(SIGTERM), 0);
    EXPECT_EQ(b.Stop(SIGTERM), 0);
    const BridgeCounts ca = BridgeCountsOf(a.Output()), cb = BridgeCountsOf(b.Output());
    ASSERT_TRUE(ca.found && cb.found);
    const std::string held = consumer.Output();
    const std::size_t events = Records(held, "order").size() + Records(held, "trade").size() + Records(held, "status").size();
    EXPECT_EQ(ca.flowStored + cb.flowStored, events);
    // Both ran through the burst: each of its events came to both.
    EXPECT_EQ(ca.flowDuplicate + cb.flowDuplicate, Records(held, "order").size() + Records(held, "trade").size());
    EXPECT_GE(ca.quotesDuplicate + cb.quotesDuplicate, quotes.size() / 2);
}

// A standby bridge stopped while the other publishes, and let go on long after
// the stream has forgotten the message ids: what it sends late, the stream
// holds already, and it stores none of it again.
TEST(Bus, StandbyBridgeFarBehindTheDuplicateWindowStoresNothingTwice) {
    BusRig rig;
    ChildProcess& primary = rig.StartBridge({"--dedup-window", "1"});
    ChildProcess& standby = rig.StartBridge({"--dedup-window", "1", "--stats", "1"});
    ChildProcess& consumer = rig.StartConsumer("all", "quorl.trade.>");
    Trader direct(rig.Sim(), QUORL_TERT_RESTART);
    ASSERT_EQ(direct.Login("000101", "111111"), 0);

    standby.Signal(SIGSTOP);
    TradeBurst(direct, 20);
    ASSERT_TRUE(WaitUntil([&] { return direct.spi.CallsAt(kPushTrade).size() >= 20; }));
    ASSERT_TRUE(WaitUntil([&] { return Records(consumer.Output(), "trade").size() >= 20; })) << primary.Output();
    // The ids of the burst leave the stream's memory while the standby sleeps.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    standby.Signal(SIGCONT);
    TradeBurst(direct, 10);
    ASSERT_TRUE(WaitUntil([&] { return direct.spi.CallsAt(kPushTrade).size() >= 30; }));
    // The standby has caught up when it has settled every event it took.
    const std::size_t events = DirectPushes(direct, kPushOrder).size() + DirectPushes(direct, kPushTrade).size();
    EXPECT_TRUE(WaitUntil([&] {
        const BridgeCounts c = BridgeCountsOf(standby.Output(), "so far: ");
        return c.found && c.flowReceived >= events && c.flowStored + c.flowDuplicate == c.flowReceived;
    }, std::chrono::milliseconds(30000)))
        << standby.Output();
    EXPECT_EQ(standby.Stop(SIGTERM), 0);
    const BridgeCounts late = BridgeCountsOf(standby.Output());
    ASSERT_TRUE(late.found) << standby.Output();
    ExpectSameFlow(consumer, direct, "a standby far behind");
    EXPECT_EQ(primary.Stop(SIGTERM), 0);
    const BridgeCounts first = BridgeCountsOf(primary.Output());
    ASSERT_TRUE(first.found);
    EXPECT_GE(late.flowDuplicate, 40u) << standby.Output();  // the burst it slept through, at least
    EXPECT_GE(first.flowStored + late.flowStored, static_cast<unsigned long long>(events));
}

namespace {

// The server that leads a stream now, by name; "" when none answers.
std::string StreamLeader(const std::string& urls, const char* stream) {
    natsOptions* o = nullptr;
    natsConnection* nc = nullptr;
    jsCtx* js = nullptr;
    std::string leader;
    natsOptions_Create(&o);
    std::vector<std::string> list;
    std::stringstream in(urls);
    for (std::string u; std::getline(in, u, ',');) list.push_back(u);
    std::vector<const char*> pointers;
    for (const auto& u : list) pointers.push_back(u.c_str());
    natsOptions_SetServers(o, pointers.data(), static_cast<int>(pointers.size()));
    if (natsConnection_Connect(&nc, o) == NATS_OK && natsConnection_JetStream(&js, nc, nullptr) == NATS_OK) {
        jsStreamInfo* si = nullptr;
        if (js_GetStreamInfo(&si, js, stream, nullptr, nullptr) == NATS_OK) {
            if (si->Cluster && si->Cluster->Leader) leader = si->Cluster->Leader;
            jsStreamInfo_Destroy(si);
        }
    }
    if (js) jsCtx_Destroy(js);
    if (nc) natsConnection_Destroy(nc);
    natsOptions_Destroy(o);
    return leader;
}

}  // namespace

TEST(Bus, ClusterOfThreeLosesTheStreamLeaderDuringABurst) {
    BusRig rig(3);
    ChildProcess& bridge = rig.StartBridge({"--replicas", "3"});
    ChildProcess& consumer = rig.StartConsumer();
    Trader direct(rig.Sim(), QUORL_TERT_RESTART);
    ASSERT_EQ(direct.Login("000101", "111111"), 0);
    std::string leader;
    ASSERT_TRUE(WaitUntil([&] { return !(leader = StreamLeader(rig.Urls(), "QUORL_TRADE")).empty(); }));

    rig.Sim().SetQuoteRate(100);
    TradeBurst(direct, 40);
    ASSERT_TRUE(WaitUntil([&] { return direct.spi.CallsAt(kPushTrade).size() >= 10; }));
    std::size_t killed = 3;
    for (std::size_t i = 0; i < 3; ++i)
        if (rig.Server(i).Name() == leader) killed = i;
    ASSERT_LT(killed, 3u) << leader;
    rig.Server(killed).Stop(SIGKILL);
    TradeBurst(direct, 40);
    ASSERT_TRUE(WaitUntil([&] { return direct.spi.CallsAt(kPushTrade).size() >= 80; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    rig.Sim().SetQuoteRate(0);
    // A new leader among the two left.
    std::string next;
    EXPECT_TRUE(WaitUntil([&] { next = StreamLeader(rig.Urls(), "QUORL_TRADE"); return !next.empty() && next != leader; }));

    const std::size_t sent = DirectPushes(direct, kPushOrder).size() + DirectPushes(direct, kPushTrade).size();
    ExpectSameFlow(consumer, direct, "leader " + leader + " killed");
    EXPECT_EQ(bridge.Stop(SIGTERM), 0);
    const BridgeCounts c = BridgeCountsOf(bridge.Output());
    ASSERT_TRUE(c.found) << bridge.Output();
    // Every quote the bridge took is accounted for: stored or counted as dropped.
    EXPECT_EQ(c.quotesReceived, c.quotesAcked + c.quotesDropped) << bridge.Output();
    const std::string out = consumer.Output();
    if (HasFailure()) {
        // Which side fell behind: what the bridge stored and what the consumer saw last.
        const std::size_t tail = out.size() > 4000 ? out.size() - 4000 : 0;
        std::cout << "bridge:\n" << bridge.Output() << "\nconsumer, its end:\n" << out.substr(tail) << "\n";
    }
    std::cout << "cluster failover (leader " << leader << " killed, " << next << " leads): flow events sent " << sent
              << ", received " << Records(out, "order").size() + Records(out, "trade").size() << ", duplicates "
              << CountsOf(out).duplicates << "; quotes received by the bridge " << c.quotesReceived << ", stored "
              << c.quotesAcked << " (duplicates " << c.quotesDuplicate << "), dropped " << c.quotesDropped << ", retried "
              << c.quotesRetried << "; flow publishes retried " << c.flowRetried << "\n";
}

namespace {

double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Waits until the clock is 5 to 40 ms past a whole second; that time.
double EarlyInASecond() {
    while (true) {
        const double now = NowSeconds();
        const double fraction = now - std::floor(now);
        if (fraction >= 0.005 && fraction < 0.04) return now;
        std::this_thread::sleep_for(std::chrono::duration<double>(fraction < 0.005 ? 0.005 - fraction : 1.006 - fraction));
    }
}

// The last quote stored on a subject of QUORL_MD: its price and the
// stream's time of it (both 0: none yet, or no server answers).
struct StoredQuote {
    double price = 0;
    int64_t time = 0;
};
StoredQuote LastStored(const std::string& url, const char* subject) {
    natsConnection* nc = nullptr;
    jsCtx* js = nullptr;
    StoredQuote last;
    if (natsConnection_ConnectTo(&nc, url.c_str()) == NATS_OK && natsConnection_JetStream(&js, nc, nullptr) == NATS_OK) {
        natsMsg* msg = nullptr;
        if (js_GetLastMsg(&msg, js, "QUORL_MD", subject, nullptr, nullptr) == NATS_OK) {
            const char* encoding = nullptr;
            natsMsgHeader_Get(msg, quorl::bus::kHeaderEncoding, &encoding);
            CQuorlVextDepthMarketDataField q;
            const int length = natsMsg_GetDataLength(msg);
            if (length > 0 && quorl::bus::DecodeQuote(natsMsg_GetData(msg), static_cast<std::size_t>(length),
                                                      encoding && strcmp(encoding, "json") == 0, q)) {
                last.price = q.Price;
                last.time = natsMsg_GetTime(msg);
            }
            natsMsg_Destroy(msg);
        }
    }
    if (js) jsCtx_Destroy(js);
    if (nc) natsConnection_Destroy(nc);
    return last;
}

// Waits until the last quote stored on a subject of QUORL_MD is at a price.
bool StoredAt(BusRig& rig, const char* subject, double price) {
    return WaitUntil([&] { return LastStored(rig.Server(0).Url(), subject).price == price; },
                     std::chrono::milliseconds(20000));
}

// Prices of the quotes a bus subscriber delivers.
class PriceSpi : public CQuorlVextMdSpi {
public:
    void OnPushDepthMarketData(CQuorlVextDepthMarketDataField* q) override {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Prices.push_back(q->Price);
    }
    std::vector<double> Prices() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Prices;
    }

private:
    std::mutex m_Mutex;
    std::vector<double> m_Prices;
};

// quorl-sim replaying from the stream; the price of cu2601 its market-data
// front quotes once the replay is done (0 when none came).
double ReplayedPrice(BusRig& rig, const std::string& query, const std::string& name) {
    ChildProcess sim;
    const std::string out = rig.Folder() + "/" + name + ".log";
    EXPECT_TRUE(sim.Start(QUORL_SIM, {"--replay", rig.Server(0).Url() + "/QUORL_MD" + query, "--replay-speed", "max",
                                      "--trade-port", "0", "--md-port", "0", "--quote-rate", "0"},
                          out));
    std::string front;
    EXPECT_TRUE(WaitUntil([&] {
        const std::string text = sim.Output();
        const std::size_t at = text.find("market-data front: ");
        if (at == std::string::npos) return false;
        front = text.substr(at + 19, text.find('\n', at) - at - 19);
        return true;
    }, std::chrono::milliseconds(20000)))
        << sim.Output();
    // The replay runs at once, as fast as it can.
    EXPECT_TRUE(WaitUntil([&] {
        const std::string text = sim.Output();
        return text.find("replay finished") != std::string::npos || text.find(": 0 quotes (") != std::string::npos;
    }, std::chrono::milliseconds(20000)))
        << sim.Output();
    MdClient md(front, "000101", "111111");
    EXPECT_TRUE(md.loggedIn) << sim.Output();
    char cu[] = "cu2601";
    char* codes[] = {cu};
    md.api->SubscribeMarketData(codes, 1);
    // A subscription is answered with a quote of the market as it stands.
    const bool got = md.spi.WaitCount(10, 1);
    const double price = got ? md.spi.CallsAt(10)[0].As<CQuorlVextDepthMarketDataField>().Price : 0;
    md.Release();
    EXPECT_EQ(sim.Stop(SIGTERM), 0) << sim.Output();
    return price;
}

}  // namespace

TEST(Bus, SimulatorReplaysTheQuotesStoredInTheStream) {
    BusRig rig;
    ChildProcess& bridge = rig.StartBridge();
    // Each time is taken once the stream holds the quote at the price before
    // it: a loaded machine may take long to subscribe or to pass a quote on,
    // and the market may be quoted again meanwhile (a session logging in
    // again subscribes again).
    const char subject[] = "quorl.md.SHFE.cu2601";
    auto storedAt = [&](double price) { return StoredAt(rig, subject, price); };
    ASSERT_TRUE(storedAt(71230)) << bridge.Output();  // the quote of its subscription
    // A start early in its second, whose fraction has a leading zero (.0xx):
    // the server must still be asked for what came from it on.
    const double before = EarlyInASecond();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rig.Sim().SetPrice("cu2601", 71110);
    ASSERT_TRUE(storedAt(71110)) << bridge.Output();
    const double middle = NowSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rig.Sim().SetPrice("cu2601", 71350);
    ASSERT_TRUE(storedAt(71350)) << bridge.Output();
    EXPECT_EQ(bridge.Stop(SIGTERM), 0);
    char start[64], end[64];
    snprintf(start, sizeof start, "%.3f", before);
    snprintf(end, sizeof end, "%.3f", middle);

    // The whole stream: the market ends where the recording ended.
    EXPECT_EQ(ReplayedPrice(rig, "", "all"), 71350);
    // Up to a time: the quotes after it are left out.
    EXPECT_EQ(ReplayedPrice(rig, std::string("?start=") + start + "&end=" + end, "window"), 71110) << start << " to " << end;
    // From a time after the last quote: nothing replayed, the simulator's own price.
    const double none = ReplayedPrice(rig, "?start=" + std::to_string(static_cast<long long>(NowSeconds() + 3600)), "none");
    EXPECT_EQ(none, 71230);  // the price of the reference data
}

// A start a nanosecond after a quote stored early in its second (a
// fraction with a leading zero): the quotes stored from then on, and not
// the one just before it in the same second.
TEST(Bus, SubscriberFromATimeTakesWhatWasStoredFromThenOn) {
    BusRig rig;
    ChildProcess& bridge = rig.StartBridge();
    const char subject[] = "quorl.md.SHFE.cu2601";
    auto storedAt = [&](double price) { return StoredAt(rig, subject, price); };
    ASSERT_TRUE(storedAt(71230)) << bridge.Output();
    int64_t before = 0;
    for (int attempt = 0; attempt < 5 && !before; ++attempt) {
        EarlyInASecond();
        rig.Sim().SetPrice("cu2601", 71110 + attempt);
        ASSERT_TRUE(storedAt(71110 + attempt)) << bridge.Output();
        const int64_t stored = LastStored(rig.Server(0).Url(), subject).time;
        if (stored % 1000000000LL < 100000000LL) before = stored;  // still early in its second
    }
    ASSERT_NE(before, 0) << "no quote was stored early in its second";
    rig.Sim().SetPrice("cu2601", 71350);
    ASSERT_TRUE(storedAt(71350)) << bridge.Output();

    quorl::bus::SubscriberOptions o;
    o.servers = rig.Server(0).Url();
    o.subjects = {subject};
    o.start = quorl::bus::Start::from_time;
    o.start_time_ns = before + 1;
    quorl::bus::Subscriber subscriber(o);
    PriceSpi spi;
    subscriber.set_md_spi(&spi);
    ASSERT_EQ(subscriber.start(), 0) << subscriber.last_error();
    EXPECT_TRUE(WaitUntil([&] { return !spi.Prices().empty(); }, std::chrono::milliseconds(10000)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing else may follow
    subscriber.stop();
    EXPECT_EQ(spi.Prices(), std::vector<double>{71350});
}

// A start at 1970 or before takes everything stored (the server refuses such a time).
TEST(Bus, SubscriberFromTheEpochTakesEverythingStored) {
    BusRig rig;
    ChildProcess& bridge = rig.StartBridge();
    rig.Sim().SetPrice("cu2601", 71110);
    ASSERT_TRUE(StoredAt(rig, "quorl.md.SHFE.cu2601", 71110)) << bridge.Output();
    for (int64_t start : {int64_t(0), int64_t(-5)}) {
        quorl::bus::SubscriberOptions o;
        o.servers = rig.Server(0).Url();
        o.subjects = {"quorl.md.SHFE.cu2601"};
        o.start = quorl::bus::Start::from_time;
        o.start_time_ns = start;
        quorl::bus::Subscriber subscriber(o);
        PriceSpi spi;
        subscriber.set_md_spi(&spi);
        ASSERT_EQ(subscriber.start(), 0) << subscriber.last_error();
        EXPECT_TRUE(WaitUntil([&] {
            const std::vector<double> prices = spi.Prices();
            return std::find(prices.begin(), prices.end(), 71110) != prices.end();
        }, std::chrono::milliseconds(10000))) << start;
        subscriber.stop();
    }
}

// A subscriber of new messages whose server is killed and started again
// before anything new came: its consumer is made again, and what the stream
// held before the subscriber began still is not delivered.
TEST(Bus, SubscriberOfNewMessagesGetsNoHistoryAfterAServerRestart) {
    BusRig rig;
    ChildProcess& bridge = rig.StartBridge();
    const char subject[] = "quorl.md.SHFE.cu2601";
    for (double price : {71110, 71120, 71130}) {
        rig.Sim().SetPrice("cu2601", price);
        ASSERT_TRUE(StoredAt(rig, subject, price)) << bridge.Output();
    }
    quorl::bus::SubscriberOptions o;
    o.servers = rig.Server(0).Url();
    o.subjects = {"quorl.md.>"};
    quorl::bus::Subscriber subscriber(o);
    PriceSpi spi;
    subscriber.set_md_spi(&spi);
    ASSERT_EQ(subscriber.start(), 0) << subscriber.last_error();
    EXPECT_EQ(rig.Server(0).Stop(SIGKILL), 128 + SIGKILL);
    ASSERT_TRUE(rig.Server(0).Start()) << rig.Server(0).Log();
    // Quotes until one reaches the subscriber through the new consumer.
    double price = 71200;
    const bool delivered = WaitUntil([&] {
        rig.Sim().SetPrice("cu2601", price += 10);  // a tick apart
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return !spi.Prices().empty();
    }, std::chrono::milliseconds(30000));
    subscriber.stop();
    ASSERT_TRUE(delivered) << bridge.Output();
    for (double p : spi.Prices()) EXPECT_GT(p, 71200) << "stored before the subscriber began";
}

// The last order stored, published again by another client with one of its
// headers changed.
void RepublishLastOrder(BusRig& rig, const char* header, const char* value) {
    const char subject[] = "quorl.trade.SIM.000101.order";
    natsConnection* nc = nullptr;
    jsCtx* js = nullptr;
    natsMsg* last = nullptr;
    natsMsg* forged = nullptr;
    ASSERT_EQ(natsConnection_ConnectTo(&nc, rig.Server(0).Url().c_str()), NATS_OK);
    ASSERT_EQ(natsConnection_JetStream(&js, nc, nullptr), NATS_OK);
    ASSERT_EQ(js_GetLastMsg(&last, js, "QUORL_TRADE", subject, nullptr, nullptr), NATS_OK);
    ASSERT_EQ(natsMsg_Create(&forged, subject, nullptr, natsMsg_GetData(last), natsMsg_GetDataLength(last)), NATS_OK);
    for (const char* key : {quorl::bus::kHeaderRecord, quorl::bus::kHeaderTradingDay, quorl::bus::kHeaderBroker,
                            quorl::bus::kHeaderInvestor, quorl::bus::kHeaderEncoding, quorl::bus::kHeaderSequence}) {
        const char* stored = nullptr;
        ASSERT_EQ(natsMsgHeader_Get(last, key, &stored), NATS_OK) << key;
        ASSERT_EQ(natsMsgHeader_Set(forged, key, strcmp(key, header) == 0 ? value : stored), NATS_OK);
    }
    jsPubAck* ack = nullptr;
    EXPECT_EQ(js_PublishMsg(&ack, js, forged, nullptr, nullptr), NATS_OK);
    jsPubAck_Destroy(ack);
    natsMsg_Destroy(forged);
    natsMsg_Destroy(last);
    jsCtx_Destroy(js);
    natsConnection_Destroy(nc);
}

// Someone else's message on an account's trade subject, naming a flow
// position far beyond the back end's, had the next bridge take every event
// for one the stream held, and store none without a word: it now stops with
// a failing status and says why.
TEST(Bus, BridgeStopsWhenTheStreamStandsBeyondTheBackEndsFlow) {
    BusRig rig;
    ChildProcess& first = rig.StartBridge();
    Trader direct(rig.Sim(), QUORL_TERT_RESTART);
    ASSERT_NO_FATAL_FAILURE(StoreTwoTradesAndStop(direct, first));
    ASSERT_GE(BridgeCountsOf(first.Output()).flowStored, 2u) << first.Output();
    // With a far sequence number.
    ASSERT_NO_FATAL_FAILURE(RepublishLastOrder(rig, quorl::bus::kHeaderSequence, "5000000"));

    ChildProcess& second = rig.StartBridge();
    TradeBurst(direct, 1);
    EXPECT_TRUE(WaitUntil([&] { return second.Output().find("nothing more is stored") != std::string::npos; },
                          std::chrono::milliseconds(10000)))
        << second.Output();
    EXPECT_EQ(second.Stop(SIGTERM), 1) << second.Output();
    EXPECT_NE(second.Output().find("stopping: stream QUORL_TRADE stands further than the back end's flows"),
              std::string::npos)
        << second.Output();
}

// A stream whose last event is of a later trading day than the back end's
// holds another back end's events: the bridge stores nothing and stops
// (they were taken for duplicates and dropped).
TEST(Bus, BridgeStopsWhenTheStreamHoldsALaterDayThanTheBackEnds) {
    BusRig rig;
    ChildProcess& first = rig.StartBridge();
    Trader direct(rig.Sim(), QUORL_TERT_RESTART);
    ASSERT_NO_FATAL_FAILURE(StoreTwoTradesAndStop(direct, first));
    ASSERT_NO_FATAL_FAILURE(RepublishLastOrder(rig, quorl::bus::kHeaderTradingDay, "20991231"));
    ChildProcess& second = rig.StartBridge({}, "but stream QUORL_TRADE holds day 20991231");
    TradeBurst(direct, 1);
    EXPECT_EQ(second.Stop(SIGTERM), 1) << second.Output();
    EXPECT_EQ(BridgeCountsOf(second.Output()).flowStored, 0u) << second.Output();
    EXPECT_NE(second.Output().find("stopping: stream QUORL_TRADE stands further than the back end's flows"),
              std::string::npos)
        << second.Output();
}

// After a purge of the trade stream, a restarted bridge stores the day's
// flow again once the de-duplication window has passed, and says why it
// waits (it said "OK (0)").
TEST(Bus, BridgeAfterAPurgeStoresTheFlowAgainOnceTheWindowHasPassed) {
    BusRig rig;
    ChildProcess& first = rig.StartBridge({"--dedup-window", "2"});
    Trader direct(rig.Sim(), QUORL_TERT_RESTART);
    ASSERT_NO_FATAL_FAILURE(StoreTwoTradesAndStop(direct, first));
    natsConnection* nc = nullptr;
    jsCtx* js = nullptr;
    ASSERT_EQ(natsConnection_ConnectTo(&nc, rig.Server(0).Url().c_str()), NATS_OK);
    ASSERT_EQ(natsConnection_JetStream(&js, nc, nullptr), NATS_OK);
    EXPECT_EQ(js_PurgeStream(js, "QUORL_TRADE", nullptr, nullptr), NATS_OK);
    jsCtx_Destroy(js);
    natsConnection_Destroy(nc);
    ChildProcess& second = rig.StartBridge({"--dedup-window", "2"});
    ChildProcess& consumer = rig.StartConsumer();
    ExpectSameFlow(consumer, direct, "after a purge");
    EXPECT_EQ(second.Stop(SIGTERM), 0);
    EXPECT_NE(second.Output().find("but does not hold it; trying again until the window has passed"), std::string::npos)
        << second.Output();
}

// A subscriber whose server has gone stops at once: each of its consumers
// was deleted with a request that waited 5 s for the absent server's answer.
// Before any bridge has made the streams, a subscriber says so, whatever its start.
TEST(Bus, SubscriberBeforeAnyStreamSaysThereIsNone) {
    BusRig rig;
    for (quorl::bus::Start start : {quorl::bus::Start::new_only, quorl::bus::Start::all, quorl::bus::Start::last_per_subject}) {
        quorl::bus::SubscriberOptions o;
        o.servers = rig.Server(0).Url();
        o.subjects = {"quorl.trade.>"};
        o.start = start;
        quorl::bus::Subscriber subscriber(o);
        EXPECT_EQ(subscriber.start(), -1);
        EXPECT_EQ(subscriber.last_error(),
                  "subscribing quorl.trade.>: the server has no stream QUORL_TRADE (a bridge makes it when it starts)")
            << static_cast<int>(start);
    }
}

TEST(Bus, SubscriberWhoseServerHasGoneStopsAtOnce) {
    BusRig rig;
    rig.StartBridge();  // makes the streams
    quorl::bus::SubscriberOptions o;
    o.servers = rig.Server(0).Url();
    o.subjects = {"quorl.md.>", "quorl.trade.>"};
    quorl::bus::Subscriber subscriber(o);
    PriceSpi spi;
    subscriber.set_md_spi(&spi);
    ASSERT_EQ(subscriber.start(), 0) << subscriber.last_error();
    EXPECT_EQ(rig.Server(0).Stop(SIGKILL), 128 + SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto began = std::chrono::steady_clock::now();
    subscriber.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(4));
}

// Stopped while its server is down with flow events to store, the bridge
// stops at once (it tried each event ten times more, each try waiting for an
// answer); the next bridge stores what it left, once each.
TEST(Bus, BridgeStoppedWhileItsServerIsDownStopsAtOnceAndTheNextStoresWhatItLeft) {
    BusRig rig;
    ChildProcess& first = rig.StartBridge();
    Trader direct(rig.Sim(), QUORL_TERT_RESTART);
    ASSERT_EQ(direct.Login("000101", "111111"), 0);
    EXPECT_EQ(rig.Server(0).Stop(SIGKILL), 128 + SIGKILL);
    TradeBurst(direct, 4);
    ASSERT_TRUE(WaitUntil([&] { return direct.spi.CallsAt(kPushTrade).size() >= 4; }));
    ASSERT_TRUE(WaitUntil([&] { return first.Output().find("trying again") != std::string::npos; })) << first.Output();
    EXPECT_EQ(first.Stop(SIGTERM, std::chrono::milliseconds(6000)), 0) << first.Output();
    ASSERT_TRUE(rig.Server(0).Start()) << rig.Server(0).Log();
    ChildProcess& second = rig.StartBridge();
    ChildProcess& consumer = rig.StartConsumer();
    ExpectSameFlow(consumer, direct, "after a stop while the server was down");
    EXPECT_EQ(second.Stop(SIGTERM), 0);
}

// No NATS server answers: the bridge says so, keeps trying, and still stops
// at SIGTERM (it tried to connect, deaf to signals, for ever).
TEST(Bus, BridgeWithoutAServerSaysSoAndStopsWhenAsked) {
    TempDir dir;
    ChildProcess bridge;
    const std::string nats = "nats://qa:S3CRET@127.0.0.1:" + std::to_string(FreePort());
    ASSERT_TRUE(bridge.Start(QUORL_BRIDGE, {"--nats", nats, "--md-front", "tcp://127.0.0.1:1", "--user", "000101"},
                             dir.Path() + "/bridge.log", {"QUORL_PASSWORD=111111"}));
    EXPECT_TRUE(WaitUntil([&] { return bridge.Output().find("answers yet") != std::string::npos; },
                          std::chrono::milliseconds(10000)))
        << bridge.Output();
    // Asked to stop, it stops as it would with a server: status 0, counters said.
    const int status = bridge.Stop(SIGTERM);
    EXPECT_EQ(status, 0) << bridge.Output();
    EXPECT_NE(bridge.Output().find("at exit: quotes received 0"), std::string::npos) << bridge.Output();
    EXPECT_EQ(bridge.Output().find("S3CRET"), std::string::npos) << bridge.Output();
}

// A wrong password is not retried for ever: the bridge stops by itself, with
// a failing status, whichever session was refused.
TEST(Bus, BridgeStopsWithAFailureWhenItsLoginIsRefused) {
    BusRig rig;
    const struct {
        const char* front;
        const char* says;
    } sides[] = {{"--md-front", "market data: login refused"}, {"--trade-front", "trading: login refused"}};
    for (const auto& side : sides) {
        ChildProcess bridge;
        const std::string front = std::string(side.front) == "--md-front" ? rig.Sim().MdFront() : rig.Sim().TradeFront();
        const std::string log = rig.Folder() + "/refused" + std::string(side.front) + ".log";
        ASSERT_TRUE(bridge.Start(QUORL_BRIDGE, {"--nats", rig.Urls(), side.front, front, "--user", "000101"}, log,
                                 {"QUORL_PASSWORD=WRONG-S3CRET"}));
        EXPECT_EQ(bridge.Wait(std::chrono::milliseconds(30000)), 1) << bridge.Output();
        EXPECT_NE(bridge.Output().find(side.says), std::string::npos) << bridge.Output();
        EXPECT_NE(bridge.Output().find("stopping: a login was refused"), std::string::npos) << bridge.Output();
        EXPECT_EQ(bridge.Output().find("S3CRET"), std::string::npos) << bridge.Output();
    }
}

// A code the back end does not have is said at warning level, by name,
// beside the quotes of those it has.
TEST(Bus, BridgeSaysWhichSubscriptionTheBackEndRefused) {
    BusRig rig;
    ChildProcess bridge;
    ASSERT_TRUE(bridge.Start(QUORL_BRIDGE,
                             {"--nats", rig.Urls(), "--md-front", rig.Sim().MdFront(), "--user", "000101", "--subscribe",
                              "cu2601,zz9999"},
                             rig.Folder() + "/refused-code.log", {"QUORL_PASSWORD=111111"}));
    EXPECT_TRUE(WaitUntil([&] {
        return bridge.Output().find("[warning] market data: subscription of zz9999 refused (RspNo 4)") != std::string::npos;
    }, std::chrono::milliseconds(15000)))
        << bridge.Output();
    EXPECT_EQ(bridge.Output().find("subscription of cu2601"), std::string::npos) << bridge.Output();
    EXPECT_EQ(bridge.Stop(SIGTERM), 0) << bridge.Output();
}

// A bridge that could never publish anything stops at start, saying why.
TEST(Bus, BridgeRefusesFrontsAndCodesThatCannotWork) {
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--md-front", "garbage"}, "front garbage is not tcp://HOST:PORT"},
        {{"--md-front", "tcp://127.0.0.1:99999"}, "front tcp://127.0.0.1:99999 is not tcp://HOST:PORT"},
        {{"--trade-front", "tcp://127.0.0.1:1700l"}, "front tcp://127.0.0.1:1700l is not tcp://HOST:PORT"},
        {{"--md-front", "tcp://127.0.0.1:1", "--subscribe", "cu2601,ABCDEFGHIJKLMNOZ"}, "\"ABCDEFGHIJKLMNOZ\" is no instrument code"},
        {{"--md-front", "tcp://127.0.0.1:1", "--stats", "-5"}, "--stats must be 0 or more"},
        {{"--md-front", "tcp://127.0.0.1:1", "--password", std::string(21, 'p')}, "the password is longer than the back end takes"},
        {{"--md-front", "tcp://127.0.0.1:1", "--user", std::string(16, 'u')}, "the user is longer than the back end takes"},
        {{"--trade-front", "tcp://127.0.0.1:1", "--broker", std::string(11, 'b')}, "the broker is longer than the back end takes"},
    };
    for (const auto& c : cases) {
        ChildProcess bridge;
        std::vector<std::string> args{"--nats", "nats://127.0.0.1:1"};
        if (std::find(c.args.begin(), c.args.end(), "--user") == c.args.end()) args.insert(args.end(), {"--user", "000101"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string log = dir.Path() + "/bad" + std::to_string(&c - cases) + ".log";
        ASSERT_TRUE(bridge.Start(QUORL_BRIDGE, args, log, {"QUORL_PASSWORD=111111"}));
        EXPECT_EQ(bridge.Wait(std::chrono::milliseconds(10000)), 2) << c.says << ": " << bridge.Output();
        EXPECT_NE(bridge.Output().find(c.says), std::string::npos) << bridge.Output();
    }
}

// A subject that spans both streams would be served by one of them alone:
// refused before anything connects, saying why.
TEST(Bus, SubscriberRefusesASubjectOutsideOneStream) {
    for (const char* subject : {"quorl.>", ">", "quorl.*.SHFE.>", "quorl.md", "other.md.SHFE.cu2601"}) {
        quorl::bus::SubscriberOptions o;
        o.servers = "nats://127.0.0.1:1";
        o.subjects = {"quorl.md.>", subject};
        quorl::bus::Subscriber subscriber(o);
        EXPECT_EQ(subscriber.start(), -1) << subject;
        EXPECT_EQ(subscriber.last_error(), std::string("subject ") + subject +
                                               " is not within quorl.md.> or quorl.trade.> (subscribe to each apart)");
    }
}

// Two subjects that both name some subject would each deliver its messages:
// refused before anything connects, naming both.
TEST(Bus, SubscriberRefusesSubjectsThatOverlap) {
    const std::pair<const char*, const char*> cases[] = {
        {"quorl.trade.SIM.000101.>", "quorl.trade.SIM.000101.>"},
        {"quorl.trade.SIM.000101.order", "quorl.trade.SIM.*.order"},
        {"quorl.md.>", "quorl.md.SHFE.cu2601"},
        {"quorl.md.*.cu2601", "quorl.md.SHFE.*"},
    };
    for (const auto& c : cases) {
        quorl::bus::SubscriberOptions o;
        o.servers = "nats://127.0.0.1:1";
        o.subjects = {"quorl.trade.SIM.000102.trade", c.first, c.second};
        quorl::bus::Subscriber subscriber(o);
        EXPECT_EQ(subscriber.start(), -1) << c.first << " " << c.second;
        EXPECT_EQ(subscriber.last_error(), std::string("subjects ") + c.first + " and " + c.second +
                                               " overlap: a message both name would come twice (give the wider one alone)");
    }
}

TEST(Bus, SimulatorRefusesABadReplayAddress) {
    struct Case {
        const char* replay;
        const char* says;
    } cases[] = {
        {"nats://127.0.0.1:1", "no stream"},
        {"nats://127.0.0.1:1/QUORL_MD?start=yesterday", "is no time"},
        {"nats://127.0.0.1:1/QUORL_MD?colour=blue", "unknown parameter colour"},
        {"nats://127.0.0.1:1/QUORL_MD?start=20&end=10", "end before start"},
        {"nats://127.0.0.1:1/QUORL_MD", "cannot connect"},
        {"nats://qa:S3CRET@127.0.0.1:1/QUORL_MD?start=yesterday", "nats://***@127.0.0.1:1/QUORL_MD?start=yesterday: "},
    };
    TempDir dir;
    for (const Case& c : cases) {
        ChildProcess sim;
        ASSERT_TRUE(sim.Start(QUORL_SIM, {"--replay", c.replay, "--trade-port", "0", "--md-port", "0"}, dir.Path() + "/sim.log"));
        ASSERT_TRUE(WaitUntil([&] { return !sim.Running(); }, std::chrono::milliseconds(20000))) << c.replay;
        EXPECT_NE(sim.Output().find(c.says), std::string::npos) << c.replay << ": " << sim.Output();
        EXPECT_EQ(sim.Output().find("S3CRET"), std::string::npos) << sim.Output();  // the password is not shown
        unlink((dir.Path() + "/sim.log").c_str());
    }
}
