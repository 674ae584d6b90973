#ifndef QUOTAPI_VEXTMDAPIIMPL_H
#define QUOTAPI_VEXTMDAPIIMPL_H

#include "mirelquorl/QuorlVextExport.h"

// The market-data API object: the library's implementation of the public
// market-data interface. It owns the quote service and translates public
// calls into DRAQ records and the service's callbacks into public records.
// It has no thread of its own: every callback runs on the service's network
// thread.

#include <atomic>
#include <mutex>

#include "quotapi/DRAQQuotApi.h"
#include "quotapi/PublishedDay.h"
#include "mirelquorl/QuorlVextMdApi.h"
#include "mirelquorl/QuorlVextStatus.h"

using namespace zub_mirel;

class QUORL_EXPORT CVextMdApiImpl final : public CQuorlVextMdApi, public CDRAQQuotSpi {
public:
    CVextMdApiImpl();

    void Release() override;
    void Init() override;
    int Join() override;
    const char* GetTradingDay() override;
    void RegisterFront(char* pszFrontAddress) override;
    void RegisterNameServer(char* pszNsAddress) override;
    void RegisterPlimUserInfo(CQuorlVextPlimUserInfoField* pPlimUserInfo) override;
    void RegisterSpi(CQuorlVextMdSpi* pSpi) override;
    int SubscribeMarketData(char* ppInstrumentID[], int nCount) override;
    int UnSubscribeMarketData(char* ppInstrumentID[], int nCount) override;
    int SubscribeForQuoteRsp(char* ppInstrumentID[], int nCount) override;
    int UnSubscribeForQuoteRsp(char* ppInstrumentID[], int nCount) override;
    int ReqUserLogin(CQuorlVextReqUserLoginField* pReqUserLogin, int nRequestID) override;
    int ReqUserLogout(CQuorlVextUserLogoutField* pUserLogout, int nRequestID) override;

    void OnConnected() override;
    void OnDisconnected() override;
    void OnLoginRsp(stDRAQLoginRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnLogoutRsp(stDRAQLogoutRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID, unsigned int nMore) override;
    void OnQuotSubscribeRsp(stDRAQQuotSubscribeRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID,
                            unsigned int nMore) override;
    void OnQuotUnSubscribeRsp(stDRAQQuotUnSubscribeRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID,
                              unsigned int nMore) override;
    void OnQuotNty(stDRAQQuot* pRecord) override;

    // How the session stands, for quorl_md_session_state; any thread.
    void ReadState(quorl_session_state& state) const;

private:
    ~CVextMdApiImpl() = default;
    CQuorlVextMdSpi* Spi() const { return m_pSpi.load(std::memory_order_acquire); }
    // Sends one request per code; null lists and entries are skipped. The
    // calling thread's request failure tells the first reason a code was not
    // sent.
    void SendEach(char* codes[], int count, int (CDRAQQuotApi::*request)(stDRAQQuotSubscribeReq*, unsigned int));
    void Finish();

    // The user and broker of the last login, copied under the lock: written
    // by ReqUserLogin, read by the replies on the network thread.
    void Identity(char (&broker)[11], char (&user)[16]);

    std::mutex m_IdentityMutex;
    char m_szUserID[16];
    char m_szBrokerID[11];
    CPublishedDay m_TradingDay;
    CDRAQQuotApi* m_pService;
    std::atomic<CQuorlVextMdSpi*> m_pSpi;
    std::atomic<bool> m_bLoggedIn;  // a login succeeded on the current session
};

#endif
