// Subjects, ids and payloads of the bus (see BusRecord.h).

#include "BusRecord.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "DRAQ/DRAQRecordCodec.h"
#include "mirelquorl/QuorlVextStatus.h"
#include "traderapi/DepthMarketData.h"
#include "traderapi/FlowRecords.h"
#include "traderapi/PublicText.h"

namespace quorl {
namespace bus {

namespace {

// Bytes of a fixed text field up to its NUL.
template <std::size_t N>
std::size_t TextLength(const char (&field)[N]) {
    return strnlen(field, N);
}

// snprintf's result as a length, -1 when cut.
int Fitted(int n, std::size_t size) { return n < 0 || static_cast<std::size_t>(n) >= size ? -1 : n; }

// Builds a NUL-terminated text in a caller's buffer without the cost of a
// format string (ids and subjects are made for every quote); End() gives
// the length, or -1 when it did not fit.
class TextWriter {
public:
    TextWriter(char* out, std::size_t size) : m_Out(out), m_Size(size) {}
    void Put(const char* text, std::size_t n) {
        if (m_Used + n >= m_Size) {
            m_Cut = true;
            return;
        }
        memcpy(m_Out + m_Used, text, n);
        m_Used += n;
    }
    // A decimal number, zero-padded to `width` characters as %0*d writes it.
    void Int(int64_t value, int width) {
        char digits[24];
        int n = 0;
        uint64_t u = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (value < 0) Put("-", 1);
        for (int pad = width - n - (value < 0 ? 1 : 0); pad > 0; --pad) Put("0", 1);
        while (n > 0) Put(&digits[--n], 1);
    }
    // Sixteen lower-case hexadecimal digits.
    void Hex(uint64_t value) {
        static const char kHex[] = "0123456789abcdef";
        char digits[16];
        for (int i = 15; i >= 0; --i, value >>= 4) digits[i] = kHex[value & 15];
        Put(digits, sizeof digits);
    }
    int End() {
        if (m_Cut || m_Used >= m_Size) return -1;
        m_Out[m_Used] = '\0';
        return static_cast<int>(m_Used);
    }

private:
    char* m_Out;
    std::size_t m_Size, m_Used = 0;
    bool m_Cut = false;
};

// A count the public record holds as a double (the DRAQ 64-bit count taken
// as unsigned), back to a DRAQ count that gives the same double.
int64_t CountOf(double value) {
    if (!(value >= 0)) return 0;
    const uint64_t u = value >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(value);
    return static_cast<int64_t>(u);
}

// "yyyymmdd" to "yyyy-mm-dd"; an empty date stays empty.
template <std::size_t D, std::size_t S>
void DashedDate(char (&dst)[D], const char (&src)[S]) {
    static_assert(D >= 11 && S >= 9, "date fields");
    memset(dst, 0, D);
    if (src[0] == '\0') return;
    memcpy(dst, src, 4);
    dst[4] = '-';
    memcpy(dst + 5, src + 4, 2);
    dst[7] = '-';
    memcpy(dst + 8, src + 6, 2);
}

// A DRAQ record as a JSON object: every member by its dictionary name;
// texts as UTF-8 (bytes that are not GBK become U+FFFD).
template <class Descriptor, class Record>
std::string RecordJson(const Record& record) {
    Descriptor descriptor;
    memcpy(descriptor.GetRecord(), &record, sizeof record);
    nlohmann::json object = nlohmann::json::object();
    for (int i = 0; i < descriptor.GetCount(); ++i) {
        const stBMLFieldEntry* e = descriptor.GetEntry(i);
        const char* name = e->rule->name;
        switch (e->rule->type) {
            case 'I': object[name] = *static_cast<const int32_t*>(e->address); break;
            case 'S': object[name] = *static_cast<const int16_t*>(e->address); break;
            case 'L': object[name] = *static_cast<const int64_t*>(e->address); break;
            case 'D': {
                const double v = *static_cast<const double*>(e->address);
                object[name] = std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr);
                break;
            }
            case 'F': object[name] = *static_cast<const float*>(e->address); break;
            case 'C': {
                const char* text = static_cast<const char*>(e->address);
                const std::size_t size = e->rule->maxlen == 0 ? 1 : static_cast<std::size_t>(e->capacity);
                char utf8[512];
                if (quorl_gbk_to_utf8(text, size, utf8, sizeof utf8) < 0) utf8[0] = '\0';
                object[name] = utf8;
                break;
            }
            default: break;
        }
    }
    return object.dump();
}

// A JSON object back into a DRAQ record by member name: members absent stay
// zero (as do a null number, written for NaN or infinity, and a text GBK
// cannot write, written for bytes that were not GBK); a member of another
// type, a number its field cannot hold or a text longer than its field makes
// the message unreadable (it is not delivered with that member zero, or cut
// into another code).
template <class Descriptor, class Record>
bool RecordFromJson(const char* payload, std::size_t length, Record& record) {
    nlohmann::json object = nlohmann::json::parse(payload, payload + length, nullptr, false);
    if (!object.is_object()) return false;
    Descriptor descriptor;
    for (int i = 0; i < descriptor.GetCount(); ++i) {
        const stBMLFieldEntry* e = descriptor.GetEntry(i);
        auto it = object.find(e->rule->name);
        if (it == object.end()) continue;
        const nlohmann::json& v = *it;
        auto integer = [&v](int64_t low, int64_t high) {
            if (v.is_number_unsigned()) return v.get<uint64_t>() <= static_cast<uint64_t>(high);
            return v.is_number_integer() && v.get<int64_t>() >= low && v.get<int64_t>() <= high;
        };
        switch (e->rule->type) {
            case 'I':
                if (!integer(INT32_MIN, INT32_MAX)) return false;
                *static_cast<int32_t*>(e->address) = static_cast<int32_t>(v.get<int64_t>());
                break;
            case 'S':
                if (!integer(INT16_MIN, INT16_MAX)) return false;
                *static_cast<int16_t*>(e->address) = static_cast<int16_t>(v.get<int64_t>());
                break;
            case 'L':
                if (!integer(INT64_MIN, INT64_MAX)) return false;
                *static_cast<int64_t*>(e->address) = v.get<int64_t>();
                break;
            case 'D':
                if (v.is_null()) break;
                if (!v.is_number()) return false;
                *static_cast<double*>(e->address) = v.get<double>();
                break;
            case 'F':
                if (v.is_null()) break;
                if (!v.is_number()) return false;
                *static_cast<float*>(e->address) = v.get<float>();
                break;
            case 'C': {
                if (!v.is_string()) return false;
                const std::string& utf8 = v.get_ref<const std::string&>();
                // Read up to a NUL, the text would be another one.
                if (utf8.find('\0') != std::string::npos) return false;
                char* member = static_cast<char*>(e->address);
                if (e->rule->maxlen == 0) {
                    // One character, none for a NUL code, or U+FFFD (written
                    // for a byte that was not GBK), which stays zero.
                    if (utf8 == "\xef\xbf\xbd") break;
                    if (utf8.size() > 1 || (!utf8.empty() && static_cast<unsigned char>(utf8[0]) >= 0x80)) return false;
                    if (!utf8.empty()) *member = utf8[0];
                } else {
                    // GBK takes no more bytes than UTF-8 for any character.
                    std::vector<char> gbk(utf8.size() + 1);
                    const int n = quorl_utf8_to_gbk(utf8.c_str(), utf8.size(), gbk.data(), gbk.size());
                    if (n > static_cast<int>(e->rule->maxlen)) return false;
                    if (n >= 0)
                        quorl::CopyText(member, static_cast<std::size_t>(e->capacity), gbk.data(), static_cast<std::size_t>(n),
                                        e->rule->maxlen);
                }
                break;
            }
            default: break;
        }
    }
    memcpy(&record, descriptor.GetRecord(), sizeof record);
    return true;
}

// What names a record: a message without it is no notification of ours
// (bytes that decode as fields of other tags leave every member empty).
bool Named(const stDRAQQuot& r) { return r.InstrumentID[0] != 0; }
bool Named(const stDRAQOrder& r) { return r.InstrumentID[0] != 0; }
bool Named(const stDRAQTrade& r) { return r.InstrumentID[0] != 0; }
bool Named(const stDRAQMarketStatusNty& r) { return r.ExchangeID[0] != 0; }

template <class Descriptor, class Record>
bool DecodeDraq(const char* payload, std::size_t length, bool json, Record& record) {
    memset(&record, 0, sizeof record);
    bool read;
    if (json)
        read = RecordFromJson<Descriptor>(payload, length, record);
    else
        read = length > 0 && length <= 0x7FFFFFFFu && DRAQDecode(record, payload, static_cast<unsigned int>(length)) == 0;
    return read && Named(record);
}

}  // namespace

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Quote: return "DepthMarketData";
        case Kind::Order: return "Order";
        case Kind::Trade: return "Trade";
        case Kind::MarketStatus: return "MarketStatus";
        default: return "";
    }
}

