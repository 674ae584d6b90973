// The trading API object end to end against a scripted back end on
// 127.0.0.1: what each public request sends, and how each answer and push
// reaches the application, field by field at the public records' offsets.

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <regex>
#include <thread>

#include "DRAQ/DRAQFieldDefine.h"
#include "QuorlVextStatus.h"
#include "bml/BMLRecordSet.h"
#include "support/TraderSession.h"
#include "traderapi/VextTraderApiImpl.h"

namespace {

using namespace testing_support;
using namespace zub_mirel;
using std::chrono::milliseconds;

// Indexes of the functions of CQuorlVextTraderSpi, as RecordingTraderSpi records them. The values
// up to 45 answer requests; 72, 73 and 76 are pushes that no request asked for.
enum SpiSlot {
    kLogin = 4,
    kPassword = 6,
    kOrderInsert = 8,
    kOrderAction = 11,
    kQryOrder = 24,
    kQryTrade = 25,
    kQryPosition = 26,
    kQryAccount = 27,
    kQryMarginRate = 30,
    kQryCommission = 31,
    kQryExchange = 32,
    kQryProduct = 33,
    kQryInstrument = 34,
    kQryDepth = 35,
    kQryPositionDetail = 38,
    kQryExchangeMarginRate = 45,
    kPushOrder = 72,
    kPushTrade = 73,
    kPushStatus = 76,
};

// Packs a back-end record with its own field class, so the scripted answers have the byte layout
// the library unpacks. A Pack result of 0 or less gives an empty Wire.
template <class Fields>
Wire Rec(const typename Fields::Record& record) {
    Fields fields;
    *fields.GetRecord() = record;
    char buffer[8192];
    const int n = fields.Pack(buffer, sizeof buffer);
    Wire w;
    w.bytes.assign(buffer, buffer + (n > 0 ? n : 0));
    return w;
}

// The result part at the head of an answer: an error number, where 0 means success, and its text.
// Answers built by hand without it are used to see how the library takes its absence.
Wire RspInfo(int16_t no, const char* desc = "") { return Wire().Nested(1025, Wire().S(1026, no).Text(1027, desc)); }

// An answer with one record, nested under its tag behind the result part. The record is sent even
// when rspNo reports an error, as a refused login or order does.
template <class Fields>
Wire Single(unsigned short serviceNo, int requestID, unsigned short tag, const typename Fields::Record& record,
            int16_t rspNo = 0, const char* desc = "") {
    return Wire::Api(serviceNo, requestID, 0, RspInfo(rspNo, desc).Nested(tag, Rec<Fields>(record)));
}

// An answer with a list of records. An empty vector gives a list without items, which the library
// must still turn into one callback.
template <class Fields>
Wire List(unsigned short serviceNo, int requestID, unsigned short tag, const std::vector<typename Fields::Record>& records) {
    std::vector<Wire> items;
    for (const auto& r : records) items.push_back(Rec<Fields>(r));
    return Wire::Api(serviceNo, requestID, 0, RspInfo(0).List(tag, items));
}

// Answers every login with trading day `day` and session (5, 7).
void AnswerLogins(TraderSession& t, const char* day, int16_t rspNo = 0) {
    // The lambda keeps the pointer day and not the text, so callers pass string literals, which
    // outlive the session.
    t.Answer(116, [day, rspNo](const ReceivedFrame& f) {
        stDRAQLoginRsp rsp = {};
        strcpy(rsp.TradeDate, day);
        // Fills 45 characters, more than the 40 the public record can show, so that the login test
        // sees where the name is cut.
        memset(rsp.SysName, 's', 45);
        // The back end has one 64-bit session number, and the public records split it: the high 32
        // bits are the front, the low 32 bits the session. So (5 << 32) | 7 = 21474836487 arrives
        // as FrontID 5 and SessionID 7.
        rsp.SessionID = (int64_t(5) << 32) | 7;
        return std::vector<Wire>{Single<CDRAQFieldsLoginRsp>(117, f.requestID, 1033, rsp, rspNo, "refused")};
    });
}

TraderCall Login(TraderSession& t, const char* user, int requestID) {
    CQuorlVextReqUserLoginField login = {};
    strcpy(login.BrokerID, "B1");
    strcpy(login.UserID, user);
    strcpy(login.InvestorPassword, "pw");
    // Counts the replies so far, so the helper also works for a second or third login: it waits
    // for one more than before and returns the newest.
    const std::size_t before = t.spi.CallsAt(kLogin).size();
    EXPECT_EQ(t.api->ReqUserLogin(&login, requestID), 0);
    EXPECT_TRUE(t.spi.WaitCount(kLogin, before + 1));
    return t.spi.CallsAt(kLogin).back();
}

// The flow subscription entries (FlowID, PkgNo) of a received request.
std::vector<std::pair<int, int>> FlowEntries(const ReceivedFrame& frame) {
    CAPIPackage package;
    package.Init(frame.package.data(), static_cast<unsigned>(frame.package.size()));
    CBMLRecordSet set;
    package.GetRecordSet(1014, &set);
    CDRAQFieldsFlowSubscribeReq entry;
    std::vector<std::pair<int, int>> out;
    while (set.Fetch(&entry)) out.emplace_back(entry.GetRecord()->FlowID, entry.GetRecord()->PkgNo);
    return out;
}

using Entries = std::vector<std::pair<int, int>>;

TEST(Session, LoginRequestAndReply) {
    TraderSession t;
    AnswerLogins(t, "2026-12-15");
    ASSERT_TRUE(t.Start());
    // Before the first successful login the trading day is an empty string and not a null pointer.
    EXPECT_STREQ(t.api->GetTradingDay(), "");
    const TraderCall reply = Login(t, "U1", 7);
    EXPECT_EQ(reply.requestID, 7);
    EXPECT_TRUE(reply.last);
    EXPECT_EQ(reply.rspNo, 0);
    const auto rsp = As<CQuorlVextRspUserLoginField>(reply);
    // The back end writes dates as 2026-12-15 and the public records as 20261215; the hyphens are
    // dropped on the way.
    EXPECT_STREQ(rsp.TradeDate, "20261215");
    EXPECT_STREQ(rsp.BrokerID, "B1");
    EXPECT_STREQ(rsp.UserID, "U1");
    EXPECT_EQ(rsp.FrontID, 5);
    EXPECT_EQ(rsp.SessionID, 7);
    EXPECT_STREQ(rsp.OrderRefStart, "1");
    // The 45 characters sent are cut to the 40 that fit beside the terminator.
    EXPECT_EQ(std::string(rsp.SysName), std::string(40, 's'));
    EXPECT_TRUE(std::regex_match(rsp.LoginTime, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}")));
    // The back end sends no clock times in this answer, so all five fields repeat the login time.
    for (const char* clock : {rsp.ClockTime1, rsp.ClockTime2, rsp.ClockTime3, rsp.ClockTime4, rsp.ClockTime5})
        EXPECT_STREQ(clock, rsp.LoginTime);
    EXPECT_STREQ(t.api->GetTradingDay(), "20261215");

    // The broker travels as AgentID and the user as InvestorID, and the request keeps the number
    // that the application gave it.
    const auto sent = Decode<CDRAQFieldsLoginReq>(t.Received(116)[0], 1032);
    EXPECT_STREQ(sent.InvestorID, "U1");
    EXPECT_STREQ(sent.AgentID, "B1");
    EXPECT_STREQ(sent.InvestorPassword, "pw");
    EXPECT_EQ(t.Received(116)[0].requestID, 7);
    // No resume mode configured: no flow subscription.
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_TRUE(t.Received(3).empty());
}

TEST(Session, FlowSubscriptionAcrossLogins) {
    TraderSession t;
    AnswerLogins(t, "2026-12-15");
    // The subscription's answer puts flow 1 at package 10 and flow 2 at package 20. These
    // positions are what a later login of the same user resumes from.
    t.Answer(3, [](const ReceivedFrame&) {
        return std::vector<Wire>{Wire::Api(4, 0, 0, RspInfo(0).List(1016, {Wire().I(1002, 1).I(1005, 10), Wire().I(1002, 2).I(1005, 20)}))};
    });
    // The modes are set before Start, so the first login already finds them and sends the
    // subscription by itself.
    t.api->SubscribePrivateTopic(QUORL_TERT_RESTART);
    t.api->SubscribePublicTopic(QUORL_TERT_QUICK);
    ASSERT_TRUE(t.Start());
    Login(t, "U1", 1);
    ASSERT_TRUE(t.WaitReceived(3, 1));
    // RESTART asks for a flow from package 0, QUICK sends -1. The private topic is flow 1 and the
    // public topic flow 2.
    EXPECT_EQ(FlowEntries(t.Received(3)[0]), (Entries{{1, 0}, {2, -1}}));
    // Same user, same day: both flows resume where they are.
    std::this_thread::sleep_for(milliseconds(100));
    Login(t, "U1", 2);
    ASSERT_TRUE(t.WaitReceived(3, 2));
    EXPECT_EQ(FlowEntries(t.Received(3)[1]), (Entries{{1, 10}, {2, 20}}));
    // Another user: the configured modes again.
    Login(t, "U2", 3);
    ASSERT_TRUE(t.WaitReceived(3, 3));
    // The positions belong to the user who reached them. After a change of user, 10 and 20 must
    // not be used, or the new user would miss what came before them.
    EXPECT_EQ(FlowEntries(t.Received(3)[2]), (Entries{{1, 0}, {2, -1}}));
}

TEST(Session, ResumeTypeOutsideTheRangeLeavesThatFlowOut) {
    // Every int is a value of the enumeration, so the values below are defined.
    EXPECT_TRUE((std::is_same<std::underlying_type<QUORL_TE_RESUME_TYPE>::type, int>::value));
    EXPECT_EQ(sizeof(QUORL_TE_RESUME_TYPE), 4u);
    // Values outside the enumeration on both sides, including the two ends of int, where
    // arithmetic on the value could overflow.
    for (int outside : {7, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(outside);
        TraderSession t;
        AnswerLogins(t, "2026-12-15");
        t.api->SubscribePrivateTopic(QUORL_TERT_QUICK);
        t.api->SubscribePublicTopic(static_cast<QUORL_TE_RESUME_TYPE>(outside));
        ASSERT_TRUE(t.Start());
        Login(t, "U1", 1);
        ASSERT_TRUE(t.WaitReceived(3, 1));
        // The private flow is still subscribed with its own mode. One bad value costs its own flow
        // and not the whole subscription.
        EXPECT_EQ(FlowEntries(t.Received(3)[0]), (Entries{{1, -1}}));
    }
}

TEST(Session, FailedLoginKeepsTheDayAndSubscribesNothing) {
    TraderSession t;
    AnswerLogins(t, "2026-12-15", 12);
    // With a resume mode set, a successful login would subscribe. So the missing request below is
    // due to the failure and not to a missing mode.
    t.api->SubscribePrivateTopic(QUORL_TERT_RESUME);
    ASSERT_TRUE(t.Start());
    const TraderCall reply = Login(t, "U1", 1);
    EXPECT_EQ(reply.rspNo, 12);
    EXPECT_EQ(reply.rspDesc, "refused");
    // The reply's record is translated even though the login was refused, while the library's own
    // state, such as the trading day, stays as it was.
    EXPECT_EQ(As<CQuorlVextRspUserLoginField>(reply).FrontID, 5);
    EXPECT_STREQ(t.api->GetTradingDay(), "");
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_TRUE(t.Received(3).empty());
}

void UpdatePassword(TraderSession& t, const char* oldPassword, const char* newPassword, int requestID) {
    CQuorlVextUserPasswordUpdateField change = {};
    strcpy(change.InvestorOldPassword, oldPassword);
    strcpy(change.InvestorNewPassword, newPassword);
    // A user that differs from the one logged in. The tests find U1 in the request and in the
    // reply, so this field has no effect.
    strcpy(change.UserID, "ignored");
    EXPECT_EQ(t.api->ReqUserPasswordUpdate(&change, requestID), 0);
}

TEST(Session, PasswordChangeEchoesThePasswordsOnceThenForgetsThem) {
    TraderSession t;
    AnswerLogins(t, "2026-12-15");
    ASSERT_TRUE(t.Start());
    Login(t, "U1", 1);
    // Two updates in flight at once, answered in the other order: each reply
    // echoes the passwords of its own request.
    UpdatePassword(t, "old-secret", "new-secret", 9);
    UpdatePassword(t, "new-secret", "newer-secret", 10);
    // Both requests must be on their way before either is answered, since the point is that two
    // copies are kept at the same time.
    ASSERT_TRUE(t.WaitReceived(120, 2));
    const auto sent = Decode<CDRAQFieldsChangePasswordReq>(t.Received(120)[0], 1039);
    EXPECT_STREQ(sent.InvestorID, "U1");
    EXPECT_STREQ(sent.AgentID, "B1");
    EXPECT_STREQ(sent.InvestorOldPassword, "old-secret");
    EXPECT_STREQ(sent.InvestorNewPassword, "new-secret");
    EXPECT_STREQ(Decode<CDRAQFieldsChangePasswordReq>(t.Received(120)[1], 1039).InvestorNewPassword, "newer-secret");
    // The answers carry an empty record, so the passwords in the callbacks can only come from the
    // copies that the library kept under the request numbers.
    t.Push(Single<CDRAQFieldsChangePasswordRsp>(121, 10, 1040, stDRAQChangePasswordRsp{}));
    t.Push(Single<CDRAQFieldsChangePasswordRsp>(121, 9, 1040, stDRAQChangePasswordRsp{}));
    ASSERT_TRUE(t.spi.WaitCount(kPassword, 2));
    auto reply = As<CQuorlVextUserPasswordUpdateField>(t.spi.CallsAt(kPassword)[0]);
    EXPECT_EQ(t.spi.CallsAt(kPassword)[0].requestID, 10);
    EXPECT_STREQ(reply.UserID, "U1");
    EXPECT_STREQ(reply.InvestorOldPassword, "new-secret");
    EXPECT_STREQ(reply.InvestorNewPassword, "newer-secret");
    reply = As<CQuorlVextUserPasswordUpdateField>(t.spi.CallsAt(kPassword)[1]);
    EXPECT_EQ(t.spi.CallsAt(kPassword)[1].requestID, 9);
    EXPECT_STREQ(reply.InvestorOldPassword, "old-secret");
    EXPECT_STREQ(reply.InvestorNewPassword, "new-secret");
    // A second reply to a request finds its copy wiped.
    t.Push(Single<CDRAQFieldsChangePasswordRsp>(121, 9, 1040, stDRAQChangePasswordRsp{}));
    // The callback still arrives for the repeated answer, but the first one used up the copy, so
    // both passwords are empty.
    ASSERT_TRUE(t.spi.WaitCount(kPassword, 3));
    reply = As<CQuorlVextUserPasswordUpdateField>(t.spi.CallsAt(kPassword)[2]);
    EXPECT_STREQ(reply.InvestorOldPassword, "");
    EXPECT_STREQ(reply.InvestorNewPassword, "");
}

TEST(Session, PasswordUpdatesOfALostSessionAreForgotten) {
    TraderSession t;
    AnswerLogins(t, "2026-12-15");
    ASSERT_TRUE(t.Start());
    Login(t, "U1", 1);
    UpdatePassword(t, "old-secret", "new-secret", 9);
    ASSERT_TRUE(t.WaitReceived(120, 1));
    // Ends the session while request 9 is unanswered. Its copy must go with the session, so that
    // no password waits in memory for an answer that cannot come.
    t.server.CloseAll();
    ASSERT_TRUE(t.spi.WaitCount(0, 2));  // linked up again
    // The server must have the new connection before the push below, so that the late answer
    // travels over the second session.
    ASSERT_TRUE(t.server.WaitConnections(2));
    t.Push(Single<CDRAQFieldsChangePasswordRsp>(121, 9, 1040, stDRAQChangePasswordRsp{}));
    ASSERT_TRUE(t.spi.WaitCount(kPassword, 1));
    const auto reply = As<CQuorlVextUserPasswordUpdateField>(t.spi.CallsAt(kPassword)[0]);
    // The answer to 9 is still delivered, yet it finds no copy: numbers from a lost session do not
    // match anything in the new one.
    EXPECT_STREQ(reply.InvestorOldPassword, "");
    EXPECT_STREQ(reply.InvestorNewPassword, "");
}

TEST(Session, PasswordUpdateWhoseLinkDropsBeforeItIsSent) {
    // The link drops between keeping the request's copy and sending it: the
    // lost session forgets every copy, the request then finds no session and
    // is refused, and forgetting its own copy must not touch freed memory.
    TraderSession t;
    AnswerLogins(t, "2026-12-15");
    ASSERT_TRUE(t.Start());
    Login(t, "U1", 1);
    // This copy stands in the list beside the one under test, so that forgetting the session's
    // copies has more than one element to remove.
    UpdatePassword(t, "old-secret", "new-secret", 8);  // another copy in the list
    ASSERT_TRUE(t.WaitReceived(120, 1));
    // The hook is a member of the implementation and not of the public class, hence the cast. It
    // is called between keeping the copy and sending the request, a gap that timing alone could
    // not hit reliably.
    auto* impl = static_cast<CVextTraderApiImpl*>(t.api);
    impl->m_BeforePasswordUpdateSent = [&t] {
        // Accepting stops first, so that no new session can take the place of the lost one before
        // the request is sent.
        t.server.StopAccepting();
        t.server.CloseAll();
        EXPECT_TRUE(t.spi.WaitCount(1, 1));  // OnLinkDown, after the copies were forgotten
        // Link-down may be reported a little before the session itself is gone. Another forwarded
        // request is repeated until it returns -1, and from then on the password update must fail
        // in the same way.
        CQuorlVextQryExchangeField query = {};
        EXPECT_TRUE(t.server.WaitFor([&t, &query] { return t.api->ReqQryExchange(&query, 99) == -1; },
                                     milliseconds(5000)));  // and the session is gone
    };
    CQuorlVextUserPasswordUpdateField change = {};
    strcpy(change.InvestorOldPassword, "new-secret");
    strcpy(change.InvestorNewPassword, "newer-secret");
    EXPECT_EQ(t.api->ReqUserPasswordUpdate(&change, 9), -1);
    // The hook would run again for the next request and wait for events that have already
    // happened, so it is removed first.
    impl->m_BeforePasswordUpdateSent = nullptr;
    // A further request walks through keeping and dropping once more, on a list that has to be
    // intact after the case above.
    EXPECT_EQ(t.api->ReqUserPasswordUpdate(&change, 10), -1);
}

CQuorlVextUserPasswordUpdateField NewPassword(const char* password) {
    CQuorlVextUserPasswordUpdateField update = {};
    strcpy(update.InvestorNewPassword, password);
    return update;
}

// Tests the list of password copies by itself. Take finds a copy by request number, removes it and
// hands it out; Drop removes by ticket. Request numbers come from the application and may repeat,
// so a number alone cannot tell two copies apart.
TEST(Session, PasswordCopyDroppedByTicketOnlyWhileItIsThere) {
    CPasswordUpdates copies;
    CQuorlVextUserPasswordUpdateField out;
    // Forgotten with its session, then a newer copy under the same number:
    // the old ticket finds nothing and leaves the newer copy alone.
    const CPasswordUpdates::Ticket lost = copies.Add(9, NewPassword("a"));
    copies.Clear();
    const CPasswordUpdates::Ticket newer = copies.Add(9, NewPassword("b"));
    // A drop by number would remove "b" here, although the ticket stands for the forgotten "a".
    copies.Drop(lost);
    ASSERT_TRUE(copies.Take(9, out));
    EXPECT_STREQ(out.InvestorNewPassword, "b");
    copies.Drop(newer);  // taken already
    EXPECT_FALSE(copies.Take(9, out));
    // Two copies under one number: each ticket drops its own.
    const CPasswordUpdates::Ticket first = copies.Add(9, NewPassword("c"));
    copies.Add(9, NewPassword("d"));
    copies.Drop(first);
    // Dropping the same ticket again must do nothing; in particular it must not fall back to the
    // other copy under number 9.
    copies.Drop(first);
    // With "c" dropped, the one copy left under number 9 is "d", and once it is taken the number
    // is unknown again.
    ASSERT_TRUE(copies.Take(9, out));
    EXPECT_STREQ(out.InvestorNewPassword, "d");
    EXPECT_FALSE(copies.Take(9, out));
}

TEST(Session, LoginsRaceThePushesOrdersAndTheTradingDayReader) {
    // Logins of four users from this thread while order pushes are translated
    // on the network thread, orders are sent and another thread reads the
    // trading day: no access races (run under the thread sanitizer), and every
    // push and every day read carries a whole broker and a whole day.
    TraderSession t;
    t.Answer(116, [](const ReceivedFrame& f) {
        stDRAQLoginRsp rsp = {};
        strcpy(rsp.TradeDate, "2026-12-10");
        // Changes the last digit of the day with the request number: request 4 gives 4 % 3 = 1 and
        // so 2026-12-11. A reader that sees half of one day and half of another would find a text
        // outside the pattern.
        rsp.TradeDate[9] = static_cast<char>('0' + f.requestID % 3);
        rsp.SessionID = (int64_t(5) << 32) | f.requestID;
        return std::vector<Wire>{Single<CDRAQFieldsLoginRsp>(117, f.requestID, 1033, rsp)};
    });
    t.api->SubscribePrivateTopic(QUORL_TERT_RESTART);  // each login compares the days
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(t.server.WaitConnections(1));
    // Accepts an empty day, as before the first login, or one of 20261210, 20261211 and 20261212.
    const auto wholeDay = [](const char* day) {
        return day[0] == '\0' || (strlen(day) == 8 && strncmp(day, "2026121", 7) == 0 && day[7] >= '0' && day[7] <= '2');
    };
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            char day[9];
            // Takes the eight digits and the terminator in one copy, so that the check works on a
            // text that no longer changes. The ninth byte is tested first, because without a
            // terminator strlen would run past the array.
            memcpy(day, t.api->GetTradingDay(), sizeof day);
            if (day[8] != '\0' || !wholeDay(day)) ++torn;
        }
    });
    const int logins = 200;
    for (int i = 0; i < logins; ++i) {
        CQuorlVextReqUserLoginField login = {};
        // Broker and user take the same number from i % 4, so each login differs from the one
        // before and the library has to replace both texts every time.
        snprintf(login.BrokerID, sizeof login.BrokerID, "B%d", i % 4);
        snprintf(login.UserID, sizeof login.UserID, "USER%d", i % 4);
        ASSERT_EQ(t.api->ReqUserLogin(&login, i), 0);
        stDRAQOrder order = {};
        strcpy(order.OrderID, "000123");
        // The push is sent right behind the login request and does not wait for its reply, so the
        // network thread translates orders while this thread changes the broker and the user.
        t.Push(Wire::Api(1, 124, static_cast<uint32_t>(i + 1), Wire().Nested(1148, Rec<CDRAQFieldsOrder>(order))));
        CQuorlVextInputOrderField insert = {};
        insert.Direction = QUORL_D_Buy;
        insert.OCFlag = QUORL_OF_Open;
        insert.PriceType = QUORL_OPT_LimitPrice;
        t.api->ReqOrderInsert(&insert, 1000 + i);
    }
    const bool replied = t.spi.WaitCount(kLogin, logins);
    const bool pushed = t.spi.WaitCount(kPushOrder, logins);
    // The reader is stopped and joined before the two waits are judged. An assertion that left the
    // test earlier would destroy a running std::thread, which ends the process.
    done = true;
    reader.join();
    ASSERT_TRUE(replied);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(torn.load(), 0);
    for (const TraderCall& call : t.spi.CallsAt(kPushOrder)) {
        const auto o = As<CQuorlVextOrderField>(call);
        // The broker must be whole: the letter B and one digit from 0 to 3. It may belong to an
        // earlier or a later login than the push, since the order of the two is open.
        EXPECT_TRUE(strlen(o.BrokerID) == 2 && o.BrokerID[0] == 'B' && o.BrokerID[1] >= '0' && o.BrokerID[1] <= '3')
            << o.BrokerID;
        EXPECT_TRUE(wholeDay(o.TradeDate)) << o.TradeDate;
    }
    for (const TraderCall& call : t.spi.CallsAt(kLogin))
        EXPECT_EQ(strncmp(As<CQuorlVextRspUserLoginField>(call).UserID, "USER", 4), 0);
    // Every order carries the front and session numbers of one login reply.
    for (const ReceivedFrame& f : t.Received(122)) {
        const auto sent = Decode<CDRAQFieldsInputOrder>(f, 1043);
        // An order sent before the first login reply carries 0. After that the high half must be
        // 5, so a number with just one half updated is caught.
        EXPECT_TRUE(sent.SessionID == 0 || (sent.SessionID >> 32) == 5) << sent.SessionID;
    }
    char last[9];
    // The last login has number 199, and 199 % 3 = 1, so the day ends as 20261211. All 200 replies
    // have been counted by now, so no older login can still overwrite it.
    snprintf(last, sizeof last, "2026121%d", (logins - 1) % 3);
    EXPECT_STREQ(t.api->GetTradingDay(), last);
}

