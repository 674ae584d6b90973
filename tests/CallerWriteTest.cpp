// Requests that the calling thread writes on the socket itself when the
// session's sending side is idle, against a real peer on 127.0.0.1: the
// order of each thread's requests, nothing lost or torn under concurrent
// callers and network-thread senders, nothing written once the session is
// closed, and the rest of a partial write finished by the network thread.

#include <gtest/gtest.h>

#include <dirent.h>
#include <malloc.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "API/APIPackage.h"
#include "support/ConnectorHarness.h"
#include "support/DraqTestServer.h"
#include "support/RawPeer.h"
#include "support/RecordingTradeSpi.h"
#include "net/TcpSettings.h"
#include "traderapi/DRAQTradeApiImp.h"

namespace {

using namespace testing_support;
using std::chrono::milliseconds;

// The trading service started against one front, released at the end.
struct Service {
    Service(const std::string& address, CDRAQTradeSpi* spi)
        : api(static_cast<CDRAQTradeApiImp*>(CDRAQTradeApi::CreateDRAQTradeApi())) {
        api->RegisterSpi(spi);
        api->SetServerAddress(address.c_str());
        api->Run();
    }
    ~Service() { api->Release(); }
    CDRAQTradeApiImp* api;
};

// Holds the network thread inside a callback until the test lets it go.
class Gate {
public:
    void Hold() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [&] { return m_bOpen; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bOpen = true;
        m_Changed.notify_all();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_bOpen = false;
};

class HeldSpi : public RecordingTradeSpi {
public:
    Gate connectedGate, disconnectedGate;
    bool holdConnected = false, holdDisconnected = false;
    void OnConnected() override {
        RecordingTradeSpi::OnConnected();
        if (holdConnected) connectedGate.Hold();
    }
    void OnDisconnected() override {
        RecordingTradeSpi::OnDisconnected();
        if (holdDisconnected) disconnectedGate.Hold();
    }
};

stDRAQInputOrder AnOrder(const char* instrument) {
    stDRAQInputOrder order;
    memset(&order, 0, sizeof order);
    strncpy(order.InstrumentID, instrument, sizeof order.InstrumentID - 1);
    strcpy(order.ExchangeID, "SHFE");
    order.BSFlag = 'B';
    order.OCFlag = 'O';
    order.PriceType = 'L';
    order.Price = 68000;
    order.Qty = 1;
    return order;
}

// The order record of a package, or false when it is not a whole order.
bool DecodeOrder(const char* package, std::size_t length, stDRAQInputOrder& order) {
    CAPIPackage api;
    if (api.Init(package, static_cast<unsigned>(length)) < 0 || api.GetServiceNo() != 122) return false;
    CDRAQFieldsInputOrder fields;
    if (api.GetFields(&fields, draq_field::InputOrder::tag) != 0) return false;
    order = *fields.GetRecord();
    return true;
}

TEST(CallerWrite, RequestReachesTheWireWhileTheNetworkThreadIsBusy) {
    DraqTestServer server;
    HeldSpi spi;
    spi.holdConnected = true;
    Service service(server.Address(), &spi);
    // The network thread now sits in OnConnected: only the caller can write.
    ASSERT_TRUE(spi.WaitFor([&] { return spi.connected == 1; }));
    stDRAQInputOrder order = AnOrder("cu2601");
    EXPECT_EQ(service.api->OrderInsertReq(&order, 7), 0);
    const bool arrived = server.WaitFrames(1, milliseconds(2000));
    spi.connectedGate.Open();
    ASSERT_TRUE(arrived) << "the request waited for the network thread";
    const ReceivedFrame frame = server.Frames()[0];
    EXPECT_EQ(frame.serviceNo, 122);
    EXPECT_EQ(frame.requestID, 7);
    stDRAQInputOrder sent;
    ASSERT_TRUE(DecodeOrder(frame.package.data(), frame.package.size(), sent));
    EXPECT_STREQ(sent.InstrumentID, "cu2601");
}

// Several threads send orders at once, each numbering its own, while
// another sends requests that always go by the network thread (the flow
// subscription): every frame arrives whole, each thread's orders in their
// order, none lost.
TEST(CallerWrite, ConcurrentCallersKeepEachThreadsOrderAndLoseNothing) {
    DraqTestServer server;
    HeldSpi spi;
    Service service(server.Address(), &spi);
    ASSERT_TRUE(spi.WaitFor([&] { return spi.connected == 1; }));

    const int threads = 4, perThread = 1500, subscriptions = 200;
    std::vector<std::thread> callers;
    std::atomic<int> refused{0};
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([&, t] {
            char instrument[16];
            snprintf(instrument, sizeof instrument, "T%d", t);
            stDRAQInputOrder order = AnOrder(instrument);
            for (int i = 0; i < perThread; ++i) {
                order.Qty = i + 1;
                if (service.api->OrderInsertReq(&order, static_cast<unsigned>(t * 100000 + i)) != 0) ++refused;
            }
        });
    }
    callers.emplace_back([&] {
        for (int i = 0; i < subscriptions; ++i)
            if (service.api->FlowSubscribeReq(2, 2) != 0) ++refused;
    });
    for (std::thread& c : callers) c.join();
    ASSERT_EQ(refused.load(), 0);