Kind KindByName(const char* name, std::size_t length) {
    for (Kind k : {Kind::Quote, Kind::Order, Kind::Trade, Kind::MarketStatus}) {
        const char* n = KindName(k);
        if (name && strlen(n) == length && memcmp(n, name, length) == 0) return k;
    }
    return Kind::Unknown;
}

int SubjectToken(const char* code, std::size_t codeSize, char* out, std::size_t outSize) {
    const std::size_t n = code ? strnlen(code, codeSize) : 0;
    const std::size_t written = n == 0 ? 1 : n;
    if (outSize < written + 1) return -1;
    if (n == 0) out[0] = '_';
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(code[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        out[i] = plain ? static_cast<char>(c) : '_';
    }
    out[written] = '\0';
    return static_cast<int>(written);
}

int QuoteSubject(const CQuorlVextDepthMarketDataField& q, char* out, std::size_t outSize) {
    char exchange[sizeof q.ExchangeID + 1], instrument[sizeof q.InstrumentID + 1];
    const int e = SubjectToken(q.ExchangeID, sizeof q.ExchangeID, exchange, sizeof exchange);
    const int i = SubjectToken(q.InstrumentID, sizeof q.InstrumentID, instrument, sizeof instrument);
    if (e < 0 || i < 0) return -1;
    TextWriter w(out, outSize);
    w.Put("quorl.md.", 9);
    w.Put(exchange, static_cast<std::size_t>(e));
    w.Put(".", 1);
    w.Put(instrument, static_cast<std::size_t>(i));
    return w.End();
}

int TradeSubject(const char* broker, const char* investor, Kind kind, char* out, std::size_t outSize) {
    char b[32], i[32];
    if (SubjectToken(broker, 30, b, sizeof b) < 0 || SubjectToken(investor, 30, i, sizeof i) < 0) return -1;
    const char* leaf = kind == Kind::Order ? "order" : kind == Kind::Trade ? "trade" : "status";
    return Fitted(snprintf(out, outSize, "quorl.trade.%s.%s.%s", b, i, leaf), outSize);
}

Kind KindOfSubject(const char* subject) {
    if (!subject) return Kind::Unknown;
    // The tokens after the prefix: two for a quote, three for a flow event.
    auto tokens = [](const char* rest) {
        int n = 1;
        for (const char* p = rest; *p; ++p) n += *p == '.';
        return *rest ? n : 0;
    };
    if (strncmp(subject, "quorl.md.", 9) == 0) return tokens(subject + 9) == 2 ? Kind::Quote : Kind::Unknown;
    if (strncmp(subject, "quorl.trade.", 12) != 0 || tokens(subject + 12) != 3) return Kind::Unknown;
    const char* leaf = strrchr(subject, '.') + 1;
    return strcmp(leaf, "order") == 0 ? Kind::Order : strcmp(leaf, "trade") == 0 ? Kind::Trade
           : strcmp(leaf, "status") == 0 ? Kind::MarketStatus : Kind::Unknown;
}

// A header value made of the back end's texts, safe in a header: control
// bytes, bytes beyond ASCII and '%' are written %XX, so that the value
// cannot end its line or add a header, and two values stay two.
int HeaderValue(const char* text, char* out, std::size_t outSize) {
    static const char kHex[] = "0123456789ABCDEF";
    std::size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        const bool plain = *p >= 0x20 && *p <= 0x7e && *p != '%';
        if (n + (plain ? 1 : 3) >= outSize) return -1;
        if (plain) {
            out[n++] = static_cast<char>(*p);
        } else {
            out[n++] = '%';
            out[n++] = kHex[*p >> 4];
            out[n++] = kHex[*p & 15];
        }
    }
    if (n >= outSize) return -1;
    out[n] = '\0';
    return static_cast<int>(n);
}

