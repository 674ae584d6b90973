#include "net/TcpConnection.h"

#include "net/Log.h"

#include <boost/asio/error.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/post.hpp>
#include <boost/bind/bind.hpp>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using boost::placeholders::_1;
using boost::placeholders::_2;

// Why the socket gave the session up, for the log and the session state.
void CTcpConnection::NoteLoss(const char* where, const boost::system::error_code& error) {
    if (error == boost::asio::error::eof)
        snprintf(m_szLoss, sizeof m_szLoss, "peer closed");
    else
        snprintf(m_szLoss, sizeof m_szLoss, "%s: %s", where, error.message().c_str());
    QUORL_LOG(QUORL_LOG_INFO, "session closed: %s", m_szLoss);
}

CTcpConnection::CTcpConnection(boost::asio::io_context& io, unsigned int sendChunkSize, unsigned int receiveBufferSize)
    : m_socket(io),
      m_pReceiveBuffer(static_cast<char*>(malloc(receiveBufferSize ? receiveBufferSize : 1))),
      m_nWriteOffset(0),
      m_nPending(0),
      m_nReceiveBufferSize(receiveBufferSize ? receiveBufferSize : 1),
      m_nSendChunkSize(sendChunkSize ? sendChunkSize : 1),
      m_bClosed(false),
      m_nUnsentLimit(UnsentLimit(sendChunkSize)),
      m_nUnsent(0),
      m_pSpareChunk(nullptr),
      // The network thread holds the sending side until the connection has started.
      m_nSendState(kNetwork),
      m_nSocket(-1),
      m_bWriting(false),
      m_bWritingHandOver(false),
      m_pHandOver(nullptr),
      m_nHandOver(0) {
    // The first send chunk is taken when bytes are first queued: a session
    // whose callers write their own requests may never need one.
    m_SendChunks.reserve(2);
    m_szLoss[0] = '\0';
}

uint64_t CTcpConnection::UnsentLimit(unsigned int sendChunkSize) {
    const uint64_t floor = 64 * 8192, ceiling = uint64_t(1) << 30;
    return sendChunkSize < floor ? floor : sendChunkSize > ceiling ? ceiling : sendChunkSize;
}

bool CTcpConnection::ReserveUnsent(unsigned int bytes) {
    const uint64_t held = m_nUnsent.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    if (held <= m_nUnsentLimit) return true;
    m_nUnsent.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
}

CTcpConnection::~CTcpConnection() {
    free(m_pReceiveBuffer);
    for (char* chunk : m_SendChunks) free(chunk);
    free(m_pSpareChunk);
}

void CTcpConnection::HandleConnected(boost::shared_ptr<CTcpConnection> self) {
    m_pSelf = self;
    // Reads are made by hand once the socket is readable; they must not block.
    boost::system::error_code error;
    m_socket.non_blocking(true, error);
    if (error) {
        NoteLoss("non-blocking mode", error);
        CloseOnError();
        return;
    }
    m_nSocket = m_socket.native_handle();
    StartRead(m_pSelf);
    // Callers may write from now on (the release publishes the descriptor).
    ReleaseIfIdle();
}

// After a read that left the socket empty, wait for the next bytes instead of
// trying a read that would only return EAGAIN; after a read that filled the
// buffer, more may be waiting, so read at once.
void CTcpConnection::StartRead(const boost::shared_ptr<CTcpConnection>& self) {
    m_socket.async_wait(boost::asio::ip::tcp::socket::wait_read,
                        WithMemory(m_ReadMemory, boost::bind(&CTcpConnection::HandleReadable, this, _1, self)));
}

void CTcpConnection::HandleReadable(const boost::system::error_code& error, boost::shared_ptr<CTcpConnection> self) {
    if (m_bClosed) return;
    if (error) {
        if (error == boost::asio::error::operation_aborted) return;
        NoteLoss("wait", error);
        CloseOnError();
        return;
    }
    boost::system::error_code readError;
    const std::size_t n = m_socket.read_some(boost::asio::buffer(m_pReceiveBuffer, m_nReceiveBufferSize), readError);
    if (readError == boost::asio::error::would_block || readError == boost::asio::error::try_again) {
        StartRead(self);
        return;
    }
    HandleBoostInput(readError, n, self);
}

void CTcpConnection::HandleBoostInput(const boost::system::error_code& error, std::size_t transferred,
                                      boost::shared_ptr<CTcpConnection> self) {
    if (m_bClosed) return;
    if (error) {
        if (error == boost::asio::error::operation_aborted) return;
        NoteLoss("read", error);
        CloseOnError();
        return;
    }
    if (HandleInput(m_pReceiveBuffer, static_cast<unsigned int>(transferred)) < 0) return;
    if (m_bClosed) return;
    if (transferred < m_nReceiveBufferSize)
        StartRead(self);
    else
        m_socket.async_read_some(boost::asio::buffer(m_pReceiveBuffer, m_nReceiveBufferSize),
                                 WithMemory(m_ReadMemory, boost::bind(&CTcpConnection::HandleBoostInput, this, _1, _2, self)));
}

