/*
 * Joins the abstract quote interface to a service core parameterised with the quote callbacks. Its
 * request overrides expand from the same catalogue as the pure virtuals, so adding an entry there
 * extends both, and the two lists cannot drift apart.
 */
#ifndef QUOTAPI_DRAQQUOTAPIIMP_H
#define QUOTAPI_DRAQQUOTAPIIMP_H

#include "mirelquorl/QuorlVextExport.h"

#include "net/ServiceCore.h"
#include "quotapi/DRAQQuotApi.h"

class QUORL_EXPORT CDRAQQuotApiImp : public CDRAQQuotApi, public CServiceCore<CDRAQQuotSpi> {
public:
    ~CDRAQQuotApiImp() override;

    void Release() override;
    void RegisterSpi(CDRAQQuotSpi* pSpi) override;
    int Run() override;
    int Stop() override;
    int SetServerAddress(const char* pszAddress) override;
    const char* GetErrorMessage(int nCode) override;
#define DRAQ_REQUEST(name, serviceNo, field, record) int name(stDRAQ##record* pRecord, unsigned int nRequestID) override;
#include "quotapi/QuotCatalog.def"

    // The quote service keeps no session state of its own.
    template <class Record>
    void OnLoginKind(const Record&, const stDRAQRspInfo&) {}
};

#endif
