// The connector and its sessions against a real peer on 127.0.0.1, with a
// short heartbeat period.

#include <gtest/gtest.h>

#include <thread>

#include "bml/BMLWire.h"
#include "support/DraqTestServer.h"
#include "support/ConnectorHarness.h"
#include "traderapi/DRAQTradeApiImp.h"

namespace {

using namespace testing_support;
using std::chrono::milliseconds;

using Harness = ConnectorHarness;

// A loopback port that nothing listens on.
std::string ClosedFront() {
    boost::asio::io_context io;
    // Port 0 lets the system pick a free port. The acceptor holds it only until the function
    // returns; after that a connect to it is refused, unless another process takes the port in the
    // meantime.
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::address_v4::loopback(), 0});
    const unsigned short port = a.local_endpoint().port();
    return "127.0.0.1:" + std::to_string(port);
}

TEST(Connector, ConnectsReportsAndStartsOverAfterALoss) {
    DraqTestServer server;
    Harness h;
    h.Start({server.Address()});
    ASSERT_TRUE(h.spi.WaitFor([&] { return h.spi.connected == 1; }));
    // The client's connect can finish before the server has accepted, so closing by index has to
    // wait until the server knows connection 0.
    ASSERT_TRUE(server.WaitConnections(1));
    server.CloseConnection(0);
    // Nothing calls Start again: a second connect report can only come from the connector starting
    // over by itself.
    ASSERT_TRUE(h.spi.WaitFor([&] { return h.spi.disconnected == 1 && h.spi.connected == 2; }));
    EXPECT_TRUE(server.WaitConnections(2));
}

TEST(Connector, ConnectedSocketsDoNotDelaySmallWrites) {
    DraqTestServer server;
    Harness h;
    h.Start({server.Address()});
    ASSERT_TRUE(h.spi.WaitFor([&] { return h.spi.connected == 1; }));
    boost::shared_ptr<CServerConnection> session = h.Session();
    ASSERT_TRUE(session);
    // The option is read on the network thread, so the test does not touch the socket while that
    // thread may be using it. The value comes back as the lambda's result.
    const bool noDelay = h.OnNetwork([&] {
        boost::asio::ip::tcp::no_delay option;
        session->Socket().get_option(option);
        return option.value();
    });
    EXPECT_TRUE(noDelay);
}

TEST(Connector, FailedAttemptsCycleThroughTheFrontsOneSecondApart) {
    Harness h;
    h.Start({ClosedFront(), ClosedFront(), ClosedFront()});
    const auto start = std::chrono::steady_clock::now();
    // With one attempt a second, the samples at 0.5, 1.5, 2.5 and 3.5 s fall halfway between
    // attempts. They see fronts 0, 1 and 2, then 0 again as the list wraps.
    const std::size_t expected[] = {0, 1, 2, 0};
    for (int i = 0; i < 4; ++i) {
        // The wake-up times are absolute, counted from one start, so late wake-ups do not add up
        // and push a later sample into the next attempt.
        std::this_thread::sleep_until(start + milliseconds(500 + 1000 * i));
        EXPECT_EQ(h.CurrentFront(), expected[i]) << "at " << i << ".5 s";
    }
    EXPECT_EQ(h.spi.Connected(), 0);
}

TEST(Connector, LostSessionStartsOverAtTheFirstFrontWithANewSession) {
    DraqTestServer server;
    Harness h;
    const auto start = std::chrono::steady_clock::now();
    h.Start({ClosedFront(), server.Address()});
    ASSERT_TRUE(h.spi.WaitFor([&] { return h.spi.connected == 1; }));
    // The closed front has to fail first, so a faster connect would mean that the one-second pause
    // was skipped. The 200 ms below a full second is slack for timing.
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(800));
    // Holding the old session also keeps its address in use, so the comparison at the end cannot
    // be misled by a new session allocated in the same place.
    const boost::shared_ptr<CServerConnection> first = h.Session();
    ASSERT_TRUE(server.WaitConnections(1));  // the server side has seen it too
    const auto lost = std::chrono::steady_clock::now();
    server.CloseConnection(0);
    ASSERT_TRUE(h.spi.WaitFor([&] { return h.spi.connected == 2; }));
    // The first front is tried at once and fails; the second follows a second later.
    EXPECT_GE(std::chrono::steady_clock::now() - lost, milliseconds(800));
    EXPECT_NE(h.Session(), first);
}

