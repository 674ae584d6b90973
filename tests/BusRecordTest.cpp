// Subjects, ids and payloads of the bus: exact subjects and ids, a payload
// byte for byte, and every payload back to the very record the libraries
// build, also from JSON and from hostile bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BusRecord.h"
#include "SpscRing.h"
#include "DRAQ/DRAQRecordCodec.h"
#include "traderapi/DepthMarketData.h"
#include "traderapi/FlowRecords.h"

using namespace quorl::bus;

namespace {

template <class T>
T Zeroed() {
    T v;
    memset(&v, 0, sizeof v);
    return v;
}

template <std::size_t N>
void Put(char (&field)[N], const char* text) {
    memset(field, 0, N);
    memcpy(field, text, strnlen(text, N - 1));
}

// A DRAQ record filled with random members, texts of random printable or
// GBK characters of random lengths, as a back end might send.
template <class Record>
Record RandomRecord(std::mt19937& rng) {
    Record r = Zeroed<Record>();
    unsigned char* p = reinterpret_cast<unsigned char*>(&r);
    for (std::size_t i = 0; i < sizeof r; ++i) p[i] = static_cast<unsigned char>(rng());
    return r;
}

// A DRAQ record back through the record codec, so that its texts are what
// a decoded record holds (NUL-terminated, cut to their field) and its
// numbers are finite.
template <class Record>
Record Normalised(const Record& r) {
    std::vector<char> buffer(65536);
    const int n = DRAQEncode(r, buffer.data(), static_cast<unsigned int>(buffer.size()));
    EXPECT_GT(n, 0);
    Record out = Zeroed<Record>();
    EXPECT_EQ(DRAQDecode(out, buffer.data(), static_cast<unsigned int>(n)), 0);
    return out;
}

// Where two records first differ, for the failure message.
template <class T>
std::string FirstDifference(const T& a, const T& b) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(&a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(&b);
    for (std::size_t i = 0; i < sizeof a; ++i)
        if (x[i] != y[i]) return "first difference at byte " + std::to_string(i);
    return "equal";
}

}  // namespace

TEST(BusRecord, SubjectTokensKeepTheSubjectsMeaning) {
    struct Case {
        const char* code;
        const char* token;
    } cases[] = {
        {"cu2601", "cu2601"}, {"IF2601-C-4000", "IF2601-C-4000"}, {"a.b", "a_b"}, {"*", "_"},
        {">", "_"},           {"a b", "a_b"},                     {"", "_"},     {"\xd6\xd0", "__"},
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(SubjectToken(c.code, strlen(c.code) + 1, out, sizeof out), static_cast<int>(strlen(c.token))) << c.code;
        EXPECT_STREQ(out, c.token) << c.code;
    }
    char small[4];
    EXPECT_EQ(SubjectToken("cu2601", 7, small, sizeof small), -1);
    // A field without terminator is read up to its size.
    const char unterminated[3] = {'a', 'b', 'c'};
    char out[8];
    EXPECT_EQ(SubjectToken(unterminated, 2, out, sizeof out), 2);
    EXPECT_STREQ(out, "ab");
}

// An existing stream is used only when it takes every subject we publish.
TEST(BusRecord, StreamSubjectsCoverOursOnlyWhenTheyTakeAllOfThem) {
    struct Case {
        const char* pattern;
        const char* ours;
        bool covers;
    } cases[] = {
        {"quorl.md.>", "quorl.md.>", true},        {">", "quorl.md.>", true},
        {"quorl.>", "quorl.md.>", true},           {"quorl.*.>", "quorl.md.>", true},
        {"quorl.md.SHFE.>", "quorl.md.>", false},  {"quorl.md.*", "quorl.md.>", false},
        {"quorl.trade.>", "quorl.md.>", false},    {"quorl.md", "quorl.md.>", false},
        {"quorl.md.>", "quorl.md", false},         {"quorl.md.x", "quorl.md.x", true},
        {"quorl.md.x", "quorl.md.xy", false},      {"quorl.md.*.y", "quorl.md.x.y", true},
    };
    for (const Case& c : cases) EXPECT_EQ(SubjectCovers(c.pattern, c.ours), c.covers) << c.pattern << " / " << c.ours;
}

