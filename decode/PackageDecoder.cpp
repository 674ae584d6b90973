#include "decode/PackageDecoder.h"

#include <iconv.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "API/APIPackage.h"
#include "DRAQ/DRAQRule.h"
#include "decode/PackageLayout.h"
#include "bml/BMLWire.h"

namespace quorl_decode {
namespace {

std::string Hex(const char* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Returns an empty string for a width that does not suit the type, or for an unknown type; Value
// takes that as the signal to show hex. The signed casts matter: an 'S' of FF FE prints as -2.
std::string Number(char type, const char* p, std::size_t n) {
    char text[64];
    switch (type) {
        case 'S':
            if (n != 2) return {};
            snprintf(text, sizeof text, "%d", static_cast<int16_t>(bml::Get16(p)));
            return text;
        case 'I':
            if (n != 4) return {};
            snprintf(text, sizeof text, "%d", static_cast<int32_t>(bml::Get32(p)));
            return text;
        case 'L':
            if (n != 8) return {};
            snprintf(text, sizeof text, "%lld", static_cast<long long>(bml::Get64(p)));
            return text;
        case 'D': {
            if (n != 8) return {};
            const uint64_t u = bml::Get64(p);
            double d;
            memcpy(&d, &u, 8);
            // 17 significant digits, and 9 for the float below, are enough to read the same binary
            // value back.
            snprintf(text, sizeof text, "%.17g", d);
            return text;
        }
        case 'F': {
            if (n != 4) return {};
            const uint32_t u = bml::Get32(p);
            float f;
            memcpy(&f, &u, 4);
            snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
            return text;
        }
        default:
            return {};
    }
}

// Works with offsets from m_pBase, so nested calls report positions in the whole message. The head
// flags persist between calls, so one Walker serves one message.
class Walker {
public:
    Walker(const char* base, DecodedPackage& out) : m_pBase(base), m_Out(out) {}

    // The fields of [begin, end) at depth, named by the members of the
    // record they sit in (layout; null when unknown: by the dictionary
    // alone); false at a fault (recorded).
    bool Fields(uint64_t begin, uint64_t end, int depth, const RecordLayout* layout) {
        // How often each tag has come so far: members sharing a tag come in member order.
        std::vector<std::pair<uint16_t, unsigned int>> seen;
        uint64_t pos = begin;
        while (pos < end) {
            bml::FieldHeader h;
            // end serves as the length, as positions count from m_pBase; that keeps a nested field
            // inside its own container.
            if (!bml::ReadHeader(m_pBase, end, pos, h)) return Fault(pos, "field header runs past its package");
            if (h.length > end - h.value) return Fault(pos, "field value runs past its package");
            // Bounds the recursion. A list uses two levels, one for its items and one for their
            // fields.
            if (depth > 32) return Fault(pos, "packages nested too deep");
            const uint16_t tag = bml::Get16(m_pBase + pos);
            const char* value = m_pBase + h.value;
            DecodedField f;
            f.depth = depth;
            f.tag = tag;
            f.offset = pos;
            const FieldEntry* e = nullptr;
            const RecordLayout* inner = nullptr;
            // The second field with a tag is looked up as occurrence 1; if the layout yields no
            // member, the dictionary entry for the tag is used.
            const Member* member = layout ? layout->Find(tag, Occurrence(seen, tag)) : nullptr;
            if (member) {
                e = member->entry;
                inner = member->inner;
            } else if ((e = EntryByTag(tag)) != nullptr) {
                inner = RecordOfEntry(*e);
            }
            // The body's record is the one the head's service carries.
            if (depth == 0 && tag == API_TAG_BODY && m_bHeadSeen) inner = BodyOf(m_Out.serviceNo, m_Out.requestID);
            if (!e) {
                f.kind = DecodedField::UNKNOWN;
                f.name = "tag " + std::to_string(tag);
                f.type = 0;
                f.value = Hex(value, h.length);
                m_Out.fields.push_back(std::move(f));
            } else if (e->kind & DRAQ_KIND_RECORD) {
                f.kind = DecodedField::RECORD;
                f.name = e->name;
                f.type = e->type;
                // Pushed before the recursion: the printers rely on a container preceding its
                // contents.
                m_Out.fields.push_back(std::move(f));
                // The API head's numbers name the package.
                const bool head = depth == 0 && tag == API_TAG_HEAD && !m_bHeadSeen;
                // Set before descending, since the head's own values are reported to Note during
                // the recursion; only the first head counts.
                if (head) m_bInHead = m_bHeadSeen = true;
                const bool ok = Fields(h.value, h.value + h.length, depth + 1, inner);
                m_bInHead = false;
                if (!ok) return false;
            } else if (e->kind & DRAQ_KIND_LIST) {
                f.kind = DecodedField::LIST;
                f.name = e->name;
                f.type = e->type;
                m_Out.fields.push_back(std::move(f));
                if (!List(h.value, h.value + h.length, depth + 1, inner)) return false;
            } else {
                f.kind = DecodedField::VALUE;
                f.name = e->name;
                f.type = e->type;
                f.value = Value(*e, value, h.length, f.number);
                if (m_bInHead) Note(*e, value, h.length);
                m_Out.fields.push_back(std::move(f));
            }
            pos = h.value + h.length;
        }
        return true;
    }

private:
    // Returns how many fields with the tag came earlier: 0, then 1, then 2. The stored count is
    // one ahead of the value returned.
    static unsigned int Occurrence(std::vector<std::pair<uint16_t, unsigned int>>& seen, uint16_t tag) {
        for (auto& s : seen)
            if (s.first == tag) return s.second++;
        seen.emplace_back(tag, 1u);
        return 0;
    }

    // Two records of 10 and 6 bytes fill 24 bytes, with prefixes at 0 and 14, and become items #0
    // and #1. A record of length 0 gives an item without fields.
    bool List(uint64_t begin, uint64_t end, int depth, const RecordLayout* record) {
        uint64_t pos = begin;
        int item = 0;
        while (pos < end) {
            if (end - pos < 4) return Fault(pos, "record length runs past its list");
            const uint32_t n = bml::Get32(m_pBase + pos);
            if (n > end - pos - 4) return Fault(pos, "record runs past its list");
            DecodedField f;
            f.kind = DecodedField::ITEM;
            f.depth = depth;
            f.tag = 0;
            f.name = "#" + std::to_string(item++);
            f.type = 0;
            f.offset = pos;
            m_Out.fields.push_back(std::move(f));
            if (!Fields(pos + 4, pos + 4 + n, depth + 1, record)) return false;
            pos += 4 + uint64_t(n);
        }
        return true;
    }

    // The value as shown; number: whether it is a finite number of its type.
    static std::string Value(const FieldEntry& e, const char* p, std::size_t n, bool& number) {
        number = false;
        if (e.kind & DRAQ_KIND_OPAQUE) return Hex(p, n);
        // Fixed text that hides the length too. AppendJsonValue and ToText compare against this
        // literal, so all three must change together.
        if (IsSecret(e.name)) return "******";
        if (e.type == 'C') {
            std::size_t used = n;
            if (const void* nul = memchr(p, 0, n)) used = static_cast<std::size_t>(static_cast<const char*>(nul) - p);
            return GbkToUtf8(p, used);
        }
        std::string text = Number(e.type, p, n);
        // A 3-byte 'I' field shows as, say, "0a0b0c (3 bytes)", with number left false.
        if (text.empty()) return Hex(p, n) + " (" + std::to_string(n) + " bytes)";
        number = text.find_first_of("ni") == std::string::npos;  // not nan or inf
        return text;
    }

    // Other widths are ignored, leaving the earlier value in place. Fields calls this only while
    // m_bInHead is set.
    void Note(const FieldEntry& e, const char* p, std::size_t n) {
        if (e.tag == 1008 && n == 2) m_Out.serviceNo = bml::Get16(p);
        if (e.tag == 1003 && n == 4) m_Out.requestID = static_cast<int32_t>(bml::Get32(p));
        if (e.tag == 1004 && n == 4) m_Out.endFlag = static_cast<int32_t>(bml::Get32(p));
    }

    // Returns false so that callers can record and leave in one statement; the false then passes
    // up through every level, so no later fault replaces the first.
    bool Fault(uint64_t pos, const char* what) {
        m_Out.complete = false;
        m_Out.faultOffset = pos;
        m_Out.fault = what;
        return false;
    }

    const char* m_pBase;
    DecodedPackage& m_Out;
    bool m_bInHead = false;
    // Stays true for the rest of the walk; the body's layout is chosen from the service number
    // only once this is set.
    bool m_bHeadSeen = false;
};

// A field keeps one JSON type: a number field is a number, or null when its
// bytes are no finite number of its width; texts, bytes and unknown tags
// are strings.
void AppendJsonValue(std::string& out, const DecodedField& f) {
    // Masked and text values are left out here so that they print as strings instead of null.
    const bool numeric = f.kind == DecodedField::VALUE && f.type != 'C' && f.type != 0 && f.value != "******";
    if (f.number)
        out += f.value;
    else if (numeric)
        out += "null";
    else
        out += JsonString(f.value);
}

}  // namespace

DecodedPackage Decode(const char* bytes, std::size_t length) {
    DecodedPackage out;
    if (!bytes) length = 0;
    Walker walker(bytes, out);
    // The result is not needed, as a fault is recorded in out. The name has to wait for the walk,
    // which fills in both numbers.
    walker.Fields(0, length, 0, &PackageLayout());
    out.service = ServiceName(out.serviceNo, out.requestID);
    return out;
}

// A catalog row for one of these macros expands into an if with a return, so the first match wins
// and trade rows go before quote rows. #name turns the row's identifier into the text returned.
std::string ServiceName(uint16_t serviceNo, int32_t requestID) {
    if (serviceNo == 0) return "Heartbeat";
#define DRAQ_REQUEST(name, number, field, record) \
    if (serviceNo == number) return #name;
#define DRAQ_FLOW_SUBSCRIBE_REQUEST(number, listField) \
    if (serviceNo == number) return "FlowSubscribeReq";
#define DRAQ_LOGIN_RESPONSE(stem, number, field, record) \
    if (serviceNo == number) return #stem;
#define DRAQ_SINGLE_RESPONSE(stem, number, field, record) DRAQ_LOGIN_RESPONSE(stem, number, field, record)
#define DRAQ_LIST_RESPONSE(stem, number, field, record) DRAQ_LOGIN_RESPONSE(stem, number, field, record)
#define DRAQ_DIRECT_NOTIFICATION(stem, number, field, record) DRAQ_LOGIN_RESPONSE(stem, number, field, record)
#define DRAQ_FLOW_SUBSCRIBE_RESPONSE(number, listField) \
    if (serviceNo == number) return "FlowSubscribeRsp";
// In a flow the request number tells the kinds apart, so both numbers have to match.
#define DRAQ_FLOW_KIND(flow, kind, stem) \
    if (serviceNo == flow && requestID == kind) return std::string(flow == 1 ? "PrivateFlow/" : "PublicFlow/") + #stem;
#include "traderapi/TradeCatalog.def"
#define DRAQ_REQUEST(name, number, field, record) \
    if (serviceNo == number) return #name;
#define DRAQ_LOGIN_RESPONSE(stem, number, field, record) \
    if (serviceNo == number) return #stem;
#define DRAQ_SINGLE_RESPONSE(stem, number, field, record) DRAQ_LOGIN_RESPONSE(stem, number, field, record)
#define DRAQ_LIST_RESPONSE(stem, number, field, record) DRAQ_LOGIN_RESPONSE(stem, number, field, record)
#define DRAQ_DIRECT_NOTIFICATION(stem, number, field, record) DRAQ_LOGIN_RESPONSE(stem, number, field, record)
#include "quotapi/QuotCatalog.def"
    // Reached when no catalog row matched, such as a flow with an unlisted kind.
    if (serviceNo == 1) return "PrivateFlow";
    if (serviceNo == 2) return "PublicFlow";
    return "Service" + std::to_string(serviceNo);
}

std::string ToText(const DecodedPackage& p) {
    std::string out = p.service + " (service " + std::to_string(p.serviceNo) + ", request " +
                      std::to_string(p.requestID) + ", end " + std::to_string(p.endFlag) + ")\n";
    for (const DecodedField& f : p.fields) {
        out.append(static_cast<std::size_t>(2 * (f.depth + 1)), ' ');
        out += f.name;
        switch (f.kind) {
            case DecodedField::VALUE:
                out += " = ";
                out += f.type == 'C' && f.value != "******" ? "\"" + f.value + "\"" : f.value;
                break;
            case DecodedField::UNKNOWN:
                out += " (unknown) = " + f.value;
                break;
            default:
                break;
        }
        out += '\n';
    }
    if (!p.complete) out += "  ! malformed at offset " + std::to_string(p.faultOffset) + ": " + p.fault + "\n";
    return out;
}

std::string ToJson(const DecodedPackage& p) {
    std::string out = "{\"service\":" + JsonString(p.service) + ",\"serviceNo\":" + std::to_string(p.serviceNo) +
                      ",\"requestID\":" + std::to_string(p.requestID) + ",\"endFlag\":" + std::to_string(p.endFlag) +
                      ",\"fields\":{";
    // Containers open at each depth: '}' for records and items, ']' for lists.
    std::vector<char> closers;
    // Holds one entry more than closers, the extra one being for the outer "fields" object.
    std::vector<bool> first{true};
    auto separate = [&] {
        if (!first.back()) out += ',';
        first.back() = false;
    };
    for (const DecodedField& f : p.fields) {
        // An entry at depth d sits in d open containers. Going from depth 3 to depth 1 therefore
        // closes two before the new entry is written.
        while (static_cast<int>(closers.size()) > f.depth) {
            out += closers.back();
            closers.pop_back();
            first.pop_back();
        }
        separate();
        const bool inList = !closers.empty() && closers.back() == ']';
        // List items are array elements and so take no key.
        if (!inList) out += JsonString(f.name) + ":";
        switch (f.kind) {
            case DecodedField::RECORD:
            case DecodedField::ITEM:
                out += '{';
                closers.push_back('}');
                first.push_back(true);
                break;
            case DecodedField::LIST:
                out += '[';
                closers.push_back(']');
                first.push_back(true);
                break;
            default:
                AppendJsonValue(out, f);
        }
    }
    // Also runs after a fault, so a message cut off inside a record still gives balanced brackets.
    while (!closers.empty()) {
        out += closers.back();
        closers.pop_back();
    }
    out += "},\"complete\":";
    out += p.complete ? "true" : "false";
    if (!p.complete)
        out += ",\"faultOffset\":" + std::to_string(p.faultOffset) + ",\"fault\":" + JsonString(p.fault);
    out += '}';
    return out;
}

std::string GbkToUtf8(const char* bytes, std::size_t length) {
    std::string out;
    if (!bytes || length == 0) return out;
    // Plain ASCII needs no conversion.
    std::size_t i = 0;
    while (i < length && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    if (i == length) return std::string(bytes, length);
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes, length);
    // A two-byte GBK character needs at most three bytes in UTF-8, so four per input byte leaves
    // room for the whole text in one pass.
    std::vector<char> buffer(length * 4 + 8);
    char* in = const_cast<char*>(bytes);
    std::size_t inLeft = length;
    while (inLeft > 0) {
        char* o = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        // iconv moves in, inLeft and o even when it fails, so what was converted before the bad
        // byte is kept.
        out.append(buffer.data(), static_cast<std::size_t>(o - buffer.data()));
        if (r == static_cast<std::size_t>(-1) && inLeft > 0) {
            // Not GBK here: show the byte and go on after it.
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned char>(*in));
            out += esc;
            // Stepping over one byte guarantees progress, so the loop ends. A lone lead byte at
            // the end of the text is handled the same way and shows as, for example, \xb0.
            ++in;
            --inLeft;
            // Puts the converter back into its initial state before the next piece.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters and pass
        // through unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (u < 0x20) {
                    char esc[8];
                    snprintf(esc, sizeof esc, "\\u%04x", u);
                    out += esc;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace quorl_decode
