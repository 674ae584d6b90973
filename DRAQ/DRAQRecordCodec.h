#ifndef DRAQ_DRAQRECORDCODEC_H
#define DRAQ_DRAQRECORDCODEC_H

#include "mirelquorl/QuorlVextExport.h"

// Straight-line encode and decode of every DRAQ record, expanded from the
// member lists of DRAQRecords.def: one function per record, each member
// coded with its tag, type and maximum length known at compile time, no
// descriptor and no rule looked up per message.
//
// They give exactly what a record's descriptor gives through
// CBMLFields::Pack and CBMLFields::UnPack: the same bytes, and on receipt
// the same rules (fields in any order found by a search from the start,
// unknown tags skipped, extension lengths skipped, the cursor, numbers
// shorter than their width absent, members of absent fields unchanged).
// Fields that arrive in member order are each found at the cursor, so the
// search runs only for missing or reordered ones.

#include <cstring>

#include "DRAQ/DRAQFieldDefine.h"
#include "bml/BMLPackage.h"
#include "bml/BMLRecordSet.h"
#include "bml/BMLWire.h"

namespace draq_codec {

template <char Letter>
struct Width {
    static constexpr unsigned int value = Letter == 'I' || Letter == 'F' ? 4 : Letter == 'L' || Letter == 'D' ? 8 : Letter == 'S' ? 2 : 0;
};

// The most bytes a member can take as a field.
template <class Field>
constexpr unsigned int MaxBytes() {
    return bml::kFieldHeader + (Field::letter != 'C' ? Width<Field::letter>::value
                                : (Field::kind & DRAQ_KIND_BYTES) ? 0
                                : Field::maxlen == 0 ? 1 : Field::maxlen);
}

// Texts up to this length are measured a word at a time and copied whole
// (a fixed-size copy, no call); longer ones by strnlen and a copy of the text.
enum : unsigned int { kShortText = 32 };

// The length of the NUL-terminated text at src, at most Max: eight bytes at
// a time, never reading at or past src + Max.
template <unsigned int Max>
__attribute__((always_inline)) inline uint32_t TextLength(const char* src) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (Max >= 8) {
        // Non-zero when the word holds a NUL; its lowest set bit marks the first.
        auto nul = [](const char* p) {
            uint64_t w;
            memcpy(&w, p, 8);
            return (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull;
        };
        uint32_t n = 0;
        for (; n + 8 <= Max; n += 8)
            if (const uint64_t z = nul(src + n)) return n + static_cast<uint32_t>(__builtin_ctzll(z) >> 3);
        // The last eight bytes: those before n are known to hold no NUL.
        if (n < Max)
            if (const uint64_t z = nul(src + Max - 8)) return Max - 8 + static_cast<uint32_t>(__builtin_ctzll(z) >> 3);
        return Max;
    }
#endif
    uint32_t n = 0;
    while (n < Max && src[n]) ++n;
    return n;
}

// One member as a field at out: the bytes written, or -1 without room.
// Unchecked, the caller has made sure of room for MaxBytes; a short text is
// then copied at its maximum length, so bytes behind the field (within that
// room) may change: the next field overwrites them.
template <class Field, bool Checked = true>
__attribute__((always_inline)) inline int PutMember(const typename Field::type& member, char* out, unsigned int room) {
    static_assert(Field::letter != 'C' || (Field::kind & DRAQ_KIND_BYTES) || Field::maxlen == 0 ||
                      sizeof(typename Field::type) > Field::maxlen,
                  "a text member holds its maximum length and a NUL");
    if (Checked && room < bml::kFieldHeader) return -1;
    char* value = out + bml::kFieldHeader;
    uint32_t n;
    if (Field::letter == 'C') {
        const char* src = reinterpret_cast<const char*>(&member);
        if (Field::kind & DRAQ_KIND_BYTES)
            n = 0;  // a byte value of a record has no length to go by
        else if (Field::maxlen == 0)
            n = 1;
        else if (Field::maxlen <= kShortText)
            n = TextLength<Field::maxlen>(src);
        else
            n = static_cast<uint32_t>(strnlen(src, Field::maxlen));
        if (Checked && n > room - bml::kFieldHeader) return -1;
        if (!Checked && Field::maxlen > 0 && Field::maxlen <= kShortText && !(Field::kind & DRAQ_KIND_BYTES))
            memcpy(value, src, Field::maxlen);
        else if (n)
            memcpy(value, src, n);
    } else {
        n = Width<Field::letter>::value;
        if (n == 0 || (Checked && n > room - bml::kFieldHeader)) return -1;
        if (n == 2) {
            uint16_t x;
            memcpy(&x, &member, 2);
            bml::Put16(value, x);
        } else if (n == 4) {
            uint32_t x;
            memcpy(&x, &member, 4);
            bml::Put32(value, x);
        } else {
            uint64_t x;
            memcpy(&x, &member, 8);
            bml::Put64(value, x);
        }
    }
    bml::PutHeader(out, Field::tag, n);
    return static_cast<int>(bml::kFieldHeader + n);
}

// A big-endian number of 2, 4 or 8 bytes at src into a member of that width.
template <unsigned int Width>
__attribute__((always_inline)) inline void ReadNumber(void* member, const char* src) {
    if (Width == 2) {
        const uint16_t x = bml::Get16(src);
        memcpy(member, &x, 2);
    } else if (Width == 4) {
        const uint32_t x = bml::Get32(src);
        memcpy(member, &x, 4);
    } else {
        const uint64_t x = bml::Get64(src);
        memcpy(member, &x, 8);
    }
}

// Reads one member the long way: the field is searched for when it is not
// at the cursor, extension lengths are skipped, and every bound is checked.
// Returns the cursor behind it, or kMalformed when the body is malformed
// (the record's decode then fails). The cursor travels by value, so that
// the inline path keeps it in a register.
enum : uint64_t { kMalformed = ~uint64_t(0) };
template <class Field>
__attribute__((noinline)) uint64_t GetMemberSearched(typename Field::type& member, const char* body, uint64_t length,
                                                     uint64_t cursor) {
    if (cursor == length) cursor = 0;
    if (length - cursor < bml::kFieldHeader) return kMalformed;
    uint64_t pos = cursor;
    if (bml::Get16(body + cursor) != Field::tag) {
        const int found = CBMLFields::FindPos(body, static_cast<unsigned int>(length), Field::tag);
        if (found < 0) return 0;
        pos = static_cast<uint64_t>(found);
    }
    bml::FieldHeader h;
    if (!bml::ReadHeader(body, length, pos, h)) return kMalformed;
    const uint64_t n = h.length;
    const char* src = body + h.value;
    if (Field::letter == 'C') {
        if (n > length - h.value) return kMalformed;
        char* dst = reinterpret_cast<char*>(&member);
        if (Field::kind & DRAQ_KIND_BYTES) {
            const uint64_t count = n < Field::maxlen ? n : Field::maxlen;
            if (count) memcpy(dst, src, count);
        } else if (Field::maxlen == 0) {
            if (n > 0) *dst = *src;
        } else {
            const uint64_t count = n < Field::maxlen ? n : Field::maxlen;
            if (count) memcpy(dst, src, count);
            dst[count] = '\0';
        }
        return h.value + n;
    }
    constexpr unsigned int width = Width<Field::letter>::value;
    if (width == 0) return kMalformed;
    if (n < width) {
        // A number shorter than its width is absent.
        if (n > length - h.value) return kMalformed;
        return h.value + n;
    }
    if (length - h.value < width) return kMalformed;
    ReadNumber<width>(&member, src);
    return h.value + width;
}

// Reads one member from a body with the cursor of the record being read:
// false when the body is malformed. The field as it is written (at the
// cursor, no extension, a number at its width) is read inline with one
// compare of its header; anything else goes the long way, with the same
// result the long way gives for every input.
template <class Field>
__attribute__((always_inline)) inline bool GetMember(typename Field::type& member, const char* body, uint64_t length,
                                                     uint64_t& cursor) {
    const uint64_t left = length - cursor;  // cursor never exceeds length
    if (Field::letter != 'C') {
        constexpr unsigned int width = Width<Field::letter>::value;
        constexpr uint64_t expected = (uint64_t(Field::tag) << 48) | width;
        if (width != 0 && left >= bml::kFieldHeader + width && bml::Get64(body + cursor) == expected) {
            ReadNumber<width>(&member, body + cursor + bml::kFieldHeader);
            cursor += bml::kFieldHeader + width;
            return true;
        }
    } else if (!(Field::kind & DRAQ_KIND_BYTES) && left >= bml::kFieldHeader &&
               bml::Get32(body + cursor) == uint32_t(Field::tag) << 16) {
        const uint64_t n = bml::Get32(body + cursor + 4);
        if (n <= left - bml::kFieldHeader) {
            char* dst = reinterpret_cast<char*>(&member);
            const char* src = body + cursor + bml::kFieldHeader;
            if (Field::maxlen == 0) {  // one character
                if (n > 0) *dst = *src;
            } else {
                const uint64_t count = n < Field::maxlen ? n : Field::maxlen;
                memcpy(dst, src, count);
                dst[count] = '\0';
            }
            cursor += bml::kFieldHeader + n;
            return true;
        }
    }
    cursor = GetMemberSearched<Field>(member, body, length, cursor);
    return cursor != kMalformed;
}

}  // namespace draq_codec