// ---------------------------------------------------------------- orders

struct InsertCase {
    const char* exchange;
    // The codes as the application fills them in: open/close, price type and direction.
    char ocFlag, priceType, direction;
    // The codes the back end must receive for them, in the same order.
    char wantOC, wantPrice, wantBS;
};

TEST(Orders, InsertMappings) {
    // Close-today, '3', becomes 'T' for exactly "SHFE" and "INE" and an ordinary close 'C'
    // elsewhere. The lower-case "shfe" and the longer "SHFEX" are there to show that neither case
    // nor a common beginning is enough. Price type '1' is sent as 'M'; '2', '3' and '5' are sent
    // as 'L'.
    const InsertCase cases[] = {
        {"SHFE", '3', '1', '0', 'T', 'M', 'B'}, {"INE", '3', '2', '1', 'T', 'L', 'S'},
        {"shfe", '3', '3', '0', 'C', 'L', 'B'}, {"DCE", '3', '2', '0', 'C', 'L', 'B'},
        {"SHFE", '0', '2', '0', 'O', 'L', 'B'}, {"SHFE", '4', '5', '1', 'C', 'L', 'S'},
        {"SHFEX", '3', '2', '0', 'C', 'L', 'B'},
    };
    TraderSession t;
    AnswerLogins(t, "2026-12-15");
    ASSERT_TRUE(t.Start());
    Login(t, "U1", 1);
    int id = 100;
    for (const InsertCase& c : cases) {
        CQuorlVextInputOrderField order = {};
        strcpy(order.InvestorID, "U1");
        strcpy(order.InstrumentID, "cu2601");
        strcpy(order.OrderRef, "42");
        strcpy(order.ExchangeID, c.exchange);
        order.OCFlag = c.ocFlag;
        order.PriceType = c.priceType;
        order.Direction = c.direction;
        order.Price = 71230;
        order.Qty = 3;
        // Differs from the number passed to the call, which runs from 101 to 107, to show that the
        // record's own RequestID is what travels inside the order.
        order.RequestID = 77;
        order.TimeCondition = '3';
        order.VolumeCondition = '1';
        EXPECT_EQ(t.api->ReqOrderInsert(&order, ++id), 0);
    }
    ASSERT_TRUE(t.WaitReceived(122, sizeof cases / sizeof cases[0]));
    // The orders left from one thread over one connection, so frame i belongs to case i.
    const auto frames = t.Received(122);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const auto sent = Decode<CDRAQFieldsInputOrder>(frames[i], 1043);
        EXPECT_EQ(sent.OCFlag, cases[i].wantOC);
        EXPECT_EQ(sent.PriceType, cases[i].wantPrice);
        EXPECT_EQ(sent.BSFlag, cases[i].wantBS);
        // Front and session come from the login reply and not from the order, and are joined again
        // into the back end's 64-bit number.
        EXPECT_EQ(sent.SessionID, (int64_t(5) << 32) | 7);
        EXPECT_EQ(sent.RequestID, 77);
        // TimeCondition '3' and VolumeCondition '1' from above reach the back end as
        // ConditionMethod '5' and ConditionType 'P'.
        EXPECT_EQ(sent.ConditionMethod, '5');
        EXPECT_EQ(sent.ConditionType, 'P');
        EXPECT_STREQ(sent.OrderRef, "42");
        EXPECT_EQ(sent.Qty, 3);
    }
}

