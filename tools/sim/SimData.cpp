/*
 * Turns two JSON files, one of accounts and one of exchanges, products and instruments, into plain
 * structs, and stops at the first bad entry with a DataError that names the file and the entry.
 * Both loaders read the whole file into a JSON tree, walk its arrays, and fetch fields through
 * small helpers that check presence, type, length and date form. Names leave here as GBK, while
 * ids and dates stay as they were read. The reference data is checked in the order exchanges,
 * products, instruments, because each kind refers back to the one before it. A date check and a
 * size parser that report bad text by their return value, not by throwing, stand beside them.
 */
#include "SimData.h"

#include <iconv.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <algorithm>
#include <set>

namespace sim {

using nlohmann::json;

std::string Utf8ToGbk(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw DataError("no UTF-8 to GBK conversion on this system");
    // GBK needs at most two bytes for a character and UTF-8 at least one, so twice the input
    // always has room and the conversion can run in a single call.
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = &out[0];
    size_t outLeft = out.size();
    // The call moves the pointers and lowers both counts as it goes, so outLeft afterwards is the
    // part of the buffer left unused.
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    // Closed before the result is looked at, so that the throw below does not leak the descriptor.
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) throw DataError("text not representable in GBK: " + utf8);
    // Two Chinese characters take 6 bytes in UTF-8: the buffer is 16, 4 get written, 12 are left,
    // and the text is cut to 4.
    out.resize(out.size() - outLeft);
    return out;
}

std::ifstream OpenDataFile(const std::string& path) {
    struct stat info;
    // Opening a folder for reading can succeed on Linux and fail only at the first read, which
    // would then be reported as bad JSON.
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) throw DataError(path + ": a folder, not a file");
    std::ifstream in(path);
    if (!in) throw DataError(path + ": cannot be opened");
    return in;
}

namespace {

json ReadJson(const std::string& path) {
    std::ifstream in = OpenDataFile(path);
    try {
        return json::parse(in);
    } catch (const json::exception& e) {
        throw DataError(path + ": not valid JSON: " + e.what());
    }
}

template <class T>
T Field(const json& object, const char* key, const std::string& where) {
    if (!object.is_object() || !object.contains(key)) throw DataError(where + ": missing \"" + key + "\"");
    try {
        return object.at(key).get<T>();
    } catch (const json::exception&) {
        throw DataError(where + ": \"" + key + "\" has the wrong type");
    }
}

// A text field that must fit its protocol field.
std::string Text(const json& object, const char* key, const std::string& where, std::size_t max) {
    const std::string value = Field<std::string>(object, key, where);
    // The length is counted in bytes of the text as read; unlike a name, it is not converted.
    if (value.empty() || value.size() > max)
        throw DataError(where + ": \"" + key + "\" must have 1 to " + std::to_string(max) + " characters");
    // On the wire a NUL ends the text: "000101\u0000x" would be 000101.
    if (value.find('\0') != std::string::npos) throw DataError(where + ": \"" + key + "\" holds a NUL");
    return value;
}

// A name, converted to GBK; one that GBK cannot carry names its entry.
std::string Name(const json& object, const std::string& where) {
    const std::string utf8 = Field<std::string>(object, "name", where);
    try {
        return Utf8ToGbk(utf8);
    } catch (const DataError&) {
        throw DataError(where + ": \"name\" \"" + utf8 + "\" cannot be written in GBK");
    }
}

// A date field, written yyyy-mm-dd.
std::string Date(const json& object, const char* key, const std::string& where) {
    const std::string value = Field<std::string>(object, key, where);
    if (!IsDate(value)) throw DataError(where + ": \"" + key + "\" \"" + value + "\" is not a date (yyyy-mm-dd)");
    return value;
}

// The result points into root, so root must outlive it; both loaders keep theirs in a local for
// the whole walk.
const json& Array(const json& root, const char* key, const std::string& path) {
    if (!root.is_object() || !root.contains(key) || !root.at(key).is_array())
        throw DataError(path + ": missing the array \"" + key + "\"");
    return root.at(key);
}

}  // namespace

std::vector<AccountData> LoadAccounts(const std::string& path) {
    const json root = ReadJson(path);
    std::vector<AccountData> accounts;
    std::set<std::string> seen;
    int i = 0;
    for (const json& a : Array(root, "accounts", path)) {
        // Counted from 0, so the first entry is reported as accounts[0].
        const std::string where = path + ": accounts[" + std::to_string(i++) + "]";
        AccountData d;
        d.investor = Text(a, "investor", where, 15);
        d.password = Text(a, "password", where, 20);
        d.name = Name(a, where);
        d.balance = Field<double>(a, "balance", where);
        if (d.balance < 0) throw DataError(where + ": \"balance\" must not be negative");
        if (!seen.insert(d.investor).second) throw DataError(where + ": investor " + d.investor + " appears twice");
        accounts.push_back(d);
    }
    return accounts;
}

