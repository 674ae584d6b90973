#ifndef NET_SERVERCONNECTOR_H
#define NET_SERVERCONNECTOR_H

#include "mirelquorl/QuorlVextExport.h"

// Ties a service object to the back end: connects to the registered fronts
// one at a time, resolving their names asynchronously, retries a failed
// attempt one second later on the next front, starts over at the first front
// with a new session as soon as an established one is lost (one second later
// when it lasted less than a second), and closes the session ("Stoped") when
// destroyed.
// Everything after the first AsyncConnect runs on the network thread; only
// the current session is also read from application threads.

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "net/ServerService.h"

class CServerConnection;

class QUORL_EXPORT CServerConnector {
public:
    CServerConnector(boost::asio::io_context& io, std::vector<std::string> fronts, unsigned int sendChunkSize,
                     unsigned int receiveBufferSize, unsigned short heartbeatPeriod, CServerService* owner);
    ~CServerConnector();
    CServerConnector(const CServerConnector&) = delete;
    CServerConnector& operator=(const CServerConnector&) = delete;

    // Starts over at the first front: 0, or -1 without fronts.
    int AsyncConnect();
    void HandleConnected(boost::shared_ptr<CServerConnection> session, const boost::system::error_code& error);
    void HandleReConnectTimeout(const boost::system::error_code& error, boost::shared_ptr<CServerConnection> session);
    // An established session has ended; starts over at once, or after the
    // retry pause when it lasted less than that.
    int OnDisconnected(CServerConnection* session);

    // The established session, or empty; safe from any thread.
    boost::shared_ptr<CServerConnection> GetCurrentSession();
    CServerService* GetOwner() const { return m_pOwner; }
    bool IsStopping() const { return m_bStopping; }
    std::size_t GetCurrentFront() const { return static_cast<std::size_t>(m_nCurrentFront); }

    // Splits "host:port" into the host and the port text for the resolver,
    // the port read as atol reads it and kept to 16 bits. False for a front
    // without ':' or with a host of 128 characters or more.
    static bool SplitFront(const std::string& front, std::string& host, std::string& port);

    // The address in a registered front text: what follows its first six
    // characters, unexamined, or "" for a shorter text. A text that does
    // not begin with "tcp://" is reported once, at warning level.
    static const char* AddressOfFront(const char* text);

private:
    static constexpr int kRetrySeconds = 1;
    // Resolves the current front and starts connecting the session's socket;
    // a front that cannot be used counts as a failed attempt.
    void ConnectCurrentFront(const boost::shared_ptr<CServerConnection>& session);
    void ScheduleRetry(const boost::shared_ptr<CServerConnection>& session);
    // A failed attempt on the current front: a line at info level each
    // time, and at warning level the first time and whenever the reason
    // differs from the front's last one. A connection starts over.
    void NoteFailure(const char* reason);
    void SetCurrentSession(const boost::shared_ptr<CServerConnection>& session);

    boost::asio::io_context& m_io;
    unsigned int m_nSendChunkSize;
    unsigned int m_nReceiveBufferSize;
    unsigned short m_nHeartbeat;
    std::vector<std::string> m_Fronts;
    std::vector<std::string> m_LastFailures;  // per front: the reason last reported, "" after a connection
    uint64_t m_nCurrentFront;
    CServerService* m_pOwner;
    boost::shared_ptr<CServerConnection> m_pCurrentSession;
    bool m_bStopping;
    boost::asio::deadline_timer m_ReconnectTimer;
    boost::asio::ip::tcp::resolver m_Resolver;
    std::mutex m_SessionMutex;
};

#endif
