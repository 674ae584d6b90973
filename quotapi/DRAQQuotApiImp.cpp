/*
 * Hands lifecycle calls to the shared service core and stamps out one request method per catalogue
 * entry, each posting its record through the CServerConnection member of the same name.
 */
#include "quotapi/DRAQQuotApiImp.h"

#include "DRAQ/DRAQRule.h"

CDRAQQuotApi* CDRAQQuotApi::CreateDRAQQuotApi() { return new CDRAQQuotApiImp(); }

// Stops the core while this object is still whole; the base classes are destroyed only after this
// body.
CDRAQQuotApiImp::~CDRAQQuotApiImp() { StopCore(); }

void CDRAQQuotApiImp::Release() { ReleaseObject(this, this); }
void CDRAQQuotApiImp::RegisterSpi(CDRAQQuotSpi* pSpi) { SetSpi(pSpi); }
int CDRAQQuotApiImp::Run() { return RunCore(this); }
int CDRAQQuotApiImp::Stop() { return StopCore(); }
int CDRAQQuotApiImp::SetServerAddress(const char* pszAddress) { return AddFront(pszAddress); }
const char* CDRAQQuotApiImp::GetErrorMessage(int nCode) { return DRAQGetErrorMessage(nCode); }

#define DRAQ_REQUEST(name, serviceNo, field, record)                              \
    int CDRAQQuotApiImp::name(stDRAQ##record* pRecord, unsigned int nRequestID) { \
        return Post(pRecord, nRequestID, &CServerConnection::name);               \
    }
#include "quotapi/QuotCatalog.def"
