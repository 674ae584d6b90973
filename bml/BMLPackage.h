#ifndef BML_BMLPACKAGE_H
#define BML_BMLPACKAGE_H

#include "mirelquorl/QuorlVextExport.h"

// A window onto a buffer of BML fields. Appends keep the value lengths of all
// enclosing fields right at every moment (LengthPlus walks up the parents);
// searches by tag start where the previous one ended. A package never owns
// the bytes it looks at.

#include <boost/shared_ptr.hpp>
#include <climits>
#include <string>

#include "bml/BMLField.h"
#include "bml/BMLWire.h"

class CBMLRecordSet;
class CBMLFieldSet;

class QUORL_EXPORT CBMLPackage {
public:
    CBMLPackage();
    // A window onto the same bytes as `package`, which becomes its parent.
    explicit CBMLPackage(CBMLPackage* package);

    // The virtual slot order below is a binary interface.
    virtual int Init(char* buffer, unsigned int capacity, unsigned int length, CBMLPackage* parent);
    virtual void Reset();
    virtual int Pack();    // hook run on a package opened for writing
    virtual int UnPack();  // hook run on a package opened for reading
    virtual int PutBuffer(char const* bytes, unsigned int count);
    virtual int PutFieldSet(unsigned short tag, CBMLFieldSet* set);
    virtual int PutRecordSet(unsigned short tag, CBMLRecordSet* set);
    virtual int PutPackage(unsigned short tag, CBMLPackage* child);
    virtual boost::shared_ptr<CBMLPackage> PutPackage(unsigned short tag);
    virtual boost::shared_ptr<CBMLRecordSet> PutRecordSet(unsigned short tag);
    virtual int GetFieldSet(unsigned short tag, CBMLFieldSet* set);
    virtual int GetRecordSet(unsigned short tag, CBMLRecordSet* set);
    virtual int GetPackage(unsigned short tag, CBMLPackage* child);
    virtual boost::shared_ptr<CBMLPackage> GetPackage(unsigned short tag);
    virtual boost::shared_ptr<CBMLRecordSet> GetRecordSet(unsigned short tag);
    virtual int LengthPlus(unsigned int count);
    virtual char* GetBuffer();
    virtual unsigned int GetLength();

    int PutField(CBMLField const* field);
    int PutFields(CBMLFields const* fields);
    int PutFields(CBMLFields const* fields, unsigned short tag);
    int GetField(CBMLField* field);
    int GetFields(CBMLFields* fields);
    int GetFields(CBMLFields* fields, unsigned short tag);
    int FindPos(unsigned short tag);

    int PutFieldAsInt(unsigned short tag, int value);
    int PutFieldAsShort(unsigned short tag, short value);
    int PutFieldAsLong(unsigned short tag, long long value);
    int PutFieldAsFloat(unsigned short tag, float value);
    int PutFieldAsDouble(unsigned short tag, double value);
    int PutFieldAsChar(unsigned short tag, char value);
    int PutFieldAsString(unsigned short tag, char const* value);
    int GetFieldAsInt(unsigned short tag);
    long long GetFieldAsLong(unsigned short tag);
    short GetFieldAsShort(unsigned short tag);
    float GetFieldAsFloat(unsigned short tag);
    double GetFieldAsDouble(unsigned short tag);
    char GetFieldAsChar(unsigned short tag);
    std::string GetFieldAsString(unsigned short tag);

    unsigned int GetCursor() const { return m_nCursor; }

    // Appends what encode(out, room) writes at the end of the window (it
    // returns the bytes written or -1), as PutFields does with a descriptor.
    template <class Encode>
    int PutEncoded(Encode encode) {
        if (!m_pData) return -1;
        const int n = encode(m_pData + m_nLength, Room());
        if (n < 0) return -1;
        LengthPlus(static_cast<unsigned int>(n));
        return n;
    }
    // Runs decode(bytes, length) over the whole window, as GetFields does
    // with a descriptor.
    template <class Decode>
    int GetDecoded(Decode decode) {
        if (!m_pData) return -1;
        return decode(m_pData, m_nLength);
    }
    // A nested field with the tag whose value encode writes: in one step what
    // PutPackage(tag, child) and the child's PutEncoded do, with the same
    // result and the same bytes counted (on failure, the empty field).
    template <class Encode>
    int PutNested(unsigned short tag, Encode encode) {
        return PutNestedCounting(tag, encode, [this](unsigned int count) { LengthPlus(count); });
    }
    // Runs decode over the value of the nested field with the tag: what
    // GetPackage(tag, child) and the child's GetDecoded do, in one step.
    template <class Decode>
    int GetNested(unsigned short tag, Decode decode) {
        if (!m_pData) return -1;
        // A field at the cursor is what the search finds first.
        const int pos = AtCursor(tag) ? static_cast<int>(m_nCursor) : FindPos(tag);
        bml::FieldHeader h;
        if (pos < 0 || !bml::ReadHeader(m_pData, m_nLength, static_cast<unsigned int>(pos), h) ||
            h.length > m_nLength - h.value)
            return -1;
        return decode(m_pData + h.value, h.length);
    }

protected:
    friend class CBMLRecordSet;

    // PutNested with the bytes counted by grow(count).
    template <class Encode, class Grow>
    int PutNestedCounting(unsigned short tag, Encode encode, Grow grow) {
        const unsigned int room = Room();
        if (!m_pData || room < bml::kFieldHeader) return -1;
        char* header = m_pData + m_nLength;
        const int n = encode(header + bml::kFieldHeader, room - bml::kFieldHeader);
        bml::PutHeader(header, tag, n < 0 ? 0u : static_cast<unsigned int>(n));
        grow(bml::kFieldHeader + (n < 0 ? 0u : static_cast<unsigned int>(n)));
        return n;
    }
    template <class, unsigned short, unsigned short, unsigned int>
    friend class CBMLHeadedPackage;

    unsigned int Room() const { return m_nCapacity > m_nLength ? m_nCapacity - m_nLength : 0; }
    // True when a field header with the tag starts at the cursor: FindPos
    // would return the cursor without moving it.
    bool AtCursor(unsigned short tag) const {
        return m_pData && m_nLength <= INT_MAX && m_nCursor <= m_nLength &&
               m_nLength - m_nCursor >= bml::kFieldHeader && bml::Get16(m_pData + m_nCursor) == tag;
    }
    // True when the 4 bytes in front of `start` are the value length of a
    // field of `parent`; false when start is the parent's own window.
    static bool HasLengthPrefix(const CBMLPackage* parent, const char* start) {
        return parent && parent->m_pData != start;
    }
    int PutValue(unsigned short tag, char const* value, unsigned int count);
    // Value of the field with the tag and its length; null when absent or malformed.
    char const* FindValue(unsigned short tag, unsigned int& count);
    void SkipValue(char const* value, unsigned int count);

    char* m_pData;
    unsigned int m_nCapacity;
    unsigned int m_nLength;
    unsigned int m_nCursor;
    CBMLPackage* m_pParent;
};

#endif
