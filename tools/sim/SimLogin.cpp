// Logins, logouts and password changes.

#include "SimServer.h"

#include "SimCommon.h"
#include "DRAQ/DRAQRecordCodec.h"
#include "bml/BMLRecordSet.h"
#include "decode/PackageDecoder.h"
#include "SimLog.h"

namespace sim {

namespace {
const char kStateUnwritable[] = "\xc4\xa3\xc4\xe2\xc6\xf7\xd7\xb4\xcc\xac\xce\xc4\xbc\xfe\xce\xde\xb7\xa8\xd0\xb4\xc8\xeb";  // 模拟器状态文件无法写入
}  // namespace

// The investor ID is copied into the reply before any check, so refusals carry it too. Each path
// sends one reply, and the session changes only after the password has matched.
void SimServer::Login(SimSession& s, CAPIPackage& p) {
    CDRAQFieldsLoginReq request;
    p.GetFields(&request, draq_field::LoginReq::tag);
    const stDRAQLoginReq& in = *request.GetRecord();
    CDRAQFieldsLoginRsp reply;
    stDRAQLoginRsp& out = *reply.GetRecord();
    Set(out.InvestorID, TEXT(in.InvestorID));
    // Tested before the account lookup: while this flag is set, a login gets code 12 whether or
    // not its password is right.
    if (m_bRefusing) {
        Reply(s, trade::LoginRsp, static_cast<unsigned>(p.GetRequestID()), 12, kStateUnwritable, &reply, draq_field::LoginRsp::tag);
        return;
    }
    auto it = m_Accounts.find(TEXT(in.InvestorID));
    // Unknown investor and wrong password look the same to the client.
    if (it == m_Accounts.end() ||
        !PasswordMatches(it->second.data.password, it->second.passwordHashed, TEXT(in.InvestorPassword))) {
        Reply(s, trade::LoginRsp, static_cast<unsigned>(p.GetRequestID()), 1, kBadLogin, &reply, draq_field::LoginRsp::tag);
        return;
    }
    // The session takes the map's key, which ChangePassword later uses to find the account again.
    s.investor = it->first;
    s.loggedInAt = time(nullptr);
    SIM_LOG(QUORL_LOG_INFO, "session %u: investor %s logged in", s.SessionNo(), s.investor.c_str());
    // A repeated login on the same session also starts with both flows off.
    s.privateFlow = s.publicFlow = false;
    // Numbers of sessions that may place orders outlive a restart.
    if (m_pStore) m_pChanges->SetMeta("next_session", std::to_string(m_nNextSession));
    Set(out.TradeDate, m_TradingDay);
    Set(out.InvestorName, it->second.data.name);
    Set(out.SysName, kSystemName);
    // The front goes in the upper 32 bits, the session number in the lower: session 7 gives
    // 4294967303 on the trade front and 8589934599 on the other. The shift needs the 64-bit type.
    const int64_t front = s.GetFront() == SimSession::kTrade ? 1 : 2;
    out.SessionID = (front << 32) | s.SessionNo();
    Reply(s, trade::LoginRsp, static_cast<unsigned>(p.GetRequestID()), 0, kOk, &reply, draq_field::LoginRsp::tag);
}

void SimServer::Logout(SimSession& s, CAPIPackage& p) {
    CDRAQFieldsLogoutRsp reply;
    // Copied before the clear below, or the reply would lose the investor's ID.
    Set(reply.GetRecord()->InvestorID, s.investor);
    s.investor.clear();
    s.privateFlow = s.publicFlow = false;
    s.ClearSubscriptions();
    Reply(s, trade::LogoutRsp, static_cast<unsigned>(p.GetRequestID()), 0, kOk, &reply, draq_field::LogoutRsp::tag);
}

void SimServer::ChangePassword(SimSession& s, CAPIPackage& p) {
    CDRAQFieldsChangePasswordReq request;
    p.GetFields(&request, draq_field::ChangePasswordReq::tag);
    // The session must be logged in: at() throws when its investor has no account.
    Account& a = m_Accounts.at(s.investor);
    CDRAQFieldsChangePasswordRsp reply;
    Set(reply.GetRecord()->InvestorID, s.investor);
    const std::string newPassword = TEXT(request.GetRecord()->InvestorNewPassword);
    // An empty new password gets the same code 3 as a wrong old one, and the account stays as it
    // was.
    if (!PasswordMatches(a.data.password, a.passwordHashed, TEXT(request.GetRecord()->InvestorOldPassword)) ||
        newPassword.empty()) {
        Reply(s, trade::ChangePasswordRsp, static_cast<unsigned>(p.GetRequestID()), 3, kBadOldPassword, &reply, draq_field::ChangePasswordRsp::tag);
        return;
    }
    // Text and flag change together, before the save: PasswordMatches takes both, and a flag left
    // true would mark the new text as hashed.
    a.data.password = newPassword;
    a.passwordHashed = false;
    SaveAccount(s.investor);
    Reply(s, trade::ChangePasswordRsp, static_cast<unsigned>(p.GetRequestID()), 0, kOk, &reply, draq_field::ChangePasswordRsp::tag);
}
}  // namespace sim
