// Built with the public header's own folder as the only include path and
// without Boost: an application needs nothing else.

#include <gtest/gtest.h>

#include "QuorlVextTraderApi.h"

#ifdef BOOST_VERSION
#error "the public trading header must not pull in Boost"
#endif

namespace {

TEST(PublicHeader, CompilesOnItsOwnAndLinks) {
    EXPECT_EQ(sizeof(zub_mirel::CQuorlVextRspInfoField), 88u);
    EXPECT_STREQ(zub_mirel::CQuorlVextTraderApi::GetApiVersion(), "palvane-rokmer v3.7.3");
}

TEST(PublicHeader, VersionMacrosSayWhatTheLibraryReports) {
    EXPECT_STREQ(zub_mirel::CQuorlVextTraderApi::GetApiVersion(), QUORL_API_VERSION_TEXT);
    EXPECT_STREQ(QUORL_VERSION_STRING, "3.7.3");
    static_assert(QUORL_VERSION_NUMBER == 30703, "one number per version");
}

}  // namespace
