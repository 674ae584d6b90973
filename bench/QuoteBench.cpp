// Quotes delivered to OnPushDepthMarketData per second, and the client CPU
// spent per quote, against a plain blocking reader that only cuts the same
// frames: the baseline. Each side has a pusher process of its own that
// writes pre-encoded quote frames in large writes on a signal; the two sides
// run in alternating blocks in this run. The pushers are separate processes
// so that this process's CPU time is the client's alone.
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
#include "quotapi/QuorlVextMdApi.h"

static std::atomic<long> g_Allocations{0};
void* operator new(std::size_t size) {
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }

namespace {

using Clock = std::chrono::steady_clock;
using namespace zub_mirel;

constexpr int kFramesPerWrite = 64;

// One quote push with every field set, as a frame.
std::vector<char> QuoteFrame() {
    stDRAQQuot q;
    memset(&q, 0, sizeof q);
    strcpy(q.MatchID, "M000123");
    strcpy(q.TradeDate, "20261215");
    strcpy(q.InstrumentID, "cu2601");
    strcpy(q.ModifyDate, "20261215");
    strcpy(q.ModifyTime, "10:15:30");
    strcpy(q.ExchangeID, "SHFE");
    q.BSFlag = 'B';
    q.UpdateMillisec = 500;
    // Every number distinct and non-zero, so every field is on the wire.
    double* prices[] = {&q.Price, &q.BidPrice, &q.AskPrice, &q.OpenPrice, &q.HighestPrice, &q.LowestPrice,
                        &q.HighLimit, &q.LowLimit, &q.SettlePrice, &q.PreClose, &q.PreSettle, &q.Amount,
                        &q.BidPrice2, &q.AskPrice2, &q.BidPrice3, &q.AskPrice3, &q.BidPrice4, &q.AskPrice4,
                        &q.BidPrice5, &q.AskPrice5, &q.BidPrice6, &q.AskPrice6, &q.BidPrice7, &q.AskPrice7,
                        &q.BidPrice8, &q.AskPrice8, &q.BidPrice9, &q.AskPrice9, &q.BidPrice10, &q.AskPrice10,
                        &q.PreDelta, &q.CurrDelta};
    for (std::size_t i = 0; i < sizeof prices / sizeof prices[0]; ++i) *prices[i] = 68000.5 + static_cast<double>(i);
    q.Qty = 3;
    q.BidQty = q.AskQty = q.BidQty2 = q.AskQty2 = q.BidQty3 = q.AskQty3 = q.BidQty4 = q.AskQty4 = 17;
    q.BidQty5 = q.AskQty5 = q.BidQty6 = q.AskQty6 = q.BidQty7 = q.AskQty7 = q.BidQty8 = q.AskQty8 = 19;
    q.BidQty9 = q.AskQty9 = q.BidQty10 = q.AskQty10 = 23;
    q.OI = 987654;
    q.PreOI = 987000;
    q.QtyTotal = 123456;

    std::vector<char> frame(8192);
    CAPIPackage package;
    package.Init(125, 0, 0, frame.data() + 4, 8188);
    CDRAQFieldsQuot fields;
    *fields.GetRecord() = q;
    package.PutFields(&fields, draq_field::Quot::tag);
    const unsigned int n = package.GetLength();
    frame[0] = static_cast<char>(n >> 24);
    frame[1] = static_cast<char>(n >> 16);
    frame[2] = static_cast<char>(n >> 8);
    frame[3] = static_cast<char>(n);
    frame.resize(n + 4);
    return frame;
}

// A pusher process: accepts one connection on `listener`, then for each
// byte read from `control` writes `quotesPerBlock` quote frames, in writes
// of kFramesPerWrite frames.
void RunPusher(int listener, int control, const std::vector<char>& frame, int quotesPerBlock) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) _exit(1);
    std::vector<char> batch;
    for (int i = 0; i < kFramesPerWrite; ++i) batch.insert(batch.end(), frame.begin(), frame.end());
    char go;
    while (read(control, &go, 1) == 1) {
        for (int sent = 0; sent < quotesPerBlock; sent += kFramesPerWrite) {
            const std::size_t frames = static_cast<std::size_t>(std::min(kFramesPerWrite, quotesPerBlock - sent));
            const char* p = batch.data();
            std::size_t left = frames * frame.size();
            while (left > 0) {
                const ssize_t n = write(fd, p, left);
                if (n <= 0) _exit(0);
                p += n;
                left -= static_cast<std::size_t>(n);
            }
        }
    }
    _exit(0);
}

struct Pusher {
    unsigned short port = 0;
    int control = -1;
    pid_t pid = -1;
};

Pusher StartPusher(const std::vector<char>& frame, int quotesPerBlock) {
    Pusher p;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    p.port = ntohs(a.sin_port);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) exit(1);
    p.pid = fork();
    if (p.pid == 0) {
        close(pipeFds[1]);
        RunPusher(listener, pipeFds[0], frame, quotesPerBlock);
    }
    close(pipeFds[0]);
    close(listener);
    p.control = pipeFds[1];
    return p;
}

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

    const int raw = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(rawPusher.port);
    if (connect(raw, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        perror("connect");
        return 1;
    }
    // The baseline reads into a buffer of the library's receive size.
    std::vector<char> buffer(1 << 20);

    std::vector<double> libraryRate, rawRate, libraryCpu, rawCpu;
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
        // The baseline: read, cut frames, count them.
        {
            const double cpu0 = CpuSeconds();
            const Clock::time_point t0 = Clock::now();
            if (write(rawPusher.control, "g", 1) != 1) return 1;
            long frames = 0;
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
                    at += 4 + length;
                    ++frames;
                }
                kept = end - at;
                memmove(buffer.data(), buffer.data() + at, kept);
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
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
           ">= 0.7");
    printf("%-52s %10.0fns %10.0fns %7.2fx %8s\n", "client CPU per delivered quote", lc, rc, lc / rc, "<= 1.5");
    printf("%-52s %12.5f %12s %8s %8s\n", "heap allocations per received quote (all threads)",
           counted ? static_cast<double>(allocations) / static_cast<double>(counted) : 0.0, "-", "-", "0");
    return 0;
}
