#ifndef BML_BMLWIRE_H
#define BML_BMLWIRE_H

// Big-endian reads and writes at unaligned positions of a message buffer.

#include <cstdint>
#include <cstring>

namespace bml {

// A field header as written: tag, extension length 0, value length.
enum : unsigned int { kFieldHeader = 8 };

inline uint16_t Get16(const char* p) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>((u[0] << 8) | u[1]);
}
inline uint32_t Get32(const char* p) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}
inline uint64_t Get64(const char* p) { return (uint64_t(Get32(p)) << 32) | Get32(p + 4); }

inline void Put16(char* p, uint16_t v) {
    p[0] = static_cast<char>(v >> 8);
    p[1] = static_cast<char>(v);
}
inline void Put32(char* p, uint32_t v) {
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
}
inline void Put64(char* p, uint64_t v) {
    Put32(p, static_cast<uint32_t>(v >> 32));
    Put32(p + 4, static_cast<uint32_t>(v));
}

inline void PutHeader(char* p, uint16_t tag, uint32_t valueLength) {
    Put16(p, tag);
    Put16(p + 2, 0);
    Put32(p + 4, valueLength);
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
