/*
 * Turns hex text into bytes and back, and builds small field tables for the codec over memory the
 * test owns. Each Add appends one entry and returns the table, so calls can be chained; the table
 * and the members it points to must outlive their use, and 16 entries is the limit.
 */
#ifndef TESTS_TESTSUPPORT_H
#define TESTS_TESTSUPPORT_H

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "DRAQ/DRAQRuleIndex.h"
#include "DRAQ/DRAQRule.h"
#include "bml/BMLField.h"

using Bytes = std::vector<unsigned char>;

// "03 EB 00 ..." to bytes.
inline Bytes Hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte) out.push_back(static_cast<unsigned char>(std::stoul(byte, nullptr, 16)));
    return out;
}

inline Bytes Of(const char* p, size_t n) { return Bytes(p, p + n); }

inline std::string ToHex(const Bytes& b) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i) s += ' ';
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

#define RULE(name) (&draq_rulearray[draq_field::name::index])

// A field table over members the test owns, for codec cases that no record
// of the catalog shows (duplicate tags in one table, flags, odd rules).
class FieldTable : public CBMLFields {
public:
    FieldTable() : CBMLFields(m_Table, 0) { memset(m_Table, 0, sizeof(m_Table)); }
    // The base is handed the address of this object's own array, so a copy could end up referring
    // to the array of the original.
    FieldTable(const FieldTable&) = delete;
    FieldTable& operator=(const FieldTable&) = delete;
    FieldTable& Add(const stDRAQRule* rule, void* member, int capacity, unsigned flags = 0,
                    unsigned* length = nullptr) {
        m_Table[m_nCount++] = stBMLFieldEntry{rule, member, capacity, flags, length};
        return *this;
    }
    // Takes the capacity from the member's type, so pass the array itself: a char[31] gives 31,
    // while a pointer would give the pointer's size.
    template <class T>
    FieldTable& Add(const stDRAQRule* rule, T& member) {
        return Add(rule, &member, static_cast<int>(sizeof(member)));
    }

private:
    stBMLFieldEntry m_Table[16];
};

#endif
