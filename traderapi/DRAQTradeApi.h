#ifndef TRADERAPI_DRAQTRADEAPI_H
#define TRADERAPI_DRAQTRADEAPI_H

#include "mirelquorl/QuorlVextExport.h"

// The trading service: the internal interface through which the public
// trading object reaches the back end. Each request operation copies the
// caller's record and posts the session's sender of the same name to the
// network thread: 0 when posted, -1 without a session.

#include "DRAQ/DRAQFieldDefine.h"
#include "traderapi/DRAQTradeSpi.h"

class QUORL_EXPORT CDRAQTradeApi {
public:
    static CDRAQTradeApi* CreateDRAQTradeApi();

    virtual void Release() = 0;
    virtual void RegisterSpi(CDRAQTradeSpi* pSpi) = 0;
    virtual int Run() = 0;
    virtual int Stop() = 0;
    virtual int SetServerAddress(const char* pszAddress) = 0;
    virtual const char* GetErrorMessage(int nCode) = 0;
#define DRAQ_REQUEST(name, serviceNo, field, record) \
    virtual int name(stDRAQ##record* pRecord, unsigned int nRequestID) = 0;
#define DRAQ_FLOW_SUBSCRIBE_REQUEST(serviceNo, listField) \
    virtual int FlowSubscribeReq(unsigned int nPrivateMode, unsigned int nPublicMode) = 0;
#include "traderapi/TradeCatalog.def"
    virtual ~CDRAQTradeApi() {}
};

#endif
