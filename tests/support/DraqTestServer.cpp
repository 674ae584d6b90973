/*
 * Plays the server side of a connection for tests: it listens on a loopback port, cuts what
 * clients send into length-prefixed frames, records them and passes each to an optional handler.
 * One thread runs the event loop, where Accept and Read re-arm themselves. Tests call in from
 * their own threads: sending and closing are posted to that loop, while the lists of connections,
 * frames and accept times are shared under m_Mutex and can be waited on.
 */
#include "support/DraqTestServer.h"

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cstring>
#include <future>

#include "bml/BMLWire.h"

namespace testing_support {

using boost::asio::ip::tcp;

Bytes Frame(unsigned short serviceNo, unsigned int requestID, unsigned int endFlag,
            const std::function<void(CAPIPackage&)>& fill) {
    std::vector<char> buffer(4 + 8188);
    CAPIPackage package;
    package.Init(serviceNo, requestID, endFlag, buffer.data() + 4, 8188);
    if (fill) fill(package);
    // Written after fill, because the length is known only once the content is in. The prefix does
    // not count itself: a 30-byte package gives a 34-byte frame that starts with 30.
    bml::Put32(buffer.data(), package.GetLength());
    buffer.resize(4 + package.GetLength());
    return buffer;
}

// The bytes go out unchecked behind a matching length, so a test can send packages that Frame
// would not build. An empty package gives just the four-byte prefix.
Bytes RawFrame(const Bytes& package) {
    Bytes frame(4 + package.size());
    bml::Put32(frame.data(), static_cast<uint32_t>(package.size()));
    if (!package.empty()) memcpy(frame.data() + 4, package.data(), package.size());
    return frame;
}

struct DraqTestServer::Connection {
    explicit Connection(boost::asio::io_context& io) : socket(io) {}
    tcp::socket socket;
    int index = 0;
    char buffer[65536];
    Bytes pending;
};

DraqTestServer::DraqTestServer() : m_Acceptor(m_io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {
    m_nPort = m_Acceptor.local_endpoint().port();
    Accept();
    m_Thread = std::thread([this] { m_io.run(); });
}

DraqTestServer::~DraqTestServer() {
    boost::asio::post(m_io, [this] {
        boost::system::error_code ignored;
        m_Acceptor.close(ignored);
        for (auto& c : m_Connections) c->socket.close(ignored);
    });
    m_io.stop();
    m_Thread.join();
}

std::string DraqTestServer::Address() const { return "127.0.0.1:" + std::to_string(m_nPort); }
std::string DraqTestServer::Front() const { return "tcp://" + Address(); }

void DraqTestServer::OnFrame(std::function<void(const ReceivedFrame&)> handler) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Handler = std::move(handler);
}

void DraqTestServer::Accept() {
    auto c = std::make_shared<Connection>(m_io);
    m_Acceptor.async_accept(c->socket, [this, c](const boost::system::error_code& error) {
        if (error) return;
        c->socket.set_option(tcp::no_delay(true));
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // Nothing here removes an entry, so a closed connection keeps its index and a
            // reconnecting client gets the next one: 0, then 1.
            c->index = static_cast<int>(m_Connections.size());
            m_Connections.push_back(c);
            m_AcceptTimes.push_back(std::chrono::steady_clock::now());
        }
        m_Changed.notify_all();
        Read(c);
        Accept();
    });
}

void DraqTestServer::Read(const std::shared_ptr<Connection>& c) {
    c->socket.async_read_some(boost::asio::buffer(c->buffer),
                              [this, c](const boost::system::error_code& error, std::size_t n) {
                                  if (error) return;
                                  c->pending.insert(c->pending.end(), c->buffer, c->buffer + n);
                                  Cut(c);
                                  Read(c);
                              });
}

