// Any body under any service number of the trading catalog, truncated at
// every length or corrupted at any byte, is dispatched without a fault and
// never closes the session. Each input is copied into a buffer of exactly
// its size, so the sanitizer build catches any read past it.

#include <gtest/gtest.h>

#include "bml/BMLRecordSet.h"
#include "support/SessionFixture.h"

namespace {

using namespace testing_support;

// Reads the records it is given, so that a bad pointer would show.
class TouchingSpi : public CDRAQTradeSpi {
public:
    // Keeps a running sum over the record's bytes. The sum gives the reads a visible result, which
    // the test compares with zero at the end.
    void OnOrderNty(stDRAQOrder* r) override { Touch(r); }
    void OnQuotQueryRsp(stDRAQQuot* r, stDRAQRspInfo* info, unsigned int, unsigned int) override {
        Touch(r);
        Touch(info);
    }
    void OnLoginRsp(stDRAQLoginRsp* r, stDRAQRspInfo* info, unsigned int, unsigned int) override {
        Touch(r);
        Touch(info);
    }
    unsigned long sum = 0;

private:
    // Walks all sizeof(T) bytes, padding included, so a pointer to a smaller or freed block is
    // read past its end. Null is a valid argument here, for a part the package did not carry.
    template <class T>
    void Touch(const T* record) {
        if (!record) return;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(record);
        for (std::size_t i = 0; i < sizeof(T); ++i) sum += p[i];
    }
};

// The seed shifts the pattern, so the two records of a list differ. A text gets maxlen letters and
// a terminator, which needs maxlen + 1 bytes. Everything else is filled over its whole capacity
// with 0x11 to 0xFF: i = 0 and seed = 0 give 0x11, and i + seed = 14 gives 0xFF, so no byte is
// zero.
void FillAll(CBMLFields& fields, int seed) {
    for (int i = 0; i < fields.GetCount(); ++i) {
        const stBMLFieldEntry& e = *fields.GetEntry(i);
        char* p = static_cast<char*>(e.address);
        if (e.rule->type == 'C' && e.rule->maxlen > 0) {
            memset(p, 'a' + (i + seed) % 26, e.rule->maxlen);
            p[e.rule->maxlen] = '\0';
        } else {
            memset(p, 0x11 * ((i + seed) % 15 + 1), static_cast<std::size_t>(e.capacity));
        }
    }
}

struct Body {
    std::string name;
    std::vector<char> package;
};

// Builds one well-formed package: a successful RspInfo first, then either one record or a list of
// two under the tag. The end flag is 1, which for a flow notification serves as sequence number 1.
template <class Fields>
Body Make(const char* name, unsigned short serviceNo, unsigned int requestID, unsigned short tag, bool list) {
    std::vector<char> buffer(8188);
    CAPIPackage package;
    package.Init(serviceNo, requestID, 1, buffer.data(), 8188);
    CDRAQFieldsRspInfo info;
    info.GetRecord()->RspNo = 0;
    strcpy(info.GetRecord()->RspDesc, "ok");
    package.PutFields(&info, draq_field::RspInfo::tag);
    Fields fields;
    if (list) {
        // The set goes into the package while still empty and the records are inserted afterwards,
        // so the package has to exist before the set is filled.
        CBMLRecordSet set;
        package.PutRecordSet(tag, &set);
        for (int r = 0; r < 2; ++r) {
            FillAll(fields, r);
            set.Insert(&fields);
        }
    } else {
        FillAll(fields, 0);
        package.PutFields(&fields, tag);
    }
    // Drops the unused rest of the buffer, so that the sweep cuts and corrupts only bytes that
    // belong to the package.
    buffer.resize(package.GetLength());
    return Body{name, buffer};
}

// A flow kind row names only the service, the kind and the stem, not the record type. This first
// pass over the catalog therefore makes one function per stem that knows the type, and AllBodies
// calls it by that stem.
#define DRAQ_FLOW_NOTIFICATION(stem, field, record)                                     \
    Body Flow##stem(unsigned short flowServiceNo, unsigned int kind) {                   \
        return Make<CDRAQFields##record>(#stem, flowServiceNo, kind, draq_field::field::tag, false); \
    }
