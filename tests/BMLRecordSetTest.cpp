/*
 * Checks lists of records inside a package, from building them to walking through them again. A
 * set collects the fields of one record, and Insert commits that record behind a 4-byte length and
 * grows the enclosing packages. Fetch steps through the committed records and loads one at a time,
 * returning 1 for a record and 0 at the end. Building and fetching exclude each other: a set that
 * is being read refuses Insert.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "DRAQ/DRAQFieldDefine.h"
#include "bml/BMLRecordSet.h"
#include "bml/BMLWire.h"
#include "TestSupport.h"

namespace {

// The field is first gathered in the set, so the message holds just the 8-byte list header until
// Insert. Committing adds the prefix and the field, 4 + 12 = 16, which is the 0x10 in the header;
// the prefix 0x0C counts the record without itself.
TEST(BMLRecordSet, OneRecordOnTheWire) {
    char buf[64];
    CBMLPackage p;
    p.Init(buf, sizeof buf, 0, nullptr);
    CBMLRecordSet set;
    ASSERT_EQ(p.PutRecordSet(1014, &set), 0);
    ASSERT_EQ(set.PutFieldAsInt(1002, 1), 12);
    EXPECT_EQ(p.GetLength(), 8u);  // the record is not part of the message yet
    ASSERT_EQ(set.Insert(), 0);
    EXPECT_EQ(ToHex(Of(buf, p.GetLength())),
              "03 F6 00 00 00 00 00 10 00 00 00 0C 03 EA 00 00 00 00 00 04 00 00 00 01");
}

// Records of three different lengths through a head descriptor and a text table.
class ThreeRecords : public ::testing::Test {
protected:
    // The table refers to id and qty themselves, so each Insert packs whatever they hold at that
    // moment. The int written after the loop lands behind the list, which shows that the committed
    // records have moved the end of the package.
    void SetUp() override {
        table.Add(RULE(InvestorID), id).Add(RULE(Qty), qty);
        p.Init(buf, sizeof buf, 0, nullptr);
        ASSERT_EQ(p.PutFieldAsInt(1003, 9), 12);
        ASSERT_EQ(p.PutRecordSet(1014, &set), 0);
        const char* ids[] = {"A", "BCDEFG", ""};
        for (int i = 0; i < 3; ++i) {
            strcpy(id, ids[i]);
            qty = 10 * (i + 1);
            ASSERT_EQ(set.Insert(&table), 0);
        }
        ASSERT_EQ(p.PutFieldAsInt(1004, 1), 12);
    }
    char buf[512];
    char id[16];
    int32_t qty;
    FieldTable table;
    CBMLPackage p;
    CBMLRecordSet set;
};

TEST_F(ThreeRecords, ReadBackInOrder) {
    // Records: 4 + (8+1) + 12 = 25, 4 + (8+6) + 12 = 30, 4 + 8 + 12 = 24.
    EXPECT_EQ(bml::Get32(buf + 12 + 4), 79u);
    // The first int takes 12 bytes, the list header 8, the three records 79 and the last int 12,
    // 111 in total.
    EXPECT_EQ(p.GetLength(), 12u + 8u + 79u + 12u);

    CBMLPackage reader;
    reader.Init(buf, 0, p.GetLength(), nullptr);
    CBMLRecordSet in;
    ASSERT_EQ(reader.GetRecordSet(1014, &in), 0);
    EXPECT_EQ(in.GetCount(), 3);
    EXPECT_EQ(in.GetLength(), 79u);
    EXPECT_EQ(in.Insert(), -1);  // opened for reading
    char gotId[16];
    int32_t gotQty;
    FieldTable out;
    out.Add(RULE(InvestorID), gotId).Add(RULE(Qty), gotQty);
    const char* want[] = {"A", "BCDEFG", ""};
    // The same two variables receive each record. The third one has an empty text, so Fetch has to
    // replace the "BCDEFG" left by the second instead of keeping it.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(in.HasNext());
        ASSERT_EQ(in.Fetch(&out), 1);
        EXPECT_STREQ(gotId, want[i]);
        EXPECT_EQ(gotQty, 10 * (i + 1));
    }
    EXPECT_FALSE(in.HasNext());
    EXPECT_EQ(in.Fetch(&out), 0);
    // Walking the set does not get in the way of its package: the field behind the list is still
    // found.
    EXPECT_EQ(reader.GetFieldAsInt(1004), 1);
}

// The loop relies on Fetch giving 0 after the last record. It also shows that records can be
// stepped through without a field table.
TEST_F(ThreeRecords, SharedSetReadsTheSame) {
    CBMLPackage reader;
    reader.Init(buf, 0, p.GetLength(), nullptr);
    boost::shared_ptr<CBMLRecordSet> in = reader.GetRecordSet(1014);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->GetCount(), 3);
    int fetched = 0;
    while (in->Fetch()) ++fetched;
    EXPECT_EQ(fetched, 3);
    // An absent list gives an empty set and not a null pointer, unlike the shared GetPackage.
    // Callers can go straight to Fetch, but must not take a non-null result as proof that the list
    // was sent.
    boost::shared_ptr<CBMLRecordSet> absent = reader.GetRecordSet(1016);
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->GetCount(), 0);
    EXPECT_EQ(absent->Fetch(), 0);
}

// A list that is present with a value length of 0 opens successfully and simply has no records, so
// success alone does not promise a first record.
TEST(BMLRecordSet, EmptyListFetchesNothing) {
    Bytes list = Hex("03 F6 00 00 00 00 00 00");
    CBMLPackage reader;
    reader.Init(reinterpret_cast<char*>(list.data()), 0, list.size(), nullptr);
    CBMLRecordSet set;
    ASSERT_EQ(reader.GetRecordSet(1014, &set), 0);
    EXPECT_EQ(set.GetCount(), 0);
    EXPECT_FALSE(set.HasNext());
    EXPECT_EQ(set.Fetch(), 0);
}

TEST(BMLRecordSet, IncompleteRecordsAreNotCounted) {
    // Two complete records (lengths 0 and 2), then a prefix claiming 9 bytes.
    Bytes list = Hex("03 F6 00 00 00 00 00 10 00 00 00 00 00 00 00 02 AA BB 00 00 00 09 CC CC");
    // The list value is 16 bytes: 4 for the empty record, 4 + 2 for the next, and 6 left over. The
    // last prefix asks for 9 bytes where 2 remain, so the count stops at 2. A record of length 0
    // is complete and does count.
    CBMLPackage reader;
    reader.Init(reinterpret_cast<char*>(list.data()), 0, list.size(), nullptr);
    CBMLRecordSet set;
    ASSERT_EQ(reader.GetRecordSet(1014, &set), 0);
    EXPECT_EQ(set.GetCount(), 2);
    EXPECT_EQ(set.Fetch(), 1);
    // GetLength still covers the whole list value after a Fetch, including the trailing bytes that
    // form no record.
    EXPECT_EQ(set.GetLength(), 16u);
    EXPECT_TRUE(set.HasNext());
    EXPECT_EQ(set.Fetch(), 1);
    // The bytes left do not form a record: the second record is the last.
    EXPECT_FALSE(set.HasNext());
    EXPECT_EQ(set.Fetch(), 0);
    // Fewer than 4 bytes behind the last record are no record either.
    Bytes stub = Hex("03 F6 00 00 00 00 00 07 00 00 00 01 AA 00 00");
    // The same set is opened again on another list, which must discard its old position. Here one
    // record uses 4 + 1 of the 7 bytes, and the 2 left cannot even hold a prefix.
    reader.Init(reinterpret_cast<char*>(stub.data()), 0, stub.size(), nullptr);
    ASSERT_EQ(reader.GetRecordSet(1014, &set), 0);
    EXPECT_EQ(set.Fetch(), 1);
    EXPECT_FALSE(set.HasNext());
}

// The buffer has room for the list header of 8, one record of 4 + 12 = 16, and 10 spare bytes. A
// second record needs 16 again and is refused. The bytes are compared as well as the count,
// because a partly written record must not show in the list or its lengths.
TEST(BMLRecordSet, RecordThatDoesNotFitLeavesCommittedOnesIntact) {
    char buf[8 + 16 + 10];
    CBMLPackage p;
    p.Init(buf, sizeof buf, 0, nullptr);
    CBMLRecordSet set;
    ASSERT_EQ(p.PutRecordSet(1014, &set), 0);
    int32_t flow = 1;
    FieldTable t;
    t.Add(RULE(FlowID), flow);
    ASSERT_EQ(set.Insert(&t), 0);
    const Bytes before = Of(buf, p.GetLength());
    flow = 2;
    EXPECT_EQ(set.Insert(&t), -1);
    EXPECT_EQ(Of(buf, p.GetLength()), before);
    EXPECT_EQ(set.GetCount(), 1);
    // An empty record still fits: it adds a prefix of 0.
    EXPECT_EQ(set.Insert(), 0);
    EXPECT_EQ(set.GetCount(), 2);
    // The empty record takes 4 of the 10 spare bytes, leaving 6. Nothing of the refused record may
    // remain pending, or this Insert would commit it.
    EXPECT_EQ(p.GetLength(), sizeof(buf) - 6);
}

// A set can also be laid over an existing package. Over a top-level one there is no list header,
// so Insert must grow the package without storing a length in front of it; the 0x5A bytes would
// show such a write.
TEST(BMLRecordSet, SetOverATopLevelPackageWritesNothingInFrontOfIt) {
    char storage[4 + 64];
    memset(storage, 0x5A, sizeof storage);
    CBMLPackage top;
    top.Init(storage + 4, 64, 0, nullptr);
    CBMLRecordSet set(top);
    ASSERT_EQ(set.PutFieldAsInt(1002, 1), 12);
    ASSERT_EQ(set.Insert(), 0);
    EXPECT_EQ(top.GetLength(), 16u);
    EXPECT_EQ(ToHex(Of(storage, 4)), "5A 5A 5A 5A");

    boost::shared_ptr<CBMLPackage> shared = top.PutPackage(1014);
    ASSERT_TRUE(shared);
    CBMLRecordSet owned(shared);
    ASSERT_EQ(owned.PutFieldAsInt(1002, 2), 12);
    ASSERT_EQ(owned.Insert(), 0);
    shared.reset();  // the set keeps the nested package alive
    // The top package holds the first record of 16 bytes, then the nested header of 8 and its
    // record of 16. The nested header starts at offset 16, so its value length is read at 16 + 4.
    EXPECT_EQ(top.GetLength(), 16u + 8u + 16u);
    EXPECT_EQ(bml::Get32(storage + 4 + 16 + 4), 16u);
}

// Fetch turns a set that was being built into one that is being read. An Insert afterwards must
// fail and leave the message at its old length.
TEST(BMLRecordSet, FetchedSetRefusesInsert) {
    char buf[64];
    CBMLPackage p;
    p.Init(buf, sizeof buf, 0, nullptr);
    CBMLRecordSet set;
    ASSERT_EQ(p.PutRecordSet(1014, &set), 0);
    set.PutFieldAsInt(1002, 1);
    ASSERT_EQ(set.Insert(), 0);
    ASSERT_EQ(set.Fetch(), 1);
    const unsigned length = p.GetLength();
    EXPECT_EQ(set.Insert(), -1);
    EXPECT_EQ(p.GetLength(), length);
}

// One Insert has to update two stored lengths. The head packs two 4-byte numbers as 24 bytes,
// giving a list value of 4 + 24 = 28, found at offset 12 because the list header starts at 8. The
// body adds the list header and holds 36, and the outer package adds one more header and holds 44.
TEST(BMLRecordSet, InsideAnApiBodyTheBodyLengthFollows) {
    char buf[128];
    CBMLPackage p;
    p.Init(buf, sizeof buf, 0, nullptr);
    CBMLPackage body;
    p.PutPackage(1010, &body);
    boost::shared_ptr<CBMLRecordSet> set = body.PutRecordSet(1016);
    ASSERT_TRUE(set);
    CDRAQFieldsHead head;
    head.GetRecord()->RequestID = 3;
    ASSERT_EQ(set->Insert(&head), 0);
    EXPECT_EQ(bml::Get32(buf + 4), 8u + 4u + 24u);
    EXPECT_EQ(bml::Get32(buf + 12), 4u + 24u);
    EXPECT_EQ(p.GetLength(), 8u + 8u + 4u + 24u);
}

}  // namespace
