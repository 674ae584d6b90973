/*
 * Declares the object behind the public trading interface together with the state its threads
 * share. One group of overrides takes the calls an application makes, another the callbacks the
 * trading service makes, and both meet in a few members: atomics for the callback pointer, the
 * login flag and the resume modes, and an io_context on which locally produced replies wait. The
 * object is live from construction until Release, which frees it; Init starts its API thread and
 * runs the service, and Join blocks until the release has finished.
 */
#ifndef TRADERAPI_VEXTTRADERAPIIMPL_H
#define TRADERAPI_VEXTTRADERAPIIMPL_H

#include "mirelquorl/QuorlVextExport.h"

// The trading API object: the library's implementation of the public
// trading interface. It owns the trading service, translates each public
// request into a DRAQ record and each back-end reply into a public record,
// and answers the requests the back end does not serve on its own API
// thread.
//
// Threads: application threads call the requests; the network thread runs
// back-end replies and pushes; the API thread runs the local replies.

#include <atomic>
#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "traderapi/DRAQTradeApi.h"
#include "quotapi/PublishedDay.h"
#include "traderapi/PasswordUpdates.h"
#include "traderapi/PublishedIdentity.h"
#include "mirelquorl/QuorlVextTraderApi.h"
#include "mirelquorl/QuorlVextStatus.h"

using namespace zub_mirel;

// Serves as both ends of the translation: the application holds it as a CQuorlVextTraderApi, and
// the constructor hands it to the service as its CDRAQTradeSpi. It has to be created with new,
// since Finish ends in delete this; the private destructor keeps other code from placing it on the
// stack or deleting it.
class QUORL_EXPORT CVextTraderApiImpl final : public CQuorlVextTraderApi, public CDRAQTradeSpi {
public:
    // Creates the trading service and registers for its callbacks, but leaves starting the API
    // thread and running the service to Init.
    CVextTraderApiImpl();

