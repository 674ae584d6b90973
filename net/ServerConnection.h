#ifndef NET_SERVERCONNECTION_H
#define NET_SERVERCONNECTION_H

#include "mirelquorl/QuorlVextExport.h"

// One session with the back end over one TCP connection.
//
//   connector --creates--> session --derives--> TCP connection --> socket
//       ^                    |  frames packages (4-byte length, at most 8188)
//       |                    |  heartbeat after half the period without sending
//       |                    |  closes after the period without receiving
//       |                    |  (one timer for both, at the earlier deadline)
//       +--OnDisconnected----+--> service callback: OnConnected / OnDisconnected
//
// The senders and handlers of the library's message catalog are members of
// this class too; they and everything here run on the network thread, but
// for a request that a calling thread writes itself (SendFromCaller): the
// sender then builds the package in the callers' own buffer and writes it
// on the socket at once.

#include <boost/enable_shared_from_this.hpp>

#include "API/APIPackage.h"
#include "DRAQ/DRAQFieldDefine.h"
#include "net/HeartbeatTimers.h"
#include "net/ServerService.h"
#include "net/TcpConnection.h"

class CServerConnector;

class QUORL_EXPORT CServerConnection : public CTcpConnection {
public:
    CServerConnection(boost::asio::io_context& io, unsigned int sendChunkSize, unsigned int receiveBufferSize,
                      unsigned short heartbeatPeriod, CServerConnector* connector);
    ~CServerConnection();

    // False when a buffer could not be allocated; such a session is never started.
    bool IsReady() const { return IsUsable() && m_pAssembly && m_pSendBuffer && m_pDirectBuffer; }

    enum : int { kBusy = -2 };
    // Any thread: runs `sender` on the calling thread, which writes the
    // request on the socket itself, when the session's sending side is idle.
    // The sender's result; -1 when the session is closed; kBusy when the
    // request must go by the network thread. Senders that touch state of
    // the network thread are never run this way.
    template <class Record>
    int SendFromCaller(int (CServerConnection::*sender)(Record&, unsigned int), const Record& record,
                       unsigned int requestID, const boost::shared_ptr<CServerConnection>& self) {
        const int entered = EnterDirect();
        if (entered <= 0) return entered < 0 ? -1 : kBusy;
        Record copy = record;
        BeginDirect(self);
        // The side is given back however the sender ends: a log hook that
        // throws must not leave it held, or the network thread never writes again.
        struct End {
            CServerConnection* session;
            const boost::shared_ptr<CServerConnection>& self;
            ~End() { session->EndDirect(self); }
        } end{this, self};
        return (this->*sender)(copy, requestID);
    }

    void HandleConnected(boost::shared_ptr<CServerConnection> self);
    // Time since the connection was established.
    boost::posix_time::time_duration ConnectedFor() const {
        return boost::posix_time::microsec_clock::universal_time() - m_ConnectedAt;
    }
    int HandleInput(char const* bytes, unsigned int count) override;
    int HandleMessage(char const* package, unsigned int length);
    int HandlePackage(CAPIPackage& package);
    int SendPackage(CAPIPackage& package);
    int SendMessage(char const* package, unsigned int length);
    int SendHeartbeatMessage();
    void Disconnect(char const* reason);
    void HandleDisconnected(char const* reason) override;
    // The heartbeat clocks' deadline: drops a silent peer, sends a heartbeat
    // when quiet, and waits for the next deadline.
    void HandleHeartbeatTimeout(const boost::system::error_code& error, boost::shared_ptr<CServerConnection> self);

    // The library's message catalog: one sender per request, one handler
    // per response or notification.
#define DRAQ_REQUEST(name, serviceNo, field, record) int name(stDRAQ##record& draqRecord, unsigned int requestID);
#define DRAQ_FLOW_SUBSCRIBE_REQUEST(serviceNo, listField) \
    int FlowSubscribeReq(unsigned int privateMode, unsigned int publicMode);
#define DRAQ_LOGIN_RESPONSE(stem, serviceNo, field, record) int Handle##stem(CAPIPackage& package);
#define DRAQ_SINGLE_RESPONSE(stem, serviceNo, field, record) int Handle##stem(CAPIPackage& package);
#define DRAQ_LIST_RESPONSE(stem, serviceNo, listField, record) int Handle##stem(CAPIPackage& package);
#define DRAQ_FLOW_SUBSCRIBE_RESPONSE(serviceNo, listField) int HandleFlowSubscribeRsp(CAPIPackage& package);
#define DRAQ_DIRECT_NOTIFICATION(stem, serviceNo, field, record) int Handle##stem(CAPIPackage& package);
#define DRAQ_FLOW_NOTIFICATION(stem, field, record) int Handle##stem(CAPIPackage& package);
#define DRAQ_FLOWS()                               \
    int HandlePrivateNty(CAPIPackage& package);   \
    int HandlePublicNty(CAPIPackage& package);
#include QUORL_CATALOG

private:
    // Starts an API package on the send buffer behind the length prefix; -1
    // when the connection is closed.
    int BeginPackage(CAPIPackage& package, unsigned short serviceNo, unsigned int requestID);
    void ArmHeartbeat();
    // Around a sender run by a calling thread that holds the sending side.
    void BeginDirect(const boost::shared_ptr<CServerConnection>& self);
    void EndDirect(const boost::shared_ptr<CServerConnection>& self);
    bool IsDirect() const;

    char* m_pAssembly;
    unsigned int m_nAssembled;
    char* m_pSendBuffer;
    char* m_pDirectBuffer;  // where a calling thread builds its request; the sending side's holder owns it
    boost::asio::io_context& m_io;
    CHeartbeatTimers m_Heartbeat;
    CServerConnector* m_pConnector;
    CServerService* m_pService;
    boost::posix_time::ptime m_ConnectedAt;
    boost::shared_ptr<CServerConnection> m_pSelf;
};

#endif
