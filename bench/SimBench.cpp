// The simulator as a load target, each figure against a baseline in the same
// run, in alternating blocks (medians of the blocks):
//  - orders per second from one trading client keeping 32 orders in flight,
//    against a back end that answers each order with a canned notification:
//    state in memory, and with a state file (every order committed before
//    its notification leaves), the latter also with one order in flight;
//  - quotes per second to one market-data client subscribed to every
//    instrument with the generator as fast as possible, against the same
//    client fed by a raw pusher of pre-encoded frames of the simulator's kind,
//    with the sender's CPU per quote beside it (the simulator's loop thread,
//    the pusher process; user and system, from /proc).
// Both sides use the libraries' clients and wait the same way (the main
// thread polls a counter that the callbacks raise); only the back end
// differs. The simulator logs at quorl-sim's default level (info: a line per
// order and per fill) into a file, as the program does with its standard
// error sent to a file.
//
// Run: build/bench/sim_bench [BLOCKS] [ORDERS_PER_BLOCK]

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BackEnds.h"
#include <mirelquorl/simulator.hpp>
#include "QuoteLevels.h"
#include "SimLog.h"
#include "net/Log.h"
#include "mirelquorl/QuorlVextMdApi.h"
#include "mirelquorl/QuorlVextTraderApi.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace zub_mirel;

constexpr int kInFlight = 32;
constexpr int kQuotesPerBlock = 2000000;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <class Predicate>
void WaitFor(Predicate done) {
    while (!done()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Keeps `inFlight` orders in flight: each order notification sends the next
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
    double Block(long count, int inFlight) {
        const long target = pushes.load() + count;
        limit = sent.load() + count;
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < inFlight; ++i) Send();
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

// A quote as the simulator's generator makes it: the same fields set, ten
// levels a side, dates with separators.
std::vector<char> SimulatorLikeQuoteFrame() {
    stDRAQQuot q;
    memset(&q, 0, sizeof q);
    strcpy(q.TradeDate, "2026-12-15");
    strcpy(q.InstrumentID, "cu2601");
    strcpy(q.ExchangeID, "SHFE");
    strcpy(q.ModifyDate, "2026-12-15");
    strcpy(q.ModifyTime, "10:15:30");
    q.UpdateMillisec = 500;
    q.Price = q.OpenPrice = q.HighestPrice = q.LowestPrice = 68010;
    q.PreClose = q.PreSettle = 68000;
    q.HighLimit = 74800;
    q.LowLimit = 61200;
    q.QtyTotal = 123456;
    q.Amount = 4.2e10;
    q.OI = 987654;
    for (int k = 0; k < 10; ++k) {
        q.*sim::kQuoteLevels[k].bid = 68010 - 10 * k;
        q.*sim::kQuoteLevels[k].ask = 68020 + 10 * k;
        q.*sim::kQuoteLevels[k].bidQty = 5 + 3 * k;
        q.*sim::kQuoteLevels[k].askQty = 7 + 2 * k;
    }
    std::vector<char> frame(8192);
    CAPIPackage package;
    package.Init(125, 0, 0, frame.data() + 4, 8188);
    CDRAQFieldsQuot fields;
    *fields.GetRecord() = q;
    package.PutFields(&fields, draq_field::Quot::tag);
    return bench::Framed(frame, package);
}

// CPU seconds, user and system, of each thread of a process, from /proc.
struct ThreadCpu {
    double user = 0, system = 0;
};
std::map<long, ThreadCpu> ThreadTimes(pid_t pid) {
    std::map<long, ThreadCpu> times;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return times;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + e->d_name + "/stat");
        std::string line;
        std::getline(in, line);
        // The fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        double user = 0, system = 0;
        for (int k = 1; k <= 13 && rest >> field; ++k) {
            if (k == 12) user = atof(field.c_str()) / tick;
            if (k == 13) system = atof(field.c_str()) / tick;
        }
        times[atol(e->d_name)] = ThreadCpu{user, system};
    }
    closedir(dir);
    return times;
}
// The busiest of `among` (all when empty) between two readings.
ThreadCpu Busiest(const std::map<long, ThreadCpu>& before, const std::map<long, ThreadCpu>& after,
                  const std::set<long>& among) {
    ThreadCpu best;
    for (const auto& t : after) {
        if (!among.empty() && !among.count(t.first)) continue;
        auto b = before.find(t.first);
        const ThreadCpu d{t.second.user - (b == before.end() ? 0 : b->second.user),
                          t.second.system - (b == before.end() ? 0 : b->second.system)};
        if (d.user + d.system > best.user + best.system) best = d;
    }
    return best;
}
std::set<long> NewThreads(const std::map<long, ThreadCpu>& before) {
    std::set<long> fresh;
    for (const auto& t : ThreadTimes(getpid()))
        if (!before.count(t.first)) fresh.insert(t.first);
    return fresh;
}

// Quotes per second from the first quote of a block to its kQuotesPerBlock-th.
double QuoteRate(QuoteCounter& counter, long before) {
    WaitFor([&] { return counter.quotes.load(std::memory_order_acquire) > before; });
    const long first = counter.quotes.load(std::memory_order_acquire);
    const Clock::time_point t0 = Clock::now();
    WaitFor([&] { return counter.quotes.load(std::memory_order_acquire) >= before + kQuotesPerBlock; });
    const long last = counter.quotes.load(std::memory_order_acquire);
    return static_cast<double>(last - first) / std::chrono::duration<double>(Clock::now() - t0).count();
}

