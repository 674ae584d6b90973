#ifndef BENCH_BACKENDS_H
#define BENCH_BACKENDS_H

// Baseline back ends for the benchmarks, on 127.0.0.1: a canned-answer
// trading back end and a quote pusher process, with the frames they send
// built once through the record descriptors.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <csignal>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "API/APIPackage.h"

namespace bench {


constexpr int kFramesPerWrite = 64;

// A listening socket on 127.0.0.1 at a port of the system's choosing.
inline int ListenOnLoopback(unsigned short& port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 8);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    return fd;
}

// A socket connected to 127.0.0.1:port; ends the program when it cannot be.
inline int ConnectToLoopback(unsigned short port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        perror("connect");
        exit(1);
    }
    return fd;
}

// The frame of a package built at buffer + 4: its length in front, cut to size.
inline std::vector<char> Framed(std::vector<char>& buffer, CAPIPackage& package) {
    const unsigned int n = package.GetLength();
    bml::Put32(buffer.data(), n);
    buffer.resize(n + 4);
    return buffer;
}

inline std::vector<char> Frame(unsigned short serviceNo, unsigned int requestID, unsigned int endFlag,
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
    return Framed(buffer, package);
}

inline bool ReadFrame(int fd, std::vector<char>& frame) {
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

inline void NoDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Answers every order insertion (service 122) on a connection with an order
// push on the private flow, its sequence number one higher each time; the
// push's bytes are built once and only the sequence is rewritten.
class CannedBackEnd {
public:
    CannedBackEnd() {
        m_nListen = ListenOnLoopback(m_nPort);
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

inline // One quote push with every field set, as a frame.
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
    return Framed(frame, package);
}

// A pusher process: accepts one connection on `listener`, then for each
// byte read from `control` writes `quotesPerBlock` quote frames, in writes
// of kFramesPerWrite frames.
inline void RunPusher(int listener, int control, const std::vector<char>& frame, int quotesPerBlock) {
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

inline Pusher StartPusher(const std::vector<char>& frame, int quotesPerBlock) {
    Pusher p;
    const int listener = ListenOnLoopback(p.port);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) exit(1);
    p.pid = fork();
    if (p.pid == 0) {
        // A benchmark that dies before it connects leaves no pusher waiting.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(pipeFds[1]);
        RunPusher(listener, pipeFds[0], frame, quotesPerBlock);
    }
    close(pipeFds[0]);
    close(listener);
    p.control = pipeFds[1];
    return p;
}

}  // namespace bench

#endif
