/*
 * Implements the trading service as thin forwards: start, stop, server addresses and the callback
 * object go to the service core, and requests are posted to the current session. The state kept
 * here is the last trading day and the two flow positions. A successful login on a different day
 * resets both positions.
 */
#include "traderapi/DRAQTradeApiImp.h"

#include <cstring>

#include "DRAQ/DRAQRule.h"

CDRAQTradeApi* CDRAQTradeApi::CreateDRAQTradeApi() { return new CDRAQTradeApiImp(); }

CDRAQTradeApiImp::CDRAQTradeApiImp() : m_nPrivatePosition(0), m_nPublicPosition(0) {
    memset(m_szLastTradingDay, 0, sizeof m_szLastTradingDay);
}

// The body runs before members and bases are destroyed, so the core is stopped while the flow
// positions still exist.
CDRAQTradeApiImp::~CDRAQTradeApiImp() { StopCore(); }

void CDRAQTradeApiImp::Release() { ReleaseObject(this, this); }
void CDRAQTradeApiImp::RegisterSpi(CDRAQTradeSpi* pSpi) { SetSpi(pSpi); }
int CDRAQTradeApiImp::Run() { return RunCore(this); }
int CDRAQTradeApiImp::Stop() { return StopCore(); }
int CDRAQTradeApiImp::SetServerAddress(const char* pszAddress) { return AddFront(pszAddress); }
const char* CDRAQTradeApiImp::GetErrorMessage(int nCode) { return DRAQGetErrorMessage(nCode); }

void CDRAQTradeApiImp::OnLoginKind(const stDRAQLoginRsp& rsp, const stDRAQRspInfo& info) {
    if (info.RspNo != 0) return;
    // Must compare before the copy below overwrites the old day. A relogin on the same day keeps
    // the positions; the first login finds an empty day and counts as a change.
    if (strncmp(m_szLastTradingDay, rsp.TradeDate, sizeof m_szLastTradingDay) != 0) {
        m_nPrivatePosition = 0;
        m_nPublicPosition = 0;
    }
    strncpy(m_szLastTradingDay, rsp.TradeDate, sizeof m_szLastTradingDay - 1);
    // strncpy adds no NUL when the source fills all 10 characters.
    m_szLastTradingDay[sizeof m_szLastTradingDay - 1] = '\0';
}

#define DRAQ_REQUEST(name, serviceNo, field, record)                               \
    int CDRAQTradeApiImp::name(stDRAQ##record* pRecord, unsigned int nRequestID) { \
        return Post(pRecord, nRequestID, &CServerConnection::name);                \
    }
#include "traderapi/TradeCatalog.def"

// The modes are captured by value, as the caller may have returned before the network thread runs
// the lambda.
int CDRAQTradeApiImp::FlowSubscribeReq(unsigned int nPrivateMode, unsigned int nPublicMode) {
    boost::shared_ptr<CServerConnection> session = CurrentSession();
    if (!session) return -1;
    // The flow positions are the network thread's: always sent from there.
    return PostToSession(session, [nPrivateMode, nPublicMode](CServerConnection& s) {
        s.FlowSubscribeReq(nPrivateMode, nPublicMode);
    });
}
