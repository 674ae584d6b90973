#ifndef TRADERAPI_PUBLICTEXT_H
#define TRADERAPI_PUBLICTEXT_H

// Copies between fixed-size text fields of public and DRAQ records. A copy
// stops at the source's NUL or at its field's end, whichever comes first,
// so a source field without terminator is never read past; it never takes
// more than the stated number of characters and pads the destination with
// NUL bytes up to that number.

#include <cstddef>
#include <cstring>

namespace quorl {

inline void CopyText(char* dst, std::size_t dstSize, const char* src, std::size_t srcSize, std::size_t maxChars) {
    if (dstSize == 0) return;
    std::size_t limit = maxChars < dstSize - 1 ? maxChars : dstSize - 1;
    std::size_t n = src ? strnlen(src, srcSize < limit ? srcSize : limit) : 0;
    if (n) memcpy(dst, src, n);
    memset(dst + n, 0, limit - n + 1);
}

template <std::size_t D, std::size_t S>
inline void CopyText(char (&dst)[D], const char (&src)[S], std::size_t maxChars) {
    CopyText(dst, D, src, S, maxChars);
}

// Whether a text of a public record keeps its meaning in maxChars: cut, a
// longer one would name another instrument or be another password.
template <std::size_t S>
inline bool FitsIn(const char (&src)[S], std::size_t maxChars) {
    return strnlen(src, S) <= maxChars;
}

template <std::size_t D>
inline void CopyText(char (&dst)[D], const char* literal) {
    CopyText(dst, D, literal, strlen(literal), D - 1);
}

// A DRAQ date "yyyy-mm-dd" as the eight digits "yyyymmdd".
template <std::size_t D, std::size_t S>
inline void CopyDateDigits(char (&dst)[D], const char (&src)[S]) {
    static_assert(D >= 9 && S >= 10, "date fields");
    const std::size_t from[8] = {0, 1, 2, 3, 5, 6, 8, 9};
    for (std::size_t i = 0; i < 8; ++i) dst[i] = src[from[i]];
    dst[8] = '\0';
}

}  // namespace quorl

#endif
