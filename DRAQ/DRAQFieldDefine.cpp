/*
 * Generates each descriptor's constructor from the member lists: every member gets an entry with
 * its rule, address and size, then the record is zeroed.
 */
#include "DRAQ/DRAQFieldDefine.h"

#include <cstring>

namespace {

void Bind(stBMLFieldEntry& entry, int index, void* member, int width) {
    entry.rule = &draq_rulearray[index];
    // Points into the descriptor's own record, so a copied entry would still refer to the old one.
    entry.address = member;
    // For text this counts the NUL: maximum length 8 gives 9.
    entry.capacity = width;
    entry.flags = 0;
    entry.length = nullptr;
}

}  // namespace

#define DRAQ_MEMBER(name) Bind(m_Entries[i++], draq_field::name::index, &m_Record.name, sizeof(m_Record.name));
#define DRAQ_SHARED_RECORD(rec, members)                                   \
    CDRAQFields##rec::CDRAQFields##rec() : CBMLFields(m_Entries, kCount) { \
        int i = 0;                                                         \
        members memset(&m_Record, 0, sizeof(m_Record));                    \
    }
#define DRAQ_SHARED_ALIAS(name, layout)
#include "DRAQ/DRAQRecords.def"
