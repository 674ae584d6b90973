// The trading message catalog: every record through its descriptor, the
// bytes of representative requests, and the dispatch of responses and flow
// notifications over a real loopback session.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "support/ConnectorHarness.h"
#include "support/DraqTestServer.h"
#include "support/LogLines.h"
#include "support/WireBuilder.h"
#include "mirelquorl/QuorlVextLog.h"

namespace {

using namespace testing_support;
using std::chrono::milliseconds;

// ------------------------------------------------------------ round trips

// Fills every member: texts at their maximum length, numbers distinct.
void FillAll(CBMLFields& fields) {
    for (int i = 0; i < fields.GetCount(); ++i) {
        const stBMLFieldEntry& e = *fields.GetEntry(i);
        char* p = static_cast<char*>(e.address);
        switch (e.rule->type) {
            case 'C':
                // A maxlen of 0 marks a single character without a terminator; writing one would
                // run into the next member.
                if (e.rule->maxlen == 0) {
                    *p = static_cast<char>('A' + i % 26);
                } else {
                    memset(p, 'a' + i % 26, e.rule->maxlen);
                    // The terminator sits at index maxlen, so a text member holds maxlen + 1
                    // bytes.
                    p[e.rule->maxlen] = '\0';
                }
                break;
            case 'I': { int32_t v = 1000 + i; memcpy(p, &v, 4); break; }
            case 'S': { int16_t v = static_cast<int16_t>(-100 - i); memcpy(p, &v, 2); break; }
            // The value lies above 32 bits, so a codec that cut it to an int would lose the high
            // part and fail the comparison. In the same way the negative value for 'S' shows a
            // lost sign.
            case 'L': { int64_t v = (int64_t(1) << 40) + i; memcpy(p, &v, 8); break; }
            // A quarter is exact in binary, so the value can be compared byte by byte.
            case 'D': { double v = i + 0.25; memcpy(p, &v, 8); break; }
        }
    }
}

// Packs a filled record, unpacks the bytes into a fresh one and compares the two structs as raw
// memory. That covers padding too, so both objects must start out with the same bytes where no
// field is written.
template <class Fields>
void RoundTrip(const char* name) {
    Fields out;
    FillAll(out);
    char buffer[8192];
    const int n = out.Pack(buffer, sizeof buffer);
    // A failed ASSERT leaves only this function; the loop in the calling test goes on with the
    // next record.
    ASSERT_GT(n, 0) << name;
    Fields in;
    ASSERT_EQ(in.UnPack(buffer, static_cast<unsigned>(n)), 0) << name;
    EXPECT_EQ(memcmp(out.GetRecord(), in.GetRecord(), sizeof(*in.GetRecord())), 0) << name;
    EXPECT_EQ(in.GetAddress(), static_cast<void*>(in.GetRecord())) << name;
}

// Each instantiation of RoundTrip has the same signature, so plain function pointers let records
// of different types share one table.
struct RecordCase {
    const char* name;
    void (*run)(const char*);
};

// The member and alias macros expand to nothing, so only a record definition adds a row, and a new
// record in the definition file is tested without a change here.
const RecordCase kRecords[] = {
// Every record of this library, by the same rows as its definition.
#define DRAQ_MEMBER(name)
#define DRAQ_SHARED_RECORD(rec, members) {#rec, &RoundTrip<CDRAQFields##rec>},
#define DRAQ_SHARED_ALIAS(name, layout)
#include "DRAQ/DRAQRecords.def"
#undef DRAQ_MEMBER
#undef DRAQ_SHARED_RECORD
#undef DRAQ_SHARED_ALIAS
};

TEST(Catalog, EveryRecordSurvivesItsDescriptor) {
    EXPECT_GE(sizeof(kRecords) / sizeof(kRecords[0]), 40u);
    for (const RecordCase& c : kRecords) c.run(c.name);
}

// --------------------------------------------------------- request bytes

class Requests : public ::testing::Test {
protected:
    // The session is fetched only after the connected callback. If the wait fails, the ASSERT
    // keeps the test body from running with an unset session.
    void SetUp() override {
        h.Start({server.Address()});
        ASSERT_TRUE(h.spi.WaitFor([&] { return h.spi.connected == 1; }));
        session = h.Session();
    }
    // Returns the package of the frame at this index, counted from the start of the test. A frame
    // that does not come in time gives an empty string, so the comparison fails instead of reading
    // past the vector.
    std::string Sent(std::size_t index) {
        EXPECT_TRUE(server.WaitFrames(index + 1));
        const std::vector<ReceivedFrame> frames = server.Frames();
        return index < frames.size() ? std::string(frames[index].package.begin(), frames[index].package.end()) : "";
    }
    // Members are destroyed in reverse order: the session pointer is released first, then the
    // harness, and the server goes last.
    DraqTestServer server;
    ConnectorHarness h;
    boost::shared_ptr<CServerConnection> session;
};

// Members left unset still travel, as empty texts, and the fields follow the order of the record's
// descriptor, not the order of assignment. The second argument of LoginReq becomes the request
// number in the head.
TEST_F(Requests, LoginBody) {
    stDRAQLoginReq login = {};
    strcpy(login.InvestorID, "INV001");
    strcpy(login.InvestorPassword, "secret");
    login.ProductType = 'P';
    login.ProductVersion = 3;
    strcpy(login.AgentID, "AG");
    EXPECT_EQ(h.OnNetwork([&] { return session->LoginReq(login, 7); }), 0);
    const Wire body = Wire().Nested(1032, Wire()
                                              .Text(1034, "INV001")
                                              .Text(1035, "secret")
                                              .Text(1660, "")
                                              .Char(1681, 'P')
                                              .I(1682, 3)
                                              .Text(1921, "")
                                              .Text(1920, "")
                                              .Text(1822, "")
                                              .Text(1311, "AG"));
    EXPECT_EQ(Sent(0), Wire::Api(116, 7, 0, body).Str());
}

// Sends the same record as an insert and as a modification. Both bodies must be equal byte for
// byte; only the service number, 122 or 159, and the request number in the head differ.
TEST_F(Requests, OrderInsertBodyAndModification) {
    stDRAQInputOrder order = {};
    strcpy(order.InvestorID, "INV001");
    strcpy(order.InstrumentID, "cu2601");
    order.BSFlag = 'B';
    order.OCFlag = 'O';
    order.PriceType = 'L';
    order.Price = 71230.5;
    order.Qty = 2;
    order.ConditionType = 'P';
    order.ConditionMethod = '5';
    strcpy(order.ExchangeID, "SHFE");
    // Both halves are nonzero and different, so a cut to 32 bits or swapped halves would change
    // the expected bytes. The value is 5 * 4294967296 + 7 = 21474836487.
    order.SessionID = (int64_t(5) << 32) | 7;
    strcpy(order.OrderRef, "12");
    // This is a field of the record and independent of the request numbers 9 and 10 passed to the
    // calls, which go into the head.
    order.RequestID = 42;
    order.TimeCondition = '3';
    order.VolumeCondition = '1';
    EXPECT_EQ(h.OnNetwork([&] { return session->OrderInsertReq(order, 9); }), 0);
    EXPECT_EQ(h.OnNetwork([&] { return session->OrderModifyReq(order, 10); }), 0);
    using namespace draq_field;
    const Wire fields = Wire()
                            .Text(OrderID::tag, "")
                            .Text(InvestorID::tag, "INV001")
                            .Text(InstrumentID::tag, "cu2601")
                            .Char(BSFlag::tag, 'B')
                            .Char(OCFlag::tag, 'O')
                            .Char(PriceType::tag, 'L')
                            .D(Price::tag, 71230.5)
                            .I(Qty::tag, 2)
                            .D(ProfitStopPrice::tag, 0)
                            .D(LossStopPrice::tag, 0)
                            .I(FilledPoints::tag, 0)
                            .Char(ConditionType::tag, 'P')
                            .Char(ConditionMethod::tag, '5')
                            .D(ConditionPrice::tag, 0)
                            .Text(ExchangeID::tag, "SHFE")
                            .L(SessionID::tag, (int64_t(5) << 32) | 7)
                            .Text(OrderRef::tag, "12")
                            .Text(AccountID::tag, "")
                            .I(RequestID::tag, 42)
                            .Text(ClientID::tag, "")
                            .Text(IPAddress::tag, "")
                            .Text(MacAddress::tag, "")
                            .Text(InvestorUnit::tag, "")
                            .Char(TimeCondition::tag, '3')
                            .Char(VolumeCondition::tag, '1');
    // Ties the literal 1043 used below to the dictionary's tag.
    ASSERT_EQ(draq_field::InputOrder::tag, 1043);
    EXPECT_EQ(Sent(0), Wire::Api(122, 9, 0, Wire().Nested(1043, fields)).Str());
    EXPECT_EQ(Sent(1), Wire::Api(159, 10, 0, Wire().Nested(1043, fields)).Str());
}

// One list entry: the flow number and the package number from which that flow is to continue.
Wire FlowEntry(int32_t flow, int32_t pkgNo) { return Wire().I(1002, flow).I(1005, pkgNo); }

// The first argument is the mode of the private flow, the second that of the public flow. Mode 1
// asks from 0, mode 2 from the stored position, here 9, and mode 3 sends -1. Mode 0 leaves the
// flow out, so two zeros still send a request, with an empty list.
TEST_F(Requests, FlowSubscriptionByMode) {
    h.OnNetwork([&] { return h.Service().PublicFlowPosition() = 9; });
    EXPECT_EQ(h.OnNetwork([&] { return session->FlowSubscribeReq(1, 2); }), 0);
    EXPECT_EQ(Sent(0), Wire::Api(3, 0, 0, Wire().List(1014, {FlowEntry(1, 0), FlowEntry(2, 9)})).Str());
    EXPECT_EQ(h.OnNetwork([&] { return h.Service().PrivateFlowPosition(); }), 0u);

    EXPECT_EQ(h.OnNetwork([&] { return session->FlowSubscribeReq(3, 3); }), 0);
    EXPECT_EQ(Sent(1), Wire::Api(3, 0, 0, Wire().List(1014, {FlowEntry(1, -1), FlowEntry(2, -1)})).Str());
    // The -1 sent is also stored as the position. As an unsigned 32-bit number it is the highest
    // possible one, so no sequence number can lie above it.
    EXPECT_EQ(h.OnNetwork([&] { return h.Service().PrivateFlowPosition(); }), 0xFFFFFFFFu);
    EXPECT_EQ(h.OnNetwork([&] { return h.Service().PublicFlowPosition(); }), 0xFFFFFFFFu);

    EXPECT_EQ(h.OnNetwork([&] { return session->FlowSubscribeReq(0, 0); }), 0);
    EXPECT_EQ(Sent(2), Wire::Api(3, 0, 0, Wire().List(1014, {})).Str());
}

// ---------------------------------------------------------------- dispatch

class Dispatch : public ::testing::Test {
protected:
    // Connected on the client side does not yet mean accepted on the server side. Send writes to
    // connection 0, so the server must have registered it first.
    void SetUp() override {
        h.Start({server.Address()});
        ASSERT_TRUE(h.spi.WaitFor([&] { return h.spi.connected == 1; }));
        ASSERT_TRUE(server.WaitConnections(1));
    }
    void Send(const Wire& package) { server.Send(0, package.Framed()); }
    // Sends the packages and a marker, and waits for the marker to arrive.
    std::vector<RecordingTradeSpi::Event> Deliver(const std::vector<Wire>& packages) {
        // Everything goes over one connection in order, so once the marker's callback is recorded,
        // the packages before it have been handled, including those that cause no callback. This
        // is how a test can tell that a package was dropped without waiting for a timeout.
        for (const Wire& p : packages) Send(p);
        Send(Wire::Api(197, 999, 0, Wire()));  // single response: always one callback
        EXPECT_TRUE(h.spi.WaitFor([&] {
            for (const auto& e : h.spi.events)
                if (e.name == "OnAccountBindRsp" && e.requestID == 999) return true;
            return false;
        }));
        std::vector<RecordingTradeSpi::Event> events = h.spi.Events();
        // The predicate does the clearing and returns true, so nothing is waited for. If the old
        // events stayed, the next call would find the old marker at once and return too early.
        h.spi.WaitFor([&] { h.spi.events.clear(); return true; }, milliseconds(0));
        // The marker was sent last, so it is the last event; the tests see only their own.
        events.pop_back();
        return events;
    }
    // With withQty false the quantity field is absent from the bytes, which is not the same as a
    // quantity of 0.
    static Wire Posi(const char* instrument, bool withQty, int32_t qty) {
        Wire w;
        w.Text(draq_field::InstrumentID::tag, instrument);
        if (withQty) w.I(draq_field::Qty::tag, qty);
        return w;
    }
    static Wire RspInfo(int16_t no, const char* desc = "") { return Wire().Nested(1025, Wire().S(1026, no).Text(1027, desc)); }
    static Wire PosiList(const std::vector<Wire>& records) {
        Wire body = RspInfo(0);
        body.List(draq_field::PosiList::tag, records);
        return body;
    }
    std::vector<unsigned int> MoreFlags(const std::vector<RecordingTradeSpi::Event>& events) {
        std::vector<unsigned int> flags;
        for (const auto& e : events) flags.push_back(e.more);
        return flags;
    }
    // In a flow package the head is used differently: the service number is the flow, the request
    // number the kind of notification and the end flag the sequence number.
    static Wire Notice(uint16_t flow, int32_t kind, uint32_t sequence) {
        return Wire::Api(flow, kind, sequence, Wire().Nested(draq_field::Notice::tag, Wire()));
    }
    static Wire OrderNty(uint32_t sequence) {
        return Wire::Api(1, 124, sequence, Wire().Nested(draq_field::Order::tag, Wire().Text(draq_field::OrderID::tag, "o")));
    }
    // Reads both positions in one call, the private one first and the public one second.
    std::pair<unsigned int, unsigned int> Positions() {
        return h.OnNetwork([&] {
            return std::make_pair(h.Service().PrivateFlowPosition(), h.Service().PublicFlowPosition());
        });
    }