#include "traderapi/TradeCatalog.def"

std::vector<Body> AllBodies() {
    std::vector<Body> bodies;
#define DRAQ_LOGIN_RESPONSE(stem, serviceNo, field, record) \
    bodies.push_back(Make<CDRAQFields##record>(#stem, serviceNo, 1, draq_field::field::tag, false));
#define DRAQ_SINGLE_RESPONSE(stem, serviceNo, field, record) DRAQ_LOGIN_RESPONSE(stem, serviceNo, field, record)
#define DRAQ_DIRECT_NOTIFICATION(stem, serviceNo, field, record) DRAQ_LOGIN_RESPONSE(stem, serviceNo, field, record)
#define DRAQ_LIST_RESPONSE(stem, serviceNo, field, record) \
    bodies.push_back(Make<CDRAQFields##record>(#stem, serviceNo, 1, draq_field::field::tag, true));
#define DRAQ_FLOW_SUBSCRIBE_RESPONSE(serviceNo, field) \
    bodies.push_back(Make<CDRAQFieldsFlowSubscribeRsp>("FlowSubscribeRsp", serviceNo, 0, draq_field::field::tag, true));
#include "traderapi/TradeCatalog.def"
    // Flow notifications: the kind in the request number, the sequence in the end flag.
#define DRAQ_FLOW_KIND(flowServiceNo, kind, stem) bodies.push_back(Flow##stem(flowServiceNo, kind));
#include "traderapi/TradeCatalog.def"
    return bodies;
}

class CatalogSweep : public ::testing::Test {
protected:
    // The members are built in the order of their declaration: spi before the fixture that keeps
    // its address, and the session last, because it comes from the fixture.
    CatalogSweep() : fixture(&spi) {}
    int Dispatch(const std::vector<char>& bytes) {
        // Flow positions back to the start, so that every notification is decoded.
        fixture.Service().PrivateFlowPosition() = 0;
        // A corrupted sequence number can leave a position far ahead. Without the reset, later
        // packages with sequence 1 would be dropped before their records are read.
        fixture.Service().PublicFlowPosition() = 0;
        std::vector<char> exact(bytes);
        return session->HandleMessage(exact.empty() ? nullptr : exact.data(), static_cast<unsigned>(exact.size()));
    }
    TouchingSpi spi;
    SessionFixture fixture;
    boost::shared_ptr<CServerConnection> session = fixture.NewSession();
};

TEST_F(CatalogSweep, EveryTruncationAndCorruption) {
    const std::vector<Body> bodies = AllBodies();
    // Guards against a catalog that expands to few rows or none, with which the loops below would
    // pass without testing much.
    ASSERT_GT(bodies.size(), 40u);

    for (const Body& body : bodies) {
        SCOPED_TRACE(body.name);
        ASSERT_EQ(Dispatch(body.package), 0);
        for (std::size_t n = 0; n < body.package.size(); ++n)
            ASSERT_EQ(Dispatch(std::vector<char>(body.package.begin(), body.package.begin() + static_cast<long>(n))), 0)
                << "truncated to " << n;
        for (std::size_t i = 0; i < body.package.size(); ++i) {
            for (unsigned char v : {0x00, 0xFF, 0x80}) {
                std::vector<char> bad = body.package;
                const unsigned char old = static_cast<unsigned char>(bad[i]);
                // A byte that already has the wanted value gets its lowest bit flipped instead, so
                // each input differs from the intact package: 0xFF becomes 0xFE, and 0x00 becomes
                // 0x01.
                bad[i] = static_cast<char>(old == v ? old ^ 0x01 : v);
                ASSERT_EQ(Dispatch(bad), 0) << "byte " << i << " set to " << int(v);
            }
        }
    }
    EXPECT_GT(spi.sum, 0u);  // the handlers did run
}

}  // namespace