// Per record: DRAQEncode writes the record's fields at out and returns the
// bytes written or -1 (bytes of out behind those written, within room, may
// change); DRAQDecode reads them from a body and returns 0 or -1.
#define DRAQ_MEMBER(name)
#define DRAQ_SHARED_RECORD(rec, members)                                        \
    QUORL_EXPORT int DRAQEncode(const stDRAQ##rec& record, char* out, unsigned int room);   \
    QUORL_EXPORT int DRAQDecode(stDRAQ##rec& record, const char* body, unsigned int length);
#define DRAQ_SHARED_ALIAS(name, layout)
#include "DRAQ/DRAQRecords.def"
#undef DRAQ_MEMBER
#undef DRAQ_SHARED_RECORD
#undef DRAQ_SHARED_ALIAS

// A record as a nested package with the tag, or from one: what
// PutFields(descriptor, tag) and GetFields(descriptor, tag) do.
// The package's own PutNested is used, so a headed package keeps its lengths
// without a virtual call.
template <class Package, class Record>
int DRAQPutRecord(Package& package, unsigned short tag, const Record& record) {
    return package.PutNested(tag, [&record](char* out, unsigned int room) { return DRAQEncode(record, out, room); });
}
template <class Record>
int DRAQGetRecord(CBMLPackage& package, unsigned short tag, Record& record) {
    return package.GetNested(tag, [&record](const char* body, unsigned int length) { return DRAQDecode(record, body, length); });
}
// Insert(descriptor) and Fetch(descriptor) of a record set.
template <class Record>
int DRAQInsertRecord(CBMLRecordSet& set, const Record& record) {
    if (set.PutEncoded([&record](char* out, unsigned int room) { return DRAQEncode(record, out, room); }) < 0) return -1;
    return set.Insert();
}
template <class Record>
int DRAQFetchRecord(CBMLRecordSet& set, Record& record) {
    if (set.Fetch() == 0) return 0;
    set.GetDecoded([&record](const char* body, unsigned int length) { return DRAQDecode(record, body, length); });
    return 1;
}

#endif
