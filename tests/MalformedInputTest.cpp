// Every prefix of real encoded messages, and every single-byte corruption of
// them, decodes to -1 or to a valid result, within the bytes given. Each
// input is copied into a buffer of exactly its size so that the sanitizer
// build catches any read past it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "API/APIPackage.h"
#include "DRAQ/DRAQPackage.h"
#include "bml/BMLRecordSet.h"
#include "TestSupport.h"

namespace {

// Builds one message of each package kind with the library's own writers, then decodes it intact,
// cut short and with bytes changed. DecodeAll runs the API reader, the DRAQ reader and the
// single-field reader over whatever it gets, so each message also passes through the reader of the
// other kind. For damaged input only the checks inside DecodeAll count; its digest is compared for
// intact messages alone.
const unsigned short kRecordTag = 1032, kListTag = 1014;

// A record with every value kind: text, character, double, long, short, int.
struct Sample {
    char investor[16];
    char flag;
    double price;
    int64_t total;
    int16_t rspNo;
    int32_t qty;
};

// The table is bound to the members of its own s: what is written to s after construction is what
// the next put encodes, and a read lands in s.
struct SampleFields : FieldTable {
    Sample s;
    SampleFields() {
        memset(&s, 0, sizeof s);
        Add(RULE(InvestorID), s.investor).Add(RULE(BSFlag), s.flag).Add(RULE(Price), s.price);
        Add(RULE(QtyTotal), s.total).Add(RULE(RspNo), s.rspNo).Add(RULE(Qty), s.qty);
    }
};

Bytes BuildApiMessage() {
    char buf[1024];
    CAPIPackage pkg;
    pkg.Init(116, 7, 3, buf, sizeof buf);
    SampleFields f;
    strcpy(f.s.investor, "INV0001");
    f.s.flag = 'B';
    f.s.price = 3512.5;
    f.s.total = 1LL << 40;
    f.s.rspNo = 2;
    f.s.qty = 9;
    pkg.PutFields(&f, kRecordTag);
    CBMLRecordSet set;
    // The set is attached to the package while still empty, and the inserts below then fill it in
    // place. The trailing text is put once the list is complete.
    pkg.PutRecordSet(kListTag, &set);
    for (int i = 0; i < 3; ++i) {
        f.s.qty = i;
        f.s.investor[i] = 0;
        set.Insert(&f);
    }
    pkg.PutFieldAsString(1027, "tail");
    return Of(buf, pkg.GetLength());
}

Bytes BuildDraqMessage() {
    char buf[256];
    CDRAQPackage pkg;
    pkg.Init(11, buf, sizeof buf);
    CDRAQFieldsApiHead head;
    head.GetRecord()->ServiceNo = 3;
    pkg.PutFields(&head, kRecordTag);
    pkg.SetEndFlag(4);
    return Of(buf, pkg.GetLength());
}

// Runs every reader over the bytes; returns a digest of what was decoded.
// Fails the test on any result outside the defined ones.
std::string DecodeAll(const Bytes& input) {
    std::vector<char> exact(input.begin(), input.end());
    // The prefix of length zero reaches the readers as a null pointer with size 0, and Init must
    // accept that too.
    char* data = exact.empty() ? nullptr : exact.data();
    std::string digest;
    CAPIPackage api;
    EXPECT_EQ(api.Init(data, static_cast<unsigned>(exact.size())), 0);
    digest += std::to_string(api.GetServiceNo()) + "/" + std::to_string(api.GetRequestID()) + "/" +
              std::to_string(api.GetEndFlag()) + ";";
    SampleFields f;
    const int r = api.GetFields(&f, kRecordTag);
    EXPECT_TRUE(r == 0 || r == -1);
    if (r == 0) digest += std::string(f.s.investor, strnlen(f.s.investor, sizeof f.s.investor)) + ";";
    // Holds after a failed read as well: the text must end within its 16 bytes, so at most 15
    // characters are kept.
    EXPECT_LT(strnlen(f.s.investor, sizeof f.s.investor), sizeof f.s.investor);

    CBMLRecordSet set;
    if (api.GetRecordSet(kListTag, &set) == 0) {
        const int count = set.GetCount();
        // A record takes at least four bytes of the list, so a corrupted count may not promise
        // more records than its length has room for.
        EXPECT_LE(static_cast<unsigned>(count) * 4u, set.GetLength());
        int fetched = 0;
        // The bound lets one fetch more than count through, so a set that yields too many records
        // fails the comparison below instead of looping on.
        while (fetched <= count && set.Fetch(&f)) {
            ++fetched;
            digest += std::to_string(f.s.qty) + ",";
        }
        EXPECT_EQ(fetched, count);
    }
    digest += api.GetFieldAsString(1027) + ";";
    digest += std::to_string(api.GetFieldAsInt(1003)) + std::to_string(api.GetFieldAsLong(1087));
    const int pos = api.FindPos(9999);
    EXPECT_EQ(pos, -1);

    CDRAQPackage draq;
    EXPECT_EQ(draq.Init(data, static_cast<unsigned>(exact.size())), 0);
    CDRAQFieldsApiHead head;
    const int h = draq.GetFields(&head, kRecordTag);
    EXPECT_TRUE(h == 0 || h == -1);
    digest += std::to_string(draq.GetRequestID()) + "/" + std::to_string(head.GetRecord()->ServiceNo);

    CBMLField field;
    char text[16];
    field.m_pRule = RULE(InvestorID);
    field.m_pData = text;
    field.m_nCapacity = sizeof text;
    // A successful result is the number of bytes consumed: at least the eight of tag and length,
    // and no more than were given.
    const int n = field.UnPack(data, static_cast<unsigned>(exact.size()));
    EXPECT_TRUE(n == -1 || (n >= 8 && static_cast<size_t>(n) <= exact.size()));
    return digest;
}

struct Message {
    const char* name;
    Bytes (*build)();
    const char* expected;  // digest of the intact message
};

class Malformed : public ::testing::TestWithParam<Message> {};

TEST_P(Malformed, IntactMessageDecodes) { EXPECT_EQ(DecodeAll(GetParam().build()), GetParam().expected); }

TEST_P(Malformed, EveryPrefix) {
    const Bytes whole = GetParam().build();
    for (size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        DecodeAll(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
    }
}

TEST_P(Malformed, EveryByteCorrupted) {
    const Bytes whole = GetParam().build();
    const unsigned char values[] = {0x00, 0xFF, 0x7F, 0x80};
    for (size_t i = 0; i < whole.size(); ++i) {
        for (unsigned char v : values) {
            Bytes bad = whole;
            // The four values differ, so at most one equals the byte; the flip of the lowest bit
            // below is still tried with the others.
            if (bad[i] == v) continue;
            bad[i] = v;
            SCOPED_TRACE(std::to_string(i) + "=" + std::to_string(v));
            DecodeAll(bad);
            bad[i] = static_cast<unsigned char>(whole[i] ^ 0x01);
            DecodeAll(bad);
        }
    }
}

// In the "draq" digest the API reader finds no header (0/0/0), no record and no text, then two
// zero numbers; 11 is the request number and 3 the ServiceNo, both read by the DRAQ reader.
INSTANTIATE_TEST_SUITE_P(Messages, Malformed,
                         ::testing::Values(Message{"api", BuildApiMessage, "116/7/3;INV0001;0,1,2,tail;000/0"},
                                           Message{"draq", BuildDraqMessage, "0/0/0;;0011/3"}),
                         [](const ::testing::TestParamInfo<Message>& i) { return std::string(i.param.name); });

}  // namespace
