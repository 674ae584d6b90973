/*
 * Appends tagged fields to a caller's byte buffer and finds them again by tag. Writes go to the
 * end of the window, are bounded by Room() and then counted by LengthPlus. Nested packages are
 * windows on the same bytes, so a child opened by PutPackage has to be filled before its parent
 * gets another field, and the parent must outlive it. Reads share m_nCursor: FindPos starts there,
 * and the typed getters move it behind the value, so repeated reads of one tag step through its
 * occurrences.
 */
#include "bml/BMLPackage.h"

#include <boost/make_shared.hpp>
#include <climits>
#include <cstring>

#include "bml/BMLFieldSet.h"
#include "bml/BMLRecordSet.h"
#include "bml/BMLWire.h"

CBMLPackage::CBMLPackage() : m_pData(nullptr), m_nCapacity(0), m_nLength(0), m_nCursor(0), m_pParent(nullptr) {}

// The cursor starts at 0 rather than at the parent's. Both windows begin at the same byte, so
// appends here lengthen the parent through LengthPlus without a prefix being written.
CBMLPackage::CBMLPackage(CBMLPackage* package) : CBMLPackage() {
    if (package) {
        m_pData = package->m_pData;
        m_nCapacity = package->m_nCapacity;
        m_nLength = package->m_nLength;
        m_pParent = package;
    }
}

// A null buffer forces both sizes to 0. A buffer with capacity 0 is a reading window: Room() is
// then 0, and PutValue and PutBuffer refuse to add bytes.
int CBMLPackage::Init(char* buffer, unsigned int capacity, unsigned int length, CBMLPackage* parent) {
    m_pData = buffer;
    m_nCapacity = buffer ? capacity : 0;
    m_nLength = buffer ? length : 0;
    m_nCursor = 0;
    m_pParent = parent;
    return 0;
}

void CBMLPackage::Reset() {
    m_pData = nullptr;
    m_nCapacity = m_nLength = m_nCursor = 0;
    m_pParent = nullptr;
}

int CBMLPackage::Pack() { return 0; }
int CBMLPackage::UnPack() { return 0; }

int CBMLPackage::PutBuffer(char const* bytes, unsigned int count) {
    if (!m_pData || (count && !bytes) || count > INT_MAX || count > Room()) return -1;
    if (count) memcpy(m_pData + m_nLength, bytes, count);
    LengthPlus(count);
    return static_cast<int>(count);
}

int CBMLPackage::PutFieldSet(unsigned short tag, CBMLFieldSet* set) { return PutPackage(tag, set); }
int CBMLPackage::PutRecordSet(unsigned short tag, CBMLRecordSet* set) { return PutPackage(tag, set); }

// With length 20 and capacity 100, the header goes to offset 20, the length becomes 28 and the
// child starts at 28 with 72 bytes of room. When the child appends 12 bytes, its LengthPlus writes
// 12 at offset 24 and raises this length to 40.
int CBMLPackage::PutPackage(unsigned short tag, CBMLPackage* child) {
    if (!child || child == this) return -1;
    child->Reset();
    const unsigned room = Room();
    if (!m_pData || room < bml::kFieldHeader) return -1;
    char* header = m_pData + m_nLength;
    bml::PutHeader(header, tag, 0);
    LengthPlus(bml::kFieldHeader);
    child->Init(header + bml::kFieldHeader, room - bml::kFieldHeader, 0, nullptr);
    child->m_pParent = this;
    child->Pack();
    return 0;
}

boost::shared_ptr<CBMLPackage> CBMLPackage::PutPackage(unsigned short tag) {
    boost::shared_ptr<CBMLPackage> child = boost::make_shared<CBMLPackage>();
    if (PutPackage(tag, child.get()) < 0) child.reset();
    return child;
}

boost::shared_ptr<CBMLRecordSet> CBMLPackage::PutRecordSet(unsigned short tag) {
    // A failed put still hands back a set (without buffer), never a null reference.
    boost::shared_ptr<CBMLRecordSet> set = boost::make_shared<CBMLRecordSet>();
    PutRecordSet(tag, set.get());
    return set;
}

int CBMLPackage::GetFieldSet(unsigned short tag, CBMLFieldSet* set) { return GetPackage(tag, set); }
int CBMLPackage::GetRecordSet(unsigned short tag, CBMLRecordSet* set) { return GetPackage(tag, set); }

int CBMLPackage::GetPackage(unsigned short tag, CBMLPackage* child) {
    if (!child || child == this) return -1;
    child->Reset();
    if (!m_pData) return -1;
    // The cursor stays on the field found, so asking for the same tag again returns the same
    // field, unlike the typed getters.
    const int pos = AtCursor(tag) ? static_cast<int>(m_nCursor) : FindPos(tag);
    if (pos < 0) return -1;
    bml::FieldHeader h;
    if (!bml::ReadHeader(m_pData, m_nLength, static_cast<unsigned>(pos), h) || h.length > m_nLength - h.value)
        return -1;
    child->Init(m_pData + h.value, 0, h.length, nullptr);
    child->UnPack();
    return 0;
}