    DraqTestServer server;
    ConnectorHarness h;
};

// Each record but the last of a package is passed with more = 1, and the last one takes the
// package's end flag. Three records thus give 1, 1, 0 with end flag 0 and 1, 1, 1 with end flag 1.
// An answer split over two packages reads as one sequence.
TEST_F(Dispatch, ListMoreFlagsWithinAndAcrossPackages) {
    const Wire three = PosiList({Posi("a", true, 1), Posi("b", true, 2), Posi("c", true, 3)});
    auto events = Deliver({Wire::Api(142, 5, 0, three)});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(MoreFlags(events), (std::vector<unsigned int>{1, 1, 0}));
    EXPECT_STREQ(events[2].As<stDRAQPosi>().InstrumentID, "c");
    EXPECT_EQ(events[0].requestID, 5u);
    EXPECT_TRUE(events[0].hasInfo);

    events = Deliver({Wire::Api(142, 6, 1, three)});
    EXPECT_EQ(MoreFlags(events), (std::vector<unsigned int>{1, 1, 1}));

    events = Deliver({Wire::Api(142, 7, 1, PosiList({Posi("a", true, 1), Posi("b", true, 2)})),
                      Wire::Api(142, 7, 0, PosiList({Posi("c", true, 3)}))});
    EXPECT_EQ(MoreFlags(events), (std::vector<unsigned int>{1, 1, 0}));
}

// An answer without records must still reach the application, or it would wait for ever. The
// single callback carries a null record and the end flag as more: 0 for requests 8 and 9, and 1
// for request 10.
TEST_F(Dispatch, EmptyOrMissingListGivesOneCallbackWithoutRecord) {
    auto events = Deliver({Wire::Api(142, 8, 0, PosiList({})), Wire::Api(142, 9, 0, RspInfo(3))});
    ASSERT_EQ(events.size(), 2u);
    for (const auto& e : events) {
        EXPECT_FALSE(e.hasRecord);
        EXPECT_EQ(e.more, 0u);
    }
    EXPECT_EQ(events[1].rspNo, 3);
    // Without RspInfo the information pointer is null too.
    events = Deliver({Wire::Api(142, 10, 1, Wire())});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].hasInfo);
    EXPECT_EQ(events[0].more, 1u);
}

