#ifndef QUORL_VEXT_TRADER_API_H
#define QUORL_VEXT_TRADER_API_H

/**
 * @file QuorlVextTraderApi.h
 * The public trading interface of mirelquorltraderapi_se.
 *
 * Calling order: CreateVextTraderApi, RegisterSpi, RegisterFront (one or
 * more), optionally SubscribePrivateTopic / SubscribePublicTopic, Init; log
 * in after every OnLinkUp; Release at the end. Callbacks arrive on two
 * library threads: replies and pushes from the back end on the network
 * thread, replies the library answers itself on its API thread. Records
 * passed to a callback are valid during the call only.
 *
 * Every operation has a defined result for every input: a null record is
 * taken as an empty one (but for ReqOrderInsert, which needs an order),
 * texts are read up to their field's size whether terminated or not.
 *
 * The virtual slot order of both classes is a binary interface: do not
 * reorder, insert or remove operations.
 */

#include "QuorlVextConstants.h"
#include "QuorlVextTraderStruct.h"
#include "QuorlVextExport.h"
#include "QuorlVextLog.h"
#include "QuorlVextVersion.h"

#define QUORL_TRADER_API_EXPORT QUORL_EXPORT

namespace zub_mirel {

/**
 * How a notification flow resumes at login. The underlying type is fixed,
 * so any int is a valid value; one outside 0-2 leaves the flow out.
 */
enum QUORL_TE_RESUME_TYPE : int {
    QUORL_TERT_RESTART = 0,  ///< from the start of the trading day
    QUORL_TERT_RESUME = 1,   ///< from the last notification received
    QUORL_TERT_QUICK = 2,    ///< only notifications published after the login
};

/**
 * Implemented by the application. Every slot has an empty default body, so
 * an application overrides what it needs. Reply callbacks carry the
 * request number of the request they answer and a reply information record
 * (RspNo 0 on success; see the README for the numbers) and end a list with
 * bIsLast true.
 */
class QUORL_EXPORT CQuorlVextTraderSpi {
public:
    /**
     * A session to a front is up (network thread). Log in from here, with
     * ReqUserLogin: every new session needs a login, after a reconnection too.
     */
    virtual void OnLinkUp() {}  // 0
    /**
     * The session is lost (network thread). The library reconnects by
     * itself, trying the registered fronts in turn one second apart, and
     * calls OnLinkUp again. Requests sent before are not answered.
     * The reason passed is always 0.
     */
    virtual void OnLinkDown(int /*nReason*/) {}  // 1
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot2() {}  // 2
    /** Answer to ReqAuthenticate: see there for the thread and the records. */
    virtual void OnReplyAuthenticate(CQuorlVextRspAuthenticateField* /*pRspAuthenticate*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 3
    /** Answer to ReqUserLogin: see there for the thread and the records. */
    virtual void OnReplyUserLogin(CQuorlVextRspUserLoginField* /*pRspUserLogin*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 4
    /** Answer to ReqUserLogout: see there for the thread and the records. */
    virtual void OnReplyUserLogout(CQuorlVextUserLogoutField* /*pUserLogout*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 5
    /** Answer to ReqUserPasswordUpdate: see there for the thread and the records. */
    virtual void OnReplyUserPasswordUpdate(CQuorlVextUserPasswordUpdateField* /*pUserPasswordUpdate*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 6
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot7() {}  // 7
    /** Answer to ReqOrderInsert: see there for the thread and the records. */
    virtual void OnReplyOrderInsert(CQuorlVextInputOrderField* /*pInputOrder*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 8
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot9() {}  // 9
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot10() {}  // 10
    /** Answer to ReqOrderAction: see there for the thread and the records. */
    virtual void OnReplyOrderAction(CQuorlVextInputOrderActionField* /*pInputOrderAction*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 11
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot12() {}  // 12
    /** Answer to ReqSettlementInfoConfirm: see there for the thread and the records. */
    virtual void OnReplySettlementInfoConfirm(CQuorlVextSettlementInfoConfirmField* /*pSettlementInfoConfirm*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 13
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot14() {}  // 14
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot15() {}  // 15
    /** Answer to ReqExecOrderInsert: see there for the thread and the records. */
    virtual void OnReplyExecOrderInsert(CQuorlVextInputExecOrderField* /*pInputExecOrder*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 16
    /** Answer to ReqExecOrderAction: see there for the thread and the records. */
    virtual void OnReplyExecOrderAction(CQuorlVextInputExecOrderActionField* /*pInputExecOrderAction*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 17
    /** Answer to ReqForQuoteInsert: see there for the thread and the records. */
    virtual void OnReplyForQuoteInsert(CQuorlVextInputForQuoteField* /*pInputForQuote*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 18
    /** Answer to ReqQuoteInsert: see there for the thread and the records. */
    virtual void OnReplyQuoteInsert(CQuorlVextInputQuoteField* /*pInputQuote*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 19
    /** Answer to ReqQuoteAction: see there for the thread and the records. */
    virtual void OnReplyQuoteAction(CQuorlVextInputQuoteActionField* /*pInputQuoteAction*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 20
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot21() {}  // 21
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot22() {}  // 22
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot23() {}  // 23
    /** Answer to ReqQryOrder: see there for the thread and the records. */
    virtual void OnReplyQryOrder(CQuorlVextOrderField* /*pOrder*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 24
    /** Answer to ReqQryTrade: see there for the thread and the records. */
    virtual void OnReplyQryTrade(CQuorlVextTradeField* /*pTrade*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 25
    /** Answer to ReqQryInvestorPosition: see there for the thread and the records. */
    virtual void OnReplyQryInvestorPosition(CQuorlVextInvestorPositionField* /*pInvestorPosition*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 26
    /** Answer to ReqQryTradingAccount: see there for the thread and the records. */
    virtual void OnReplyQryTradingAccount(CQuorlVextTradingAccountField* /*pTradingAccount*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 27
    /** Answer to ReqQryInvestor: see there for the thread and the records. */
    virtual void OnReplyQryInvestor(CQuorlVextInvestorField* /*pInvestor*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 28
    /** Answer to ReqQryTradingCode: see there for the thread and the records. */
    virtual void OnReplyQryTradingCode(CQuorlVextTradingCodeField* /*pTradingCode*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 29
    /** Answer to ReqQryInstrumentMarginRate: see there for the thread and the records. */
    virtual void OnReplyQryInstrumentMarginRate(CQuorlVextInstrumentMarginRateField* /*pInstrumentMarginRate*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 30
    /** Answer to ReqQryInstrumentCommissionRate: see there for the thread and the records. */
    virtual void OnReplyQryInstrumentCommissionRate(CQuorlVextInstrumentCommissionRateField* /*pInstrumentCommissionRate*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 31
    /** Answer to ReqQryExchange: see there for the thread and the records. */
    virtual void OnReplyQryExchange(CQuorlVextExchangeField* /*pExchange*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 32
    /** Answer to ReqQryProduct: see there for the thread and the records. */
    virtual void OnReplyQryProduct(CQuorlVextProductField* /*pProduct*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 33
    /** Answer to ReqQryInstrument: see there for the thread and the records. */
    virtual void OnReplyQryInstrument(CQuorlVextInstrumentField* /*pInstrument*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 34
    /** Answer to ReqQryDepthMarketData: see there for the thread and the records. */
    virtual void OnReplyQryDepthMarketData(CQuorlVextDepthMarketDataField* /*pDepthMarketData*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 35
    /** Answer to ReqQrySettlementInfo: see there for the thread and the records. */
    virtual void OnReplyQrySettlementInfo(CQuorlVextSettlementInfoField* /*pSettlementInfo*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 36
    /** Answer to ReqQryTransferBank: see there for the thread and the records. */
    virtual void OnReplyQryTransferBank(CQuorlVextTransferBankField* /*pTransferBank*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 37
    /** Answer to ReqQryInvestorPositionDetail: see there for the thread and the records. */
    virtual void OnReplyQryInvestorPositionDetail(CQuorlVextInvestorPositionDetailField* /*pInvestorPositionDetail*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 38
    /** Answer to ReqQryNotice: see there for the thread and the records. */
    virtual void OnReplyQryNotice(CQuorlVextNoticeField* /*pNotice*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 39
    /** Answer to ReqQrySettlementInfoConfirm: see there for the thread and the records. */
    virtual void OnReplyQrySettlementInfoConfirm(CQuorlVextSettlementInfoConfirmField* /*pSettlementInfoConfirm*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 40
    /** Answer to ReqQryInvestorPositionCombineDetail: see there for the thread and the records. */
    virtual void OnReplyQryInvestorPositionCombineDetail(CQuorlVextInvestorPositionCombineDetailField* /*pInvestorPositionCombineDetail*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 41
    /** Answer to ReqQryCFMMCTradingAccountKey: see there for the thread and the records. */
    virtual void OnReplyQryCFMMCTradingAccountKey(CQuorlVextCFMMCTradingAccountKeyField* /*pCFMMCTradingAccountKey*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 42
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot43() {}  // 43
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot44() {}  // 44
    /** Answer to ReqQryExchangeMarginRate: see there for the thread and the records. */
    virtual void OnReplyQryExchangeMarginRate(CQuorlVextExchangeMarginRateField* /*pExchangeMarginRate*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 45
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot46() {}  // 46
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot47() {}  // 47
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot48() {}  // 48
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot49() {}  // 49
    /** Answer to ReqQryProductGroup: see there for the thread and the records. */
    virtual void OnReplyQryProductGroup(CQuorlVextProductGroupField* /*pProductGroup*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 50
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot51() {}  // 51
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot52() {}  // 52
    /** Answer to ReqQryInstrumentOrderCommRate: see there for the thread and the records. */
    virtual void OnReplyQryInstrumentOrderCommRate(CQuorlVextInstrumentOrderCommRateField* /*pInstrumentOrderCommRate*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 53
    /** Answer to ReqQryOptionInstrTradeCost: see there for the thread and the records. */
    virtual void OnReplyQryOptionInstrTradeCost(CQuorlVextOptionInstrTradeCostField* /*pOptionInstrTradeCost*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 54
    /** Answer to ReqQryOptionInstrCommRate: see there for the thread and the records. */
    virtual void OnReplyQryOptionInstrCommRate(CQuorlVextOptionInstrCommRateField* /*pOptionInstrCommRate*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 55
    /** Answer to ReqQryExecOrder: see there for the thread and the records. */
    virtual void OnReplyQryExecOrder(CQuorlVextExecOrderField* /*pExecOrder*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 56
    /** Answer to ReqQryForQuote: see there for the thread and the records. */
    virtual void OnReplyQryForQuote(CQuorlVextForQuoteField* /*pForQuote*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 57
    /** Answer to ReqQryQuote: see there for the thread and the records. */
    virtual void OnReplyQryQuote(CQuorlVextQuoteField* /*pQuote*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 58
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot59() {}  // 59
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot60() {}  // 60
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot61() {}  // 61
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot62() {}  // 62
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot63() {}  // 63
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot64() {}  // 64
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot65() {}  // 65
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot66() {}  // 66
    /** Answer to ReqQryCombInstrumentGuard: see there for the thread and the records. */
    virtual void OnReplyQryCombInstrumentGuard(CQuorlVextCombInstrumentGuardField* /*pCombInstrumentGuard*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 67
    /** Answer to ReqQryCombAction: see there for the thread and the records. */
    virtual void OnReplyQryCombAction(CQuorlVextCombActionField* /*pCombAction*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 68
    /** Answer to ReqQryTransferSerial: see there for the thread and the records. */
    virtual void OnReplyQryTransferSerial(CQuorlVextTransferSerialField* /*pTransferSerial*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 69
    /** Answer to ReqQryAccountregister: see there for the thread and the records. */
    virtual void OnReplyQryAccountregister(CQuorlVextAccountregisterField* /*pAccountregister*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 70
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot71() {}  // 71
    /**
     * An order of this investor changed (private flow, network thread): each
     * state from accepted to filled or cancelled, in the order the back end
     * published them; a notification already delivered is never repeated,
     * after a reconnection either. The record is valid during the call only.
     */
    virtual void OnPushOrder(CQuorlVextOrderField* /*pOrder*/) {}  // 72
    /**
     * A fill of an order of this investor (private flow, network thread),
     * delivered exactly once like OnPushOrder. The record is valid during
     * the call only.
     */
    virtual void OnPushTrade(CQuorlVextTradeField* /*pTrade*/) {}  // 73
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot74() {}  // 74
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot75() {}  // 75
    /**
     * An exchange's market changed state (public flow, network thread):
     * MarketStatus takes the QUORL_IS_* codes. Valid during the call only.
     */
    virtual void OnPushMarketStatus(CQuorlVextMarketStatusField* /*pMarketStatus*/) {}  // 76
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot77() {}  // 77
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot78() {}  // 78
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot79() {}  // 79
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot80() {}  // 80
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot81() {}  // 81
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot82() {}  // 82
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot83() {}  // 83
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot84() {}  // 84
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot85() {}  // 85
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot86() {}  // 86
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot87() {}  // 87
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot88() {}  // 88
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot89() {}  // 89
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot90() {}  // 90
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot91() {}  // 91
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot92() {}  // 92
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot93() {}  // 93
    /** Answer to ReqQryContractBank: see there for the thread and the records. */
    virtual void OnReplyQryContractBank(CQuorlVextContractBankField* /*pContractBank*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 94
    /** Answer to ReqQryParkedOrder: see there for the thread and the records. */
    virtual void OnReplyQryParkedOrder(CQuorlVextParkedOrderField* /*pParkedOrder*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 95
    /** Answer to ReqQryParkedOrderAction: see there for the thread and the records. */
    virtual void OnReplyQryParkedOrderAction(CQuorlVextParkedOrderActionField* /*pParkedOrderAction*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 96
    /** Answer to ReqQryTradingNotice: see there for the thread and the records. */
    virtual void OnReplyQryTradingNotice(CQuorlVextTradingNoticeField* /*pTradingNotice*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 97
    /** Answer to ReqQryBrokerTradingParams: see there for the thread and the records. */
    virtual void OnReplyQryBrokerTradingParams(CQuorlVextBrokerTradingParamsField* /*pBrokerTradingParams*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 98
    /** Answer to ReqQryBrokerTradingAlgos: see there for the thread and the records. */
    virtual void OnReplyQryBrokerTradingAlgos(CQuorlVextBrokerTradingAlgosField* /*pBrokerTradingAlgos*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 99
    /** Answer to ReqQueryCFMMCTradingAccountToken: see there for the thread and the records. */
    virtual void OnReplyQueryCFMMCTradingAccountToken(CQuorlVextQueryCFMMCTradingAccountTokenField* /*pQueryCFMMCTradingAccountToken*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 100
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot101() {}  // 101
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot102() {}  // 102
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot103() {}  // 103
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot104() {}  // 104
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot105() {}  // 105
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot106() {}  // 106
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot107() {}  // 107
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot108() {}  // 108
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot109() {}  // 109
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot110() {}  // 110
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot111() {}  // 111
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot112() {}  // 112
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot113() {}  // 113
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot114() {}  // 114
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot115() {}  // 115
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot116() {}  // 116
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot117() {}  // 117
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot118() {}  // 118
    /** Answer to ReqQueryBankAccountMoneyByFuture: see there for the thread and the records. */
    virtual void OnReplyQueryBankAccountMoneyByFuture(CQuorlVextReqQueryAccountField* /*pReqQueryAccount*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 119
    virtual ~CQuorlVextTraderSpi() {}
};

/**
 * Implemented by the library; obtained from CreateVextTraderApi and freed
 * with Release. Request operations return 0 (sent, or answered by the
 * library), -1 (not sent) or -3 (not supported); each says which, and
 * quorl_trader_last_failure (QuorlVextStatus.h) tells why on the calling
 * thread.
 *
 * Threads. Each object has two threads of its own. The network thread runs
 * OnLinkUp, OnLinkDown and every reply and push from the back end; the API
 * thread runs the replies the library gives itself (ReqAuthenticate,
 * settlement confirmation and its query, ReqQryInvestor,
 * ReqQryBrokerTradingParams, empty answers and "not supported" refusals).
 * Each thread runs its callbacks one at a time, in order, but a callback on
 * one thread may run at the same time as one on the other: state the two
 * share needs a lock. Another object's callbacks run on its own threads.
 *
 * The request operations and GetTradingDay may be called from any number of
 * threads at once, callbacks included; none waits for the network. RegisterSpi,
 * RegisterFront and the Subscribe...Topic calls come before Init, and Init
 * once, from one thread. Release once, from any thread (see there).
 */
class QUORL_TRADER_API_EXPORT CQuorlVextTraderApi {
public:
    // The text argument is ignored.
    /**
     * Creates an API object; free it with Release. Nothing starts before Init.
     * @param pszFlowPath ignored (the library keeps no files); may be null.
     */
    static CQuorlVextTraderApi* CreateVextTraderApi(const char* pszFlowPath = "");
    /** The library's version text, QUORL_API_VERSION_TEXT of the headers it was built with. */
    static const char* GetApiVersion();

    /**
     * Stops the library's threads, closes the session and frees the object.
     * From a thread that is not one of the object's, it returns once a
     * callback in progress on either thread has returned; replies still
     * queued are dropped and no callback follows. From inside one of the
     * object's callbacks it returns at once, and the object is freed on a
     * thread of its own once the callback returns; no further callback is
     * made. Afterwards the pointer must not be used (the state query then
     * returns -1).
     */
    virtual void Release() = 0;  // 0
    /**
     * Starts the library's network thread and API thread and connects to
     * the first registered front; OnLinkUp follows. Calls after the first
     * do nothing.
     */
    virtual void Init() = 0;  // 1
    /** Blocks until Release has finished. @return 0. */
    virtual int Join() = 0;  // 2
    /**
     * The trading day of the last successful login, as eight digits
     * (YYYYMMDD); empty before one. The text stays readable for the life
     * of the object but need not follow later logins: call again for the
     * current day.
     */
    virtual const char* GetTradingDay() = 0;  // 3
    /**
     * Adds a front, "tcp://HOST:PORT" (a host name or an IPv4 address) or
     * "tcp://[IPv6]:PORT"; PORT is at most five decimal digits, 1 to 65535. Call
     * before Init, once per front: the fronts are tried in turn. A null
     * address is ignored; a malformed one counts as a front that cannot be
     * reached.
     */
    virtual void RegisterFront(char* pszFrontAddress) = 0;  // 4
    /** Ignored: the library connects to fronts only. */
    virtual void RegisterNameServer(char* pszNsAddress) = 0;  // 5
    /** Ignored. */
    virtual void RegisterPlimUserInfo(CQuorlVextPlimUserInfoField* pPlimUserInfo) = 0;  // 6
    /**
     * Sets the object that receives the callbacks; null stops them. The
     * object must outlive the API object or be unregistered first.
     */
    virtual void RegisterSpi(CQuorlVextTraderSpi* pSpi) = 0;  // 7
    /**
     * How the private flow (this investor's orders and trades) resumes at
     * each successful login: from the start of the trading day, from the
     * last notification received, or only new ones. Call before Init;
     * another value leaves the flow unsubscribed.
     */
    virtual void SubscribePrivateTopic(QUORL_TE_RESUME_TYPE nResumeType) = 0;  // 8
    /** The same as SubscribePrivateTopic, for the public flow (market status). */
    virtual void SubscribePublicTopic(QUORL_TE_RESUME_TYPE nResumeType) = 0;  // 9
    /**
     * Answered by the library, never sent: OnReplyAuthenticate on the library's
     * API thread with the request's broker, user and product information, with RspNo 0.
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqAuthenticate(CQuorlVextReqAuthenticateField* pReqAuthenticate, int nRequestID) = 0;  // 10
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int SubmitUserSystemInfo(CQuorlVextUserSystemInfoField* pUserSystemInfo) = 0;  // 11
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int RegisterUserSystemInfo(CQuorlVextUserSystemInfoField* pUserSystemInfo) = 0;  // 12
    /**
     * Logs in with BrokerID, UserID and InvestorPassword. Reaches the back end.
     * Answered by OnReplyUserLogin on the network thread. A successful login
     * subscribes the private and public flows as SubscribePrivateTopic and
     * SubscribePublicTopic asked (resuming where they stopped on the same day),
     * and sets GetTradingDay(). The password is wiped from the library's copy
     * once sent.
     * @return 0 when the request is queued for the back end; -1 without a
     *         session to the back end (not connected, or Release called),
     *         when the session holds as much unsent as it may, or for a
     *         UserID over 15 bytes or a password over 20, which cut would be
     *         another (QUORL_REASON_TOO_LONG).
     */
    virtual int ReqUserLogin(CQuorlVextReqUserLoginField* pReqUserLogin, int nRequestID) = 0;  // 13
    /**
     * Logs the session's user out. Reaches the back end.
     * Answered by OnReplyUserLogout on the network thread.
     * @return 0 when the request is queued for the back end; -1 without a
     *         session to the back end (not connected, or Release called),
     *         or when the session holds as much unsent as it may.
     */
    virtual int ReqUserLogout(CQuorlVextUserLogoutField* pUserLogout, int nRequestID) = 0;  // 14
    /**
     * Changes the logged-in user's password. Reaches the back end.
     * Answered by OnReplyUserPasswordUpdate on the network thread, which
     * echoes the passwords of this request; the library's copies are wiped
     * after the reply (or when the session is lost).
     * @return 0 when the request is queued for the back end; -1 without a
     *         session to the back end (not connected, or Release called),
     *         or when the session holds as much unsent as it may.
     */
    virtual int ReqUserPasswordUpdate(CQuorlVextUserPasswordUpdateField* pUserPasswordUpdate, int nRequestID) = 0;  // 15
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqBatchOrderAction(CQuorlVextInputBatchOrderActionField* pInputBatchOrderAction, int nRequestID) = 0;  // 16
    /**
     * Places an order. Reaches the back end.
     * Accepted orders are reported by OnPushOrder (each status change) and
     * OnPushTrade (each fill) from the private flow, on the network thread; a
     * refusal comes as OnReplyOrderInsert with a non-zero RspNo. Direction,
     * OCFlag, PriceType, TimeCondition and VolumeCondition take the codes of
     * QuorlVextConstants.h. An order whose Direction is not '0' or '1', or
     * whose OCFlag or PriceType is not a digit, is not sent (any other digit
     * goes out as a close and a limit order).
     * @return 0 when the request is queued for the back end; -1 without a
     *         session to the back end (not connected, or Release called),
     *         when the session holds as much unsent as it may, for a null
     *         pInputOrder (QUORL_REASON_NULL_ARGUMENT), for codes that mean
     *         nothing (QUORL_REASON_BAD_CODE) or an InstrumentID longer than
     *         the back end's 15 bytes (QUORL_REASON_TOO_LONG).
     */
    virtual int ReqOrderInsert(CQuorlVextInputOrderField* pInputOrder, int nRequestID) = 0;  // 17
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqCombActionInsert(CQuorlVextInputCombActionField* pInputCombAction, int nRequestID) = 0;  // 18
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqDayEndFileReadyByFuture(CQuorlVextReqDayEndFileReadyField* pReqDayEndFileReady, int nRequestID) = 0;  // 19
    /**
     * Cancels an order, named by OrderSysID or by FrontID, SessionID and
     * OrderRef. Reaches the back end. The cancellation is reported by
     * OnPushOrder; a refusal comes as OnReplyOrderAction with a non-zero RspNo,
     * on the network thread.
     * @return 0 when the request is queued for the back end; -1 without a
     *         session to the back end (not connected, or Release called),
     *         or when the session holds as much unsent as it may.
     */
    virtual int ReqOrderAction(CQuorlVextInputOrderActionField* pInputOrderAction, int nRequestID) = 0;  // 20
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqExecCombineOrderAction(CQuorlVextInputExecCombineOrderActionField* pInputExecCombineOrderAction, int nRequestID) = 0;  // 21
    /**
     * Answered by the library, never sent: OnReplySettlementInfoConfirm on the library's
     * API thread with the request with the logged-in broker and investor and the local date and time, RspNo 0.
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqSettlementInfoConfirm(CQuorlVextSettlementInfoConfirmField* pSettlementInfoConfirm, int nRequestID) = 0;  // 22
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqExecCombineOrderInsert(CQuorlVextInputExecCombineOrderField* pInputExecCombineOrder, int nRequestID) = 0;  // 23
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqFromBankToFutureByFuture(CQuorlVextReqTransferField* pReqTransfer, int nRequestID) = 0;  // 24
    /**
     * Not supported by the back end; answered by the library, never sent:
     * OnReplyExecOrderInsert on the library's API thread with a copy of the request and
     * RspNo 99 ("Not supported").
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqExecOrderInsert(CQuorlVextInputExecOrderField* pInputExecOrder, int nRequestID) = 0;  // 25
    /**
     * Not supported by the back end; answered by the library, never sent:
     * OnReplyExecOrderAction on the library's API thread with a copy of the request and
     * RspNo 99 ("Not supported").
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqExecOrderAction(CQuorlVextInputExecOrderActionField* pInputExecOrderAction, int nRequestID) = 0;  // 26
    /**
     * Not supported by the back end; answered by the library, never sent:
     * OnReplyForQuoteInsert on the library's API thread with a copy of the request and
     * RspNo 99 ("Not supported").
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqForQuoteInsert(CQuorlVextInputForQuoteField* pInputForQuote, int nRequestID) = 0;  // 27
    /**
     * Not supported by the back end; answered by the library, never sent:
     * OnReplyQuoteInsert on the library's API thread with a copy of the request and
     * RspNo 99 ("Not supported").
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQuoteInsert(CQuorlVextInputQuoteField* pInputQuote, int nRequestID) = 0;  // 28
    /**
     * Not supported by the back end; answered by the library, never sent:
     * OnReplyQuoteAction on the library's API thread with a copy of the request and
     * RspNo 99 ("Not supported").
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQuoteAction(CQuorlVextInputQuoteActionField* pInputQuoteAction, int nRequestID) = 0;  // 29
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqFromFutureToBankByFuture(CQuorlVextReqTransferField* pReqTransfer, int nRequestID) = 0;  // 30
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqInternalTransfer(CQuorlVextInputInternalTransferField* pInputInternalTransfer, int nRequestID) = 0;  // 31
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqLockInsert(CQuorlVextInputLockField* pInputLock, int nRequestID) = 0;  // 32
    /**
     * Reaches the back end. Answered by OnReplyQryOrder on the network thread, one
     * callback per record (bIsLast on the last), or one without a record when
     * nothing matches.
     * @return 0 when the request is queued for the back end; -1 without a
     *         session to the back end (not connected, or Release called),
     *         or when the session holds as much unsent as it may.
     */
    virtual int ReqQryOrder(CQuorlVextQryOrderField* pQryOrder, int nRequestID) = 0;  // 33
    /**
     * Reaches the back end. Answered by OnReplyQryTrade on the network thread, one
     * callback per record (bIsLast on the last), or one without a record when
     * nothing matches.
     * @return 0 when the request is queued for the back end; -1 without a
     *         session to the back end (not connected, or Release called),
     *         or when the session holds as much unsent as it may.
     */
    virtual int ReqQryTrade(CQuorlVextQryTradeField* pQryTrade, int nRequestID) = 0;  // 34
    /**
     * Reaches the back end. Answered by OnReplyQryInvestorPosition on the network thread, one
     * callback per record (bIsLast on the last), or one without a record when
     * nothing matches.
     * @return 0 when the request is queued for the back end; -1 without a
     *         session to the back end (not connected, or Release called),
     *         or when the session holds as much unsent as it may.
     */
    virtual int ReqQryInvestorPosition(CQuorlVextQryInvestorPositionField* pQryInvestorPosition, int nRequestID) = 0;  // 35
    /**
     * Reaches the back end. Answered by OnReplyQryTradingAccount on the network thread, one
     * callback per record (bIsLast on the last), or one without a record when
     * nothing matches.
     * @return 0 when the request is queued for the back end; -1 without a
     *         session to the back end (not connected, or Release called),
     *         or when the session holds as much unsent as it may.
     */
    virtual int ReqQryTradingAccount(CQuorlVextQryTradingAccountField* pQryTradingAccount, int nRequestID) = 0;  // 36
    /**
     * Answered by the library, never sent: OnReplyQryInvestor on the library's
     * API thread with the logged-in investor, RspNo 0.
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryInvestor(CQuorlVextQryInvestorField* pQryInvestor, int nRequestID) = 0;  // 37
    /**
     * Answered by the library, never sent: OnReplyQryTradingCode on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryTradingCode(CQuorlVextQryTradingCodeField* pQryTradingCode, int nRequestID) = 0;  // 38
    /**
     * Reaches the back end. Answered by OnReplyQryInstrumentMarginRate on the network thread, one
     * callback per record (bIsLast on the last), or one without a record when
     * nothing matches.
     * @return 0 when the request is queued for the back end; -1 without a
     *         session to the back end (not connected, or Release called),
     *         or when the session holds as much unsent as it may.
     */
    virtual int ReqQryInstrumentMarginRate(CQuorlVextQryInstrumentMarginRateField* pQryInstrumentMarginRate, int nRequestID) = 0;  // 39
    /**
     * Reaches the back end. Answered by OnReplyQryInstrumentCommissionRate on the network thread, one
     * callback per record (bIsLast on the last), or one without a record when
     * nothing matches.
     * @return 0 when the request is queued for the back end; -1 without a
     *         session to the back end (not connected, or Release called),
     *         or when the session holds as much unsent as it may.
     */
    virtual int ReqQryInstrumentCommissionRate(CQuorlVextQryInstrumentCommissionRateField* pQryInstrumentCommissionRate, int nRequestID) = 0;  // 40
    /**
     * Reaches the back end. Answered by OnReplyQryExchange on the network thread, one
     * callback per record (bIsLast on the last), or one without a record when
     * nothing matches.
     * @return 0 when the request is queued for the back end; -1 without a
     *         session to the back end (not connected, or Release called),
     *         or when the session holds as much unsent as it may.
     */
    virtual int ReqQryExchange(CQuorlVextQryExchangeField* pQryExchange, int nRequestID) = 0;  // 41
    /**
     * Reaches the back end. Answered by OnReplyQryProduct on the network thread, one
     * callback per record (bIsLast on the last), or one without a record when
     * nothing matches.
     * @return 0 when the request is queued for the back end; -1 without a
     *         session to the back end (not connected, or Release called),
     *         when the session holds as much unsent as it may, or for a
     *         ProductID over the back end's 10 bytes (QUORL_REASON_TOO_LONG).
     */
    virtual int ReqQryProduct(CQuorlVextQryProductField* pQryProduct, int nRequestID) = 0;  // 42
    /**
     * Reaches the back end. Answered by OnReplyQryInstrument on the network thread, one
     * callback per record (bIsLast on the last), or one without a record when
     * nothing matches.
     * @return 0 when the request is queued for the back end; -1 without a
     *         session to the back end (not connected, or Release called),
     *         or when the session holds as much unsent as it may.
     */
    virtual int ReqQryInstrument(CQuorlVextQryInstrumentField* pQryInstrument, int nRequestID) = 0;  // 43
    /**
     * Reaches the back end. Answered by OnReplyQryDepthMarketData on the network thread, one
     * callback per record (bIsLast on the last), or one without a record when
     * nothing matches.
     * @return 0 when the request is queued for the back end; -1 without a
     *         session to the back end (not connected, or Release called),
     *         or when the session holds as much unsent as it may.
     */
    virtual int ReqQryDepthMarketData(CQuorlVextQryDepthMarketDataField* pQryDepthMarketData, int nRequestID) = 0;  // 44
    /**
     * Answered by the library, never sent: OnReplyQrySettlementInfo on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQrySettlementInfo(CQuorlVextQrySettlementInfoField* pQrySettlementInfo, int nRequestID) = 0;  // 45
    /**
     * Answered by the library, never sent: OnReplyQryTransferBank on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryTransferBank(CQuorlVextQryTransferBankField* pQryTransferBank, int nRequestID) = 0;  // 46
    /**
     * Reaches the back end. Answered by OnReplyQryInvestorPositionDetail on the network thread, one
     * callback per record (bIsLast on the last), or one without a record when
     * nothing matches.
     * @return 0 when the request is queued for the back end; -1 without a
     *         session to the back end (not connected, or Release called),
     *         or when the session holds as much unsent as it may.
     */
    virtual int ReqQryInvestorPositionDetail(CQuorlVextQryInvestorPositionDetailField* pQryInvestorPositionDetail, int nRequestID) = 0;  // 47
    /**
     * Answered by the library, never sent: OnReplyQryNotice on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryNotice(CQuorlVextQryNoticeField* pQryNotice, int nRequestID) = 0;  // 48
    /**
     * Answered by the library, never sent: OnReplyQrySettlementInfoConfirm on the library's
     * API thread with the logged-in broker and investor with the local date and time, RspNo 0.
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQrySettlementInfoConfirm(CQuorlVextQrySettlementInfoConfirmField* pQrySettlementInfoConfirm, int nRequestID) = 0;  // 49
    /**
     * Answered by the library, never sent: OnReplyQryInvestorPositionCombineDetail on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryInvestorPositionCombineDetail(CQuorlVextQryInvestorPositionCombineDetailField* pQryInvestorPositionCombineDetail, int nRequestID) = 0;  // 50
    /**
     * Answered by the library, never sent: OnReplyQryCFMMCTradingAccountKey on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryCFMMCTradingAccountKey(CQuorlVextQryCFMMCTradingAccountKeyField* pQryCFMMCTradingAccountKey, int nRequestID) = 0;  // 51
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqParkedOrderAction(CQuorlVextParkedOrderActionField* pParkedOrderAction, int nRequestID) = 0;  // 52
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqParkedOrderInsert(CQuorlVextParkedOrderField* pParkedOrder, int nRequestID) = 0;  // 53
    /**
     * Reaches the back end. Answered by OnReplyQryExchangeMarginRate on the network thread, one
     * callback per record (bIsLast on the last), or one without a record when
     * nothing matches.
     * @return 0 when the request is queued for the back end; -1 without a
     *         session to the back end (not connected, or Release called),
     *         or when the session holds as much unsent as it may.
     */
    virtual int ReqQryExchangeMarginRate(CQuorlVextQryExchangeMarginRateField* pQryExchangeMarginRate, int nRequestID) = 0;  // 54
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQryETFOptionInstrCommRate(CQuorlVextQryETFOptionInstrCommRateField* pQryETFOptionInstrCommRate, int nRequestID) = 0;  // 55
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQryEWarrantOffset(CQuorlVextQryEWarrantOffsetField* pQryEWarrantOffset, int nRequestID) = 0;  // 56
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQryExchangeMarginRateAdjust(CQuorlVextQryExchangeMarginRateAdjustField* pQryExchangeMarginRateAdjust, int nRequestID) = 0;  // 57
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQryExchangeRate(CQuorlVextQryExchangeRateField* pQryExchangeRate, int nRequestID) = 0;  // 58
    /**
     * Answered by the library, never sent: OnReplyQryProductGroup on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryProductGroup(CQuorlVextQryProductGroupField* pQryProductGroup, int nRequestID) = 0;  // 59
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQryExecCombineOrder(CQuorlVextQryExecCombineOrderField* pQryExecCombineOrder, int nRequestID) = 0;  // 60
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQryExecFreeze(CQuorlVextQryExecFreezeField* pQryExecFreeze, int nRequestID) = 0;  // 61
    /**
     * Answered by the library, never sent: OnReplyQryInstrumentOrderCommRate on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryInstrumentOrderCommRate(CQuorlVextQryInstrumentOrderCommRateField* pQryInstrumentOrderCommRate, int nRequestID) = 0;  // 62
    /**
     * Answered by the library, never sent: OnReplyQryOptionInstrTradeCost on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryOptionInstrTradeCost(CQuorlVextQryOptionInstrTradeCostField* pQryOptionInstrTradeCost, int nRequestID) = 0;  // 63
    /**
     * Answered by the library, never sent: OnReplyQryOptionInstrCommRate on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryOptionInstrCommRate(CQuorlVextQryOptionInstrCommRateField* pQryOptionInstrCommRate, int nRequestID) = 0;  // 64
    /**
     * Answered by the library, never sent: OnReplyQryExecOrder on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryExecOrder(CQuorlVextQryExecOrderField* pQryExecOrder, int nRequestID) = 0;  // 65
    /**
     * Answered by the library, never sent: OnReplyQryForQuote on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryForQuote(CQuorlVextQryForQuoteField* pQryForQuote, int nRequestID) = 0;  // 66
    /**
     * Answered by the library, never sent: OnReplyQryQuote on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryQuote(CQuorlVextQryQuoteField* pQryQuote, int nRequestID) = 0;  // 67
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQryFutureTradingAccount(CQuorlVextQryFutureTradingAccountField* pQryFutureTradingAccount, int nRequestID) = 0;  // 68
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQryInternalTransfer(CQuorlVextQryInternalTransferField* pQryInternalTransfer, int nRequestID) = 0;  // 69
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQryInvestorLevel(CQuorlVextQryInvestorLevelField* pQryInvestorLevel, int nRequestID) = 0;  // 70
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQryInvestorProductGroupMargin(CQuorlVextQryInvestorProductGroupMarginField* pQryInvestorProductGroupMargin, int nRequestID) = 0;  // 71
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQryLimitAmount(CQuorlVextQryLimitAmountField* pQryLimitAmount, int nRequestID) = 0;  // 72
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQryLimitPosi(CQuorlVextQryLimitPosiField* pQryLimitPosi, int nRequestID) = 0;  // 73
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQryLock(CQuorlVextQryLockField* pQryLock, int nRequestID) = 0;  // 74
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQryLockPosition(CQuorlVextQryLockPositionField* pQryLockPosition, int nRequestID) = 0;  // 75
    /**
     * Answered by the library, never sent: OnReplyQryCombInstrumentGuard on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryCombInstrumentGuard(CQuorlVextQryCombInstrumentGuardField* pQryCombInstrumentGuard, int nRequestID) = 0;  // 76
    /**
     * Answered by the library, never sent: OnReplyQryCombAction on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryCombAction(CQuorlVextQryCombActionField* pQryCombAction, int nRequestID) = 0;  // 77
    /**
     * Answered by the library, never sent: OnReplyQryTransferSerial on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryTransferSerial(CQuorlVextQryTransferSerialField* pQryTransferSerial, int nRequestID) = 0;  // 78
    /**
     * Answered by the library, never sent: OnReplyQryAccountregister on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryAccountregister(CQuorlVextQryAccountregisterField* pQryAccountregister, int nRequestID) = 0;  // 79
    /**
     * Answered by the library, never sent: OnReplyQryContractBank on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryContractBank(CQuorlVextQryContractBankField* pQryContractBank, int nRequestID) = 0;  // 80
    /**
     * Answered by the library, never sent: OnReplyQryParkedOrder on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryParkedOrder(CQuorlVextQryParkedOrderField* pQryParkedOrder, int nRequestID) = 0;  // 81
    /**
     * Answered by the library, never sent: OnReplyQryParkedOrderAction on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryParkedOrderAction(CQuorlVextQryParkedOrderActionField* pQryParkedOrderAction, int nRequestID) = 0;  // 82
    /**
     * Answered by the library, never sent: OnReplyQryTradingNotice on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryTradingNotice(CQuorlVextQryTradingNoticeField* pQryTradingNotice, int nRequestID) = 0;  // 83
    /**
     * Answered by the library, never sent: OnReplyQryBrokerTradingParams on the library's
     * API thread with the logged-in broker and investor, RspNo 0.
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryBrokerTradingParams(CQuorlVextQryBrokerTradingParamsField* pQryBrokerTradingParams, int nRequestID) = 0;  // 84
    /**
     * Answered by the library, never sent: OnReplyQryBrokerTradingAlgos on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQryBrokerTradingAlgos(CQuorlVextQryBrokerTradingAlgosField* pQryBrokerTradingAlgos, int nRequestID) = 0;  // 85
    /**
     * Answered by the library, never sent: OnReplyQueryCFMMCTradingAccountToken on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQueryCFMMCTradingAccountToken(CQuorlVextQueryCFMMCTradingAccountTokenField* pQueryCFMMCTradingAccountToken, int nRequestID) = 0;  // 86
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQryMMInstrumentCommissionRate(CQuorlVextQryMMInstrumentCommissionRateField* pQryMMInstrumentCommissionRate, int nRequestID) = 0;  // 87
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQryMMOptionInstrCommRate(CQuorlVextQryMMOptionInstrCommRateField* pQryMMOptionInstrCommRate, int nRequestID) = 0;  // 88
    /**
     * Answered by the library, never sent: OnReplyQueryBankAccountMoneyByFuture on the library's API
     * thread, once, with no record and no reply information (bIsLast true).
     * @return 0 always; the reply is queued for the API thread.
     */
    virtual int ReqQueryBankAccountMoneyByFuture(CQuorlVextReqQueryAccountField* pReqQueryAccount, int nRequestID) = 0;  // 89
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQryMaxOrderVolume(CQuorlVextQryMaxOrderVolumeField* pQryMaxOrderVolume, int nRequestID) = 0;  // 90
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQryProductExchRate(CQuorlVextQryProductExchRateField* pQryProductExchRate, int nRequestID) = 0;  // 91
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQrySecAgentACIDMap(CQuorlVextQrySecAgentACIDMapField* pQrySecAgentACIDMap, int nRequestID) = 0;  // 92
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQrySecAgentTradingAccount(CQuorlVextQryTradingAccountField* pQryTradingAccount, int nRequestID) = 0;  // 93
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqQrySecInvestorPosition(CQuorlVextQrySecInvestorPositionField* pQrySecInvestorPosition, int nRequestID) = 0;  // 94
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqRemoveParkedOrder(CQuorlVextRemoveParkedOrderField* pRemoveParkedOrder, int nRequestID) = 0;  // 95
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqRemoveParkedOrderAction(CQuorlVextRemoveParkedOrderActionField* pRemoveParkedOrderAction, int nRequestID) = 0;  // 96
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqReserveOpenAccountTpdByFuture(CQuorlVextReqReserveOpenAccountTpdField* pReqReserveOpenAccountTpd, int nRequestID) = 0;  // 97
    /**
     * Not supported: never sent and never answered.
     * @return -3 always.
     */
    virtual int ReqSecuritiesDepositInterestByFuture(CQuorlVextReqSecuritiesDepositInterestField* pReqSecuritiesDepositInterest, int nRequestID) = 0;  // 98

protected:
    ~CQuorlVextTraderApi() {}
};

}  // namespace zub_mirel

#endif