// A front in brackets reaches a back end on an IPv6 address.
TEST(Connector, BracketedIpv6FrontConnects) {
    boost::asio::io_context io;
    boost::system::error_code error;
    boost::asio::ip::tcp::acceptor acceptor(io);
    acceptor.open(boost::asio::ip::tcp::v6(), error);
    if (!error) acceptor.bind({boost::asio::ip::address_v6::loopback(), 0}, error);
    if (!error) acceptor.listen(1, error);
    if (error) GTEST_SKIP() << "no IPv6 loopback here: " << error.message();
    Harness h;
    h.Start({"[::1]:" + std::to_string(acceptor.local_endpoint().port())});
    EXPECT_TRUE(h.spi.WaitFor([&] { return h.spi.connected == 1; }, milliseconds(5000)));
}

TEST(Connector, UnusableFrontsCountAsFailedAttempts) {
    DraqTestServer server;
    Harness h;
    // Each of the first three fronts fails for a different reason: no separator, a host longer
    // than SplitFront takes, and a name under a domain reserved never to resolve. The server is
    // reached only if each failure leads on to the next attempt instead of ending the cycle.
    h.Start({"no-colon", std::string(200, 'h') + ":1", "nonexistent.invalid:1", server.Address()});
    // Three failures about a second apart take some 3 s; the rest of the 8 s is room for a slow
    // name lookup.
    EXPECT_TRUE(h.spi.WaitFor([&] { return h.spi.connected == 1; }, milliseconds(8000)));
}

