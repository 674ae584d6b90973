#include "quotapi/VextMdApiImpl.h"
#include "QuorlVextVersion.h"

#include <cstring>
#include <mutex>
#include <thread>

#include "net/Log.h"
#include "net/LibraryThread.h"
#include "net/ServerConnector.h"
#include "net/SessionStatus.h"
#include "quotapi/DRAQQuotApiImp.h"
#include "traderapi/DepthMarketData.h"
#include "traderapi/PublicRecordHelpers.h"

using quorl::CopyText;

namespace {
const char kApiVersion[] = QUORL_API_VERSION_TEXT;

using LiveObjects = CLiveObjects<CQuorlVextMdApi>;
}  // namespace

// Subscription calls return 0 even when a post fails, so the recorded reason is how a caller
// learns of it.
extern "C" int quorl_md_last_failure(void) { return quorl::RequestFailure(); }

extern "C" int quorl_md_session_state(const quorl_md_api* api, quorl_session_state* state, size_t state_size) {
    return LiveObjects::Instance().ReadState<CVextMdApiImpl>(api, state, state_size);
}

CQuorlVextMdApi* CQuorlVextMdApi::CreateVextMdApi(const char*, bool, bool) {
    quorl::LogFromEnvironment();
    return new CVextMdApiImpl();
}

extern "C" void quorl_md_set_log(int level, quorl_log_callback callback, void* user) {
    quorl::SetLog(level, callback, user);
}

const char* CQuorlVextMdApi::GetApiVersion() { return kApiVersion; }

CVextMdApiImpl::CVextMdApiImpl()
    : m_pService(CDRAQQuotApi::CreateDRAQQuotApi()), m_pSpi(nullptr), m_bLoggedIn(false) {
    m_pService->RegisterSpi(this);
    quorl::Clear(m_szUserID);
    quorl::Clear(m_szBrokerID);
    // Entered last, once the members are set, so a state query cannot find a half-built object.
    LiveObjects::Instance().Add(this);
}

void CVextMdApiImpl::ReadState(quorl_session_state& state) const {
    // The cast holds because CreateDRAQQuotApi returns a CDRAQQuotApiImp. ReadLink must run first:
    // the next line reads state.connected, so a login flag still true on a dead link is reported
    // as 0.
    static_cast<CDRAQQuotApiImp*>(m_pService)->ReadLink(state);
    state.logged_in = state.connected && m_bLoggedIn.load(std::memory_order_acquire) ? 1 : 0;
    memcpy(state.trading_day, m_TradingDay.Get(), sizeof state.trading_day);
    state.trading_day[sizeof state.trading_day - 1] = '\0';
}

// Copies both texts under one lock, so they belong to the same login even while another thread is
// logging in.
void CVextMdApiImpl::Identity(char (&broker)[11], char (&user)[16]) {
    std::lock_guard<std::mutex> lock(m_IdentityMutex);
    memcpy(broker, m_szBrokerID, sizeof broker);
    memcpy(user, m_szUserID, sizeof user);
}

void CVextMdApiImpl::Release() {
    // Leaves the registry before the service is torn down, so later state queries no longer find
    // the object. Callbacks that load the pointer after the store below find null and deliver
    // nothing.
    LiveObjects::Instance().Remove(this);
    m_pSpi.store(nullptr, std::memory_order_release);
    // Finish waits for the network thread, so running it on that thread would wait for itself. A
    // detached thread does it instead, and the object may vanish at any moment after that.
    if (quorl::IsLibraryThread()) {
        // Called from a callback on the network thread: finish once it has returned.
        std::thread([this] { Finish(); }).detach();
        return;
    }
    Finish();
}

void CVextMdApiImpl::Finish() {
    // The service stops its loop and waits for the network thread.
    m_pService->Release();
    m_pService = nullptr;
    delete this;
}

void CVextMdApiImpl::Init() { m_pService->Run(); }
int CVextMdApiImpl::Join() { return 0; }
const char* CVextMdApiImpl::GetTradingDay() { return m_TradingDay.Get(); }

void CVextMdApiImpl::RegisterFront(char* pszFrontAddress) {
    // Six characters of scheme prefix, then host:port; a shorter text is
    // passed on empty and counts as a failed attempt.
    if (!pszFrontAddress) return;
    m_pService->SetServerAddress(CServerConnector::AddressOfFront(pszFrontAddress));
}