    // Called from a library thread, it hands the teardown to a detached thread and returns before
    // the object is gone; called from another thread, it finishes the teardown before returning.
    // Either way the caller must not use the pointer again.
    virtual void Release() override;
    // Has an effect once; later calls return immediately. Local replies requested before it wait
    // in the loop until the API thread starts.
    virtual void Init() override;
    // Waits for the signal from Finish, not for the threads themselves, and returns 0. Without a
    // Release it blocks for good, so it must not hold up the thread that is to call Release. It
    // has to be entered while the object still exists, because its first step reads m_pReleased.
    virtual int Join() override;
    virtual const char* GetTradingDay() override;
    // A null address is ignored and leaves the service as it was. Otherwise the scheme prefix is
    // cut off before the service sees the text: a front of 20 characters leaves 14 for the
    // address, and one of 5 leaves none.
    virtual void RegisterFront(char* pszFrontAddress) override;
    // Accepted and ignored, as is RegisterPlimUserInfo below: both bodies are empty, so neither
    // call changes any state or reports a failure.
    virtual void RegisterNameServer(char* pszNsAddress) override;
    virtual void RegisterPlimUserInfo(CQuorlVextPlimUserInfoField* pPlimUserInfo) override;
    // The pointer is stored, not owned, so the application must keep its callback object alive
    // while it is registered. A null stops callbacks that have not begun, but does not wait for
    // one already running.
    virtual void RegisterSpi(CQuorlVextTraderSpi* pSpi) override;
    // Stores the mode and does nothing else, and the same goes for the public topic. With no
    // return value, an unlisted type is not reported; it counts as if no mode had been chosen.
    virtual void SubscribePrivateTopic(QUORL_TE_RESUME_TYPE nResumeType) override;
    virtual void SubscribePublicTopic(QUORL_TE_RESUME_TYPE nResumeType) override;
    // Requests need a declaration here even when TraderApiKinds.def supplies the body, because the
    // macros it is included after define members outside the class. The record type named there
    // has to match the parameter type here, or the definition will not compile.
    virtual int ReqAuthenticate(CQuorlVextReqAuthenticateField* pReqAuthenticate, int nRequestID) override;
    // Takes no request number, so there is none to echo in a callback. RegisterUserSystemInfo has
    // the same shape, which is the one QUORL_UNSUPPORTED_INFO defines.
    virtual int SubmitUserSystemInfo(CQuorlVextUserSystemInfoField* pUserSystemInfo) override;
    virtual int RegisterUserSystemInfo(CQuorlVextUserSystemInfoField* pUserSystemInfo) override;
    virtual int ReqUserLogin(CQuorlVextReqUserLoginField* pReqUserLogin, int nRequestID) override;
    virtual int ReqUserLogout(CQuorlVextUserLogoutField* pUserLogout, int nRequestID) override;
    // The copy of the update has to be in m_PasswordUpdates before the request goes out; otherwise
    // a quick reply on the network thread could find nothing to echo.
    virtual int ReqUserPasswordUpdate(CQuorlVextUserPasswordUpdateField* pUserPasswordUpdate, int nRequestID) override;
    virtual int ReqBatchOrderAction(CQuorlVextInputBatchOrderActionField* pInputBatchOrderAction, int nRequestID) override;
    virtual int ReqOrderInsert(CQuorlVextInputOrderField* pInputOrder, int nRequestID) override;
    virtual int ReqCombActionInsert(CQuorlVextInputCombActionField* pInputCombAction, int nRequestID) override;
    virtual int ReqDayEndFileReadyByFuture(CQuorlVextReqDayEndFileReadyField* pReqDayEndFileReady, int nRequestID) override;
    virtual int ReqOrderAction(CQuorlVextInputOrderActionField* pInputOrderAction, int nRequestID) override;
    virtual int ReqExecCombineOrderAction(CQuorlVextInputExecCombineOrderActionField* pInputExecCombineOrderAction, int nRequestID) override;
    virtual int ReqSettlementInfoConfirm(CQuorlVextSettlementInfoConfirmField* pSettlementInfoConfirm, int nRequestID) override;
    virtual int ReqExecCombineOrderInsert(CQuorlVextInputExecCombineOrderField* pInputExecCombineOrder, int nRequestID) override;
    // Shares its record type with ReqFromFutureToBankByFuture, so the compiler cannot catch a
    // mix-up of the two methods.
    virtual int ReqFromBankToFutureByFuture(CQuorlVextReqTransferField* pReqTransfer, int nRequestID) override;
    virtual int ReqExecOrderInsert(CQuorlVextInputExecOrderField* pInputExecOrder, int nRequestID) override;
    virtual int ReqExecOrderAction(CQuorlVextInputExecOrderActionField* pInputExecOrderAction, int nRequestID) override;
    virtual int ReqForQuoteInsert(CQuorlVextInputForQuoteField* pInputForQuote, int nRequestID) override;
    virtual int ReqQuoteInsert(CQuorlVextInputQuoteField* pInputQuote, int nRequestID) override;
    virtual int ReqQuoteAction(CQuorlVextInputQuoteActionField* pInputQuoteAction, int nRequestID) override;
    virtual int ReqFromFutureToBankByFuture(CQuorlVextReqTransferField* pReqTransfer, int nRequestID) override;
    virtual int ReqInternalTransfer(CQuorlVextInputInternalTransferField* pInputInternalTransfer, int nRequestID) override;
    virtual int ReqLockInsert(CQuorlVextInputLockField* pInputLock, int nRequestID) override;
    // For a request that is answered locally, a return of 0 means only that the reply was queued.
    // It is lost if the callback is cleared, or the object released, before the API thread gets to
    // it.
    virtual int ReqQryOrder(CQuorlVextQryOrderField* pQryOrder, int nRequestID) override;
    virtual int ReqQryTrade(CQuorlVextQryTradeField* pQryTrade, int nRequestID) override;
    virtual int ReqQryInvestorPosition(CQuorlVextQryInvestorPositionField* pQryInvestorPosition, int nRequestID) override;
    virtual int ReqQryTradingAccount(CQuorlVextQryTradingAccountField* pQryTradingAccount, int nRequestID) override;
    virtual int ReqQryInvestor(CQuorlVextQryInvestorField* pQryInvestor, int nRequestID) override;
    virtual int ReqQryTradingCode(CQuorlVextQryTradingCodeField* pQryTradingCode, int nRequestID) override;
    virtual int ReqQryInstrumentMarginRate(CQuorlVextQryInstrumentMarginRateField* pQryInstrumentMarginRate, int nRequestID) override;
    virtual int ReqQryInstrumentCommissionRate(CQuorlVextQryInstrumentCommissionRateField* pQryInstrumentCommissionRate, int nRequestID) override;
    virtual int ReqQryExchange(CQuorlVextQryExchangeField* pQryExchange, int nRequestID) override;
    virtual int ReqQryProduct(CQuorlVextQryProductField* pQryProduct, int nRequestID) override;
    virtual int ReqQryInstrument(CQuorlVextQryInstrumentField* pQryInstrument, int nRequestID) override;
    virtual int ReqQryDepthMarketData(CQuorlVextQryDepthMarketDataField* pQryDepthMarketData, int nRequestID) override;
    virtual int ReqQrySettlementInfo(CQuorlVextQrySettlementInfoField* pQrySettlementInfo, int nRequestID) override;
    virtual int ReqQryTransferBank(CQuorlVextQryTransferBankField* pQryTransferBank, int nRequestID) override;
    virtual int ReqQryInvestorPositionDetail(CQuorlVextQryInvestorPositionDetailField* pQryInvestorPositionDetail, int nRequestID) override;
    virtual int ReqQryNotice(CQuorlVextQryNoticeField* pQryNotice, int nRequestID) override;
    virtual int ReqQrySettlementInfoConfirm(CQuorlVextQrySettlementInfoConfirmField* pQrySettlementInfoConfirm, int nRequestID) override;
    virtual int ReqQryInvestorPositionCombineDetail(CQuorlVextQryInvestorPositionCombineDetailField* pQryInvestorPositionCombineDetail, int nRequestID) override;
    virtual int ReqQryCFMMCTradingAccountKey(CQuorlVextQryCFMMCTradingAccountKeyField* pQryCFMMCTradingAccountKey, int nRequestID) override;
    virtual int ReqParkedOrderAction(CQuorlVextParkedOrderActionField* pParkedOrderAction, int nRequestID) override;
    virtual int ReqParkedOrderInsert(CQuorlVextParkedOrderField* pParkedOrder, int nRequestID) override;
    virtual int ReqQryExchangeMarginRate(CQuorlVextQryExchangeMarginRateField* pQryExchangeMarginRate, int nRequestID) override;
    virtual int ReqQryETFOptionInstrCommRate(CQuorlVextQryETFOptionInstrCommRateField* pQryETFOptionInstrCommRate, int nRequestID) override;
    virtual int ReqQryEWarrantOffset(CQuorlVextQryEWarrantOffsetField* pQryEWarrantOffset, int nRequestID) override;
    virtual int ReqQryExchangeMarginRateAdjust(CQuorlVextQryExchangeMarginRateAdjustField* pQryExchangeMarginRateAdjust, int nRequestID) override;
    virtual int ReqQryExchangeRate(CQuorlVextQryExchangeRateField* pQryExchangeRate, int nRequestID) override;
    virtual int ReqQryProductGroup(CQuorlVextQryProductGroupField* pQryProductGroup, int nRequestID) override;
    virtual int ReqQryExecCombineOrder(CQuorlVextQryExecCombineOrderField* pQryExecCombineOrder, int nRequestID) override;
    virtual int ReqQryExecFreeze(CQuorlVextQryExecFreezeField* pQryExecFreeze, int nRequestID) override;
    virtual int ReqQryInstrumentOrderCommRate(CQuorlVextQryInstrumentOrderCommRateField* pQryInstrumentOrderCommRate, int nRequestID) override;
    virtual int ReqQryOptionInstrTradeCost(CQuorlVextQryOptionInstrTradeCostField* pQryOptionInstrTradeCost, int nRequestID) override;
    virtual int ReqQryOptionInstrCommRate(CQuorlVextQryOptionInstrCommRateField* pQryOptionInstrCommRate, int nRequestID) override;
    virtual int ReqQryExecOrder(CQuorlVextQryExecOrderField* pQryExecOrder, int nRequestID) override;
    virtual int ReqQryForQuote(CQuorlVextQryForQuoteField* pQryForQuote, int nRequestID) override;
    virtual int ReqQryQuote(CQuorlVextQryQuoteField* pQryQuote, int nRequestID) override;
    virtual int ReqQryFutureTradingAccount(CQuorlVextQryFutureTradingAccountField* pQryFutureTradingAccount, int nRequestID) override;
    virtual int ReqQryInternalTransfer(CQuorlVextQryInternalTransferField* pQryInternalTransfer, int nRequestID) override;
    virtual int ReqQryInvestorLevel(CQuorlVextQryInvestorLevelField* pQryInvestorLevel, int nRequestID) override;
    virtual int ReqQryInvestorProductGroupMargin(CQuorlVextQryInvestorProductGroupMarginField* pQryInvestorProductGroupMargin, int nRequestID) override;
    virtual int ReqQryLimitAmount(CQuorlVextQryLimitAmountField* pQryLimitAmount, int nRequestID) override;
    virtual int ReqQryLimitPosi(CQuorlVextQryLimitPosiField* pQryLimitPosi, int nRequestID) override;
    virtual int ReqQryLock(CQuorlVextQryLockField* pQryLock, int nRequestID) override;
    virtual int ReqQryLockPosition(CQuorlVextQryLockPositionField* pQryLockPosition, int nRequestID) override;
    virtual int ReqQryCombInstrumentGuard(CQuorlVextQryCombInstrumentGuardField* pQryCombInstrumentGuard, int nRequestID) override;
    virtual int ReqQryCombAction(CQuorlVextQryCombActionField* pQryCombAction, int nRequestID) override;
    virtual int ReqQryTransferSerial(CQuorlVextQryTransferSerialField* pQryTransferSerial, int nRequestID) override;
    virtual int ReqQryAccountregister(CQuorlVextQryAccountregisterField* pQryAccountregister, int nRequestID) override;
    virtual int ReqQryContractBank(CQuorlVextQryContractBankField* pQryContractBank, int nRequestID) override;
    virtual int ReqQryParkedOrder(CQuorlVextQryParkedOrderField* pQryParkedOrder, int nRequestID) override;
    virtual int ReqQryParkedOrderAction(CQuorlVextQryParkedOrderActionField* pQryParkedOrderAction, int nRequestID) override;
    virtual int ReqQryTradingNotice(CQuorlVextQryTradingNoticeField* pQryTradingNotice, int nRequestID) override;
    virtual int ReqQryBrokerTradingParams(CQuorlVextQryBrokerTradingParamsField* pQryBrokerTradingParams, int nRequestID) override;
    virtual int ReqQryBrokerTradingAlgos(CQuorlVextQryBrokerTradingAlgosField* pQryBrokerTradingAlgos, int nRequestID) override;
    virtual int ReqQueryCFMMCTradingAccountToken(CQuorlVextQueryCFMMCTradingAccountTokenField* pQueryCFMMCTradingAccountToken, int nRequestID) override;
    virtual int ReqQryMMInstrumentCommissionRate(CQuorlVextQryMMInstrumentCommissionRateField* pQryMMInstrumentCommissionRate, int nRequestID) override;
    virtual int ReqQryMMOptionInstrCommRate(CQuorlVextQryMMOptionInstrCommRateField* pQryMMOptionInstrCommRate, int nRequestID) override;
    virtual int ReqQueryBankAccountMoneyByFuture(CQuorlVextReqQueryAccountField* pReqQueryAccount, int nRequestID) override;
    virtual int ReqQryMaxOrderVolume(CQuorlVextQryMaxOrderVolumeField* pQryMaxOrderVolume, int nRequestID) override;
    virtual int ReqQryProductExchRate(CQuorlVextQryProductExchRateField* pQryProductExchRate, int nRequestID) override;
    virtual int ReqQrySecAgentACIDMap(CQuorlVextQrySecAgentACIDMapField* pQrySecAgentACIDMap, int nRequestID) override;
    // Takes the same record type as ReqQryTradingAccount, so the two differ by method name alone
    // and a change to that record touches both.
    virtual int ReqQrySecAgentTradingAccount(CQuorlVextQryTradingAccountField* pQryTradingAccount, int nRequestID) override;
    virtual int ReqQrySecInvestorPosition(CQuorlVextQrySecInvestorPositionField* pQrySecInvestorPosition, int nRequestID) override;
    virtual int ReqRemoveParkedOrder(CQuorlVextRemoveParkedOrderField* pRemoveParkedOrder, int nRequestID) override;
    virtual int ReqRemoveParkedOrderAction(CQuorlVextRemoveParkedOrderActionField* pRemoveParkedOrderAction, int nRequestID) override;
    virtual int ReqReserveOpenAccountTpdByFuture(CQuorlVextReqReserveOpenAccountTpdField* pReqReserveOpenAccountTpd, int nRequestID) override;
    virtual int ReqSecuritiesDepositInterestByFuture(CQuorlVextReqSecuritiesDepositInterestField* pReqSecuritiesDepositInterest, int nRequestID) override;

