// Session requests of the trading API object: login, logout, password
// change, and the session questions it answers itself (authentication,
// settlement confirmation, investor, broker trading parameters).

#include <boost/asio/post.hpp>
#include <cstring>
#include <ctime>

#include "net/SessionStatus.h"
#include "traderapi/PublicText.h"
#include "traderapi/VextTraderApiImpl.h"
#include "traderapi/PublicRecordHelpers.h"

using quorl::CopyDateDigits;
using quorl::CopyText;

int CVextTraderApiImpl::ReqUserLogin(CQuorlVextReqUserLoginField* pReqUserLogin, int nRequestID) {
    const CQuorlVextReqUserLoginField& request = quorl::OrEmpty(pReqUserLogin);
    // Cut, a longer user would be another investor.
    if (!quorl::FitsIn(request.UserID, 15) || !quorl::FitsIn(request.InvestorPassword, 20))
        return quorl::Failed(QUORL_REASON_TOO_LONG);
    // Another user: the next successful login subscribes by the configured
    // modes even on the same trading day.
    if (m_Identity.Set(request.BrokerID, request.UserID)) m_TradingDay.Clear();

    stDRAQLoginReq login;
    quorl::Clear(login);
    CopyText(login.AgentID, request.BrokerID, 15);
    CopyText(login.InvestorID, request.UserID, 15);
    CopyText(login.InvestorPassword, request.InvestorPassword, 20);
    const int result = m_pService->LoginReq(&login, static_cast<unsigned int>(nRequestID));
    explicit_bzero(login.InvestorPassword, sizeof login.InvestorPassword);
    return result;
}

// Order matters here: login flag, session key, subscription, trading day and last the callback, so
// the listener may send requests from within it and find the new state in place.
void CVextTraderApiImpl::OnLoginRsp(stDRAQLoginRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID,
                                    unsigned int) {
    // Set ahead of the listener test, so the state is right even when nobody listens. A login
    // needs a record; missing reply information counts as success.
    if (pRecord && (!pRspInfo || static_cast<unsigned short>(pRspInfo->RspNo) == 0)) m_bLoggedIn.store(true, std::memory_order_release);
    CQuorlVextTraderSpi* spi = Spi();
    if (!spi) return;
    // Stays empty when the answer has no record.
    char newDay[9] = {0};
    CQuorlVextRspUserLoginField reply;
    quorl::Clear(reply);
    if (pRecord) {
        const CIdentity& identity = m_Identity.Get();
        quorl::FillRspUserLogin(reply, *pRecord, identity.broker, identity.user);
        // Takes the day from the filled reply, so it must follow FillRspUserLogin. Nine bytes are
        // eight digits and the terminator.
        memcpy(newDay, reply.TradeDate, sizeof newDay);
        // From here on ReqOrderInsert stamps orders with this session.
        m_nSessionKey.store(quorl::SessionKey(reply.FrontID, reply.SessionID), std::memory_order_release);
    }
    CQuorlVextRspInfoField info;
    quorl::FillRspInfo(info, pRspInfo);
    if (info.RspNo == 0) {
        const int privateMode = m_nPrivateResume.load(std::memory_order_relaxed);
        const int publicMode = m_nPublicResume.load(std::memory_order_relaxed);
        // With both modes 0 nothing is subscribed. One nonzero mode is enough, and then both are
        // passed.
        if (privateMode != 0 || publicMode != 0) {
            // Same user, same day: resume both flows where they stopped.
            if (strncmp(newDay, m_TradingDay.Get(), sizeof newDay) != 0)
                m_pService->FlowSubscribeReq(privateMode, publicMode);
            else
                m_pService->FlowSubscribeReq(2, 2);
        }
        // Stored after the comparison above; earlier, the days would match at each login and the
        // configured modes would go unused.
        m_TradingDay.Set(newDay);
    }
    spi->OnReplyUserLogin(pRecord ? &reply : nullptr, &info, static_cast<int>(nRequestID), true);
}

// The request is not read; the published identity says who logs out.
int CVextTraderApiImpl::ReqUserLogout(CQuorlVextUserLogoutField*, int nRequestID) {
    stDRAQLogoutReq logout;
    quorl::Clear(logout);
    const CIdentity& identity = m_Identity.Get();
    CopyText(logout.InvestorID, identity.user, 15);
    CopyText(logout.AgentID, identity.broker, 15);
    return m_pService->LogoutReq(&logout, static_cast<unsigned int>(nRequestID));
}

