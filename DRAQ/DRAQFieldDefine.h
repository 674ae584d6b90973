#ifndef DRAQ_DRAQFIELDDEFINE_H
#define DRAQ_DRAQFIELDDEFINE_H

#include "mirelquorl/QuorlVextExport.h"

// The DRAQ records and their field descriptors, generated from the member
// lists in DRAQRecords.def and the dictionary. A descriptor holds one field
// entry per member followed directly by the record it describes, zero-filled
// at construction.

#include "DRAQ/DRAQRuleIndex.h"
#include "bml/BMLField.h"

// Rows of DRAQRecords.def by library: each build keeps the shared rows and
// its own.
#define DRAQ_TRADE_MEMBER(name) DRAQ_IF_TRADE(DRAQ_MEMBER(name))
#define DRAQ_RECORD(rec, members) DRAQ_IF_TRADE(DRAQ_SHARED_RECORD(rec, members))
#define DRAQ_ALIAS(name, layout) DRAQ_IF_TRADE(DRAQ_SHARED_ALIAS(name, layout))
#define DRAQ_QUOT_RECORD(rec, members) DRAQ_IF_QUOT(DRAQ_SHARED_RECORD(rec, members))
#define DRAQ_QUOT_ALIAS(name, layout) DRAQ_IF_QUOT(DRAQ_SHARED_ALIAS(name, layout))

#define DRAQ_MEMBER(name) draq_field::name::type name;
#define DRAQ_SHARED_RECORD(rec, members) \
    struct stDRAQ##rec {                 \
        members                          \
    };
#define DRAQ_SHARED_ALIAS(name, layout) typedef stDRAQ##layout stDRAQ##name;
#include "DRAQ/DRAQRecords.def"
#undef DRAQ_MEMBER
#undef DRAQ_SHARED_RECORD
#undef DRAQ_SHARED_ALIAS

#define DRAQ_MEMBER(name) +1
#define DRAQ_SHARED_RECORD(rec, members)                                \
    class QUORL_EXPORT CDRAQFields##rec : public CBMLFields {                        \
    public:                                                             \
        typedef stDRAQ##rec Record;                                     \
        CDRAQFields##rec();                                             \
        CDRAQFields##rec(const CDRAQFields##rec&) = delete;             \
        CDRAQFields##rec& operator=(const CDRAQFields##rec&) = delete;  \
        stDRAQ##rec* GetRecord() { return &m_Record; }                  \
        enum : int { kCount = 0 members };                              \
                                                                        \
    private:                                                            \
        stBMLFieldEntry m_Entries[kCount];                              \
        stDRAQ##rec m_Record;                                           \
    };
#define DRAQ_SHARED_ALIAS(name, layout) typedef CDRAQFields##layout CDRAQFields##name;
#include "DRAQ/DRAQRecords.def"
#undef DRAQ_MEMBER
#undef DRAQ_SHARED_RECORD
#undef DRAQ_SHARED_ALIAS

#endif
