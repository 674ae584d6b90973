// Every body of both catalogs, its record filled member by member with a
// value of its own and encoded by the codec, is shown back by its own
// member names and values: by the decoder as text and as JSON, and by the
// generated Wireshark dissector through tshark. The dictionary gives some
// tags to several fields (1637 is AskQty5 and ExchangeID), so a field
// named by its tag alone is shown under another member's name.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Capture.h"
#include "DRAQ/DRAQRecordCodec.h"
#include "decode/PackageDecoder.h"
#include "support/WireBuilder.h"

namespace {

using testing_support::Wire;

// Fills every record with values that identify its members, sends it through the codec in a
// package for each catalog body, and compares what the decoder and tshark show with what was put
// in. Fill writes one member and appends one ExpectedMember, so the vector keeps the order of the
// members. CatalogBodies lists the bodies, Build finds each one's record through Fillers and forms
// the package with its expected text, and both tests run over the resulting Cases.
struct ExpectedMember {
    std::string name;
    std::string text;   // as the decoder's text shows it
    nlohmann::json json;
    std::string shark;  // as tshark shows it
};

// Distinct values: a running number per record, a text that names its member.
template <class Field>
void Fill(typename Field::type& member, const char* name, std::vector<ExpectedMember>& expected) {
    // The number of members filled so far, so neighbouring members of a record get different
    // values.
    const int k = static_cast<int>(expected.size());
    ExpectedMember e;
    e.name = name;
    // Whether a value must be masked is decided by the member's name; all three outputs are then
    // expected to show six stars.
    const bool secret = strstr(name, "Password") != nullptr;
    char number[64];
    switch (Field::letter) {
        case 'C': {
            // A maxlen of 0 marks a single character: k = 27 gives 'B'. Longer texts are the name
            // and number cut to maxlen, so InstrumentID with k = 4 and a maxlen of 8 would become
            // "Instrume".
            std::string text = Field::maxlen == 0 ? std::string(1, static_cast<char>('A' + k % 26))
                                                  : (std::string(name) + "-" + std::to_string(k)).substr(0, Field::maxlen);
            // No terminator is written: the bytes after the text are zero because the Filled
            // functions clear the record first.
            memcpy(reinterpret_cast<char*>(&member), text.data(), text.size());
            e.text = secret ? "******" : "\"" + text + "\"";
            e.json = secret ? "******" : text;
            e.shark = secret ? "******" : text;
            break;
        }
        case 'I': case 'S': case 'L': {
            // The bases show a value read at the wrong width: 100000 does not fit in 16 bits and
            // ten thousand million not in 32. With k = 5 the values are 100005, 105 and
            // 10000000005.
            const long long v = Field::letter == 'I' ? 100000 + k : Field::letter == 'S' ? 100 + k : 10000000000ll + k;
            // Every case is compiled for every field, text arrays included. The cast therefore
            // goes to the element type, and memcpy replaces an assignment that would not compile
            // for an array.
            const auto typed = static_cast<typename std::remove_all_extents<typename Field::type>::type>(v);
            memcpy(&member, &typed, sizeof typed);
            e.text = std::to_string(v);
            e.json = v;
            e.shark = e.text;
            break;
        }
        case 'D': case 'F': {
            // Quarters and halves are exact in binary, so the value survives both float and double
            // and can be compared for equality. With k = 3 it is 3.25 or 3.5.
            const double v = k + (Field::letter == 'D' ? 0.25 : 0.5);
            const auto typed = static_cast<typename std::remove_all_extents<typename Field::type>::type>(v);
            memcpy(&member, &typed, sizeof typed);
            snprintf(number, sizeof number, "%g", v);
            e.text = number;
            e.json = v;
            e.shark = number;
            break;
        }
    }
    expected.push_back(e);
}

// A record's fields, filled, as the codec encodes them, with what each shows.
struct FilledRecord {
    // The record's encoded fields alone, without the tag of the body field that will carry them;
    // Build adds that.
    std::string bytes;
    std::vector<ExpectedMember> members;
};
using Filler = FilledRecord (*)();

// The member's own name in the structure becomes the expected label, so the expectation does not
// depend on the dictionary's tags. The macro uses the locals record and out of the function it
// expands in.
#define DRAQ_MEMBER(name) Fill<draq_field::name>(record.name, #name, out.members);
// Makes one function per record layout. The members argument expands to complete Fill statements,
// which is why no semicolon follows it. The record is cleared first, so that texts end in zeros; a
// failed encoding is reported and leaves bytes empty.
#define DRAQ_SHARED_RECORD(rec, members)                                   \
    FilledRecord Filled##rec() {                                           \
        stDRAQ##rec record;                                                \
        memset(&record, 0, sizeof record);                                 \
        FilledRecord out;                                                  \
        members char buffer[8192];                                         \
        const int n = DRAQEncode(record, buffer, sizeof buffer);           \
        EXPECT_GT(n, 0) << #rec;                                           \
        out.bytes.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0); \
        return out;                                                        \
    }