boost::shared_ptr<CBMLPackage> CBMLPackage::GetPackage(unsigned short tag) {
    boost::shared_ptr<CBMLPackage> child;
    unsigned count = 0;
    char const* value = FindValue(tag, count);
    if (value) {
        child = boost::make_shared<CBMLPackage>();
        child->Init(const_cast<char*>(value), 0, count, nullptr);
    }
    return child;
}

boost::shared_ptr<CBMLRecordSet> CBMLPackage::GetRecordSet(unsigned short tag) {
    boost::shared_ptr<CBMLRecordSet> set = boost::make_shared<CBMLRecordSet>();
    GetRecordSet(tag, set.get());
    return set;
}

// A window that shares its parent's start has no prefix of its own, hence the test. The call
// upward is virtual: a record set as parent only lengthens its open record, and the climb resumes
// when Insert commits it.
int CBMLPackage::LengthPlus(unsigned int count) {
    m_nLength += count;
    if (m_pParent) {
        if (HasLengthPrefix(m_pParent, m_pData)) bml::Put32(m_pData - 4, m_nLength);
        m_pParent->LengthPlus(count);
    }
    return 0;
}

char* CBMLPackage::GetBuffer() { return m_pData; }
unsigned int CBMLPackage::GetLength() { return m_nLength; }

int CBMLPackage::PutField(CBMLField const* field) {
    if (!m_pData || !field) return -1;
    // Pack writes straight into the buffer, but the bytes count only after success; on failure
    // m_nLength is unchanged and the next append overwrites them.
    const int n = field->Pack(m_pData + m_nLength, Room());
    if (n < 0) return -1;
    LengthPlus(static_cast<unsigned>(n));
    return n;
}

int CBMLPackage::PutFields(CBMLFields const* fields) {
    if (!m_pData || !fields) return -1;
    const int n = fields->Pack(m_pData + m_nLength, Room());
    if (n < 0) return -1;
    LengthPlus(static_cast<unsigned>(n));
    return n;
}

// The result counts the value bytes without the 8-byte header. If the child's PutFields fails, the
// header stays behind as an empty field.
int CBMLPackage::PutFields(CBMLFields const* fields, unsigned short tag) {
    if (!fields) return -1;
    CBMLPackage child;
    if (PutPackage(tag, &child) < 0) return -1;
    return child.PutFields(fields);
}

int CBMLPackage::GetField(CBMLField* field) {
    if (!m_pData || !field || !field->m_pRule) return -1;
    const int pos = FindPos(field->m_pRule->tag);
    if (pos < 0) return -1;
    const int n = field->UnPack(m_pData + pos, m_nLength - static_cast<unsigned>(pos));
    if (n < 0) return -1;
    m_nCursor = static_cast<unsigned>(pos) + static_cast<unsigned>(n);
    if (m_nCursor >= m_nLength) m_nCursor = 0;
    return 0;
}

int CBMLPackage::GetFields(CBMLFields* fields) {
    if (!m_pData || !fields) return -1;
    return fields->UnPack(m_pData, m_nLength);
}

int CBMLPackage::GetFields(CBMLFields* fields, unsigned short tag) {
    if (!fields) return -1;
    CBMLPackage child;
    if (GetPackage(tag, &child) < 0) return -1;
    return child.GetFields(fields);
}

// The cursor must sit on a field boundary. With 12-byte fields at 0, 12 and 24 and the cursor at
// 24, a tag held only at 12 is found by visiting 24, 0 and 12. A match proves only that 8 bytes
// are present, so callers still check the extension and value length.
int CBMLPackage::FindPos(unsigned short tag) {
    if (!m_pData || m_nLength > INT_MAX) return -1;
    const uint64_t start = m_nCursor;
    uint64_t pos = start;
    bool wrapped = false;
    // Circular scan: from the cursor to the end, then from 0 back to the cursor.
    while (!(wrapped && pos >= start)) {
        // A tail shorter than a header ends the search, as does a field running past the window;
        // only a field ending exactly at m_nLength leads to the wrap.
        if (pos > m_nLength || m_nLength - pos < bml::kFieldHeader) break;
        if (bml::Get16(m_pData + pos) == tag) {
            m_nCursor = static_cast<unsigned>(pos);
            return static_cast<int>(pos);
        }
        bml::FieldHeader h;
        if (!bml::ReadHeader(m_pData, m_nLength, pos, h) || h.length > m_nLength - h.value) break;
        pos = h.value + h.length;
        if (pos == m_nLength) {
            pos = 0;
            wrapped = true;
        }
    }
    m_nCursor = static_cast<unsigned>(start);
    return -1;
}

