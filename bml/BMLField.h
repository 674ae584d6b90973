#ifndef BML_BMLFIELD_H
#define BML_BMLFIELD_H

#include "mirelquorl/QuorlVextExport.h"

// The BML field codec: one tagged field (CBMLField) and a record's table of
// fields bound to dictionary entries (CBMLFields). Every operation works on a
// caller's buffer, never allocates and reports shortage or malformed input
// with -1.

#include "DRAQ/DRAQRule.h"

// Field-entry flags (per use, distinct from the dictionary's kind bits).
enum : unsigned int {
    BML_FLAG_FIXED_LENGTH = 0x800,  // a byte value is exactly the dictionary maximum long
    BML_FLAG_RAW_BYTES = 0x4000,    // treat a 'C' value as bytes even without a kind bit
};

// One field, described by the caller.
class QUORL_EXPORT CBMLField {
public:
    CBMLField();

    // Writes header and value at out; bytes written or -1.
    int Pack(char* out, unsigned int room) const;
    // Reads the field starting at in; bytes consumed or -1. The tag is not compared.
    int UnPack(char const* in, unsigned int available);

    void* m_pData;
    int m_nCapacity;
    unsigned int* m_pLength;
    unsigned int m_nFlags;
    const stDRAQRule* m_pRule;
};

// One member of a record bound to its dictionary entry.
struct stBMLFieldEntry {
    const stDRAQRule* rule;
    void* address;
    int capacity;
    unsigned int flags;
    unsigned int* length;
};

// A record's field table. Derived descriptors keep their entries in an array
// directly followed by the record, which GetAddress() returns.
class QUORL_EXPORT CBMLFields {
public:
    CBMLFields() : m_pFields(nullptr), m_nCount(0) {}
    CBMLFields(stBMLFieldEntry* fields, int count) : m_pFields(fields), m_nCount(count) {}

    // Writes every entry in order; total bytes written or -1.
    int Pack(char* out, unsigned int room) const;
    // Reads the record from a body: 0 or -1. Members whose field is absent
    // keep their value.
    int UnPack(char const* body, unsigned int length);
    // Offset of the first field with the tag, or -1.
    static int FindPos(char const* body, unsigned int length, unsigned short tag);

    void* GetAddress() { return m_pFields + m_nCount; }
    int GetCount() const { return m_nCount; }
    const stBMLFieldEntry* GetEntry(int i) const { return m_pFields + i; }

protected:
    stBMLFieldEntry* m_pFields;
    int m_nCount;
};

#endif
