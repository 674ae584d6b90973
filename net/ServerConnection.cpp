/*
 * Carries the packages of one session between the socket and the service. Received bytes go
 * through HandleInput, which cuts them into frames, to HandleMessage and on to HandlePackage. A
 * sender calls BeginPackage, fills the package and passes it to SendPackage, which has SendMessage
 * put the length in front. The thread-local t_Direct decides which buffer and write path a sender
 * gets, so the same senders serve the network thread and a calling thread. A session keeps itself
 * alive through m_pSelf from HandleConnected until HandleDisconnected, which also reports the loss
 * to the service and the connector.
 */
#include "net/ServerConnection.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/bind/bind.hpp>
#include <cstdlib>
#include <cstring>

#include "bml/BMLWire.h"
#include "decode/PackageDecoder.h"
#include "net/Log.h"
#include "net/FrameStream.h"
#include "net/ServerConnector.h"
#include "net/ServerServiceImpl.h"

using boost::placeholders::_1;

namespace {
// Plainly tells these three by address, not by text: a close must pass the arrays themselves,
// since a copy would be logged word for word.
const char kReasonHeartbeat[] = "Disconnect because of heartbeat timeout!";
const char kReasonTooLarge[] = "Disconnect because package is too large!";
const char kReasonBusiness[] = "Disconnect because of an error in business processing!";

// The session whose sending side this thread holds while it runs a sender
// itself, with the reference that keeps the session for a hand-over, and
// whether the sender has written.
struct DirectCall {
    CServerConnection* session;
    const boost::shared_ptr<CServerConnection>* self;
    bool written;
};
// One per thread, so the network thread keeps to its usual path in SendMessage even while a
// calling thread is inside a sender of the same session.
thread_local DirectCall t_Direct = {nullptr, nullptr, false};

// The reason of a close in the words of the log.
const char* Plainly(const char* reason) {
    if (reason == kReasonHeartbeat) return "heartbeat timeout";
    if (reason == kReasonTooLarge) return "oversized frame";
    if (reason == kReasonBusiness) return "malformed package";
    // Compared by text, because this reason's array belongs to another source file.
    if (reason && strcmp(reason, "Stoped") == 0) return "stopped by Release";
    return reason ? reason : "";
}

// One package sent or received: its numbers at debug, its fields at trace.
void LogPackage(const char* direction, const char* package, unsigned int length) {
    // Trace replaces the debug line instead of adding to it, and the package is decoded only at
    // that level.
    if (quorl::LogOn(QUORL_LOG_TRACE)) {
        const quorl_decode::DecodedPackage decoded = quorl_decode::Decode(package, length);
        QUORL_LOG(QUORL_LOG_TRACE, "%s %s", direction, quorl_decode::ToText(decoded).c_str());
        return;
    }
    CAPIPackage api;
    api.Init(package, length);
    const unsigned short service = api.GetServiceNo();
    const bool flow = service == 1 || service == 2;
    QUORL_LOG(QUORL_LOG_DEBUG, "%s %s (service %u, request %d, %s %u)", direction,
              quorl_decode::ServiceName(service, api.GetRequestID()).c_str(), service, api.GetRequestID(),
              flow ? "sequence" : "end", api.GetEndFlag());
}
}  // namespace

// An allocation may fail and leave a null buffer; IsReady reports that, and the connector asks it
// before using the socket. Without a connector there is no service either, hence the tests of
// m_pService below.
CServerConnection::CServerConnection(boost::asio::io_context& io, unsigned int sendChunkSize,
                                     unsigned int receiveBufferSize, unsigned short heartbeatPeriod,
                                     CServerConnector* connector)
    : CTcpConnection(io, sendChunkSize, receiveBufferSize),
      m_pAssembly(static_cast<char*>(malloc(quorl::FRAME_BUFFER_SIZE))),
      m_nAssembled(0),
      m_pSendBuffer(static_cast<char*>(malloc(quorl::FRAME_BUFFER_SIZE))),
      m_pDirectBuffer(static_cast<char*>(malloc(quorl::FRAME_BUFFER_SIZE))),
      m_io(io),
      m_Heartbeat(io, heartbeatPeriod),
      m_pConnector(connector),
      m_pService(connector ? connector->GetOwner() : nullptr) {}

