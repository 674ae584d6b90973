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
#include "traderapi/QuorlVextTraderApi.h"

// Every allocation of the process goes through here while counting is on.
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

std::vector<char> Frame(unsigned short serviceNo, unsigned int requestID, unsigned int endFlag,
                        unsigned short tag, const stDRAQOrder* order, const stDRAQInputOrder* input) {
    std::vector<char> buffer(8192);
    CAPIPackage package;
    package.Init(serviceNo, requestID, endFlag, buffer.data() + 4, 8188);
    // Built through the descriptors, which every version of the library has.
    CDRAQFieldsOrder orderFields;
    CDRAQFieldsInputOrder inputFields;
    if (order) {
        *orderFields.GetRecord() = *order;
        package.PutFields(&orderFields, tag);
    }
    if (input) {
        *inputFields.GetRecord() = *input;
        package.PutFields(&inputFields, tag);
    }
    const unsigned int n = package.GetLength();
    buffer[0] = static_cast<char>(n >> 24);
    buffer[1] = static_cast<char>(n >> 16);
    buffer[2] = static_cast<char>(n >> 8);
    buffer[3] = static_cast<char>(n);
    buffer.resize(n + 4);
    return buffer;
}

bool ReadFrame(int fd, std::vector<char>& frame) {
    frame.resize(4);
    for (std::size_t got = 0; got < 4;) {
        const ssize_t n = read(fd, frame.data() + got, 4 - got);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    const unsigned char* u = reinterpret_cast<const unsigned char*>(frame.data());
    const std::size_t length = (std::size_t(u[0]) << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
    frame.resize(4 + length);
    for (std::size_t got = 0; got < length;) {
        const ssize_t n = read(fd, frame.data() + 4 + got, length - got);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

void NoDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Answers every order insertion (service 122) on a connection with an order
// push on the private flow, its sequence number one higher each time; the
// push's bytes are built once and only the sequence is rewritten.
class CannedBackEnd {
public:
    CannedBackEnd() {
        m_nListen = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_nListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_nListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_nListen, 8);
        socklen_t n = sizeof a;
        getsockname(m_nListen, reinterpret_cast<sockaddr*>(&a), &n);
        m_nPort = ntohs(a.sin_port);
        stDRAQOrder order;
        memset(&order, 0, sizeof order);
        strcpy(order.InstrumentID, "cu2601");
        strcpy(order.OrderID, "000123");
        order.OrderStatus = 'I';
        order.Qty = order.QtyLeft = 1;
        m_Push = Frame(1, 124, 0x01020304u, draq_field::Order::tag, &order, nullptr);
        // Where the end flag's value sits, to rewrite it per push.
        for (std::size_t i = 0; i + 4 <= m_Push.size(); ++i)
            if (memcmp(m_Push.data() + i, "\x01\x02\x03\x04", 4) == 0) m_nSequenceAt = i;
    }
    ~CannedBackEnd() { close(m_nListen); }
    unsigned short Port() const { return m_nPort; }

    // Serves one connection until it closes; on a thread of its own.
    void Serve() {
        const int fd = accept(m_nListen, nullptr, nullptr);
        if (fd < 0) return;
        NoDelay(fd);
        std::vector<char> frame;
        frame.reserve(8192);
        uint32_t sequence = 0;
        while (ReadFrame(fd, frame)) {
            if (frame.size() < 4 + 14) continue;
            CAPIPackage package;
            package.Init(frame.data() + 4, static_cast<unsigned>(frame.size() - 4));
            if (package.GetServiceNo() != 122) continue;
            ++sequence;
            m_Push[m_nSequenceAt] = static_cast<char>(sequence >> 24);
            m_Push[m_nSequenceAt + 1] = static_cast<char>(sequence >> 16);
            m_Push[m_nSequenceAt + 2] = static_cast<char>(sequence >> 8);
            m_Push[m_nSequenceAt + 3] = static_cast<char>(sequence);
            if (write(fd, m_Push.data(), m_Push.size()) != static_cast<ssize_t>(m_Push.size())) break;
        }
        close(fd);
    }

private:
    int m_nListen;
    unsigned short m_nPort;
    std::vector<char> m_Push;
    std::size_t m_nSequenceAt = 0;
};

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
    const int raw = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(rawEnd.Port());
    if (connect(raw, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        perror("connect");
        return 1;
    }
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
