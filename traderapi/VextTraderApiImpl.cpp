/*
 * Runs the life of a trading API object and answers, without the back end, the requests that are
 * refused or have nothing to return. Init arms a timer, starts the API thread and then runs the
 * trading service. Link events from the service go straight to the application's callback, while
 * local replies are queued on the API loop and reach the same callback from there. Release unhooks
 * the object, then Finish stops the loop, releases the service, deletes the object and wakes Join.
 */
#include "traderapi/VextTraderApiImpl.h"
#include "QuorlVextVersion.h"

#include <boost/asio/post.hpp>
#include <boost/bind/bind.hpp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "net/LibraryThread.h"
#include "net/ServerConnector.h"
#include "net/Log.h"
#include "net/SessionStatus.h"
#include "traderapi/DRAQTradeApiImp.h"
#include "traderapi/PublicText.h"
#include "traderapi/PublicRecordHelpers.h"

using quorl::CopyDateDigits;
using quorl::Clear;
using quorl::CopyText;
using quorl::OrEmpty;

namespace {

const char kApiVersion[] = QUORL_API_VERSION_TEXT;

using LiveObjects = CLiveObjects<CQuorlVextTraderApi>;

}  // namespace

// Among the writers of this reason are PostLocalReply, which resets it to QUORL_REASON_NONE, and
// NotSupported, which sets QUORL_REASON_NOT_SUPPORTED.
extern "C" int quorl_trader_last_failure(void) { return quorl::RequestFailure(); }

// The object is looked up through the registry that the constructor adds it to and Release removes
// it from, instead of being called through api directly.
extern "C" int quorl_trader_session_state(const quorl_trader_api* api, quorl_session_state* state, size_t state_size) {
    return LiveObjects::Instance().ReadState<CVextTraderApiImpl>(api, state, state_size);
}

void CVextTraderApiImpl::Completion::Set() {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    cv.notify_all();
}

// The predicate covers both orders: if Set already ran, done is true and the wait returns at once,
// and a spurious wake-up goes back to sleep.
void CVextTraderApiImpl::Completion::Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [this] { return done; });
}

// The argument is unnamed and ignored. Logging is set up first, so that it is in place when the
// constructor creates the trading service.
CQuorlVextTraderApi* CQuorlVextTraderApi::CreateVextTraderApi(const char*) {
    quorl::LogFromEnvironment();
    return new CVextTraderApiImpl();
}

extern "C" void quorl_trader_set_log(int level, quorl_log_callback callback, void* user) {
    quorl::SetLog(level, callback, user);
}

const char* CQuorlVextTraderApi::GetApiVersion() { return kApiVersion; }

CVextTraderApiImpl::CVextTraderApiImpl()
    : m_nSessionKey(0),
      m_nPrivateResume(0),
      m_nPublicResume(0),
      m_pService(CDRAQTradeApi::CreateDRAQTradeApi()),
      m_pSpi(nullptr),
      m_bLoggedIn(false),
      m_pReleased(std::make_shared<Completion>()),
      m_bInitialised(false) {
    m_pService->RegisterSpi(this);
    Clear(m_NotSupported);
    m_NotSupported.RspNo = 99;
    CopyText(m_NotSupported.RspDesc, "Not supported");
    // Added last, once the service and the refusal record are in place, because a registered
    // object can have its state read from another thread at once.
    LiveObjects::Instance().Add(this);
}

CVextTraderApiImpl::~CVextTraderApiImpl() = default;

// ---------------------------------------------------------------- lifecycle

void CVextTraderApiImpl::Init() {
    if (m_bInitialised) return;
    m_bInitialised = true;
    // The pending wait must exist before the thread calls run(), which returns as soon as the loop
    // has no work; local replies posted after that would stay queued.
    m_pTimer.reset(new boost::asio::deadline_timer(m_ApiLoop, boost::posix_time::milliseconds(1000)));
    m_pTimer->async_wait(boost::bind(&CVextTraderApiImpl::OnTime, this, boost::placeholders::_1));
    m_ApiThread = std::thread([this] {
        // Lets Release recognise a call made from a callback on this thread, which cannot join
        // itself.
        quorl::MarkLibraryThread();
        m_ApiLoop.run();
    });
    m_pService->Run();
}

// Does no work of its own: each tick schedules the next one a second later, so the loop does not
// run dry between local replies.
void CVextTraderApiImpl::OnTime(const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted) return;
    m_pTimer->expires_from_now(boost::posix_time::seconds(1));
    m_pTimer->async_wait(boost::bind(&CVextTraderApiImpl::OnTime, this, boost::placeholders::_1));
}

int CVextTraderApiImpl::Join() {
    // Takes its own reference, because Finish deletes the object, and m_pReleased with it, before
    // it signals.
    std::shared_ptr<Completion> released = m_pReleased;
    released->Wait();
    return 0;
}

void CVextTraderApiImpl::Release() {
    // Leaving the registry and dropping the callback come before any teardown, so replies and link
    // events that start later find no callback to run.
    LiveObjects::Instance().Remove(this);
    m_pSpi.store(nullptr, std::memory_order_release);
    if (quorl::IsLibraryThread()) {
        // Called from a callback: the loop running it cannot be joined from
        // inside. Let the callback return and finish on a thread of its own.
        m_ApiLoop.stop();
        std::thread([this] { Finish(); }).detach();
        return;
    }
    Finish();
}