ReferenceData LoadReference(const std::string& path) {
    const json root = ReadJson(path);
    ReferenceData r;
    int i = 0;
    std::set<std::string> exchanges, products;
    for (const json& e : Array(root, "exchanges", path)) {
        const std::string where = path + ": exchanges[" + std::to_string(i++) + "]";
        r.exchanges.push_back(ExchangeData{Text(e, "id", where, 8), Name(e, where)});
        if (!exchanges.insert(r.exchanges.back().id).second)
            throw DataError(where + ": exchange " + r.exchanges.back().id + " appears twice");
    }
    i = 0;
    for (const json& p : Array(root, "products", path)) {
        const std::string where = path + ": products[" + std::to_string(i++) + "]";
        ProductData d;
        d.id = Text(p, "id", where, 10);
        d.name = Name(p, where);
        d.exchange = Text(p, "exchange", where, 8);
        if (!exchanges.count(d.exchange)) throw DataError(where + ": exchange \"" + d.exchange + "\" is not among the exchanges");
        // With a limit of 1 the text is exactly one byte long, which makes cls[0] valid and the
        // whole class.
        const std::string cls = Text(p, "class", where, 1);
        d.productClass = cls[0];
        if (std::string("FOSBDE").find(d.productClass) == std::string::npos)
            throw DataError(where + ": class \"" + cls + "\" is not one of F, O, S, B, D, E");
        if (!products.insert(d.id).second) throw DataError(where + ": product " + d.id + " appears twice");
        r.products.push_back(d);
    }
    i = 0;
    std::set<std::string> seen;
    for (const json& n : Array(root, "instruments", path)) {
        const std::string where = path + ": instruments[" + std::to_string(i++) + "]";
        InstrumentData d;
        d.id = Text(n, "id", where, 15);
        d.name = Name(n, where);
        d.product = Text(n, "product", where, 10);
        d.exchange = Text(n, "exchange", where, 8);
        const auto product = std::find_if(r.products.begin(), r.products.end(), [&](const ProductData& p) { return p.id == d.product; });
        if (product == r.products.end()) throw DataError(where + ": product \"" + d.product + "\" is not among the products");
        // The product's exchange was already found among the exchanges, so equality with it also
        // proves that the instrument's exchange exists.
        if (product->exchange != d.exchange)
            throw DataError(where + ": exchange \"" + d.exchange + "\" differs from its product's (" + product->exchange + ")");
        d.unit = Field<int>(n, "unit", where);
        d.tick = Field<double>(n, "tick", where);
        d.price = Field<double>(n, "price", where);
        d.expires = Date(n, "expires", where);
        d.opens = Date(n, "opens", where);
        // Dates of fixed width with the year first sort as text: "2025-09-30" comes before
        // "2025-10-01". Opening and expiring on the same day is accepted.
        if (d.opens > d.expires) throw DataError(where + ": \"opens\" " + d.opens + " is after \"expires\" " + d.expires);
        d.marginRate = Field<double>(n, "margin", where);
        d.feeRate = Field<double>(n, "fee", where);
        if (d.unit <= 0 || d.tick <= 0 || d.price <= 0 || d.marginRate <= 0 || d.feeRate < 0)
            throw DataError(where + ": unit, tick, price and margin must be positive, fee not negative");
        if (d.marginRate > 1 || d.feeRate >= 1)
            throw DataError(where + ": margin must be at most 1 and fee less than 1 (rates of the notional)");
        if (!seen.insert(d.id).second) throw DataError(where + ": instrument " + d.id + " appears twice");
        r.instruments.push_back(d);
    }
    return r;
}

// Searches from the front and matches the id exactly. The pointer refers to an element of the
// vector, so adding or removing instruments can invalidate it; an unknown id gives nullptr.
const InstrumentData* ReferenceData::Find(const std::string& id) const {
    for (const InstrumentData& i : instruments)
        if (i.id == id) return &i;
    return nullptr;
}

}  // namespace sim

namespace sim {

bool IsDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    // Once these eight positions are known to be digits, the stoi calls below cannot throw.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    const int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(5, 2)), day = std::stoi(text.substr(8, 2));
    if (year < 1900 || month < 1 || month > 12 || day < 1) return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // February gains its day only in a leap year: 2024-02-29 and 2000-02-29 pass, 1900-02-29 does
    // not.
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace sim

namespace sim {

// Reads a whole number with an optional K, M or G in powers of 1024. 0 means refused, which no
// accepted size can be confused with, since the smallest is 64K.
uint64_t ParseSize(const std::string& text) {
    // Twelve digits at most always fit in 64 bits, so stoull cannot throw.
    if (text.empty() || text.size() > 12) return 0;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0) return 0;
    uint64_t value = std::stoull(text.substr(0, digits));
    // What follows the digits must be exactly one unit letter or nothing: "1.5G" leaves ".5G" and
    // is refused.
    const std::string unit = text.substr(digits);
    unsigned int shift = 0;
    if (unit == "K" || unit == "k") shift = 10;
    else if (unit == "M" || unit == "m") shift = 20;
    else if (unit == "G" || unit == "g") shift = 30;
    else if (!unit.empty()) return 0;
    // A size that does not fit in 64 bits is no size (shifted, it would wrap to another).
    if (value > (UINT64_MAX >> shift)) return 0;
    value <<= shift;
    // "64K" becomes 65536 and passes; "63K" becomes 64512 and gives 0, as does a bare "64".
    return value >= (64u << 10) ? value : 0;
}

}  // namespace sim
