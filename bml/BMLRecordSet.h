#ifndef BML_BMLRECORDSET_H
#define BML_BMLRECORDSET_H

#include "mirelquorl/QuorlVextExport.h"

// A list of records inside a list-kind field: each record is a 4-byte length
// followed by its fields. The inherited window is the record being built or
// the record last fetched; records are committed with Insert and read back
// with Fetch.

#include "bml/BMLPackage.h"

class QUORL_EXPORT CBMLRecordSet : public CBMLPackage {
public:
    CBMLRecordSet();
    // Treats the package's bytes as a list, with the package as parent, and
    // opens a new record behind it.
    explicit CBMLRecordSet(CBMLPackage& package);
    // Likewise, and keeps the package alive.
    explicit CBMLRecordSet(boost::shared_ptr<CBMLPackage> const& package);

    int Init(char* buffer, unsigned int capacity, unsigned int length, CBMLPackage* parent) override;
    void Reset() override;
    int LengthPlus(unsigned int count) override;
    char* GetBuffer() override;
    unsigned int GetLength() override;

    int Insert();
    int Insert(CBMLFields* fields);
    int Fetch();
    int Fetch(CBMLFields* fields);
    // True while a complete record follows the fetch position.
    bool HasNext() const;
    int GetCount() const;

private:
    enum : unsigned int { kNoRecord = 0xFFFFFFFFu };
    void OpenNextRecord();
    // The length of the complete record whose prefix is at pos, or kNoRecord.
    unsigned int CompleteRecordAt(unsigned int pos) const;

    char* m_pSetStart;
    unsigned int m_nSetCapacity;
    unsigned int m_nSetLength;
    unsigned int m_nFetchPos;
    boost::shared_ptr<CBMLPackage> m_pOwner;
};

#endif