// A direction that is neither buy nor sell, or an open/close flag or a price
// type that is no digit, would leave as a sell, a close or a limit order:
// such an order is not sent, and says why.
TEST(Orders, OrdersWithMeaninglessCodesAreNotSent) {
    struct Codes {
        char direction, ocFlag, priceType;
    };
    // Each row has one meaningless code and two good ones, so each check is needed by itself. 'B',
    // 'S', 'O' and 'L' are the back end's own letters: right on the wire, but not accepted from
    // the application. '2' is a digit, yet neither buy nor sell.
    const Codes refused[] = {
        {'\0', '0', '2'}, {'7', '0', '2'}, {'B', '0', '2'}, {'S', '0', '2'}, {'2', '0', '2'},
        {'0', '\0', '2'}, {'0', 'O', '2'}, {'0', 'Z', '2'}, {'1', '0', '\0'}, {'1', '0', 'L'},
    };
    TraderSession t;
    AnswerLogins(t, "2026-12-15");
    ASSERT_TRUE(t.Start());
    Login(t, "U1", 1);
    CQuorlVextInputOrderField order = {};
    strcpy(order.InstrumentID, "cu2601");
    strcpy(order.ExchangeID, "SHFE");
    order.Price = 71230;
    order.Qty = 1;
    for (const Codes& c : refused) {
        // Printed as numbers, since one of the codes is the zero character and would not show as
        // text.
        SCOPED_TRACE(testing::Message() << int(c.direction) << " " << int(c.ocFlag) << " " << int(c.priceType));
        order.Direction = c.direction;
        order.OCFlag = c.ocFlag;
        order.PriceType = c.priceType;
        EXPECT_EQ(t.api->ReqOrderInsert(&order, 2), -1);
        // The result -1 is shared by several failures. The reason is asked for straight after the
        // call, because the next request replaces it.
        EXPECT_EQ(quorl_trader_last_failure(), QUORL_REASON_BAD_CODE);
    }
    EXPECT_EQ(t.api->ReqOrderInsert(nullptr, 3), -1);
    EXPECT_EQ(quorl_trader_last_failure(), QUORL_REASON_NULL_ARGUMENT);
    // Then a whole order: it is the only one that reaches the back end.
    order.Direction = QUORL_D_Sell;
    order.OCFlag = QUORL_OF_Open;
    order.PriceType = QUORL_OPT_LimitPrice;
    EXPECT_EQ(t.api->ReqOrderInsert(&order, 4), 0);
    // A request that was sent sets the reason back to none, so an old failure cannot be taken for
    // that of a later call.
    EXPECT_EQ(quorl_trader_last_failure(), QUORL_REASON_NONE);
    ASSERT_TRUE(t.WaitReceived(122, 1));
    // Gives a wrongly sent order time to arrive. After that the single frame with request number 4
    // shows that none of the refused ones left.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto frames = t.Received(122);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].requestID, 4);
    EXPECT_EQ(Decode<CDRAQFieldsInputOrder>(frames[0], 1043).BSFlag, 'S');
}

