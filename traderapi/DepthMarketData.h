#ifndef TRADERAPI_DEPTHMARKETDATA_H
#define TRADERAPI_DEPTHMARKETDATA_H

// The public depth-market-data record built from one DRAQ quote, in one
// pass over the rows of DepthMarketData.def: a pushed quote (market-data
// library) takes every row, a query answer (trading library) the rows that
// are not for pushes only.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "DRAQ/DRAQFieldDefine.h"
#include "mirelquorl/QuorlVextSessionStruct.h"

namespace quorl {

namespace depth {

// At most Max characters of a text field into a destination already zero:
// stops at the source's NUL or at its field's end. Inline, as a call to
// measure and one to copy cost more than these short texts.
template <std::size_t Max, std::size_t D, std::size_t S>
__attribute__((always_inline)) inline void Text(char (&dst)[D], const char (&src)[S]) {
    constexpr std::size_t limit = Max < D - 1 ? (Max < S ? Max : S) : (D - 1 < S ? D - 1 : S);
    for (std::size_t i = 0; i < limit && src[i]; ++i) dst[i] = src[i];
}

// A DRAQ date "yyyy-mm-dd" as "yyyymmdd" into a destination already zero.
template <std::size_t D, std::size_t S>
__attribute__((always_inline)) inline void Date(char (&dst)[D], const char (&src)[S]) {
    static_assert(D >= 9 && S >= 10, "date fields");
    memcpy(dst, src, 4);
    memcpy(dst + 4, src + 5, 2);
    memcpy(dst + 6, src + 8, 2);
}

}  // namespace depth

// Pushes: every row. Query answers: the rows that are not for pushes only.
template <bool Push>
__attribute__((always_inline)) inline void FillDepthMarketData(zub_mirel::CQuorlVextDepthMarketDataField& q,
                                                               const stDRAQQuot& d) {
    memset(&q, 0, sizeof q);
#define DMD_NUMBER(field, from) q.field = d.from;
#define DMD_COUNT(field, from) q.field = static_cast<double>(static_cast<uint64_t>(d.from));
#define DMD_LOW32(field, from) q.field = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(d.from)));
#define DMD_TEXT(field, from, max) depth::Text<max>(q.field, d.from);
#define DMD_DATE(field, from) depth::Date(q.field, d.from);
#define DMD_PUSH_NUMBER(field, from) \
    if (Push) q.field = d.from;
#include "traderapi/DepthMarketData.def"
}

}  // namespace quorl

#endif
