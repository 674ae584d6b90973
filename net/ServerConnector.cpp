/*
 * Works through a list of fronts until a TCP connection stands. AsyncConnect creates a session and
 * hands it to ConnectCurrentFront, which goes straight to the connect for a numeric address and
 * through the resolver for a name. HandleConnected then either publishes the session as the
 * current one or notes the failure and sets the timer, whose handler moves to the next front. A
 * lost session comes back through OnDisconnected to the first front. The handlers share the front
 * index without a lock, since they run on one thread; the current session is reached only under
 * its mutex.
 */
#include "net/ServerConnector.h"

#include <boost/asio/connect.hpp>
#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/Log.h"
#include "net/ServerConnection.h"
#include "net/ServerServiceImpl.h"

using boost::placeholders::_1;
using boost::placeholders::_2;

namespace {
const char kReasonStopped[] = "Stoped";
}

// m_LastFailures is sized from the member m_Fronts, not from the moved-from parameter. That relies
// on m_Fronts being declared first in the class.
CServerConnector::CServerConnector(boost::asio::io_context& io, std::vector<std::string> fronts,
                                   unsigned int sendChunkSize, unsigned int receiveBufferSize,
                                   unsigned short heartbeatPeriod, CServerService* owner)
    : m_io(io),
      m_nSendChunkSize(sendChunkSize),
      m_nReceiveBufferSize(receiveBufferSize),
      m_nHeartbeat(heartbeatPeriod),
      m_Fronts(std::move(fronts)),
      m_LastFailures(m_Fronts.size()),
      m_nCurrentFront(0),
      m_pOwner(owner),
      m_bStopping(false),
      m_ReconnectTimer(io),
      m_Resolver(io) {}

CServerConnector::~CServerConnector() {
    // Set first, so that IsStopping() already answers true while Disconnect runs.
    m_bStopping = true;
    boost::shared_ptr<CServerConnection> session = GetCurrentSession();
    if (session) session->Disconnect(kReasonStopped);
    boost::system::error_code ignored;
    m_ReconnectTimer.cancel(ignored);
    m_Resolver.cancel();
    SetCurrentSession(boost::shared_ptr<CServerConnection>());
}

bool CServerConnector::SplitFront(const std::string& front, std::string& host, std::string& port) {
    // An IPv6 address is written in brackets, "[::1]:port"; anything else
    // is split at its first colon.
    std::string::size_type colon = front.find(':');
    std::string::size_type hostBegin = 0, hostEnd = colon;
    if (!front.empty() && front[0] == '[') {
        const std::string::size_type close = front.find(']');
        // For "[::1]:80" the bracket closes at 4, so the host is the three characters from 1 and
        // the colon is at 5. "[]:80" fails because close is 1.
        if (close == std::string::npos || close < 2 || close + 1 >= front.size() || front[close + 1] != ':') return false;
        hostBegin = 1;
        hostEnd = close;
        colon = close + 1;
    }
    // No host is not HOST:PORT: resolved, it named this machine.
    if (colon == std::string::npos || hostEnd == hostBegin || hostEnd - hostBegin >= 128) return false;
    // The host is written before the port is checked, so after a false return it may already have
    // changed.
    host.assign(front, hostBegin, hostEnd - hostBegin);
    // Decimal digits alone, 1 to 65535: a port read only up to a stray
    // character ("1700l"), or cut to 16 bits, would name another one.
    const std::string digits = front.substr(colon + 1);
    // Five digits at most also keep atol within range. "00080" passes and comes out as "80";
    // "000080" is refused.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    const long value = atol(digits.c_str());
    if (value < 1 || value > 65535) return false;
    port = std::to_string(value);
    return true;
}

const char* CServerConnector::AddressOfFront(const char* text) {
    if (strncmp(text, "tcp://", 6) != 0)
        QUORL_LOG(QUORL_LOG_WARNING, "front \"%.200s\" does not begin with tcp://; its first six characters are skipped",
                  text);
    return strnlen(text, 6) < 6 ? "" : text + 6;
}

void CServerConnector::NoteFailure(const char* reason) {
    const std::string& front = m_Fronts[m_nCurrentFront];
    QUORL_LOG(QUORL_LOG_INFO, "front %s: %s", front.c_str(), reason);
    std::string& last = m_LastFailures[m_nCurrentFront];
    // Compared per front: two fronts failing in turn for different reasons warn once each, not at
    // every change of front.
    if (last == reason) return;
    QUORL_LOG(QUORL_LOG_WARNING, "front %s: cannot connect: %s%s", front.c_str(), reason,
              last.empty() ? "" : " (the reason changed)");
    last = reason;
}

int CServerConnector::AsyncConnect() {
    // The other methods index m_Fronts unchecked and rely on this test.
    if (m_Fronts.empty()) return -1;
    m_nCurrentFront = 0;
    // Until HandleConnected publishes it, the session is kept alive only by the handlers that
    // carry this pointer.
    boost::shared_ptr<CServerConnection> session = boost::make_shared<CServerConnection>(
        m_io, m_nSendChunkSize, m_nReceiveBufferSize, m_nHeartbeat, this);
    ConnectCurrentFront(session);
    return 0;
}