// Cut to what the back end takes, a longer instrument code names another
// instrument and a longer password is another password: such requests are
// refused, and a text of exactly the length the back end takes goes whole.
TEST(Orders, TextsLongerThanTheBackEndTakesAreNotSent) {
    TraderSession t;
    AnswerLogins(t, "2026-12-15");
    ASSERT_TRUE(t.Start());
    Login(t, "U1", 1);
    // One character more than the back end takes in each case: 15 for an instrument code and 20
    // for a password.
    const std::string code16(16, 'C'), password21(21, 'p');
    CQuorlVextInputOrderField order = {};
    strcpy(order.ExchangeID, "SHFE");
    order.Direction = QUORL_D_Buy;
    order.OCFlag = QUORL_OF_Open;
    order.PriceType = QUORL_OPT_LimitPrice;
    order.Price = 71230;
    order.Qty = 1;
    CQuorlVextQryInvestorPositionField position = {};
    CQuorlVextInputOrderActionField cancel = {};
    CQuorlVextQryOrderField orders = {};
    CQuorlVextQryTradeField trades = {};
    CQuorlVextUserPasswordUpdateField update = {};
    CQuorlVextReqUserLoginField login = {};
    CQuorlVextReqUserLoginField longUser = {};
    CQuorlVextQryProductField product = {};
    // Each entry fills in one overlong text and sends the request. The lambdas share the records
    // above by reference, so a text set by one entry is still there for the next ones.
    const struct {
        const char* what;
        std::function<int()> call;
    } refused[] = {
        {"order, 16 bytes", [&] { strcpy(order.InstrumentID, code16.c_str()); return t.api->ReqOrderInsert(&order, 2); }},
        {"order, unterminated", [&] { memset(order.InstrumentID, 'C', sizeof order.InstrumentID); return t.api->ReqOrderInsert(&order, 2); }},
        {"cancel", [&] { strcpy(cancel.InstrumentID, code16.c_str()); return t.api->ReqOrderAction(&cancel, 3); }},
        {"position query", [&] { strcpy(position.InstrumentID, code16.c_str()); return t.api->ReqQryInvestorPosition(&position, 3); }},
        {"order query", [&] { strcpy(orders.InstrumentID, code16.c_str()); return t.api->ReqQryOrder(&orders, 4); }},
        {"trade query", [&] { strcpy(trades.InstrumentID, code16.c_str()); return t.api->ReqQryTrade(&trades, 5); }},
        {"new password", [&] {
             // The old password is a good one here, so the refusal must come from the new one. The
             // next entry turns this round.
             strcpy(update.InvestorOldPassword, "111111");
             strcpy(update.InvestorNewPassword, password21.c_str());
             return t.api->ReqUserPasswordUpdate(&update, 6);
         }},
        {"old password", [&] {
             strcpy(update.InvestorOldPassword, password21.c_str());
             strcpy(update.InvestorNewPassword, "222222");
             return t.api->ReqUserPasswordUpdate(&update, 7);
         }},
        {"login password", [&] {
             strcpy(login.UserID, "U1");
             strcpy(login.InvestorPassword, password21.c_str());
             return t.api->ReqUserLogin(&login, 8);
         }},
        {"login user, unterminated", [&] {
             // Fills the whole field without a terminator, so the length check has to stop at the
             // end of the field and still find the text too long.
             memset(longUser.UserID, 'u', sizeof longUser.UserID);
             strcpy(longUser.InvestorPassword, "111111");
             return t.api->ReqUserLogin(&longUser, 8);
         }},
        {"product query, 11 bytes", [&] { strcpy(product.ProductID, "ABCDEFGHIJK"); return t.api->ReqQryProduct(&product, 9); }},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.call(), -1);
        // Each refusal must name the length as its reason; a -1 for a lost session or a bad code
        // would pass the line above as well.
        EXPECT_EQ(quorl_trader_last_failure(), QUORL_REASON_TOO_LONG);
    }
    // The longest texts the back end takes go as they are.
    memset(order.InstrumentID, 0, sizeof order.InstrumentID);
    // The field was cleared first, because the refused entries left it full. Fifteen characters
    // then have a terminator behind them.
    memset(order.InstrumentID, 'C', 15);
    EXPECT_EQ(t.api->ReqOrderInsert(&order, 9), 0);
    memset(login.InvestorPassword, 0, sizeof login.InvestorPassword);
    memset(login.InvestorPassword, 'p', 20);
    EXPECT_EQ(t.api->ReqUserLogin(&login, 10), 0);
    // Ten characters, one fewer than the refused product code, and they must arrive complete.
    strcpy(product.ProductID, "ABCDEFGHIJ");
    EXPECT_EQ(t.api->ReqQryProduct(&product, 11), 0);
    ASSERT_TRUE(t.WaitReceived(122, 1));
    ASSERT_TRUE(t.WaitReceived(116, 2));
    ASSERT_TRUE(t.WaitReceived(301, 1));
    EXPECT_STREQ(Decode<CDRAQFieldsProductQueryReq>(t.Received(301)[0], 1829).ProductID, "ABCDEFGHIJ");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // One order in total: the two overlong ones are missing from the count as well as from the
    // results.
    ASSERT_EQ(t.Received(122).size(), 1u);
    EXPECT_EQ(std::string(Decode<CDRAQFieldsInputOrder>(t.Received(122)[0], 1043).InstrumentID), std::string(15, 'C'));
    ASSERT_EQ(t.Received(116).size(), 2u);  // the first login and this one
    EXPECT_EQ(std::string(Decode<CDRAQFieldsLoginReq>(t.Received(116)[1], 1032).InvestorPassword), std::string(20, 'p'));
    EXPECT_TRUE(t.Received(120).empty());
}

