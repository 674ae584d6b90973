// ReqOrderInsert -> OnPushOrder through the trading library against a back
// end on 127.0.0.1 that answers each order at once with an order push, and
// the same two frames ping-ponged by a plain client: the baseline. Both
// sides wait the same way, in two modes:
//  - blocking: the library's caller sleeps on a futex woken by the
//    callback; the raw client sleeps in a blocking read;
// The library's time ends when the push reaches the callback (stamped
// there), the raw client's when its read returns the push.
//  - spinning: the library's caller spins on an atomic set by the callback
//    and its network thread polls its socket (QUORL_BUSY_POLL_US); the raw
//    client spins on a non-blocking read. Both spinners yield the
//    processor between looks: on a machine with fewer cores than runnable
//    threads a pure spinner would hold a core that the library's network
//    thread (or the back end) needs until the next timer tick.
// Library and baseline run in this process, in alternating blocks; each of
// the rounds gives a p50 and a p99 per side, and the table shows the median
// of the rounds with the ratios, and the heap allocations the library makes
// per round trip in steady state.
//
// Run: build/bench/roundtrip_bench [ROUND_TRIPS_PER_BLOCK] [ROUNDS]

#include <arpa/inet.h>
#include <sched.h>
#include <linux/futex.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "API/APIPackage.h"
#include "AllocationCount.h"
#include "BackEnds.h"
#include "mirelquorl/QuorlVextTraderApi.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace zub_mirel;
using namespace bench;

void FutexWait(std::atomic<int>* word, int value) {
    syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}
void FutexWake(std::atomic<int>* word) {
    syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Counts order pushes; wakes a sleeping waiter only when there is one.
class PushCounter : public CQuorlVextTraderSpi {
public:
    std::atomic<int> pushes{0};
    std::atomic<int> sleeping{0};
    std::atomic<bool> up{false};
    std::atomic<Clock::rep> stamp{0};  // when the last push reached the callback
    void OnLinkUp() override { up = true; }
    void OnPushOrder(CQuorlVextOrderField*) override {
        stamp.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        pushes.fetch_add(1, std::memory_order_seq_cst);
        if (sleeping.load(std::memory_order_seq_cst)) FutexWake(&pushes);
    }
    void SpinUntil(int expected) {
        while (pushes.load(std::memory_order_acquire) < expected) sched_yield();
    }
    void SleepUntil(int expected) {
        for (;;) {
            const int seen = pushes.load(std::memory_order_seq_cst);
            if (seen >= expected) return;
            sleeping.store(1, std::memory_order_seq_cst);
            if (pushes.load(std::memory_order_seq_cst) == seen) FutexWait(&pushes, seen);
            sleeping.store(0, std::memory_order_seq_cst);
        }
    }
};

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

// Reads exactly n bytes, spinning on a non-blocking read.
bool SpinRead(int fd, char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t got = recv(fd, p, n, MSG_DONTWAIT);
        if (got > 0) {
            p += got;
            n -= static_cast<std::size_t>(got);
        } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return false;
        } else {
            sched_yield();
        }
    }
    return true;
}

