/*
 * Expands the dictionary, the record lists and the two message catalogs into static rows, then
 * links them once into a single lookup structure that the functions at the end read. The links are
 * raw pointers between its vectors, so the build order matters: entries, then empty records, then
 * their members, then nested records, then aliases, and the service bodies last. After
 * construction the structure is const, which is what keeps the pointers handed to callers valid
 * for the rest of the program.
 */
#include "decode/PackageLayout.h"

#include <cstring>
#include <iterator>
#include <map>
#include <utility>

#include "DRAQ/DRAQRule.h"

namespace quorl_decode {
namespace {

// Short spellings for the kind column of the dictionary rows. Such common words would clash with
// other code, hence the #undef lines right after the table.
#define NONE DRAQ_KIND_NONE
#define RECORD DRAQ_KIND_RECORD
#define LIST DRAQ_KIND_LIST
#define DRAQ_RULE(tag, name, type, maxlen, kind, desc) {tag, #name, type, maxlen, kind, desc},
#define DRAQ_TRADE_RULE(tag, name, type, maxlen, kind, desc) DRAQ_RULE(tag, name, type, maxlen, kind, desc)
const FieldEntry kEntries[] = {
#include "DRAQ/DRAQDictionary.def"
};
#undef DRAQ_RULE
#undef DRAQ_TRADE_RULE
#undef NONE
#undef RECORD
#undef LIST

// Each record of both libraries: its members as NUL-separated names, or
// for an alias the record whose layout it shares.
struct RecordRow {
    // A plain record has members set and layout null, an alias the reverse. The constructor tells
    // the two apart by layout.
    const char* name;
    const char* members;
    const char* layout;
};
// Adjacent literals join, so members A and B become "A\0B\0", and the literal's own terminator
// then reads as an empty name that ends the list.
#define DRAQ_MEMBER(name) #name "\0"
#define DRAQ_TRADE_MEMBER(name) DRAQ_MEMBER(name)
// The trailing "" keeps the initializer a valid string when a record has no members.
#define DRAQ_SHARED_RECORD(rec, members) {#rec, members "", nullptr},
#define DRAQ_RECORD(rec, members) DRAQ_SHARED_RECORD(rec, members)
#define DRAQ_QUOT_RECORD(rec, members) DRAQ_SHARED_RECORD(rec, members)
#define DRAQ_SHARED_ALIAS(name, layout) {#name, nullptr, #layout},
#define DRAQ_ALIAS(name, layout) DRAQ_SHARED_ALIAS(name, layout)
#define DRAQ_QUOT_ALIAS(name, layout) DRAQ_SHARED_ALIAS(name, layout)
const RecordRow kRecordRows[] = {
#include "DRAQ/DRAQRecords.def"
};
#undef DRAQ_MEMBER
#undef DRAQ_TRADE_MEMBER
#undef DRAQ_SHARED_RECORD
#undef DRAQ_RECORD
#undef DRAQ_QUOT_RECORD
#undef DRAQ_SHARED_ALIAS
#undef DRAQ_ALIAS
#undef DRAQ_QUOT_ALIAS

// Each catalog row that carries a body: the service number (for a flow
// notification, the flow's and the kind's), the body field and its record
// (null: the record the field's name gives).
struct BodyRow {
    int serviceNo;
    int kind;
    const char* field;
    const char* record;
};
#define DRAQ_REQUEST(name, number, field, record) {number, -1, #field, #record},
#define DRAQ_LOGIN_RESPONSE(stem, number, field, record) {number, -1, #field, #record},
#define DRAQ_SINGLE_RESPONSE(stem, number, field, record) {number, -1, #field, #record},
#define DRAQ_LIST_RESPONSE(stem, number, field, record) {number, -1, #field, #record},
#define DRAQ_DIRECT_NOTIFICATION(stem, number, field, record) {number, -1, #field, #record},
// The null record makes AddToBody find the record from the list field's own name.
#define DRAQ_FLOW_SUBSCRIBE_REQUEST(number, listField) {number, -1, #listField, nullptr},
#define DRAQ_FLOW_SUBSCRIBE_RESPONSE(number, listField) {number, -1, #listField, nullptr},
// The row macros are stated again before the second catalog. Repeating an identical definition is
// legal C++, so this works whether or not the first include undefines them.
const BodyRow kServiceRows[] = {
#include "traderapi/TradeCatalog.def"
#define DRAQ_REQUEST(name, number, field, record) {number, -1, #field, #record},
#define DRAQ_LOGIN_RESPONSE(stem, number, field, record) {number, -1, #field, #record},
#define DRAQ_SINGLE_RESPONSE(stem, number, field, record) {number, -1, #field, #record},
#define DRAQ_LIST_RESPONSE(stem, number, field, record) {number, -1, #field, #record},
#define DRAQ_DIRECT_NOTIFICATION(stem, number, field, record) {number, -1, #field, #record},
#include "quotapi/QuotCatalog.def"
};

// What a flow notification carries, without its numbers. The constructor joins these rows to
// kFlowKinds by stem.
struct FlowNotificationRow {
    const char* stem;
    const char* field;
    const char* record;
};
#define DRAQ_FLOW_NOTIFICATION(stem, field, record) {#stem, #field, #record},
const FlowNotificationRow kFlowNotifications[] = {
#include "traderapi/TradeCatalog.def"
};

struct FlowKindRow {
    int flow;
    int kind;
    const char* stem;
};
#define DRAQ_FLOW_KIND(flow, kind, stem) {flow, kind, #stem},
const FlowKindRow kFlowKinds[] = {
#include "traderapi/TradeCatalog.def"
};

// Holds pointers into its own vectors, so a copy would still point into the original. GetTables
// keeps the one instance.
struct Tables {
    std::vector<FieldEntry> dictionary;
    std::map<std::string, const FieldEntry*> entryByName;
    // One slot for each uint16_t value, so any tag can index it without a range check.
    std::vector<const FieldEntry*> entryByTag = std::vector<const FieldEntry*>(65536, nullptr);
    // Parallel to kRecordRows: records[i] is built from row i, and the later passes rely on that.
    std::vector<RecordLayout> records;
    std::map<std::string, const RecordLayout*> recordByName;
    RecordLayout package;
    std::vector<ServiceBody> bodies;
    // Holds indexes, not pointers, because bodies grows while it is filled and may move its
    // elements.
    std::map<std::pair<int, int>, std::size_t> bodyByService;