int CTcpConnection::Send(char const* bytes, unsigned int count) {
    if (m_bClosed || !bytes || count == 0) return 0;
    // Hold the sending side: no caller starts a write from now on. One that
    // is writing already will kick the network thread when it is done.
    uint32_t state = m_nSendState.load(std::memory_order_acquire);
    if (!(state & kNetwork)) state = m_nSendState.fetch_or(kNetwork, std::memory_order_acq_rel);
    while (count > 0) {
        if (m_SendChunks.empty() && !TakeChunk()) return 0;
        const unsigned int firstRoom = m_nSendChunkSize - m_nWriteOffset;
        unsigned int position =
            m_nPending < firstRoom ? m_nWriteOffset + m_nPending : (m_nPending - firstRoom) % m_nSendChunkSize;
        if (position == 0 && m_nPending != 0 && !TakeChunk()) return 0;
        const unsigned int room = m_nSendChunkSize - position;
        const unsigned int n = count < room ? count : room;
        memcpy(m_SendChunks.back() + position, bytes, n);
        m_nPending += n;
        m_nUnsent.fetch_add(n, std::memory_order_relaxed);
        bytes += n;
        count -= n;
    }
    if (!m_bWriting && !(state & kCaller)) StartNextWrite(m_pSelf);
    return 0;
}