bool SpinReadFrame(int fd, std::vector<char>& frame) {
    frame.resize(4);
    if (!SpinRead(fd, frame.data(), 4)) return false;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(frame.data());
    const std::size_t length = (std::size_t(u[0]) << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
    frame.resize(4 + length);
    return SpinRead(fd, frame.data() + 4, length);
}

struct Figures {
    std::vector<double> p50, p99;
    void Add(const std::vector<double>& samples) {
        p50.push_back(Percentile(samples, 0.5));
        p99.push_back(Percentile(samples, 0.99));
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int perBlock = argc > 1 ? atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? atoi(argv[2]) : 5;

    enum { BLOCKING, SPINNING, MODES };
    const char* const modeNames[MODES] = {"both blocking", "both spinning"};
    // The library, one session per mode, each against a back end of its own.
    // Spinning, its network thread polls too (QUORL_BUSY_POLL_US), as the
    // raw client polls its socket.
    CannedBackEnd libraryEnd[MODES];
    std::thread libraryServer[MODES];
    PushCounter spis[MODES];
    CQuorlVextTraderApi* apis[MODES];
    for (int mode = 0; mode < MODES; ++mode) {
        libraryServer[mode] = std::thread([&libraryEnd, mode] { libraryEnd[mode].Serve(); });
        if (mode == SPINNING) setenv("QUORL_BUSY_POLL_US", "1000", 1);
        apis[mode] = CQuorlVextTraderApi::CreateVextTraderApi("");
        apis[mode]->RegisterSpi(&spis[mode]);
        std::string front = "tcp://127.0.0.1:" + std::to_string(libraryEnd[mode].Port());
        apis[mode]->RegisterFront(&front[0]);
        apis[mode]->Init();
        while (!spis[mode].up) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        unsetenv("QUORL_BUSY_POLL_US");
    }

    // The baseline against another.
    CannedBackEnd rawEnd;
    std::thread rawServer([&] { rawEnd.Serve(); });
    const int raw = ConnectToLoopback(rawEnd.Port());
    NoDelay(raw);

    CQuorlVextInputOrderField order = {};
    strcpy(order.InstrumentID, "cu2601");
    strcpy(order.ExchangeID, "SHFE");
    order.Direction = '0';
    order.OCFlag = '0';
    order.PriceType = '2';
    order.Price = 68000;
    order.Qty = 1;
    // The frame the library sends for this order, for the raw client.
    stDRAQInputOrder input;
    memset(&input, 0, sizeof input);
    strcpy(input.InstrumentID, "cu2601");
    strcpy(input.ExchangeID, "SHFE");
    input.BSFlag = 'B';
    input.OCFlag = 'O';
    input.PriceType = 'L';
    input.Price = 68000;
    input.Qty = 1;
    const std::vector<char> orderFrame = Frame(122, 1, 0, draq_field::InputOrder::tag, nullptr, &input);
    std::vector<char> reply;
    reply.reserve(8192);

    Figures library[MODES], baseline[MODES];
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(perBlock));
    long allocations = 0, counted = 0;
    int requestID = 0;
    // Round 0 warms up and is not counted.
    for (int round = 0; round <= rounds; ++round) {
        for (int mode = 0; mode < MODES; ++mode) {
            CQuorlVextTraderApi* api = apis[mode];
            PushCounter& spi = spis[mode];
            samples.clear();
            const long before = g_Allocations.load();
            for (int i = 0; i < perBlock; ++i) {
                const int expected = spi.pushes.load(std::memory_order_acquire) + 1;
                const Clock::time_point t0 = Clock::now();
                if (api->ReqOrderInsert(&order, ++requestID) != 0) return 1;
                if (mode == BLOCKING)
                    spi.SleepUntil(expected);
                else
                    spi.SpinUntil(expected);
                // Stamped in the callback: the waiter's own wake-up is not the library's.
                const Clock::time_point pushed(Clock::duration(spi.stamp.load(std::memory_order_relaxed)));
                samples.push_back(std::chrono::duration<double, std::micro>(pushed - t0).count());
            }
            if (round == 0) continue;
            allocations += g_Allocations.load() - before;
            counted += perBlock;
            library[mode].Add(samples);

            samples.clear();
            for (int i = 0; i < perBlock; ++i) {
                const Clock::time_point t0 = Clock::now();
                if (write(raw, orderFrame.data(), orderFrame.size()) != static_cast<ssize_t>(orderFrame.size()))
                    return 1;
                if (!(mode == BLOCKING ? ReadFrame(raw, reply) : SpinReadFrame(raw, reply))) return 1;
                samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
            baseline[mode].Add(samples);
        }
    }
    close(raw);
    for (int mode = 0; mode < MODES; ++mode) {
        apis[mode]->Release();
        libraryServer[mode].join();
    }
    rawServer.join();

    printf("%d rounds of %d round trips per side and mode, medians of the rounds\n", rounds, perBlock);
    printf("%-58s %10s %10s %8s %8s\n", "row", "measured", "baseline", "ratio", "goal");
    for (int mode = 0; mode < MODES; ++mode) {
        const double p50 = Median(library[mode].p50), p99 = Median(library[mode].p99);
        const double b50 = Median(baseline[mode].p50), b99 = Median(baseline[mode].p99);
        const std::string title = std::string("ReqOrderInsert -> OnPushOrder, ") + modeNames[mode];
        printf("%-58s %8.1fus %8.1fus %7.2fx %8s\n", (title + ", p50").c_str(), p50, b50, p50 / b50, "<= 1.2");
        printf("%-58s %8.1fus %8.1fus %7.2fx %8s\n", (title + ", p99").c_str(), p99, b99, p99 / b99, "<= 1.3");
    }
    printf("%-58s %10.3f %10s %8s %8s\n", "heap allocations per order round trip (all threads)",
           counted ? static_cast<double>(allocations) / static_cast<double>(counted) : 0.0, "-", "-", "0");
    return 0;
}