    Tables() : dictionary(std::begin(kEntries), std::end(kEntries)) {
        for (const FieldEntry& e : dictionary) {
            entryByName.emplace(e.name, &e);
            // The first entry in table order keeps the tag; later entries sharing it are reached
            // by name or through a record's members.
            if (!entryByTag[e.tag]) entryByTag[e.tag] = &e;
        }
        // The layouts first, so that pointers to them hold; then members.
        records.reserve(sizeof kRecordRows / sizeof kRecordRows[0]);
        for (const RecordRow& row : kRecordRows) {
            records.push_back(RecordLayout{row.name, {}});
            recordByName.emplace(row.name, &records.back());
        }
        // A member name that the dictionary lacks makes at() throw std::out_of_range, so tables
        // that disagree fail at first use.
        for (std::size_t i = 0; i < records.size(); ++i) {
            const RecordRow& row = kRecordRows[i];
            if (row.layout) continue;
            // Steps over each name and its NUL until it meets the empty name at the end.
            for (const char* m = row.members; *m; m += strlen(m) + 1)
                records[i].members.push_back(Member{entryByName.at(m), nullptr});
        }
        // Has to follow the naming of all records, since a member may nest a record listed later.
        for (RecordLayout& r : records)
            for (Member& m : r.members) m.inner = Inner(*m.entry);
        // Runs after the inner pointers are set so that aliases copy them too. An alias must name
        // a record or an alias on an earlier row, as a later alias would still be empty here.
        for (std::size_t i = 0; i < records.size(); ++i)
            if (kRecordRows[i].layout) records[i].members = recordByName.at(kRecordRows[i].layout)->members;

        package.name = "Package";
        package.members.push_back(Member{entryByName.at("ApiHead"), recordByName.at("ApiHead")});
        package.members.push_back(Member{entryByName.at("ApiBody"), nullptr});

        for (const BodyRow& row : kServiceRows) AddToBody(row.serviceNo, -1, row.field, row.record);
        // A kind is matched to its notification by stem and filed under the pair of flow and kind.
        for (const FlowKindRow& kind : kFlowKinds)
            for (const FlowNotificationRow& n : kFlowNotifications)
                if (strcmp(n.stem, kind.stem) == 0) AddToBody(kind.flow, kind.kind, n.field, n.record);
    }