TEST(BusRecord, SubjectsOverlapWhenSomeSubjectMatchesBoth) {
    struct Case {
        const char* a;
        const char* b;
        bool overlap;
    } cases[] = {
        {"quorl.md.>", "quorl.md.>", true},           {"quorl.md.>", "quorl.md.SHFE.cu2601", true},
        {"quorl.md.*.cu2601", "quorl.md.SHFE.*", true}, {"quorl.md.SHFE.>", "quorl.md.DCE.>", false},
        {"quorl.md.>", "quorl.trade.>", false},       {"quorl.md.>", "quorl.md", false},
        {"quorl.md.*", "quorl.md.SHFE.cu2601", false}, {"quorl.md.x", "quorl.md.xy", false},
        {"quorl.trade.SIM.1.order", "quorl.trade.SIM.1.trade", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SubjectsOverlap(c.a, c.b), c.overlap) << c.a << " / " << c.b;
        EXPECT_EQ(SubjectsOverlap(c.b, c.a), c.overlap) << c.b << " / " << c.a;
    }
}

TEST(BusRecord, EachSubjectCarriesOneKindOfRecord) {
    const struct {
        const char* subject;
        Kind kind;
    } cases[] = {
        {"quorl.md.SHFE.cu2601", Kind::Quote},
        {"quorl.trade.SIM.000101.order", Kind::Order},
        {"quorl.trade.SIM.000101.trade", Kind::Trade},
        {"quorl.trade.SIM.000101.status", Kind::MarketStatus},
        {"quorl.md.SHFE", Kind::Unknown},
        {"quorl.md.SHFE.cu2601.order", Kind::Unknown},
        {"quorl.trade.SIM.000101.quote", Kind::Unknown},
        {"quorl.trade.SIM.order", Kind::Unknown},
        {"quorl.md.", Kind::Unknown},
        {"other.md.SHFE.cu2601", Kind::Unknown},
        {"", Kind::Unknown},
        {nullptr, Kind::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(KindOfSubject(c.subject), c.kind) << (c.subject ? c.subject : "null");
}

TEST(BusRecord, SubjectsAndIdsAreExact) {
    auto q = Zeroed<CQuorlVextDepthMarketDataField>();
    Put(q.InstrumentID, "cu2601");
    Put(q.ExchangeID, "SHFE");
    Put(q.ModifyTime, "09:30:01");
    q.UpdateMillisec = 7;
    q.QtyTotal = 1200;
    char out[160];
    ASSERT_GT(QuoteSubject(q, out, sizeof out), 0);
    EXPECT_STREQ(out, "quorl.md.SHFE.cu2601");
    ASSERT_GT(QuoteMsgId("20261216", q, out, sizeof out), 0);
    const std::string id = out;
    EXPECT_EQ(id.substr(0, 41), "q:20261216:SHFE:cu2601:09:30:01.007:1200:") << id;
    EXPECT_EQ(id.size(), 41u + 16u) << id;
    // Another price in the same millisecond at the same volume is another quote.
    q.Price = 1;
    ASSERT_GT(QuoteMsgId("20261216", q, out, sizeof out), 0);
    EXPECT_NE(id, out);
    q.Price = 0;
    ASSERT_GT(QuoteMsgId("20261216", q, out, sizeof out), 0);
    EXPECT_EQ(id, out);
    ASSERT_GT(TradeSubject("SIM", "000101", Kind::Order, out, sizeof out), 0);
    EXPECT_STREQ(out, "quorl.trade.SIM.000101.order");
    ASSERT_GT(TradeSubject("SIM", "000101", Kind::Trade, out, sizeof out), 0);
    EXPECT_STREQ(out, "quorl.trade.SIM.000101.trade");
    ASSERT_GT(TradeSubject("S.M", "0*1", Kind::MarketStatus, out, sizeof out), 0);
    EXPECT_STREQ(out, "quorl.trade.S_M.0_1.status");
    ASSERT_GT(FlowMsgId(true, "20261216", "SIM", "000101", 42, out, sizeof out), 0);
    EXPECT_STREQ(out, "p:20261216:SIM:000101:42");
    ASSERT_GT(FlowMsgId(false, "20261216", "SIM", "000101", 3, out, sizeof out), 0);
    EXPECT_STREQ(out, "s:20261216:SIM:000101:3");
    char tiny[8];
    EXPECT_EQ(QuoteMsgId("20261216", q, tiny, sizeof tiny), -1);
    EXPECT_EQ(FlowMsgId(true, "20261216", "SIM", "000101", 42, tiny, sizeof tiny), -1);
    for (Kind k : {Kind::Quote, Kind::Order, Kind::Trade, Kind::MarketStatus})
        EXPECT_EQ(KindByName(KindName(k), strlen(KindName(k))), k);
    EXPECT_EQ(KindByName("Orders", 6), Kind::Unknown);
    EXPECT_EQ(KindByName("Order", 4), Kind::Unknown);
}

// Quote ids read as their fields for any value the back end sends: full
// fields without a NUL, an empty exchange, negative and extreme numbers;
// and an id is written only where it fits whole.
TEST(BusRecord, QuoteIdsSpellTheirFieldsForAnyValue) {
    const struct {
        const char* exchange;
        const char* instrument;
        const char* time;
        int millis;
        int volume;
    } cases[] = {
        {"SHFE", "cu2601", "09:30:01", 7, 1200},
        {"", "x", "", 0, 0},
        {"CFFEX", "IF2612", "14:59:59", 999, 2147483647},
        {"DCE", "m2605", "21:00:00", -1, -5},
        {"INE", "sc2603", "10:15:00", 1234, -2147483647 - 1},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF", "0123456789012345678901234567890", "12:34:56789", -2147483647 - 1, 42},
    };
    for (const auto& c : cases) {
        auto q = Zeroed<CQuorlVextDepthMarketDataField>();
        memcpy(q.ExchangeID, c.exchange, std::min(strlen(c.exchange), sizeof q.ExchangeID));
        memcpy(q.InstrumentID, c.instrument, std::min(strlen(c.instrument), sizeof q.InstrumentID));
        memcpy(q.ModifyTime, c.time, std::min(strlen(c.time), sizeof q.ModifyTime));
        q.UpdateMillisec = c.millis;
        q.QtyTotal = c.volume;
        char expected[256];
        snprintf(expected, sizeof expected, "q:%.8s:%.*s:%.*s:%.*s.%03d:%d:", "20261216",
                 static_cast<int>(strnlen(q.ExchangeID, sizeof q.ExchangeID)), q.ExchangeID,
                 static_cast<int>(strnlen(q.InstrumentID, sizeof q.InstrumentID)), q.InstrumentID,
                 static_cast<int>(strnlen(q.ModifyTime, sizeof q.ModifyTime)), q.ModifyTime, c.millis, c.volume);
        char out[256];
        const int n = QuoteMsgId("2026121699", q, out, sizeof out);  // the day is its first eight characters
        ASSERT_GT(n, 0) << expected;
        const std::string id(out);
        ASSERT_EQ(static_cast<std::size_t>(n), id.size());
        EXPECT_EQ(id.substr(0, strlen(expected)), expected);
        ASSERT_EQ(id.size(), strlen(expected) + 16) << id;
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef", strlen(expected)), std::string::npos) << id;
        std::vector<char> room(id.size() + 1, '#');
        EXPECT_EQ(QuoteMsgId("20261216", q, room.data(), room.size()), n);
        EXPECT_EQ(QuoteMsgId("20261216", q, room.data(), id.size()), -1);
        EXPECT_EQ(QuoteMsgId("20261216", q, room.data(), 0), -1);
    }
    // Every byte of the record counts, up to its last one.
    auto q = Zeroed<CQuorlVextDepthMarketDataField>();
    char first[128], other[128];
    ASSERT_GT(QuoteMsgId("20261216", q, first, sizeof first), 0);
    reinterpret_cast<unsigned char*>(&q)[sizeof q - 1] = 1;
    ASSERT_GT(QuoteMsgId("20261216", q, other, sizeof other), 0);
    EXPECT_STRNE(first, other);
}

TEST(BusRecord, HeaderValuesCannotEndTheirLineAndStayApart) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"q:20261216:SHFE:cu2601:09:30:00.500:7:00ff", "q:20261216:SHFE:cu2601:09:30:00.500:7:00ff"},  // as it was
        {"cu\r\nNats-Expected-Stream: X", "cu%0D%0ANats-Expected-Stream: X"},
        {"100%", "100%25"},
        {"\xd6\xd0", "%D6%D0"},
        {"", ""},
        {nullptr, ""},
    };
    auto value = [](const char* in) {
        char out[128];
        return HeaderValue(in, out, sizeof out) >= 0 ? std::string(out) : std::string("(cut)");
    };
    for (const auto& c : cases) EXPECT_EQ(value(c.in), c.out) << (c.in ? c.in : "(null)");
    EXPECT_NE(value("a%0Db"), value("a\rb"));
    // Exactly the room for the value and its NUL, and one byte short of it.
    char four[4];
    EXPECT_EQ(HeaderValue("abc", four, sizeof four), 3);
    EXPECT_STREQ(four, "abc");
    EXPECT_EQ(HeaderValue("abcd", four, sizeof four), -1);
    EXPECT_EQ(HeaderValue("a\n", four, sizeof four), -1);  // "a%0A" needs five
    EXPECT_EQ(HeaderValue("", four, 0), -1);
}

