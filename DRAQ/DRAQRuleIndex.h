#ifndef DRAQ_DRAQRULEINDEX_H
#define DRAQ_DRAQRULEINDEX_H

// Compile-time view of the dictionary: the index of every entry in
// draq_rulearray and the record member type it implies. Both come from
// DRAQDictionary.def, so the market-data build (without AgentID) gets its own
// indices from the same rows.

#include <cstdint>

#include "DRAQ/DRAQRule.h"

// Rows only one of the libraries carries. The back-end simulator, which
// speaks to both, carries all of them.
#if defined(DRAQ_ALL_RECORDS)
#define DRAQ_IF_TRADE(...) __VA_ARGS__
#define DRAQ_IF_QUOT(...) __VA_ARGS__
#elif defined(DRAQ_MD_LIBRARY)
#define DRAQ_IF_TRADE(...)
#define DRAQ_IF_QUOT(...) __VA_ARGS__
#else
#define DRAQ_IF_TRADE(...) __VA_ARGS__
#define DRAQ_IF_QUOT(...)
#endif

enum DRAQRuleIndex : int {
#define DRAQ_RULE(tag, name, type, maxlen, kind, desc) DRAQ_IDX_##name,
#define DRAQ_TRADE_RULE(tag, name, type, maxlen, kind, desc) DRAQ_IF_TRADE(DRAQ_IDX_##name, )
#include "DRAQDictionary.def"
#undef DRAQ_RULE
#undef DRAQ_TRADE_RULE
    DRAQ_RULE_COUNT
};

// Member type of a record field, by type letter and maximum length.
template <char Type, unsigned MaxLen>
struct DRAQMemberType;
template <unsigned MaxLen>
struct DRAQMemberType<'C', MaxLen> { typedef char type[MaxLen + 1]; };
template <>
struct DRAQMemberType<'C', 0> { typedef char type; };
template <>
struct DRAQMemberType<'I', 0> { typedef int32_t type; };
template <>
struct DRAQMemberType<'L', 0> { typedef int64_t type; };
template <>
struct DRAQMemberType<'D', 0> { typedef double type; };
template <>
struct DRAQMemberType<'S', 0> { typedef int16_t type; };
template <>
struct DRAQMemberType<'F', 0> { typedef float type; };

// draq_field::<Name>::type is the member type, ::index the dictionary index;
// tag, letter, maxlen and kind repeat the dictionary row for code that needs
// them at compile time.
namespace draq_field {
#define DRAQ_RULE(tag_, name, type_, maxlen_, kind_, desc)                     \
    struct name {                                                              \
        static constexpr int index = DRAQ_IDX_##name;                          \
        static constexpr unsigned short tag = tag_;                            \
        static constexpr char letter = type_;                                  \
        static constexpr unsigned int maxlen = maxlen_;                        \
        static constexpr unsigned int kind = DRAQ_KIND_##kind_;                \
        typedef DRAQMemberType<type_, maxlen_>::type type;                     \
    };
#define DRAQ_TRADE_RULE(tag, name, type, maxlen, kind, desc) DRAQ_IF_TRADE(DRAQ_RULE(tag, name, type, maxlen, kind, desc))
#include "DRAQDictionary.def"
#undef DRAQ_RULE
#undef DRAQ_TRADE_RULE
}  // namespace draq_field

#endif