    const RecordLayout* Inner(const FieldEntry& e) const {
        if (!(e.kind & (DRAQ_KIND_RECORD | DRAQ_KIND_LIST))) return nullptr;
        std::string name = e.name;
        auto found = recordByName.find(name);
        // A list entry called OrderList, for example, would fall back to the record Order. The
        // length test stops a bare "List" from becoming an empty name.
        if (found == recordByName.end() && (e.kind & DRAQ_KIND_LIST) && name.size() > 4 &&
            name.compare(name.size() - 4, 4, "List") == 0)
            found = recordByName.find(name.substr(0, name.size() - 4));
        return found == recordByName.end() ? nullptr : found->second;
    }

    // Creates the body on the first call for a key, with RspInfo as its first member, and appends
    // the field. Further calls with the same key extend that body.
    void AddToBody(int serviceNo, int kind, const char* field, const char* record) {
        const auto key = std::make_pair(serviceNo, kind);
        auto found = bodyByService.find(key);
        if (found == bodyByService.end()) {
            // bodies.size() is the index the new body gets from the push_back below, so the two
            // must stay together.
            found = bodyByService.emplace(key, bodies.size()).first;
            ServiceBody body{static_cast<uint16_t>(serviceNo), kind, RecordLayout{"ApiBody", {}}};
            const FieldEntry* info = entryByName.at("RspInfo");
            body.body.members.push_back(Member{info, recordByName.at("RspInfo")});
            bodies.push_back(std::move(body));
        }
        // Taken after the push_back above, which could have invalidated an earlier reference.
        RecordLayout& body = bodies[found->second].body;
        const FieldEntry* e = entryByName.at(field);
        for (const Member& m : body.members)
            if (m.entry == e) return;  // both catalogs carry the session's services
        body.members.push_back(Member{e, record ? recordByName.at(record) : Inner(*e)});
    }
};

const Tables& GetTables() {
    // Built on the first call; C++ makes concurrent first callers wait until the constructor is
    // done.
    static const Tables tables;
    return tables;
}

}  // namespace

const Member* RecordLayout::Find(uint16_t tag, unsigned int occurrence) const {
    const Member* last = nullptr;
    for (const Member& m : members) {
        if (m.entry->tag != tag) continue;
        // With two members of tag 1637, occurrence 1 counts down to 0 at the first and returns the
        // second; occurrence 5 runs out of members and gets the second through last.
        if (occurrence-- == 0) return &m;
        last = &m;
    }
    return last;
}

const std::vector<FieldEntry>& Dictionary() { return GetTables().dictionary; }

const FieldEntry* EntryByTag(uint16_t tag) { return GetTables().entryByTag[tag]; }

const std::vector<RecordLayout>& Records() { return GetTables().records; }

const RecordLayout* RecordByName(const std::string& name) {
    const auto& byName = GetTables().recordByName;
    const auto found = byName.find(name);
    return found == byName.end() ? nullptr : found->second;
}

const RecordLayout* RecordOfEntry(const FieldEntry& entry) { return GetTables().Inner(entry); }

const RecordLayout& PackageLayout() { return GetTables().package; }

const RecordLayout* BodyOf(uint16_t serviceNo, int32_t requestID) {
    const Tables& t = GetTables();
    // Services 1 and 2 are the flows, keyed by request number: service 1 with request 7 looks up
    // (1, 7). For other services the request number plays no part and the key ends in -1, as the
    // constructor filed them.
    const int kind = serviceNo == 1 || serviceNo == 2 ? requestID : -1;
    const auto found = t.bodyByService.find(std::make_pair(static_cast<int>(serviceNo), kind));
    return found == t.bodyByService.end() ? nullptr : &t.bodies[found->second].body;
}

const std::vector<ServiceBody>& Bodies() { return GetTables().bodies; }

}  // namespace quorl_decode