TEST(BusRecord, ServerAddressesAreShownWithoutCredentials) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"nats://127.0.0.1:4222", "nats://127.0.0.1:4222"},
        {"nats://user:secret@10.0.0.1:4222", "nats://***@10.0.0.1:4222"},
        {"nats://a:b@h1:4222,nats://h2:4222,tls://t@h3", "nats://***@h1:4222,nats://h2:4222,tls://***@h3"},
        {"u:p@host:4222", "***@host:4222"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(WithoutCredentials(c.in), c.out) << c.in;
}

TEST(BusRecord, StartTimesAskTheServerFromTheirWholeSecond) {
    const struct {
        int64_t in, out;
    } cases[] = {
        {1799049155080000000LL, 1799049155000000000LL},  // .08, which the client would send as .8
        {1799049155008000000LL, 1799049155000000000LL},
        {1799049155999999999LL, 1799049155000000000LL},
        {1799049155000000000LL, 1799049155000000000LL},
        {1, 0},
        {0, 0},
        {-5, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ServerStartTime(c.in), c.out) << c.in;
}

TEST(BusRecord, MarketStatusPayloadIsTheRecordsFieldsByteForByte) {
    auto d = Zeroed<stDRAQMarketStatusNty>();
    d.MarketStatus = '2';
    Put(d.ExchangeID, "SHFE");
    d.TradeSection = 1;
    Put(d.TimeBegin, "09:00:00");
    const unsigned char expected[] = {
        0x04, 0x86, 0, 0, 0, 0, 0, 1, '2',                               // MarketStatus
        0x04, 0xA5, 0, 0, 0, 0, 0, 0,                                    // MarketStatusDesc, empty
        0x06, 0x65, 0, 0, 0, 0, 0, 4, 'S', 'H', 'F', 'E',                // ExchangeID
        0x04, 0x16, 0, 0, 0, 0, 0, 0,                                    // InstrumentID, empty
        0x07, 0x0E, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1,                        // TradeSection
        0x06, 0x89, 0, 0, 0, 0, 0, 8, '0', '9', ':', '0', '0', ':', '0', '0',  // TimeBegin
        0x06, 0x5E, 0, 0, 0, 0, 0, 0,                                    // PlateName, empty
    };
    char out[256];
    const int n = EncodeMarketStatus(d, out, sizeof out);
    ASSERT_EQ(n, static_cast<int>(sizeof expected));
    EXPECT_EQ(memcmp(out, expected, sizeof expected), 0);
    EXPECT_EQ(EncodeMarketStatus(d, out, 20), -1);

    CQuorlVextMarketStatusField direct, bus;
    quorl::flow::TranslateMarketStatus(direct, d);
    ASSERT_TRUE(DecodeMarketStatus(out, static_cast<std::size_t>(n), false, bus));
    EXPECT_EQ(memcmp(&direct, &bus, sizeof bus), 0);
}

// The dictionary gives AskQty5 and ExchangeID the same tag: a quote holding
// both comes back with both.
TEST(BusRecord, QuoteWithMembersSharingATagComesBackWhole) {
    auto q = Zeroed<CQuorlVextDepthMarketDataField>();
    Put(q.InstrumentID, "cu2601");
    Put(q.ExchangeID, "SHFE");
    q.AskQty5 = 50;
    q.Price = q.ClosePrice = 71000;
    char out[4096];
    const int n = EncodeQuote(q, out, sizeof out);
    ASSERT_GT(n, 0);
    auto back = Zeroed<CQuorlVextDepthMarketDataField>();
    ASSERT_TRUE(DecodeQuote(out, static_cast<std::size_t>(n), false, back));
    EXPECT_EQ(back.AskQty5, 50);
    EXPECT_STREQ(back.ExchangeID, "SHFE");
    EXPECT_EQ(memcmp(&q, &back, sizeof q), 0);
}

// Quotes as the market-data library builds them from any DRAQ quote come
// back from the bus as the same bytes, in both encodings.
TEST(BusRecord, QuotesComeBackAsTheLibraryBuildsThem) {
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        stDRAQQuot d = Normalised(RandomRecord<stDRAQQuot>(rng));
        // An instrument code as a back end writes one (a quote without one is no quote);
        // dates as the back end writes them; numbers the JSON form carries.
        Put(d.InstrumentID, "cu2601");
        Put(d.TradeDate, "2026-12-16");
        Put(d.ModifyDate, i % 2 ? "2026-12-16" : "");
        auto direct = Zeroed<CQuorlVextDepthMarketDataField>();
        quorl::FillDepthMarketData<true>(direct, d);
        for (bool json : {false, true}) {
            if (json) {
                bool finite = true;
#define DMD_NUMBER(field, from) finite = finite && std::isfinite(static_cast<double>(direct.field));
#define DMD_COUNT(field, from)
#define DMD_LOW32(field, from)
#define DMD_TEXT(field, from, max)
#define DMD_DATE(field, from)
#include "traderapi/DepthMarketData.def"
                if (!finite) continue;  // JSON has no NaN or infinity
            }
            char payload[4096];
            std::string text;
            std::size_t n;
            if (json) {
                text = QuoteJson(direct);
                n = text.size();
            } else {
                const int encoded = EncodeQuote(direct, payload, sizeof payload);
                ASSERT_GT(encoded, 0);
                n = static_cast<std::size_t>(encoded);
            }
            auto bus = Zeroed<CQuorlVextDepthMarketDataField>();
            ASSERT_TRUE(DecodeQuote(json ? text.data() : payload, n, json, bus));
            // Texts that are not GBK do not survive UTF-8; compare the rest.
            if (json) {
                memcpy(bus.InstrumentID, direct.InstrumentID, sizeof bus.InstrumentID);
                memcpy(bus.ExchangeID, direct.ExchangeID, sizeof bus.ExchangeID);
                memcpy(bus.ModifyTime, direct.ModifyTime, sizeof bus.ModifyTime);
            }
            ASSERT_EQ(memcmp(&direct, &bus, sizeof bus), 0) << "quote " << i << (json ? " (JSON), " : ", ") << FirstDifference(direct, bus);
        }
    }
}