TEST_F(Dispatch, ListEntryRunningPastTheListStopsThere) {
    Wire list = PosiList({Posi("a", true, 1), Posi("b", true, 2)});
    // Grow the list's last record prefix beyond the list.
    std::string bytes = list.Str();
    // A record in the list is preceded by its length in four bytes, high byte first. Both records
    // have the same length, so the search runs from the end to find the prefix of the second one.
    const std::size_t lastPrefix = bytes.rfind(std::string("\x00\x00\x00", 3) + std::string(1, static_cast<char>(Posi("b", true, 2).bytes.size())));
    ASSERT_NE(lastPrefix, std::string::npos);
    // Raises the low byte of the length by 50, so the record claims more bytes than the list has
    // left. The length of the list itself stays as it was.
    bytes[lastPrefix + 3] = static_cast<char>(bytes[lastPrefix + 3] + 50);
    Wire broken;
    broken.bytes.assign(bytes.begin(), bytes.end());
    const auto events = Deliver({Wire::Api(142, 11, 0, broken)});
    ASSERT_EQ(events.size(), 1u);
    // The last complete record ends the answer: an application waiting for
    // it is not left waiting.
    EXPECT_EQ(events[0].more, 0u);
    EXPECT_STREQ(events[0].As<stDRAQPosi>().InstrumentID, "a");
}

