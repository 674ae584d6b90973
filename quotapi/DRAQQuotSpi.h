/*
 * Receives what the quote service reports: link changes, replies to requests and pushed quotes.
 * The empty bodies let a receiver override just the callbacks it needs. Replies carry a result
 * record and the request number, while a pushed quote has neither.
 */
#ifndef QUOTAPI_DRAQQUOTSPI_H
#define QUOTAPI_DRAQQUOTSPI_H

#include "mirelquorl/QuorlVextExport.h"

// Callback interface of the quote service. All calls arrive on the network
// thread; pointers are valid only during the call. The slot order is fixed.

#include "DRAQ/DRAQFieldDefine.h"

class QUORL_EXPORT CDRAQQuotSpi {
public:
    virtual void OnConnected() {}
    virtual void OnDisconnected() {}
    virtual void OnLoginRsp(stDRAQLoginRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnLogoutRsp(stDRAQLogoutRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnQuotSubscribeRsp(stDRAQQuotSubscribeRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnQuotUnSubscribeRsp(stDRAQQuotUnSubscribeRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnQuotNty(stDRAQQuot* pRecord) {}
    // The Min, Min5 and Min15 replies share one record type, so a receiver tells them apart by
    // which callback runs, not by the type.
    virtual void OnMinDataQueryRsp(stDRAQMinData* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnDayDataQueryRsp(stDRAQDayData* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnMin5DataQueryRsp(stDRAQMinData* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnMin15DataQueryRsp(stDRAQMinData* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnTradeDetailDataQueryRsp(stDRAQTradeDetailData* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}

protected:
    // Protected and non-virtual: a receiver cannot be deleted through this interface, so its owner
    // must destroy it as its own type.
    ~CDRAQQuotSpi() {}
};

#endif