// Orders and trades: the bus's record is the one the trading library
// builds from the same DRAQ record, with the session's broker, investor and
// trading day.
TEST(BusRecord, OrdersAndTradesComeBackAsTheLibraryBuildsThem) {
    std::mt19937 rng(11);
    const Context c{"SIM", "000101", "20261216"};
    const quorl::flow::Stored stored{"SIM", "000101", "20261216"};
    for (int i = 0; i < 200; ++i) {
        stDRAQOrder order = Normalised(RandomRecord<stDRAQOrder>(rng));
        stDRAQTrade trade = Normalised(RandomRecord<stDRAQTrade>(rng));
        // Each names its instrument (a notification without one is none).
        Put(order.InstrumentID, "cu2601");
        Put(trade.InstrumentID, "al2601");
        char payload[16384];
        CQuorlVextOrderField directOrder, busOrder;
        quorl::flow::TranslateOrder(directOrder, order, stored);
        int n = EncodeOrder(order, payload, sizeof payload);
        ASSERT_GT(n, 0);
        ASSERT_TRUE(DecodeOrder(payload, static_cast<std::size_t>(n), false, c, busOrder));
        ASSERT_EQ(memcmp(&directOrder, &busOrder, sizeof busOrder), 0) << "order " << i << ", " << FirstDifference(directOrder, busOrder);

        CQuorlVextTradeField directTrade, busTrade;
        quorl::flow::TranslateTrade(directTrade, trade, stored);
        n = EncodeTrade(trade, payload, sizeof payload);
        ASSERT_GT(n, 0);
        ASSERT_TRUE(DecodeTrade(payload, static_cast<std::size_t>(n), false, c, busTrade));
        ASSERT_EQ(memcmp(&directTrade, &busTrade, sizeof busTrade), 0) << "trade " << i << ", " << FirstDifference(directTrade, busTrade);
    }
}

