/*
 * Checks how fields and nested packages are appended to a fixed buffer and read back through a
 * moving cursor. Writing starts from a package initialised with a capacity and a length of 0;
 * reading starts from a second package over the same bytes, initialised with capacity 0 and the
 * written length. A field is an 8-byte header followed by its value, and the expected offsets and
 * lengths are sums of those two. Nested packages share the storage of their parent, so an append
 * in a child must also raise the lengths of its parents.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "bml/BMLRecordSet.h"
#include "bml/BMLWire.h"
#include "TestSupport.h"
#include "support/Slots.h"

using testing_support::Slot;

namespace {

Bytes Window(CBMLPackage& p) { return Of(p.GetBuffer(), p.GetLength()); }

// Two empty nested packages take 16 bytes, one 8-byte header each. The int adds 8 + 4 = 12 to b,
// and the same 12 has to reach a (8 + 12 = 20) and top (8 + 20 = 28). The value lengths in the
// bytes must agree with the objects: 0x14 for a and 0x0C for b.
TEST(BMLPackage, AppendInNestedPackageGrowsEveryEnclosingLength) {
    char buf[128];
    CBMLPackage top;
    top.Init(buf, sizeof buf, 0, nullptr);
    CBMLPackage a, b;
    ASSERT_EQ(top.PutPackage(1000, &a), 0);
    ASSERT_EQ(a.PutPackage(1001, &b), 0);
    EXPECT_EQ(top.GetLength(), 16u);
    ASSERT_EQ(b.PutFieldAsInt(1003, 1), 12);
    EXPECT_EQ(top.GetLength(), 28u);
    EXPECT_EQ(a.GetLength(), 20u);
    EXPECT_EQ(b.GetLength(), 12u);
    EXPECT_EQ(ToHex(Window(top)),
              "03 E8 00 00 00 00 00 14 03 E9 00 00 00 00 00 0C 03 EB 00 00 00 00 00 04 00 00 00 01");
}

TEST(BMLPackage, WindowOntoATopLevelPackageGrowsIt) {
    // The window's data is the parent's own: no value length sits in front.
    char storage[4 + 64];
    // The four bytes before the package are filled with 0x5A as a guard. A nested package keeps
    // its value length in the 4 bytes before its data, so growing this window the same way would
    // overwrite them.
    memset(storage, 0x5A, sizeof storage);
    char* buf = storage + 4;
    CBMLPackage top;
    top.Init(buf, 64, 0, nullptr);
    CBMLPackage window(&top);
    ASSERT_EQ(window.PutFieldAsShort(1008, 3), 10);
    EXPECT_EQ(top.GetLength(), 10u);
    EXPECT_EQ(ToHex(Of(storage, 4)), "5A 5A 5A 5A");
}

// Of the 20 bytes the first int takes 12, leaving 8. Another int needs 12 and a char 9, so both
// are refused, while an empty string needs just its 8-byte header and fills the buffer exactly.
// The length is compared after the refusals because a failed append may not count any part of a
// field.
TEST(BMLPackage, FailedAppendCountsNothingAndSmallerOnesStillFit) {
    char buf[20];
    CBMLPackage p;
    p.Init(buf, sizeof buf, 0, nullptr);
    ASSERT_EQ(p.PutFieldAsInt(1003, 1), 12);
    EXPECT_EQ(p.PutFieldAsInt(1004, 2), -1);
    EXPECT_EQ(p.GetLength(), 12u);
    CBMLPackage child;
    EXPECT_EQ(p.PutFieldAsChar(1045, 'B'), -1);
    EXPECT_EQ(p.PutFieldAsString(1034, ""), 8);
    EXPECT_EQ(p.PutPackage(1032, &child), -1);  // no room for a header
    EXPECT_EQ(p.GetLength(), 20u);
    EXPECT_EQ(p.PutBuffer("x", 1), -1);

    // A package that was never initialised has no storage: writes fail, the search finds nothing,
    // and a typed read gives 0 like an absent field.
    CBMLPackage none;
    EXPECT_EQ(none.PutFieldAsInt(1003, 1), -1);
    EXPECT_EQ(none.PutPackage(1032, &child), -1);
    EXPECT_EQ(none.PutPackage(1032), nullptr);
    EXPECT_EQ(none.FindPos(1003), -1);
    EXPECT_EQ(none.GetFieldAsInt(1003), 0);
}

// The char takes 9 of 15 bytes, and the 6 left cannot hold a nested header of 8. The child is left
// without a buffer, so it cannot write into the parent after the failure.
TEST(BMLPackage, PutPackageWithoutRoomLeavesLengthUnchanged) {
    char buf[15];
    CBMLPackage p;
    p.Init(buf, sizeof buf, 0, nullptr);
    ASSERT_EQ(p.PutFieldAsChar(1045, 'S'), 9);
    CBMLPackage child;
    EXPECT_EQ(p.PutPackage(1032, &child), -1);
    EXPECT_EQ(p.GetLength(), 9u);
    EXPECT_EQ(child.GetBuffer(), nullptr);
}

// Writes one field of each typed kind, plus an empty string at the end, and opens a reader over
// the result. The offsets beside the calls are running sums of the returned sizes, for example 12
// + 10 = 22 for the long. The tests use them as cursor positions, so a change to a field here
// shifts the expectations that follow it.
class Written : public ::testing::Test {
protected:
    void SetUp() override {
        p.Init(buf, sizeof buf, 0, nullptr);
        ASSERT_EQ(p.PutFieldAsInt(1003, 7), 12);      // offset 0
        ASSERT_EQ(p.PutFieldAsString(1034, "ab"), 10);  // offset 12
        ASSERT_EQ(p.PutFieldAsLong(1087, -5), 16);    // offset 22
        ASSERT_EQ(p.PutFieldAsDouble(1047, 2.5), 16);  // offset 38
        ASSERT_EQ(p.PutFieldAsChar(1045, 'S'), 9);     // offset 54
        ASSERT_EQ(p.PutFieldAsShort(1026, -3), 10);    // offset 63
        ASSERT_EQ(p.PutFieldAsFloat(7, 0.5f), 12);     // offset 73
        ASSERT_EQ(p.PutFieldAsString(1027, ""), 8);    // offset 85
        reader.Init(buf, 0, p.GetLength(), nullptr);
    }
    char buf[256];
    CBMLPackage p;
    CBMLPackage reader;
};

// A successful typed read moves the cursor just behind the value, so reading in write order finds
// the next field directly at the cursor. After seven reads it stands at 73 + 12 = 85, the start of
// the empty string.
TEST_F(Written, TypedAccessorsReadBackInWriteOrderAtTheCursor) {
    EXPECT_EQ(reader.GetFieldAsInt(1003), 7);
    EXPECT_EQ(reader.GetCursor(), 12u);
    EXPECT_EQ(reader.GetFieldAsString(1034), "ab");
    EXPECT_EQ(reader.GetCursor(), 22u);
    EXPECT_EQ(reader.GetFieldAsLong(1087), -5);
    EXPECT_EQ(reader.GetFieldAsDouble(1047), 2.5);
    EXPECT_EQ(reader.GetFieldAsChar(1045), 'S');
    EXPECT_EQ(reader.GetFieldAsShort(1026), -3);
    EXPECT_EQ(reader.GetFieldAsFloat(7), 0.5f);
    EXPECT_EQ(reader.GetCursor(), 85u);
    // An empty string leaves the cursor on its field.
    EXPECT_EQ(reader.GetFieldAsString(1027), "");
    EXPECT_EQ(reader.GetCursor(), 85u);
}

// A wrong size is treated like an absent field instead of being converted: "ab" is two bytes and
// gives no char. A caller therefore cannot tell a stored 0 from a missing or mistyped field by the
// result alone.
TEST_F(Written, AbsentOrMistypedFieldsGiveZero) {
    EXPECT_EQ(reader.GetFieldAsInt(999), 0);
    EXPECT_EQ(reader.GetFieldAsString(999), "");
    EXPECT_EQ(reader.GetFieldAsChar(1034), 0);  // a char must be one byte long
    EXPECT_EQ(reader.GetFieldAsLong(1003), 0);   // 4 bytes cannot make a long
}

// The search begins at the cursor, runs to the end and goes on from the start. From 54 the tag
// 1034 is found behind the cursor at 12, and from there 1047 is found at 38. The failed search for
// 999 must leave 38 in place, so that a missing optional field does not disturb the reads after
// it.
TEST_F(Written, FindPosScansCircularlyAndRestoresTheCursorWhenAbsent) {
    EXPECT_EQ(reader.FindPos(1045), 54);
    EXPECT_EQ(reader.GetCursor(), 54u);
    EXPECT_EQ(reader.FindPos(1034), 12);  // found after wrapping
    EXPECT_EQ(reader.FindPos(1047), 38);
    EXPECT_EQ(reader.FindPos(999), -1);
    EXPECT_EQ(reader.GetCursor(), 38u);
}

// The tag to look for comes from the field's rule, and the decoded value goes to the memory the
// field points at. The second read continues at 12 and ends at 12 + 8 + 2 = 22.
TEST_F(Written, GetFieldDecodesAtTheCursorAndMovesBehind) {
    int32_t v = 0;
    CBMLField f;
    f.m_pRule = RULE(RequestID);
    f.m_pData = &v;
    f.m_nCapacity = 4;
    ASSERT_EQ(reader.GetField(&f), 0);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(reader.GetCursor(), 12u);
    char text[16];
    CBMLField t;
    t.m_pRule = RULE(InvestorID);
    t.m_pData = text;
    t.m_nCapacity = sizeof text;
    ASSERT_EQ(reader.GetField(&t), 0);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(reader.GetCursor(), 22u);
}

// Opening a nested package does not step over it, unlike a typed read: the cursor stays at 12,
// where its header begins. The same package can thus be opened twice with the same result.
TEST(BMLPackage, GetPackageLeavesTheCursorOnTheField) {
    char buf[128];
    CBMLPackage p;
    p.Init(buf, sizeof buf, 0, nullptr);
    p.PutFieldAsInt(1003, 1);
    CBMLPackage nested;
    p.PutPackage(1032, &nested);
    nested.PutFieldAsInt(1002, 2);
    CBMLPackage reader;
    reader.Init(buf, 0, p.GetLength(), nullptr);
    CBMLPackage child;
    ASSERT_EQ(reader.GetPackage(1032, &child), 0);
    EXPECT_EQ(reader.GetCursor(), 12u);
    EXPECT_EQ(child.GetLength(), 12u);
    EXPECT_EQ(child.GetFieldAsInt(1002), 2);
    ASSERT_EQ(reader.GetPackage(1032, &child), 0);
    EXPECT_EQ(reader.GetCursor(), 12u);
    EXPECT_EQ(reader.GetPackage(1033, &child), -1);
    // A failed lookup clears the child, which still referred to package 1032 from the call before.
    // Keeping the old window would let a caller read the wrong package.
    EXPECT_EQ(child.GetBuffer(), nullptr);

    boost::shared_ptr<CBMLPackage> shared = reader.GetPackage(1032);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->GetFieldAsInt(1002), 2);
    // The shared form reports an absent package with a null pointer, so it must be tested before
    // use.
    EXPECT_FALSE(reader.GetPackage(1033));
}

// The child returned as a shared pointer is tied to its parent like one supplied by the caller.
// Its int raises the parent to 8 + 12 = 20 and the value length at offset 4 to 12.
TEST(BMLPackage, SharedChildGrowsItsParent) {
    char buf[64];
    CBMLPackage p;
    p.Init(buf, sizeof buf, 0, nullptr);
    boost::shared_ptr<CBMLPackage> child = p.PutPackage(1032);
    ASSERT_TRUE(child);
    child->PutFieldAsInt(1002, 3);
    EXPECT_EQ(p.GetLength(), 20u);
    EXPECT_EQ(bml::Get32(buf + 4), 12u);
}

// PutFields returns the size of the packed fields without the nested header: 13 for the
// five-character text and 12 for the int, 25 together. The package itself grows by 33. Reading
// needs the same tag, and 1033 fails because no such package was written.
TEST(BMLPackage, PutFieldsNestedAndGetFieldsBack) {
    char idIn[16] = "INV01";
    int32_t qtyIn = 42;
    FieldTable out;
    out.Add(RULE(InvestorID), idIn).Add(RULE(Qty), qtyIn);
    char buf[128];
    CBMLPackage p;
    p.Init(buf, sizeof buf, 0, nullptr);
    ASSERT_EQ(p.PutFields(&out, 1032), 8 + 5 + 8 + 4);
    EXPECT_EQ(p.GetLength(), 8u + 25u);

    char idOut[16] = "";
    int32_t qtyOut = 0;
    FieldTable in;
    in.Add(RULE(InvestorID), idOut).Add(RULE(Qty), qtyOut);
    CBMLPackage reader;
    reader.Init(buf, 0, p.GetLength(), nullptr);
    ASSERT_EQ(reader.GetFields(&in, 1032), 0);
    EXPECT_STREQ(idOut, "INV01");
    EXPECT_EQ(qtyOut, 42);
    EXPECT_EQ(reader.GetFields(&in, 1033), -1);
}

// Pins the position of each listed virtual method. Under the usual C++ ABIs a call goes through
// this position, so inserting or reordering virtual declarations breaks callers that were not
// rebuilt. The casts select one overload each, since the pointer and shared-pointer forms of the
// same name occupy different slots.
TEST(BMLPackage, VirtualSlotOrder) {
    using P = CBMLPackage;
    using SP = boost::shared_ptr<CBMLPackage>;
    using SR = boost::shared_ptr<CBMLRecordSet>;
    EXPECT_EQ(Slot(static_cast<int (P::*)(char*, unsigned, unsigned, P*)>(&P::Init)), 0);
    EXPECT_EQ(Slot(&P::Reset), 1);
    EXPECT_EQ(Slot(&P::Pack), 2);
    EXPECT_EQ(Slot(&P::UnPack), 3);
    EXPECT_EQ(Slot(&P::PutBuffer), 4);
    EXPECT_EQ(Slot(&P::PutFieldSet), 5);
    EXPECT_EQ(Slot(static_cast<int (P::*)(unsigned short, CBMLRecordSet*)>(&P::PutRecordSet)), 6);
    EXPECT_EQ(Slot(static_cast<int (P::*)(unsigned short, P*)>(&P::PutPackage)), 7);
    EXPECT_EQ(Slot(static_cast<SP (P::*)(unsigned short)>(&P::PutPackage)), 8);
    EXPECT_EQ(Slot(static_cast<SR (P::*)(unsigned short)>(&P::PutRecordSet)), 9);
    EXPECT_EQ(Slot(&P::GetFieldSet), 10);
    EXPECT_EQ(Slot(static_cast<int (P::*)(unsigned short, CBMLRecordSet*)>(&P::GetRecordSet)), 11);
    EXPECT_EQ(Slot(static_cast<int (P::*)(unsigned short, P*)>(&P::GetPackage)), 12);
    EXPECT_EQ(Slot(static_cast<SP (P::*)(unsigned short)>(&P::GetPackage)), 13);
    EXPECT_EQ(Slot(static_cast<SR (P::*)(unsigned short)>(&P::GetRecordSet)), 14);
    EXPECT_EQ(Slot(&P::LengthPlus), 15);
    EXPECT_EQ(Slot(&P::GetBuffer), 16);
    EXPECT_EQ(Slot(&P::GetLength), 17);
}

}  // namespace
