#ifndef DECODE_PACKAGELAYOUT_H
#define DECODE_PACKAGELAYOUT_H

// Which field a tag stands for where it sits. The dictionary gives some
// tags to several fields (1637 is AskQty5 and ExchangeID, and a quote
// carries both), so a tag alone does not name a field: a record's member
// list does, and the message catalogs say which record each service's body
// carries. Everything here is expanded from the dictionary, the record
// member lists and the two catalogs; the decoder and the Wireshark
// dissector's generator read it.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quorl_decode {

// One dictionary entry, of either library.
struct FieldEntry {
    uint16_t tag;
    const char* name;
    char type;            // dictionary type letter
    unsigned int maxlen;
    unsigned int kind;    // DRAQ_KIND_* bits
    const char* desc;     // GBK
};

struct RecordLayout;

// A member of a record: its entry and, for a nested record or a list, the
// record inside (null when no table says).
struct Member {
    const FieldEntry* entry;
    const RecordLayout* inner;
};

struct RecordLayout {
    std::string name;
    std::vector<Member> members;  // in wire order

    // The member that the occurrence-th field (0 for the first) with this
    // tag in the record stands for: members sharing a tag are written in
    // member order. A repeated field beyond them is taken as the last of
    // them. Null when no member has the tag.
    const Member* Find(uint16_t tag, unsigned int occurrence) const;
};

// Every dictionary entry of both libraries, in table order.
const std::vector<FieldEntry>& Dictionary();
// Whether an entry holds a secret: its value is never shown.
inline bool IsSecret(const char* name) { return strstr(name, "Password") != nullptr; }
// The first entry with this tag (the entry a tag outside any known record
// is taken for), or null.
const FieldEntry* EntryByTag(uint16_t tag);

// Every record layout of both libraries, aliases under their own names.
const std::vector<RecordLayout>& Records();
const RecordLayout* RecordByName(const std::string& name);
// The record a nested-record or list entry carries when no catalog row
// says: the record of its name, for a list its name without "List".
const RecordLayout* RecordOfEntry(const FieldEntry& entry);

// A package's own fields: ApiHead and ApiBody. The body's record depends
// on the service named in the head: BodyOf.
const RecordLayout& PackageLayout();

// The body of a package of this service (for the flows, of this kind of
// notification, the request number): the catalogs' field with its record,
// and the response information. Null for a service the catalogs lack.
const RecordLayout* BodyOf(uint16_t serviceNo, int32_t requestID);

// One service body of the catalogs, for listing them all.
struct ServiceBody {
    uint16_t serviceNo;
    int32_t flowKind;  // the request number that names a flow notification; -1 otherwise
    RecordLayout body;
};
const std::vector<ServiceBody>& Bodies();

}  // namespace quorl_decode

#endif
