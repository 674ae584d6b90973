// The field-by-field decoder: names, nesting, texts, secrets, unknown tags,
// JSON, and malformed input decoded up to the fault without reading past it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

#include "decode/PackageDecoder.h"
#include "support/WireBuilder.h"

namespace {

using quorl_decode::Decode;
using quorl_decode::DecodedPackage;
using testing_support::Wire;

Wire OrderInsert() {
    Wire order;
    order.Text(1034, "000101").Text(1046, "cu2601").D(1047, 68010.5).I(1048, 3);
    return Wire::Api(122, 7, 0, Wire().Nested(1043, order));
}

DecodedPackage DecodeWire(const Wire& w) { return Decode(w.bytes.data(), w.bytes.size()); }

TEST(Decoder, NamesTheServiceAndEveryFieldWithNesting) {
    const DecodedPackage p = DecodeWire(OrderInsert());
    EXPECT_TRUE(p.complete);
    EXPECT_EQ(p.service, "OrderInsertReq");
    EXPECT_EQ(p.serviceNo, 122);
    EXPECT_EQ(p.requestID, 7);
    EXPECT_EQ(quorl_decode::ToText(p),
              "OrderInsertReq (service 122, request 7, end 0)\n"
              "  ApiHead\n"
              "    ServiceNo = 122\n"
              "    RequestID = 7\n"
              "    EndFlag = 0\n"
              "  ApiBody\n"
              "    InputOrder\n"
              "      InvestorID = \"000101\"\n"
              "      InstrumentID = \"cu2601\"\n"
              "      Price = 68010.5\n"
              "      Qty = 3\n");
}

TEST(Decoder, ServicesOfBothCatalogsAndTheFlows) {
    struct Case {
        uint16_t service;
        int32_t request;
        const char* name;
    } cases[] = {{0, 0, "Heartbeat"},         {116, 1, "LoginReq"},          {125, 0, "QuotNty"},
                 {7, 0, "QuotSubscribeReq"},  {3, 0, "FlowSubscribeReq"},    {4, 0, "FlowSubscribeRsp"},
                 {1, 124, "PrivateFlow/OrderNty"}, {2, 129, "PublicFlow/MarketStatusNty"}, {1, 999, "PrivateFlow"},
                 {4242, 0, "Service4242"}};
    for (const Case& c : cases) EXPECT_EQ(quorl_decode::ServiceName(c.service, c.request), c.name) << c.service;
}

TEST(Decoder, PasswordsAreMaskedInTextAndJson) {
    Wire login;
    login.Text(1034, "000101").Text(1035, "s3cret!");
    const DecodedPackage p = DecodeWire(Wire::Api(116, 1, 0, Wire().Nested(1032, login)));
    const std::string text = quorl_decode::ToText(p), json = quorl_decode::ToJson(p);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(json.find("s3cret"), std::string::npos);
    EXPECT_NE(text.find("InvestorPassword = ******"), std::string::npos);
}

TEST(Decoder, GbkTextsUnknownTagsAndShortNumbers) {
    Wire info;
    info.S(1026, 6).Text(1027, "\xd7\xca\xbd\xf0\xb2\xbb\xd7\xe3");  // 资金不足
    Wire body;
    body.Nested(1025, info).Raw(60001, std::string("\x01\xff", 2)).Raw(1048, std::string("\x00\x01", 2));
    const std::string text = quorl_decode::ToText(DecodeWire(Wire::Api(123, 2, 1, body)));
    EXPECT_NE(text.find("RspDesc = \"\xe8\xb5\x84\xe9\x87\x91\xe4\xb8\x8d\xe8\xb6\xb3\""), std::string::npos) << text;
    EXPECT_NE(text.find("tag 60001 (unknown) = 01ff"), std::string::npos) << text;
    EXPECT_NE(text.find("Qty = 0001 (2 bytes)"), std::string::npos) << text;
    // Bytes that are not GBK are shown, not dropped.
    EXPECT_EQ(quorl_decode::GbkToUtf8("a\xff", 2), "a\\xff");
}

// A field keeps one JSON type: a number field whose bytes are no finite
// number of its width is null, never a string.
TEST(Decoder, JsonKeepsOneTypePerField) {
    Wire order;
    order.Raw(1048, std::string("\x00\x01", 2)).D(1047, std::numeric_limits<double>::quiet_NaN()).I(1299, 5);
    const DecodedPackage p = DecodeWire(Wire::Api(122, 1, 0, Wire().Nested(1043, order)));
    const nlohmann::json j = nlohmann::json::parse(quorl_decode::ToJson(p));
    const nlohmann::json& o = j["fields"]["ApiBody"]["InputOrder"];
    EXPECT_TRUE(o["Qty"].is_null()) << o;
    EXPECT_TRUE(o["Price"].is_null()) << o;
    EXPECT_EQ(o["FilledPoints"], 5) << o;
    // The text still shows what came.
    EXPECT_NE(quorl_decode::ToText(p).find("Qty = 0001 (2 bytes)"), std::string::npos);
}

TEST(Decoder, JsonNestsRecordsAndLists) {
    Wire first, second;
    first.Text(1046, "cu2601").I(1048, 1);
    second.Text(1046, "al2602").I(1048, 2);
    Wire body;
    body.Nested(1025, Wire().S(1026, 0)).List(1154, {first, second});
    const DecodedPackage p = DecodeWire(Wire::Api(138, 9, 1, body));
    const nlohmann::json j = nlohmann::json::parse(quorl_decode::ToJson(p));
    EXPECT_EQ(j["service"], "OrderQueryRsp");
    EXPECT_EQ(j["endFlag"], 1);
    EXPECT_EQ(j["fields"]["ApiBody"]["RspInfo"]["RspNo"], 0);
    const nlohmann::json& list = j["fields"]["ApiBody"]["OrderList"];
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["InstrumentID"], "al2602");
    EXPECT_EQ(list[1]["Qty"], 2);
    EXPECT_TRUE(j["complete"].get<bool>());
}

