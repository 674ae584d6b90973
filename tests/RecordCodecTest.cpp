// The straight-line record codec against the descriptors, record by record:
// the same bytes out, and from any body (well-formed, reordered, truncated
// or corrupted) the same result and the same record.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "DRAQ/DRAQRecordCodec.h"
#include "TestSupport.h"

namespace {

// A small deterministic generator, so that a failure can be replayed.
struct Random {
    uint32_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

template <class Record>
void Fill(Record& record, int pattern, Random& random) {
    unsigned char* p = reinterpret_cast<unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i)
        p[i] = static_cast<unsigned char>(pattern >= 0 ? pattern : random.Next());
}

template <class Fields>
std::vector<char> EncodeByDescriptor(const typename Fields::Record& record, unsigned int room, int& result) {
    Fields fields;
    *fields.GetRecord() = record;
    std::vector<char> out(room + 1, '\x5a');
    result = fields.Pack(out.data(), room);
    return out;
}

template <class Record>
std::vector<char> EncodeStraight(const Record& record, unsigned int room, int& result) {
    std::vector<char> out(room + 1, '\x5a');
    result = DRAQEncode(record, out.data(), room);
    return out;
}

// Decodes body both ways over the same starting record; both must agree.
template <class Fields>
void ExpectSameDecode(const std::vector<char>& body, const typename Fields::Record& start, const char* what) {
    Fields fields;
    *fields.GetRecord() = start;
    const int byDescriptor = fields.UnPack(body.data(), static_cast<unsigned int>(body.size()));
    typename Fields::Record straight = start;
    const int byCodec = DRAQDecode(straight, body.data(), static_cast<unsigned int>(body.size()));
    ASSERT_EQ(byCodec, byDescriptor) << what;
    ASSERT_EQ(memcmp(&straight, fields.GetRecord(), sizeof straight), 0) << what;
}

template <class Fields>
void CheckRecord(const char* name) {
    SCOPED_TRACE(name);
    typedef typename Fields::Record Record;
    Random random{0x9e3779b9u};
    for (int pattern : {0x00, 0x31, 0xFF, -1}) {
        Record record;
        Fill(record, pattern, random);
        int full = 0;
        const std::vector<char> expected = EncodeByDescriptor<Fields>(record, 65536, full);
        ASSERT_GT(full, 0);
        int got = 0;
        const std::vector<char> bytes = EncodeStraight(record, 65536, got);
        ASSERT_EQ(got, full);
        ASSERT_EQ(memcmp(bytes.data(), expected.data(), static_cast<std::size_t>(full)), 0);
        // Every smaller room: the same result, nothing written past the room.
        for (unsigned int room = 0; room < static_cast<unsigned int>(full); ++room) {
            int a = 0, b = 0;
            EncodeByDescriptor<Fields>(record, room, a);
            const std::vector<char> cut = EncodeStraight(record, room, b);
            ASSERT_EQ(b, a) << "room " << room;
            ASSERT_EQ(cut[room], '\x5a') << "room " << room;
        }

        std::vector<char> body(expected.begin(), expected.begin() + full);
        Record start;
        Fill(start, 0x77, random);
        ExpectSameDecode<Fields>(body, start, "as written");
        for (std::size_t length = 0; length < body.size(); ++length)
            ExpectSameDecode<Fields>(std::vector<char>(body.begin(), body.begin() + static_cast<long>(length)), start,
                                     "truncated");
        // Fields in reverse order.
        std::vector<std::pair<std::size_t, std::size_t>> spans;
        for (std::size_t at = 0; at + 8 <= body.size();) {
            const std::size_t size = 8 + bml::Get32(body.data() + at + 4);
            spans.emplace_back(at, size);
            at += size;
        }
        std::vector<char> reversed;
        for (auto it = spans.rbegin(); it != spans.rend(); ++it)
            reversed.insert(reversed.end(), body.begin() + static_cast<long>(it->first),
                            body.begin() + static_cast<long>(it->first + it->second));
        ExpectSameDecode<Fields>(reversed, start, "reversed");
        // Each field in turn reshaped the ways a peer may write it: with an
        // extension, with a longer value, with an empty value.
        for (const auto& span : spans) {
            const auto at = static_cast<long>(span.first);
            const uint32_t n = bml::Get32(body.data() + span.first + 4);
            std::vector<char> extended(body.begin(), body.begin() + at);
            extended.insert(extended.end(), body.begin() + at, body.begin() + at + 2);
            extended.insert(extended.end(), {'\0', '\2', '\x7f', '\x7f'});
            extended.insert(extended.end(), body.begin() + at + 4, body.end());
            ExpectSameDecode<Fields>(extended, start, "with an extension");

            std::vector<char> longer = body;
            bml::Put32(longer.data() + span.first + 4, n + 3);
            longer.insert(longer.begin() + at + static_cast<long>(span.second), {'9', '9', '9'});
            ExpectSameDecode<Fields>(longer, start, "longer value");

            std::vector<char> empty = body;
            bml::Put32(empty.data() + span.first + 4, 0);
            empty.erase(empty.begin() + at + 8, empty.begin() + at + static_cast<long>(span.second));
            ExpectSameDecode<Fields>(empty, start, "empty value");
        }
        // Corrupted bytes, one to four at a time.
        for (int round = 0; round < 300 && !body.empty(); ++round) {
            std::vector<char> corrupt = body;
            const int hits = 1 + static_cast<int>(random.Next() % 4);
            for (int h = 0; h < hits; ++h)
                corrupt[random.Next() % corrupt.size()] = static_cast<char>(random.Next());
            ExpectSameDecode<Fields>(corrupt, start, "corrupted");
        }
    }
}

TEST(RecordCodec, EveryRecordMatchesItsDescriptor) {
    int records = 0;
#define DRAQ_MEMBER(name)
#define DRAQ_SHARED_RECORD(rec, members) \
    CheckRecord<CDRAQFields##rec>(#rec); \
    ++records;
#define DRAQ_SHARED_ALIAS(name, layout)
#include "DRAQ/DRAQRecords.def"
#undef DRAQ_MEMBER
#undef DRAQ_SHARED_RECORD
#undef DRAQ_SHARED_ALIAS
    EXPECT_GT(records, 40);
}

// Every text member of a record as `length` bytes of `fill` and a NUL, the
// member's bytes behind the NUL left as they were; longer than the member
// holds, the whole member is filled and has no NUL.
template <class Field>
void SetText(typename Field::type& member, std::size_t length, unsigned char fill) {
    if (Field::letter != 'C' || (Field::kind & DRAQ_KIND_BYTES) || Field::maxlen == 0) return;
    unsigned char* p = reinterpret_cast<unsigned char*>(&member);
    if (length >= sizeof member) {
        memset(p, fill, sizeof member);
        return;
    }
    memset(p, fill, length);
    p[length] = 0;
}
#define DRAQ_MEMBER(name) SetText<draq_field::name>(record.name, length, fill);
#define DRAQ_SHARED_RECORD(rec, members) \
    void SetTexts(stDRAQ##rec& record, std::size_t length, unsigned char fill) { members }
#define DRAQ_SHARED_ALIAS(name, layout)
#include "DRAQ/DRAQRecords.def"
#undef DRAQ_MEMBER
#undef DRAQ_SHARED_RECORD
#undef DRAQ_SHARED_ALIAS

// Texts of every length up to past their maximum, of bytes that look like a
// NUL to a careless word-at-a-time scan (0x01, 0x80, 0x81, 0xFF), encode to
// the descriptor's bytes, with room to spare and with exactly enough room.
template <class Fields>
void CheckTexts(const char* name) {
    SCOPED_TRACE(name);
    typedef typename Fields::Record Record;
    for (unsigned char fill : {0x01, 0x80, 0x81, 0xFF, 0x61}) {
        for (std::size_t length = 0; length <= 41; ++length) {
            Record record;
            memset(&record, 0x5a, sizeof record);
            SetTexts(record, length, fill);
            int full = 0;
            const std::vector<char> expected = EncodeByDescriptor<Fields>(record, 65536, full);
            ASSERT_GT(full, 0);
            for (unsigned int room : {65536u, static_cast<unsigned int>(full)}) {
                int got = 0;
                const std::vector<char> bytes = EncodeStraight(record, room, got);
                ASSERT_EQ(got, full) << "length " << length << ", fill " << int(fill) << ", room " << room;
                ASSERT_EQ(memcmp(bytes.data(), expected.data(), static_cast<std::size_t>(full)), 0)
                    << "length " << length << ", fill " << int(fill) << ", room " << room;
            }
        }
    }
}

TEST(RecordCodec, TextsOfEveryLengthMatchTheDescriptor) {
#define DRAQ_MEMBER(name)
#define DRAQ_SHARED_RECORD(rec, members) CheckTexts<CDRAQFields##rec>(#rec);
#define DRAQ_SHARED_ALIAS(name, layout)
#include "DRAQ/DRAQRecords.def"
#undef DRAQ_MEMBER
#undef DRAQ_SHARED_RECORD
#undef DRAQ_SHARED_ALIAS
}

TEST(RecordCodec, PackageHelpersMatchTheDescriptorOperations) {
    // A record as a nested package and as a list of records, both ways.
    stDRAQOrder order;
    memset(&order, 0, sizeof order);
    strcpy(order.InstrumentID, "cu2601");
    order.Qty = 7;
    order.Price = 68000.5;
    char a[4096], b[4096];
    CBMLPackage byDescriptor, straight;
    byDescriptor.Init(a, sizeof a, 0, nullptr);
    straight.Init(b, sizeof b, 0, nullptr);
    CDRAQFieldsOrder fields;
    *fields.GetRecord() = order;
    ASSERT_EQ(DRAQPutRecord(straight, draq_field::Order::tag, order), byDescriptor.PutFields(&fields, draq_field::Order::tag));
    CBMLRecordSet setA, setB;
    byDescriptor.PutRecordSet(draq_field::OrderList::tag, &setA);
    straight.PutRecordSet(draq_field::OrderList::tag, &setB);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(setA.Insert(&fields), 0);
        ASSERT_EQ(DRAQInsertRecord(setB, order), 0);
    }
    ASSERT_EQ(straight.GetLength(), byDescriptor.GetLength());
    ASSERT_EQ(memcmp(a, b, byDescriptor.GetLength()), 0);

    CBMLPackage reader;
    reader.Init(b, 0, straight.GetLength(), nullptr);
    stDRAQOrder back;
    memset(&back, 0, sizeof back);
    ASSERT_EQ(DRAQGetRecord(reader, draq_field::Order::tag, back), 0);
    EXPECT_EQ(memcmp(&back, &order, sizeof back), 0);
    CBMLRecordSet list;
    ASSERT_EQ(reader.GetRecordSet(draq_field::OrderList::tag, &list), 0);
    int fetched = 0;
    while (DRAQFetchRecord(list, back)) ++fetched;
    EXPECT_EQ(fetched, 3);
    EXPECT_EQ(DRAQGetRecord(reader, draq_field::Trade::tag, back), -1);
}

}  // namespace