    // Own operations, after the 99 public slots.
    virtual void HandleReqAuthenticate(CQuorlVextReqAuthenticateField& request, int nRequestID);
    // Not an override, so it cannot be reached through the public interface. It ignores both
    // arguments, returns -3 with QUORL_REASON_NOT_SUPPORTED and triggers no callback. Reordering
    // these added virtual methods would change their places in the vtable.
    virtual int ReqTradingAccountPasswordUpdate(CQuorlVextTradingAccountPasswordUpdateField* pTradingAccountPasswordUpdate, int nRequestID);

    // Back-end callbacks, in the trading callback interface's slot order.
    void OnConnected() override;
    // Drops the kept password updates and the login flag before it tells the application, so a
    // callback that asks for the session state already sees it as logged out. The reason handed on
    // is the constant 0, whatever ended the link.
    void OnDisconnected() override;
    // What a login leaves behind is read by application threads without a lock, so it has to pass
    // through the atomic and published members below, not through plain fields.
    void OnLoginRsp(stDRAQLoginRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnLogoutRsp(stDRAQLogoutRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnChangePasswordRsp(stDRAQChangePasswordRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnOrderInsertRsp(stDRAQInputOrder* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    // The Nty callbacks carry a record alone, with no request number, error info or nMore, so a
    // push cannot be tied to a request by its arguments. The Rsp callbacks carry all four.
    void OnOrderNty(stDRAQOrder* pRecord) override;
    void OnOrderCancelRsp(stDRAQOrderCancelRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnMarketStatusNty(stDRAQMarketStatusNty* pRecord) override;
    void OnTradeNty(stDRAQTrade* pRecord) override;
    void OnQuotQueryRsp(stDRAQQuot* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    // The stDRAQOrder record arrives here, in the push OnOrderNty and in OnHisOrderQueryRsp, so a
    // change in how it is read concerns all three. Trades, funds, position details, bulletins and
    // notices follow the same pattern of one push, one query and one history query.
    void OnOrderQueryRsp(stDRAQOrder* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnTradeQueryRsp(stDRAQTrade* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnPosiQueryRsp(stDRAQPosi* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnFundQueryRsp(stDRAQFund* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnInstrumentQueryRsp(stDRAQInstrument* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnPosiDetailQueryRsp(stDRAQPosiDetail* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnProfitLossStopSetRsp(stDRAQProfitLossStopSetRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnPosiDetailNty(stDRAQPosiDetail* pRecord) override;
    void OnFundNty(stDRAQFund* pRecord) override;
    void OnPosiNty(stDRAQPosi* pRecord) override;
    // Receives the same stDRAQInputOrder type as OnOrderInsertRsp, so the record type does not
    // tell a modified order from a new one.
    void OnOrderModifyRsp(stDRAQInputOrder* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnBulletinQueryRsp(stDRAQBulletin* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnNoticeQueryRsp(stDRAQNotice* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnBulletinNty(stDRAQBulletin* pRecord) override;
    void OnNoticeNty(stDRAQNotice* pRecord) override;
    void OnElectronicFundIORsp(stDRAQElectronicFundIORsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    // Unlike the order push, this one has a record type of its own, distinct from that of
    // OnElectronicFundIORsp, so code that reads one does not fit the other.
    void OnElectronicFundIONty(stDRAQElectronicFundIONty* pRecord) override;
    void OnFundIODetailQueryRsp(stDRAQFundIODetail* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnReportQueryRsp(stDRAQReport* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnHisOrderQueryRsp(stDRAQOrder* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnHisTradeQueryRsp(stDRAQTrade* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnHisBulletinQueryRsp(stDRAQBulletin* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnHisNoticeQueryRsp(stDRAQNotice* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    // The reply to a bind has its own record type, while OnAccountBindQueryRsp and
    // OnAccountBindNty share stDRAQAccountBind.
    void OnAccountBindRsp(stDRAQAccountBindRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnAccountBindQueryRsp(stDRAQAccountBind* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnHisFundQueryRsp(stDRAQFund* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnHisPosiDetailQueryRsp(stDRAQPosiDetail* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnAccountBindNty(stDRAQAccountBind* pRecord) override;
    void OnProductQueryRsp(stDRAQProduct* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnExchangeQueryRsp(stDRAQExchange* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnInvestorFeeRateQueryRsp(stDRAQInvestorFeeRate* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnInvestorMarginRateQueryRsp(stDRAQInvestorMarginRate* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnExchangeMarginRateQueryRsp(stDRAQExchangeMarginRate* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;

    // Rearms the keep-alive timer unless it was cancelled.
    void OnTime(const boost::system::error_code& error);

    // How the session stands, for quorl_trader_session_state; any thread.
    void ReadState(quorl_session_state& state) const;

    // For tests: runs on the requesting thread between keeping a password
    // update's copy and sending the request, where a lost link may interleave.
    std::function<void()> m_BeforePasswordUpdateSent;

private:
    // Does no teardown beyond the members' own destructors, so Finish must have joined the API
    // thread and released the service before it runs.
    ~CVextTraderApiImpl();
    // Runs fn with the application callback on the API thread, if one is
    // registered when it runs. fn owns everything the callback receives.
    void PostLocalReply(std::function<void(CQuorlVextTraderSpi*)> fn);
    // Load it once and use that copy for both the null test and the call; a second load could
    // return null if RegisterSpi or Release ran in between. The acquire pairs with their release
    // stores, so what was written to the callback object before it was registered is visible here.
    CQuorlVextTraderSpi* Spi() const { return m_pSpi.load(std::memory_order_acquire); }
    // Stops both loops, waits for their threads and frees the object.
    void Finish();
    // Signalled once the object is released; outlives the object for Join.
    struct Completion {
        // Guards done. Set and Wait both take it, so a waiter that has just found done false
        // cannot miss the notification.
        std::mutex mutex;
        std::condition_variable cv;
        // One-shot: neither Set nor Wait puts it back to false, so a Wait that begins after Set
        // returns too.
        bool done = false;
        // Wakes every waiter, since several threads may be inside Join at once.
        void Set();
        void Wait();
    };

    // What a login leaves behind, shared between the application threads
    // and the network thread, none of it behind a lock: the broker and user
    // of the request, the front and session numbers of the reply (one word,
    // so that an order never mixes two logins), and its trading day.
    CPublishedIdentity m_Identity;
    // Starts at zero and is not reset by OnConnected or OnDisconnected, so after a lost link it
    // can still hold the numbers of an earlier login. Whether a login is current is for
    // m_bLoggedIn to say.
    std::atomic<uint64_t> m_nSessionKey;
    // ReadState copies as many bytes as state.trading_day holds, so the storage behind Get() must
    // be at least that long, however short the text is.
    CPublishedDay m_TradingDay;
    // OnDisconnected empties it, so that copies do not pile up for replies that cannot come.
    CPasswordUpdates m_PasswordUpdates;  // echoed in their replies, wiped after them
    // Holds 0 until SubscribePrivateTopic is called, then 1, 2 or 3 for the types 0, 1 and 2.
    // Relaxed ordering is enough, as the number stands alone and publishes no other data.
    std::atomic<int> m_nPrivateResume;
    // Kept apart from the private mode, so the two topics can resume differently; the numbering is
    // the same.
    std::atomic<int> m_nPublicResume;
    // Filled in the constructor. QUORL_REFUSED reads it on application threads without a lock, so
    // it must not change later. Each reply gets its own copy, because the callback is handed a
    // pointer it could write through.
    CQuorlVextRspInfoField m_NotSupported;
    // Must stay declared before m_pTimer: members are destroyed in reverse order, and the timer's
    // destructor still needs its io_context.
    boost::asio::io_context m_ApiLoop;
    // Runs m_ApiLoop from Init until the loop is stopped. It has to be joined before the object
    // goes, because destroying a joinable std::thread calls std::terminate.
    std::thread m_ApiThread;
    // Null until Init. Its handler holds a raw this, so the loop must have stopped, and its thread
    // ended, before the object is deleted.
    std::unique_ptr<boost::asio::deadline_timer> m_pTimer;
    // Owned, but given up through its own Release() and not through delete. RegisterFront and
    // ReadState use it without a null test, relying on it being set from construction until
    // Finish.
    CDRAQTradeApi* m_pService;
    // Not owned. It is null before RegisterSpi and again from Release on, and while it is null
    // link events and local replies are dropped silently.
    std::atomic<CQuorlVextTraderSpi*> m_pSpi;
    // Cleared at both ends of a link, in OnConnected and in OnDisconnected, so a login does not
    // carry over to the next session.
    std::atomic<bool> m_bLoggedIn;  // a login succeeded on the current session
    // Join and Finish each hold a reference of their own, and the last holder frees it. It is made
    // in the constructor, so Join works even before Init.
    std::shared_ptr<Completion> m_pReleased;
    // Makes Init a one-time call. It is neither atomic nor locked, so calls to Init must not
    // overlap.
    bool m_bInitialised;
};

#endif