int64_t ServerStartTime(int64_t ns) {
    constexpr int64_t kSecond = 1000000000LL;
    return ns <= 0 ? 0 : ns - ns % kSecond;
}

std::string WithoutCredentials(const std::string& urls) {
    std::string out;
    std::size_t from = 0;
    while (from <= urls.size()) {
        const std::size_t comma = urls.find(',', from);
        std::string u = urls.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        const std::size_t scheme = u.find("://");
        const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
        const std::size_t at = u.rfind('@');
        if (at != std::string::npos && at >= hostStart) u = u.substr(0, hostStart) + "***" + u.substr(at);
        out += u;
        if (comma == std::string::npos) break;
        out += ',';
        from = comma + 1;
    }
    return out;
}

int QuoteMsgId(const char* tradingDay, const CQuorlVextDepthMarketDataField& q, char* out, std::size_t outSize) {
    // Two different quotes of one millisecond and one volume (a price
    // change without a trade) are told apart by a digest of the record,
    // taken eight bytes at a time (this runs for every quote).
    uint64_t digest = 0xcbf29ce484222325ull;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&q);
    auto mix = [&digest](uint64_t word) {
        digest = (digest ^ word) * 0x9e3779b97f4a7c15ull;
        digest ^= digest >> 29;
    };
    std::size_t i = 0;
    for (; i + 8 <= sizeof q; i += 8) {
        uint64_t word;
        memcpy(&word, bytes + i, 8);
        mix(word);
    }
    if (i < sizeof q) {
        uint64_t word = 0;
        memcpy(&word, bytes + i, sizeof q - i);
        mix(word);
    }
    // q:<day>:<exchange>:<instrument>:<time>.<ms>:<volume>:<digest>
    TextWriter w(out, outSize);
    w.Put("q:", 2);
    w.Put(tradingDay ? tradingDay : "", tradingDay ? strnlen(tradingDay, 8) : 0);
    w.Put(":", 1);
    w.Put(q.ExchangeID, TextLength(q.ExchangeID));
    w.Put(":", 1);
    w.Put(q.InstrumentID, TextLength(q.InstrumentID));
    w.Put(":", 1);
    w.Put(q.ModifyTime, TextLength(q.ModifyTime));
    w.Put(".", 1);
    w.Int(q.UpdateMillisec, 3);
    w.Put(":", 1);
    w.Int(q.QtyTotal, 0);
    w.Put(":", 1);
    w.Hex(digest);
    return w.End();
}

