#ifndef TRADERAPI_DRAQTRADEAPIIMP_H
#define TRADERAPI_DRAQTRADEAPIIMP_H

#include "mirelquorl/QuorlVextExport.h"

#include "net/ServiceCore.h"
#include "traderapi/DRAQTradeApi.h"

class QUORL_EXPORT CDRAQTradeApiImp : public CDRAQTradeApi, public CServiceCore<CDRAQTradeSpi> {
public:
    CDRAQTradeApiImp();
    ~CDRAQTradeApiImp() override;

    void Release() override;
    void RegisterSpi(CDRAQTradeSpi* pSpi) override;
    int Run() override;
    int Stop() override;
    int SetServerAddress(const char* pszAddress) override;
    const char* GetErrorMessage(int nCode) override;
#define DRAQ_REQUEST(name, serviceNo, field, record) int name(stDRAQ##record* pRecord, unsigned int nRequestID) override;
#define DRAQ_FLOW_SUBSCRIBE_REQUEST(serviceNo, listField) \
    int FlowSubscribeReq(unsigned int nPrivateMode, unsigned int nPublicMode) override;
#include "traderapi/TradeCatalog.def"

    // Flow state shared by the subscription and the flow handlers; network
    // thread only.
    unsigned int& PrivateFlowPosition() { return m_nPrivatePosition; }
    unsigned int& PublicFlowPosition() { return m_nPublicPosition; }
    // The sequence number of the flow notification being handed to the
    // callback, for callbacks that republish it (the bus bridge); network
    // thread only.
    unsigned int NotificationSequence() const { return m_nNotificationSequence; }
    void SetNotificationSequence(unsigned int sequence) { m_nNotificationSequence = sequence; }
    // A decoded login-kind response: a successful login on another trading
    // day starts both flows from 0.
    void OnLoginKind(const stDRAQLoginRsp& rsp, const stDRAQRspInfo& info);
    template <class Record>
    void OnLoginKind(const Record&, const stDRAQRspInfo&) {}

private:
    char m_szLastTradingDay[11];
    unsigned int m_nPrivatePosition;
    unsigned int m_nPublicPosition;
    unsigned int m_nNotificationSequence = 0;
};

#endif
