/*
 * Builds a message as nested tagged fields, with the typed appenders all funnelling through one
 * routine that writes the field header and value. Each returns the same object, so calls chain and
 * their order is the byte order. Inner messages are copied in as finished bytes, so they must be
 * complete before being nested.
 */
#ifndef TESTS_SUPPORT_WIREBUILDER_H
#define TESTS_SUPPORT_WIREBUILDER_H

// An encoder written independently of the library's codec, for expected
// bytes: fields are appended by hand, tag by tag, in network byte order.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

class Wire {
public:
    // Header is tag, two zero bytes and a 32-bit value length that excludes the 8 header bytes:
    // I(1003, 7) gives 03 EB 00 00 00 00 00 04 00 00 00 07.
    Wire& Raw(uint16_t tag, const std::string& value) {
        Put16(tag);
        Put16(0);
        Put32(static_cast<uint32_t>(value.size()));
        bytes.insert(bytes.end(), value.begin(), value.end());
        return *this;
    }
    Wire& Text(uint16_t tag, const std::string& text) { return Raw(tag, text); }
    Wire& Char(uint16_t tag, char c) { return Raw(tag, std::string(1, c)); }
    Wire& I(uint16_t tag, int32_t v) { return Raw(tag, Big(static_cast<uint64_t>(static_cast<uint32_t>(v)), 4)); }
    Wire& S(uint16_t tag, int16_t v) { return Raw(tag, Big(static_cast<uint16_t>(v), 2)); }
    Wire& L(uint16_t tag, int64_t v) { return Raw(tag, Big(static_cast<uint64_t>(v), 8)); }
    Wire& D(uint16_t tag, double v) {
        // The double's bit pattern is copied unconverted, so 1.0 goes out as 3F F0 and six zero
        // bytes.
        uint64_t u;
        memcpy(&u, &v, 8);
        return Raw(tag, Big(u, 8));
    }
    Wire& Nested(uint16_t tag, const Wire& inner) { return Raw(tag, inner.Str()); }
    Wire& List(uint16_t tag, const std::vector<Wire>& records) {
        std::string value;
        // Records carry a bare 4-byte length, no tag; an empty list leaves a zero-length value.
        for (const Wire& r : records) value += Big(r.bytes.size(), 4) + r.Str();
        return Raw(tag, value);
    }
    std::string Str() const { return std::string(bytes.begin(), bytes.end()); }
    std::vector<char> Bytes() const { return bytes; }

    // An API package: head (service number, request number, end flag) and body.
    static Wire Api(uint16_t serviceNo, int32_t requestID, uint32_t endFlag, const Wire& body) {
        Wire head;
        head.S(1008, static_cast<int16_t>(serviceNo)).I(1003, requestID).I(1004, static_cast<int32_t>(endFlag));
        Wire package;
        package.Nested(1009, head).Nested(1010, body);
        return package;
    }
    // A frame: the 4-byte length and the package.
    std::vector<char> Framed() const {
        // The prefix does not count itself: an empty-body package of 50 bytes makes a 54-byte
        // frame.
        std::string f = Big(bytes.size(), 4) + Str();
        return std::vector<char>(f.begin(), f.end());
    }

    std::vector<char> bytes;

private:
    static std::string Big(uint64_t v, int width) {
        std::string s(static_cast<std::size_t>(width), '\0');
        // Fills from the last byte backwards, dropping bits beyond width: Big(258, 4) is 00 00 01
        // 02.
        for (int i = width - 1; i >= 0; --i, v >>= 8) s[static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
        return s;
    }
    void Put16(uint16_t v) { bytes.push_back(static_cast<char>(v >> 8)), bytes.push_back(static_cast<char>(v)); }
    void Put32(uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<char>(v >> s));
    }
};

}  // namespace testing_support

#endif