void CVextTraderApiImpl::OnLogoutRsp(stDRAQLogoutRsp* pRecord, stDRAQRspInfo* pRspInfo, unsigned int nRequestID,
                                     unsigned int) {
    // Unlike a login, a logout needs no record to count. A refused one leaves the flag as it was.
    if (!pRspInfo || static_cast<unsigned short>(pRspInfo->RspNo) == 0) m_bLoggedIn.store(false, std::memory_order_release);
    CQuorlVextTraderSpi* spi = Spi();
    if (!spi) return;
    CQuorlVextUserLogoutField reply;
    quorl::Clear(reply);
    // Logging out keeps identity and trading day, so the same user logging in again on the same
    // day resumes the flows.
    const CIdentity& identity = m_Identity.Get();
    CopyText(reply.BrokerID, identity.broker, 10);
    CopyText(reply.UserID, identity.user, 15);
    CQuorlVextRspInfoField info;
    quorl::FillRspInfo(info, pRspInfo);
    spi->OnReplyUserLogout(pRecord ? &reply : nullptr, pRspInfo ? &info : nullptr, static_cast<int>(nRequestID), true);
}

int CVextTraderApiImpl::ReqUserPasswordUpdate(CQuorlVextUserPasswordUpdateField* pUserPasswordUpdate, int nRequestID) {
    const CQuorlVextUserPasswordUpdateField& request = quorl::OrEmpty(pUserPasswordUpdate);
    // Cut, a new password would not be the one the user chose.
    if (!quorl::FitsIn(request.InvestorOldPassword, 20) || !quorl::FitsIn(request.InvestorNewPassword, 20))
        return quorl::Failed(QUORL_REASON_TOO_LONG);
    stDRAQChangePasswordReq change;
    quorl::Clear(change);
    const CIdentity& identity = m_Identity.Get();
    CopyText(change.InvestorID, identity.user, 15);
    CopyText(change.AgentID, identity.broker, 15);
    CopyText(change.InvestorOldPassword, request.InvestorOldPassword, 20);
    CopyText(change.InvestorNewPassword, request.InvestorNewPassword, 20);
    const CPasswordUpdates::Ticket copy = m_PasswordUpdates.Add(nRequestID, request);
    if (m_BeforePasswordUpdateSent) m_BeforePasswordUpdateSent();
    const int result = m_pService->ChangePasswordReq(&change, static_cast<unsigned int>(nRequestID));
    explicit_bzero(&change, sizeof change);
    if (result != 0) m_PasswordUpdates.Drop(copy);
    return result;
}

void CVextTraderApiImpl::OnChangePasswordRsp(stDRAQChangePasswordRsp* pRecord, stDRAQRspInfo* pRspInfo,
                                             unsigned int nRequestID, unsigned int) {
    // The request's copy only serves to echo its passwords in this reply.
    CQuorlVextUserPasswordUpdateField sent;
    // Taken before the listener test, so the stored passwords go even when nobody listens. If no
    // copy is found, the reply goes out with blank passwords.
    if (!m_PasswordUpdates.Take(static_cast<int>(nRequestID), sent)) quorl::Clear(sent);
    CQuorlVextTraderSpi* spi = Spi();
    if (spi) {
        CQuorlVextUserPasswordUpdateField reply;
        quorl::Clear(reply);
        const CIdentity& identity = m_Identity.Get();
        CopyText(reply.BrokerID, identity.broker, 10);
        CopyText(reply.UserID, identity.user, 15);
        // Echoes up to 40 characters, though the request to the back end was filled with a limit
        // of 20.
        CopyText(reply.InvestorOldPassword, sent.InvestorOldPassword, 40);
        CopyText(reply.InvestorNewPassword, sent.InvestorNewPassword, 40);
        CQuorlVextRspInfoField info;
        quorl::FillRspInfo(info, pRspInfo);
        spi->OnReplyUserPasswordUpdate(pRecord ? &reply : nullptr, pRspInfo ? &info : nullptr,
                                       static_cast<int>(nRequestID), true);
        // Wiped right after the callback, so a listener must copy what it needs while inside it.
        explicit_bzero(&reply, sizeof reply);
    }
    explicit_bzero(&sent, sizeof sent);
}

int CVextTraderApiImpl::ReqAuthenticate(CQuorlVextReqAuthenticateField* pReqAuthenticate, int nRequestID) {
    CQuorlVextReqAuthenticateField copy = quorl::OrEmpty(pReqAuthenticate);
    quorl::SetRequestFailure(QUORL_REASON_NONE);
    // The reply is queued now, on the caller's thread: posted to be built
    // first, it came after the replies of the calls made in between.
    HandleReqAuthenticate(copy, nRequestID);
    return 0;
}

