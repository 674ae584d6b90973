// Resident memory of an idle, logged-in trading session and market-data
// session, against a baseline of what any such client needs without the
// library: two Asio threads, each with one connected socket waiting to read.
// Each side runs in a child process of its own, forked before any thread
// exists, and reports its resident set once set up and quiet (VmRSS), how
// much that grew from the child's start, and how much of the growth is
// anonymous memory (heap, stacks, buffers: what the sessions hold, as
// opposed to pages of code). The back end is the embedded simulator, in a
// third child. The table gives the median of the rounds.
//
// Run: build/bench/memory_bench [ROUNDS]

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <mirelquorl/simulator.hpp>
#include "mirelquorl/QuorlVextMdApi.h"
#include "mirelquorl/QuorlVextTraderApi.h"

namespace {

using namespace zub_mirel;

// A line of /proc/self/status ("VmRSS:", "RssAnon:"), in KiB.
long StatusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, n, key) == 0) return atol(line.c_str() + n);
    return -1;
}

// What a child reports, in KiB: its whole resident set once settled, how
// much that grew from the child's start, and how much of the growth is
// anonymous memory (heap, stacks, buffers) rather than pages of code.
struct Resident {
    long total = -1, grown = -1, anonymous = -1;
};

struct Start {
    long rss = StatusKiB("VmRSS:"), anonymous = StatusKiB("RssAnon:");
    Resident Now() const {
        Resident r;
        r.total = StatusKiB("VmRSS:");
        r.grown = r.total - rss;
        r.anonymous = StatusKiB("RssAnon:") - anonymous;
        return r;
    }
};

template <class Predicate>
bool WaitFor(Predicate done) {
    for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

struct TraderSpi : CQuorlVextTraderSpi {
    std::atomic<bool> up{false};
    std::atomic<int> loggedIn{0};
    void OnLinkUp() override { up = true; }
    void OnReplyUserLogin(CQuorlVextRspUserLoginField*, CQuorlVextRspInfoField* info, int, bool) override {
        loggedIn = info && info->RspNo == 0 ? 1 : -1;
    }
};

struct MdSpi : CQuorlVextMdSpi {
    std::atomic<bool> up{false};
    std::atomic<int> loggedIn{0};
    void OnLinkUp() override { up = true; }
    void OnReplyUserLogin(CQuorlVextRspUserLoginField*, CQuorlVextRspInfoField* info, int, bool) override {
        loggedIn = info && info->RspNo == 0 ? 1 : -1;
    }
};

// What the rest of a child's life should look like before it is measured.
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

// The library's child: both sessions logged in and idle.
Resident LibrarySide(const std::string& tradeFront, const std::string& mdFront) {
    const Start start;
    TraderSpi traderSpi;
    CQuorlVextTraderApi* trader = CQuorlVextTraderApi::CreateVextTraderApi("");
    trader->RegisterSpi(&traderSpi);
    std::string front = tradeFront;
    trader->RegisterFront(&front[0]);
    trader->SubscribePrivateTopic(QUORL_TERT_QUICK);
    trader->SubscribePublicTopic(QUORL_TERT_QUICK);
    trader->Init();
    MdSpi mdSpi;
    CQuorlVextMdApi* md = CQuorlVextMdApi::CreateVextMdApi();
    md->RegisterSpi(&mdSpi);
    std::string mdAddress = mdFront;
    md->RegisterFront(&mdAddress[0]);
    md->Init();
    if (!WaitFor([&] { return traderSpi.up.load() && mdSpi.up.load(); })) return Resident();
    CQuorlVextReqUserLoginField login = {};
    strcpy(login.UserID, "900001");
    strcpy(login.InvestorPassword, "bench");
    trader->ReqUserLogin(&login, 1);
    md->ReqUserLogin(&login, 1);
    if (!WaitFor([&] { return traderSpi.loggedIn.load() != 0 && mdSpi.loggedIn.load() != 0; })) return Resident();
    if (traderSpi.loggedIn != 1 || mdSpi.loggedIn != 1) return Resident();
    Settle();
    const Resident grown = start.Now();
    md->Release();
    trader->Release();
    return grown;
}

// The baseline's child: two event loops on two threads, each with one
// connected socket and a read outstanding.
Resident BaselineSide(unsigned short tradePort, unsigned short mdPort) {
    const Start start;
    namespace asio = boost::asio;
    struct Loop {
        asio::io_context io;
        asio::ip::tcp::socket socket{io};
        char buffer[4096];
        std::thread thread;
    };
    Loop loops[2];
    const unsigned short ports[2] = {tradePort, mdPort};
    for (int i = 0; i < 2; ++i) {
        Loop& loop = loops[i];
        boost::system::error_code error;
        loop.socket.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), ports[i]), error);
        if (error) return Resident();
        loop.socket.async_read_some(asio::buffer(loop.buffer), [](const boost::system::error_code&, std::size_t) {});
        loop.thread = std::thread([&loop] {
            auto work = asio::make_work_guard(loop.io);
            loop.io.run();
        });
    }
    Settle();
    const Resident grown = start.Now();
    for (Loop& loop : loops) {
        loop.io.stop();
        loop.thread.join();
    }
    return grown;
}