TEST(Orders, InsertBeforeLoginAndCancelFromTheRequestsSession) {
    TraderSession t;
    // No login in this test. A link is enough for an order to be sent; its session number is then
    // 0.
    ASSERT_TRUE(t.Start());
    CQuorlVextInputOrderField order = {};
    order.Direction = QUORL_D_Buy;
    order.OCFlag = QUORL_OF_Open;
    order.PriceType = QUORL_OPT_LimitPrice;
    EXPECT_EQ(t.api->ReqOrderInsert(&order, 1), 0);
    CQuorlVextInputOrderActionField cancel = {};
    cancel.FrontID = 9;
    // All bits set, to see how the two halves are joined. If the negative number were widened with
    // its sign, it would overwrite the front. The right result is 0x9FFFFFFFF: front 9 above, 32
    // set bits below.
    cancel.SessionID = -1;
    strcpy(cancel.OrderSysID, "SYS1");
    EXPECT_EQ(t.api->ReqOrderAction(&cancel, 2), 0);
    // Waiting for the cancel is enough, since the order went before it over the same connection.
    ASSERT_TRUE(t.WaitReceived(127, 1));
    EXPECT_EQ(Decode<CDRAQFieldsInputOrder>(t.Received(122)[0], 1043).SessionID, 0);
    const auto sent = Decode<CDRAQFieldsOrderCancelReq>(t.Received(127)[0], 1065);
    EXPECT_EQ(static_cast<uint64_t>(sent.SessionID), (uint64_t(9) << 32) | 0xFFFFFFFFu);
    EXPECT_STREQ(sent.OrderSysID, "SYS1");
}

TEST(Orders, OnlyRejectionsAreReplied) {
    TraderSession t;
    AnswerLogins(t, "2026-12-15");
    ASSERT_TRUE(t.Start());
    Login(t, "U1", 1);
    stDRAQInputOrder echo = {};
    strcpy(echo.InvestorID, "U1");
    strcpy(echo.InstrumentID, "cu2601");
    echo.PriceType = 'M';
    echo.BSFlag = 'S';
    echo.OCFlag = 'T';
    // Sixteen characters, while the public field shows eight: the reply must hold "SHFE-LON" with
    // a terminator and leave the following fields alone.
    strcpy(echo.ExchangeID, "SHFE-LONGER-NAME");
    // Three answers to orders, and just the one with error 5 may reach the application. Error 0
    // means the order was taken, and its progress comes as order pushes. The third answer has no
    // result part and is not taken for a rejection.
    t.Push(Single<CDRAQFieldsInputOrder>(123, 3, 1043, echo, 0));
    t.Push(Single<CDRAQFieldsInputOrder>(123, 4, 1043, echo, 5, "no money"));
    t.Push(Wire::Api(123, 5, 0, Wire().Nested(1043, Rec<CDRAQFieldsInputOrder>(echo))));
    stDRAQOrderCancelRsp cancel = {};
    cancel.SessionID = (int64_t(3) << 32) | 4;
    t.Push(Single<CDRAQFieldsOrderCancelRsp>(128, 6, 1066, cancel, 8));
    // The cancel's answer was pushed last, so once it has arrived the answers before it have been
    // dealt with and the count of insert callbacks is final.
    ASSERT_TRUE(t.spi.WaitCount(kOrderAction, 1));
    const auto inserts = t.spi.CallsAt(kOrderInsert);
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_EQ(inserts[0].requestID, 4);
    EXPECT_EQ(inserts[0].rspNo, 5);
    EXPECT_EQ(inserts[0].rspDesc, "no money");
    const auto reply = As<CQuorlVextInputOrderField>(inserts[0]);
    // The back end's letters turn back into public codes: 'M' into '1', 'S' into '1' and 'T' into
    // '3'. The time condition '1' is not part of what the test sent under that name.
    EXPECT_EQ(reply.PriceType, '1');
    EXPECT_EQ(reply.TimeCondition, '1');
    EXPECT_EQ(reply.Direction, '1');
    EXPECT_EQ(reply.OCFlag, '3');
    EXPECT_STREQ(reply.ExchangeID, "SHFE-LON");
    // The echoed record holds no broker and no day; both are filled in from the login.
    EXPECT_STREQ(reply.BrokerID, "B1");
    EXPECT_STREQ(reply.Field109, "20261215");
    const auto action = As<CQuorlVextInputOrderActionField>(t.spi.CallsAt(kOrderAction)[0]);
    EXPECT_EQ(action.FrontID, 3);
    EXPECT_EQ(action.SessionID, 4);
    EXPECT_EQ(action.Field86, '0');
}

struct StatusCase {
    // The back end's status letter, to be read together with the two quantities below, since the
    // same letter can mean different public states.
    char draq;
    int qty, left;
    const char* desc;
    char want;
    int traded;
    const char* text;
};

TEST(Orders, OrderPushTranslation) {
    // The traded quantity is Qty - QtyLeft, so 10 and 4 give 6. Status 'I' is split by it: '3'
    // while nothing has traded, '1' as soon as the two quantities differ. An empty description is
    // replaced by the library's own text for the state, while "back end says" goes through as it
    // is.
    const StatusCase cases[] = {
        {'F', 5, 0, "", '0', 5, "\xc8\xab\xb2\xbf\xb3\xc9\xbd\xbb"},
        {'C', 5, 5, "", '5', 0, "\xd2\xd1\xb3\xb7\xcf\xfb"},
        {'I', 10, 10, "", '3', 0, "\xd2\xd1\xb1\xa8\xc8\xeb"},
        {'I', 10, 4, "", '1', 6, "\xb2\xbf\xb7\xd6\xb3\xc9\xbd\xbb"},
        {'N', 1, 1, "", 'a', 0, "\xd2\xd1\xca\xdc\xc0\xed"},
        {'F', 1, 0, "back end says", '0', 1, "back end says"},
        // Extreme quantities: the traded quantity is clamped to its range.
        {'I', 10, INT32_MIN, "", '1', INT32_MAX, "\xb2\xbf\xb7\xd6\xb3\xc9\xbd\xbb"},
        {'I', INT32_MIN, 1, "", '1', INT32_MIN, "\xb2\xbf\xb7\xd6\xb3\xc9\xbd\xbb"},
        {'I', INT32_MAX, INT32_MIN, "", '1', INT32_MAX, "\xb2\xbf\xb7\xd6\xb3\xc9\xbd\xbb"},
        {'F', INT32_MIN, INT32_MIN, "", '0', 0, "\xc8\xab\xb2\xbf\xb3\xc9\xbd\xbb"},
    };
    TraderSession t;
    AnswerLogins(t, "2026-12-15");
    ASSERT_TRUE(t.Start());
    Login(t, "U1", 1);
    // Raised before each use, so the pushes are numbered from 1 without a gap.
    uint32_t sequence = 0;
    for (const StatusCase& c : cases) {
        stDRAQOrder order = {};
        order.OrderStatus = c.draq;
        order.Qty = c.qty;
        order.QtyLeft = c.left;
        strcpy(order.OrderStatusDesc, c.desc);
        strcpy(order.OrderID, "000123");
        strcpy(order.OrderDate, "2026-12-14");
        strcpy(order.InstrumentID, "cu2601");
        order.SessionID = (int64_t(5) << 32) | 7;
        order.BSFlag = 'B';
        order.OCFlag = 'C';
        order.PriceType = 'L';
        t.Push(Wire::Api(1, 124, ++sequence, Wire().Nested(1148, Rec<CDRAQFieldsOrder>(order))));
    }
    ASSERT_TRUE(t.spi.WaitCount(kPushOrder, sizeof cases / sizeof cases[0]));
    const auto pushes = t.spi.CallsAt(kPushOrder);
    for (std::size_t i = 0; i < pushes.size(); ++i) {
        SCOPED_TRACE(i);
        const auto o = As<CQuorlVextOrderField>(pushes[i]);
        EXPECT_EQ(o.OrderStatus, cases[i].want);
        // For 10 and INT32_MIN the difference is 2147483658, which no longer fits into 32 bits. It
        // must be computed in a wider type and then held at INT32_MAX, or the sign would turn.
        EXPECT_EQ(o.QtyTraded, cases[i].traded);
        EXPECT_STREQ(o.OrderStatusDesc, cases[i].text);
        // "000123" is read as a decimal number. Leading zeros must not make it octal, which would
        // give 83.
        EXPECT_EQ(o.OrderNumber, 123);
        EXPECT_STREQ(o.OrderDate, "20261214");
        // The order's own date is the day before. TradeDate is the day of the login, and the two
        // must not be mixed up.
        EXPECT_STREQ(o.TradeDate, "20261215");
        EXPECT_STREQ(o.Field216, "cu2601");
        EXPECT_EQ(o.FrontID, 5);
        EXPECT_EQ(o.SessionID, 7);
        EXPECT_EQ(o.Direction, '0');
        EXPECT_EQ(o.OCFlag, '1');
        EXPECT_EQ(o.PriceType, '2');
        EXPECT_EQ(o.Field91, '1');
        EXPECT_EQ(o.Field120, 1);
        EXPECT_STREQ(o.BrokerID, "B1");
    }
    // Order numbers from letters give 0.
    stDRAQOrder lettered = {};
    strcpy(lettered.OrderID, "A12");
    t.Push(Wire::Api(1, 124, ++sequence, Wire().Nested(1148, Rec<CDRAQFieldsOrder>(lettered))));
    ASSERT_TRUE(t.spi.WaitCount(kPushOrder, pushes.size() + 1));
    EXPECT_EQ(As<CQuorlVextOrderField>(t.spi.CallsAt(kPushOrder).back()).OrderNumber, 0);
    // An order number beyond every integer type is read saturated, kept to 32 bits.
    stDRAQOrder huge = {};
    strcpy(huge.OrderID, "99999999999999999999");
    t.Push(Wire::Api(1, 124, ++sequence, Wire().Nested(1148, Rec<CDRAQFieldsOrder>(huge))));
    ASSERT_TRUE(t.spi.WaitCount(kPushOrder, pushes.size() + 2));
    // Twenty digits exceed 64 bits, so the reading stops at the largest value. Its low 32 bits are
    // all set, which is -1 as a signed number.
    EXPECT_EQ(As<CQuorlVextOrderField>(t.spi.CallsAt(kPushOrder).back()).OrderNumber, -1);
}