void PrintRow(const char* title, double measured, double baseline, const char* unit, double scale, const char* goal) {
    printf("%-62s %10.2f%s %10.2f%s ", title, measured / scale, unit, baseline / scale, unit);
    // A baseline of nothing (the pusher's user time) has no ratio.
    if (baseline > 0)
        printf("%7.2fx %8s\n", measured / baseline, goal);
    else
        printf("%8s %8s\n", "-", goal);
}

}  // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? atoi(argv[1]) : 5;
    const long ordersPerBlock = argc > 2 ? atol(argv[2]) : 20000;

    // The raw pusher is forked before any thread exists.
    const std::vector<char> frame = SimulatorLikeQuoteFrame();
    const bench::Pusher pusher = bench::StartPusher(frame, kQuotesPerBlock);

    // The simulator's log at quorl-sim's default level, into a file in place
    // of standard error (restored for the results).
    char logPath[] = "/tmp/quorl-sim-bench-log-XXXXXX";
    const int logFd = mkstemp(logPath);
    if (logFd < 0) return 1;
    const int savedStderr = dup(2);
    dup2(logFd, 2);
    close(logFd);
    quorl::SetLogName("sim");
    quorl::SetLog(QUORL_LOG_INFO, nullptr, nullptr);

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
    const std::map<long, ThreadCpu> threadsBefore = ThreadTimes(getpid());
    quorl_sim::EmbeddedSimulator sim(options);
    const std::set<long> simThreads = NewThreads(threadsBefore);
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

    // The generator runs only during its own block; what it queued drains
    // before the next block. The sender's CPU is that of the simulator's
    // busiest thread.
    std::vector<double> simUser, simSystem, rawUser, rawSystem;
    auto quoteBlock = [&](quorl_sim::EmbeddedSimulator& s, QuoteCounter& counter, bool measureCpu) {
        // The log lines of the order blocks reach their file first, so that
        // their writing is not counted against the quotes.
        sim::FlushLog();
        const long before = counter.quotes.load();
        const std::map<long, ThreadCpu> cpu0 = ThreadTimes(getpid());
        s.SetQuoteRate(quorl_sim::kQuotesAsFastAsPossible);
        const double rate = QuoteRate(counter, before);
        s.SetQuoteRate(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (measureCpu) {
            const ThreadCpu used = Busiest(cpu0, ThreadTimes(getpid()), simThreads);
            const double quotes = static_cast<double>(counter.quotes.load() - before);
            simUser.push_back(used.user / quotes * 1e9);
            simSystem.push_back(used.system / quotes * 1e9);
        }
        return rate;
    };
    const long oneInFlightOrders = std::max(1L, ordersPerBlock / 10);
    std::vector<double> simOrders, storedOrders, cannedOrders, storedOne, cannedOne, simRate, storedRate, rawRate;
    for (int block = 0; block < blocks; ++block) {
        simOrders.push_back(simPump.Block(ordersPerBlock, kInFlight));
        storedOrders.push_back(storedPump.Block(ordersPerBlock, kInFlight));
        cannedOrders.push_back(cannedPump.Block(ordersPerBlock, kInFlight));
        storedOne.push_back(storedPump.Block(oneInFlightOrders, 1));
        cannedOne.push_back(cannedPump.Block(oneInFlightOrders, 1));
        simRate.push_back(quoteBlock(sim, simQuotes, true));
        storedRate.push_back(quoteBlock(stored, storedQuotes, false));
        const long r0 = rawQuotes.quotes.load();
        const std::map<long, ThreadCpu> cpu0 = ThreadTimes(pusher.pid);
        if (write(pusher.control, "g", 1) != 1) return 1;
        rawRate.push_back(QuoteRate(rawQuotes, r0));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const ThreadCpu used = Busiest(cpu0, ThreadTimes(pusher.pid), {});
        rawUser.push_back(used.user / kQuotesPerBlock * 1e9);
        rawSystem.push_back(used.system / kQuotesPerBlock * 1e9);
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
    fflush(stderr);
    dup2(savedStderr, 2);
    close(savedStderr);
    struct stat logInfo;
    const long long logBytes = stat(logPath, &logInfo) == 0 ? static_cast<long long>(logInfo.st_size) : -1;
    unlink(logPath);

    printf("%d blocks, medians; the simulator logged %.1f MB at level info\n", blocks, static_cast<double>(logBytes) / 1e6);
    printf("%-62s %12s %12s %8s %8s\n", "row", "measured", "baseline", "ratio", "goal");
    PrintRow("simulator orders/s, 32 in flight, state in memory", Median(simOrders), Median(cannedOrders), "k", 1e3,
             ">= 0.6");
    PrintRow("simulator orders/s, 32 in flight, state file", Median(storedOrders), Median(cannedOrders), "k", 1e3, ">= 0.4");
    PrintRow("simulator orders/s, 1 in flight, state file", Median(storedOne), Median(cannedOne), "k", 1e3, ">= 0.4");
    PrintRow("simulator quotes/s, max rate, 20 instruments, state in memory", Median(simRate), Median(rawRate), "M", 1e6,
             ">= 0.7");
    PrintRow("  the same with a state file", Median(storedRate), Median(rawRate), "M", 1e6, "");
    PrintRow("  sender CPU per quote, user (loop thread / pusher)", Median(simUser), Median(rawUser), "ns", 1, "");
    PrintRow("  sender CPU per quote, system", Median(simSystem), Median(rawSystem), "ns", 1, "");
    return 0;
}
