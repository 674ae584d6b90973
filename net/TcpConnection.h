#ifndef NET_TCPCONNECTION_H
#define NET_TCPCONNECTION_H

#include "mirelquorl/QuorlVextExport.h"

// The byte stream under a session: one socket, always either waiting to be
// readable or reading into a fixed receive buffer; outgoing bytes queued in
// a list of large send chunks with at most one write outstanding; any read
// or write error turned into one close and one HandleDisconnected.
//
// Everything here runs on the network thread, except the direct write: a
// calling thread that finds the sending side idle (nothing queued, no write
// outstanding, no request posted and not yet run, no other caller writing)
// takes it and writes its frame on the socket itself. What the socket does
// not take, and any error, it hands to the network thread, which writes the
// rest before anything else. One atomic word arbitrates, and the network
// thread never waits on it:
//
//   caller:  CAS 0 -> CALLER, send(), then drop CALLER (and post a kick when
//            the network thread queued meanwhile or the rest is handed over)
//   network: NETWORK set while it has bytes queued, a write outstanding or
//            posted requests to run; its writes wait (no blocking: the
//            caller's kick restarts them) while CALLER is set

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
    // Network thread, for large writes: when nothing is queued or being
    // written, writes straight from `bytes` what the socket takes at once
    // and queues only the rest; otherwise as Send. Always 0.
    int SendNow(char const* bytes, unsigned int count);
    // Closes from this side; calls no hook.
    void Disconnect();

    // Any thread: takes the sending side for the calling thread when it is
    // idle. 1 taken; 0 busy (the request goes by the network thread); -1
    // closed.
    int EnterDirect();
    // The taker: writes the bytes, which stay untouched until the network
    // thread has written what the socket did not take, and gives the side
    // back. `self` keeps the connection alive for that hand-over.
    void WriteDirect(char const* bytes, unsigned int count, const boost::shared_ptr<CTcpConnection>& self);
    // The taker, having written nothing: gives the side back.
    void LeaveDirect(const boost::shared_ptr<CTcpConnection>& self);
    // Any thread, before posting a request to the network thread: until it
    // has run (DonePosted, network thread), callers queue behind it.
    void NotePosted() { m_nSendState.fetch_add(kPostedOne, std::memory_order_acq_rel); }
    void DonePosted();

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
    // Why the connection was lost ("peer closed", "read: Connection reset
    // by peer", ...), "" before; network thread.
    const char* LossText() const { return m_szLoss; }
    // False when a buffer could not be allocated: the connection must not be used.
    bool IsUsable() const { return m_pReceiveBuffer != nullptr; }

    void HandleReadable(const boost::system::error_code& error, boost::shared_ptr<CTcpConnection> self);
    void HandleBoostInput(const boost::system::error_code& error, std::size_t transferred,
                          boost::shared_ptr<CTcpConnection> self);
    void HandleBoostOutput(const boost::system::error_code& error, std::size_t transferred,
                           boost::shared_ptr<CTcpConnection> self);
    void HandleKick(boost::shared_ptr<CTcpConnection> self);

private:
    // The sending side's state word.
    enum : uint32_t {
        kCaller = 1,    // a calling thread is writing on the socket
        kNetwork = 2,   // the network thread has bytes queued, a write outstanding or requests to run
        kClosed = 4,    // closed: nothing more is written
        kPostedOne = 8  // above the flags: requests posted and not yet run
    };

    void StartRead(const boost::shared_ptr<CTcpConnection>& self);
    void StartWrite(const boost::shared_ptr<CTcpConnection>& self);
    // Appends a send chunk (the spare one, or a new one); on failure closes
    // the connection and returns false.
    bool TakeChunk();
    // Writes what comes next: a caller's hand-over, then the queue; or,
    // with nothing to write, gives the sending side up.
    void StartNextWrite(const boost::shared_ptr<CTcpConnection>& self);
    void ReleaseIfIdle();
    // Any thread: wakes the network thread to write what waits.
    void Kick(const boost::shared_ptr<CTcpConnection>& self);
    void CloseOnError();
    // Logs a loss and keeps its text for LossText.
    void NoteLoss(const char* where, const boost::system::error_code& error);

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
    std::atomic<uint32_t> m_nSendState;
    int m_nSocket;                    // the descriptor, for callers' writes
    bool m_bWriting;                  // a write is outstanding
    bool m_bWritingHandOver;          // ... and it is a caller's hand-over
    char const* m_pHandOver;          // what a caller's write left, to go first
    unsigned int m_nHandOver;
    CSharedHandlerMemory m_KickMemory;  // the one kick in flight
    char m_szLoss[96];
};

#endif
