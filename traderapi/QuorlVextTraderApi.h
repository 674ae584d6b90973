/*
 * Defines the boundary between an application and the trading library: the application calls one
 * abstract class and overrides callbacks of the other. Each Req operation takes a record and a
 * request ID; its return code only tells whether the request went out or was answered, and the
 * result comes separately in a reply with an ID. Orders, trades and market status can also arrive
 * as pushes, which have none. Callbacks run on two library threads, so state that an application
 * shares between them needs its own locking. Both sides find operations by slot number, not by
 * name.
 */
#ifndef QUORL_VEXT_TRADER_API_H
#define QUORL_VEXT_TRADER_API_H

// The public trading interface of mirelquorltraderapi_se.
//
// Calling order: CreateVextTraderApi, RegisterSpi, RegisterFront (one or
// more), optionally SubscribePrivateTopic / SubscribePublicTopic, Init; log
// in after every OnLinkUp; Release at the end. Callbacks arrive on two
// library threads: replies and pushes from the back end on the network
// thread, replies the library answers itself on its API thread.
//
// The virtual slot order of both classes is a binary interface: do not
// reorder, insert or remove operations.

#include "QuorlVextConstants.h"
#include "QuorlVextTraderStruct.h"
#include "QuorlVextExport.h"
#include "QuorlVextVersion.h"

// Expands to the same export marking that CQuorlVextTraderSpi uses directly, so both classes are
// exported alike. The definition has no guard round it: a different definition of this name made
// earlier in the same translation unit clashes with this one.
#define QUORL_TRADER_API_EXPORT QUORL_EXPORT