// An alias has no function of its own; Fillers maps its name to the function of the layout it
// shares.
#define DRAQ_SHARED_ALIAS(name, layout)
#include "DRAQ/DRAQRecords.def"
#undef DRAQ_MEMBER
#undef DRAQ_SHARED_RECORD
#undef DRAQ_SHARED_ALIAS

// Reads the record definitions a second time, now to map each record or alias name to its
// function. The map is built on the first call and kept, so the reference stays valid.
const std::map<std::string, Filler>& Fillers() {
    static const std::map<std::string, Filler> fillers = {
#define DRAQ_MEMBER(name)
#define DRAQ_SHARED_RECORD(rec, members) {#rec, &Filled##rec},
#define DRAQ_SHARED_ALIAS(name, layout) {#name, &Filled##layout},
#include "DRAQ/DRAQRecords.def"
#undef DRAQ_MEMBER
#undef DRAQ_SHARED_RECORD
#undef DRAQ_SHARED_ALIAS
    };
    return fillers;
}

// One body of a catalog: the service (and for a flow, the kind in the
// request number), the body field and the record it carries.
struct Body {
    uint16_t serviceNo;
    // A fixed 7 for ordinary services. For a flow it selects the kind of notification and so must
    // be the catalog's number.
    int32_t requestID;
    const char* field;
    uint16_t tag;
    bool list;
    // The key under which Build looks the record up in Fillers.
    const char* record;
};