// The records of a list are decoded one after another into the same memory, and only fields
// present in the bytes are written. The second record has no quantity and so shows the 17 of the
// first, while its instrument is replaced.
TEST_F(Dispatch, FieldMissingFromARecordKeepsThePreviousValue) {
    const auto events = Deliver({Wire::Api(142, 12, 0, PosiList({Posi("a", true, 17), Posi("b", false, 0)}))});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].As<stDRAQPosi>().Qty, 17);
    EXPECT_STREQ(events[1].As<stDRAQPosi>().InstrumentID, "b");
}

TEST_F(Dispatch, DuplicateTagPairInOrderAndWithTheFirstMissing) {
    // A full login response as the codec writes it: every field, in order.
    const int64_t session = (int64_t(5) << 32) | 7;
    CDRAQFieldsLoginRsp rsp;
    strcpy(rsp.GetRecord()->InvestorID, "U");
    rsp.GetRecord()->SysMode = 'M';
    rsp.GetRecord()->SessionID = session;
    char buffer[1024];
    const int n = rsp.Pack(buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    Wire both;
    both.bytes.assign(buffer, buffer + n);
    // The same without SysMode (tag 1638, one byte of value).
    const int pos = CBMLFields::FindPos(buffer, static_cast<unsigned>(n), draq_field::SysMode::tag);
    ASSERT_GE(pos, 0);
    Wire second = both;
    second.bytes.erase(second.bytes.begin() + pos, second.bytes.begin() + pos + 9);

    const auto events = Deliver({Wire::Api(117, 1, 0, Wire().Nested(1033, both)),
                                 Wire::Api(117, 2, 0, Wire().Nested(1033, second))});
    ASSERT_EQ(events.size(), 2u);
    // With both fields present, each gets its own value, although they share a tag.
    EXPECT_EQ(events[0].As<stDRAQLoginRsp>().SysMode, 'M');
    EXPECT_EQ(events[0].As<stDRAQLoginRsp>().SessionID, session);
    // SysMode takes the first byte of SessionID's value.
    EXPECT_EQ(events[1].As<stDRAQLoginRsp>().SysMode, 0);
    // SessionID is still read from its own field, so the same bytes serve both members. On the
    // wire they are 00 00 00 05 00 00 00 07, hence the 0 in SysMode above.
    EXPECT_EQ(events[1].As<stDRAQLoginRsp>().SessionID, session);
    // Login-kind responses always pass both parts.
    EXPECT_TRUE(events[1].hasInfo);
}

// Four packages give two callbacks. Service 123 calls back even with an empty body, passing null
// for what is absent, while services 0 and 4242 cause no callback. The marker still arrives after
// them, so the session stays open.
TEST_F(Dispatch, SingleResponsePassesAbsentPartsAsNull) {
    const auto events = Deliver({Wire::Api(123, 4, 0, RspInfo(5, "rejected")), Wire::Api(123, 5, 0, Wire()),
                                 Wire::Api(0, 0, 0, Wire()), Wire::Api(4242, 1, 0, RspInfo(1))});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "OnOrderInsertRsp");
    EXPECT_FALSE(events[0].hasRecord);
    EXPECT_EQ(events[0].rspNo, 5);
    EXPECT_FALSE(events[1].hasInfo);
}