TEST(Orders, TradeAndMarketStatusPushes) {
    TraderSession t;
    AnswerLogins(t, "2026-12-15");
    ASSERT_TRUE(t.Start());
    Login(t, "U1", 1);
    stDRAQTrade trade = {};
    strcpy(trade.MatchID, "M1");
    strcpy(trade.MatchDate, "2026-12-15");
    // Digits followed by a letter: the number is read up to the first character that is no digit,
    // so this gives 42, while "A12" in the test above gives 0.
    strcpy(trade.OrderID, "0042x");
    trade.BSFlag = 'S';
    trade.OCFlag = 'T';
    trade.Price = 10.5;
    trade.Qty = 2;
    t.Push(Wire::Api(1, 130, 1, Wire().Nested(1150, Rec<CDRAQFieldsTrade>(trade))));
    const char statuses[] = {'0', '3', '5', '6', '7', 'x'};
    // The public status for each letter above, position by position. '5' and 'x' have no public
    // counterpart and give 0, but the push is delivered all the same.
    const char wants[] = {'0', '6', 0, '3', '5', 0};
    uint32_t sequence = 0;
    for (char s : statuses) {
        stDRAQMarketStatusNty status = {};
        status.MarketStatus = s;
        strcpy(status.ExchangeID, "SHFE");
        status.TradeSection = 2;
        t.Push(Wire::Api(2, 129, ++sequence, Wire().Nested(1159, Rec<CDRAQFieldsMarketStatusNty>(status))));
    }
    // The array holds one byte per status, so its size is also the number of pushes.
    ASSERT_TRUE(t.spi.WaitCount(kPushStatus, sizeof statuses));
    ASSERT_TRUE(t.spi.WaitCount(kPushTrade, 1));
    const auto tr = As<CQuorlVextTradeField>(t.spi.CallsAt(kPushTrade)[0]);
    EXPECT_STREQ(tr.MatchID, "M1");
    EXPECT_STREQ(tr.MatchDate, "20261215");
    EXPECT_EQ(tr.Direction, '1');
    EXPECT_EQ(tr.OCFlag, '3');
    EXPECT_EQ(tr.OrderNumber, 42);
    EXPECT_EQ(tr.Price, 10.5);
    EXPECT_STREQ(tr.TradeDate, "20261215");
    const auto pushes = t.spi.CallsAt(kPushStatus);
    for (std::size_t i = 0; i < sizeof statuses; ++i) {
        const auto st = As<CQuorlVextMarketStatusField>(pushes[i]);
        EXPECT_EQ(st.MarketStatus, wants[i]) << statuses[i];
        EXPECT_EQ(st.TradeSection, 2);
        EXPECT_STREQ(st.ExchangeID, "SHFE");
    }
}

// --------------------------------------------------------------- queries

class Queries : public ::testing::Test {
protected:
    // Every query test starts logged in as U1 of broker B1 on 20261215. The tests rely on these
    // values, since the library fills them into requests and into records that lack them.
    void SetUp() override {
        AnswerLogins(t, "2026-12-15");
        ASSERT_TRUE(t.Start());
        Login(t, "U1", 1);
    }
    TraderSession t;
};

TEST_F(Queries, PositionsWithLastFlagsAndMappings) {
    std::vector<stDRAQPosi> records(3);
    records[0].BSFlag = 'B';
    records[0].PositionDate = '1';
    records[0].MarginRateType = 'R';
    records[0].MarginRate = 0.1;
    records[1].BSFlag = 'S';
    records[1].PositionDate = '2';
    records[1].MarginRateType = 'A';
    records[1].MarginRate = 0.2;
    // Neither 'R' nor 'A'. Such a rate has no public field to go to, so both fields stay 0 and do
    // not show 0.3 under a wrong meaning.
    records[2].MarginRateType = 'X';
    records[2].MarginRate = 0.3;
    records[2].Margin = 99;
    strcpy(records[2].ExchangeID, "DCE");
    t.Answer(141, [&](const ReceivedFrame& f) { return std::vector<Wire>{List<CDRAQFieldsPosi>(142, f.requestID, 1156, records)}; });
    CQuorlVextQryInvestorPositionField query = {};
    strcpy(query.InstrumentID, "cu2601");
    EXPECT_EQ(t.api->ReqQryInvestorPosition(&query, 21), 0);
    ASSERT_TRUE(t.spi.WaitCount(kQryPosition, 3));
    const auto calls = t.spi.CallsAt(kQryPosition);
    // One callback per record, with the last flag on the third alone. An application collects
    // records until it sees the flag, so an early one would cut its list.
    EXPECT_FALSE(calls[0].last);
    EXPECT_FALSE(calls[1].last);
    EXPECT_TRUE(calls[2].last);
    const auto p0 = As<CQuorlVextInvestorPositionField>(calls[0]);
    const auto p1 = As<CQuorlVextInvestorPositionField>(calls[1]);
    const auto p2 = As<CQuorlVextInvestorPositionField>(calls[2]);
    // The back end's side of a position becomes '2' for 'B' and '3' for 'S', not the '0' and '1'
    // used for the direction of an order.
    EXPECT_EQ(p0.PosiDirection, '2');
    EXPECT_EQ(p1.PosiDirection, '3');
    EXPECT_EQ(p0.PositionDate, '1');
    EXPECT_EQ(p1.PositionDate, '2');
    EXPECT_EQ(p0.MarginRateR, 0.1);
    EXPECT_EQ(p0.MarginRateA, 0);
    EXPECT_EQ(p1.MarginRateR, 0);
    EXPECT_EQ(p1.MarginRateA, 0.2);
    EXPECT_EQ(p2.MarginRateR, 0);
    EXPECT_EQ(p2.MarginRateA, 0);
    EXPECT_EQ(p2.Field240, 99);
    EXPECT_STREQ(p2.ExchangeID, "DCE");
    // The record came without an investor and without a day; the library adds those of the login.
    EXPECT_STREQ(p2.InvestorID, "U1");
    EXPECT_STREQ(p2.TradeDate, "20261215");
    const auto sent = Decode<CDRAQFieldsPosiQueryReq>(t.Received(141)[0], 1151);
    // The query left the investor empty, yet the back end receives U1, taken from the login.
    EXPECT_STREQ(sent.InvestorID, "U1");
    EXPECT_STREQ(sent.InstrumentID, "cu2601");
}

TEST_F(Queries, EmptyAnswerIsOneCallbackWithoutRecord) {
    t.Answer(143, [](const ReceivedFrame& f) { return std::vector<Wire>{List<CDRAQFieldsFund>(144, f.requestID, 1517, {})}; });
    EXPECT_EQ(t.api->ReqQryTradingAccount(nullptr, 22), 0);
    ASSERT_TRUE(t.spi.WaitCount(kQryAccount, 1));
    const TraderCall call = t.spi.CallsAt(kQryAccount)[0];
    // A callback without record but with the last flag is how the application learns that the
    // query is finished and has found nothing.
    EXPECT_FALSE(call.hasRecord);
    EXPECT_TRUE(call.last);
    EXPECT_EQ(call.requestID, 22);
}

TEST_F(Queries, TradingAccountCarriesCnyAndTheTradingDay) {
    stDRAQFund fund = {};
    fund.FreeBalance = 1e6;
    fund.Margin = 12.5;
    t.Answer(143, [&](const ReceivedFrame& f) { return std::vector<Wire>{List<CDRAQFieldsFund>(144, f.requestID, 1517, {fund})}; });
    // A null query is accepted: the back end needs the investor alone, and the login supplies it.
    EXPECT_EQ(t.api->ReqQryTradingAccount(nullptr, 23), 0);
    ASSERT_TRUE(t.spi.WaitCount(kQryAccount, 1));
    const auto a = As<CQuorlVextTradingAccountField>(t.spi.CallsAt(kQryAccount)[0]);
    // The fund record built above names no currency and no day, so both are put in by the library.
    EXPECT_STREQ(a.CurrencyCode, "CNY");
    EXPECT_STREQ(a.TradeDate, "20261215");
    EXPECT_EQ(a.FreeBalance, 1e6);
    EXPECT_EQ(a.Margin, 12.5);
    EXPECT_STREQ(a.BrokerID, "B1");
    EXPECT_STREQ(Decode<CDRAQFieldsFundQueryReq>(t.Received(143)[0], 1164).InvestorID, "U1");
}