// Runs `side` in a child process; its figures, -1 on failure.
template <class Side>
Resident InChild(Side side) {
    int fds[2];
    if (pipe(fds) != 0) return Resident();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const Resident grown = side();
        if (write(fds[1], &grown, sizeof grown) != sizeof grown) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Resident grown;
    if (read(fds[0], &grown, sizeof grown) != sizeof grown) grown = Resident();
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return grown;
}

unsigned short PortOf(const std::string& front) { return static_cast<unsigned short>(atoi(strrchr(front.c_str(), ':') + 1)); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 5;

    // The simulator in a child of its own, which tells its fronts and
    // serves until its pipe closes.
    char accounts[] = "/tmp/quorl-memory-bench-XXXXXX";
    const int fd = mkstemp(accounts);
    if (fd < 0) return 1;
    close(fd);
    std::ofstream(accounts) << R"({"accounts": [{"investor": "900001", "password": "bench", "name": "bench", )"
                               R"("balance": 1e9}]})";
    int toParent[2], fromParent[2];
    if (pipe(toParent) != 0 || pipe(fromParent) != 0) return 1;
    const pid_t simulator = fork();
    if (simulator == 0) {
        close(toParent[0]);
        close(fromParent[1]);
        quorl_sim::SimulatorOptions options;
        options.quoteRate = 0;
        options.accounts = accounts;
        quorl_sim::EmbeddedSimulator sim(options);
        const std::string fronts = sim.TradeFront() + " " + sim.MdFront() + "\n";
        if (write(toParent[1], fronts.data(), fronts.size()) != static_cast<ssize_t>(fronts.size())) _exit(1);
        char ignored;
        while (read(fromParent[0], &ignored, 1) > 0) {
        }
        _exit(0);
    }
    close(toParent[1]);
    close(fromParent[0]);
    char line[256] = {};
    std::size_t got = 0;
    while (got < sizeof line - 1 && (got == 0 || line[got - 1] != '\n')) {
        const ssize_t n = read(toParent[0], line + got, sizeof line - 1 - got);
        if (n <= 0) return 1;
        got += static_cast<std::size_t>(n);
    }
    char trade[128] = {}, md[128] = {};
    if (sscanf(line, "%127s %127s", trade, md) != 2) return 1;

    enum { TOTAL, GROWN, ANONYMOUS, MEASURES };
    std::vector<double> library[MEASURES], baseline[MEASURES];
    for (int round = 0; round < rounds; ++round) {
        const Resident l = InChild([&] { return LibrarySide(trade, md); });
        const Resident b = InChild([&] { return BaselineSide(PortOf(trade), PortOf(md)); });
        if (l.total < 0 || b.total < 0) {
            fprintf(stderr, "a child failed\n");
            return 1;
        }
        library[TOTAL].push_back(l.total / 1024.0);
        library[GROWN].push_back(l.grown / 1024.0);
        library[ANONYMOUS].push_back(l.anonymous / 1024.0);
        baseline[TOTAL].push_back(b.total / 1024.0);
        baseline[GROWN].push_back(b.grown / 1024.0);
        baseline[ANONYMOUS].push_back(b.anonymous / 1024.0);
    }
    close(fromParent[1]);
    waitpid(simulator, nullptr, 0);
    unlink(accounts);

    printf("%d rounds, medians; each side in a child process of the same parent\n", rounds);
    printf("%-58s %10s %10s %8s %8s\n", "row", "measured", "baseline", "ratio", "goal");
    const char* const titles[MEASURES] = {"idle logged-in trading + md sessions, VmRSS",
                                          "  the same, VmRSS grown since the child's start",
                                          "  the same, anonymous memory grown (RssAnon)"};
    for (int m = 0; m < MEASURES; ++m) {
        const double l = Median(library[m]), b = Median(baseline[m]);
        printf("%-58s %7.2fMiB %7.2fMiB %7.2fx %8s\n", titles[m], l, b, b > 0 ? l / b : 0.0,
               m == TOTAL ? "<= 1.3" : "-");
    }
    return 0;
}