void CVextMdApiImpl::RegisterNameServer(char*) {}
void CVextMdApiImpl::RegisterPlimUserInfo(CQuorlVextPlimUserInfoField*) {}
void CVextMdApiImpl::RegisterSpi(CQuorlVextMdSpi* pSpi) { m_pSpi.store(pSpi, std::memory_order_release); }

void CVextMdApiImpl::SendEach(char* codes[], int count,
                              int (CDRAQQuotApi::*request)(stDRAQQuotSubscribeReq*, unsigned int)) {
    if (!codes) {
        quorl::SetRequestFailure(QUORL_REASON_NULL_ARGUMENT);
        return;
    }
    int reason = QUORL_REASON_NONE;
    stDRAQQuotSubscribeReq subscription;
    quorl::Clear(subscription);
    for (int i = 0; i < count; ++i) {
        if (!codes[i]) {
            if (reason == QUORL_REASON_NONE) reason = QUORL_REASON_NULL_ARGUMENT;
            continue;
        }
        // A longer code would be cut into another: skipped, as a null one is.
        if (strnlen(codes[i], 16) > 15) {
            if (reason == QUORL_REASON_NONE) reason = QUORL_REASON_TOO_LONG;
            continue;
        }
        CopyText(subscription.InstrumentID, sizeof subscription.InstrumentID, codes[i], 15, 15);
        if ((m_pService->*request)(&subscription, 0) != 0 && reason == QUORL_REASON_NONE)
            reason = quorl::RequestFailure();
    }
    quorl::SetRequestFailure(reason);
}

int CVextMdApiImpl::SubscribeMarketData(char* ppInstrumentID[], int nCount) {
    SendEach(ppInstrumentID, nCount, &CDRAQQuotApi::QuotSubscribeReq);
    return 0;
}

int CVextMdApiImpl::UnSubscribeMarketData(char* ppInstrumentID[], int nCount) {
    SendEach(ppInstrumentID, nCount, &CDRAQQuotApi::QuotUnSubscribeReq);
    return 0;
}

int CVextMdApiImpl::SubscribeForQuoteRsp(char*[], int) {
    quorl::SetRequestFailure(QUORL_REASON_NOT_SUPPORTED);
    return -3;
}
int CVextMdApiImpl::UnSubscribeForQuoteRsp(char*[], int) {
    quorl::SetRequestFailure(QUORL_REASON_NOT_SUPPORTED);
    return -3;
}

int CVextMdApiImpl::ReqUserLogin(CQuorlVextReqUserLoginField* pReqUserLogin, int nRequestID) {
    const CQuorlVextReqUserLoginField& request = quorl::OrEmpty(pReqUserLogin);
    if (!quorl::FitsIn(request.UserID, 15) || !quorl::FitsIn(request.InvestorPassword, 20))
        return quorl::Failed(QUORL_REASON_TOO_LONG);
    {
        std::lock_guard<std::mutex> lock(m_IdentityMutex);
        CopyText(m_szBrokerID, request.BrokerID, 10);
        CopyText(m_szUserID, request.UserID, 15);
    }
    stDRAQLoginReq login;
    quorl::Clear(login);
    CopyText(login.InvestorID, request.UserID, 15);
    CopyText(login.InvestorPassword, request.InvestorPassword, 20);
    const int result = m_pService->LoginReq(&login, static_cast<unsigned int>(nRequestID));
    explicit_bzero(login.InvestorPassword, sizeof login.InvestorPassword);
    return result;
}

int CVextMdApiImpl::ReqUserLogout(CQuorlVextUserLogoutField*, int nRequestID) {
    char broker[11], user[16];
    Identity(broker, user);
    stDRAQLogoutReq logout;
    quorl::Clear(logout);
    // The user comes from the last login request, not from the record passed in.
    CopyText(logout.InvestorID, user, 15);
    return m_pService->LogoutReq(&logout, static_cast<unsigned int>(nRequestID));
}

void CVextMdApiImpl::OnConnected() {
    m_bLoggedIn.store(false, std::memory_order_release);
    if (CQuorlVextMdSpi* spi = Spi()) spi->OnLinkUp();
}

void CVextMdApiImpl::OnDisconnected() {
    m_bLoggedIn.store(false, std::memory_order_release);
    if (CQuorlVextMdSpi* spi = Spi()) spi->OnLinkDown(0);
}