int CBMLPackage::PutValue(unsigned short tag, char const* value, unsigned int count) {
    const unsigned room = Room();
    // The header's room is tested first so that the subtraction cannot wrap: with 10 bytes left, a
    // value of up to 2 fits.
    if (!m_pData || room < bml::kFieldHeader || count > room - bml::kFieldHeader) return -1;
    char* out = m_pData + m_nLength;
    bml::PutHeader(out, tag, count);
    if (count) memcpy(out + bml::kFieldHeader, value, count);
    LengthPlus(bml::kFieldHeader + count);
    return static_cast<int>(bml::kFieldHeader + count);
}

int CBMLPackage::PutFieldAsInt(unsigned short tag, int value) {
    char v[4];
    bml::Put32(v, static_cast<uint32_t>(value));
    return PutValue(tag, v, 4);
}
int CBMLPackage::PutFieldAsShort(unsigned short tag, short value) {
    char v[2];
    bml::Put16(v, static_cast<uint16_t>(value));
    return PutValue(tag, v, 2);
}
int CBMLPackage::PutFieldAsLong(unsigned short tag, long long value) {
    char v[8];
    bml::Put64(v, static_cast<uint64_t>(value));
    return PutValue(tag, v, 8);
}
int CBMLPackage::PutFieldAsFloat(unsigned short tag, float value) {
    uint32_t x;
    // The bit pattern is copied, not the number converted: 1.0f is stored as 3F 80 00 00.
    memcpy(&x, &value, 4);
    return PutFieldAsInt(tag, static_cast<int>(x));
}
int CBMLPackage::PutFieldAsDouble(unsigned short tag, double value) {
    uint64_t x;
    memcpy(&x, &value, 8);
    return PutFieldAsLong(tag, static_cast<long long>(x));
}
int CBMLPackage::PutFieldAsChar(unsigned short tag, char value) { return PutValue(tag, &value, 1); }
// The terminator is not stored, so "abc" takes 8 + 3 bytes. A null pointer gives an empty field.
int CBMLPackage::PutFieldAsString(unsigned short tag, char const* value) {
    const size_t n = value ? strlen(value) : 0;
    if (n > UINT_MAX) return -1;
    return PutValue(tag, value, static_cast<unsigned>(n));
}

// count is set only on success. The cursor rests on the field until SkipValue, so a getter that
// rejects the length leaves it there.
char const* CBMLPackage::FindValue(unsigned short tag, unsigned int& count) {
    const int pos = FindPos(tag);
    bml::FieldHeader h;
    if (pos < 0 || !bml::ReadHeader(m_pData, m_nLength, static_cast<unsigned>(pos), h) ||
        h.length > m_nLength - h.value)
        return nullptr;
    count = h.length;
    return m_pData + h.value;
}

void CBMLPackage::SkipValue(char const* value, unsigned int count) {
    m_nCursor = static_cast<unsigned>(value - m_pData) + count;
    if (m_nCursor >= m_nLength) m_nCursor = 0;
}

int CBMLPackage::GetFieldAsInt(unsigned short tag) {
    unsigned n = 0;
    char const* v = FindValue(tag, n);
    // Longer values are accepted and their first 4 bytes used. A 0 result can mean an absent,
    // short or genuinely zero field.
    if (!v || n < 4) return 0;
    SkipValue(v, n);
    return static_cast<int>(bml::Get32(v));
}
long long CBMLPackage::GetFieldAsLong(unsigned short tag) {
    unsigned n = 0;
    char const* v = FindValue(tag, n);
    if (!v || n < 8) return 0;
    SkipValue(v, n);
    return static_cast<long long>(bml::Get64(v));
}
short CBMLPackage::GetFieldAsShort(unsigned short tag) {
    unsigned n = 0;
    char const* v = FindValue(tag, n);
    if (!v || n < 2) return 0;
    SkipValue(v, n);
    return static_cast<short>(bml::Get16(v));
}
float CBMLPackage::GetFieldAsFloat(unsigned short tag) {
    const uint32_t x = static_cast<uint32_t>(GetFieldAsInt(tag));
    float f;
    memcpy(&f, &x, 4);
    return f;
}
double CBMLPackage::GetFieldAsDouble(unsigned short tag) {
    const uint64_t x = static_cast<uint64_t>(GetFieldAsLong(tag));
    double d;
    memcpy(&d, &x, 8);
    return d;
}
char CBMLPackage::GetFieldAsChar(unsigned short tag) {
    unsigned n = 0;
    char const* v = FindValue(tag, n);
    if (!v || n != 1) return 0;
    SkipValue(v, n);
    return *v;
}
std::string CBMLPackage::GetFieldAsString(unsigned short tag) {
    unsigned n = 0;
    char const* v = FindValue(tag, n);
    // An empty field reads like an absent one and does not move the cursor past it.
    if (!v || n == 0) return std::string();
    SkipValue(v, n);
    return std::string(v, n);
}