TEST_F(Queries, InstrumentDatesClassesAndExpiry) {
    // Three records for three branches: one with dates and an option type, one with nothing but
    // its class, and one with a class that has no public code.
    std::vector<stDRAQInstrument> records(3);
    strcpy(records[0].InstrumentID, "cu2512");
    strcpy(records[0].ExpiredDate, "2025-12-19");
    strcpy(records[0].OpenDate, "2024-12-16");
    records[0].InstrumentType = 'S';
    records[0].OptionsType = 'C';
    records[1].InstrumentType = 'B';
    records[2].InstrumentType = 'Q';
    t.Answer(145, [&](const ReceivedFrame& f) { return std::vector<Wire>{List<CDRAQFieldsInstrument>(146, f.requestID, 1185, records)}; });
    EXPECT_EQ(t.api->ReqQryInstrument(nullptr, 24), 0);
    ASSERT_TRUE(t.spi.WaitCount(kQryInstrument, 3));
    const auto calls = t.spi.CallsAt(kQryInstrument);
    const auto i0 = As<CQuorlVextInstrumentField>(calls[0]);
    EXPECT_STREQ(i0.ExpiredDate, "20251219");
    // The one expiry date fills three public fields, as the open date below fills two.
    EXPECT_STREQ(i0.Field187, "20251219");
    EXPECT_STREQ(i0.Field196, "20251219");
    EXPECT_STREQ(i0.OpenDate, "20241216");
    EXPECT_STREQ(i0.Field160, "20241216");
    // Year and month are cut out of the expiry text: 2025-12-19 gives 2025 and 12. The second
    // record has no date and must give 0 for both.
    EXPECT_EQ(i0.ExpireYear, 2025);
    EXPECT_EQ(i0.ExpireMonth, 12);
    EXPECT_EQ(i0.InstrumentType, '4');
    EXPECT_EQ(i0.OptionsType, '1');
    EXPECT_EQ(i0.Field132, 2147483647);
    const auto i1 = As<CQuorlVextInstrumentField>(calls[1]);
    EXPECT_EQ(i1.InstrumentType, 'B');
    EXPECT_EQ(i1.ExpireYear, 0);
    EXPECT_EQ(i1.ExpireMonth, 0);
    EXPECT_STREQ(i1.ExpiredDate, "");
    // Just 'C' gave '1' above. A record without an option type is reported as '2', so this field
    // says nothing about whether the instrument is an option.
    EXPECT_EQ(i1.OptionsType, '2');
    EXPECT_EQ(As<CQuorlVextInstrumentField>(calls[2]).InstrumentType, 0);
}

TEST_F(Queries, ProductClassesBothWays) {
    // Product classes are not translated like instrument classes: here 'S' gives 0 and 'B' gives
    // '4', while the instrument query gives '4' for 'S' and keeps 'B'.
    std::vector<stDRAQProduct> records(3);
    records[0].InstrumentType = 'S';
    records[1].InstrumentType = 'B';
    records[2].InstrumentType = 'O';
    strcpy(records[2].ProductID, "cu");
    t.Answer(301, [&](const ReceivedFrame& f) { return std::vector<Wire>{List<CDRAQFieldsProduct>(302, f.requestID, 1831, records)}; });
    CQuorlVextQryProductField query = {};
    // Class '4' cannot be asked for. The call still returns 0, and the refusal comes as a callback
    // with error 99 and no record, while nothing is sent to the back end.
    query.ProductClass = '4';
    EXPECT_EQ(t.api->ReqQryProduct(&query, 30), 0);
    query.ProductClass = '7';
    EXPECT_EQ(t.api->ReqQryProduct(&query, 31), 0);
    query.ProductClass = '1';
    EXPECT_EQ(t.api->ReqQryProduct(&query, 32), 0);
    // One refusal and two answers of three records each make seven callbacks. The back end sees
    // two requests.
    ASSERT_TRUE(t.spi.WaitCount(kQryProduct, 7));
    ASSERT_TRUE(t.WaitReceived(301, 2));
    // The refusal comes from the API thread, the answers from the network thread.
    std::map<int, std::vector<TraderCall>> byRequest;
    // Refusal and answers come from different threads, so their order among each other is open.
    // Sorting them by request number keeps the checks independent of it.
    for (const TraderCall& call : t.spi.CallsAt(kQryProduct)) byRequest[call.requestID].push_back(call);
    ASSERT_EQ(byRequest[30].size(), 1u);
    EXPECT_FALSE(byRequest[30][0].hasRecord);
    EXPECT_EQ(byRequest[30][0].rspNo, 99);
    // The first frame belongs to request 31, as 30 never left. Class '7' is sent as 0 and class
    // '1' as 'F'.
    EXPECT_EQ(Decode<CDRAQFieldsProductQueryReq>(t.Received(301)[0], 1829).InstrumentType, 0);
    EXPECT_EQ(Decode<CDRAQFieldsProductQueryReq>(t.Received(301)[1], 1829).InstrumentType, 'F');
    const auto& calls = byRequest[31];
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(As<CQuorlVextProductField>(calls[0]).ProductClass, 0);
    EXPECT_EQ(As<CQuorlVextProductField>(calls[1]).ProductClass, '4');
    EXPECT_EQ(As<CQuorlVextProductField>(calls[2]).ProductClass, '2');
    EXPECT_STREQ(As<CQuorlVextProductField>(calls[2]).Field104, "cu");
}

TEST_F(Queries, RatesSplitByType) {
    // Each rate record has a type letter that decides which half of the public record it fills:
    // 'R' the fields ending in R, the other type the fields ending in X. The unused half must stay
    // 0, or a charge would be counted twice.
    std::vector<stDRAQInvestorFeeRate> fees(2);
    fees[0].FeeType = 'R';
    fees[0].FeeRate = 1;
    fees[0].CloseFeeRate = 2;
    fees[0].CloseTodayFeeRate = 3;
    fees[1].FeeType = 'A';
    fees[1].FeeRate = 4;
    std::vector<stDRAQInvestorMarginRate> margins(2);
    margins[0].MarginRateType = 'R';
    margins[0].LongMarginRate = 0.1;
    // Margins arrive in the X fields under the letter 'X', fees under 'A'.
    margins[1].MarginRateType = 'X';
    margins[1].ShortMarginRate = 0.2;
    stDRAQExchangeMarginRate exchange = {};
    exchange.MarginRateType = 'R';
    exchange.LongMarginRate = 0.3;
    t.Answer(305, [&](const ReceivedFrame& f) { return std::vector<Wire>{List<CDRAQFieldsInvestorFeeRate>(306, f.requestID, 1837, fees)}; });
    t.Answer(307, [&](const ReceivedFrame& f) { return std::vector<Wire>{List<CDRAQFieldsInvestorMarginRate>(308, f.requestID, 1840, margins)}; });
    t.Answer(309, [&](const ReceivedFrame& f) { return std::vector<Wire>{List<CDRAQFieldsExchangeMarginRate>(310, f.requestID, 1843, {exchange})}; });
    EXPECT_EQ(t.api->ReqQryInstrumentCommissionRate(nullptr, 40), 0);
    EXPECT_EQ(t.api->ReqQryInstrumentMarginRate(nullptr, 41), 0);
    EXPECT_EQ(t.api->ReqQryExchangeMarginRate(nullptr, 42), 0);
    ASSERT_TRUE(t.spi.WaitCount(kQryCommission, 2));
    ASSERT_TRUE(t.spi.WaitCount(kQryMarginRate, 2));
    ASSERT_TRUE(t.spi.WaitCount(kQryExchangeMarginRate, 1));
    const auto c0 = As<CQuorlVextInstrumentCommissionRateField>(t.spi.CallsAt(kQryCommission)[0]);
    const auto c1 = As<CQuorlVextInstrumentCommissionRateField>(t.spi.CallsAt(kQryCommission)[1]);
    EXPECT_EQ(c0.FeeRateR, 1);
    EXPECT_EQ(c0.CloseFeeRateR, 2);
    EXPECT_EQ(c0.CloseTodayFeeRateR, 3);
    EXPECT_EQ(c0.FeeRateX, 0);
    EXPECT_EQ(c1.FeeRateX, 4);
    EXPECT_EQ(c1.FeeRateR, 0);
    const auto m0 = As<CQuorlVextInstrumentMarginRateField>(t.spi.CallsAt(kQryMarginRate)[0]);
    const auto m1 = As<CQuorlVextInstrumentMarginRateField>(t.spi.CallsAt(kQryMarginRate)[1]);
    EXPECT_EQ(m0.LongMarginRateR, 0.1);
    EXPECT_EQ(m0.LongMarginRateX, 0);
    EXPECT_EQ(m1.ShortMarginRateX, 0.2);
    EXPECT_EQ(m1.ShortMarginRateR, 0);
    const auto e = As<CQuorlVextExchangeMarginRateField>(t.spi.CallsAt(kQryExchangeMarginRate)[0]);
    // The broker stays empty in this record although a login exists, unlike in the trading account
    // or the order records.
    EXPECT_STREQ(e.BrokerID, "");
    EXPECT_EQ(e.LongMarginRateR, 0.3);
    EXPECT_STREQ(Decode<CDRAQFieldsExchangeMarginRateQueryReq>(t.Received(309)[0], 1841).InvestorID, "U1");
}