CServerConnection::~CServerConnection() {
    free(m_pAssembly);
    free(m_pSendBuffer);
    free(m_pDirectBuffer);
}

// m_pSelf must be set before ArmHeartbeat, which does nothing without it, and both clocks are
// noted before the timer is armed so that its first deadline counts from now. The callback comes
// last, when the session is set up for requests made inside it.
void CServerConnection::HandleConnected(boost::shared_ptr<CServerConnection> self) {
    m_pSelf = self;
    m_ConnectedAt = boost::posix_time::microsec_clock::universal_time();
    // Requests written back to back must not wait for the peer's delayed ACK.
    boost::system::error_code ignored;
    Socket().set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    CTcpConnection::HandleConnected(self);
    m_Heartbeat.NoteInput();
    m_Heartbeat.NoteOutput();
    ArmHeartbeat();
    if (m_pService) m_pService->Link().NoteConnected();
    // One read of the callback: it may be cleared by another thread meanwhile.
    if (CServerService::Spi* spi = m_pService ? m_pService->GetSpi() : nullptr) spi->OnConnected();
}

// The pending wait holds its own copy of m_pSelf, so the session cannot be freed under the timer.
// Once HandleDisconnected has emptied m_pSelf, nothing is armed again.
void CServerConnection::ArmHeartbeat() {
    if (!m_pSelf) return;
    m_Heartbeat.Arm(boost::bind(&CServerConnection::HandleHeartbeatTimeout, this, _1, m_pSelf));
}

// Bytes count as input even when they do not complete a package. The result is 0 to go on and -1
// in every other case.
int CServerConnection::HandleInput(char const* bytes, unsigned int count) {
    m_Heartbeat.NoteInput();
    const quorl::FrameResult result = quorl::CutFrames(
        m_pAssembly, m_nAssembled, bytes, count, [this](const char* package, unsigned int length) {
            if (HandleMessage(package, length) < 0) return -1;
            return IsClosed() ? 1 : 0;  // a callback may have closed the session
        });
    // The lambda asks for a stop only when the session is already closed, so just the other two
    // failures close it here.
    switch (result) {
        case quorl::FRAMES_DONE: return 0;
        case quorl::FRAMES_STOPPED: return -1;
        case quorl::FRAMES_TOO_LARGE: Disconnect(kReasonTooLarge); return -1;
        case quorl::FRAMES_REJECTED: Disconnect(kReasonBusiness); return -1;
    }
    return -1;
}

int CServerConnection::HandleMessage(char const* package, unsigned int length) {
    if (quorl::LogOn(QUORL_LOG_DEBUG)) LogPackage("received", package, length);
    CAPIPackage api;
    api.Init(package, length);
    return HandlePackage(api);
}

// Compares with this session and not merely with null: a thread writing for one session must still
// take the usual path for another.
bool CServerConnection::IsDirect() const { return t_Direct.session == this; }

// Only the address of the caller's pointer is kept, so that pointer must stay alive until
// EndDirect.
void CServerConnection::BeginDirect(const boost::shared_ptr<CServerConnection>& self) {
    t_Direct = DirectCall{this, &self, false};
}

// The flag is read before the state is cleared. The sending side is given back here only when the
// sender wrote nothing; after a write that is no longer this method's task.
void CServerConnection::EndDirect(const boost::shared_ptr<CServerConnection>& self) {
    const bool written = t_Direct.written;
    t_Direct = DirectCall{nullptr, nullptr, false};
    if (!written) LeaveDirect(self);
}

// The package starts 4 bytes into the buffer, so SendMessage can put the length in front without
// moving it. After a nonzero result there is no package to fill or send.
int CServerConnection::BeginPackage(CAPIPackage& package, unsigned short serviceNo, unsigned int requestID) {
    // A calling thread holding the sending side builds in its own buffer; the
    // closed flag is the network thread's, and holding the side means open.
    if (IsDirect()) return package.Init(serviceNo, requestID, 0, m_pDirectBuffer + 4, quorl::FRAME_PACKAGE_MAX);
    if (IsClosed() || !m_pSendBuffer) return -1;
    return package.Init(serviceNo, requestID, 0, m_pSendBuffer + 4, quorl::FRAME_PACKAGE_MAX);
}