void DraqTestServer::Cut(const std::shared_ptr<Connection>& c) {
    while (c->pending.size() >= 4) {
        const uint32_t length = bml::Get32(c->pending.data());
        // A read can end inside a frame or hold several. With a 10-byte package, 6 pending bytes
        // are fewer than 14, so they stay for the next read; once 14 are there, the frame is cut
        // and the loop tries the rest.
        if (c->pending.size() < 4 + length) return;
        ReceivedFrame frame;
        frame.connection = c->index;
        frame.package.assign(c->pending.begin() + 4, c->pending.begin() + 4 + length);
        c->pending.erase(c->pending.begin(), c->pending.begin() + 4 + length);
        CAPIPackage parsed;
        parsed.Init(frame.package.data(), static_cast<unsigned>(frame.package.size()));
        frame.serviceNo = parsed.GetServiceNo();
        frame.requestID = parsed.GetRequestID();
        frame.endFlag = parsed.GetEndFlag();
        frame.at = std::chrono::steady_clock::now();
        std::function<void(const ReceivedFrame&)> handler;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Frames.push_back(frame);
            // Copied under the lock but called after its release, so the handler can call Frames
            // or ConnectionCount, which lock m_Mutex themselves.
            handler = m_Handler;
        }
        m_Changed.notify_all();
        if (handler) handler(frame);
    }
}

// The bytes are copied to outlive the caller, and an index out of range is dropped silently. The
// write blocks the loop until it ends, so sends posted by one thread keep their order and a later
// CloseConnection follows them.
void DraqTestServer::Send(int connection, const Bytes& bytes) {
    auto data = std::make_shared<Bytes>(bytes);
    boost::asio::post(m_io, [this, connection, data] {
        std::shared_ptr<Connection> c;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (connection < 0 || connection >= static_cast<int>(m_Connections.size())) return;
            c = m_Connections[connection];
        }
        boost::system::error_code ignored;
        boost::asio::write(c->socket, boost::asio::buffer(*data), ignored);
    });
}

void DraqTestServer::SendToLatest(const Bytes& bytes) { Send(ConnectionCount() - 1, bytes); }

void DraqTestServer::CloseConnection(int connection) {
    boost::asio::post(m_io, [this, connection] {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (connection < 0 || connection >= static_cast<int>(m_Connections.size())) return;
        boost::system::error_code ignored;
        m_Connections[connection]->socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_Connections[connection]->socket.close(ignored);
    });
}

void DraqTestServer::CloseAll() {
    for (int i = 0; i < ConnectionCount(); ++i) CloseConnection(i);
}

void DraqTestServer::StopAccepting() {
    std::promise<void> closed;
    // The wait below keeps the promise alive until this task has run; calling StopAccepting from a
    // frame handler would block the very thread that must run it. Accepted connections stay open.
    boost::asio::post(m_io, [this, &closed] {
        boost::system::error_code ignored;
        m_Acceptor.close(ignored);
        closed.set_value();
    });
    closed.get_future().wait();
}

int DraqTestServer::ConnectionCount() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<int>(m_Connections.size());
}

std::vector<ReceivedFrame> DraqTestServer::Frames() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Frames;
}

std::vector<std::chrono::steady_clock::time_point> DraqTestServer::AcceptTimes() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_AcceptTimes;
}

bool DraqTestServer::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition runs without m_Mutex, because the ones used here lock it themselves. A change
    // between check and sleep can go unnoticed, so a sleep is limited to 10 milliseconds before
    // the next check.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

// Counts connections accepted so far, closed ones included, so waiting for 2 after the first has
// dropped detects a reconnect.
bool DraqTestServer::WaitConnections(int count, std::chrono::milliseconds timeout) {
    return WaitFor([&] { return ConnectionCount() >= count; }, timeout);
}

bool DraqTestServer::WaitFrames(std::size_t count, std::chrono::milliseconds timeout) {
    return WaitFor([&] { return Frames().size() >= count; }, timeout);
}

}  // namespace testing_support