    const std::size_t total = static_cast<std::size_t>(threads * perThread + subscriptions);
    ASSERT_TRUE(server.WaitFrames(total, milliseconds(30000))) << server.Frames().size() << " of " << total;
    const std::vector<ReceivedFrame> frames = server.Frames();
    EXPECT_EQ(frames.size(), total);
    std::vector<int> next(threads, 0);
    int flows = 0;
    for (const ReceivedFrame& frame : frames) {
        ASSERT_EQ(frame.connection, 0);
        if (frame.serviceNo == 3) {
            ++flows;
            continue;
        }
        stDRAQInputOrder order;
        ASSERT_TRUE(DecodeOrder(frame.package.data(), frame.package.size(), order)) << "a torn frame";
        const int t = frame.requestID / 100000, i = frame.requestID % 100000;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, threads);
        char instrument[16];
        snprintf(instrument, sizeof instrument, "T%d", t);
        EXPECT_STREQ(order.InstrumentID, instrument);
        EXPECT_EQ(order.Qty, i + 1);
        ASSERT_EQ(i, next[static_cast<std::size_t>(t)]) << "thread " << t << " out of order";
        ++next[static_cast<std::size_t>(t)];
    }
    for (int t = 0; t < threads; ++t) EXPECT_EQ(next[static_cast<std::size_t>(t)], perThread);
    EXPECT_EQ(flows, subscriptions);
}

// Between its close and the connector's forgetting it, the session is
// still the current one: a request then is refused and never written, on
// this session or the next.
TEST(CallerWrite, RequestAfterTheSessionClosedIsRefusedAndWritesNothing) {
    DraqTestServer server;
    HeldSpi spi;
    spi.holdDisconnected = true;
    Service service(server.Address(), &spi);
    ASSERT_TRUE(spi.WaitFor([&] { return spi.connected == 1; }));
    ASSERT_TRUE(server.WaitConnections(1));
    server.CloseConnection(0);
    // The network thread sits in OnDisconnected, the closed session current.
    ASSERT_TRUE(spi.WaitFor([&] { return spi.disconnected == 1; }));
    stDRAQInputOrder order = AnOrder("cu2601");
    const int result = service.api->OrderInsertReq(&order, 9);
    spi.disconnectedGate.Open();
    EXPECT_EQ(result, -1);
    ASSERT_TRUE(spi.WaitFor([&] { return spi.connected == 2; }));
    ASSERT_TRUE(server.WaitConnections(2));
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_TRUE(server.Frames().empty());
}

