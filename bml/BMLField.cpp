#include "bml/BMLField.h"

#include <cstdint>
#include <cstring>

#include "bml/BMLWire.h"

namespace {

using bml::FieldHeader;

// Width on the wire of a number type; 0 for 'C' and unknown letters.
unsigned NumberWidth(char type) {
    switch (type) {
        case 'I': case 'F': return 4;
        case 'L': case 'D': return 8;
        case 'S': return 2;
        default: return 0;
    }
}

bool IsBytes(const stDRAQRule* rule, unsigned flags) {
    return (rule->flags & DRAQ_KIND_BYTES) != 0 || (flags & BML_FLAG_RAW_BYTES) != 0;
}

// The value of one member as the codec sees it.
struct Value {
    const stDRAQRule* rule;
    void* data;
    int capacity;
    unsigned flags;
    unsigned* length;
};

// Bytes the codec may use at the member. A capacity of 0 means "not given":
// the member is taken to hold what its dictionary entry allows (a text its
// maximum length and a terminator, a character one byte, a number its width,
// bytes their maximum length). A negative capacity is refused with -1.
int64_t Capacity(const Value& v) {
    if (v.capacity != 0) return v.capacity > 0 ? v.capacity : -1;
    const char type = v.rule->type;
    if (type != 'C') return NumberWidth(type);
    if (IsBytes(v.rule, v.flags)) return v.rule->maxlen;
    return v.rule->maxlen == 0 ? 1 : int64_t(v.rule->maxlen) + 1;
}

int PackValue(const Value& v, char* out, unsigned room) {
    if (room > INT32_MAX) room = INT32_MAX;
    if (!v.rule || !v.data || !out || room < bml::kFieldHeader) return -1;
    const int64_t capacity = Capacity(v);
    if (capacity < 0) return -1;
    const unsigned avail = room - bml::kFieldHeader;
    char* value = out + bml::kFieldHeader;
    const char type = v.rule->type;
    uint32_t n;
    if (type == 'C') {
        const char* src = static_cast<const char*>(v.data);
        const size_t cap = static_cast<size_t>(capacity);
        if (IsBytes(v.rule, v.flags)) {
            n = (v.flags & BML_FLAG_FIXED_LENGTH) ? v.rule->maxlen : (v.length ? *v.length : 0);
            if (n > cap) return -1;
        } else if (v.rule->maxlen == 0) {
            if (cap < 1) return -1;
            n = 1;
        } else {
            // Bounded by the member, so a text without terminator is cut, not overrun.
            n = static_cast<uint32_t>(strnlen(src, v.rule->maxlen < cap ? v.rule->maxlen : cap));
        }
        if (n > avail) return -1;
        if (n) memcpy(value, src, n);
    } else {
        n = NumberWidth(type);
        if (n == 0 || n > avail || n > capacity) return -1;
        switch (type) {
            case 'S': { int16_t x; memcpy(&x, v.data, 2); bml::Put16(value, static_cast<uint16_t>(x)); break; }
            case 'I': case 'F': { uint32_t x; memcpy(&x, v.data, 4); bml::Put32(value, x); break; }
            default: { uint64_t x; memcpy(&x, v.data, 8); bml::Put64(value, x); break; }
        }
    }
    bml::PutHeader(out, v.rule->tag, n);
    return static_cast<int>(bml::kFieldHeader + n);
}

// Decodes the value of the field whose header is h into v. Returns the
// offset behind what was consumed, or -1. An empty value gives the empty
// text and leaves a character unchanged; CBMLField refuses it beforehand. A
// number whose value is shorter than its width is absent: the member keeps
// its value and the value is stepped over, so the next field's header is
// never read as part of it.
int64_t UnPackValue(const Value& v, const char* buf, uint64_t len, const FieldHeader& h) {
    if (!v.rule || !v.data) return -1;
    const int64_t capacity = Capacity(v);
    if (capacity < 0) return -1;
    const char type = v.rule->type;
    const uint64_t n = h.length;
    if (type == 'C') {
        if (n > len - h.value) return -1;
        const char* src = buf + h.value;
        char* dst = static_cast<char*>(v.data);
        const uint64_t cap = static_cast<uint64_t>(capacity);
        if (IsBytes(v.rule, v.flags)) {
            uint64_t count;
            if (v.flags & BML_FLAG_FIXED_LENGTH) {
                if (n != v.rule->maxlen || n > cap) return -1;
                count = n;
            } else {
                count = n < v.rule->maxlen ? n : v.rule->maxlen;
                if (count > cap) count = cap;
                if (v.length) *v.length = static_cast<unsigned>(count);
            }
            if (count) memcpy(dst, src, count);
        } else if (v.rule->maxlen == 0) {
            if (n > 0 && cap > 0) *dst = *src;
        } else if (cap > 0) {
            uint64_t count = n < v.rule->maxlen ? n : v.rule->maxlen;
            if (count > cap - 1) count = cap - 1;
            if (count) memcpy(dst, src, count);
            dst[count] = '\0';
        }
        return static_cast<int64_t>(h.value + n);
    }
    const unsigned width = NumberWidth(type);
    if (width == 0 || capacity < width) return -1;
    if (n < width) return n > len - h.value ? -1 : static_cast<int64_t>(h.value + n);
    if (len - h.value < width) return -1;
    const char* src = buf + h.value;
    switch (type) {
        case 'S': { int16_t x = static_cast<int16_t>(bml::Get16(src)); memcpy(v.data, &x, 2); break; }
        case 'I': case 'F': { uint32_t x = bml::Get32(src); memcpy(v.data, &x, 4); break; }
        default: { uint64_t x = bml::Get64(src); memcpy(v.data, &x, 8); break; }
    }
    return static_cast<int64_t>(h.value + width);
}

Value EntryValue(const stBMLFieldEntry& e) { return Value{e.rule, e.address, e.capacity, e.flags, e.length}; }

}  // namespace

