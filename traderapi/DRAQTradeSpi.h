/*
 * Declares the calls by which the trading service reports back to its user. Every method has an
 * empty body, so an implementation overrides just the events it needs and the rest pass without
 * effect. Methods ending in Rsp carry the request number and reply information of an answer, while
 * those ending in Nty bring a record alone, with no request to match. The implementation is handed
 * to the trading object through RegisterSpi and is called through this base type.
 */
#ifndef TRADERAPI_DRAQTRADESPI_H
#define TRADERAPI_DRAQTRADESPI_H

#include "mirelquorl/QuorlVextExport.h"

// Callback interface of the trading service: connection events, responses
// (record, reply information, request number, more flag) and notifications
// (record). All calls arrive on the network thread; pointers are valid only
// during the call. The slot order is fixed.

#include "DRAQ/DRAQFieldDefine.h"

// An override must repeat the parameter list exactly. With a differing one the compiler sees a new
// method, and the empty body here goes on being called, so mark implementations with override to
// turn that into a compile error.
class QUORL_EXPORT CDRAQTradeSpi {
public:
    virtual void OnConnected() {}
    virtual void OnDisconnected() {}
    // Being called does not mean the login succeeded: the trading object treats RspNo 0 in the
    // reply information as success, and so must the implementation.
    virtual void OnLoginRsp(stDRAQLoginRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnLogoutRsp(stDRAQLogoutRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnChangePasswordRsp(stDRAQChangePasswordRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    // Shares its record type with OnOrderModifyRsp. It is the input record, not the stDRAQOrder
    // that OnOrderNty and the order queries deliver.
    virtual void OnOrderInsertRsp(stDRAQInputOrder* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnOrderNty(stDRAQOrder* pRecord) {}
    virtual void OnOrderCancelRsp(stDRAQOrderCancelRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnMarketStatusNty(stDRAQMarketStatusNty* pRecord) {}
    virtual void OnTradeNty(stDRAQTrade* pRecord) {}
    // One record fits in a call, so an answer of several rows takes several calls. Copy what is
    // needed from each and collect it by nRequestID.
    virtual void OnQuotQueryRsp(stDRAQQuot* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnOrderQueryRsp(stDRAQOrder* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnTradeQueryRsp(stDRAQTrade* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnPosiQueryRsp(stDRAQPosi* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnFundQueryRsp(stDRAQFund* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnInstrumentQueryRsp(stDRAQInstrument* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnPosiDetailQueryRsp(stDRAQPosiDetail* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnProfitLossStopSetRsp(stDRAQProfitLossStopSetRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnPosiDetailNty(stDRAQPosiDetail* pRecord) {}
    virtual void OnFundNty(stDRAQFund* pRecord) {}
    virtual void OnPosiNty(stDRAQPosi* pRecord) {}
    virtual void OnOrderModifyRsp(stDRAQInputOrder* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnBulletinQueryRsp(stDRAQBulletin* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnNoticeQueryRsp(stDRAQNotice* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnBulletinNty(stDRAQBulletin* pRecord) {}
    virtual void OnNoticeNty(stDRAQNotice* pRecord) {}
    virtual void OnElectronicFundIORsp(stDRAQElectronicFundIORsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnElectronicFundIONty(stDRAQElectronicFundIONty* pRecord) {}
    virtual void OnFundIODetailQueryRsp(stDRAQFundIODetail* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnReportQueryRsp(stDRAQReport* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    // Uses the same record type as OnOrderQueryRsp and OnOrderNty, so one routine can read all
    // three, but only the method called tells a historical order from a current one.
    virtual void OnHisOrderQueryRsp(stDRAQOrder* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnHisTradeQueryRsp(stDRAQTrade* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnHisBulletinQueryRsp(stDRAQBulletin* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnHisNoticeQueryRsp(stDRAQNotice* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnAccountBindRsp(stDRAQAccountBindRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    // The query answer and OnAccountBindNty carry stDRAQAccountBind, whereas OnAccountBindRsp has
    // a record type of its own.
    virtual void OnAccountBindQueryRsp(stDRAQAccountBind* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnHisFundQueryRsp(stDRAQFund* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnHisPosiDetailQueryRsp(stDRAQPosiDetail* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnAccountBindNty(stDRAQAccountBind* pRecord) {}
    virtual void OnProductQueryRsp(stDRAQProduct* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnExchangeQueryRsp(stDRAQExchange* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnInvestorFeeRateQueryRsp(stDRAQInvestorFeeRate* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    virtual void OnInvestorMarginRateQueryRsp(stDRAQInvestorMarginRate* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}
    // This is the last slot. A callback inserted above it would shift the slots after the
    // insertion, and callers and implementations built against different headers would then call
    // the wrong methods.
    virtual void OnExchangeMarginRateQueryRsp(stDRAQExchangeMarginRate* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) {}

protected:
    // Protected and not virtual: deleting through a CDRAQTradeSpi pointer does not compile, so
    // whoever created the implementation destroys it by its own type. It also takes no slot in the
    // table.
    ~CDRAQTradeSpi() {}
};

#endif