// While a caller holds the socket, what the network thread sends (a
// heartbeat, a posted request) is queued, not written into the middle of
// the caller's frame; the caller's leaving wakes the network thread, which
// then writes it, after the caller's frame.
TEST(CallerWrite, NetworkThreadWritesWaitForTheCallerHoldingTheSocket) {
    DraqTestServer server;
    ConnectorHarness h;
    h.Start({server.Address()});
    ASSERT_TRUE(h.spi.WaitFor([&] { return h.spi.connected == 1; }));
    boost::shared_ptr<CServerConnection> session = h.Session();
    ASSERT_TRUE(session);
    ASSERT_TRUE(server.WaitConnections(1));

    ASSERT_EQ(session->EnterDirect(), 1);
    EXPECT_EQ(session->EnterDirect(), 0) << "two callers hold the socket";
    stDRAQInputOrder order = AnOrder("cu2601");
    h.OnNetwork([&] {
        session->OrderInsertReq(order, 2);
        session->SendHeartbeatMessage();
        return 0;
    });
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_TRUE(server.Frames().empty()) << "the network thread wrote while a caller held the socket";

    const Bytes first = Frame(122, 1, 0, [&](CAPIPackage& package) {
        CDRAQFieldsInputOrder fields;
        *fields.GetRecord() = order;
        package.PutFields(&fields, draq_field::InputOrder::tag);
    });
    session->WriteDirect(first.data(), static_cast<unsigned>(first.size()), session);
    ASSERT_TRUE(server.WaitFrames(3));
    const std::vector<ReceivedFrame> frames = server.Frames();
    EXPECT_EQ(frames[0].serviceNo, 122);
    EXPECT_EQ(frames[0].requestID, 1);
    EXPECT_EQ(frames[1].serviceNo, 122);
    EXPECT_EQ(frames[1].requestID, 2);
    EXPECT_EQ(frames[2].serviceNo, 0);
    // Everything written, the socket is the callers' again.
    int entered = 0;
    for (int i = 0; i < 500 && (entered = session->EnterDirect()) == 0; ++i) std::this_thread::sleep_for(milliseconds(10));
    ASSERT_EQ(entered, 1);
    session->WriteDirect(first.data(), static_cast<unsigned>(first.size()), session);
    EXPECT_TRUE(server.WaitFrames(4));
}

// A close on the network thread while a caller holds the socket: the
// caller's write that follows puts nothing on the wire, and the session
// refuses callers from then on.
TEST(CallerWrite, CloseWhileACallerHoldsTheSocketLetsNothingMoreOut) {
    DraqTestServer server;
    ConnectorHarness h;
    h.Start({server.Address()});
    ASSERT_TRUE(h.spi.WaitFor([&] { return h.spi.connected == 1; }));
    boost::shared_ptr<CServerConnection> session = h.Session();
    ASSERT_TRUE(session);
    ASSERT_TRUE(server.WaitConnections(1));

    ASSERT_EQ(session->EnterDirect(), 1);
    h.OnNetwork([&] {
        session->Disconnect("test");
        return 0;
    });
    const Bytes frame = Frame(122, 1, 0);
    session->WriteDirect(frame.data(), static_cast<unsigned>(frame.size()), session);
    EXPECT_EQ(session->EnterDirect(), -1);
    stDRAQInputOrder order = AnOrder("cu2601");
    EXPECT_EQ(session->SendFromCaller(&CServerConnection::OrderInsertReq, order, 2, session), -1);
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_TRUE(server.Frames().empty());
}