int FlowMsgId(bool privateFlow, const char* tradingDay, const char* broker, const char* investor, unsigned int sequence,
              char* out, std::size_t outSize) {
    return Fitted(snprintf(out, outSize, "%s:%.8s:%.10s:%.15s:%u", privateFlow ? "p" : "s", tradingDay ? tradingDay : "",
                           broker ? broker : "", investor ? investor : "", sequence),
                  outSize);
}

void QuoteToDraq(const CQuorlVextDepthMarketDataField& q, stDRAQQuot& d) {
    memset(&d, 0, sizeof d);
#define DMD_NUMBER(field, from) d.from = q.field;
#define DMD_COUNT(field, from) d.from = CountOf(q.field);
#define DMD_LOW32(field, from) d.from = static_cast<int64_t>(static_cast<uint32_t>(q.field));
#define DMD_TEXT(field, from, max) quorl::CopyText(d.from, q.field, max);
#define DMD_DATE(field, from) DashedDate(d.from, q.field);
#include "traderapi/DepthMarketData.def"
}

// Every member, in the record's order, as the back end sends it: the
// dictionary gives some tags to two members (AskQty5 and ExchangeID), which
// a reader tells apart only by their order, with no field missing between.
int EncodeQuote(const CQuorlVextDepthMarketDataField& q, char* out, unsigned int room) {
    stDRAQQuot d;
    QuoteToDraq(q, d);
    return DRAQEncode(d, out, room);
}

