/*
 * Expands the member lists three times: into a size limit per record, the encoders and the
 * decoders. An encoder compares the room with the limit, then runs one of two instantiations of
 * the same body, with or without a check per field. A decoder passes one cursor through the
 * members in list order. Both directions stop at the first member that fails.
 */
#include "DRAQ/DRAQRecordCodec.h"

#include <climits>

// One straight-line function per record and direction, member by member.
// Encoding checks the room once when it holds the record at its largest,
// and field by field only when it may not.
#define DRAQ_MEMBER(name) +draq_codec::MaxBytes<draq_field::name>()
// The members expand to terms of one sum: two 'I' members give 0 + 12 + 12 = 24, each an 8-byte
// header and 4 bytes of value.
#define DRAQ_SHARED_RECORD(rec, members) \
    static constexpr unsigned int kMax##rec = 0 members;
#define DRAQ_SHARED_ALIAS(name, layout)
#include "DRAQ/DRAQRecords.def"
#undef DRAQ_MEMBER
#undef DRAQ_SHARED_RECORD

namespace {
// PutMember with the check chosen once per record (no comma in the members).
template <bool Checked>
struct Members {
    template <class Field>
    static int Put(const typename Field::type& member, char* out, unsigned int room) {
        return draq_codec::PutMember<Field, Checked>(member, out, room);
    }
};
}  // namespace

// total never exceeds room, so the unsigned subtraction cannot wrap.
#define DRAQ_MEMBER(name)                                                                            \
    n = Members<kChecked>::template Put<draq_field::name>(record.name, out + total, room - total);  \
    if (n < 0) return -1;                                                                            \
    total += static_cast<unsigned int>(n);
// Room is capped because the byte count is returned as an int. With a limit of 100, room 100 runs
// unchecked; room 99 is checked per field and still succeeds if the texts are short enough.
#define DRAQ_SHARED_RECORD(rec, members)                                                             \
    template <bool kChecked>                                                                         \
    static int Encode##rec(const stDRAQ##rec& record, char* out, unsigned int room) {                \
        unsigned int total = 0;                                                                      \
        int n;                                                                                       \
        members return static_cast<int>(total);                                                      \
    }                                                                                                \
    int DRAQEncode(const stDRAQ##rec& record, char* out, unsigned int room) {                        \
        if (!out) return -1;                                                                         \
        if (room > INT_MAX) room = INT_MAX;                                                          \
        return room >= kMax##rec ? Encode##rec<false>(record, out, room) : Encode##rec<true>(record, out, room); \
    }
#include "DRAQ/DRAQRecords.def"
#undef DRAQ_MEMBER
#undef DRAQ_SHARED_RECORD

// Members decoded before a failure keep their new values.
#define DRAQ_MEMBER(name) \
    if (!draq_codec::GetMember<draq_field::name>(record.name, body, length, cursor)) return -1;
// The cursor has 64 bits, so the all-ones malformed marker can never equal a position in a body of
// 32-bit length.
#define DRAQ_SHARED_RECORD(rec, members)                                            \
    int DRAQDecode(stDRAQ##rec& record, const char* body, unsigned int length) {    \
        if (!body) return -1;                                                       \
        uint64_t cursor = 0;                                                        \
        members return 0;                                                           \
    }
#include "DRAQ/DRAQRecords.def"
