#ifndef NET_SERVERCONNECTION_H
#define NET_SERVERCONNECTION_H

#include "traderapi/QuorlVextExport.h"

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
// this class too; they and everything here run on the network thread.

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
    bool IsReady() const { return IsUsable() && m_pAssembly && m_pSendBuffer; }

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

    char* m_pAssembly;
    unsigned int m_nAssembled;
    char* m_pSendBuffer;
    boost::asio::io_context& m_io;
    CHeartbeatTimers m_Heartbeat;
    CServerConnector* m_pConnector;
    CServerService* m_pService;
    boost::posix_time::ptime m_ConnectedAt;
    boost::shared_ptr<CServerConnection> m_pSelf;
};

#endif
