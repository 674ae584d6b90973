#ifndef TESTS_SUPPORT_DRAQTESTSERVER_H
#define TESTS_SUPPORT_DRAQTESTSERVER_H

// A real DRAQ peer on 127.0.0.1 for tests: accepts connections on an
// ephemeral port, cuts the received stream into frames, records them, and
// sends whatever a test scripts, on a thread of its own.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "API/APIPackage.h"

namespace testing_support {

using Bytes = std::vector<char>;

struct ReceivedFrame {
    int connection;            // index in accept order
    Bytes package;             // the frame without its length prefix
    unsigned short serviceNo;  // parsed head
    int requestID;
    unsigned int endFlag;
    std::chrono::steady_clock::time_point at;
};

// A whole frame (length prefix and API package) built with the library's
// own package code; fill appends the body.
Bytes Frame(unsigned short serviceNo, unsigned int requestID, unsigned int endFlag,
            const std::function<void(CAPIPackage&)>& fill = nullptr);
// A frame holding exactly these package bytes.
Bytes RawFrame(const Bytes& package);

class DraqTestServer {
public:
    DraqTestServer();
    ~DraqTestServer();

    unsigned short Port() const { return m_nPort; }
    std::string Address() const;  // "127.0.0.1:port"
    std::string Front() const;    // with the six-character scheme prefix

    // Called on the server thread for each frame received; may Send.
    void OnFrame(std::function<void(const ReceivedFrame&)> handler);

    void Send(int connection, const Bytes& bytes);
    void SendToLatest(const Bytes& bytes);
    void CloseConnection(int connection);
    void CloseAll();
    // Closes the listening socket: later connection attempts are refused.
    void StopAccepting();

    int ConnectionCount();
    std::vector<ReceivedFrame> Frames();
    std::vector<std::chrono::steady_clock::time_point> AcceptTimes();
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
    bool WaitConnections(int count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    bool WaitFrames(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

private:
    struct Connection;
    void Accept();
    void Read(const std::shared_ptr<Connection>& c);
    void Cut(const std::shared_ptr<Connection>& c);

    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_Acceptor;
    unsigned short m_nPort;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<std::shared_ptr<Connection>> m_Connections;
    std::vector<ReceivedFrame> m_Frames;
    std::vector<std::chrono::steady_clock::time_point> m_AcceptTimes;
    std::function<void(const ReceivedFrame&)> m_Handler;
    std::thread m_Thread;
};

}  // namespace testing_support

#endif
