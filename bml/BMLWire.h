#ifndef BML_BMLWIRE_H
#define BML_BMLWIRE_H

// Big-endian reads and writes at unaligned positions of a message buffer.

#include <cstdint>
#include <cstring>

namespace bml {

// A field header as written: tag, extension length 0, value length.
enum : unsigned int { kFieldHeader = 8 };

// One load or store and a byte swap each, where the compiler would
// otherwise see single bytes.
inline uint16_t Get16(const char* p) {
    uint16_t v;
    memcpy(&v, p, 2);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap16(v);
#endif
    return v;
}
inline uint32_t Get32(const char* p) {
    uint32_t v;
    memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}
inline uint64_t Get64(const char* p) {
    uint64_t v;
    memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline void Put16(char* p, uint16_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap16(v);
#endif
    memcpy(p, &v, 2);
}
inline void Put32(char* p, uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    memcpy(p, &v, 4);
}
inline void Put64(char* p, uint64_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    memcpy(p, &v, 8);
}

// Tag, extension length 0 and value length: one 8-byte store.
inline void PutHeader(char* p, uint16_t tag, uint32_t valueLength) {
    Put64(p, (uint64_t(tag) << 48) | valueLength);
}

// The parsed header of the field at `pos` of a body of `len` bytes.
struct FieldHeader {
    uint16_t tag;
    uint64_t value;   // offset of the value
    uint32_t length;  // value length N
};

// Reads the header at pos; false when the header (with its extension and
// value-length field) runs past len. The value itself is not checked.
__attribute__((always_inline)) inline bool ReadHeader(const char* body, uint64_t len, uint64_t pos, FieldHeader& h) {
    if (pos > len || len - pos < kFieldHeader) return false;
    const uint64_t ext = Get16(body + pos + 2);
    if (len - pos < kFieldHeader + ext) return false;
    h.tag = Get16(body + pos);
    h.length = Get32(body + pos + 4 + ext);
    h.value = pos + kFieldHeader + ext;
    return true;
}

}  // namespace bml

#endif
