// The stateless status functions both libraries export: texts for result and
// reason codes, and GBK <-> UTF-8 conversion of back-end texts into caller
// buffers. Each library compiles its own copy; they behave alike.

#include "QuorlVextStatus.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr unsigned kFirstLead = 0x81;
constexpr unsigned kLastLead = 0xFE;
constexpr unsigned kTrailsPerLead = 190;  // 0x40..0xFE without 0x7F

const std::uint16_t kGbkToUnicode[(kLastLead - kFirstLead + 1) * kTrailsPerLead] = {
#include "net/GbkTable.inc"
};

// Position of a two-byte code in the table, or -1 when the bytes cannot form
// one.
int GbkIndex(unsigned lead, unsigned trail) {
    if (lead < kFirstLead || lead > kLastLead || trail < 0x40 || trail > 0xFE || trail == 0x7F) return -1;
    return static_cast<int>((lead - kFirstLead) * kTrailsPerLead + (trail < 0x7F ? trail - 0x40 : trail - 0x41));
}

// Unicode (BMP) to GBK: the inverse of the table, built once on first use in
// static storage. 0: no GBK code.
struct UnicodeToGbk {
    std::uint16_t code[0x10000];
    UnicodeToGbk() : code() {
        for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                const int index = GbkIndex(lead, trail);
                if (index < 0) continue;
                const std::uint16_t cp = kGbkToUnicode[index];
                if (cp != 0) code[cp] = static_cast<std::uint16_t>(lead << 8 | trail);
            }
        }
    }
};

const UnicodeToGbk& Reverse() {
    static const UnicodeToGbk table;
    return table;
}

// Length of text up to its first NUL or size bytes.
size_t BoundedLength(const char* text, size_t size) {
    const void* nul = std::memchr(text, 0, size);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
}

size_t Utf8Length(unsigned cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3; }

void PutUtf8(unsigned cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | cp >> 6);
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out[0] = static_cast<char>(0xE0 | cp >> 12);
        out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads one UTF-8 character at text[i] (n bytes in all); strict: no overlong
// forms, no surrogates, nothing past U+10FFFF. Returns its length, 0 when
// malformed.
size_t ReadUtf8(const unsigned char* text, size_t i, size_t n, unsigned& cp) {
    const unsigned c = text[i];
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t length;
    unsigned min;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2; cp = c & 0x1F; min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3; cp = c & 0x0F; min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4; cp = c & 0x07; min = 0x10000;
    } else {
        return 0;
    }
    if (n - i < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned t = text[i + k];
        if ((t & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

extern "C" const char* quorl_strerror(int result) {
    switch (result) {
    case QUORL_RESULT_OK: return "success: sent, queued or answered locally";
    case QUORL_RESULT_FAILED: return "not sent: see the last failure of this thread";
    case QUORL_RESULT_NOT_SUPPORTED: return "operation not supported";
    default: return "unknown result";
    }
}

extern "C" const char* quorl_reason_text(int reason) {
    switch (reason) {
    case QUORL_REASON_NONE: return "no failure";
    case QUORL_REASON_NOT_STARTED: return "not started: Init has not been called";
    case QUORL_REASON_NO_SESSION: return "no session to the back end (connecting or reconnecting)";
    case QUORL_REASON_UNSENT_LIMIT: return "the session's unsent output is at its limit";
    case QUORL_REASON_NOT_SUPPORTED: return "operation not supported";
    case QUORL_REASON_NULL_ARGUMENT: return "a required record or list was a null pointer";
    case QUORL_REASON_BAD_CODE: return "an order's Direction, OCFlag or PriceType has no meaning";
    case QUORL_REASON_TOO_LONG: return "a code, a user or a password is longer than the back end takes";
    default: return "unknown reason";
    }
}

extern "C" int quorl_gbk_to_utf8(const char* gbk, size_t gbk_size, char* out, size_t out_size) {
    if (out && out_size > 0) out[0] = '\0';
    if (!gbk || !out) return -1;
    const auto* in = reinterpret_cast<const unsigned char*>(gbk);
    const size_t n = BoundedLength(gbk, gbk_size);
    size_t written = 0;
    for (size_t i = 0; i < n;) {
        unsigned cp;
        if (in[i] < 0x80) {
            cp = in[i];
            i += 1;
        } else {
            const int index = i + 1 < n ? GbkIndex(in[i], in[i + 1]) : -1;
            cp = index >= 0 ? kGbkToUnicode[index] : 0;
            if (cp != 0) {
                i += 2;
            } else {
                // Not a GBK code: the lead byte alone becomes U+FFFD and the
                // next byte is read afresh (as Python's codec replaces).
                cp = 0xFFFD;
                i += 1;
            }
        }
        const size_t length = Utf8Length(cp);
        if (out_size - written <= length) {  // room for the NUL too
            if (out_size > 0) out[0] = '\0';
            return -1;
        }
        PutUtf8(cp, out + written);
        written += length;
    }
    if (out_size == 0) return -1;
    out[written] = '\0';
    return static_cast<int>(written);
}

extern "C" int quorl_utf8_to_gbk(const char* utf8, size_t utf8_size, char* out, size_t out_size) {
    if (out && out_size > 0) out[0] = '\0';
    if (!utf8 || !out) return -1;
    const auto* in = reinterpret_cast<const unsigned char*>(utf8);
    const size_t n = BoundedLength(utf8, utf8_size);
    // Validity first, so that -2 does not depend on the size of out.
    for (size_t i = 0; i < n;) {
        unsigned cp;
        const size_t length = ReadUtf8(in, i, n, cp);
        if (length == 0 || (cp >= 0x80 && (cp > 0xFFFF || Reverse().code[cp] == 0))) return -2;
        i += length;
    }
    size_t written = 0;
    for (size_t i = 0; i < n;) {
        unsigned cp;
        i += ReadUtf8(in, i, n, cp);
        const std::uint16_t code = cp < 0x80 ? static_cast<std::uint16_t>(cp) : Reverse().code[cp];
        const size_t length = cp < 0x80 ? 1 : 2;
        if (out_size - written <= length) {
            if (out_size > 0) out[0] = '\0';
            return -1;
        }
        if (length == 1) {
            out[written] = static_cast<char>(code);
        } else {
            out[written] = static_cast<char>(code >> 8);
            out[written + 1] = static_cast<char>(code & 0xFF);
        }
        written += length;
    }
    if (out_size == 0) return -1;
    out[written] = '\0';
    return static_cast<int>(written);
}