int EncodeOrder(const stDRAQOrder& d, char* out, unsigned int room) { return DRAQEncode(d, out, room); }
int EncodeTrade(const stDRAQTrade& d, char* out, unsigned int room) { return DRAQEncode(d, out, room); }
int EncodeMarketStatus(const stDRAQMarketStatusNty& d, char* out, unsigned int room) { return DRAQEncode(d, out, room); }

std::string QuoteJson(const CQuorlVextDepthMarketDataField& q) {
    stDRAQQuot d;
    QuoteToDraq(q, d);
    return RecordJson<CDRAQFieldsQuot>(d);
}
std::string OrderJson(const stDRAQOrder& d) { return RecordJson<CDRAQFieldsOrder>(d); }
std::string TradeJson(const stDRAQTrade& d) { return RecordJson<CDRAQFieldsTrade>(d); }
std::string MarketStatusJson(const stDRAQMarketStatusNty& d) { return RecordJson<CDRAQFieldsMarketStatusNty>(d); }

bool DecodeQuote(const char* payload, std::size_t length, bool json, CQuorlVextDepthMarketDataField& q) {
    stDRAQQuot d;
    if (!DecodeDraq<CDRAQFieldsQuot>(payload, length, json, d)) return false;
    quorl::FillDepthMarketData<true>(q, d);
    return true;
}

namespace {
quorl::flow::Stored StoredOf(const Context& c) {
    return quorl::flow::Stored{c.broker ? c.broker : "", c.investor ? c.investor : "", c.tradingDay ? c.tradingDay : ""};
}
}  // namespace

bool DecodeOrder(const char* payload, std::size_t length, bool json, const Context& c, CQuorlVextOrderField& o) {
    stDRAQOrder d;
    if (!DecodeDraq<CDRAQFieldsOrder>(payload, length, json, d)) return false;
    quorl::flow::TranslateOrder(o, d, StoredOf(c));
    return true;
}

bool DecodeTrade(const char* payload, std::size_t length, bool json, const Context& c, CQuorlVextTradeField& t) {
    stDRAQTrade d;
    if (!DecodeDraq<CDRAQFieldsTrade>(payload, length, json, d)) return false;
    quorl::flow::TranslateTrade(t, d, StoredOf(c));
    return true;
}

bool DecodeMarketStatus(const char* payload, std::size_t length, bool json, CQuorlVextMarketStatusField& s) {
    stDRAQMarketStatusNty d;
    if (!DecodeDraq<CDRAQFieldsMarketStatusNty>(payload, length, json, d)) return false;
    quorl::flow::TranslateMarketStatus(s, d);
    return true;
}

// Token by token; a ">" of ours is covered only by a ">" of the pattern.
bool SubjectCovers(const char* pattern, const char* subject) {
    while (true) {
        const char* pe = strchr(pattern, '.');
        const char* se = strchr(subject, '.');
        const std::size_t pl = pe ? static_cast<std::size_t>(pe - pattern) : strlen(pattern);
        const std::size_t sl = se ? static_cast<std::size_t>(se - subject) : strlen(subject);
        if (pl == 1 && pattern[0] == '>') return true;
        if (sl == 1 && subject[0] == '>') return false;  // the rest of ours is wider than one token
        if (!(pl == 1 && pattern[0] == '*') && (pl != sl || strncmp(pattern, subject, pl) != 0)) return false;
        if (!pe || !se) return !pe && !se;
        pattern = pe + 1;
        subject = se + 1;
    }
}

// Token by token: a "*" on either side meets any one token, a ">" the rest.
bool SubjectsOverlap(const char* a, const char* b) {
    while (true) {
        const char* ae = strchr(a, '.');
        const char* be = strchr(b, '.');
        const std::size_t al = ae ? static_cast<std::size_t>(ae - a) : strlen(a);
        const std::size_t bl = be ? static_cast<std::size_t>(be - b) : strlen(b);
        if ((al == 1 && a[0] == '>') || (bl == 1 && b[0] == '>')) return true;
        const bool any = (al == 1 && a[0] == '*') || (bl == 1 && b[0] == '*');
        if (!any && (al != bl || strncmp(a, b, al) != 0)) return false;
        if (!ae || !be) return !ae && !be;
        a = ae + 1;
        b = be + 1;
    }
}

}  // namespace bus
}  // namespace quorl