CBMLField::CBMLField() : m_pData(nullptr), m_nCapacity(0), m_pLength(nullptr), m_nFlags(0), m_pRule(nullptr) {}

int CBMLField::Pack(char* out, unsigned int room) const {
    return PackValue(Value{m_pRule, m_pData, m_nCapacity, m_nFlags, m_pLength}, out, room);
}

int CBMLField::UnPack(char const* in, unsigned int available) {
    FieldHeader h;
    if (!in || available > INT32_MAX || !bml::ReadHeader(in, available, 0, h) || h.length == 0) return -1;
    // A number shorter than its width carries no value.
    if (m_pRule && m_pRule->type != 'C' && h.length < NumberWidth(m_pRule->type)) return -1;
    const int64_t end = UnPackValue(Value{m_pRule, m_pData, m_nCapacity, m_nFlags, m_pLength}, in, available, h);
    return end < 0 ? -1 : static_cast<int>(end);
}

int CBMLFields::Pack(char* out, unsigned int room) const {
    if (!out && m_nCount > 0) return -1;
    if (room > INT32_MAX) room = INT32_MAX;
    unsigned total = 0;
    for (int i = 0; i < m_nCount; ++i) {
        const int n = PackValue(EntryValue(m_pFields[i]), out + total, room - total);
        if (n < 0) return -1;
        total += static_cast<unsigned>(n);
    }
    return static_cast<int>(total);
}

int CBMLFields::UnPack(char const* body, unsigned int length) {
    if (!body) return -1;
    uint64_t cursor = 0;
    for (int i = 0; i < m_nCount; ++i) {
        const stBMLFieldEntry& e = m_pFields[i];
        if (!e.rule) return -1;
        if (cursor == length) cursor = 0;
        if (length - cursor < bml::kFieldHeader) return -1;
        uint64_t pos = cursor;
        if (bml::Get16(body + cursor) != e.rule->tag) {
            const int found = FindPos(body, length, e.rule->tag);
            if (found < 0) {
                cursor = 0;
                continue;
            }
            pos = static_cast<uint64_t>(found);
        }
        FieldHeader h;
        if (!bml::ReadHeader(body, length, pos, h)) return -1;
        const int64_t end = UnPackValue(EntryValue(e), body, length, h);
        if (end < 0) return -1;
        cursor = static_cast<uint64_t>(end);
    }
    return 0;
}

int CBMLFields::FindPos(char const* body, unsigned int length, unsigned short tag) {
    if (!body || length > INT32_MAX) return -1;
    uint64_t pos = 0;
    while (pos < length) {
        if (length - pos < bml::kFieldHeader) return -1;
        if (bml::Get16(body + pos) == tag) return static_cast<int>(pos);
        FieldHeader h;
        if (!bml::ReadHeader(body, length, pos, h)) return -1;
        pos = h.value + h.length;
    }
    return -1;
}
