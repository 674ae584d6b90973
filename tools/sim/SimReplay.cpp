/*
 * Reads a comma-separated file of recorded quotes into memory, checking every field before a quote
 * is accepted. Each line is split into trimmed cells, which Time and Number convert and LoadReplay
 * checks for range. The first bad line ends the load with a DataError naming the place, so a
 * caller gets the whole recording or nothing. The result is in time order, which
 * SimServer::ReplayTick relies on when it paces quotes from the first one's time.
 */
#include "SimReplay.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "SimData.h"

namespace sim {

namespace {

// Splits at every comma; quoting is not understood. Trimming also drops the "\r" of Windows line
// ends.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ',')) {
        const std::size_t b = cell.find_first_not_of(" \t\r");
        const std::size_t e = cell.find_last_not_of(" \t\r");
        out.push_back(b == std::string::npos ? std::string() : cell.substr(b, e - b + 1));
    }
    // getline yields no cell after a final comma, so "a,b," would count as two columns instead of
    // three.
    if (!line.empty() && line.back() == ',') out.emplace_back();
    return out;
}

bool Number(const std::string& text, double& value) {
    // Without this, strtod would stop at once on the terminator and an empty cell would pass as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    value = strtod(text.c_str(), &end);
    // The whole cell must be used up, so "1.5x" fails, and so do "inf" and "nan".
    return *end == '\0' && std::isfinite(value);
}

// Seconds, or hh:mm:ss with optional fraction.
bool Time(const std::string& text, double& seconds) {
    if (text.find(':') == std::string::npos) return Number(text, seconds) && seconds >= 0;
    int h = 0, m = 0;
    double s = 0;
    char tail = 0;
    // tail is filled only if something follows the seconds, so exactly 3 conversions means a clean
    // end. Hours up to 47 let a recording run past midnight and still ascend: "24:30:00" is 88200.
    // !(s >= 0) also refuses a NaN.
    if (sscanf(text.c_str(), "%d:%d:%lf%c", &h, &m, &s, &tail) != 3 || h < 0 || h > 47 || m < 0 || m > 59 || !(s >= 0) ||
        s >= 61)
        return false;
    seconds = h * 3600.0 + m * 60.0 + s;
    return true;
}

}  // namespace

std::vector<ReplayQuote> LoadReplay(const std::string& path, const std::function<bool(const std::string&)>& known) {
    std::ifstream in = OpenDataFile(path);
    std::vector<ReplayQuote> quotes;
    std::string line;
    int levels = 0;
    // Skipped lines count too, so the number in an error is the line's place in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = path + ": line " + std::to_string(number);
        if (line.empty() || line == "\r" || line[0] == '#') continue;
        if (number == 1 && line.compare(0, 4, "time") == 0) continue;
        const std::vector<std::string> cells = Split(line);
        // Six leading columns, then four a level: 26 - 6 = 20 is five levels, 46 - 6 = 40 is ten.
        // Signed, so that a short line gives a negative number and is refused.
        const int n = static_cast<int>(cells.size()) - 6;
        if (n != 20 && n != 40)
            throw DataError(where + ": " + std::to_string(cells.size()) +
                            " columns; a quote has 26 (five levels) or 46 (ten levels)");
        // levels is 0 until the first quote sets it for the whole file.
        if (levels && n / 4 != levels) throw DataError(where + ": " + std::to_string(n / 4) + " levels after lines of " +
                                                       std::to_string(levels));
        levels = n / 4;
        ReplayQuote q;
        q.levels = levels;
        // Takes a column counted from 0 and reports it counted from 1. It only builds the error;
        // the caller throws it.
        auto bad = [&](int column, const char* what) {
            return DataError(where + ", column " + std::to_string(column + 1) + ": \"" + cells[static_cast<std::size_t>(column)] +
                             "\" is not " + what);
        };
        if (!Time(cells[0], q.time)) throw bad(0, "a time (seconds or hh:mm:ss)");
        // Equal times are allowed and keep the file's order.
        if (!quotes.empty() && q.time < quotes.back().time) throw bad(0, "in time order");
        q.instrument = cells[1];
        if (!known(q.instrument)) throw DataError(where + ": instrument \"" + q.instrument + "\" is not in the reference data");
        double v;
        if (!Number(cells[2], q.last) || !(q.last > 0 && q.last <= kMaxPrice)) throw bad(2, "a price above 0 and at most 1e9");
        if (!Number(cells[3], v) || v < 0 || v != std::floor(v)) throw bad(3, "a volume (a whole number, 0 or more)");
        q.volume = static_cast<long long>(v);
        if (!Number(cells[4], q.turnover) || q.turnover < 0) throw bad(4, "a turnover (0 or more)");
        if (!Number(cells[5], q.openInterest) || q.openInterest < 0) throw bad(5, "an open interest (0 or more)");
        for (int k = 0; k < levels; ++k) {
            // Bid, bid quantity, ask, ask quantity: level k = 2 starts at cell 14. Unlike the last
            // price, a level's price may be 0.
            const int c = 6 + 4 * k;
            double qty;
            if (!Number(cells[static_cast<std::size_t>(c)], q.bid[k]) || !(q.bid[k] >= 0 && q.bid[k] <= kMaxPrice))
                throw bad(c, "a price from 0 to 1e9");
            // The cap of 2e9 keeps the cast to int below within a 32-bit range.
            if (!Number(cells[static_cast<std::size_t>(c + 1)], qty) || qty < 0 || qty != std::floor(qty) || qty > 2e9)
                throw bad(c + 1, "a quantity");
            q.bidQty[k] = static_cast<int>(qty);
            if (!Number(cells[static_cast<std::size_t>(c + 2)], q.ask[k]) || !(q.ask[k] >= 0 && q.ask[k] <= kMaxPrice))
                throw bad(c + 2, "a price from 0 to 1e9");
            if (!Number(cells[static_cast<std::size_t>(c + 3)], qty) || qty < 0 || qty != std::floor(qty) || qty > 2e9)
                throw bad(c + 3, "a quantity");
            q.askQty[k] = static_cast<int>(qty);
        }
        quotes.push_back(q);
    }
    // Started, such a replay would serve nothing and say nothing.
    if (quotes.empty()) throw DataError(path + ": no quote of an instrument the simulator has");
    return quotes;
}

}  // namespace sim
