#include "net/TcpConnection.h"

#include "net/Log.h"

#include <boost/asio/error.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/bind/bind.hpp>
#include <cstdlib>
#include <cstring>
#include <string>

using boost::placeholders::_1;
using boost::placeholders::_2;

namespace {
// Why the socket gave the session up, for the log.
void LogLoss(const char* where, const boost::system::error_code& error) {
    QUORL_LOG(QUORL_LOG_INFO, "session closed: %s",
              error == boost::asio::error::eof ? "peer closed" : (std::string(where) + ": " + error.message()).c_str());
}
}  // namespace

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
      m_pSpareChunk(nullptr) {
    m_SendChunks.push_back(static_cast<char*>(malloc(m_nSendChunkSize)));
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
        LogLoss("non-blocking mode", error);
        CloseOnError();
        return;
    }
    StartRead(m_pSelf);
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
        LogLoss("wait", error);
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
        LogLoss("read", error);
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
    const unsigned int queued = count;
    while (count > 0) {
        const unsigned int firstRoom = m_nSendChunkSize - m_nWriteOffset;
        unsigned int position =
            m_nPending < firstRoom ? m_nWriteOffset + m_nPending : (m_nPending - firstRoom) % m_nSendChunkSize;
        if (position == 0 && m_nPending != 0) {
            // A chunk written out earlier serves again before a new one is taken.
            char* chunk = m_pSpareChunk ? m_pSpareChunk : static_cast<char*>(malloc(m_nSendChunkSize));
            m_pSpareChunk = nullptr;
            if (!chunk) {
                // Without room the stream cannot stay whole: give the session up.
                QUORL_LOG(QUORL_LOG_ERROR, "session closed: no memory for a send chunk");
                CloseOnError();
                return 0;
            }
            m_SendChunks.push_back(chunk);
        }
        const unsigned int room = m_nSendChunkSize - position;
        const unsigned int n = count < room ? count : room;
        memcpy(m_SendChunks.back() + position, bytes, n);
        m_nPending += n;
        m_nUnsent.fetch_add(n, std::memory_order_relaxed);
        bytes += n;
        count -= n;
    }
    if (m_nPending == queued) StartWrite(m_pSelf);
    return 0;
}

void CTcpConnection::StartWrite(const boost::shared_ptr<CTcpConnection>& self) {
    const unsigned int room = m_nSendChunkSize - m_nWriteOffset;
    const unsigned int n = m_nPending < room ? m_nPending : room;
    boost::asio::async_write(m_socket, boost::asio::buffer(m_SendChunks.front() + m_nWriteOffset, n),
                             WithMemory(m_WriteMemory, boost::bind(&CTcpConnection::HandleBoostOutput, this, _1, _2, self)));
}

void CTcpConnection::HandleBoostOutput(const boost::system::error_code& error, std::size_t transferred,
                                       boost::shared_ptr<CTcpConnection> self) {
    if (m_bClosed) return;
    if (error) {
        if (error == boost::asio::error::operation_aborted) return;
        LogLoss("write", error);
        CloseOnError();
        return;
    }
    m_nPending -= static_cast<unsigned int>(transferred);
    m_nUnsent.fetch_sub(transferred, std::memory_order_relaxed);
    m_nWriteOffset += static_cast<unsigned int>(transferred);
    if (m_nPending == 0) {
        m_nWriteOffset = 0;
    } else {
        if (m_nWriteOffset == m_nSendChunkSize) {
            if (m_pSpareChunk)
                free(m_SendChunks.front());
            else
                m_pSpareChunk = m_SendChunks.front();
            m_SendChunks.erase(m_SendChunks.begin());
            m_nWriteOffset = 0;
        }
        StartWrite(self);
    }
    HandleWritten();
}

void CTcpConnection::Disconnect() {
    m_bClosed = true;
    boost::system::error_code ignored;
    m_socket.close(ignored);
    m_pSelf.reset();
}

void CTcpConnection::CloseOnError() {
    // The last reference may be the one cleared here: keep the object until
    // the hook has returned.
    boost::shared_ptr<CTcpConnection> keep = m_pSelf;
    Disconnect();
    HandleDisconnected("");
}