// A peer that does not read, and a small send buffer on the session's
// socket: a caller's write is cut short and the network thread writes the
// rest, before what callers queue after it. Once the peer reads, every
// frame arrives whole and in order, and callers write directly again.
TEST(CallerWrite, PartialWriteIsFinishedByTheNetworkThreadInOrder) {
    RawPeer peer(4096);
    ConnectorHarness h;
    h.Start({peer.Front().substr(6)});
    const int fd = peer.Accept(milliseconds(5000));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(h.spi.WaitFor([&] { return h.spi.connected == 1; }));
    boost::shared_ptr<CServerConnection> session = h.Session();
    ASSERT_TRUE(session);
    h.OnNetwork([&] {
        session->Socket().set_option(boost::asio::socket_base::send_buffer_size(4096));
        return 0;
    });

    // Direct writes until one is cut short: from then on the network thread
    // holds the rest and the sending side.
    stDRAQInputOrder order = AnOrder("cu2601");
    unsigned int id = 0;
    int result = 0;
    while (id < 100000 && (result = session->SendFromCaller(&CServerConnection::OrderInsertReq, order, id + 1,
                                                            session)) == 0)
        ++id;
    ASSERT_EQ(result, CServerConnection::kBusy) << "no write was ever cut short";
    ASSERT_GT(id, 0u);
    EXPECT_GT(session->Unsent(), 0u) << "nothing was handed to the network thread";
    // Behind the cut-short request (the last written), a few more queued by
    // the network thread.
    const unsigned int written = id;
    h.OnNetwork([&] {
        for (unsigned int i = 1; i <= 5; ++i) session->OrderInsertReq(order, written + i);
        return 0;
    });
    const unsigned int expected = written + 5;

    std::vector<char> stream;
    std::vector<unsigned int> ids;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ids.size() < expected && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(RawPeer::ReadSome(fd, stream, milliseconds(100)));
        for (std::vector<char>& frame : RawPeer::CutFrames(stream)) {
            stDRAQInputOrder sent;
            ASSERT_TRUE(DecodeOrder(frame.data(), frame.size(), sent)) << "a torn frame";
            CAPIPackage package;
            package.Init(frame.data(), static_cast<unsigned>(frame.size()));
            ids.push_back(static_cast<unsigned int>(package.GetRequestID()));
        }
    }
    ASSERT_EQ(ids.size(), expected);
    for (unsigned int i = 0; i < expected; ++i) ASSERT_EQ(ids[i], i + 1);
    EXPECT_TRUE(stream.empty());

    // All written: the sending side is idle again and a caller writes itself.
    for (int i = 0; i < 500 && session->Unsent() != 0; ++i) std::this_thread::sleep_for(milliseconds(10));
    ASSERT_EQ(session->Unsent(), 0u);
    int again = CServerConnection::kBusy;
    for (int i = 0; i < 500 && again == CServerConnection::kBusy; ++i) {
        again = session->SendFromCaller(&CServerConnection::OrderInsertReq, order, expected + 1, session);
        if (again == CServerConnection::kBusy) std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_EQ(again, 0);
    std::vector<int> last;
    while (last.empty() && RawPeer::ReadSome(fd, stream, milliseconds(1000)))
        for (std::vector<char>& frame : RawPeer::CutFrames(stream)) {
            CAPIPackage package;
            package.Init(frame.data(), static_cast<unsigned>(frame.size()));
            last.push_back(package.GetRequestID());
        }
    EXPECT_EQ(last, std::vector<int>{static_cast<int>(expected + 1)});
}

// What an idle session costs. Threads of this process.
int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// A front given as a numeric address needs no resolver: the service runs
// its network thread and nothing else.
TEST(IdleSession, NumericFrontConnectsWithoutAResolverThread) {
    DraqTestServer server;
    HeldSpi spi;
    const int before = ThreadCount();
    Service service(server.Address(), &spi);
    ASSERT_TRUE(spi.WaitFor([&] { return spi.connected == 1; }));
    EXPECT_EQ(ThreadCount() - before, 1);
}

// A session whose requests are written by their callers takes no send
// chunk (nTcpSndSiz bytes): its heap grows by its buffers only.
TEST(IdleSession, DirectWritesTakeNoSendChunk) {
    DraqTestServer server;
    HeldSpi spi;
    // Bytes in use on the heap, mapped blocks included.
    auto inUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const std::size_t before = inUse();
    Service service(server.Address(), &spi);
    ASSERT_TRUE(spi.WaitFor([&] { return spi.connected == 1; }));
    stDRAQInputOrder order = AnOrder("cu2601");
    for (unsigned int i = 1; i <= 3; ++i) {
        ASSERT_EQ(service.api->OrderInsertReq(&order, i), 0);
        ASSERT_TRUE(server.WaitFrames(i));
    }
    const std::size_t after = inUse();
    EXPECT_LT(after > before ? after - before : 0, nTcpSndSiz / 2);
}

}  // namespace