TEST_F(Dispatch, FlowNotificationsAtBelowAndAboveThePosition) {
    auto events = Deliver({OrderNty(1), OrderNty(1), OrderNty(0), OrderNty(3), Wire::Api(1, 125, 4, Wire()), OrderNty(4),
                           OrderNty(5)});
    // The three are the sequences 1, 3 and 5. The repeated 1 and the 0 are not above the position,
    // and a gap such as 1 to 3 is accepted. Kind 125 has no callback in the private flow but still
    // moves the position to 4, so the order with sequence 4 is dropped.
    ASSERT_EQ(events.size(), 3u);
    for (const auto& e : events) EXPECT_EQ(e.name, "OnOrderNty");
    EXPECT_EQ(Positions().first, 5u);
    // The same sequence number in each flow: separate positions.
    events = Deliver({Notice(2, 166, 5), Notice(1, 166, 6), Notice(2, 166, 5)});
    // The public 5 and the private 6 are taken; the second public 5 is a repeat in its own flow.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "OnNoticeNty");
    EXPECT_EQ(events[1].name, "OnNoticeNty");
    // Kinds belong to their flow: market status only in the public flow.
    events = Deliver({Wire::Api(1, 129, 7, Wire()), Wire::Api(2, 129, 6, Wire())});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "OnMarketStatusNty");
    // The private position reached 7 although kind 129 caused no callback there.
    EXPECT_EQ(Positions(), std::make_pair(7u, 6u));
}

