/*
 * Compares the compiled field dictionary with a list kept as test data, and checks the rules that
 * the codec and the records rely on. Golden reads the expected rows, and the tests walk
 * draq_rulearray by index, so the order of the entries counts as well as their content. Further
 * tests cover the descriptions as GBK bytes, the generated indices and member types, the error
 * messages and the memory layout of a rule. The tests only read constant tables and do not depend
 * on each other.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "DRAQ/DRAQFieldDefine.h"
#include "DRAQ/DRAQRule.h"
#include "DRAQ/DRAQRuleIndex.h"
#include "net/TcpSettings.h"

namespace {

// One line of the list, with the kind as the word that KindOf produces.
struct Row {
    unsigned tag;
    std::string name, type, kind;
    unsigned max;
};

// The dictionary as listed for the trading library, kept as test data.
std::vector<Row> Golden() {
    // A file that cannot be opened gives no rows, which the size check of the calling test
    // reports.
    std::vector<Row> rows;
    std::ifstream in(QUORL_TEST_DATA "/dictionary.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        Row r;
        // Columns are split at white space, so each must be present and free of blanks; an entry
        // without a kind is written as "-".
        f >> r.tag >> r.name >> r.type >> r.max >> r.kind;
        rows.push_back(r);
    }
    return rows;
}

// Any other combination of flags gives "?", which matches no kind in the list and so fails the
// comparison.
std::string KindOf(const stDRAQRule& r) {
    if (r.flags == DRAQ_KIND_RECORD) return "record";
    if (r.flags == DRAQ_KIND_LIST) return "list";
    return r.flags == 0 ? "-" : "?";
}

// Converts the text to UTF-8 and accepts it only if the whole input was consumed. A description
// has at most 128 bytes, and two GBK bytes become at most three or four, so 512 bytes of output
// are enough. A missing converter also counts as false.
bool IsGbk(const char* text) {
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char* in = const_cast<char*>(text);
    size_t inLeft = strlen(text);
    char out[512];
    char* o = out;
    size_t outLeft = sizeof out;
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    return r != static_cast<size_t>(-1) && inLeft == 0;
}

TEST(Dictionary, MatchesTheListRowForRow) {
    const std::vector<Row> golden = Golden();
    // Both sizes are asserted before the loop, because it uses one index for both tables.
    ASSERT_EQ(golden.size(), 467u);
    ASSERT_EQ(draq_rulecount, 467);
    for (int i = 0; i < draq_rulecount; ++i) {
        const stDRAQRule& r = draq_rulearray[i];
        SCOPED_TRACE(golden[i].name);
        EXPECT_EQ(r.tag, golden[i].tag);
        EXPECT_EQ(std::string(r.name), golden[i].name);
        EXPECT_EQ(std::string(1, r.type), golden[i].type);
        EXPECT_EQ(r.maxlen, golden[i].max);
        EXPECT_EQ(KindOf(r), golden[i].kind);
    }
}

TEST(Dictionary, KindsTypesAndSharedTags) {
    int plain = 0, record = 0, list = 0;
    std::map<unsigned, int> perTag;
    for (int i = 0; i < draq_rulecount; ++i) {
        const stDRAQRule& r = draq_rulearray[i];
        ++perTag[r.tag];
        if (r.flags == 0) ++plain;
        if (r.flags == DRAQ_KIND_RECORD) ++record;
        if (r.flags == DRAQ_KIND_LIST) ++list;
        // Records and lists have no value type of their own: they are entered as 'C' with length
        // 0, so only the flags tell them from a single character.
        if (r.flags != 0) {
            EXPECT_EQ(r.type, 'C') << r.name;
            EXPECT_EQ(r.maxlen, 0u) << r.name;
        }
        if (r.type != 'C') {
            EXPECT_EQ(r.maxlen, 0u) << r.name;
        }
    }
    // The three kinds add up to 320 + 114 + 33 = 467, so no entry has other flags.
    EXPECT_EQ(plain, 320);
    EXPECT_EQ(record, 114);
    EXPECT_EQ(list, 33);
    int sharedTags = 0, sharingEntries = 0;
    for (const auto& t : perTag) {
        if (t.second > 1) {
            ++sharedTags;
            sharingEntries += t.second;
        }
    }
    // A tag is not a unique key. Of the 32 shared tags, 31 belong to two entries and one, 1616, to
    // three: 31 * 2 + 3 = 65. Code that looks up a rule by tag alone has to choose among them.
    EXPECT_EQ(sharedTags, 32);
    EXPECT_EQ(sharingEntries, 65);
    EXPECT_EQ(perTag[1616], 3);
}

TEST(Dictionary, DescriptionsAreShortGbkLabels) {
    for (int i = 0; i < draq_rulecount; ++i) {
        const stDRAQRule& r = draq_rulearray[i];
        // strnlen stops at the end of the array, so a description without a terminator gives the
        // full size and fails the check below.
        const size_t n = strnlen(r.desc, sizeof r.desc);
        EXPECT_GT(n, 0u) << r.name;
        EXPECT_LT(n, sizeof r.desc) << r.name;
        EXPECT_TRUE(IsGbk(r.desc)) << r.name;
        // The rest of the name array must be zero as well, not just the terminator.
        for (size_t k = strlen(r.name); k < sizeof r.name; ++k) ASSERT_EQ(r.name[k], 0) << r.name;
    }
}

TEST(Dictionary, FrameworkDescriptionsByteForByte) {
    const std::map<std::string, std::string> quoted = {
        {"Head", "\xb1\xa8\xce\xc4\xcd\xb7"},
        {"Body", "\xb1\xa8\xce\xc4\xcc\xe5"},
        {"FlowID", "\xc1\xf7\xb1\xe0\xba\xc5"},
        {"RequestID", "\xc7\xeb\xc7\xf3\xb1\xe0\xba\xc5"},
        {"EndFlag", "\xbd\xe1\xca\xf8\xb1\xea\xbc\xc7"},
        {"PkgNo", "\xb1\xa8\xce\xc4\xb1\xe0\xba\xc5"},
        {"ServiceNo", "\xd6\xb8\xc1\xee\xb1\xe0\xc2\xeb"},
        {"ApiHead", "API\xb1\xa8\xce\xc4\xcd\xb7"},
        {"ApiBody", "API\xb1\xa8\xce\xc4\xcc\xe5"},
        {"RspInfo", "\xd3\xa6\xb4\xf0\xd0\xc5\xcf\xa2\xd3\xf2"},
        {"RspNo", "\xd3\xa6\xb4\xf0\xb1\xe0\xc2\xeb"},
        {"RspDesc", "\xd3\xa6\xb4\xf0\xc3\xe8\xca\xf6"},
        {"ZUBSessionID", "\xbb\xe1\xbb\xb0\xb1\xe0\xba\xc5"},
        {"ZUBFrontID", "\xc7\xb0\xd6\xc3\xb1\xe0\xba\xc5"},
        {"ZUBOrderRef", "\xb1\xa8\xb5\xa5\xd2\xfd\xd3\xc3"},
    };
    // Counts the matches, so a quoted name that is not in the table fails the test instead of
    // being skipped.
    size_t seen = 0;
    for (int i = 0; i < draq_rulecount; ++i) {
        auto it = quoted.find(draq_rulearray[i].name);
        if (it == quoted.end()) continue;
        ++seen;
        EXPECT_EQ(std::string(draq_rulearray[i].desc), it->second) << it->first;
    }
    EXPECT_EQ(seen, quoted.size());
}

TEST(Dictionary, IndicesAndMemberTypesComeFromTheSameRows) {
    EXPECT_STREQ(draq_rulearray[draq_field::AgentID::index].name, "AgentID");
    EXPECT_STREQ(draq_rulearray[draq_field::CurrDelta::index].name, "CurrDelta");
    // The last of the 467 entries, as indices start at 0.
    EXPECT_EQ(draq_field::CurrDelta::index, 466);
    // Checked at compile time. A text type has one byte more than its length, for the terminator:
    // 16 for 15 and 257 for 256.
    static_assert(sizeof(draq_field::InvestorID::type) == 16, "text of 15");
    static_assert(sizeof(draq_field::BSFlag::type) == 1, "single character");
    static_assert(sizeof(draq_field::QtyTotal::type) == 8, "L");
    static_assert(sizeof(draq_field::RspNo::type) == 2, "S");
    static_assert(sizeof(draq_field::RspDesc::type) == 257, "text of 256");
}

TEST(Dictionary, RecordsTakeTheirMembersFromTheDictionary) {
    static_assert(CDRAQFieldsLoginReq::kCount == 9, "with AgentID");
    static_assert(CDRAQFieldsQuot::kCount == 64, "ten price levels");
    static_assert(sizeof(stDRAQRspInfo::RspDesc) == 257, "RspDesc of 256");
    CDRAQFieldsLoginRsp rsp;
    EXPECT_STREQ(rsp.GetEntry(rsp.GetCount() - 1)->rule->name, "AgentID");
    EXPECT_EQ(rsp.GetAddress(), static_cast<void*>(rsp.GetRecord()));
}

TEST(ErrorTable, LookupAndExportedSettings) {
    EXPECT_STREQ(DRAQGetErrorMessage(0), "\xb2\xd9\xd7\xf7\xb3\xc9\xb9\xa6\xa3\xa1");
    EXPECT_STREQ(DRAQGetErrorMessage(-1), "\xb2\xd9\xd7\xf7\xca\xa7\xb0\xdc\xa3\xa1");
    // A code that is not in the table gives the shared text for unknown codes, not a null pointer.
    EXPECT_STREQ(DRAQGetErrorMessage(1), APIErrorMessageUnKnownErrorCode);
    EXPECT_STREQ(DRAQGetErrorMessage(99), APIErrorMessageUnKnownErrorCode);
    EXPECT_STREQ(APIErrorMessageUnKnownErrorCode, "\xce\xb4\xd6\xaa\xb4\xed\xce\xf3\xb1\xe0\xc2\xeb");
    // 10 * 1024 * 1024 bytes to send and 1024 * 1024 to receive.
    EXPECT_EQ(nTcpSndSiz, 10485760u);
    EXPECT_EQ(nTcpRcvSiz, 1048576u);
}

// The name takes 32 bytes after the two of the tag, and the type sits at 34. maxlen begins at 36,
// the next multiple of four, and the description fills the last 128 bytes: 44 + 128 = 172.
// Reordering or packing the members would move these offsets.
TEST(ErrorTable, RuleLayoutIsNatural) {
    EXPECT_EQ(offsetof(stDRAQRule, name), 2u);
    EXPECT_EQ(offsetof(stDRAQRule, type), 34u);
    EXPECT_EQ(offsetof(stDRAQRule, maxlen), 36u);
    EXPECT_EQ(offsetof(stDRAQRule, flags), 40u);
    EXPECT_EQ(offsetof(stDRAQRule, desc), 44u);
    EXPECT_EQ(sizeof(stDRAQRule), 172u);
    EXPECT_EQ(sizeof(stAPIErrorInfo), 260u);
}

}  // namespace