void CVextTraderApiImpl::Finish() {
    // Makes run() return without working off the queue, so local replies that have not started are
    // dropped.
    m_ApiLoop.stop();
    // Not joinable when Init was never called.
    if (m_ApiThread.joinable()) m_ApiThread.join();
    if (m_pService) {
        m_pService->Release();
        m_pService = nullptr;
    }
    std::shared_ptr<Completion> released = m_pReleased;
    // Last use of the object: after this only the local copy of released may be touched.
    delete this;
    released->Set();
}

const char* CVextTraderApiImpl::GetTradingDay() { return m_TradingDay.Get(); }

void CVextTraderApiImpl::ReadState(quorl_session_state& state) const {
    static_cast<CDRAQTradeApiImp*>(m_pService)->ReadLink(state);
    // Needs both conditions: a login flag still set while ReadLink reports no connection gives 0.
    state.logged_in = state.connected && m_bLoggedIn.load(std::memory_order_acquire) ? 1 : 0;
    memcpy(state.trading_day, m_TradingDay.Get(), sizeof state.trading_day);
    state.trading_day[sizeof state.trading_day - 1] = '\0';
}

void CVextTraderApiImpl::RegisterFront(char* pszFrontAddress) {
    // The first six characters are the scheme prefix; a shorter text has no
    // address and is passed on empty, so the connector counts it as failed.
    if (!pszFrontAddress) return;
    m_pService->SetServerAddress(CServerConnector::AddressOfFront(pszFrontAddress));
}

void CVextTraderApiImpl::RegisterNameServer(char*) {}
void CVextTraderApiImpl::RegisterPlimUserInfo(CQuorlVextPlimUserInfoField*) {}
void CVextTraderApiImpl::RegisterSpi(CQuorlVextTraderSpi* pSpi) { m_pSpi.store(pSpi, std::memory_order_release); }

namespace {
// Shifts the types 0, 1 and 2 to 1, 2 and 3, which leaves 0 for no choice; an unlisted type also
// gives 0, the value set in the constructor.
int ResumeMode(QUORL_TE_RESUME_TYPE type) {
    switch (static_cast<int>(type)) {
        case 0: return 1;
        case 1: return 2;
        case 2: return 3;
        default: return 0;
    }
}
}  // namespace

void CVextTraderApiImpl::SubscribePrivateTopic(QUORL_TE_RESUME_TYPE nResumeType) {
    m_nPrivateResume.store(ResumeMode(nResumeType), std::memory_order_relaxed);
}
void CVextTraderApiImpl::SubscribePublicTopic(QUORL_TE_RESUME_TYPE nResumeType) {
    m_nPublicResume.store(ResumeMode(nResumeType), std::memory_order_relaxed);
}

void CVextTraderApiImpl::PostLocalReply(std::function<void(CQuorlVextTraderSpi*)> fn) {
    quorl::SetRequestFailure(QUORL_REASON_NONE);
    boost::asio::post(m_ApiLoop, [this, fn] {
        if (CQuorlVextTraderSpi* spi = Spi()) fn(spi);
    });
}

void CVextTraderApiImpl::OnConnected() {
    // Cleared before the callback, so an application that asks for the session state inside
    // OnLinkUp sees no login yet.
    m_bLoggedIn.store(false, std::memory_order_release);
    if (CQuorlVextTraderSpi* spi = Spi()) spi->OnLinkUp();
}

void CVextTraderApiImpl::OnDisconnected() {
    // Updates in flight on the lost session will never be answered.
    m_PasswordUpdates.Clear();
    m_bLoggedIn.store(false, std::memory_order_release);
    if (CQuorlVextTraderSpi* spi = Spi()) spi->OnLinkDown(0);
}

// ------------------------------------------------- requests never forwarded

namespace {
// Fails at the call itself: the caller gets -3 and a reason, and no callback follows.
int NotSupported() {
    quorl::SetRequestFailure(QUORL_REASON_NOT_SUPPORTED);
    return -3;
}
}  // namespace

// Answers with neither a record nor error info. The request is not looked at, so a null one is
// treated like any other.
#define QUORL_EMPTY(op, record, callback)                                                   \
    int CVextTraderApiImpl::op(record*, int nRequestID) {                                   \
        PostLocalReply([nRequestID](CQuorlVextTraderSpi* spi) {                             \
            spi->callback(nullptr, nullptr, nRequestID, true);                              \
        });                                                                                 \
        return 0;                                                                           \
    }
// Copies the request before returning, because the caller's record may be gone when the API thread
// runs the reply. The present flag makes a null request come back as null, not as the blank record
// from OrEmpty. For example, request number 7 returns 0 now and later gets RspNo 99 with number 7.
#define QUORL_REFUSED(op, record, callback)                                                 \
    int CVextTraderApiImpl::op(record* pRequest, int nRequestID) {                          \
        const bool present = pRequest != nullptr;                                           \
        record copy = OrEmpty(pRequest);                                                    \
        CQuorlVextRspInfoField info = m_NotSupported;                                       \
        PostLocalReply([present, copy, info, nRequestID](CQuorlVextTraderSpi* spi) mutable { \
            spi->callback(present ? &copy : nullptr, &info, nRequestID, true);              \
        });                                                                                 \
        return 0;                                                                           \
    }
#define QUORL_UNSUPPORTED(op, record) \
    int CVextTraderApiImpl::op(record*, int) { return NotSupported(); }
#define QUORL_UNSUPPORTED_INFO(op, record) \
    int CVextTraderApiImpl::op(record*) { return NotSupported(); }
#include "traderapi/TraderApiKinds.def"

int CVextTraderApiImpl::ReqTradingAccountPasswordUpdate(CQuorlVextTradingAccountPasswordUpdateField*, int) {
    return NotSupported();
}