TEST_F(Dispatch, DropsAreCountedAndImplausiblePositionsWarned) {
    LogLines log;
    quorl_trader_set_log(QUORL_LOG_DEBUG, &LogLines::Take, &log);
    Deliver({OrderNty(1), OrderNty(1), OrderNty(0)});
    EXPECT_EQ(log.Count(QUORL_LOG_DEBUG, "private flow: notification 1 dropped as already seen (position 1;"), 1);
    EXPECT_EQ(log.Count(QUORL_LOG_DEBUG, "private flow: notification 0 dropped as already seen"), 1);
    // Both arrivals of sequence 1 are logged as received, the dropped one too, so the log shows
    // what came as well as what was passed on.
    EXPECT_EQ(log.Count(QUORL_LOG_DEBUG, "received PrivateFlow/OrderNty (service 1, request 124, sequence 1)"), 2);
    // Past half the range: taken, and warned, since it shuts the flow.
    const auto events = Deliver({OrderNty(0x80000001u), OrderNty(2)});
    // The jump is accepted and sets the position to 2147483649, so the following sequence 2 lies
    // below it and is lost.
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(log.Count(QUORL_LOG_WARNING, "private flow: position 2147483649 (from 1) is implausibly far ahead"), 1);
    EXPECT_EQ(log.Count(QUORL_LOG_DEBUG, "notification 2 dropped as already seen"), 1);
    // Off: nothing more reaches the callback.
    quorl_trader_set_log(QUORL_LOG_OFF, &LogLines::Take, &log);
    const std::size_t before = log.Size();
    Deliver({OrderNty(1)});
    EXPECT_EQ(log.Size(), before);
    // The callback holds the address of the local log, so it has to be removed before the test
    // returns.
    quorl_trader_set_log(QUORL_LOG_OFF, nullptr, nullptr);
}

