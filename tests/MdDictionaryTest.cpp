// Built against the market-data library, whose dictionary lacks AgentID.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "DRAQ/DRAQFieldDefine.h"
#include "DRAQ/DRAQRule.h"

namespace {

// The file's rows are walked in order, and i counts just the rows that are kept, so it doubles as
// the index each one must have in draq_rulearray.
TEST(MdDictionary, SameRowsWithoutAgentID) {
    ASSERT_EQ(draq_rulecount, 466);
    std::ifstream in(QUORL_TEST_DATA "/dictionary.tsv");
    std::string line;
    int i = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        unsigned tag;
        std::string name;
        f >> tag >> name;
        // Skipping AgentID without advancing i moves each later row down by one.
        if (name == "AgentID") continue;
        // This stops the test before a file with too many rows makes the next lines index past the
        // array.
        ASSERT_LT(i, draq_rulecount);
        EXPECT_EQ(draq_rulearray[i].tag, tag) << name;
        EXPECT_EQ(std::string(draq_rulearray[i].name), name);
        ++i;
    }
    // A missing or short file ends the loop early with no failure, and it is caught here.
    EXPECT_EQ(i, 466);
    // The entries after AgentID sit one index earlier than in the trading library.
    EXPECT_EQ(draq_field::CurrDelta::index, 465);
    EXPECT_STREQ(draq_rulearray[draq_field::CurrDelta::index].name, "CurrDelta");
}

TEST(MdDictionary, DescriptorsBindByName) {
    CDRAQFieldsApiHead head;
    const stBMLFieldEntry* e = head.GetEntry(0);
    EXPECT_STREQ(e->rule->name, "ServiceNo");
}

TEST(MdDictionary, SessionRecordsLackAgentID) {
    static_assert(CDRAQFieldsLoginReq::kCount == 8, "trading login request minus AgentID");
    static_assert(CDRAQFieldsLogoutReq::kCount == 1, "InvestorID alone");
    CDRAQFieldsLoginRsp rsp;
    EXPECT_STREQ(rsp.GetEntry(rsp.GetCount() - 1)->rule->name, "SessionID");
}

}  // namespace