// Every prefix of a package and every single corrupted byte decode without
// reading past the bytes given (the sanitizer build checks the reads), and
// a cut package is reported as malformed at an offset within it.
TEST(Decoder, EveryTruncationAndCorruptionIsReportedNotFollowed) {
    Wire first;
    first.Text(1046, "cu2601").I(1048, 1);
    Wire body;
    body.Nested(1025, Wire().S(1026, 0).Text(1027, "ok")).List(1154, {first, first});
    const std::vector<char> whole = Wire::Api(138, 9, 1, body).bytes;
    // Cut right after the head, the package is a whole head and no body.
    const std::size_t headEnd = Wire::Api(138, 9, 1, body).bytes.size() - body.bytes.size() - 8;
    for (std::size_t n = 1; n < whole.size(); ++n) {
        std::vector<char> cut(whole.begin(), whole.begin() + static_cast<long>(n));  // exact size: ASan sees overreads
        const DecodedPackage p = Decode(cut.data(), cut.size());
        const nlohmann::json j = nlohmann::json::parse(quorl_decode::ToJson(p));
        EXPECT_EQ(j["complete"].get<bool>(), p.complete);
        if (n == headEnd) {
            EXPECT_TRUE(p.complete);
            continue;
        }
        EXPECT_FALSE(p.complete) << n;
        EXPECT_LT(p.faultOffset, n) << n;
    }
    for (std::size_t i = 0; i < whole.size(); ++i) {
        std::vector<char> bad = whole;
        bad[i] = static_cast<char>(bad[i] ^ 0xff);
        const DecodedPackage p = Decode(bad.data(), bad.size());
        EXPECT_FALSE(quorl_decode::ToText(p).empty());
        EXPECT_NO_THROW(nlohmann::json::parse(quorl_decode::ToJson(p))) << i;
    }
    EXPECT_TRUE(Decode(nullptr, 5).complete);
}

}  // namespace
