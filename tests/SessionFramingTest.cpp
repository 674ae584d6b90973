// Cutting the received stream into frames, fed straight into a session
// without a socket: every split of a frame is dispatched once, and frames
// over the size limit close the session.

#include <gtest/gtest.h>


#include "bml/BMLWire.h"
#include "support/DraqTestServer.h"
#include "support/RecordingTradeSpi.h"
#include "support/SessionFixture.h"
#include "traderapi/DRAQTradeApiImp.h"

namespace {

using namespace testing_support;

// Builds login frames, hands them to a session's HandleInput in chosen pieces, and checks the
// return code together with what the shared recorder saw. A frame is a four-byte length followed
// by that many bytes, so a cut may fall inside the length, right behind it or inside the package.
// Feed opens a new session per call, while the recorder lives for the whole test: its logins must
// be cleared between rounds, and its disconnect count adds up.
class Framing : public ::testing::Test {
protected:
    Framing() : m_Fixture(&spi) {}
    boost::shared_ptr<CServerConnection> NewSession() { return m_Fixture.NewSession(); }
    // Feeds the bytes to a new session in pieces ending at the given offsets.
    int Feed(const Bytes& bytes, std::vector<std::size_t> cuts) {
        // Cuts must ascend and stay within the bytes, since to - from is unsigned. For {2} the
        // pieces are bytes 0 to 1, then 2 to the end; with no cuts everything goes in at once.
        boost::shared_ptr<CServerConnection> session = NewSession();
        cuts.push_back(bytes.size());
        std::size_t from = 0;
        int result = 0;
        for (std::size_t to : cuts) {
            result = session->HandleInput(bytes.data() + from, static_cast<unsigned>(to - from));
            // A negative result ends the feeding, so it is returned and not overwritten by a later
            // piece.
            if (result < 0) break;
            from = to;
        }
        return result;
    }
    static Bytes Login(unsigned int requestID, const char* investor) {
        return Frame(117, requestID, 0, [&](CAPIPackage& p) {
            CDRAQFieldsLoginRsp rsp;
            snprintf(rsp.GetRecord()->InvestorID, sizeof rsp.GetRecord()->InvestorID, "%s", investor);
            p.PutFields(&rsp, 1033);
        });
    }

    // Declared before the fixture, which takes its address: members are built in this order and
    // destroyed in reverse.
    RecordingTradeSpi spi;
    SessionFixture m_Fixture;
};

TEST_F(Framing, EverySplitIntoTwoIsDispatchedOnce) {
    const Bytes frame = Login(7, "INV");
    for (std::size_t cut = 1; cut < frame.size(); ++cut) {
        spi.logins.clear();
        ASSERT_EQ(Feed(frame, {cut}), 0);
        ASSERT_EQ(spi.logins.size(), 1u) << "cut at " << cut;
        EXPECT_EQ(spi.logins[0].investor, "INV");
        EXPECT_EQ(spi.logins[0].requestID, 7);
    }
}

TEST_F(Framing, EverySplitIntoThreeIsDispatchedOnce) {
    const Bytes frame = Login(8, "ABC");
    std::size_t combos = 0;
    for (std::size_t a = 1; a + 1 < frame.size(); ++a) {
        for (std::size_t b = a + 1; b < frame.size(); ++b) {
            spi.logins.clear();
            ASSERT_EQ(Feed(frame, {a, b}), 0);
            ASSERT_EQ(spi.logins.size(), 1u) << a << "," << b;
            ++combos;
        }
    }
    // Pairs a < b out of size - 1 inner offsets; a frame of 5 bytes would give 4 * 3 / 2 = 6.
    EXPECT_EQ(combos, (frame.size() - 1) * (frame.size() - 2) / 2);
    EXPECT_EQ(spi.Disconnected(), 0);
}

TEST_F(Framing, FramesOfOneReadAreDispatchedInOrder) {
    Bytes two = Login(1, "A");
    const Bytes second = Login(2, "B");
    two.insert(two.end(), second.begin(), second.end());
    const Bytes third = Login(3, "C");
    // The read ends inside the third frame, after its length and six package bytes; the session
    // must keep these ten until the next call.
    two.insert(two.end(), third.begin(), third.begin() + 10);
    boost::shared_ptr<CServerConnection> session = NewSession();
    ASSERT_EQ(session->HandleInput(two.data(), static_cast<unsigned>(two.size())), 0);
    ASSERT_EQ(spi.logins.size(), 2u);
    EXPECT_EQ(spi.logins[0].requestID, 1);
    EXPECT_EQ(spi.logins[1].requestID, 2);
    ASSERT_EQ(session->HandleInput(third.data() + 10, static_cast<unsigned>(third.size() - 10)), 0);
    ASSERT_EQ(spi.logins.size(), 3u);
    EXPECT_EQ(spi.logins[2].investor, "C");
}

// A login response grown to exactly `length` bytes with a field no handler reads.
Bytes LoginOfLength(unsigned int length) {
    Bytes frame = Frame(117, 9, 0, [&](CAPIPackage& p) {
        CDRAQFieldsLoginRsp rsp;
        strcpy(rsp.GetRecord()->InvestorID, "BIG");
        p.PutFields(&rsp, 1033);
        // The 8 is the filler field's own header, so header and filler bring the package to
        // length. A length below used would wrap around.
        const unsigned int used = p.GetLength() + 8;
        std::vector<char> filler(length - used, 'f');
        p.PutFieldAsString(9999, std::string(filler.begin(), filler.end()).c_str());
    });
    return frame;
}

TEST_F(Framing, LargestPackageIsAccepted) {
    const Bytes frame = LoginOfLength(8188);
    ASSERT_EQ(bml::Get32(frame.data()), 8188u);
    // The first element is spelled out because a bare {2} gives the loop no type to deduce.
    for (std::vector<std::size_t> cuts : {std::vector<std::size_t>{}, {2}, {4}, {4000}}) {
        spi.logins.clear();
        EXPECT_EQ(Feed(frame, cuts), 0);
        EXPECT_EQ(spi.logins.size(), 1u);
    }
    EXPECT_EQ(spi.Disconnected(), 0);
}

TEST_F(Framing, OversizedPackageClosesTheSessionWholeOrSplit) {
    Bytes frame(4 + 8189, 0);
    bml::Put32(frame.data(), 8189);
    int expectedDisconnects = 0;
    for (std::vector<std::size_t> cuts : {std::vector<std::size_t>{}, {2}, {1, 3}, {4}}) {
        EXPECT_EQ(Feed(frame, cuts), -1);
        // Each round closes its own new session, so the total rises by exactly one.
        EXPECT_EQ(spi.Disconnected(), ++expectedDisconnects);
    }
    // Only the announced length counts: a prefix alone is enough.
    EXPECT_EQ(Feed(Bytes(frame.begin(), frame.begin() + 4), {}), -1);
    EXPECT_TRUE(spi.logins.empty());
}

TEST_F(Framing, EmptyFrameIsAHeadlessPackageAndIgnored) {
    Bytes bytes = {0, 0, 0, 0};
    const Bytes login = Login(4, "X");
    bytes.insert(bytes.end(), login.begin(), login.end());
    EXPECT_EQ(Feed(bytes, {}), 0);
    // The login behind the empty frame still arrives, so only the four length bytes were consumed.
    EXPECT_EQ(spi.logins.size(), 1u);
    EXPECT_EQ(spi.Disconnected(), 0);
}

}  // namespace