namespace zub_mirel {

// How a notification flow resumes at login. The underlying type is fixed,
// so any int is a valid value; one outside 0-2 leaves the flow out.
enum QUORL_TE_RESUME_TYPE : int {
    // These numbers are not the modes of CServerConnection::FlowSubscribeReq, where 0 leaves the
    // flow out, 1 starts at position 0 and 2 uses the last position. Passed on unchanged, this 0
    // would subscribe nothing, so the value has to be converted on the way. A restart also sets
    // the library's own position back to 0, so notifications delivered earlier can pass again.
    QUORL_TERT_RESTART = 0,  // from the start of the trading day
    // The request carries the position the library keeps for the flow, and a notification passes
    // only if its sequence is above that position. With position 120, number 120 is dropped, while
    // 121 is delivered and becomes the new position. Gaps are accepted: if 125 follows 121, it
    // passes, and 122 to 124 would be dropped if they came later.
    QUORL_TERT_RESUME = 1,   // from the last notification received
    // The request sets the flow's position to 0xFFFFFFFF, so any notification counts as already
    // seen until a successful subscription response stores the real position. If the response
    // gives 500, the first notification delivered is 501.
    QUORL_TERT_QUICK = 2,    // only notifications published after the login
};

// Implemented by the application. Every slot has an empty default body, so
// an application overrides what it needs.
class QUORL_EXPORT CQuorlVextTraderSpi {
public:
    // Reports a connection, not a session. The flow subscription goes out with the login, so a
    // login sent once at program start does not cover a connection made later.
    virtual void OnLinkUp() {}  // 0
    // Argument names in the default bodies are commented out because nothing uses them and
    // compilers can warn of that. An overriding function must repeat the argument types exactly,
    // or it becomes a separate function and the empty default still runs; marking it override lets
    // the compiler catch this.
    virtual void OnLinkDown(int /*nReason*/) {}  // 1
    // The empty placeholder keeps the operations after it at their numbers. Without it
    // OnReplyAuthenticate would move from 3 to 2, and a program built against the other layout
    // would call the wrong function. The reserved slots further down work the same way.
    virtual void OnReservedSlot2() {}  // 2
    // The replies share this shape: one record, a status record, the request ID and a last-record
    // flag. The ID is a plain int that nothing ties to a kind of request, so an application that
    // has several requests open needs distinct IDs to tell their replies apart.
    virtual void OnReplyAuthenticate(CQuorlVextRspAuthenticateField* /*pRspAuthenticate*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 3
    virtual void OnReplyUserLogin(CQuorlVextRspUserLoginField* /*pRspUserLogin*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 4
    virtual void OnReplyUserLogout(CQuorlVextUserLogoutField* /*pUserLogout*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 5
    virtual void OnReplyUserPasswordUpdate(CQuorlVextUserPasswordUpdateField* /*pUserPasswordUpdate*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 6
    virtual void OnReservedSlot7() {}  // 7
    // From ReqUserLogin to ReqQryAccountregister, a request that has a reply callback finds it
    // nine slots lower: login is 13 there and 4 here, order insertion 17 and 8, account
    // registration 79 and 70. The rule does not reach ReqAuthenticate, which is 10 there and 3
    // here.
    virtual void OnReplyOrderInsert(CQuorlVextInputOrderField* /*pInputOrder*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 8
    virtual void OnReservedSlot9() {}  // 9
    virtual void OnReservedSlot10() {}  // 10
    // Carries the action as it was submitted, not the order it acts on. Records of the order
    // itself have the type CQuorlVextOrderField and come through OnPushOrder and OnReplyQryOrder.
    virtual void OnReplyOrderAction(CQuorlVextInputOrderActionField* /*pInputOrderAction*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 11
    virtual void OnReservedSlot12() {}  // 12
    // Has the same argument types as OnReplyQrySettlementInfoConfirm in slot 40. This one answers
    // the act of confirming and the other a query about it, so the compiler does not notice if the
    // two are mixed up.
    virtual void OnReplySettlementInfoConfirm(CQuorlVextSettlementInfoConfirmField* /*pSettlementInfoConfirm*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 13
    virtual void OnReservedSlot14() {}  // 14
    virtual void OnReservedSlot15() {}  // 15
    virtual void OnReplyExecOrderInsert(CQuorlVextInputExecOrderField* /*pInputExecOrder*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 16
    virtual void OnReplyExecOrderAction(CQuorlVextInputExecOrderActionField* /*pInputExecOrderAction*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 17
    virtual void OnReplyForQuoteInsert(CQuorlVextInputForQuoteField* /*pInputForQuote*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 18
    virtual void OnReplyQuoteInsert(CQuorlVextInputQuoteField* /*pInputQuote*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 19
    virtual void OnReplyQuoteAction(CQuorlVextInputQuoteActionField* /*pInputQuoteAction*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 20
    virtual void OnReservedSlot21() {}  // 21
    virtual void OnReservedSlot22() {}  // 22
    virtual void OnReservedSlot23() {}  // 23
    // Each call holds a single record, so a result of several orders needs several calls with the
    // same request ID. The record type is that of OnPushOrder, which lets one routine store both,
    // but neither callback passes a sequence number to show which of two records is newer.
    virtual void OnReplyQryOrder(CQuorlVextOrderField* /*pOrder*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 24
    // Shares its record type with OnPushTrade. An application that adds up volumes from both
    // sources must recognise a trade it has already counted, because the query and the push are
    // separate deliveries.
    virtual void OnReplyQryTrade(CQuorlVextTradeField* /*pTrade*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 25
    virtual void OnReplyQryInvestorPosition(CQuorlVextInvestorPositionField* /*pInvestorPosition*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 26
    virtual void OnReplyQryTradingAccount(CQuorlVextTradingAccountField* /*pTradingAccount*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 27
    virtual void OnReplyQryInvestor(CQuorlVextInvestorField* /*pInvestor*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 28
    virtual void OnReplyQryTradingCode(CQuorlVextTradingCodeField* /*pTradingCode*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 29
    virtual void OnReplyQryInstrumentMarginRate(CQuorlVextInstrumentMarginRateField* /*pInstrumentMarginRate*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 30
    virtual void OnReplyQryInstrumentCommissionRate(CQuorlVextInstrumentCommissionRateField* /*pInstrumentCommissionRate*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 31
    virtual void OnReplyQryExchange(CQuorlVextExchangeField* /*pExchange*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 32
    virtual void OnReplyQryProduct(CQuorlVextProductField* /*pProduct*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 33
    virtual void OnReplyQryInstrument(CQuorlVextInstrumentField* /*pInstrument*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 34
    virtual void OnReplyQryDepthMarketData(CQuorlVextDepthMarketDataField* /*pDepthMarketData*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 35
    virtual void OnReplyQrySettlementInfo(CQuorlVextSettlementInfoField* /*pSettlementInfo*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 36
    virtual void OnReplyQryTransferBank(CQuorlVextTransferBankField* /*pTransferBank*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 37
    virtual void OnReplyQryInvestorPositionDetail(CQuorlVextInvestorPositionDetailField* /*pInvestorPositionDetail*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 38
    virtual void OnReplyQryNotice(CQuorlVextNoticeField* /*pNotice*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 39
    virtual void OnReplyQrySettlementInfoConfirm(CQuorlVextSettlementInfoConfirmField* /*pSettlementInfoConfirm*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 40
    virtual void OnReplyQryInvestorPositionCombineDetail(CQuorlVextInvestorPositionCombineDetailField* /*pInvestorPositionCombineDetail*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 41
    virtual void OnReplyQryCFMMCTradingAccountKey(CQuorlVextCFMMCTradingAccountKeyField* /*pCFMMCTradingAccountKey*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 42
    virtual void OnReservedSlot43() {}  // 43
    virtual void OnReservedSlot44() {}  // 44
    virtual void OnReplyQryExchangeMarginRate(CQuorlVextExchangeMarginRateField* /*pExchangeMarginRate*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 45
    virtual void OnReservedSlot46() {}  // 46
    virtual void OnReservedSlot47() {}  // 47
    virtual void OnReservedSlot48() {}  // 48
    virtual void OnReservedSlot49() {}  // 49
    virtual void OnReplyQryProductGroup(CQuorlVextProductGroupField* /*pProductGroup*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 50
    virtual void OnReservedSlot51() {}  // 51
    virtual void OnReservedSlot52() {}  // 52
    virtual void OnReplyQryInstrumentOrderCommRate(CQuorlVextInstrumentOrderCommRateField* /*pInstrumentOrderCommRate*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 53
    virtual void OnReplyQryOptionInstrTradeCost(CQuorlVextOptionInstrTradeCostField* /*pOptionInstrTradeCost*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 54
    virtual void OnReplyQryOptionInstrCommRate(CQuorlVextOptionInstrCommRateField* /*pOptionInstrCommRate*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 55
    virtual void OnReplyQryExecOrder(CQuorlVextExecOrderField* /*pExecOrder*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 56
    virtual void OnReplyQryForQuote(CQuorlVextForQuoteField* /*pForQuote*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 57
    virtual void OnReplyQryQuote(CQuorlVextQuoteField* /*pQuote*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 58
    virtual void OnReservedSlot59() {}  // 59
    virtual void OnReservedSlot60() {}  // 60
    virtual void OnReservedSlot61() {}  // 61
    virtual void OnReservedSlot62() {}  // 62
    virtual void OnReservedSlot63() {}  // 63
    virtual void OnReservedSlot64() {}  // 64
    virtual void OnReservedSlot65() {}  // 65
    virtual void OnReservedSlot66() {}  // 66
    virtual void OnReplyQryCombInstrumentGuard(CQuorlVextCombInstrumentGuardField* /*pCombInstrumentGuard*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 67
    virtual void OnReplyQryCombAction(CQuorlVextCombActionField* /*pCombAction*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 68
    virtual void OnReplyQryTransferSerial(CQuorlVextTransferSerialField* /*pTransferSerial*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 69
    virtual void OnReplyQryAccountregister(CQuorlVextAccountregisterField* /*pAccountregister*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 70
    virtual void OnReservedSlot71() {}  // 71
    // A push has no status record and no request ID, so it can be matched to an earlier request
    // only by the contents of the order. It runs on the network thread, and until the override
    // returns, that thread cannot handle the next reply or notification; long work belongs on a
    // thread of the application.
    virtual void OnPushOrder(CQuorlVextOrderField* /*pOrder*/) {}  // 72
    // The library filters repeats by the flow's sequence number, not by comparing trades. After a
    // new login with QUORL_TERT_RESTART the position begins at 0 again and the day's earlier
    // trades can be delivered once more, so running totals must be cleared or keyed by trade.
    virtual void OnPushTrade(CQuorlVextTradeField* /*pTrade*/) {}  // 73
    virtual void OnReservedSlot74() {}  // 74
    virtual void OnReservedSlot75() {}  // 75
    // The private and public flows keep separate positions. Sequence numbers therefore order
    // notifications within one flow only and say nothing about the order between the two.
    virtual void OnPushMarketStatus(CQuorlVextMarketStatusField* /*pMarketStatus*/) {}  // 76
    virtual void OnReservedSlot77() {}  // 77
    virtual void OnReservedSlot78() {}  // 78
    virtual void OnReservedSlot79() {}  // 79
    virtual void OnReservedSlot80() {}  // 80
    virtual void OnReservedSlot81() {}  // 81
    virtual void OnReservedSlot82() {}  // 82
    virtual void OnReservedSlot83() {}  // 83
    virtual void OnReservedSlot84() {}  // 84
    virtual void OnReservedSlot85() {}  // 85
    virtual void OnReservedSlot86() {}  // 86
    virtual void OnReservedSlot87() {}  // 87
    virtual void OnReservedSlot88() {}  // 88
    virtual void OnReservedSlot89() {}  // 89
    virtual void OnReservedSlot90() {}  // 90
    virtual void OnReservedSlot91() {}  // 91
    virtual void OnReservedSlot92() {}  // 92
    virtual void OnReservedSlot93() {}  // 93
    // The distance between request and reply changes here: from this slot to
    // OnReplyQueryCFMMCTradingAccountToken the reply is 14 slots above its request, as with 80 and
    // 94 for this pair and 86 and 100 for the last.
    virtual void OnReplyQryContractBank(CQuorlVextContractBankField* /*pContractBank*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 94
    virtual void OnReplyQryParkedOrder(CQuorlVextParkedOrderField* /*pParkedOrder*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 95
    virtual void OnReplyQryParkedOrderAction(CQuorlVextParkedOrderActionField* /*pParkedOrderAction*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 96
    virtual void OnReplyQryTradingNotice(CQuorlVextTradingNoticeField* /*pTradingNotice*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 97
    virtual void OnReplyQryBrokerTradingParams(CQuorlVextBrokerTradingParamsField* /*pBrokerTradingParams*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 98
    virtual void OnReplyQryBrokerTradingAlgos(CQuorlVextBrokerTradingAlgosField* /*pBrokerTradingAlgos*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 99
    virtual void OnReplyQueryCFMMCTradingAccountToken(CQuorlVextQueryCFMMCTradingAccountTokenField* /*pQueryCFMMCTradingAccountToken*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 100
    virtual void OnReservedSlot101() {}  // 101
    virtual void OnReservedSlot102() {}  // 102
    virtual void OnReservedSlot103() {}  // 103
    virtual void OnReservedSlot104() {}  // 104
    virtual void OnReservedSlot105() {}  // 105
    virtual void OnReservedSlot106() {}  // 106
    virtual void OnReservedSlot107() {}  // 107
    virtual void OnReservedSlot108() {}  // 108
    virtual void OnReservedSlot109() {}  // 109
    virtual void OnReservedSlot110() {}  // 110
    virtual void OnReservedSlot111() {}  // 111
    virtual void OnReservedSlot112() {}  // 112
    virtual void OnReservedSlot113() {}  // 113
    virtual void OnReservedSlot114() {}  // 114
    virtual void OnReservedSlot115() {}  // 115
    virtual void OnReservedSlot116() {}  // 116
    virtual void OnReservedSlot117() {}  // 117
    virtual void OnReservedSlot118() {}  // 118
    // Answers ReqQueryBankAccountMoneyByFuture, slot 89 of the other class, and carries the same
    // record type as that request.
    virtual void OnReplyQueryBankAccountMoneyByFuture(CQuorlVextReqQueryAccountField* /*pReqQueryAccount*/, CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 119
    // Stands after the numbered operations because the number of table entries a virtual
    // destructor takes depends on the platform: one with Microsoft's compiler, two under the
    // Itanium C++ ABI. Placed earlier, it would shift the slots behind it differently on each.
    virtual ~CQuorlVextTraderSpi() {}
};

// Implemented by the library; obtained from CreateVextTraderApi and freed
// with Release. Request operations return 0 (sent, or answered by the
// library), -1 (no connection to the back end) or -3 (not supported).
class QUORL_TRADER_API_EXPORT CQuorlVextTraderApi {
public:
    // The text argument is ignored.
    static CQuorlVextTraderApi* CreateVextTraderApi(const char* pszFlowPath = "");
    // Static, so it takes no slot in the table and can be called before an instance exists.
    static const char* GetApiVersion();

