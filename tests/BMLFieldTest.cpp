#include <gtest/gtest.h>

#include "DRAQ/DRAQFieldDefine.h"
#include "TestSupport.h"

namespace {

Bytes PackOne(const stDRAQRule* rule, void* data, int capacity, unsigned room = 64) {
    CBMLField f;
    f.m_pRule = rule;
    f.m_pData = data;
    f.m_nCapacity = capacity;
    std::vector<char> out(room);
    const int n = f.Pack(out.data(), room);
    if (n < 0) return Bytes();
    return Of(out.data(), static_cast<size_t>(n));
}

TEST(BMLField, PacksNumbersBigEndian) {
    int32_t i = 1;
    EXPECT_EQ(ToHex(PackOne(RULE(RequestID), &i, 4)), "03 EB 00 00 00 00 00 04 00 00 00 01");
    double d = 1.0;
    EXPECT_EQ(ToHex(PackOne(RULE(Price), &d, 8)), "04 17 00 00 00 00 00 08 3F F0 00 00 00 00 00 00");
    int64_t l = 1;
    EXPECT_EQ(ToHex(PackOne(RULE(QtyTotal), &l, 8)), "04 3F 00 00 00 00 00 08 00 00 00 00 00 00 00 01");
    int16_t s = -2;
    EXPECT_EQ(ToHex(PackOne(RULE(RspNo), &s, 2)), "04 02 00 00 00 00 00 02 FF FE");
    const stDRAQRule f32 = {7, "F", 'F', 0, 0, ""};
    float f = 1.0f;
    EXPECT_EQ(ToHex(PackOne(&f32, &f, 4)), "00 07 00 00 00 00 00 04 3F 80 00 00");
}

TEST(BMLField, PacksTextsAndCharacters) {
    char id[31] = "AB";
    EXPECT_EQ(ToHex(PackOne(RULE(OrderID), id, sizeof id)), "04 20 00 00 00 00 00 02 41 42");
    char empty[31] = "";
    EXPECT_EQ(ToHex(PackOne(RULE(OrderID), empty, sizeof empty)), "04 20 00 00 00 00 00 00");
    char nul = 0;
    EXPECT_EQ(ToHex(PackOne(RULE(BSFlag), &nul, 1)), "04 15 00 00 00 00 00 01 00");
    // A text longer than the dictionary maximum is cut to it.
    char longInvestor[40];
    memset(longInvestor, 'x', sizeof longInvestor - 1);
    longInvestor[39] = 0;
    EXPECT_EQ(PackOne(RULE(InvestorID), longInvestor, sizeof longInvestor).size(), 8u + 15u);
    // A member without terminator is read no further than the member.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(ToHex(PackOne(RULE(InvestorID), unterminated, sizeof unterminated)),
              "04 0A 00 00 00 00 00 04 61 62 63 64");
}

TEST(BMLField, PacksByteValuesByLengthOrFixedWidth) {
    const stDRAQRule opaque = {9, "Raw", 'C', 3, DRAQ_KIND_OPAQUE, ""};
    char raw[3] = {1, 0, 2};
    unsigned len = 2;
    CBMLField f;
    f.m_pRule = &opaque;
    f.m_pData = raw;
    f.m_nCapacity = 3;
    f.m_pLength = &len;
    char out[32];
    ASSERT_EQ(f.Pack(out, sizeof out), 10);
    EXPECT_EQ(ToHex(Of(out, 10)), "00 09 00 00 00 00 00 02 01 00");
    f.m_nFlags = BML_FLAG_FIXED_LENGTH;
    ASSERT_EQ(f.Pack(out, sizeof out), 11);
    EXPECT_EQ(ToHex(Of(out, 11)), "00 09 00 00 00 00 00 03 01 00 02");
    // The raw-bytes flag makes a text entry's value bytes, NULs included.
    char text[16] = {'a', 0, 'b'};
    unsigned three = 3;
    CBMLField t;
    t.m_pRule = RULE(InvestorID);
    t.m_pData = text;
    t.m_nCapacity = sizeof text;
    t.m_pLength = &three;
    t.m_nFlags = BML_FLAG_RAW_BYTES;
    ASSERT_EQ(t.Pack(out, sizeof out), 11);
    EXPECT_EQ(ToHex(Of(out + 8, 3)), "61 00 62");
}

