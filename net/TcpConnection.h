#ifndef NET_TCPCONNECTION_H
#define NET_TCPCONNECTION_H

#include "traderapi/QuorlVextExport.h"

// The byte stream under a session: one socket, always either waiting to be
// readable or reading into a fixed receive buffer; outgoing bytes queued in
// a list of large send chunks with at most one write outstanding; any read
// or write error turned into one close and one HandleDisconnected.
//
// Everything here runs on the network thread.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <atomic>
#include <cstdint>
#include <vector>

#include "net/HandlerMemory.h"

class QUORL_EXPORT CTcpConnection {
public:
    CTcpConnection(boost::asio::io_context& io, unsigned int sendChunkSize, unsigned int receiveBufferSize);
    ~CTcpConnection();
    CTcpConnection(const CTcpConnection&) = delete;
    CTcpConnection& operator=(const CTcpConnection&) = delete;

    // Called once when the connection has closed because of an error; the
    // reason is empty.
    virtual void HandleDisconnected(char const* reason) = 0;
    // Each batch of received bytes; a negative result stops reading.
    virtual int HandleInput(char const* bytes, unsigned int count) = 0;
    virtual void HandleHandshake() {}
    // After each completed write, with Unsent() already lowered.
    virtual void HandleWritten() {}

    // Starts reading; `self` keeps the connection alive while it is open.
    void HandleConnected(boost::shared_ptr<CTcpConnection> self);
    // Queues bytes and starts a write when none is outstanding. Always 0.
    int Send(char const* bytes, unsigned int count);
    // Closes from this side; calls no hook.
    void Disconnect();

    // What a session may hold unsent: requests on their way to the network
    // thread and bytes queued for the socket. One send chunk, but never less
    // than 64 frames of the largest size nor more than 1 GiB.
    static uint64_t UnsentLimit(unsigned int sendChunkSize);
    // Any thread: reserves room for bytes about to be queued; false, and
    // nothing reserved, when that would exceed the limit.
    bool ReserveUnsent(unsigned int bytes);
    // Gives back a reservation once its bytes are queued or dropped.
    void ReleaseUnsent(unsigned int bytes) { m_nUnsent.fetch_sub(bytes, std::memory_order_relaxed); }
    // Bytes queued and reserved, not yet written to the socket.
    uint64_t Unsent() const { return m_nUnsent.load(std::memory_order_relaxed); }

    boost::asio::ip::tcp::socket& Socket() { return m_socket; }
    bool IsClosed() const { return m_bClosed; }
    // False when a buffer could not be allocated: the connection must not be used.
    bool IsUsable() const { return m_pReceiveBuffer && !m_SendChunks.empty() && m_SendChunks[0]; }

    void HandleReadable(const boost::system::error_code& error, boost::shared_ptr<CTcpConnection> self);
    void HandleBoostInput(const boost::system::error_code& error, std::size_t transferred,
                          boost::shared_ptr<CTcpConnection> self);
    void HandleBoostOutput(const boost::system::error_code& error, std::size_t transferred,
                           boost::shared_ptr<CTcpConnection> self);

private:
    void StartRead(const boost::shared_ptr<CTcpConnection>& self);
    void StartWrite(const boost::shared_ptr<CTcpConnection>& self);
    void CloseOnError();

    boost::asio::ip::tcp::socket m_socket;
    char* m_pReceiveBuffer;
    std::vector<char*> m_SendChunks;
    unsigned int m_nWriteOffset;
    unsigned int m_nPending;
    unsigned int m_nReceiveBufferSize;
    unsigned int m_nSendChunkSize;
    boost::shared_ptr<CTcpConnection> m_pSelf;
    bool m_bClosed;
    const uint64_t m_nUnsentLimit;
    std::atomic<uint64_t> m_nUnsent;  // queued bytes and reservations
    CHandlerMemory m_ReadMemory;      // the outstanding read's state
    CHandlerMemory m_WriteMemory;     // the outstanding write's state
    char* m_pSpareChunk;              // one written-out send chunk kept for reuse
};

#endif