// JSON carries GBK texts as UTF-8 and back.
TEST(BusRecord, JsonOrderKeepsItsChineseText) {
    auto d = Zeroed<stDRAQOrder>();
    Put(d.InstrumentID, "cu2601");
    Put(d.OrderStatusDesc, "\xc8\xab\xb2\xbf\xb3\xc9\xbd\xbb");  // 全部成交
    d.OrderStatus = 'F';
    d.Qty = 3;
    d.Price = 71000.5;
    const std::string json = OrderJson(d);
    EXPECT_NE(json.find("\"OrderStatusDesc\":\"\xe5\x85\xa8\xe9\x83\xa8\xe6\x88\x90\xe4\xba\xa4\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"Qty\":3"), std::string::npos) << json;
    const Context c{"SIM", "000101", "20261216"};
    CQuorlVextOrderField direct, bus;
    quorl::flow::TranslateOrder(direct, d, quorl::flow::Stored{"SIM", "000101", "20261216"});
    ASSERT_TRUE(DecodeOrder(json.data(), json.size(), true, c, bus));
    EXPECT_EQ(memcmp(&direct, &bus, sizeof bus), 0);
}

// Untrusted payloads: every cut of a real payload, random bytes and broken
// JSON are read without touching memory outside them, and what cannot be
// read is refused.
TEST(BusRecord, HostilePayloadsAreRefusedOrReadWithinTheirBytes) {
    auto q = Zeroed<CQuorlVextDepthMarketDataField>();
    Put(q.InstrumentID, "cu2601");
    Put(q.ExchangeID, "SHFE");
    q.Price = 1;
    char payload[4096];
    const int n = EncodeQuote(q, payload, sizeof payload);
    ASSERT_GT(n, 0);
    auto out = Zeroed<CQuorlVextDepthMarketDataField>();
    EXPECT_FALSE(DecodeQuote(payload, 0, false, out));
    for (int cut = 1; cut < n; ++cut) {
        std::vector<char> copy(payload, payload + cut);  // exactly cut bytes, so that a read beyond is caught
        out = Zeroed<CQuorlVextDepthMarketDataField>();
        if (DecodeQuote(copy.data(), copy.size(), false, out)) {
            // What was read is what was written, or nothing.
            EXPECT_TRUE(strcmp(out.InstrumentID, "cu2601") == 0 || out.InstrumentID[0] == 0) << cut;
            EXPECT_TRUE(out.Price == 1 || out.Price == 0) << cut;
        }
    }
    EXPECT_FALSE(DecodeQuote(payload, 3, false, out));  // shorter than one field header
    std::mt19937 rng(3);
    const Context c{"SIM", "000101", "20261216"};
    for (int i = 0; i < 2000; ++i) {
        std::vector<char> junk(static_cast<std::size_t>(rng() % 300 + 1));
        for (char& b : junk) b = static_cast<char>(rng());
        CQuorlVextOrderField o{};
        CQuorlVextTradeField t{};
        CQuorlVextMarketStatusField s{};
        DecodeQuote(junk.data(), junk.size(), false, out);
        DecodeOrder(junk.data(), junk.size(), false, c, o);
        DecodeTrade(junk.data(), junk.size(), false, c, t);
        DecodeMarketStatus(junk.data(), junk.size(), false, s);
        DecodeOrder(junk.data(), junk.size(), true, c, o);
        // Whatever came, the texts handed on end inside their fields.
        EXPECT_LT(strnlen(out.InstrumentID, sizeof out.InstrumentID), sizeof out.InstrumentID);
        EXPECT_LT(strnlen(o.InstrumentID, sizeof o.InstrumentID), sizeof o.InstrumentID);
        EXPECT_LT(strnlen(t.InstrumentID, sizeof t.InstrumentID), sizeof t.InstrumentID);
    }
    for (const char* bad : {"", "{", "[1,2]", "null", "{\"Qty\":\"x\"", "\xff\xfe"}) {
        CQuorlVextOrderField o;
        EXPECT_FALSE(DecodeOrder(bad, strlen(bad), true, c, o)) << bad;
    }
    // A member of the wrong type, a number its field cannot hold, or no
    // instrument at all: not delivered as a record with zeros in their place.
    for (const char* bad : {"{\"Qty\":\"three\",\"QtyLeft\":2,\"InstrumentID\":\"cu2601\"}", "{\"InstrumentID\":5}",
                            "{\"InstrumentID\":\"cu2601\",\"Qty\":1e300}", "{\"InstrumentID\":\"cu2601\",\"Qty\":4294967296}",
                            "{\"InstrumentID\":\"cu2601\",\"Qty\":-2147483649}", "{\"QtyLeft\":2}",
                            // cut to its field, the code would be another one
                            "{\"InstrumentID\":\"ABCDEFGHIJKLMNOZ\"}", "{\"InstrumentID\":\"cu\\u00002601\"}",
                            "{\"InstrumentID\":\"cu2601\",\"BSFlag\":\"SB\"}",
                            "{\"InstrumentID\":\"cu2601\",\"ExchangeID\":\"\u4e0a\u4e0a\u4e0a\u4e0a\u4e0a\u4e0a\u4e0a\u4e0a\u4e0a\"}"}) {
        CQuorlVextOrderField o;
        EXPECT_FALSE(DecodeOrder(bad, strlen(bad), true, c, o)) << bad;
    }
    // Members absent stay zero; the others are read.
    const std::string partial = "{\"QtyLeft\":2,\"InstrumentID\":\"cu2601\"}";
    CQuorlVextOrderField o;
    ASSERT_TRUE(DecodeOrder(partial.data(), partial.size(), true, c, o));
    EXPECT_EQ(o.Qty, 0);
    EXPECT_EQ(o.QtyLeft, 2);
    EXPECT_STREQ(o.InstrumentID, "cu2601");
    // Fields of other tags only: nothing of a quote in it.
    auto nameless = Zeroed<CQuorlVextDepthMarketDataField>();
    nameless.Price = 5;
    const int m = EncodeQuote(nameless, payload, sizeof payload);
    ASSERT_GT(m, 0);
    EXPECT_FALSE(DecodeQuote(payload, static_cast<std::size_t>(m), false, out));
}

