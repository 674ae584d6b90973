#ifndef TOOLS_SIM_SIMDATA_H
#define TOOLS_SIM_SIMDATA_H

// The simulator's data files: accounts (investor, password, name, starting
// balance) and reference data (exchanges, products, instruments). Files are
// UTF-8 JSON; names are converted to GBK, as the protocol carries them.

#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

struct AccountData {
    std::string investor;
    std::string password;
    std::string name;  // GBK
    double balance = 0;
};

struct ExchangeData {
    std::string id;
    std::string name;  // GBK
};

struct ProductData {
    std::string id, name, exchange;  // name in GBK
    char productClass = 'F';
};

struct InstrumentData {
    std::string id, name, product, exchange;  // name in GBK
    int unit = 1;
    double tick = 1;
    double price = 0;  // starting price
    std::string expires, opens;  // yyyy-mm-dd
    double marginRate = 0.1;
    double feeRate = 0.0001;
};

struct ReferenceData {
    std::vector<ExchangeData> exchanges;
    std::vector<ProductData> products;
    std::vector<InstrumentData> instruments;
    const InstrumentData* Find(const std::string& id) const;
};

// A data file that cannot be used: the message says which and why.
struct DataError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A data file opened for reading; DataError naming it when it cannot be
// (a folder is refused: read as a file, it held nothing).
std::ifstream OpenDataFile(const std::string& path);

std::vector<AccountData> LoadAccounts(const std::string& path);
ReferenceData LoadReference(const std::string& path);
std::string Utf8ToGbk(const std::string& utf8);
// True for a calendar date written yyyy-mm-dd (years 1900 to 9999).
bool IsDate(const std::string& text);
// The calendar day after a yyyy-mm-dd date.
std::string NextTradingDay(const std::string& day);
// A byte count written as digits with an optional K, M or G; 0 when it is
// not one or is below 64 KiB.
uint64_t ParseSize(const std::string& text);

}  // namespace sim

#endif