// Mode 3 puts both positions at the highest value, so even sequence 100000 is dropped. The
// response then sets the real positions, 10 and 20, and only what lies above them is passed on: 11
// and 21.
TEST_F(Dispatch, ModeThreeDropsEverythingUntilTheResponse) {
    boost::shared_ptr<CServerConnection> session = h.Session();
    h.OnNetwork([&] { return session->FlowSubscribeReq(3, 3); });
    auto events = Deliver({OrderNty(100000), Notice(2, 166, 100000)});
    EXPECT_TRUE(events.empty());
    // In the response the public flow is listed as 3, although its notifications come under
    // service number 2.
    const Wire rsp = RspInfo(0).List(1016, {FlowEntry(1, 10), FlowEntry(3, 20)});
    events = Deliver({Wire::Api(4, 0, 0, rsp), OrderNty(10), OrderNty(11), Notice(2, 166, 20), Notice(2, 166, 21)});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "OnOrderNty");
    EXPECT_EQ(events[1].name, "OnNoticeNty");
    // A failed subscription response changes nothing.
    Deliver({Wire::Api(4, 0, 0, RspInfo(1).List(1016, {FlowEntry(1, 1)}))});
    EXPECT_EQ(Positions(), std::make_pair(11u, 21u));
}

// A successful login whose trading day differs from the last one known sets both positions to 0,
// since the sequences start again. The failed login must not store its date either: otherwise the
// next login, with the same date, would count as the same day and reset nothing.
TEST_F(Dispatch, LoginOnANewTradingDayResetsBothPositions) {
    Deliver({OrderNty(8), Notice(2, 166, 9)});
    EXPECT_EQ(Positions(), std::make_pair(8u, 9u));
    Deliver({Wire::Api(117, 1, 0, RspInfo(12).Nested(1033, Wire().Text(draq_field::TradeDate::tag, "2026-12-15")))});
    EXPECT_EQ(Positions(), std::make_pair(8u, 9u));  // failed login: unchanged
    Deliver({Wire::Api(117, 2, 0, RspInfo(0).Nested(1033, Wire().Text(draq_field::TradeDate::tag, "2026-12-15")))});
    EXPECT_EQ(Positions(), std::make_pair(0u, 0u));
    Deliver({OrderNty(3)});
    Deliver({Wire::Api(117, 3, 0, RspInfo(0).Nested(1033, Wire().Text(draq_field::TradeDate::tag, "2026-12-15")))});
    EXPECT_EQ(Positions(), std::make_pair(3u, 0u));  // same day: kept
}

// At the highest position a flow notification would be dropped. Service 210 carries no sequence,
// so both identical packages are delivered, and the callback gets a record even though the body is
// empty.
TEST_F(Dispatch, DirectNotificationIgnoresThePositions) {
    h.OnNetwork([&] { return h.Service().PrivateFlowPosition() = 0xFFFFFFFFu; });
    const auto events = Deliver({Wire::Api(210, 0, 0, Wire()), Wire::Api(210, 0, 0, Wire())});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "OnAccountBindNty");
    EXPECT_TRUE(events[0].hasRecord);
}

}  // namespace