TEST(BMLField, PackFailsWithoutRoomOrWithUnknownType) {
    int32_t i = 1;
    CBMLField f;
    f.m_pRule = RULE(RequestID);
    f.m_pData = &i;
    f.m_nCapacity = 4;
    char out[16];
    EXPECT_EQ(f.Pack(out, 7), -1);
    EXPECT_EQ(f.Pack(out, 11), -1);
    EXPECT_EQ(f.Pack(out, 12), 12);
    const stDRAQRule odd = {1, "Odd", 'X', 0, 0, ""};
    f.m_pRule = &odd;
    EXPECT_EQ(f.Pack(out, sizeof out), -1);
    f.m_pRule = nullptr;
    EXPECT_EQ(f.Pack(out, sizeof out), -1);
}

TEST(BMLField, UnpackSkipsExtensionAndCutsLongText) {
    // Extension length 3: three bytes skipped before the value length.
    Bytes withExt = Hex("03 EB 00 03 AA BB CC 00 00 00 04 00 00 01 02");
    int32_t v = 0;
    CBMLField f;
    f.m_pRule = RULE(RequestID);
    f.m_pData = &v;
    f.m_nCapacity = 4;
    EXPECT_EQ(f.UnPack(reinterpret_cast<char*>(withExt.data()), withExt.size()), 15);
    EXPECT_EQ(v, 0x102);

    Bytes text = Hex("04 0A 00 00 00 00 00 28");
    for (int i = 0; i < 40; ++i) text.push_back(static_cast<unsigned char>('a' + i % 26));
    char id[16];
    memset(id, '#', sizeof id);
    CBMLField t;
    t.m_pRule = RULE(InvestorID);
    t.m_pData = id;
    t.m_nCapacity = sizeof id;
    EXPECT_EQ(t.UnPack(reinterpret_cast<char*>(text.data()), text.size()), 48);
    EXPECT_EQ(std::string(id), "abcdefghijklmno");
}

TEST(BMLField, UnpackRefusesEmptyValueAndShortInput) {
    Bytes empty = Hex("04 0A 00 00 00 00 00 00");
    char id[16] = "keep";
    CBMLField t;
    t.m_pRule = RULE(InvestorID);
    t.m_pData = id;
    t.m_nCapacity = sizeof id;
    EXPECT_EQ(t.UnPack(reinterpret_cast<char*>(empty.data()), empty.size()), -1);
    EXPECT_STREQ(id, "keep");
    Bytes shortText = Hex("04 0A 00 00 00 00 00 05 61 62");
    EXPECT_EQ(t.UnPack(reinterpret_cast<char*>(shortText.data()), shortText.size()), -1);
    Bytes shortInt = Hex("03 EB 00 00 00 00 00 04 00 00 01");
    int32_t v = 0;
    CBMLField i;
    i.m_pRule = RULE(RequestID);
    i.m_pData = &v;
    i.m_nCapacity = 4;
    EXPECT_EQ(i.UnPack(reinterpret_cast<char*>(shortInt.data()), shortInt.size()), -1);
    EXPECT_EQ(i.UnPack(reinterpret_cast<char*>(shortInt.data()), 7), -1);
}

TEST(BMLFields, RecordRoundTripInOnePass) {
    CDRAQFieldsApiHead out;
    out.GetRecord()->ServiceNo = 116;
    out.GetRecord()->RequestID = 7;
    out.GetRecord()->EndFlag = -1;
    char buf[64];
    ASSERT_EQ(out.Pack(buf, sizeof buf), 34);
    EXPECT_EQ(out.Pack(buf, 33), -1);
    CDRAQFieldsApiHead in;
    ASSERT_EQ(in.UnPack(buf, 34), 0);
    EXPECT_EQ(in.GetRecord()->ServiceNo, 116);
    EXPECT_EQ(in.GetRecord()->RequestID, 7);
    EXPECT_EQ(in.GetRecord()->EndFlag, -1);
    EXPECT_EQ(in.GetAddress(), static_cast<void*>(in.GetRecord()));
}

TEST(BMLFields, ReadsReversedAndKeepsAbsentMembers) {
    // EndFlag, RequestID, ServiceNo: the reverse of the entry order.
    Bytes reversed = Hex("03 EC 00 00 00 00 00 04 00 00 00 05  03 EB 00 00 00 00 00 04 00 00 00 07"
                         "  03 F0 00 00 00 00 00 02 00 74");
    CDRAQFieldsApiHead h;
    ASSERT_EQ(h.UnPack(reinterpret_cast<char*>(reversed.data()), reversed.size()), 0);
    EXPECT_EQ(h.GetRecord()->ServiceNo, 116);
    EXPECT_EQ(h.GetRecord()->RequestID, 7);
    EXPECT_EQ(h.GetRecord()->EndFlag, 5);

    // Reused descriptor, body without RequestID: that member keeps 7.
    Bytes missing = Hex("03 F0 00 00 00 00 00 02 00 75  03 EC 00 00 00 00 00 04 00 00 00 00");
    ASSERT_EQ(h.UnPack(reinterpret_cast<char*>(missing.data()), missing.size()), 0);
    EXPECT_EQ(h.GetRecord()->ServiceNo, 117);
    EXPECT_EQ(h.GetRecord()->RequestID, 7);
    EXPECT_EQ(h.GetRecord()->EndFlag, 0);

    // An empty body fails and changes nothing.
    EXPECT_EQ(h.UnPack(reinterpret_cast<char*>(missing.data()), 0), -1);
    EXPECT_EQ(h.GetRecord()->ServiceNo, 117);
}

