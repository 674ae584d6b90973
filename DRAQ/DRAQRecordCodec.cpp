#include "DRAQ/DRAQRecordCodec.h"

#include <climits>

// One straight-line function per record and direction, member by member.
#define DRAQ_MEMBER(name)                                                                            \
    n = draq_codec::PutMember<draq_field::name>(record.name, out + total, room - total);            \
    if (n < 0) return -1;                                                                            \
    total += static_cast<unsigned int>(n);
#define DRAQ_SHARED_RECORD(rec, members)                                                             \
    int DRAQEncode(const stDRAQ##rec& record, char* out, unsigned int room) {                        \
        if (!out) return -1;                                                                         \
        if (room > INT_MAX) room = INT_MAX;                                                          \
        unsigned int total = 0;                                                                      \
        int n;                                                                                       \
        members return static_cast<int>(total);                                                      \
    }
#define DRAQ_SHARED_ALIAS(name, layout)
#include "DRAQ/DRAQRecords.def"
#undef DRAQ_MEMBER
#undef DRAQ_SHARED_RECORD

#define DRAQ_MEMBER(name) \
    if (!draq_codec::GetMember<draq_field::name>(record.name, body, length, cursor)) return -1;
#define DRAQ_SHARED_RECORD(rec, members)                                            \
    int DRAQDecode(stDRAQ##rec& record, const char* body, unsigned int length) {    \
        if (!body) return -1;                                                       \
        uint64_t cursor = 0;                                                        \
        members return 0;                                                           \
    }
#include "DRAQ/DRAQRecords.def"
