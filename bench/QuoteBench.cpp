// Quotes delivered to OnPushDepthMarketData per second, and the client CPU
// spent per quote, against the baseline: a plain blocking reader that cuts
// the same frames and decodes each with the hand-written decoder
// (HandWrittenCodec.h) into a quote record, which it then looks at the way
// the benchmark's callback looks at the library's record. Each side has a
// pusher process of its own that writes pre-encoded quote frames (about 1 KB
// each, packed back to back) in large writes on a signal; the two sides run
// in alternating blocks in this run, and the rows are medians over the
// blocks. The pushers are separate processes so that this process's CPU
// time is the client's alone.
//
// Run: build/bench/quote_bench [QUOTES_PER_BLOCK] [BLOCKS]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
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
#include "HandWrittenCodec.h"
#include "mirelquorl/QuorlVextMdApi.h"


thread_local handwritten::Head handwritten::lastHead;

namespace {

using Clock = std::chrono::steady_clock;
using namespace zub_mirel;
using namespace bench;

double CpuSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class QuoteCounter : public CQuorlVextMdSpi {
public:
    std::atomic<long> quotes{0};
    std::atomic<bool> up{false};
    void OnLinkUp() override { up = true; }
    void OnPushDepthMarketData(CQuorlVextDepthMarketDataField* quote) override {
        if (quote->BidQty == 17) quotes.fetch_add(1, std::memory_order_release);
    }
};

struct Block {
    double seconds;
    double cpu;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int perBlock = argc > 1 ? atoi(argv[1]) : 500000;
    const int blocks = argc > 2 ? atoi(argv[2]) : 7;
    const std::vector<char> frame = QuoteFrame();

    // Both pushers are forked before any thread exists.
    const Pusher libraryPusher = StartPusher(frame, perBlock);
    const Pusher rawPusher = StartPusher(frame, perBlock);

    QuoteCounter spi;
    CQuorlVextMdApi* api = CQuorlVextMdApi::CreateVextMdApi();
    api->RegisterSpi(&spi);
    std::string front = "tcp://127.0.0.1:" + std::to_string(libraryPusher.port);
    api->RegisterFront(&front[0]);
    api->Init();
    while (!spi.up) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const int raw = ConnectToLoopback(rawPusher.port);
    // The baseline reads into a buffer of the library's receive size.
    std::vector<char> buffer(1 << 20);
    stDRAQQuot record;

    std::vector<double> libraryRate, rawRate, libraryCpu, rawCpu;
    for (auto* v : {&libraryRate, &rawRate, &libraryCpu, &rawCpu}) v->reserve(static_cast<std::size_t>(blocks));
    long allocations = 0, counted = 0;
    for (int block = 0; block < blocks; ++block) {
        // The library: the waiting thread sleeps, so the CPU is the library's.
        {
            const long target = spi.quotes.load() + perBlock;
            const long before = g_Allocations.load();
            const double cpu0 = CpuSeconds();
            const Clock::time_point t0 = Clock::now();
            if (write(libraryPusher.control, "g", 1) != 1) return 1;
            while (spi.quotes.load(std::memory_order_acquire) < target)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            libraryRate.push_back(perBlock / seconds);
            libraryCpu.push_back((CpuSeconds() - cpu0) / perBlock * 1e9);
            if (block > 0) {
                allocations += g_Allocations.load() - before;
                counted += perBlock;
            }
        }
        // The baseline: read, cut frames, decode each from a cleared record
        // (as a handler must: an absent field reads as zero), count them as
        // the callback above does.
        {
            const double cpu0 = CpuSeconds();
            const Clock::time_point t0 = Clock::now();
            if (write(rawPusher.control, "g", 1) != 1) return 1;
            long frames = 0, decoded = 0;
            std::size_t kept = 0;  // bytes of an incomplete frame at the buffer's start
            while (frames < perBlock) {
                const ssize_t n = read(raw, buffer.data() + kept, buffer.size() - kept);
                if (n <= 0) return 1;
                const unsigned char* u = reinterpret_cast<const unsigned char*>(buffer.data());
                std::size_t at = 0, end = kept + static_cast<std::size_t>(n);
                while (end - at >= 4) {
                    const std::size_t length =
                        (std::size_t(u[at]) << 24) | (u[at + 1] << 16) | (u[at + 2] << 8) | u[at + 3];
                    if (end - at - 4 < length) break;
                    memset(&record, 0, sizeof record);
                    if (handwritten::DecodeQuot(buffer.data() + at + 4, static_cast<int>(length), record) == 0 &&
                        record.BidQty == 17)
                        ++decoded;
                    at += 4 + length;
                    ++frames;
                }
                kept = end - at;
                memmove(buffer.data(), buffer.data() + at, kept);
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            if (decoded != frames) {
                fprintf(stderr, "the baseline decoded %ld of %ld quotes\n", decoded, frames);
                return 1;
            }
            rawRate.push_back(perBlock / seconds);
            rawCpu.push_back((CpuSeconds() - cpu0) / perBlock * 1e9);
        }
    }
    api->Release();
    close(raw);
    close(libraryPusher.control);
    close(rawPusher.control);
    waitpid(libraryPusher.pid, nullptr, 0);
    waitpid(rawPusher.pid, nullptr, 0);

    const double lr = Median(libraryRate), rr = Median(rawRate), lc = Median(libraryCpu), rc = Median(rawCpu);
    printf("quote frame: %zu bytes; %d quotes per block, %d blocks, medians\n", frame.size(), perBlock, blocks);
    printf("%-52s %12s %12s %8s %8s\n", "row", "measured", "baseline", "ratio", "goal");
    printf("%-52s %10.2fM/s %10.2fM/s %7.2fx %8s\n", "quotes delivered per second", lr / 1e6, rr / 1e6, lr / rr,
           ">= 0.9");
    printf("%-52s %10.0fns %10.0fns %7.2fx %8s\n", "client CPU per delivered quote", lc, rc, lc / rc, "<= 1.25");
    printf("%-52s %12.5f %12s %8s %8s\n", "heap allocations per received quote (all threads)",
           counted ? static_cast<double>(allocations) / static_cast<double>(counted) : 0.0, "-", "-", "0");
    return 0;
}