int CTcpConnection::SendNow(char const* bytes, unsigned int count) {
    if (m_bClosed || !bytes || count == 0) return 0;
    // The side is taken only when it is idle: nothing queued, written,
    // handed over or posted. Held as a caller's, it keeps callers' direct
    // writes out; what the socket leaves is queued and goes once the side is
    // given back (leaving kicks this thread).
    if (!m_pSelf || EnterDirect() != 1) return Send(bytes, count);
    const boost::shared_ptr<CTcpConnection> self = m_pSelf;
    ssize_t n;
    do {
        n = ::send(m_nSocket, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    const unsigned int written = n > 0 ? static_cast<unsigned int>(n) : 0;
    // A failed write leaves everything queued: the network write meets the
    // error and closes.
    if (written < count) Send(bytes + written, count - written);
    LeaveDirect(self);
    return 0;
}

bool CTcpConnection::TakeChunk() {
    // A chunk written out earlier serves again before a new one is taken.
    char* chunk = m_pSpareChunk ? m_pSpareChunk : static_cast<char*>(malloc(m_nSendChunkSize));
    m_pSpareChunk = nullptr;
    if (!chunk) {
        // Without room the stream cannot stay whole: give the session up.
        QUORL_LOG(QUORL_LOG_ERROR, "session closed: no memory for a send chunk");
        snprintf(m_szLoss, sizeof m_szLoss, "no memory for a send chunk");
        CloseOnError();
        return false;
    }
    m_SendChunks.push_back(chunk);
    return true;
}

void CTcpConnection::StartWrite(const boost::shared_ptr<CTcpConnection>& self) {
    const unsigned int room = m_nSendChunkSize - m_nWriteOffset;
    const unsigned int n = m_nPending < room ? m_nPending : room;
    m_bWriting = true;
    boost::asio::async_write(m_socket, boost::asio::buffer(m_SendChunks.front() + m_nWriteOffset, n),
                             WithMemory(m_WriteMemory, boost::bind(&CTcpConnection::HandleBoostOutput, this, _1, _2, self)));
}

void CTcpConnection::StartNextWrite(const boost::shared_ptr<CTcpConnection>& self) {
    if (m_nHandOver > 0) {
        m_bWriting = true;
        m_bWritingHandOver = true;
        boost::asio::async_write(
            m_socket, boost::asio::buffer(m_pHandOver, m_nHandOver),
            WithMemory(m_WriteMemory, boost::bind(&CTcpConnection::HandleBoostOutput, this, _1, _2, self)));
    } else if (m_nPending > 0) {
        StartWrite(self);
    } else {
        ReleaseIfIdle();
    }
}

// Gives the sending side back to callers once nothing is queued, written or
// posted.
// The state is read first: while a caller holds the side it may hand bytes
// over at any moment, so nothing is given up then (its leaving kicks this
// thread, which looks again).
void CTcpConnection::ReleaseIfIdle() {
    uint32_t state = m_nSendState.load(std::memory_order_acquire);
    for (;;) {
        if (!(state & kNetwork) || (state & kCaller) || state >= kPostedOne) return;
        if (m_bWriting || m_nPending > 0 || m_nHandOver > 0) return;
        if (m_nSendState.compare_exchange_weak(state, state & ~uint32_t(kNetwork), std::memory_order_acq_rel,
                                               std::memory_order_acquire))
            return;
    }
}

void CTcpConnection::DonePosted() {
    m_nSendState.fetch_sub(kPostedOne, std::memory_order_acq_rel);
    ReleaseIfIdle();
}

int CTcpConnection::EnterDirect() {
    uint32_t state = 0;
    if (m_nSendState.compare_exchange_strong(state, kCaller, std::memory_order_acquire, std::memory_order_relaxed))
        return 1;
    return (state & kClosed) ? -1 : 0;
}

void CTcpConnection::WriteDirect(char const* bytes, unsigned int count, const boost::shared_ptr<CTcpConnection>& self) {
    ssize_t n;
    do {
        n = ::send(m_nSocket, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    const unsigned int written = n > 0 ? static_cast<unsigned int>(n) : 0;
    if (written == count) {
        LeaveDirect(self);
        return;
    }
    // The socket's buffer is full, or the write failed: the network thread
    // writes the rest (and meets the error, if any, and closes).
    m_pHandOver = bytes + written;
    m_nHandOver = count - written;
    m_nUnsent.fetch_add(m_nHandOver, std::memory_order_relaxed);
    uint32_t state = m_nSendState.load(std::memory_order_relaxed);
    while (!m_nSendState.compare_exchange_weak(state, (state | kNetwork) & ~uint32_t(kCaller),
                                               std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
    if (!(state & kClosed)) Kick(self);
}

void CTcpConnection::LeaveDirect(const boost::shared_ptr<CTcpConnection>& self) {
    uint32_t state = m_nSendState.load(std::memory_order_relaxed);
    while (!m_nSendState.compare_exchange_weak(state, state & ~uint32_t(kCaller), std::memory_order_acq_rel,
                                               std::memory_order_relaxed)) {
    }
    // The network thread queued while this caller wrote: its write waits.
    if ((state & kNetwork) && !(state & kClosed)) Kick(self);
}

void CTcpConnection::Kick(const boost::shared_ptr<CTcpConnection>& self) {
    boost::asio::post(m_socket.get_executor(),
                      WithMemory(m_KickMemory, boost::bind(&CTcpConnection::HandleKick, this, self)));
}

void CTcpConnection::HandleKick(boost::shared_ptr<CTcpConnection> self) {
    if (m_bClosed) return;
    // A kick posted late may find another caller holding the side: that
    // caller kicks again when it leaves.
    if (!m_bWriting && !(m_nSendState.load(std::memory_order_acquire) & kCaller)) StartNextWrite(self);
}

void CTcpConnection::HandleBoostOutput(const boost::system::error_code& error, std::size_t transferred,
                                       boost::shared_ptr<CTcpConnection> self) {
    if (m_bClosed) return;
    if (error) {
        if (error == boost::asio::error::operation_aborted) return;
        NoteLoss("write", error);
        CloseOnError();
        return;
    }
    m_bWriting = false;
    m_nUnsent.fetch_sub(transferred, std::memory_order_relaxed);
    if (m_bWritingHandOver) {
        m_bWritingHandOver = false;
        m_pHandOver = nullptr;
        m_nHandOver = 0;
    } else {
        m_nPending -= static_cast<unsigned int>(transferred);
        m_nWriteOffset += static_cast<unsigned int>(transferred);
        if (m_nPending == 0) {
            m_nWriteOffset = 0;
        } else if (m_nWriteOffset == m_nSendChunkSize) {
            if (m_pSpareChunk)
                free(m_SendChunks.front());
            else
                m_pSpareChunk = m_SendChunks.front();
            m_SendChunks.erase(m_SendChunks.begin());
            m_nWriteOffset = 0;
        }
    }
    // A caller that began writing before this thread queued still holds the
    // socket: its kick restarts the writes.
    if (!(m_nSendState.load(std::memory_order_acquire) & kCaller)) StartNextWrite(self);
    HandleWritten();
}

void CTcpConnection::Disconnect() {
    m_bClosed = true;
    const uint32_t state = m_nSendState.fetch_or(kClosed, std::memory_order_acq_rel);
    boost::system::error_code ignored;
    if (state & kCaller) {
        // A caller is writing on the descriptor: end the connection but keep
        // the descriptor until the object goes, so that it cannot be reused
        // under the caller's write.
        m_socket.cancel(ignored);
        ::shutdown(m_nSocket, SHUT_RDWR);
    } else {
        m_socket.close(ignored);
    }
    m_pSelf.reset();
}

void CTcpConnection::CloseOnError() {
    // The last reference may be the one cleared here: keep the object until
    // the hook has returned.
    boost::shared_ptr<CTcpConnection> keep = m_pSelf;
    Disconnect();
    HandleDisconnected("");
}
