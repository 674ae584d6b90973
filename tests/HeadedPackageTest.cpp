#include <gtest/gtest.h>

#include <cstring>

#include "API/APIPackage.h"
#include "DRAQ/DRAQPackage.h"
#include "bml/BMLWire.h"
#include "TestSupport.h"

namespace {

const char* kHeartbeat =
    "03 F1 00 00 00 00 00 22 03 F0 00 00 00 00 00 02 00 00 03 EB 00 00 00 00 00 04 00 00 00 00 "
    "03 EC 00 00 00 00 00 04 00 00 00 00 03 F2 00 00 00 00 00 00";

TEST(APIPackage, HeartbeatIsFiftyBytes) {
    char buf[8188];
    CAPIPackage pkg;
    ASSERT_EQ(pkg.Init(0, 0, 0, buf, sizeof buf), 0);
    EXPECT_EQ(pkg.GetLength(), 50u);
    EXPECT_EQ(pkg.GetBuffer(), buf);
    EXPECT_EQ(ToHex(Of(buf, 50)), ToHex(Hex(kHeartbeat)));
}

TEST(APIPackage, BodyAppendUpdatesBodyAndWholeLength) {
    char buf[8188];
    CAPIPackage pkg;
    ASSERT_EQ(pkg.Init(116, 7, 0, buf, sizeof buf), 0);
    CBMLPackage login;
    ASSERT_EQ(pkg.PutPackage(1032, &login), 0);
    ASSERT_EQ(login.PutFieldAsInt(1003, 1), 12);
    EXPECT_EQ(pkg.GetLength(), 70u);
    EXPECT_EQ(bml::Get32(buf + 46), 20u);
    EXPECT_EQ(bml::Get16(buf + 16), 116);
    EXPECT_EQ(bml::Get32(buf + 26), 7u);

    CAPIPackage in;
    ASSERT_EQ(in.Init(buf, 70), 0);
    EXPECT_EQ(in.GetServiceNo(), 116);
    EXPECT_EQ(in.GetRequestID(), 7);
    EXPECT_EQ(in.GetEndFlag(), 0u);
    EXPECT_EQ(in.GetLength(), 70u);
    CBMLPackage body;
    ASSERT_EQ(in.GetPackage(1032, &body), 0);
    EXPECT_EQ(body.GetFieldAsInt(1003), 1);
    EXPECT_EQ(in.PutFieldAsInt(1003, 1), -1);  // received packages are read-only
}

TEST(APIPackage, AppendThatDoesNotFitChangesNoLength) {
    char buf[60];
    CAPIPackage pkg;
    ASSERT_EQ(pkg.Init(116, 1, 0, buf, sizeof buf), 0);
    EXPECT_EQ(pkg.PutFieldAsInt(1003, 1), -1);
    EXPECT_EQ(pkg.GetLength(), 50u);
    EXPECT_EQ(bml::Get32(buf + 46), 0u);
    EXPECT_EQ(pkg.PutFieldAsChar(1045, 'B'), 9);
    EXPECT_EQ(pkg.GetLength(), 59u);
}

TEST(APIPackage, ParsesHeadFieldsInAnyOrder) {
    Bytes pkg = Hex("03 F1 00 00 00 00 00 22 "
                    "03 EC 00 00 00 00 00 04 00 00 00 05 "
                    "03 EB 00 00 00 00 00 04 00 00 00 07 "
                    "03 F0 00 00 00 00 00 02 00 75 "
                    "03 F2 00 00 00 00 00 00");
    CAPIPackage in;
    ASSERT_EQ(in.Init(reinterpret_cast<char*>(pkg.data()), pkg.size()), 0);
    EXPECT_EQ(in.GetServiceNo(), 117);
    EXPECT_EQ(in.GetRequestID(), 7);
    EXPECT_EQ(in.GetEndFlag(), 5u);
}

TEST(APIPackage, MissingHeadOrBody) {
    Bytes noHead = Hex("03 F2 00 00 00 00 00 0C 03 EB 00 00 00 00 00 04 00 00 00 07");
    CAPIPackage in;
    ASSERT_EQ(in.Init(reinterpret_cast<char*>(noHead.data()), noHead.size()), 0);
    EXPECT_EQ(in.GetServiceNo(), 0);
    EXPECT_EQ(in.GetFieldAsInt(1003), 7);

    Bytes noBody = Hex(kHeartbeat);
    noBody.resize(42);
    noBody[17] = 3;
    ASSERT_EQ(in.Init(reinterpret_cast<char*>(noBody.data()), noBody.size()), 0);
    EXPECT_EQ(in.GetServiceNo(), 3);
    CBMLPackage child;
    EXPECT_EQ(in.GetPackage(1032, &child), -1);
    EXPECT_EQ(in.FindPos(1003), -1);

    ASSERT_EQ(in.Init(nullptr, 10), 0);
    EXPECT_EQ(in.GetServiceNo(), 0);
}

// The window and head of a parsed package, for comparing two parses.
struct Parsed {
    int serviceNo, requestID;
    unsigned int endFlag, wholeLength;
    long bodyAt;  // offset of the window in the bytes; -1 without a window
    unsigned int bodyLength, cursor, capacity;
    bool operator==(const Parsed& o) const {
        return serviceNo == o.serviceNo && requestID == o.requestID && endFlag == o.endFlag &&
               wholeLength == o.wholeLength && bodyAt == o.bodyAt && bodyLength == o.bodyLength &&
               cursor == o.cursor && capacity == o.capacity;
    }
};
std::ostream& operator<<(std::ostream& os, const Parsed& p) {
    return os << "service " << p.serviceNo << " request " << p.requestID << " end " << p.endFlag << " whole "
              << p.wholeLength << " body at " << p.bodyAt << " length " << p.bodyLength << " cursor " << p.cursor
              << " capacity " << p.capacity;
}
class OpenAPIPackage : public CAPIPackage {
public:
    Parsed Of(const unsigned char* bytes) {
        return {GetServiceNo(), GetRequestID(), GetEndFlag(), GetLength(),
                m_pData ? static_cast<long>(reinterpret_cast<unsigned char*>(m_pData) - bytes) : -1L, m_nLength,
                m_nCursor, m_nCapacity};
    }
};
// What a parse must give, found with the package's searches: the ApiHead
// field decoded by its descriptor wherever it is, the first ApiBody field as
// the window.
Parsed BySearch(Bytes& bytes) {
    char* data = reinterpret_cast<char*>(bytes.data());
    CBMLPackage whole;
    whole.Init(data, 0, static_cast<unsigned>(bytes.size()), nullptr);
    CDRAQFieldsApiHead head;
    whole.GetFields(&head, API_TAG_HEAD);
    CBMLPackage body;
    const bool hasBody = whole.GetPackage(API_TAG_BODY, &body) == 0;
    const stDRAQApiHead& h = *head.GetRecord();
    return {static_cast<unsigned short>(h.ServiceNo), h.RequestID, static_cast<unsigned int>(h.EndFlag),
            static_cast<unsigned>(bytes.size()), hasBody ? static_cast<long>(body.GetBuffer() - data) : -1L,
            hasBody ? body.GetLength() : 0u, 0u, 0u};
}

TEST(APIPackage, ReceivedLayoutsParseAsTheSearchesFindThem) {
    const std::string head = "03 F1 00 00 00 00 00 22 03 F0 00 00 00 00 00 02 00 7D "
                             "03 EB 00 00 00 00 00 04 00 00 00 07 03 EC 00 00 00 00 00 04 00 00 00 05 ";
    const std::string body = "03 F2 00 00 00 00 00 0C 03 EB 00 00 00 00 00 04 00 00 00 09";
    const struct {
        const char* name;
        std::string hex;
    } cases[] = {
        {"as built", head + body},
        {"empty body", head + "03 F2 00 00 00 00 00 00"},
        {"head fields reordered", "03 F1 00 00 00 00 00 22 03 EC 00 00 00 00 00 04 00 00 00 05 "
                                  "03 EB 00 00 00 00 00 04 00 00 00 07 03 F0 00 00 00 00 00 02 00 7D " + body},
        {"empty head", "03 F1 00 00 00 00 00 00 " + body},
        {"head with an extension", "03 F1 00 01 AA 00 00 00 22" + head.substr(23) + body},
        {"body with an extension", head + "03 F2 00 02 BB BB 00 00 00 0C" + body.substr(23)},
        {"body before head", body + " " + head},
        {"a field before the head", "03 EB 00 00 00 00 00 04 00 00 00 01 " + head + body},
        {"two bodies", head + body + " 03 F2 00 00 00 00 00 00"},
        {"body one byte past the end", head + "03 F2 00 00 00 00 00 0D" + body.substr(23)},
        {"head one byte past the end", "03 F1 00 00 FF FF FF FF" + head.substr(23) + body},
        {"head length past the body header", "03 F1 00 00 00 00 00 2C" + head.substr(23) + body},
        {"head without body", head.substr(0, head.size() - 1)},
        {"body header cut short", head + "03 F2 00 00 00 00 00"},
        {"sixteen bytes", "03 F1 00 00 00 00 00 00 03 F2 00 00 00 00 00 00"},
        {"fifteen bytes", "03 F1 00 00 00 00 00 00 03 F2 00 00 00 00 00"},
        {"nothing", ""},
    };
    for (const auto& c : cases) {
        Bytes bytes = Hex(c.hex);
        OpenAPIPackage in;
        ASSERT_EQ(in.Init(reinterpret_cast<char*>(bytes.data()), static_cast<unsigned>(bytes.size())), 0) << c.name;
        EXPECT_EQ(in.Of(bytes.data()), BySearch(bytes)) << c.name;
    }
    // The values, for the layout every sender writes.
    Bytes built = Hex(head + body);
    OpenAPIPackage in;
    in.Init(reinterpret_cast<char*>(built.data()), static_cast<unsigned>(built.size()));
    EXPECT_EQ(in.Of(built.data()), (Parsed{125, 7, 5u, 62u, 50, 12u, 0u, 0u}));
    EXPECT_EQ(in.GetFieldAsInt(1003), 9);
}

TEST(APIPackage, SetEndFlagRewritesExactlyFourBytes) {
    char buf[8188];
    CAPIPackage pkg;
    ASSERT_EQ(pkg.Init(118, 3, 0, buf, sizeof buf), 0);
    pkg.PutFieldAsString(1034, "abc");
    const Bytes before = Of(buf, pkg.GetLength());
    ASSERT_EQ(pkg.SetEndFlag(5), 0);
    const Bytes after = Of(buf, pkg.GetLength());
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        if (i == 41)
            EXPECT_EQ(after[i], 5) << i;
        else
            EXPECT_EQ(after[i], before[i]) << i;
    }
    CAPIPackage in;
    in.Init(buf, pkg.GetLength());
    EXPECT_EQ(in.GetEndFlag(), 5u);
    EXPECT_EQ(in.SetEndFlag(6), -1);  // only built packages are rewritten
}