void CServerConnector::ConnectCurrentFront(const boost::shared_ptr<CServerConnection>& session) {
    std::string host, port;
    QUORL_LOG(QUORL_LOG_INFO, "connecting to front %s", m_Fronts[m_nCurrentFront].c_str());
    // Counted before the front is examined, so a malformed one counts as an attempt too.
    if (m_pOwner) m_pOwner->Link().NoteAttempt(m_Fronts[m_nCurrentFront]);
    if (!session->IsReady() || !SplitFront(m_Fronts[m_nCurrentFront], host, port)) {
        NoteFailure(session->IsReady() ? "not HOST:PORT" : "no memory for the session's buffers");
        // Even a front that fails at once waits for the timer; a list of nothing but malformed
        // fronts would otherwise be cycled without pause.
        ScheduleRetry(session);
        return;
    }
    // Shared by both paths below. async_connect tries the endpoints in order, so one attempt may
    // cover several addresses of a name.
    auto connect = [this, session](const boost::asio::ip::tcp::resolver::results_type& endpoints) {
        boost::asio::async_connect(
            session->Socket(), endpoints,
            [this, session](const boost::system::error_code& e, const boost::asio::ip::tcp::endpoint&) {
                HandleConnected(session, e);
            });
    };
    // A numeric address needs no resolver, nor the thread Asio keeps for one.
    boost::system::error_code numeric;
    const boost::asio::ip::address address = boost::asio::ip::make_address(host, numeric);
    if (!numeric) {
        // The cast loses nothing: SplitFront lets through only 1 to 65535.
        const boost::asio::ip::tcp::endpoint endpoint(address, static_cast<unsigned short>(atoi(port.c_str())));
        connect(boost::asio::ip::tcp::resolver::results_type::create(endpoint, host, port));
        return;
    }
    // The name is resolved off the network thread, which goes on meanwhile.
    m_Resolver.async_resolve(
        host, port,
        [this, session, connect](const boost::system::error_code& error,
                                 const boost::asio::ip::tcp::resolver::results_type& endpoints) {
            if (error == boost::asio::error::operation_aborted || m_bStopping) return;
            if (error) {
                NoteFailure(error.message().c_str());
                ScheduleRetry(session);
                return;
            }
            connect(endpoints);
        });
}

void CServerConnector::HandleConnected(boost::shared_ptr<CServerConnection> session,
                                       const boost::system::error_code& error) {
    if (!error) {
        QUORL_LOG(QUORL_LOG_INFO, "connected to front %s", m_Fronts[m_nCurrentFront].c_str());
        // Forgetting the reason makes the next failure warn again, even if it is the same one.
        m_LastFailures[m_nCurrentFront].clear();
        // Published before the session starts its work, which can thus already find itself through
        // GetCurrentSession.
        SetCurrentSession(session);
        session->HandleConnected(session);
        return;
    }
    if (error == boost::asio::error::operation_aborted) return;
    NoteFailure(error.message().c_str());
    ScheduleRetry(session);
}

void CServerConnector::ScheduleRetry(const boost::shared_ptr<CServerConnection>& session) {
    // Setting the expiry cancels a wait still pending on this timer; its handler sees
    // operation_aborted and returns.
    m_ReconnectTimer.expires_from_now(boost::posix_time::seconds(kRetrySeconds));
    m_ReconnectTimer.async_wait(boost::bind(&CServerConnector::HandleReConnectTimeout, this, _1, session));
}

void CServerConnector::HandleReConnectTimeout(const boost::system::error_code& error,
                                              boost::shared_ptr<CServerConnection> session) {
    if (error == boost::asio::error::operation_aborted) return;
    if (GetCurrentSession()) return;
    // Three fronts go 0, 1, 2, 0; a single front is tried again each time.
    m_nCurrentFront = m_nCurrentFront + 1 >= m_Fronts.size() ? 0 : m_nCurrentFront + 1;
    // A session whose buffers could not be allocated is replaced, not reused.
    if (!session->IsReady())
        session = boost::make_shared<CServerConnection>(m_io, m_nSendChunkSize, m_nReceiveBufferSize, m_nHeartbeat,
                                                        this);
    ConnectCurrentFront(session);
}

int CServerConnector::OnDisconnected(CServerConnection* session) {
    // Cleared first, because HandleReConnectTimeout gives up while a current session exists. The
    // caller must hold its own reference, as session is still read below.
    SetCurrentSession(boost::shared_ptr<CServerConnection>());
    // A front that accepts and closes at once gets the pause of a failed
    // attempt, not an immediate new session, forever.
    if (session && session->ConnectedFor() < boost::posix_time::seconds(kRetrySeconds)) {
        // A session that lasted 0.4 seconds waits here; one that lasted a second or more is
        // replaced at once. Both begin again at front 0.
        m_ReconnectTimer.expires_from_now(boost::posix_time::seconds(kRetrySeconds));
        m_ReconnectTimer.async_wait([this](const boost::system::error_code& error) {
            if (error != boost::asio::error::operation_aborted && !m_bStopping) AsyncConnect();
        });
        return 0;
    }
    return AsyncConnect();
}

boost::shared_ptr<CServerConnection> CServerConnector::GetCurrentSession() {
    std::lock_guard<std::mutex> lock(m_SessionMutex);
    // The copy keeps the session alive for the caller even if the network thread clears the member
    // right after.
    return m_pCurrentSession;
}

void CServerConnector::SetCurrentSession(const boost::shared_ptr<CServerConnection>& session) {
    std::lock_guard<std::mutex> lock(m_SessionMutex);
    // The old session's last reference may go here with the lock held, so its destructor must not
    // call GetCurrentSession: the mutex is not recursive.
    m_pCurrentSession = session;
}