    // Frees the object, so the pointer must not be used afterwards, not even for a second Release.
    virtual void Release() = 0;  // 0
    // Returns no status, so a connection that does not come about is not reported here. OnLinkUp
    // tells when the link is ready, and a request made without one returns -1.
    virtual void Init() = 0;  // 1
    virtual int Join() = 0;  // 2
    virtual const char* GetTradingDay() = 0;  // 3
    // Takes a pointer to non-const characters, so standard C++ since C++11 does not accept a
    // string literal here; pass a writable array. RegisterNameServer has the same argument type.
    virtual void RegisterFront(char* pszFrontAddress) = 0;  // 4
    virtual void RegisterNameServer(char* pszNsAddress) = 0;  // 5
    virtual void RegisterPlimUserInfo(CQuorlVextPlimUserInfoField* pPlimUserInfo) = 0;  // 6
    // The library calls this object later from its own threads, so it must be fully constructed
    // before Init and stay alive until the API has been released.
    virtual void RegisterSpi(CQuorlVextTraderSpi* pSpi) = 0;  // 7
    // Chooses the mode for flow 1 of the subscription. The choice takes effect when a login sends
    // that subscription, so one made after the login does not alter what was already sent.
    virtual void SubscribePrivateTopic(QUORL_TE_RESUME_TYPE nResumeType) = 0;  // 8
    // Chooses the mode for flow 2 independently of the private one. Both travel in one request
    // with an entry each; a flow that is left out gets no entry and its stored position stays as
    // it was.
    virtual void SubscribePublicTopic(QUORL_TE_RESUME_TYPE nResumeType) = 0;  // 9
    virtual int ReqAuthenticate(CQuorlVextReqAuthenticateField* pReqAuthenticate, int nRequestID) = 0;  // 10
    // Has no request ID, so no reply can be matched to the call and the return code is its direct
    // answer. RegisterUserSystemInfo takes the same argument type, and only the method chosen
    // tells the two apart.
    virtual int SubmitUserSystemInfo(CQuorlVextUserSystemInfoField* pUserSystemInfo) = 0;  // 11
    virtual int RegisterUserSystemInfo(CQuorlVextUserSystemInfoField* pUserSystemInfo) = 0;  // 12
    // The broker and user of the login become the identity that later translations and requests
    // read. It keeps at most 10 characters of the broker and 15 of the user, so two users who
    // differ only from the 16th character on count as the same one.
    virtual int ReqUserLogin(CQuorlVextReqUserLoginField* pReqUserLogin, int nRequestID) = 0;  // 13
    virtual int ReqUserLogout(CQuorlVextUserLogoutField* pUserLogout, int nRequestID) = 0;  // 14
    virtual int ReqUserPasswordUpdate(CQuorlVextUserPasswordUpdateField* pUserPasswordUpdate, int nRequestID) = 0;  // 15
    // The callback class declares no reply named for this request, so the return code is the only
    // direct answer an application can count on.
    virtual int ReqBatchOrderAction(CQuorlVextInputBatchOrderActionField* pInputBatchOrderAction, int nRequestID) = 0;  // 16
    // A return of 0 does not mean that the order was accepted, only that it was sent or that the
    // library answered it. The outcome has to be taken from OnReplyOrderInsert and the order
    // pushes.
    virtual int ReqOrderInsert(CQuorlVextInputOrderField* pInputOrder, int nRequestID) = 0;  // 17
    virtual int ReqCombActionInsert(CQuorlVextInputCombActionField* pInputCombAction, int nRequestID) = 0;  // 18
    virtual int ReqDayEndFileReadyByFuture(CQuorlVextReqDayEndFileReadyField* pReqDayEndFileReady, int nRequestID) = 0;  // 19
    virtual int ReqOrderAction(CQuorlVextInputOrderActionField* pInputOrderAction, int nRequestID) = 0;  // 20
    virtual int ReqExecCombineOrderAction(CQuorlVextInputExecCombineOrderActionField* pInputExecCombineOrderAction, int nRequestID) = 0;  // 21
    virtual int ReqSettlementInfoConfirm(CQuorlVextSettlementInfoConfirmField* pSettlementInfoConfirm, int nRequestID) = 0;  // 22
    virtual int ReqExecCombineOrderInsert(CQuorlVextInputExecCombineOrderField* pInputExecCombineOrder, int nRequestID) = 0;  // 23
    // Uses the same record type as ReqFromFutureToBankByFuture in slot 30. The direction of the
    // money lies in the method called, so swapping the two compiles without complaint and reverses
    // the transfer.
    virtual int ReqFromBankToFutureByFuture(CQuorlVextReqTransferField* pReqTransfer, int nRequestID) = 0;  // 24
    virtual int ReqExecOrderInsert(CQuorlVextInputExecOrderField* pInputExecOrder, int nRequestID) = 0;  // 25
    virtual int ReqExecOrderAction(CQuorlVextInputExecOrderActionField* pInputExecOrderAction, int nRequestID) = 0;  // 26
    virtual int ReqForQuoteInsert(CQuorlVextInputForQuoteField* pInputForQuote, int nRequestID) = 0;  // 27
    virtual int ReqQuoteInsert(CQuorlVextInputQuoteField* pInputQuote, int nRequestID) = 0;  // 28
    virtual int ReqQuoteAction(CQuorlVextInputQuoteActionField* pInputQuoteAction, int nRequestID) = 0;  // 29
    virtual int ReqFromFutureToBankByFuture(CQuorlVextReqTransferField* pReqTransfer, int nRequestID) = 0;  // 30
    virtual int ReqInternalTransfer(CQuorlVextInputInternalTransferField* pInputInternalTransfer, int nRequestID) = 0;  // 31
    virtual int ReqLockInsert(CQuorlVextInputLockField* pInputLock, int nRequestID) = 0;  // 32
    // Queries deliver their records through callbacks, not through the return value. The argument
    // is a filter type of its own, distinct from the CQuorlVextOrderField that comes back.
    virtual int ReqQryOrder(CQuorlVextQryOrderField* pQryOrder, int nRequestID) = 0;  // 33
    virtual int ReqQryTrade(CQuorlVextQryTradeField* pQryTrade, int nRequestID) = 0;  // 34
    virtual int ReqQryInvestorPosition(CQuorlVextQryInvestorPositionField* pQryInvestorPosition, int nRequestID) = 0;  // 35
    virtual int ReqQryTradingAccount(CQuorlVextQryTradingAccountField* pQryTradingAccount, int nRequestID) = 0;  // 36
    virtual int ReqQryInvestor(CQuorlVextQryInvestorField* pQryInvestor, int nRequestID) = 0;  // 37
    virtual int ReqQryTradingCode(CQuorlVextQryTradingCodeField* pQryTradingCode, int nRequestID) = 0;  // 38
    virtual int ReqQryInstrumentMarginRate(CQuorlVextQryInstrumentMarginRateField* pQryInstrumentMarginRate, int nRequestID) = 0;  // 39
    virtual int ReqQryInstrumentCommissionRate(CQuorlVextQryInstrumentCommissionRateField* pQryInstrumentCommissionRate, int nRequestID) = 0;  // 40
    virtual int ReqQryExchange(CQuorlVextQryExchangeField* pQryExchange, int nRequestID) = 0;  // 41
    virtual int ReqQryProduct(CQuorlVextQryProductField* pQryProduct, int nRequestID) = 0;  // 42
    virtual int ReqQryInstrument(CQuorlVextQryInstrumentField* pQryInstrument, int nRequestID) = 0;  // 43
    virtual int ReqQryDepthMarketData(CQuorlVextQryDepthMarketDataField* pQryDepthMarketData, int nRequestID) = 0;  // 44
    virtual int ReqQrySettlementInfo(CQuorlVextQrySettlementInfoField* pQrySettlementInfo, int nRequestID) = 0;  // 45
    virtual int ReqQryTransferBank(CQuorlVextQryTransferBankField* pQryTransferBank, int nRequestID) = 0;  // 46
    virtual int ReqQryInvestorPositionDetail(CQuorlVextQryInvestorPositionDetailField* pQryInvestorPositionDetail, int nRequestID) = 0;  // 47
    virtual int ReqQryNotice(CQuorlVextQryNoticeField* pQryNotice, int nRequestID) = 0;  // 48
    virtual int ReqQrySettlementInfoConfirm(CQuorlVextQrySettlementInfoConfirmField* pQrySettlementInfoConfirm, int nRequestID) = 0;  // 49
    virtual int ReqQryInvestorPositionCombineDetail(CQuorlVextQryInvestorPositionCombineDetailField* pQryInvestorPositionCombineDetail, int nRequestID) = 0;  // 50
    virtual int ReqQryCFMMCTradingAccountKey(CQuorlVextQryCFMMCTradingAccountKeyField* pQryCFMMCTradingAccountKey, int nRequestID) = 0;  // 51
    // The action stands before the insertion here, as it does for the combined exercise requests
    // in slots 21 and 23. Slots do not follow the order in which an application would call them,
    // so go by the trailing number when checking the layout.
    virtual int ReqParkedOrderAction(CQuorlVextParkedOrderActionField* pParkedOrderAction, int nRequestID) = 0;  // 52
    virtual int ReqParkedOrderInsert(CQuorlVextParkedOrderField* pParkedOrder, int nRequestID) = 0;  // 53
    virtual int ReqQryExchangeMarginRate(CQuorlVextQryExchangeMarginRateField* pQryExchangeMarginRate, int nRequestID) = 0;  // 54
    virtual int ReqQryETFOptionInstrCommRate(CQuorlVextQryETFOptionInstrCommRateField* pQryETFOptionInstrCommRate, int nRequestID) = 0;  // 55
    virtual int ReqQryEWarrantOffset(CQuorlVextQryEWarrantOffsetField* pQryEWarrantOffset, int nRequestID) = 0;  // 56
    virtual int ReqQryExchangeMarginRateAdjust(CQuorlVextQryExchangeMarginRateAdjustField* pQryExchangeMarginRateAdjust, int nRequestID) = 0;  // 57
    virtual int ReqQryExchangeRate(CQuorlVextQryExchangeRateField* pQryExchangeRate, int nRequestID) = 0;  // 58
    virtual int ReqQryProductGroup(CQuorlVextQryProductGroupField* pQryProductGroup, int nRequestID) = 0;  // 59
    virtual int ReqQryExecCombineOrder(CQuorlVextQryExecCombineOrderField* pQryExecCombineOrder, int nRequestID) = 0;  // 60
    virtual int ReqQryExecFreeze(CQuorlVextQryExecFreezeField* pQryExecFreeze, int nRequestID) = 0;  // 61
    virtual int ReqQryInstrumentOrderCommRate(CQuorlVextQryInstrumentOrderCommRateField* pQryInstrumentOrderCommRate, int nRequestID) = 0;  // 62
    virtual int ReqQryOptionInstrTradeCost(CQuorlVextQryOptionInstrTradeCostField* pQryOptionInstrTradeCost, int nRequestID) = 0;  // 63
    virtual int ReqQryOptionInstrCommRate(CQuorlVextQryOptionInstrCommRateField* pQryOptionInstrCommRate, int nRequestID) = 0;  // 64
    virtual int ReqQryExecOrder(CQuorlVextQryExecOrderField* pQryExecOrder, int nRequestID) = 0;  // 65
    virtual int ReqQryForQuote(CQuorlVextQryForQuoteField* pQryForQuote, int nRequestID) = 0;  // 66
    virtual int ReqQryQuote(CQuorlVextQryQuoteField* pQryQuote, int nRequestID) = 0;  // 67
    // From here to ReqQryLockPosition in slot 75 the callback class has no reply named for the
    // request. An application should look at the return code, where -3 means not supported, and
    // not wait for a callback.
    virtual int ReqQryFutureTradingAccount(CQuorlVextQryFutureTradingAccountField* pQryFutureTradingAccount, int nRequestID) = 0;  // 68
    virtual int ReqQryInternalTransfer(CQuorlVextQryInternalTransferField* pQryInternalTransfer, int nRequestID) = 0;  // 69
    virtual int ReqQryInvestorLevel(CQuorlVextQryInvestorLevelField* pQryInvestorLevel, int nRequestID) = 0;  // 70
    virtual int ReqQryInvestorProductGroupMargin(CQuorlVextQryInvestorProductGroupMarginField* pQryInvestorProductGroupMargin, int nRequestID) = 0;  // 71
    virtual int ReqQryLimitAmount(CQuorlVextQryLimitAmountField* pQryLimitAmount, int nRequestID) = 0;  // 72
    virtual int ReqQryLimitPosi(CQuorlVextQryLimitPosiField* pQryLimitPosi, int nRequestID) = 0;  // 73
    virtual int ReqQryLock(CQuorlVextQryLockField* pQryLock, int nRequestID) = 0;  // 74
    virtual int ReqQryLockPosition(CQuorlVextQryLockPositionField* pQryLockPosition, int nRequestID) = 0;  // 75
    virtual int ReqQryCombInstrumentGuard(CQuorlVextQryCombInstrumentGuardField* pQryCombInstrumentGuard, int nRequestID) = 0;  // 76
    virtual int ReqQryCombAction(CQuorlVextQryCombActionField* pQryCombAction, int nRequestID) = 0;  // 77
    virtual int ReqQryTransferSerial(CQuorlVextQryTransferSerialField* pQryTransferSerial, int nRequestID) = 0;  // 78
    virtual int ReqQryAccountregister(CQuorlVextQryAccountregisterField* pQryAccountregister, int nRequestID) = 0;  // 79
    virtual int ReqQryContractBank(CQuorlVextQryContractBankField* pQryContractBank, int nRequestID) = 0;  // 80
    virtual int ReqQryParkedOrder(CQuorlVextQryParkedOrderField* pQryParkedOrder, int nRequestID) = 0;  // 81
    virtual int ReqQryParkedOrderAction(CQuorlVextQryParkedOrderActionField* pQryParkedOrderAction, int nRequestID) = 0;  // 82
    virtual int ReqQryTradingNotice(CQuorlVextQryTradingNoticeField* pQryTradingNotice, int nRequestID) = 0;  // 83
    virtual int ReqQryBrokerTradingParams(CQuorlVextQryBrokerTradingParamsField* pQryBrokerTradingParams, int nRequestID) = 0;  // 84
    virtual int ReqQryBrokerTradingAlgos(CQuorlVextQryBrokerTradingAlgosField* pQryBrokerTradingAlgos, int nRequestID) = 0;  // 85
    virtual int ReqQueryCFMMCTradingAccountToken(CQuorlVextQueryCFMMCTradingAccountTokenField* pQueryCFMMCTradingAccountToken, int nRequestID) = 0;  // 86
    virtual int ReqQryMMInstrumentCommissionRate(CQuorlVextQryMMInstrumentCommissionRateField* pQryMMInstrumentCommissionRate, int nRequestID) = 0;  // 87
    virtual int ReqQryMMOptionInstrCommRate(CQuorlVextQryMMOptionInstrCommRateField* pQryMMOptionInstrCommRate, int nRequestID) = 0;  // 88
    // The reply is in slot 119, apart from both regular distances between request and reply slots,
    // so neither can be used to find it.
    virtual int ReqQueryBankAccountMoneyByFuture(CQuorlVextReqQueryAccountField* pReqQueryAccount, int nRequestID) = 0;  // 89
    virtual int ReqQryMaxOrderVolume(CQuorlVextQryMaxOrderVolumeField* pQryMaxOrderVolume, int nRequestID) = 0;  // 90
    virtual int ReqQryProductExchRate(CQuorlVextQryProductExchRateField* pQryProductExchRate, int nRequestID) = 0;  // 91
    virtual int ReqQrySecAgentACIDMap(CQuorlVextQrySecAgentACIDMapField* pQrySecAgentACIDMap, int nRequestID) = 0;  // 92
    // Takes the same filter type as ReqQryTradingAccount in slot 36. The record does not show
    // which query is meant; the slot alone does.
    virtual int ReqQrySecAgentTradingAccount(CQuorlVextQryTradingAccountField* pQryTradingAccount, int nRequestID) = 0;  // 93
    virtual int ReqQrySecInvestorPosition(CQuorlVextQrySecInvestorPositionField* pQrySecInvestorPosition, int nRequestID) = 0;  // 94
    virtual int ReqRemoveParkedOrder(CQuorlVextRemoveParkedOrderField* pRemoveParkedOrder, int nRequestID) = 0;  // 95
    virtual int ReqRemoveParkedOrderAction(CQuorlVextRemoveParkedOrderActionField* pRemoveParkedOrderAction, int nRequestID) = 0;  // 96
    virtual int ReqReserveOpenAccountTpdByFuture(CQuorlVextReqReserveOpenAccountTpdField* pReqReserveOpenAccountTpd, int nRequestID) = 0;  // 97
    // The last slot, which makes 99 entries counted from 0. An application built with a longer
    // table would read past the end of this one when calling an operation that the library it runs
    // with does not have.
    virtual int ReqSecuritiesDepositInterestByFuture(CQuorlVextReqSecuritiesDepositInterestField* pReqSecuritiesDepositInterest, int nRequestID) = 0;  // 98

protected:
    // Protected, so an application cannot delete the object through this class and has to call
    // Release, which frees it inside the library that created it. Not being virtual, it takes no
    // slot, and Release keeps number 0.
    ~CQuorlVextTraderApi() {}
};

}  // namespace zub_mirel

#endif