// The flow queue between a network thread and the publisher: a producer that
// outruns a slow consumer far beyond the ring never waits, and the consumer
// gets every entry once, in order, across several switches between the ring
// and the list behind it.
TEST(SpillRing, KeepsEveryEntryInOrderWhenTheProducerOutrunsTheConsumer) {
    SpillRing<unsigned> queue(8);
    constexpr unsigned kCount = 200000;
    std::thread producer([&] {
        for (unsigned i = 0; i < kCount; ++i) {
            *queue.Claim() = i;
            queue.Commit();
            if (i % 50000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the consumer catch up
        }
    });
    unsigned expected = 0;
    while (expected < kCount) {
        unsigned* front = queue.Front();
        if (!front) {
            std::this_thread::yield();
            continue;
        }
        if (expected % 1000 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));  // a slow consumer
        ASSERT_EQ(*front, expected);
        queue.Pop();
        ++expected;
    }
    producer.join();
    EXPECT_EQ(queue.Front(), nullptr);
}

// A single thread: what does not fit in the ring goes behind it and comes
// out after it; once drained, the ring is used again.
TEST(SpillRing, SpillsWhatDoesNotFitAndReturnsToTheRing) {
    SpillRing<int> queue(2);
    for (int i = 0; i < 5; ++i) {
        *queue.Claim() = i;
        EXPECT_EQ(queue.Spilled(), i >= 2) << i;
        queue.Commit();
    }
    // Room in the ring again, but the list is not empty: still behind it.
    ASSERT_NE(queue.Front(), nullptr);
    EXPECT_EQ(*queue.Front(), 0);
    queue.Pop();
    *queue.Claim() = 5;
    EXPECT_TRUE(queue.Spilled());
    queue.Commit();
    for (int i = 1; i <= 5; ++i) {
        ASSERT_NE(queue.Front(), nullptr) << i;
        EXPECT_EQ(*queue.Front(), i);
        queue.Pop();
    }
    EXPECT_EQ(queue.Front(), nullptr);
    *queue.Claim() = 6;
    EXPECT_FALSE(queue.Spilled());
    queue.Commit();
    ASSERT_NE(queue.Front(), nullptr);
    EXPECT_EQ(*queue.Front(), 6);
}