void CVextMdApiImpl::OnLoginRsp(stDRAQLoginRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID,
                                unsigned int) {
    // A missing pRspInfo counts as success, and a refused login leaves the flag as it was. Setting
    // it ahead of the receiver check keeps the state right with no callback object registered.
    if (pRecord && (!pRspInfo || static_cast<unsigned short>(pRspInfo->RspNo) == 0))
        m_bLoggedIn.store(true, std::memory_order_release);
    CQuorlVextMdSpi* spi = Spi();
    if (!spi) return;
    CQuorlVextRspInfoField info;
    quorl::FillRspInfo(info, pRspInfo);
    CQuorlVextRspUserLoginField reply;
    if (pRecord) {
        // The trading day follows every login reply, successful or not.
        char broker[11], user[16];
        Identity(broker, user);
        quorl::FillRspUserLogin(reply, *pRecord, broker, user);
        // Published before the callback, so GetTradingDay called inside OnReplyUserLogin already
        // gives the new day.
        m_TradingDay.Set(reply.TradeDate);
    }
    // The info record is passed even if the service sent none; the logout reply passes null then.
    spi->OnReplyUserLogin(pRecord ? &reply : nullptr, &info, static_cast<int>(nRequestID), true);
}

void CVextMdApiImpl::OnLogoutRsp(stDRAQLogoutRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID,
                                 unsigned int) {
    if (!pRspInfo || static_cast<unsigned short>(pRspInfo->RspNo) == 0) m_bLoggedIn.store(false, std::memory_order_release);
    CQuorlVextMdSpi* spi = Spi();
    if (!spi) return;
    char broker[11], user[16];
    Identity(broker, user);
    CQuorlVextUserLogoutField reply;
    quorl::Clear(reply);
    CopyText(reply.UserID, user, 15);
    CQuorlVextRspInfoField info;
    quorl::FillRspInfo(info, pRspInfo);
    spi->OnReplyUserLogout(pRecord ? &reply : nullptr, pRspInfo ? &info : nullptr, static_cast<int>(nRequestID), true);
}

namespace {

// The reply to one subscription or unsubscription.
template <class Callback>
void ReplySubscription(CQuorlVextMdSpi* spi, stDRAQQuotSubscribeRsp* pRecord, stDRAQRspInfo* pRspInfo,
                       unsigned int nRequestID, Callback callback) {
    if (!spi) return;
    CQuorlVextSpecificInstrumentField instrument;
    quorl::Clear(instrument);
    if (pRecord) CopyText(instrument.InstrumentID, pRecord->InstrumentID, 30);
    CQuorlVextRspInfoField info;
    quorl::FillRspInfo(info, pRspInfo);
    (spi->*callback)(pRecord ? &instrument : nullptr, pRspInfo ? &info : nullptr, static_cast<int>(nRequestID), true);
}

}  // namespace

void CVextMdApiImpl::OnQuotSubscribeRsp(stDRAQQuotSubscribeRsp* pRecord, stDRAQRspInfo* pRspInfo,
                                        unsigned int nRequestID, unsigned int) {
    ReplySubscription(Spi(), pRecord, pRspInfo, nRequestID, &CQuorlVextMdSpi::OnReplySubscribeMarketData);
}

void CVextMdApiImpl::OnQuotUnSubscribeRsp(stDRAQQuotUnSubscribeRsp* pRecord, stDRAQRspInfo* pRspInfo,
                                          unsigned int nRequestID, unsigned int) {
    // Sharing the helper relies on the unsubscribe record pointer converting to the subscribe one;
    // giving it an unrelated type would break this call.
    ReplySubscription(Spi(), pRecord, pRspInfo, nRequestID, &CQuorlVextMdSpi::OnReplyUnSubscribeMarketData);
}

void CVextMdApiImpl::OnQuotNty(stDRAQQuot* pRecord) {
    CQuorlVextMdSpi* spi = Spi();
    if (!spi || !pRecord) return;
    // Lives on the stack, so the application must copy whatever it keeps beyond the callback.
    CQuorlVextDepthMarketDataField quote;
    quorl::FillDepthMarketData<true>(quote, *pRecord);
    spi->OnPushDepthMarketData(&quote);
}