// Echoes the request's own names, not m_Identity, which is first set by ReqUserLogin and may still
// be blank. The cleared information means no error.
void CVextTraderApiImpl::HandleReqAuthenticate(CQuorlVextReqAuthenticateField& request, int nRequestID) {
    CQuorlVextRspAuthenticateField reply;
    quorl::Clear(reply);
    CopyText(reply.BrokerID, request.BrokerID, 10);
    CopyText(reply.UserID, request.UserID, 15);
    CopyText(reply.UserProductInfo, request.UserProductInfo, 10);
    PostLocalReply([reply, nRequestID](CQuorlVextTraderSpi* spi) mutable {
        CQuorlVextRspInfoField info;
        quorl::Clear(info);
        spi->OnReplyAuthenticate(&reply, &info, nRequestID, true);
    });
}

int CVextTraderApiImpl::ReqSettlementInfoConfirm(CQuorlVextSettlementInfoConfirmField* pSettlementInfoConfirm,
                                                 int nRequestID) {
    // Starts from the caller's record and replaces broker and investor with the logged-in ones;
    // fields not touched below are echoed.
    CQuorlVextSettlementInfoConfirmField reply = quorl::OrEmpty(pSettlementInfoConfirm);
    const CIdentity& identity = m_Identity.Get();
    CopyText(reply.BrokerID, identity.broker, 10);
    CopyText(reply.InvestorID, identity.user, 12);
    // The field is rewritten with a limit of 12. The detour through a second array keeps source
    // and target from overlapping.
    char field48[sizeof reply.Field48];
    memcpy(field48, reply.Field48, sizeof field48);
    CopyText(reply.Field48, field48, 12);
    quorl::LocalDateTime(reply.ConfirmDate, reply.ConfirmTime);
    PostLocalReply([reply, nRequestID](CQuorlVextTraderSpi* spi) mutable {
        CQuorlVextRspInfoField info;
        quorl::Clear(info);
        spi->OnReplySettlementInfoConfirm(&reply, &info, nRequestID, true);
    });
    return 0;
}

// Gives the current local date and time, as no earlier confirmation is stored.
int CVextTraderApiImpl::ReqQrySettlementInfoConfirm(CQuorlVextQrySettlementInfoConfirmField*, int nRequestID) {
    CQuorlVextSettlementInfoConfirmField reply;
    quorl::Clear(reply);
    const CIdentity& identity = m_Identity.Get();
    CopyText(reply.BrokerID, identity.broker, 10);
    CopyText(reply.InvestorID, identity.user, 12);
    quorl::LocalDateTime(reply.ConfirmDate, reply.ConfirmTime);
    PostLocalReply([reply, nRequestID](CQuorlVextTraderSpi* spi) mutable {
        CQuorlVextRspInfoField info;
        quorl::Clear(info);
        spi->OnReplyQrySettlementInfoConfirm(&reply, &info, nRequestID, true);
    });
    return 0;
}

int CVextTraderApiImpl::ReqQryInvestor(CQuorlVextQryInvestorField*, int nRequestID) {
    char user[16], broker[11];
    const CIdentity& identity = m_Identity.Get();
    // Copied by value, since another login could change the identity before the reply runs.
    memcpy(user, identity.user, sizeof user);
    memcpy(broker, identity.broker, sizeof broker);
    PostLocalReply([user, broker, nRequestID](CQuorlVextTraderSpi* spi) {
        CQuorlVextInvestorField reply;
        quorl::Clear(reply);
        CopyText(reply.InvestorID, user, 12);
        CopyText(reply.BrokerID, broker, 10);
        // The user ID stands in for the name, as the identity holds no other.
        CopyText(reply.InvestorName, user, 80);
        reply.Field172 = 1;
        CQuorlVextRspInfoField info;
        quorl::Clear(info);
        spi->OnReplyQryInvestor(&reply, &info, nRequestID, true);
    });
    return 0;
}

// Apart from broker and investor, the answer is made of constants and does not depend on the
// request.
int CVextTraderApiImpl::ReqQryBrokerTradingParams(CQuorlVextQryBrokerTradingParamsField*, int nRequestID) {
    CQuorlVextBrokerTradingParamsField reply;
    quorl::Clear(reply);
    const CIdentity& identity = m_Identity.Get();
    CopyText(reply.BrokerID, identity.broker, 10);
    CopyText(reply.InvestorID, identity.user, 12);
    reply.Field24 = '4';
    reply.Field25 = '2';
    CopyText(reply.CurrencyCode, "RMB");
    reply.Field31 = '4';
    PostLocalReply([reply, nRequestID](CQuorlVextTraderSpi* spi) mutable {
        CQuorlVextRspInfoField info;
        quorl::Clear(info);
        spi->OnReplyQryBrokerTradingParams(&reply, &info, nRequestID, true);
    });
    return 0;
}