TEST(BMLFields, EmptyTextAndCharacterInRecord) {
    char id[16] = "old";
    char flag = 'B';
    FieldTable t;
    t.Add(RULE(InvestorID), id).Add(RULE(BSFlag), flag);
    Bytes body = Hex("04 0A 00 00 00 00 00 00  04 15 00 00 00 00 00 00");
    ASSERT_EQ(t.UnPack(reinterpret_cast<char*>(body.data()), body.size()), 0);
    EXPECT_STREQ(id, "");
    EXPECT_EQ(flag, 'B');
    // A character value longer than one byte gives its first byte.
    Bytes longChar = Hex("04 0A 00 00 00 00 00 01 41  04 15 00 00 00 00 00 03 53 54 55");
    ASSERT_EQ(t.UnPack(reinterpret_cast<char*>(longChar.data()), longChar.size()), 0);
    EXPECT_STREQ(id, "A");
    EXPECT_EQ(flag, 'S');
}

TEST(BMLFields, NumberReadByWidthWhateverItsLengthSays) {
    // RequestID declares 8 bytes; the cursor moves on after 4, where EndFlag
    // begins. A search from the start would step over it.
    Bytes body = Hex("03 EB 00 00 00 00 00 08 00 00 00 07  03 EC 00 00 00 00 00 04 00 00 00 09");
    CDRAQFieldsHead h;
    ASSERT_EQ(h.UnPack(reinterpret_cast<char*>(body.data()), body.size()), 0);
    EXPECT_EQ(h.GetRecord()->RequestID, 7);
    EXPECT_EQ(h.GetRecord()->EndFlag, 9);
    CBMLField f;
    int32_t v = 0;
    f.m_pRule = RULE(RequestID);
    f.m_pData = &v;
    f.m_nCapacity = 4;
    EXPECT_EQ(f.UnPack(reinterpret_cast<char*>(body.data()), body.size()), 12);
}

