#include "bml/BMLRecordSet.h"

#include "bml/BMLWire.h"

CBMLRecordSet::CBMLRecordSet() : m_pSetStart(nullptr), m_nSetCapacity(0), m_nSetLength(0), m_nFetchPos(0) {}

CBMLRecordSet::CBMLRecordSet(CBMLPackage& package) : CBMLRecordSet() {
    Init(package.m_pData, package.m_nCapacity, package.m_nLength, &package);
}

CBMLRecordSet::CBMLRecordSet(boost::shared_ptr<CBMLPackage> const& package) : CBMLRecordSet() {
    if (package) {
        Init(package->m_pData, package->m_nCapacity, package->m_nLength, package.get());
        m_pOwner = package;
    }
}

int CBMLRecordSet::Init(char* buffer, unsigned int capacity, unsigned int length, CBMLPackage* parent) {
    CBMLPackage::Reset();
    m_pSetStart = buffer;
    m_nSetCapacity = buffer ? capacity : 0;
    m_nSetLength = buffer ? length : 0;
    m_nFetchPos = 0;
    m_pParent = parent;
    OpenNextRecord();
    return 0;
}

void CBMLRecordSet::Reset() {
    CBMLPackage::Reset();
    m_pSetStart = nullptr;
    m_nSetCapacity = m_nSetLength = m_nFetchPos = 0;
    m_pOwner.reset();
}

void CBMLRecordSet::OpenNextRecord() {
    m_nLength = 0;
    m_nCursor = 0;
    if (m_pSetStart && m_nSetCapacity >= m_nSetLength && m_nSetCapacity - m_nSetLength >= 4) {
        m_pData = m_pSetStart + m_nSetLength + 4;
        m_nCapacity = m_nSetCapacity - m_nSetLength - 4;
    } else {
        m_pData = nullptr;
        m_nCapacity = 0;
    }
}

int CBMLRecordSet::LengthPlus(unsigned int count) {
    // The list and its enclosing fields grow when the record is committed.
    m_nLength += count;
    return 0;
}

char* CBMLRecordSet::GetBuffer() { return m_pSetStart; }
unsigned int CBMLRecordSet::GetLength() { return m_nSetLength; }

int CBMLRecordSet::Insert() {
    // Only the record under construction behind the committed ones can be
    // committed; a set opened for reading or moved by Fetch refuses.
    if (!m_pData || m_nSetCapacity == 0 || m_pData != m_pSetStart + m_nSetLength + 4) return -1;
    const unsigned record = m_nLength;
    bml::Put32(m_pData - 4, record);
    m_nSetLength += record + 4;
    if (m_pParent) {
        if (HasLengthPrefix(m_pParent, m_pSetStart)) bml::Put32(m_pSetStart - 4, m_nSetLength);
        m_pParent->LengthPlus(record + 4);
    }
    OpenNextRecord();
    return 0;
}

int CBMLRecordSet::Insert(CBMLFields* fields) {
    if (PutFields(fields) < 0) return -1;
    return Insert();
}

unsigned int CBMLRecordSet::CompleteRecordAt(unsigned int pos) const {
    if (!m_pSetStart || pos >= m_nSetLength || m_nSetLength - pos < 4) return kNoRecord;
    const unsigned record = bml::Get32(m_pSetStart + pos);
    return record > m_nSetLength - pos - 4 ? kNoRecord : record;
}

int CBMLRecordSet::Fetch() {
    const unsigned record = CompleteRecordAt(m_nFetchPos);
    if (record == kNoRecord) return 0;
    m_pData = m_pSetStart + m_nFetchPos + 4;
    m_nCapacity = 0;
    m_nLength = record;
    m_nCursor = 0;
    m_nFetchPos += record + 4;
    return 1;
}

int CBMLRecordSet::Fetch(CBMLFields* fields) {
    if (Fetch() == 0) return 0;
    // A record that fails to decode still counts as fetched.
    if (fields) GetFields(fields);
    return 1;
}

// Bytes behind the last complete record that do not form a record are not
// one: the record before them is the last.
bool CBMLRecordSet::HasNext() const { return CompleteRecordAt(m_nFetchPos) != kNoRecord; }

int CBMLRecordSet::GetCount() const {
    int count = 0;
    unsigned pos = 0;
    for (unsigned record; (record = CompleteRecordAt(pos)) != kNoRecord; pos += record + 4) ++count;
    return count;
}
