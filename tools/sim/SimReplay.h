#ifndef TOOLS_SIM_SIMREPLAY_H
#define TOOLS_SIM_SIMREPLAY_H

// Recorded quotes, read from a CSV file, for the simulator to push in place
// of its random walk. One quote a line, in time order:
//
//   time,instrument,last,volume,turnover,open_interest,
//   bid1,bid_qty1,ask1,ask_qty1, ... bidN,bid_qtyN,askN,ask_qtyN
//
// with N = 5 or 10 levels (every line of a file the same). time is seconds
// (a decimal number) or hh:mm:ss[.fff]; only differences between lines
// matter. Empty lines, lines starting with '#' and a first line starting
// with "time" are skipped.

#include <functional>
#include <string>
#include <vector>

namespace sim {

// The highest price the market takes, from the controls or a replay.
constexpr double kMaxPrice = 1e9;

struct ReplayQuote {
    double time = 0;  // seconds
    std::string instrument;
    double last = 0;
    long long volume = 0;
    double turnover = 0;
    double openInterest = 0;
    int levels = 0;
    double bid[10] = {}, ask[10] = {};
    int bidQty[10] = {}, askQty[10] = {};
};

// Throws DataError naming the file, the line and the column at fault.
// known: whether an instrument is in the reference data.
std::vector<ReplayQuote> LoadReplay(const std::string& path, const std::function<bool(const std::string&)>& known);

}  // namespace sim

#endif
