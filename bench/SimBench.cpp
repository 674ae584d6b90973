// The simulator as a load target, each figure against a baseline in the same
// run, in alternating blocks:
//  - orders per second from one trading client keeping 32 orders in flight,
//    against a back end that answers each order with a canned notification;
//  - quotes per second to one market-data client subscribed to every
//    instrument with the generator as fast as possible, against the same
//    client fed by a raw pusher of pre-encoded quote frames.
// Both simulator rows are measured twice: state in memory, and state in a
// state file (every order committed before its notification leaves).
// Both clients are the libraries; only the back end differs.
//
// Run: build/bench/sim_bench [BLOCKS] [ORDERS_PER_BLOCK]

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BackEnds.h"
#include "EmbeddedSimulator.h"
#include "quotapi/QuorlVextMdApi.h"
#include "traderapi/QuorlVextTraderApi.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace zub_mirel;

constexpr int kInFlight = 32;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <class Predicate>
void WaitFor(Predicate done) {
    while (!done()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Keeps kInFlight orders in flight: each order notification sends the next
// order until the block's count has been sent. Orders rest far from the
// market, so each is answered with one order notification.
class OrderPump : public CQuorlVextTraderSpi {
public:
    CQuorlVextTraderApi* api = nullptr;
    std::atomic<bool> up{false};
    std::atomic<int> loggedIn{0};
    std::atomic<long> pushes{0};
    std::atomic<long> sent{0};
    long limit = 0;

    void OnLinkUp() override { up = true; }
    void OnReplyUserLogin(CQuorlVextRspUserLoginField*, CQuorlVextRspInfoField* info, int, bool) override {
        loggedIn = info && info->RspNo == 0 ? 1 : -1;
    }
    void OnPushOrder(CQuorlVextOrderField*) override {
        pushes.fetch_add(1, std::memory_order_release);
        if (sent.load(std::memory_order_relaxed) < limit) Send();
    }
    void Send() {
        CQuorlVextInputOrderField order = {};
        strcpy(order.InstrumentID, "cu2601");
        strcpy(order.ExchangeID, "SHFE");
        order.Direction = '0';
        order.OCFlag = '0';
        order.PriceType = '2';
        order.Price = 60000;  // below the market: rests
        order.Qty = 1;
        const long n = sent.fetch_add(1, std::memory_order_relaxed) + 1;
        if (api->ReqOrderInsert(&order, static_cast<int>(n)) != 0) {
            fprintf(stderr, "ReqOrderInsert refused\n");
            exit(1);
        }
    }
    // Runs one block of `count` orders; orders per second.
    double Block(long count) {
        const long target = pushes.load() + count;
        limit = sent.load() + count;
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < kInFlight; ++i) Send();
        WaitFor([&] { return pushes.load(std::memory_order_acquire) >= target; });
        return static_cast<double>(count) / std::chrono::duration<double>(Clock::now() - t0).count();
    }
};

CQuorlVextTraderApi* Connect(OrderPump& pump, const std::string& address, bool login) {
    CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
    pump.api = api;
    api->RegisterSpi(&pump);
    std::string front = address;
    api->RegisterFront(&front[0]);
    api->SubscribePrivateTopic(QUORL_TERT_QUICK);
    api->SubscribePublicTopic(QUORL_TERT_QUICK);
    api->Init();
    WaitFor([&] { return pump.up.load(); });
    if (login) {
        CQuorlVextReqUserLoginField l = {};
        strcpy(l.UserID, "900001");
        strcpy(l.InvestorPassword, "bench");
        api->ReqUserLogin(&l, 0);
        WaitFor([&] { return pump.loggedIn.load() != 0; });
        if (pump.loggedIn.load() != 1) {
            fprintf(stderr, "login to the simulator refused\n");
            exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // flows subscribed
    }
    return api;
}

class QuoteCounter : public CQuorlVextMdSpi {
public:
    std::atomic<bool> up{false};
    std::atomic<int> loggedIn{0};
    std::atomic<long> quotes{0};
    void OnLinkUp() override { up = true; }
    void OnReplyUserLogin(CQuorlVextRspUserLoginField*, CQuorlVextRspInfoField* info, int, bool) override {
        loggedIn = info && info->RspNo == 0 ? 1 : -1;
    }
    void OnPushDepthMarketData(CQuorlVextDepthMarketDataField*) override {
        quotes.fetch_add(1, std::memory_order_release);
    }
};

CQuorlVextMdApi* ConnectMd(QuoteCounter& spi, const std::string& address, const std::vector<std::string>& subscribe) {
    CQuorlVextMdApi* api = CQuorlVextMdApi::CreateVextMdApi();
    api->RegisterSpi(&spi);
    std::string front = address;
    api->RegisterFront(&front[0]);
    api->Init();
    WaitFor([&] { return spi.up.load(); });
    if (!subscribe.empty()) {
        CQuorlVextReqUserLoginField l = {};
        strcpy(l.UserID, "900001");
        strcpy(l.InvestorPassword, "bench");
        api->ReqUserLogin(&l, 0);
        WaitFor([&] { return spi.loggedIn.load() != 0; });
        std::vector<std::string> codes = subscribe;
        std::vector<char*> pointers;
        for (std::string& c : codes) pointers.push_back(&c[0]);
        api->SubscribeMarketData(pointers.data(), static_cast<int>(pointers.size()));
    }
    return api;
}

}  // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? atoi(argv[1]) : 5;
    const long ordersPerBlock = argc > 2 ? atol(argv[2]) : 20000;
    const int quotesPerBlock = 400000;

    // The raw pusher is forked before any thread exists.
    const std::vector<char> frame = bench::QuoteFrame();
    const bench::Pusher pusher = bench::StartPusher(frame, quotesPerBlock);

    // An account the orders cannot exhaust.
    char accounts[] = "/tmp/quorl-sim-bench-XXXXXX";
    const int fd = mkstemp(accounts);
    if (fd < 0) return 1;
    close(fd);
    std::ofstream(accounts) << R"({"accounts": [{"investor": "900001", "password": "bench", "name": "bench", )"
                               R"("balance": 1e15}]})";
    quorl_sim::SimulatorOptions options;
    options.quoteRate = 0;
    options.accounts = accounts;
    quorl_sim::EmbeddedSimulator sim(options);
    char state[] = "/tmp/quorl-sim-bench-state-XXXXXX";
    const int stateFd = mkstemp(state);
    if (stateFd < 0) return 1;
    close(stateFd);
    options.state = state;
    quorl_sim::EmbeddedSimulator stored(options);

    bench::CannedBackEnd canned;
    std::thread cannedServer([&] { canned.Serve(); });

    OrderPump simPump, storedPump, cannedPump;
    CQuorlVextTraderApi* simTrader = Connect(simPump, sim.TradeFront(), true);
    CQuorlVextTraderApi* storedTrader = Connect(storedPump, stored.TradeFront(), true);
    CQuorlVextTraderApi* cannedTrader =
        Connect(cannedPump, "tcp://127.0.0.1:" + std::to_string(canned.Port()), false);

    const std::vector<std::string> all = {"cu2601", "cu2602", "al2601", "al2602", "au2602", "au2604", "rb2601",
                                          "rb2605", "sc2602", "sc2603", "lu2602", "m2601",  "m2605",  "i2601",
                                          "i2605",  "SR601",  "SR605",  "TA601",  "TA605",  "rb2610"};
    QuoteCounter simQuotes, storedQuotes, rawQuotes;
    CQuorlVextMdApi* simMd = ConnectMd(simQuotes, sim.MdFront(), all);
    CQuorlVextMdApi* storedMd = ConnectMd(storedQuotes, stored.MdFront(), all);
    CQuorlVextMdApi* rawMd = ConnectMd(rawQuotes, "tcp://127.0.0.1:" + std::to_string(pusher.port), {});

    // The generator runs only during its own block.
    auto quoteBlock = [](quorl_sim::EmbeddedSimulator& s, QuoteCounter& counter) {
        s.SetQuoteRate(quorl_sim::kQuotesAsFastAsPossible);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long q0 = counter.quotes.load();
        const Clock::time_point t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const long q1 = counter.quotes.load();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        s.SetQuoteRate(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // what was queued drains
        return static_cast<double>(q1 - q0) / seconds;
    };
    std::vector<double> simOrders, storedOrders, cannedOrders, simRate, storedRate, rawRate;
    for (int block = 0; block < blocks; ++block) {
        simOrders.push_back(simPump.Block(ordersPerBlock));
        storedOrders.push_back(storedPump.Block(ordersPerBlock));
        cannedOrders.push_back(cannedPump.Block(ordersPerBlock));
        simRate.push_back(quoteBlock(sim, simQuotes));
        storedRate.push_back(quoteBlock(stored, storedQuotes));

        const long r0 = rawQuotes.quotes.load();
        const Clock::time_point t1 = Clock::now();
        if (write(pusher.control, "g", 1) != 1) return 1;
        WaitFor([&] { return rawQuotes.quotes.load() >= r0 + quotesPerBlock; });
        rawRate.push_back(quotesPerBlock / std::chrono::duration<double>(Clock::now() - t1).count());
    }
    simMd->Release();
    storedMd->Release();
    rawMd->Release();
    simTrader->Release();
    storedTrader->Release();
    cannedTrader->Release();
    cannedServer.join();
    close(pusher.control);
    waitpid(pusher.pid, nullptr, 0);
    unlink(accounts);
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((std::string(state) + suffix).c_str());

    const double so = Median(simOrders), co = Median(cannedOrders), sq = Median(simRate), rq = Median(rawRate);
    const double fo = Median(storedOrders), fq = Median(storedRate);
    printf("%d blocks, medians\n", blocks);
    printf("%-58s %12s %12s %8s %8s\n", "row", "measured", "baseline", "ratio", "goal");
    printf("%-58s %10.1fk/s %10.1fk/s %7.2fx %8s\n", "simulator: orders per second, one client, 32 in flight",
           so / 1e3, co / 1e3, so / co, ">= 0.5");
    printf("%-58s %10.2fM/s %10.2fM/s %7.2fx %8s\n", "simulator: quotes per second to one subscriber of all",
           sq / 1e6, rq / 1e6, sq / rq, ">= 0.5");
    printf("%-58s %10.1fk/s %10.1fk/s %7.2fx %8s\n", "  the same with a state file", fo / 1e3, co / 1e3, fo / co, ">= 0.5");
    printf("%-58s %10.2fM/s %10.2fM/s %7.2fx %8s\n", "  the same with a state file", fq / 1e6, rq / 1e6, fq / rq, ">= 0.5");
    return 0;
}
