// ReqOrderInsert -> OnPushOrder through the trading library against a back
// end on 127.0.0.1 that answers each order at once with an order push, and
// the same two frames ping-ponged by a plain blocking client: the baseline.
// Both run in this process, in alternating blocks, and the table gives the
// p50 and p99 of each with their ratios, and the heap allocations the
// library makes per round trip in steady state.
//
// Run: build/bench/roundtrip_bench [ROUND_TRIPS_PER_BLOCK] [BLOCKS]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
#include "traderapi/QuorlVextTraderApi.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace zub_mirel;
using namespace bench;

class PushCounter : public CQuorlVextTraderSpi {
public:
    std::atomic<long> pushes{0};
    std::atomic<bool> up{false};
    void OnLinkUp() override { up = true; }
    void OnPushOrder(CQuorlVextOrderField*) override { pushes.fetch_add(1, std::memory_order_release); }
};

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    const int perBlock = argc > 1 ? atoi(argv[1]) : 2000;
    const int blocks = argc > 2 ? atoi(argv[2]) : 10;

    // The library against one back end.
    CannedBackEnd libraryEnd;
    std::thread libraryServer([&] { libraryEnd.Serve(); });
    PushCounter spi;
    CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
    api->RegisterSpi(&spi);
    std::string front = "tcp://127.0.0.1:" + std::to_string(libraryEnd.Port());
    api->RegisterFront(&front[0]);
    api->Init();
    while (!spi.up) std::this_thread::sleep_for(std::chrono::milliseconds(1));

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

    std::vector<double> library, baseline;
    library.reserve(static_cast<std::size_t>(perBlock) * static_cast<std::size_t>(blocks));
    baseline.reserve(library.capacity());
    long allocations = 0, counted = 0;
    int requestID = 0;
    for (int block = 0; block < blocks; ++block) {
        const long before = g_Allocations.load();
        for (int i = 0; i < perBlock; ++i) {
            const long expected = spi.pushes.load(std::memory_order_acquire) + 1;
            const Clock::time_point t0 = Clock::now();
            if (api->ReqOrderInsert(&order, ++requestID) != 0) return 1;
            while (spi.pushes.load(std::memory_order_acquire) < expected) {
            }
            library.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        if (block > 0) {  // the first block warms up
            allocations += g_Allocations.load() - before;
            counted += perBlock;
        }
        for (int i = 0; i < perBlock; ++i) {
            const Clock::time_point t0 = Clock::now();
            if (write(raw, orderFrame.data(), orderFrame.size()) != static_cast<ssize_t>(orderFrame.size())) return 1;
            if (!ReadFrame(raw, reply)) return 1;
            baseline.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    }
    close(raw);
    api->Release();
    libraryServer.join();
    rawServer.join();

    const double p50 = Percentile(library, 0.5), p99 = Percentile(library, 0.99);
    const double b50 = Percentile(baseline, 0.5), b99 = Percentile(baseline, 0.99);
    printf("%-52s %10s %10s %8s %8s\n", "row", "measured", "baseline", "ratio", "goal");
    printf("%-52s %8.1fus %8.1fus %7.2fx %8s\n", "ReqOrderInsert -> OnPushOrder, p50", p50, b50, p50 / b50, "<= 1.3");
    printf("%-52s %8.1fus %8.1fus %7.2fx %8s\n", "ReqOrderInsert -> OnPushOrder, p99", p99, b99, p99 / b99, "<= 1.5");
    printf("%-52s %10.3f %10s %8s %8s\n", "heap allocations per order round trip (all threads)",
           counted ? static_cast<double>(allocations) / static_cast<double>(counted) : 0.0, "-", "-", "0");
    return 0;
}