TEST(APIPackage, TooSmallBufferIsRefusedWithoutWriting) {
    char storage[49 + 4];
    memset(storage, 0x5A, sizeof storage);
    CAPIPackage pkg;
    EXPECT_EQ(pkg.Init(1, 1, 0, storage, 49), -1);
    EXPECT_EQ(pkg.GetLength(), 0u);
    EXPECT_EQ(pkg.PutFieldAsInt(1003, 1), -1);
    for (size_t i = 0; i < sizeof storage; ++i) EXPECT_EQ(static_cast<unsigned char>(storage[i]), 0x5A) << i;
}

TEST(DRAQPackage, BuildsAndParsesHeadAndBody) {
    char buf[256];
    CDRAQPackage pkg;
    ASSERT_EQ(pkg.Init(9, buf, sizeof buf), 0);
    EXPECT_EQ(pkg.GetLength(), 40u);
    EXPECT_EQ(ToHex(Of(buf, 40)),
              "03 E8 00 00 00 00 00 18 03 EB 00 00 00 00 00 04 00 00 00 09 "
              "03 EC 00 00 00 00 00 04 00 00 00 00 03 E9 00 00 00 00 00 00");
    ASSERT_EQ(pkg.PutFieldAsShort(1026, 1), 10);
    EXPECT_EQ(pkg.GetLength(), 50u);
    EXPECT_EQ(bml::Get32(buf + 36), 10u);
    ASSERT_EQ(pkg.SetEndFlag(2), 0);
    EXPECT_EQ(bml::Get32(buf + 28), 2u);

    CDRAQPackage in;
    ASSERT_EQ(in.Init(buf, pkg.GetLength()), 0);
    EXPECT_EQ(in.GetRequestID(), 9);
    EXPECT_EQ(in.GetEndFlag(), 2u);
    EXPECT_EQ(in.GetFieldAsShort(1026), 1);
}

}  // namespace