TEST(BMLField, CapacityNotGivenPacksByTheDictionary) {
    // Data and rule set, capacity left 0: bounded by the rule, never emptied.
    char text[40] = "AB";
    char longText[40];
    memset(longText, 'x', sizeof longText);  // no terminator within the rule's maximum
    char flag = 'B';
    int32_t i = 1;
    double d = 1.0;
    struct Case {
        const stDRAQRule* rule;
        void* data;
        const char* hex;
    } cases[] = {
        {RULE(OrderID), text, "04 20 00 00 00 00 00 02 41 42"},
        {RULE(BSFlag), &flag, "04 15 00 00 00 00 00 01 42"},
        {RULE(RequestID), &i, "03 EB 00 00 00 00 00 04 00 00 00 01"},
        {RULE(Price), &d, "04 17 00 00 00 00 00 08 3F F0 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToHex(PackOne(c.rule, c.data, 0)), c.hex) << c.rule->name;
    // A text without terminator is cut at the rule's maximum length (15).
    EXPECT_EQ(PackOne(RULE(InvestorID), longText, 0).size(), 8u + 15u);
    // Bytes without capacity may not exceed the rule's maximum length.
    const stDRAQRule opaque = {9, "Raw", 'C', 3, DRAQ_KIND_OPAQUE, ""};
    char raw[8] = {1, 2, 3, 4};
    unsigned len = 3;
    CBMLField f;
    f.m_pRule = &opaque;
    f.m_pData = raw;
    f.m_pLength = &len;
    char out[32];
    EXPECT_EQ(f.Pack(out, sizeof out), 11);
    len = 4;
    EXPECT_EQ(f.Pack(out, sizeof out), -1);
    // A negative capacity is refused, not packed as empty.
    EXPECT_TRUE(PackOne(RULE(OrderID), text, -1).empty());
    // Reading back without capacity uses the same bounds.
    Bytes in = Hex("04 20 00 00 00 00 00 02 41 42");
    char back[40];
    memset(back, '#', sizeof back);
    CBMLField r;
    r.m_pRule = RULE(OrderID);
    r.m_pData = back;
    EXPECT_EQ(r.UnPack(reinterpret_cast<char*>(in.data()), in.size()), 10);
    EXPECT_STREQ(back, "AB");
}

TEST(BMLFields, NumberShorterThanItsWidthIsAbsent) {
    // Each case: a short Price (8 wide) or RequestID (4 wide), then EndFlag.
    // The short number keeps its previous value and the field after it is
    // read from its own header.
    struct Case {
        const char* hex;
        int32_t requestID;
        double price;
    } cases[] = {
        {"04 17 00 00 00 00 00 00  03 EC 00 00 00 00 00 04 00 00 00 09", 5, 2.5},
        {"04 17 00 00 00 00 00 07 3F F0 00 00 00 00 00  03 EC 00 00 00 00 00 04 00 00 00 09", 5, 2.5},
        {"03 EB 00 00 00 00 00 03 00 00 07  03 EC 00 00 00 00 00 04 00 00 00 09", 5, 2.5},
        {"03 EB 00 00 00 00 00 00  03 EC 00 00 00 00 00 04 00 00 00 09", 5, 2.5},
        // A longer number is read from its first bytes.
        {"03 EB 00 00 00 00 00 05 00 00 00 07 FF  03 EC 00 00 00 00 00 04 00 00 00 09", 7, 2.5},
    };
    for (const Case& c : cases) {
        int32_t requestID = 5;
        double price = 2.5;
        int32_t endFlag = 0;
        FieldTable t;
        t.Add(RULE(Price), price).Add(RULE(RequestID), requestID).Add(RULE(EndFlag), endFlag);
        Bytes body = Hex(c.hex);
        ASSERT_EQ(t.UnPack(reinterpret_cast<char*>(body.data()), body.size()), 0) << c.hex;
        EXPECT_EQ(requestID, c.requestID) << c.hex;
        EXPECT_EQ(price, c.price) << c.hex;
        EXPECT_EQ(endFlag, 9) << c.hex;
    }
    // A short value that runs past the body is malformed.
    Bytes past = Hex("03 EB 00 00 00 00 00 03 00 00");
    int32_t v = 5;
    FieldTable t;
    t.Add(RULE(RequestID), v);
    EXPECT_EQ(t.UnPack(reinterpret_cast<char*>(past.data()), past.size()), -1);
    // One field alone: a short number has no value to give.
    Bytes shortOne = Hex("03 EB 00 00 00 00 00 03 00 00 07  03 EC 00 00");
    CBMLField f;
    f.m_pRule = RULE(RequestID);
    f.m_pData = &v;
    f.m_nCapacity = 4;
    EXPECT_EQ(f.UnPack(reinterpret_cast<char*>(shortOne.data()), shortOne.size()), -1);
    EXPECT_EQ(v, 5);
}

TEST(BMLFields, DuplicateTagsDecodeInOrderAndFallBackWhenFirstIsMissing) {
    // SysMode ('C') and SessionID ('L') share tag 1638.
    char sysMode = 0;
    int64_t session = 0;
    FieldTable t;
    t.Add(RULE(SysMode), sysMode).Add(RULE(SessionID), session);
    Bytes both = Hex("06 66 00 00 00 00 00 01 4D  06 66 00 00 00 00 00 08 00 00 00 01 00 00 00 02");
    ASSERT_EQ(t.UnPack(reinterpret_cast<char*>(both.data()), both.size()), 0);
    EXPECT_EQ(sysMode, 'M');
    EXPECT_EQ(session, 0x100000002LL);
    // Without SysMode the first entry takes SessionID's value by its own type.
    sysMode = 0;
    session = 0;
    Bytes second = Hex("06 66 00 00 00 00 00 08 11 00 00 01 00 00 00 02");
    ASSERT_EQ(t.UnPack(reinterpret_cast<char*>(second.data()), second.size()), 0);
    EXPECT_EQ(sysMode, 0x11);
    EXPECT_EQ(session, 0x1100000100000002LL);
}

TEST(BMLFields, FindPos) {
    Bytes body = Hex("03 EB 00 00 00 00 00 04 00 00 00 07  03 EC 00 00 00 00 00 04 00 00 00 09");
    const char* b = reinterpret_cast<char*>(body.data());
    EXPECT_EQ(CBMLFields::FindPos(b, body.size(), 1003), 0);
    EXPECT_EQ(CBMLFields::FindPos(b, body.size(), 1004), 12);
    EXPECT_EQ(CBMLFields::FindPos(b, body.size(), 1005), -1);
    EXPECT_EQ(CBMLFields::FindPos(b, 20, 1004), 12);  // a header alone is enough
    EXPECT_EQ(CBMLFields::FindPos(b, 19, 1004), -1);
}

}  // namespace
