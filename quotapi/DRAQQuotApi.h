#ifndef QUOTAPI_DRAQQUOTAPI_H
#define QUOTAPI_DRAQQUOTAPI_H

#include "mirelquorl/QuorlVextExport.h"

// The quote service: the internal interface through which the public
// market-data object reaches the back end. Request operations copy the
// record and post the session's sender: 0 when posted, -1 without a session.

#include "DRAQ/DRAQFieldDefine.h"
#include "quotapi/DRAQQuotSpi.h"

class QUORL_EXPORT CDRAQQuotApi {
public:
    static CDRAQQuotApi* CreateDRAQQuotApi();

    virtual void Release() = 0;
    virtual void RegisterSpi(CDRAQQuotSpi* pSpi) = 0;
    virtual int Run() = 0;
    virtual int Stop() = 0;
    virtual int SetServerAddress(const char* pszAddress) = 0;
    virtual const char* GetErrorMessage(int nCode) = 0;
#define DRAQ_REQUEST(name, serviceNo, field, record) \
    virtual int name(stDRAQ##record* pRecord, unsigned int nRequestID) = 0;
#include "quotapi/QuotCatalog.def"
    virtual ~CDRAQQuotApi() {}
};

#endif