TEST_F(Queries, DepthMarketDataCarriesTheTradingDayAndLevelOne) {
    stDRAQQuot quote = {};
    // One day before the login's trading day, to see which of the two the public record shows. It
    // is the login's.
    strcpy(quote.TradeDate, "2026-12-14");
    strcpy(quote.InstrumentID, "cu2601");
    strcpy(quote.ExchangeID, "SHFE-EXCHANGE");
    quote.Price = 70000;
    quote.BidPrice = 69990;
    quote.BidPrice2 = 69980;
    // One more than 32 bits can hold, plus five: 4294967301. The public field keeps the low 32
    // bits, so 5 remains.
    quote.QtyTotal = (int64_t(1) << 32) + 5;
    quote.OI = 123;
    quote.PreDelta = 0.5;
    t.Answer(131, [&](const ReceivedFrame& f) { return std::vector<Wire>{List<CDRAQFieldsQuot>(132, f.requestID, 1139, {quote})}; });
    EXPECT_EQ(t.api->ReqQryDepthMarketData(nullptr, 50), 0);
    ASSERT_TRUE(t.spi.WaitCount(kQryDepth, 1));
    const auto d = As<CQuorlVextDepthMarketDataField>(t.spi.CallsAt(kQryDepth)[0]);
    EXPECT_STREQ(d.TradeDate, "20261215");
    EXPECT_STREQ(d.ExchangeID, "SHFE-EXC");
    // The last price is also what the public record reports as the closing price.
    EXPECT_EQ(d.ClosePrice, 70000);
    EXPECT_EQ(d.BidPrice, 69990);
    // Just the first level is passed on. The second bid price and the delta were set in the quote,
    // and must still arrive as 0.
    EXPECT_EQ(d.BidPrice2, 0);
    EXPECT_EQ(d.QtyTotal, 5);
    EXPECT_EQ(d.OI, 123);
    EXPECT_EQ(d.PreDelta, 0);
}

TEST_F(Queries, OrderAndTradeQueriesUseTheTranslations) {
    stDRAQOrder order = {};
    // The same status letter as in the push test. The query must give the same public code '5', so
    // both ways have to share one translation.
    order.OrderStatus = 'C';
    stDRAQTrade trade = {};
    strcpy(trade.MatchID, "M9");
    t.Answer(137, [&](const ReceivedFrame& f) { return std::vector<Wire>{List<CDRAQFieldsOrder>(138, f.requestID, 1154, {order})}; });
    t.Answer(139, [&](const ReceivedFrame& f) { return std::vector<Wire>{List<CDRAQFieldsTrade>(140, f.requestID, 1155, {trade})}; });
    CQuorlVextQryOrderField q = {};
    strcpy(q.OrderSysID, "S1");
    EXPECT_EQ(t.api->ReqQryOrder(&q, 60), 0);
    EXPECT_EQ(t.api->ReqQryTrade(nullptr, 61), 0);
    ASSERT_TRUE(t.spi.WaitCount(kQryOrder, 1));
    ASSERT_TRUE(t.spi.WaitCount(kQryTrade, 1));
    EXPECT_EQ(As<CQuorlVextOrderField>(t.spi.CallsAt(kQryOrder)[0]).OrderStatus, '5');
    EXPECT_STREQ(As<CQuorlVextTradeField>(t.spi.CallsAt(kQryTrade)[0]).MatchID, "M9");
    const auto sent = Decode<CDRAQFieldsOrderQueryReq>(t.Received(137)[0], 1147);
    EXPECT_STREQ(sent.InvestorID, "U1");
    // The application's OrderSysID goes into the field of that name, and OrderID stays empty
    // instead of getting a copy.
    EXPECT_STREQ(sent.OrderSysID, "S1");
    EXPECT_STREQ(sent.OrderID, "");
}

}  // namespace

namespace {

TEST(Session, TextsAreReadNoFurtherThanTheirFields) {
    TraderSession t;
    AnswerLogins(t, "2026-12-15");
    ASSERT_TRUE(t.Start());
    // Every field full, none terminated: each copy must stop at its field's end.
    CQuorlVextReqUserLoginField login;
    memset(&login, 0, sizeof login);
    memset(login.BrokerID, 'b', sizeof login.BrokerID);
    memset(login.UserID, 'u', sizeof login.UserID);
    memset(login.InvestorPassword, 'p', sizeof login.InvestorPassword);
    // An unterminated password or user is longer than the back end takes:
    // refused, not cut into another.
    EXPECT_EQ(t.api->ReqUserLogin(&login, 1), -1);
    EXPECT_EQ(quorl_trader_last_failure(), QUORL_REASON_TOO_LONG);
    // Now the password has its 20 characters, but the user still fills its field, so the second
    // refusal is due to the user alone.
    login.InvestorPassword[20] = '\0';
    EXPECT_EQ(t.api->ReqUserLogin(&login, 1), -1);
    EXPECT_EQ(quorl_trader_last_failure(), QUORL_REASON_TOO_LONG);
    // Fifteen characters and a terminator: both checked texts now have the longest length that is
    // accepted.
    login.UserID[15] = '\0';
    EXPECT_EQ(t.api->ReqUserLogin(&login, 1), 0);
    ASSERT_TRUE(t.spi.WaitCount(kLogin, 1));
    const auto sent = Decode<CDRAQFieldsLoginReq>(t.Received(116)[0], 1032);
    // The broker is still unterminated and is not refused for it. Eleven characters reach the back
    // end, while the reply to the application shows ten and a terminator.
    EXPECT_EQ(std::string(sent.AgentID), std::string(11, 'b'));
    EXPECT_EQ(std::string(sent.InvestorID), std::string(15, 'u'));
    EXPECT_EQ(std::string(sent.InvestorPassword), std::string(20, 'p'));
    const auto reply = As<CQuorlVextRspUserLoginField>(t.spi.CallsAt(kLogin)[0]);
    EXPECT_EQ(std::string(reply.BrokerID), std::string(10, 'b'));
    EXPECT_EQ(std::string(reply.UserID), std::string(15, 'u'));
}

TEST(Session, AnswersTheLibraryGivesItself) {
    TraderSession t;
    AnswerLogins(t, "2026-12-15");
    ASSERT_TRUE(t.Start());
    Login(t, "U1", 1);
    CQuorlVextSettlementInfoConfirmField confirm;
    // Fills every byte, so the test can tell which ones the library writes and which it leaves
    // alone.
    memset(&confirm, 'z', sizeof confirm);
    EXPECT_EQ(t.api->ReqSettlementInfoConfirm(&confirm, 2), 0);
    EXPECT_EQ(t.api->ReqQrySettlementInfoConfirm(nullptr, 3), 0);
    EXPECT_EQ(t.api->ReqQryInvestor(nullptr, 4), 0);
    EXPECT_EQ(t.api->ReqQryBrokerTradingParams(nullptr, 5), 0);
    ASSERT_TRUE(t.spi.WaitCount(13, 1));
    ASSERT_TRUE(t.spi.WaitCount(40, 1));
    ASSERT_TRUE(t.spi.WaitCount(28, 1));
    ASSERT_TRUE(t.spi.WaitCount(98, 1));
    const auto c = As<CQuorlVextSettlementInfoConfirmField>(t.spi.CallsAt(13)[0]);
    // The filler is overwritten by the broker and the user of the login, whatever the application
    // had put there.
    EXPECT_STREQ(c.BrokerID, "B1");
    EXPECT_STREQ(c.InvestorID, "U1");
    EXPECT_TRUE(std::regex_match(c.ConfirmDate, std::regex("[0-9]{8}")));
    EXPECT_TRUE(std::regex_match(c.ConfirmTime, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}")));
    EXPECT_EQ(std::string(c.Field48), std::string(12, 'z'));
    EXPECT_EQ(c.Reserved42[0], 'z');  // bytes outside the fields come back unchanged
    const auto q = As<CQuorlVextSettlementInfoConfirmField>(t.spi.CallsAt(40)[0]);
    // With a null query there is nothing to echo, so this field is empty, whereas the confirmation
    // above returned the caller's twelve characters.
    EXPECT_STREQ(q.Field48, "");
    EXPECT_STREQ(q.InvestorID, "U1");
    const auto inv = As<CQuorlVextInvestorField>(t.spi.CallsAt(28)[0]);
    EXPECT_STREQ(inv.InvestorID, "U1");
    // The library has no name to offer and gives the user's identifier a second time.
    EXPECT_STREQ(inv.InvestorName, "U1");
    EXPECT_EQ(inv.Field172, 1);
    const auto params = As<CQuorlVextBrokerTradingParamsField>(t.spi.CallsAt(98)[0]);
    // This answer says "RMB" while the trading account says "CNY". Both texts are fixed by the
    // library, and an application that compares them must expect the difference.
    EXPECT_STREQ(params.CurrencyCode, "RMB");
    EXPECT_EQ(params.Field24, '4');
    EXPECT_EQ(params.Field25, '2');
    EXPECT_EQ(params.Field31, '4');
}

}  // namespace