// Turns the rows of both catalogs into Body entries by including them with macros that call add. A
// service added to a catalog is thus tested without a change here. The order of the entries is the
// order in which both tests see their cases.
std::vector<Body> CatalogBodies() {
    std::vector<Body> bodies;
    auto add = [&](int serviceNo, int requestID, const char* field, uint16_t tag, unsigned int kind, const char* record) {
        bodies.push_back(Body{static_cast<uint16_t>(serviceNo), requestID, field, tag, (kind & DRAQ_KIND_LIST) != 0, record});
    };
// One row gives both the field's printed name and, through draq_field, its tag and kind, so these
// cannot drift apart.
#define ROW(number, field, record) add(number, 7, #field, draq_field::field::tag, draq_field::field::kind, #record);
#define DRAQ_REQUEST(name, number, field, record) ROW(number, field, record)
#define DRAQ_LOGIN_RESPONSE(stem, number, field, record) ROW(number, field, record)
#define DRAQ_SINGLE_RESPONSE(stem, number, field, record) ROW(number, field, record)
#define DRAQ_LIST_RESPONSE(stem, number, field, record) ROW(number, field, record)
#define DRAQ_DIRECT_NOTIFICATION(stem, number, field, record) ROW(number, field, record)
// The flow subscription's lists carry the subscription records.
#define DRAQ_FLOW_SUBSCRIBE_REQUEST(number, listField) ROW(number, listField, FlowSubscribeReq)
// These rows name no record, so the subscription records are given here.
#define DRAQ_FLOW_SUBSCRIBE_RESPONSE(number, listField) ROW(number, listField, FlowSubscribeRsp)
#include "traderapi/TradeCatalog.def"
// The same five definitions again, for the second include: the later includes of the trade catalog
// compile only because the catalogs leave none of these macros behind.
#define DRAQ_REQUEST(name, number, field, record) ROW(number, field, record)
#define DRAQ_LOGIN_RESPONSE(stem, number, field, record) ROW(number, field, record)
#define DRAQ_SINGLE_RESPONSE(stem, number, field, record) ROW(number, field, record)
#define DRAQ_LIST_RESPONSE(stem, number, field, record) ROW(number, field, record)
#define DRAQ_DIRECT_NOTIFICATION(stem, number, field, record) ROW(number, field, record)
#include "quotapi/QuotCatalog.def"
    // The trade catalog describes a flow's notifications in two places: one row gives a stem its
    // field and record, another gives the flow and kind number for a stem. This table holds the
    // first part until the second is read.
    struct Notification {
        const char* stem;
        const char* field;
        uint16_t tag;
        unsigned int kind;
        const char* record;
    };
    const Notification notifications[] = {
#define DRAQ_FLOW_NOTIFICATION(stem, field, record) {#stem, #field, draq_field::field::tag, draq_field::field::kind, #record},
#include "traderapi/TradeCatalog.def"
    };
// Joins the two parts by stem. A stem used in several flows gives one body for each, and a stem
// without an entry in the table gives none.
#define DRAQ_FLOW_KIND(flowNo, kindNo, stemName)   \
    for (const Notification& n : notifications)    \
        if (strcmp(n.stem, #stemName) == 0) add(flowNo, kindNo, n.field, n.tag, n.kind, n.record);
#include "traderapi/TradeCatalog.def"
#undef ROW
    return bodies;
}

// A package of the body's service carrying the response information and the
// record (as the list's one item), and each value field it shows, in order.
struct Case {
    // Service number and body field, such as "122/InputOrder", to tell which case failed.
    std::string name;
    uint16_t serviceNo;
    int32_t requestID;
    std::string package;
    std::string text;
    std::vector<ExpectedMember> info, record;
};

// Builds the package and, independently of the decoder, the exact text it should decode to.
Case Build(const Body& b) {
    Case c;
    c.name = std::to_string(b.serviceNo) + "/" + b.field;
    c.serviceNo = b.serviceNo;
    c.requestID = b.requestID;
    const auto filler = Fillers().find(b.record);
    EXPECT_NE(filler, Fillers().end()) << b.record;
    // Without a filler there is nothing to encode and the iterator must not be used, so the case
    // goes back with an empty package after the failure above.
    if (filler == Fillers().end()) return c;
    // The response information is filled in the same way for every case, even for requests, so
    // each package has two records whose labels can be mixed up.
    const FilledRecord info = FilledRspInfo(), record = filler->second();
    c.info = info.members;
    c.record = record.members;
    Wire fields;
    fields.Raw(draq_field::RspInfo::tag, info.bytes);
    if (b.list) {
        Wire item;
        item.bytes.assign(record.bytes.begin(), record.bytes.end());
        fields.List(b.tag, {item});
    } else {
        fields.Raw(b.tag, record.bytes);
    }
    c.package = Wire::Api(b.serviceNo, b.requestID, 0, fields).Str();

    // The text indents two spaces per level. Members of a plain record are at level 3, six spaces;
    // in a list the "#0" line takes that level and the members move to level 4, eight spaces.
    const int top = b.list ? 4 : 3;
    c.text = quorl_decode::ServiceName(b.serviceNo, b.requestID) + " (service " + std::to_string(b.serviceNo) +
             ", request " + std::to_string(b.requestID) + ", end 0)\n" + "  ApiHead\n    ServiceNo = " +
             std::to_string(b.serviceNo) + "\n    RequestID = " + std::to_string(b.requestID) +
             "\n    EndFlag = 0\n  ApiBody\n    RspInfo\n";
    for (const ExpectedMember& m : c.info) c.text += "      " + m.name + " = " + m.text + "\n";
    c.text += std::string("    ") + b.field + "\n";
    if (b.list) c.text += "      #0\n";
    for (const ExpectedMember& m : c.record) c.text += std::string(2 * top, ' ') + m.name + " = " + m.text + "\n";
    return c;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Body& b : CatalogBodies()) cases.push_back(Build(b));
    return cases;
}

// Comparing the whole text also catches extra, missing and reordered lines, which looking for
// single labels would not.
TEST(FieldLabels, EveryCatalogRecordDecodesToItsOwnMembersInTextAndJson) {
    const std::vector<Case> cases = Cases();
    // Keeps the test from passing on a catalog that expanded to few rows or none.
    ASSERT_GT(cases.size(), 80u);
    for (const Case& c : cases) {
        const quorl_decode::DecodedPackage p = quorl_decode::Decode(c.package.data(), c.package.size());
        EXPECT_TRUE(p.complete) << c.name;
        EXPECT_EQ(quorl_decode::ToText(p), c.text) << c.name;
        const nlohmann::json j = nlohmann::json::parse(quorl_decode::ToJson(p));
        const nlohmann::json& body = j["fields"]["ApiBody"];
        ASSERT_EQ(body.size(), 2u) << c.name << ": " << body.dump();
        nlohmann::json record;
        // Takes the body field other than RspInfo; for a list, its only item.
        for (auto it = body.begin(); it != body.end(); ++it)
            if (it.key() != "RspInfo") record = it.value().is_array() ? it.value().at(0) : it.value();
        // A JSON object holds a name once, so two fields shown under one label make the record
        // smaller than the list of members.
        ASSERT_EQ(record.size(), c.record.size()) << c.name << ": " << record.dump();
        // record is a copy that may be changed, so a missing name reads as null and fails the
        // comparison.
        for (const ExpectedMember& m : c.record) EXPECT_EQ(record[m.name], m.json) << c.name << " " << m.name;
        for (const ExpectedMember& m : c.info) EXPECT_EQ(body["RspInfo"][m.name], m.json) << c.name << " " << m.name;
    }
}

// The value fields of each packet of tshark's PDML output, as (filter name, shown value).
std::vector<std::vector<std::pair<std::string, std::string>>> SharkFields(const std::string& pdml) {
    std::vector<std::vector<std::pair<std::string, std::string>>> packets;
    // Fields of the package's framing and grouping, which are not members and have no entry in the
    // expected list.
    const char* const skip[] = {"draq.length", "draq.service", "draq.serviceno", "draq.record"};
    std::size_t pos = 0;
    while ((pos = pdml.find('<', pos)) != std::string::npos) {
        const std::size_t end = pdml.find('>', pos);
        if (end == std::string::npos) break;
        const std::string tag = pdml.substr(pos, end - pos);
        pos = end;
        // The closing tag begins with "</" and does not match. Every packet gets an entry, even
        // one that ends up without fields.
        if (tag.compare(0, 7, "<packet") == 0) {
            packets.emplace_back();
            continue;
        }
        auto attribute = [&](const char* key) {
            // The leading space keeps "name" from matching the end of "showname".
            const std::string k = std::string(" ") + key + "=\"";
            const std::size_t at = tag.find(k);
            if (at == std::string::npos) return std::string();
            const std::size_t from = at + k.size();
            return tag.substr(from, tag.find('"', from) - from);
        };
        // Fields before the first packet have no list to go to, and back() on an empty vector is
        // undefined.
        if (tag.compare(0, 6, "<field") != 0 || packets.empty()) continue;
        const std::string name = attribute("name");
        if (name.compare(0, 5, "draq.") != 0) continue;
        bool skipped = false;
        for (const char* s : skip) skipped = skipped || name == s;
        // Nested records and lists are bytes fields that show no value of their own.
        const std::string show = attribute("show");
        if (skipped || attribute("size").empty()) continue;
        const std::string shown = attribute("showname");
        if (shown.find(':') == std::string::npos && name != "draq.unknown") continue;
        // An unknown field keeps its full description, so it both fails the comparison and says
        // what was not recognised.
        packets.back().emplace_back(name, name == "draq.unknown" ? shown : show);
    }
    return packets;
}

TEST(FieldLabels, EveryCatalogRecordShowsItsOwnMembersInWireshark) {
    if (system("command -v tshark > /dev/null 2>&1") != 0)
        FAIL() << "tshark is not installed (scripts/setup-debian.sh installs it)";
    const std::vector<Case> cases = Cases();
    // The process number keeps test runs in parallel from writing the same capture.
    const std::string pcap = std::string(testing::TempDir()) + "labels" + std::to_string(getpid()) + ".pcap";
    {
        // The block ends the writer before tshark opens the capture.
        quorl_wire::PcapWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Open(pcap, error)) << error;
        for (const Case& c : cases) {
            quorl_wire::WirePackage p;
            p.connection = 1;
            p.client = "127.0.0.1:40000";
            // The port must be the one given to the dissector in draq.ports below, or it would not
            // be applied to these packets.
            p.backEnd = "127.0.0.1:17001";
            p.bytes = c.package;
            writer.Write(p);
        }
    }
    // Error output is merged into the PDML, so that a fault in the Lua script is found by the
    // search for "Lua Error".
    const std::string command = "tshark -X lua_script:" QUORL_DISSECTOR " -o draq.ports:17001 -r " + pcap + " -T pdml 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string pdml;
    char chunk[65536];
    for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, out)) > 0;) pdml.append(chunk, n);
    pclose(out);
    unlink(pcap.c_str());
    ASSERT_EQ(pdml.find("Lua Error"), std::string::npos) << pdml.substr(0, 2000);
    std::vector<std::vector<std::pair<std::string, std::string>>> packets = SharkFields(pdml);
    // The handshake's packets carry no DRAQ.
    std::vector<std::vector<std::pair<std::string, std::string>>> draq;
    for (auto& p : packets)
        if (!p.empty()) draq.push_back(p);
    // Cases are matched to packets by position, which holds only if each package came out as
    // exactly one packet with DRAQ fields.
    ASSERT_EQ(draq.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The expected order is that of the package: the three head fields, the response
        // information, then the record. The vectors are compared in order, so a label moved to a
        // neighbouring member fails even when all the names are present.
        std::vector<std::pair<std::string, std::string>> want = {{"draq.ServiceNo", std::to_string(c.serviceNo)},
                                                                 {"draq.RequestID", std::to_string(c.requestID)},
                                                                 {"draq.EndFlag", "0"}};
        for (const ExpectedMember& m : c.info) want.emplace_back("draq." + m.name, m.shark);
        for (const ExpectedMember& m : c.record) want.emplace_back("draq." + m.name, m.shark);
        EXPECT_EQ(draq[i], want) << c.name;
    }
}

}  // namespace