int CServerConnection::SendPackage(CAPIPackage& package) {
    if (quorl::LogOn(QUORL_LOG_DEBUG)) LogPackage("sent", package.GetBuffer(), package.GetLength());
    SendMessage(package.GetBuffer(), package.GetLength());
    m_Heartbeat.NoteOutput();
    return 0;
}

// The length prefix does not count itself: a package of 100 bytes goes out as 104, with 100 in the
// prefix. A package not built in the buffer is moved there first, by memmove because the two may
// overlap.
int CServerConnection::SendMessage(char const* package, unsigned int length) {
    if (IsDirect()) {
        if (t_Direct.written || length > quorl::FRAME_PACKAGE_MAX) return 0;
        if (package != m_pDirectBuffer + 4) memmove(m_pDirectBuffer + 4, package, length);
        bml::Put32(m_pDirectBuffer, length);
        // Set before the write, so that EndDirect leaves the sending side alone even if
        // WriteDirect throws.
        t_Direct.written = true;
        WriteDirect(m_pDirectBuffer, length + 4, *t_Direct.self);
        return 0;
    }
    if (!m_pSendBuffer || length > quorl::FRAME_PACKAGE_MAX) return 0;
    if (package != m_pSendBuffer + 4) memmove(m_pSendBuffer + 4, package, length);
    bml::Put32(m_pSendBuffer, length);
    Send(m_pSendBuffer, length + 4);
    return 0;
}

// A heartbeat is a package of service 0 and request 0 without fields. Going through SendPackage,
// it also restarts the clock that asked for it.
int CServerConnection::SendHeartbeatMessage() {
    CAPIPackage package;
    if (BeginPackage(package, 0, 0) == 0) SendPackage(package);
    return 0;
}

// With the service's period of 120 seconds, a heartbeat is due 60 seconds after the last sending
// and the close 120 seconds after the last input. Every path that keeps the session open must
// reach ArmHeartbeat at the end, or the checks stop.
void CServerConnection::HandleHeartbeatTimeout(const boost::system::error_code& error,
                                               boost::shared_ptr<CServerConnection> self) {
    if (IsClosed() || error == boost::asio::error::operation_aborted) return;
    switch (m_Heartbeat.Check()) {
        case CHeartbeatTimers::SILENT: {
            // Input waiting to be read is no silence: its read is queued.
            boost::system::error_code ignored;
            // On an error available() gives 0, so a broken socket is dropped like a silent one.
            if (Socket().available(ignored) > 0) {
                m_Heartbeat.NoteInput();
                break;
            }
            Disconnect(kReasonHeartbeat);
            return;
        }
        case CHeartbeatTimers::QUIET:
            SendHeartbeatMessage();
            break;
        case CHeartbeatTimers::NOTHING_DUE:
            break;
    }
    ArmHeartbeat();
}

// The connection is closed before HandleDisconnected runs, so a Disconnect made from the callback
// returns at the first test and the loss is reported once.
void CServerConnection::Disconnect(char const* reason) {
    if (IsClosed()) return;
    QUORL_LOG(QUORL_LOG_INFO, "session closed: %s", Plainly(reason));
    CTcpConnection::Disconnect();
    HandleDisconnected(reason);
}

void CServerConnection::HandleDisconnected(char const* reason) {
    m_Heartbeat.Cancel();
    // This call may hold the last reference: keep the session until it returns.
    boost::shared_ptr<CServerConnection> keep;
    keep.swap(m_pSelf);
    // While the connector is being destroyed the callback hears nothing and no new attempt is
    // started.
    if (!m_pConnector || m_pConnector->IsStopping()) return;
    if (m_pService) m_pService->Link().NoteDisconnected(reason && *reason ? Plainly(reason) : LossText());
    // The application hears of the loss before the connector starts over. During the callback the
    // connector still names this session as the current one.
    if (CServerService::Spi* spi = m_pService ? m_pService->GetSpi() : nullptr) spi->OnDisconnected();
    m_pConnector->OnDisconnected(this);
}