TEST(Connector, SplitFrontTakesAPortOfDigitsAloneWithinItsRange) {
    struct Case {
        const char* front;
        bool ok;
        const char* host;
        const char* port;
    } cases[] = {
        {"127.0.0.1:8080", true, "127.0.0.1", "8080"},
        {"h:65535", true, "h", "65535"},
        {"h:007", true, "h", "7"},
        {"h:12ab", false, "", ""},    // read up to the letter it would be port 12
        {"h:  65535", false, "", ""},
        {"h:17001 ", false, "", ""},
        {"h:+17001", false, "", ""},
        {"h:17001/x", false, "", ""},
        {"h:", false, "", ""},
        {"h:000017001", false, "", ""},
        {"h:65536", false, "", ""},   // cut to 16 bits it would be port 0
        {"h:92537", false, "", ""},   // ... or port 27001
        {"h:x", false, "", ""},
        {"h:0", false, "", ""},
        {"h:  -1", false, "", ""},
        {"nocolon", false, "", ""},
        {"[::1]:27001", true, "::1", "27001"},
        {"[fe80::1%lo]:7", true, "fe80::1%lo", "7"},
        {"[::1]", false, "", ""},
        {"[]:27001", false, "", ""},
        {"[::1:27001", false, "", ""},
        {"::1:27001", false, "", ""},  // split at the first colon: no port
        {":27001", false, "", ""},     // no host: resolved, it was this machine
    };
    for (const Case& c : cases) {
        std::string host, port;
        EXPECT_EQ(CServerConnector::SplitFront(c.front, host, port), c.ok) << c.front;
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
    std::string host, port;
    EXPECT_TRUE(CServerConnector::SplitFront(std::string(127, 'h') + ":1", host, port));
    EXPECT_FALSE(CServerConnector::SplitFront(std::string(128, 'h') + ":1", host, port));
}

TEST(Session, QuietSessionSendsTheHeartbeatFrame) {
    DraqTestServer server;
    Harness h;
    h.Start({server.Address()}, 2);
    ASSERT_TRUE(server.WaitFrames(1, milliseconds(3000)));
    const ReceivedFrame frame = server.Frames()[0];
    EXPECT_EQ(frame.serviceNo, 0);
    const Bytes expected = Frame(0, 0, 0);
    // The expected bytes come from a test helper, so the fixed size keeps the helper itself in
    // check before the two frames are compared.
    ASSERT_EQ(expected.size(), 54u);
    EXPECT_EQ(RawFrame(frame.package), expected);
}

TEST(Session, SilentPeerIsDroppedAndTheConnectorReconnects) {
    DraqTestServer server;
    Harness h;
    h.Start({server.Address()}, 2);
    ASSERT_TRUE(h.spi.WaitFor([&] { return h.spi.connected == 1; }));
    // The clock starts once the connect has been reported, slightly after the session began to
    // count, so the lower bound is 1.8 s and not the full 2 s period.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(h.spi.WaitFor([&] { return h.spi.disconnected == 1; }, milliseconds(5000)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(1800));
    EXPECT_TRUE(server.WaitConnections(2));
}

TEST(Session, ReceiveCheckQueuedBesideInputIsNoSilence) {
    // The network thread is busy past the heartbeat period while a frame
    // arrives: when it comes back, the expired receive check and the input
    // are both ready, and the input must win.
    DraqTestServer server;
    Harness h;
    h.Start({server.Address()}, 2);
    ASSERT_TRUE(h.spi.WaitFor([&] { return h.spi.connected == 1; }));
    ASSERT_TRUE(server.WaitConnections(1));
    // OnNetwork holds its caller until the task is done, so it is called from a second thread and
    // leaves this one free to send.
    std::thread busy([&] { h.OnNetwork([] { std::this_thread::sleep_for(milliseconds(2600)); return 0; }); });
    // The frame leaves at about 0.8 s, the receive check falls due at about 2 s, and the network
    // thread is released at about 2.6 s.
    std::this_thread::sleep_for(milliseconds(800));
    server.Send(0, Frame(117, 3, 0));
    busy.join();
    EXPECT_TRUE(h.spi.WaitFor([&] { return h.spi.logins.size() == 1; }));
    // A disconnect triggered by the late check could be reported just after the login, so give it
    // time to show up.
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(h.spi.Disconnected(), 0);
}

TEST(Session, PartOfAFrameKeepsTheSessionAlive) {
    DraqTestServer server;
    Harness h;
    h.Start({server.Address()}, 2);
    ASSERT_TRUE(server.WaitConnections(1));
    const Bytes login = Frame(117, 3, 0);
    // A byte every 0.7 s: no whole frame for 2.8 s, yet never 2 s of silence.
    for (std::size_t i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(milliseconds(700));
        server.Send(0, Bytes(login.begin() + i, login.begin() + i + 1));
    }
    EXPECT_EQ(h.spi.Disconnected(), 0);
    // The login can be decoded only if the four single bytes were kept and joined with this
    // remainder.
    server.Send(0, Bytes(login.begin() + 4, login.end()));
    EXPECT_TRUE(h.spi.WaitFor([&] { return h.spi.logins.size() == 1; }));
}

TEST(Session, SmallSendChunksKeepTheStreamWholeAndInOrder) {
    DraqTestServer server;
    Harness h;
    // A period of 120 s keeps heartbeats out of the received frames, and 64 is the size of a send
    // chunk. Even an empty frame takes 54 bytes, so no chunk can hold two whole frames.
    h.Start({server.Address()}, 120, 64);
    ASSERT_TRUE(h.spi.WaitFor([&] { return h.spi.connected == 1; }));
    boost::shared_ptr<CServerConnection> session = h.Session();
    ASSERT_TRUE(session);
    // All requests are made in one task, which occupies the network thread until it ends, so
    // output piles up before that thread can handle a finished send.
    h.OnNetwork([&] {
        for (unsigned int i = 0; i < 30; ++i) {
            stDRAQLoginReq login = {};
            snprintf(login.InvestorID, sizeof login.InvestorID, "INV%02u", i);
            session->LoginReq(login, i);
        }
        return 0;
    });
    ASSERT_TRUE(server.WaitFrames(30));
    const std::vector<ReceivedFrame> frames = server.Frames();
    for (unsigned int i = 0; i < 30; ++i) {
        EXPECT_EQ(frames[i].serviceNo, 116);
        // The request ID and the investor both carry the counter: frame 7 must hold 7 and "INV07",
        // so a lost, doubled or swapped frame is noticed.
        EXPECT_EQ(frames[i].requestID, static_cast<int>(i));
        CAPIPackage package;
        package.Init(frames[i].package.data(), static_cast<unsigned>(frames[i].package.size()));
        CDRAQFieldsLoginReq fields;
        ASSERT_EQ(package.GetFields(&fields, 1032), 0);
        char want[16];
        snprintf(want, sizeof want, "INV%02u", i);
        EXPECT_STREQ(fields.GetRecord()->InvestorID, want);
    }
}

TEST(Session, SenderOnAClosedSessionSendsNothing) {
    DraqTestServer server;
    Harness h;
    h.Start({server.Address()});
    ASSERT_TRUE(h.spi.WaitFor([&] { return h.spi.connected == 1; }));
    boost::shared_ptr<CServerConnection> session = h.Session();
    // Closing and sending share one task, so no other work of the network thread can come between
    // them and the sender meets a session that has just been closed.
    const int result = h.OnNetwork([&] {
        session->Disconnect("test");
        stDRAQLoginReq login = {};
        return session->LoginReq(login, 1);
    });
    EXPECT_EQ(result, -1);
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_TRUE(server.Frames().empty());
}

}  // namespace
