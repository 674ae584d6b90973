#ifndef DECODE_PACKAGEDECODER_H
#define DECODE_PACKAGEDECODER_H

// Field-by-field decoding of API packages for people: every field by its
// name as a member of the record it sits in (the catalogs say which record
// each service carries, so a tag that the dictionary gives to several
// fields is read by that record's member list), nested packages and record
// sets as indented children, the service named from the message catalogs,
// GBK texts in UTF-8, unknown tags shown as such, secrets masked. It is fed untrusted bytes: malformed
// input is decoded up to the fault, whose offset is reported, and nothing
// is ever read outside the bytes given.
//
// Used by the libraries' trace log and by quorl-proxy and quorl-dump.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorl_decode {

struct DecodedField {
    enum Kind { VALUE, RECORD, LIST, ITEM, UNKNOWN };
    Kind kind;
    int depth;            // 0 for the package's own fields
    uint16_t tag;
    std::string name;     // dictionary name; "#<n>" for a list item
    char type;            // dictionary type letter, 0 when unknown
    std::string value;    // UTF-8 text, number, or hex for bytes and unknown tags
    bool number = false;  // value is a finite number of the field's type
    uint64_t offset;      // of the field header in the package
};

struct DecodedPackage {
    uint16_t serviceNo = 0;
    int32_t requestID = 0;
    int32_t endFlag = 0;
    std::string service;  // catalog name, e.g. "OrderInsertReq", "PrivateFlow/OrderNty"
    std::vector<DecodedField> fields;
    bool complete = true;  // false: decoding stopped at faultOffset
    uint64_t faultOffset = 0;
    std::string fault;
};

// Decodes one package (a frame without its 4-byte length prefix).
DecodedPackage Decode(const char* bytes, std::size_t length);

// The catalog name of a service number: "Heartbeat" for 0, "Service<n>" when unknown.
std::string ServiceName(uint16_t serviceNo, int32_t requestID);

// The decoded package as indented text lines, each ending in a newline.
std::string ToText(const DecodedPackage& package);
// The decoded package as one JSON object (no newline): service, numbers and
// fields, nested values as objects and arrays. Each field keeps its JSON
// type: a number field whose bytes are no finite number is null.
std::string ToJson(const DecodedPackage& package);

// GBK bytes as UTF-8; bytes that are not GBK are shown as \xNN.
std::string GbkToUtf8(const char* bytes, std::size_t length);
// JSON string escaping of UTF-8 text (quotes included).
std::string JsonString(const std::string& text);

}  // namespace quorl_decode

#endif
