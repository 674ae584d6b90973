// The web panel: HTTP on the simulator's loop (Boost.Beast).

#include "SimHttp.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cmath>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "SimServer.h"
#include "SimCommon.h"
#include "SimLog.h"
#include "decode/PackageDecoder.h"

namespace sim {

// The page, built into the program from tools/sim/web.
extern const char kPanelHtml[];
extern const char kPanelJs[];

namespace beast = boost::beast;
namespace http = boost::beast::http;
using boost::asio::ip::tcp;
using json = nlohmann::json;

namespace {

// This also sizes each connection's read buffer, so a request head cannot make the buffer grow
// past 8 KB; a longer one is answered as too large.
constexpr std::size_t kHeaderLimit = 8 * 1024;
// Counts the body alone; a steering request is a small JSON object, and a longer body is refused
// by the parser while reading, before Handle sees it.
constexpr std::size_t kBodyLimit = 64 * 1024;
constexpr std::size_t kMaxConnections = 64;
// Used twice: for a whole request to arrive, idle time on a kept connection included, and for an
// ordinary answer to be taken.
constexpr auto kReadTimeout = std::chrono::seconds(30);
constexpr auto kStreamPeriod = std::chrono::milliseconds(500);  // at most two updates a second per view
constexpr std::size_t kChartPoints = 3600;                     // one a second: the last hour
constexpr std::size_t kStreamChartPoints = 600;                // of the chart in each update
constexpr std::size_t kStreamRows = 100;                       // orders and trades in each update
constexpr std::size_t kMaxRows = 1000;                         // in an answer of the API
// A live view holds its connection for as long as the page is open. With 16 of 64 places at most,
// 48 remain for ordinary requests.
constexpr std::size_t kMaxStreams = 16;                        // live update streams at once
constexpr auto kStreamWriteTimeout = std::chrono::seconds(30); // an update a client does not take

// ------------------------------------------------------------ records as JSON

void Put(json& j, const char* name, char c) { j[name] = c ? std::string(1, c) : std::string(); }
// Chosen over the generic overload below for fixed character arrays, because the array form is the
// more specialized template.
template <std::size_t N>
void Put(json& j, const char* name, const char (&text)[N]) {
    // strnlen stops at the array's end, so a text that fills its member completely, with no
    // terminating zero, is not read past its bounds.
    j[name] = quorl_decode::GbkToUtf8(text, strnlen(text, N));
}
// JSON has no NaN or infinity, so such a value goes out as null and the page can tell it from a
// real 0.
void Put(json& j, const char* name, double v) { j[name] = std::isfinite(v) ? json(v) : json(); }
template <class T>
void Put(json& j, const char* name, const T& v) {
    // A member of another kind, such as a nested struct, stops the build here instead of producing
    // odd JSON.
    static_assert(std::is_integral<T>::value, "a record member is a number, a character or a text");
    j[name] = v;
}

// Every record as an object of its members, from the member lists.
#define DRAQ_MEMBER(name) Put(j, #name, r.name);
// The record list is included below with these macros in force, so each record in it yields one
// ToJson overload whose body is a run of Put calls. A member added to the list then appears in the
// answers without a change here. maybe_unused is needed since just orders and trades are converted
// in this code.
#define DRAQ_SHARED_RECORD(rec, members)                \
    [[maybe_unused]] json ToJson(const stDRAQ##rec& r) { \
        json j = json::object();                        \
        members return j;                               \
    }
// An alias expands to nothing, so it gets no ToJson of its own.
#define DRAQ_SHARED_ALIAS(name, layout)
#include "DRAQ/DRAQRecords.def"
#undef DRAQ_MEMBER
#undef DRAQ_SHARED_RECORD
#undef DRAQ_SHARED_ALIAS

// The page and the API speak UTF-8, so names held as GBK are converted on their way into JSON.
std::string Gbk(const std::string& text) { return quorl_decode::GbkToUtf8(text.data(), text.size()); }

// Local time with no zone suffix. Zero stands for "no such time" and becomes an empty text, which
// Commit relies on when nothing was committed yet.
std::string IsoTime(time_t t) {
    if (t == 0) return "";
    // localtime_r fills the caller's struct, unlike localtime, whose shared static result another
    // thread could overwrite.
    struct tm local;
    localtime_r(&t, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Compact output on a single line: line breaks inside strings are escaped, and the event stream
// depends on that for its framing. Invalid UTF-8 is replaced rather than thrown on, so one bad
// text does not fail a whole answer.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Thrown from the checks and from Steer, and turned into a 400 by OnRead, its text becoming the
// "error" member.
struct BadRequest : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The same path as BadRequest, but answered with 404.
struct NotFound : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A member of a steering request, checked.
const json& Member(const json& body, const char* name) {
    // The returned reference points into the body, so it is valid just as long as the body is.
    auto it = body.find(name);
    if (it == body.end()) throw BadRequest(std::string("\"") + name + "\" is missing");
    return *it;
}
std::string Text(const json& body, const char* name) {
    const json& v = Member(body, name);
    // The length is counted in bytes of UTF-8, so a text of 30 Chinese characters, three bytes
    // each, takes 90 and is refused.
    if (!v.is_string() || v.get_ref<const std::string&>().empty() || v.get_ref<const std::string&>().size() > 64)
        throw BadRequest(std::string("\"") + name + "\" must be a text of 1 to 64 characters");
    return v.get<std::string>();
}
double Number(const json& body, const char* name) {
    const json& v = Member(body, name);
    if (!v.is_number() || !std::isfinite(v.get<double>())) throw BadRequest(std::string("\"") + name + "\" must be a number");
    return v.get<double>();
}
// An absent member counts as 0, unlike in Text and Number, where it is an error. Callers that must
// tell "absent" from 0 check for the member first, as /api/drop does.
unsigned int Count(const json& body, const char* name, unsigned int most) {
    auto it = body.find(name);
    if (it == body.end()) return 0;
    // The parser stores non-negative whole numbers as unsigned, so -1, 2.5 and "3" fail the first
    // test. The range is compared in 64 bits before narrowing: 4294967296 would otherwise become 0
    // in a 32-bit unsigned int.
    if (!it->is_number_unsigned() || it->get<uint64_t>() > most)
        throw BadRequest(std::string("\"") + name + "\" must be a whole number from 0 to " + std::to_string(most));
    return static_cast<unsigned int>(it->get<uint64_t>());
}
bool Flag(const json& body, const char* name) {
    auto it = body.find(name);
    if (it == body.end()) return false;
    // Just JSON true and false pass; 1 or "true" is refused instead of being taken for a flag.
    if (!it->is_boolean()) throw BadRequest(std::string("\"") + name + "\" must be true or false");
    return it->get<bool>();
}

// The query's parameters, decoded; unknown ones are ignored.
std::map<std::string, std::string> Query(beast::string_view target) {
    std::map<std::string, std::string> out;
    const std::size_t q = target.find('?');
    if (q == beast::string_view::npos) return out;
    auto decode = [](beast::string_view in) {
        std::string text;
        for (std::size_t k = 0; k < in.size(); ++k) {
            // Gives a hex digit's value, or -1 for another character; both cases of the letters
            // are accepted.
            auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
            if (in[k] == '+') {
                text += ' ';
            } else if (in[k] == '%' && k + 2 < in.size() && hex(in[k + 1]) >= 0 && hex(in[k + 2]) >= 0) {
                // "%41" gives 4 * 16 + 1 = 65, the letter A. The bound k + 2 < size ensures that
                // both digits exist, so a text ending in "%4" is not read past its end.
                text += static_cast<char>(hex(in[k + 1]) * 16 + hex(in[k + 2]));
                k += 2;
            } else {
                // A percent sign without two hex digits after it lands here too and is kept as it
                // stands.
                text += in[k];
            }
        }
        return text;
    };
    beast::string_view rest = target.substr(q + 1);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        beast::string_view pair = rest.substr(0, amp);
        const std::size_t eq = pair.find('=');
        // Split first, decoded after: an encoded "%26" or "%3D" inside a value becomes '&' or '='
        // without cutting the value short. A part without '=' is skipped, and of a repeated name
        // the last value wins.
        if (eq != beast::string_view::npos) out[decode(pair.substr(0, eq))] = decode(pair.substr(eq + 1));
        if (amp == beast::string_view::npos) break;
        // After a trailing '&' the rest is empty and the loop ends.
        rest = rest.substr(amp + 1);
    }
    return out;
}

// An absent parameter and an empty one look the same to callers: both mean that no filter or limit
// was given.
std::string Param(const std::map<std::string, std::string>& query, const char* name) {
    auto it = query.find(name);
    return it == query.end() ? "" : it->second;
}

}  // namespace

namespace {
// Declared ahead because PanelState keeps pointers to connections, while Connection itself needs
// the full PanelState.
class Connection;
}  // namespace

// What the panel's connections share: the simulator, the options and the
// price history of each instrument.
struct PanelState : std::enable_shared_from_this<PanelState> {
    PanelState(SimServer& s, const HttpOptions& o) : server(s), options(o), sampler(s.Io()) {}

    // A reference, not owned: the simulator must outlive this state, and with it each connection
    // that holds the state.
    SimServer& server;
    HttpOptions options;
    // Raised in Connection's constructor and lowered in its destructor, so a closed connection
    // still counts until its last handler has run.
    std::size_t connections = 0;
    std::size_t streams = 0;  // of the connections, those carrying live updates
    // The connections waiting for a request, the longest waiting first: at
    // the bound, the first gives its place to a new one, so that clients
    // that send half a request and wait cannot keep everyone out.
    std::list<Connection*> waiting;
    std::map<std::string, std::deque<std::pair<int64_t, double>>> chart;  // (unix milliseconds, last)
    boost::asio::steady_timer sampler;

    // Records one price point per instrument and arms itself again for the next second. Start
    // posts the first call to the loop; the timer makes the later ones there as well, so the maps
    // are read without a lock.
    void Sample() {
        const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        try {
            for (auto& m : server.m_Markets) {
                auto& points = chart[m.first];
                points.emplace_back(now, m.second.Last());
                while (points.size() > kChartPoints) points.pop_front();
            }
        } catch (...) {
            // Out of memory: the chart misses a point, the simulator goes on.
        }
        // Placed after the try block so that a failed round still arms the timer and the history
        // goes on.
        sampler.expires_after(std::chrono::seconds(1));
        // The waiting handler holds the state weakly: a shared pointer would make the state keep
        // itself alive through its own timer. Once the state is gone, lock() gives null and the
        // sampling ends.
        std::weak_ptr<PanelState> weak = shared_from_this();
        sampler.async_wait([weak](const boost::system::error_code& e) {
            if (auto self = weak.lock())
                if (!e) self->Sample();
        });
    }

    // ------------------------------------------------------------ the views

    json Sessions() const {
        json out = json::array();
        for (const auto& s : server.m_Sessions) {
            // A closed session can still stand in the simulator's list for a while; the page shows
            // open ones alone.
            if (!s->Open()) continue;
            out.push_back({{"session", s->SessionNo()},
                           {"front", s->GetFront() == SimSession::kTrade ? "trading" : "market-data"},
                           {"investor", s->investor},
                           {"connected", IsoTime(s->connectedAt)},
                           {"loggedInSince", s->investor.empty() ? "" : IsoTime(s->loggedInAt)},
                           {"unsent", s->Backlog()}});
        }
        return out;
    }

    json Exchanges() const {
        json out = json::array();
        for (const ExchangeData& e : server.m_Reference.exchanges)
            out.push_back({{"id", e.id}, {"name", Gbk(e.name)}, {"open", server.MarketOpen(e.id)}});
        return out;
    }

    json Instruments() const {
        json out = json::array();
        for (const auto& m : server.m_Markets) {
            const InstrumentMarket& k = m.second;
            out.push_back({{"id", m.first}, {"name", Gbk(k.Data().name)}, {"exchange", k.Data().exchange},
                           {"tick", k.Data().tick}, {"last", k.Last()}, {"bid", k.Bid(0)}, {"ask", k.Ask(0)},
                           {"volume", k.Volume()}, {"open", server.MarketOpen(k.Data().exchange)}});
        }
        return out;
    }

    // Ten levels a side of the market, with the investors' resting orders at
    // their prices, and the price history.
    json Book(const std::string& instrument, std::size_t chartPoints) const {
        auto it = server.m_Markets.find(instrument);
        // Null, not an empty book, marks an unknown instrument. Handle turns it into a 404, while
        // All passes it on as "book": null.
        if (it == server.m_Markets.end()) return json();
        const InstrumentMarket& m = it->second;
        // Keying both sides by price merges a market level and the investors' orders at that price
        // into one row. An order priced outside the ten levels gets a row of its own with a market
        // quantity of 0.
        std::map<double, std::pair<int, int>> bids, asks;  // price: (market, resting orders)
        for (int k = 0; k < InstrumentMarket::kLevels; ++k) {
            // A level with no quantity is left out; its price would otherwise make an empty row.
            if (m.BidQty(k) > 0) bids[m.Bid(k)].first += m.BidQty(k);
            if (m.AskQty(k) > 0) asks[m.Ask(k)].first += m.AskQty(k);
        }
        // The instrument's own resting orders, not every order of the day.
        for (char side : {'B', 'S'})
            m.EachResting(side, [&](long id) {
                // The resting list yields order numbers alone, so price and remaining quantity
                // come from the order itself. A number without an order, or an order with nothing
                // left, adds nothing.
                auto o = server.m_Orders.find(id);
                if (o == server.m_Orders.end() || o->second.left <= 0) return;
                (side == 'B' ? bids : asks)[o->second.price].second += o->second.left;
            });
        json out = {{"instrument", instrument}, {"last", m.Last()}, {"bids", json::array()}, {"asks", json::array()}};
        // The map runs from low to high prices: bids are walked backwards and asks forwards, so
        // both lists start with their best price.
        for (auto b = bids.rbegin(); b != bids.rend(); ++b)
            out["bids"].push_back({{"price", b->first}, {"qty", b->second.first}, {"orders", b->second.second}});
        for (const auto& a : asks) out["asks"].push_back({{"price", a.first}, {"qty", a.second.first}, {"orders", a.second.second}});
        // At most chartPoints of the history, evenly spread, the latest always among them.
        json points = json::array();
        auto c = chart.find(instrument);
        if (c != chart.end() && !c->second.empty() && chartPoints > 0) {
            // The step is n / chartPoints rounded up. With n = 3600 and 600 points wanted it is
            // 4199 / 600 = 6; starting at 3599 % 6 = 5, the walk takes 5, 11, ... 3599, which is
            // 600 points ending at the newest. The test above keeps a zero chartPoints from
            // dividing and an empty history from wrapping n - 1.
            const std::size_t n = c->second.size(), step = (n + chartPoints - 1) / chartPoints;
            for (std::size_t k = (n - 1) % step; k < n; k += step) points.push_back({c->second[k].first, c->second[k].second});
        }
        out["chart"] = std::move(points);
        return out;
    }

    // The latest orders first, at most `most`; an investor's through the
    // account's own list, so that a filter does not walk every order.
    json Orders(const std::string& investor, const std::string& instrument, const std::string& status, std::size_t most) const {
        json out = json::array();
        // Both walks below go through this one filter; a row that fails it is not counted, so the
        // walk goes on until enough rows match or the orders run out.
        auto take = [&](const stDRAQOrder& r) {
            if (!Matches(instrument, TEXT(r.InstrumentID))) return;
            // The status is a single character in the record, so a longer filter text matches no
            // order.
            if (!status.empty() && (status.size() != 1 || status[0] != r.OrderStatus)) return;
            out.push_back(ToJson(r));
        };
        if (investor.empty()) {
            for (auto o = server.m_OrderRecords.rbegin(); o != server.m_OrderRecords.rend() && out.size() < most; ++o) take(o->second);
            return out;
        }
        auto a = server.m_Accounts.find(investor);
        if (a == server.m_Accounts.end()) return out;
        // Walked from the back, where the account's newest orders are; the list holds numbers, and
        // the records are looked up one by one.
        const std::vector<long>& ids = a->second.orders;
        for (auto id = ids.rbegin(); id != ids.rend() && out.size() < most; ++id) {
            auto r = server.m_OrderRecords.find(*id);
            if (r != server.m_OrderRecords.end()) take(r->second);
        }
        return out;
    }

    // The latest trades first, at most `most`: the latest of each account, merged.
    json Trades(const std::string& investor, const std::string& instrument, std::size_t most) const {
        std::vector<const stDRAQTrade*> found;
        // Up to `most` matching trades are taken from each account, since the latest ones overall
        // could all belong to one of them. With three accounts and a limit of 100, at most 300 are
        // sorted and 100 returned.
        for (const auto& a : server.m_Accounts) {
            if (!Matches(investor, a.first)) continue;
            std::size_t taken = 0;
            const auto& trades = a.second.trades;
            for (auto t = trades.rbegin(); t != trades.rend() && taken < most; ++t)
                if (Matches(instrument, TEXT(t->InstrumentID))) {
                    // Pointers into the accounts' own trade lists save copying records that the
                    // cut may drop. They hold because nothing changes those lists during this
                    // call.
                    found.push_back(&*t);
                    ++taken;
                }
        }
        // Trade numbers grow (a letter and zero-filled digits): the latest first.
        std::sort(found.begin(), found.end(),
                  [](const stDRAQTrade* x, const stDRAQTrade* y) { return strcmp(x->MatchID, y->MatchID) > 0; });
        json out = json::array();
        for (std::size_t k = 0; k < found.size() && k < most; ++k) out.push_back(ToJson(*found[k]));
        return out;
    }

    json Accounts(const std::string& investor) const {
        json out = json::array();
        for (const auto& a : server.m_Accounts) {
            if (!Matches(investor, a.first)) continue;
            const auto& acc = a.second;
            json positions = json::array();
            for (const auto& p : acc.positions) {
                // A position with nothing held is still shown while a quantity is marked as
                // closing; it disappears when both are 0.
                if (p.second.qty == 0 && p.second.closing == 0) continue;
                // The key is the pair of instrument and side, so long and short of one instrument
                // are two rows. The average price is cost over quantity, 36000 / 10 = 3600, and 0
                // for a row with no quantity, which avoids dividing by zero.
                positions.push_back({{"instrument", p.first.first},
                                     {"direction", p.first.second == 'B' ? "long" : "short"},
                                     {"qty", p.second.qty},
                                     {"ydQty", p.second.ydQty},
                                     {"closing", p.second.closing},
                                     {"avgPrice", p.second.qty ? p.second.cost / p.second.qty : 0.0},
                                     {"margin", p.second.margin}});
            }
            out.push_back({{"investor", a.first}, {"name", Gbk(acc.data.name)}, {"balance", acc.data.balance},
                           {"closedPL", acc.closedPL}, {"fee", acc.fee}, {"margin", acc.margin}, {"frozen", acc.frozen},
                           {"free", acc.Free()}, {"positions", std::move(positions)}});
        }
        return out;
    }

    json Flows() const {
        // One number per account: the last sequence of its private flow, beside the one public
        // flow they share. Metrics reports the same values.
        json priv = json::object();
        for (const auto& a : server.m_Accounts) priv[a.first] = a.second.flow.Last();
        return {{"public", server.m_PublicFlow.Last()}, {"private", std::move(priv)}};
    }

    json Commit() const {
        const SimMetrics& m = server.m_Metrics;
        // Without a state file nothing else here has a meaning, so the answer holds the null
        // "stateFile" alone.
        if (!server.m_pStore) return {{"stateFile", nullptr}};
        // Before the first commit the stored time means nothing; 0 makes IsoTime give an empty
        // text.
        const time_t at = m.lastCommit ? std::chrono::system_clock::to_time_t(m.lastCommitTime) : 0;
        return {{"stateFile", server.m_pStore->Path()}, {"last", m.lastCommit}, {"at", IsoTime(at)},
                {"committing", server.m_bCommitting}, {"refusing", server.m_bRefusing}};
    }

    json Simulator() const {
        const Faults& f = server.m_Options.faults;
        // An unlimited rate is held as infinity, which JSON cannot carry, so it is reported as
        // "max", the same word that /api/walk accepts.
        const double rate = server.m_Options.quoteRate;
        // Tells whether a token is set, not what it is, so the page can ask the user for one.
        return {{"tradingDay", server.m_TradingDay},
                {"quoteRate", std::isinf(rate) ? json("max") : json(rate)},
                {"faults", {{"dropAfter", f.dropAfter}, {"silent", f.silent}, {"oversizeAfter", f.oversizeAfter},
                            {"splitFrames", f.splitFrames}, {"delayMs", f.delayMs}}},
                {"tokenRequired", !options.token.empty()}};
    }

    // Everything the page shows, for one view's filters.
    json All(const std::map<std::string, std::string>& q) const {
        std::string instrument = Param(q, "instrument");
        // A view that names no instrument gets the book of the first market. With no markets at
        // all the name stays empty and the book is null.
        if (instrument.empty() && !server.m_Markets.empty()) instrument = server.m_Markets.begin()->first;
        // "instrument" selects the book, while "orderInstrument" filters the orders and trades, so
        // a view can watch one book and list the orders of others. The accounts come unfiltered
        // even when an investor is chosen.
        return {{"simulator", Simulator()},
                {"sessions", Sessions()},
                {"exchanges", Exchanges()},
                {"instruments", Instruments()},
                {"book", Book(instrument, kStreamChartPoints)},
                {"orders", Orders(Param(q, "investor"), Param(q, "orderInstrument"), Param(q, "status"), kStreamRows)},
                {"trades", Trades(Param(q, "investor"), Param(q, "orderInstrument"), kStreamRows)},
                {"accounts", Accounts("")},
                {"flows", Flows()},
                {"commit", Commit()}};
    }

    // A steering action of the panel, through the simulator's controls.
    json Steer(const std::string& path, const json& body, const std::string& who) {
        // Points into `who`, which the caller keeps alive for the whole call.
        const char* peer = who.c_str();
        // Gives the braced lists at the returns a json parameter to become, so that each is built
        // as an object.
        auto done = [](json result) { return result; };
        if (path == "/api/price") {
            // All members are read and checked before anything is changed, so a refused request
            // leaves the simulator as it was. The other actions keep the same order.
            const std::string instrument = Text(body, "instrument");
            const double price = Number(body, "price");
            // Optional, 0 when absent. The limit of 1000000000 is below the largest 32-bit int,
            // 2147483647, so the cast to int further down cannot overflow.
            const unsigned int levelQty = Count(body, "levelQty", 1000000000);
            if (!server.m_Markets.count(instrument)) throw NotFound("no such instrument");
            server.SetPrice(instrument, price, static_cast<int>(levelQty));  // a bad price: invalid_argument, 400
            // The price set: the one asked for, on a whole tick.
            const double last = server.m_Markets.at(instrument).Last();
            SIM_LOG(QUORL_LOG_INFO, "web panel, %s: price of %s set to %.10g (asked: %.10g)", peer, instrument.c_str(), last,
                    price);
            return done({{"instrument", instrument}, {"last", last}});
        }
        if (path == "/api/walk") {
            // Kept as sent, so that the log and the answer show "max" or the number just as the
            // client wrote it.
            const json& rate = Member(body, "rate");
            double perSecond;
            if (rate.is_string() && rate.get<std::string>() == "max") {
                perSecond = kQuotesAsFastAsPossible;
            } else {
                perSecond = Number(body, "rate");
                // Number has ruled out what is not a number; this adds the range, so a negative or
                // excessive rate does not reach SetQuoteRate.
                if (!IsQuoteRateNumber(perSecond)) throw BadRequest("\"rate\" must be from 0 to 1000000 quotes a second, or \"max\"");
            }
            SIM_LOG(QUORL_LOG_INFO, "web panel, %s: random walk at %s quotes a second", peer, Dump(rate).c_str());
            server.SetQuoteRate(perSecond);
            return done({{"rate", rate}});
        }
        if (path == "/api/market") {
            const std::string exchange = Text(body, "exchange");
            // Required, and so not read with Flag: there an absent member would count as false,
            // and an incomplete request would close the market.
            const json& open = Member(body, "open");
            if (!open.is_boolean()) throw BadRequest("\"open\" must be true or false");
            if (!server.m_MarketOpen.count(exchange)) throw NotFound("no such exchange");
            SIM_LOG(QUORL_LOG_INFO, "web panel, %s: market of %s %s", peer, exchange.c_str(), open.get<bool>() ? "opened" : "closed");
            server.SetMarketOpen(exchange, open.get<bool>());
            // The answer reads the state back from the simulator instead of repeating the request.
            return done({{"exchange", exchange}, {"open", server.MarketOpen(exchange)}});
        }
        if (path == "/api/drop") {
            // With a "session" one session is dropped; an object without it, such as {}, drops all
            // of them.
            if (body.contains("session")) {
                const unsigned int no = Count(body, "session", std::numeric_limits<unsigned int>::max());
                if (!server.DropSession(no)) throw NotFound("no such session");
                SIM_LOG(QUORL_LOG_INFO, "web panel, %s: session %u dropped", peer, no);
                return done({{"dropped", json::array({no})}});
            }
            SIM_LOG(QUORL_LOG_INFO, "web panel, %s: every session dropped", peer);
            // The numbers are collected first, because Open() cannot tell after the drop which
            // sessions it ended.
            json dropped = json::array();
            for (const auto& s : server.m_Sessions)
                if (s->Open()) dropped.push_back(s->SessionNo());
            server.DropSessions();
            return done({{"dropped", dropped}});
        }
        if (path == "/api/fault") {
            // Absent faults count as off, so without this check a misspelt name would be accepted
            // and quietly leave its fault switched off.
            for (const auto& member : body.items())
                if (member.key() != "dropAfter" && member.key() != "silent" && member.key() != "oversizeAfter" &&
                    member.key() != "splitFrames" && member.key() != "delayMs")
                    throw BadRequest("unknown fault \"" + member.key() + "\"");
            // The whole set is replaced, not merged: {"silent": true} also returns dropAfter,
            // oversizeAfter and delayMs to 0 and splitFrames to false.
            Faults f;
            f.dropAfter = Count(body, "dropAfter", 1000000000);
            f.silent = Flag(body, "silent");
            f.oversizeAfter = Count(body, "oversizeAfter", 1000000000);
            f.splitFrames = Flag(body, "splitFrames");
            // At most 600000 ms, which is ten minutes.
            f.delayMs = Count(body, "delayMs", 600000);
            SIM_LOG(QUORL_LOG_INFO, "web panel, %s: faults for new sessions set to %s", peer, Dump(body).c_str());
            server.SetFaults(f);
            return done(Simulator()["faults"]);
        }
        if (path == "/api/roll") {
            // "day" is optional: without it RollDay gets an empty text. The resulting day is then
            // read from the simulator for the log and the answer.
            std::string day;
            if (body.contains("day")) day = Text(body, "day");
            server.RollDay(day);
            SIM_LOG(QUORL_LOG_INFO, "web panel, %s: day rolled to %s", peer, server.m_TradingDay.c_str());
            return done({{"tradingDay", server.m_TradingDay}});
        }
        if (path == "/api/market-status") {
            const std::string exchange = Text(body, "exchange");
            const std::string status = Text(body, "status");
            // A published status is one character. The cast is needed because isalnum is undefined
            // for a negative char, which a byte of a UTF-8 text can be.
            if (status.size() != 1 || !isalnum(static_cast<unsigned char>(status[0])))
                throw BadRequest("\"status\" must be one letter or digit");
            if (!server.m_MarketOpen.count(exchange)) throw NotFound("no such exchange");
            SIM_LOG(QUORL_LOG_INFO, "web panel, %s: market status %c published for %s", peer, status[0], exchange.c_str());
            // RefuseChanges comes before the publishing, so that if it throws, nothing has gone
            // out to the flow.
            server.OnLoop([&] {
                server.RefuseChanges();
                server.PublishMarketStatus(exchange, status[0]);
                return 0;
            });
            return done({{"exchange", exchange}, {"status", status}, {"sequence", server.m_PublicFlow.Last()}});
        }
        throw NotFound("not found");
    }

    // ------------------------------------------------------------ metrics

    std::string Metrics() const {
        const SimMetrics& m = server.m_Metrics;
        std::ostringstream out;
        // 17 significant digits let a double such as the sum of commit seconds be read back
        // exactly.
        out.precision(17);
        // Writes the two describing lines that the Prometheus text format wants ahead of a
        // metric's samples; call it once per metric name, before its values.
        auto head = [&](const char* name, const char* type, const char* help) {
            out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
        };
        std::size_t trading = 0, md = 0, loggedIn = 0;
        for (const auto& s : server.m_Sessions) {
            if (!s->Open()) continue;
            // The conditional picks which of the two counters is raised, so an open session counts
            // for exactly one front.
            ++(s->GetFront() == SimSession::kTrade ? trading : md);
            if (!s->investor.empty()) ++loggedIn;
        }
        head("quorl_sim_sessions", "gauge", "Open sessions by front.");
        out << "quorl_sim_sessions{front=\"trading\"} " << trading << "\nquorl_sim_sessions{front=\"market-data\"} " << md << '\n';
        head("quorl_sim_sessions_logged_in", "gauge", "Open sessions with an investor logged in.");
        out << "quorl_sim_sessions_logged_in " << loggedIn << '\n';
        head("quorl_sim_logins_total", "counter", "Login requests by result.");
        out << "quorl_sim_logins_total{result=\"ok\"} " << m.loginsOk << "\nquorl_sim_logins_total{result=\"refused\"} "
            << m.loginsRefused << '\n';
        head("quorl_sim_orders_total", "counter", "Order insert requests by result and reply code (0: accepted).");
        out << "quorl_sim_orders_total{result=\"accepted\",code=\"0\"} " << m.ordersAccepted << '\n';
        // The index is the reply code; slot 0 is skipped as the accepted orders have their own
        // line above. The last slot gathers the codes without a slot: in an array of 10, k = 9 is
        // labelled "other". Codes that have not occurred are left out.
        for (std::size_t k = 1; k < m.ordersRefused.size(); ++k)
            if (m.ordersRefused[k])
                out << "quorl_sim_orders_total{result=\"refused\",code=\""
                    << (k + 1 == m.ordersRefused.size() ? std::string("other") : std::to_string(k)) << "\"} " << m.ordersRefused[k] << '\n';
        head("quorl_sim_trades_total", "counter", "Trade records made: one for each order in each fill.");
        out << "quorl_sim_trades_total " << m.trades << '\n';
        head("quorl_sim_quotes_pushed_total", "counter", "Quotes pushed, one per subscribed session.");
        out << "quorl_sim_quotes_pushed_total " << m.quotesPushed << '\n';
        head("quorl_sim_sent_bytes_total", "counter", "Bytes of the frames sent to the sessions.");
        out << "quorl_sim_sent_bytes_total " << m.bytesSent << '\n';
        head("quorl_sim_sessions_closed_unsent_total", "counter", "Sessions closed for holding more unsent output than --max-unsent.");
        out << "quorl_sim_sessions_closed_unsent_total " << m.closedForUnsent << '\n';
        head("quorl_sim_commit_seconds", "histogram", "Time from handing a commit to the state file's thread to its end.");
        // The simulator counts each bucket by itself, while the format wants running totals:
        // counts of 3, 2 and 1 are written as 3, 5 and 6.
        uint64_t cumulative = 0;
        for (std::size_t k = 0; k < SimMetrics::kCommitBuckets.size(); ++k) {
            cumulative += m.commitBuckets[k];
            char bound[32];
            // Formatted apart from the stream, whose 17 digits would turn a bound of 0.1 into
            // 0.10000000000000001 and so change the label's text.
            snprintf(bound, sizeof bound, "%g", SimMetrics::kCommitBuckets[k]);
            out << "quorl_sim_commit_seconds_bucket{le=\"" << bound << "\"} " << cumulative << '\n';
        }
        // The last bucket covers commits slower than the highest bound too, and therefore must
        // equal the count below.
        out << "quorl_sim_commit_seconds_bucket{le=\"+Inf\"} " << m.commits << '\n'
            << "quorl_sim_commit_seconds_sum " << m.commitSeconds << '\n'
            << "quorl_sim_commit_seconds_count " << m.commits << '\n';
        head("quorl_sim_flow_sequence", "gauge", "Last sequence number of each notification flow.");
        out << "quorl_sim_flow_sequence{flow=\"public\",investor=\"\"} " << server.m_PublicFlow.Last() << '\n';
        for (const auto& a : server.m_Accounts) {
            // Investor codes come from the accounts file: escaped as label values.
            std::string label;
            // A code of a"b is written as a\"b. A raw line break would end the sample in the
            // middle of its label, so it becomes a backslash and an n.
            for (char c : a.first) {
                if (c == '\\' || c == '"') label += '\\';
                if (c == '\n') {
                    label += "\\n";
                    continue;
                }
                label += c;
            }
            out << "quorl_sim_flow_sequence{flow=\"private\",investor=\"" << label << "\"} " << a.second.flow.Last() << '\n';
        }
        return out.str();
    }
};

namespace {

bool IsLoopback(const boost::asio::ip::address& a) {
    if (a.is_loopback()) return true;
    return a.is_v6() && a.to_v6().is_v4_mapped() && a.to_v6().to_v4().is_loopback();
}

// Whether a request's Host names this panel: an address, localhost or the
// host it was told to listen on. A page of another site whose name has been
// pointed at this machine (DNS rebinding) is same-origin to the browser, so
// the browser would let it read and steer; its requests carry that site's
// name, and are refused. No Host at all (HTTP/1.0) is no browser's.
bool HostAllowed(beast::string_view host, const std::string& configured) {
    if (host.empty()) return true;
    std::string name(host);
    if (name[0] == '[') {  // [v6 address]:port
        const std::size_t close = name.find(']');
        if (close == std::string::npos) return false;
        boost::system::error_code e;
        // For "[::1]:8080" the bracket closes at 4, and the three characters from 1 give "::1".
        // The error-code form reports a bad address without throwing. What follows the bracket
        // must be a colon or nothing.
        boost::asio::ip::make_address_v6(name.substr(1, close - 1), e);
        return !e && (close + 1 == name.size() || name[close + 1] == ':');
    }
    const std::size_t colon = name.rfind(':');
    if (colon != std::string::npos) {
        const std::string port = name.substr(colon + 1);
        // A port is one to five digits. An IPv6 address without brackets does not get through
        // either: its last group is cut off here or refused.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
        name.resize(colon);
    }
    // Host names ignore case, so this name and the configured one are both lowered before
    // comparing.
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (name == "localhost") return true;
    boost::system::error_code e;
    // Any IPv4 address passes, not just this machine's own: DNS rebinding needs a name to point
    // elsewhere, and an address written out cannot be repointed.
    boost::asio::ip::make_address_v4(name, e);
    if (!e) return true;
    std::string listening = configured;
    for (char& c : listening) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // An empty name, as in ":8080", is refused even when no host is configured.
    return !name.empty() && name == listening;
}

// One client. Read, OnRead, Handle and Send repeat while the client keeps the connection; a
// request for events leaves that circle for StartStream and Push until Close. Pending operations
// hold shared pointers to the object, and it is destroyed when the last of them has finished, so
// it must be created by make_shared.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::shared_ptr<PanelState> state)
        : m_Stream(std::move(socket)), m_pState(std::move(state)), m_Timer(m_pState->server.Io()) {
        ++m_pState->connections;
        boost::system::error_code e;
        // The client may already be gone, hence the error-code form. An unknown peer is then
        // treated as not on loopback, the stricter case.
        const tcp::endpoint peer = m_Stream.socket().remote_endpoint(e);
        m_bLoopback = !e && IsLoopback(peer.address());
        m_Peer = e ? "?" : peer.address().to_string() + ":" + std::to_string(peer.port());
    }
    // The places are given back here and not in Close, as handlers may still hold a closed
    // connection. StopWaiting matters when Read fails after entering the list, which would
    // otherwise keep a dangling pointer.
    ~Connection() {
        StopWaiting();
        --m_pState->connections;
        if (m_bStream) --m_pState->streams;
    }

    // Gives its place to a new connection.
    void Evict() {
        // Leaves the list at once: the read ends later through its handler, and until then the
        // next newcomer could pick this same entry again.
        StopWaiting();
        Close();
    }

    void Read() {
        // Added at the back, so the front of the list is the connection that has waited longest.
        if (!m_bWaiting) {
            m_Waiting = m_pState->waiting.insert(m_pState->waiting.end(), this);
            m_bWaiting = true;
        }
        // A Beast parser serves one message, so each request gets a new one. The buffer is kept on
        // purpose: it may already hold the start of the client's next request.
        m_Parser.emplace();
        m_Parser->header_limit(kHeaderLimit);
        m_Parser->body_limit(kBodyLimit);
        m_Stream.expires_after(kReadTimeout);
        auto self = shared_from_this();
        http::async_read(m_Stream, m_Buffer, *m_Parser, [self](beast::error_code e, std::size_t) { self->OnRead(e); });
    }

private:
    using Response = http::response<http::string_body>;

    // May be called repeatedly: the flag guards the iterator, which is invalid once its entry has
    // been erased.
    void StopWaiting() {
        if (!m_bWaiting) return;
        m_pState->waiting.erase(m_Waiting);
        m_bWaiting = false;
    }

    void OnRead(beast::error_code e) {
        // First of all, so that a connection busy with an answer is not chosen for eviction.
        StopWaiting();
        // The client has closed, was too slow, or the connection was evicted: nobody is left to
        // answer.
        if (e == http::error::end_of_stream || e == beast::error::timeout || e == boost::asio::error::operation_aborted) return Close();
        if (e) {
            // Too large or not HTTP: answered, then closed.
            const bool tooLarge = e == http::error::body_limit || e == http::error::header_limit || e == http::error::buffer_overflow;
            // The request may not have been parsed far enough to know its version, so the answer
            // uses 11, HTTP/1.1.
            return Send(Error(tooLarge ? http::status::payload_too_large : http::status::bad_request, 11,
                              tooLarge ? "request too large" : "malformed request"),
                        false);
        }
        const auto& request = m_Parser->get();
        Response response;
        bool stream = false;
        // Handle and Steer report trouble by throwing, and the status is chosen here. The order
        // counts: BadRequest and NotFound derive from std::runtime_error, so behind std::exception
        // they would turn into a 500.
        try {
            response = Handle(request, stream);
        } catch (const NotFound& x) {
            response = Error(http::status::not_found, request.version(), x.what());
        } catch (const BadRequest& x) {
            response = Error(http::status::bad_request, request.version(), x.what());
        } catch (const std::invalid_argument& x) {
            response = Error(http::status::bad_request, request.version(), x.what());
        } catch (const StateError& x) {
            response = Error(http::status::conflict, request.version(), x.what());
        } catch (const std::exception& x) {
            response = Error(http::status::internal_server_error, request.version(), x.what());
        } catch (...) {
            response = Error(http::status::internal_server_error, request.version(), "internal error");
        }
        // Handle has already taken the stream's place; its empty response is dropped, and
        // StartStream writes a header of its own.
        if (stream) return StartStream();
        Send(std::move(response), request.keep_alive());
    }

    // Errors have one shape for all paths, {"error": "..."}, which a client can read without
    // looking at the path.
    static Response Error(http::status status, unsigned version, const std::string& what) {
        Response r{status, version};
        r.set(http::field::content_type, "application/json");
        r.body() = Dump(json{{"error", what}});
        return r;
    }

    Response Reply(const std::string& body, const char* type, unsigned version) const {
        Response r{http::status::ok, version};
        r.set(http::field::content_type, type);
        // The answers are snapshots of a running simulator, so a browser must not show a stored
        // one.
        r.set(http::field::cache_control, "no-store");
        r.body() = body;
        return r;
    }

    bool Authorized(const http::request<http::string_body>& request) const {
        const std::string& token = m_pState->options.token;
        // With no token configured all requests pass, steering ones included.
        if (token.empty()) return true;
        const beast::string_view given = request[http::field::authorization];
        // The scheme's name is case-insensitive (bearer, BEARER).
        const beast::string_view scheme = "Bearer ";
        // The length test comes first and also refuses a header that holds the scheme and nothing
        // after it.
        if (given.size() <= scheme.size() || !beast::iequals(given.substr(0, scheme.size()), scheme)) return false;
        return SameSecret(std::string(given.substr(scheme.size())), token);
    }

    // Checks run from the outside in: Host, then the method, then the token, then the parameters.
    // It sets `stream` for an accepted event stream; otherwise the returned response is sent.
    Response Handle(const http::request<http::string_body>& request, bool& stream) {
        const unsigned v = request.version();
        const beast::string_view target = request.target();
        // The path is compared as received; percent decoding is applied to the query alone.
        const std::string path(target.substr(0, target.find('?')));
        const auto query = Query(target);
        // A request with the token is no other site's page, which cannot know it.
        if (!HostAllowed(request[http::field::host], m_pState->options.host) &&
            (m_pState->options.token.empty() || !Authorized(request))) {
            SIM_LOG(QUORL_LOG_WARNING, "web panel: %s %s from %s refused: Host names another site", request.method_string().to_string().c_str(),
                    path.c_str(), m_Peer.c_str());
            return Error(http::status::forbidden, v, "Host names no address of this panel");
        }
        if (request.method() == http::verb::get) {
            // The page itself holds no state: anyone may load it.
            if (path == "/" || path == "/index.html") return Reply(kPanelHtml, "text/html; charset=utf-8", v);
            if (path == "/panel.js") return Reply(kPanelJs, "text/javascript; charset=utf-8", v);
            // Reads are open on loopback; from elsewhere they need the token too.
            if (!m_bLoopback && !Authorized(request)) return Error(http::status::unauthorized, v, "token required");
            const PanelState& s = *m_pState;
            // Called just for orders and trades, so the other views ignore a "limit".
            auto rows = [&]() -> std::size_t {
                const std::string limit = Param(query, "limit");
                if (limit.empty()) return kMaxRows;
                char* end = nullptr;
                const unsigned long n = strtoul(limit.c_str(), &end, 10);
                // strtoul does not fail on these by itself: "12x" stops at the x, "-5" wraps round
                // to a huge number and "abc" gives 0. A value too large for the type comes back as
                // its maximum and fails the upper bound.
                if (*end || limit[0] == '-' || n == 0 || n > kMaxRows) throw BadRequest("limit: a whole number from 1 to " + std::to_string(kMaxRows));
                return n;
            };
            // The views that filter orders by status: working (I), filled (F) or cancelled (C).
            if (path == "/api/orders" || path == "/api/state" || path == "/api/events") {
                // Checked before a stream begins, while the client can still be given a 400; later
                // there is no way to report it.
                const std::string status = Param(query, "status");
                if (!status.empty() && (status.size() != 1 || std::string("IFC").find(status[0]) == std::string::npos))
                    throw BadRequest("status: I, F or C");
            }
            if (path == "/metrics") return Reply(s.Metrics(), "text/plain; version=0.0.4; charset=utf-8", v);
            if (path == "/api/state") return Reply(Dump(s.All(query)), "application/json", v);
            if (path == "/api/sessions") return Reply(Dump(s.Sessions()), "application/json", v);
            if (path == "/api/instruments") return Reply(Dump(s.Instruments()), "application/json", v);
            // 17 is the length of "/api/instruments/"; what follows is the instrument's name.
            if (path.compare(0, 17, "/api/instruments/") == 0) {
                // Asks for as many points as the history can hold, so the step in Book is 1 and
                // nothing is thinned out.
                json book = s.Book(path.substr(17), kChartPoints);
                if (book.is_null()) return Error(http::status::not_found, v, "no such instrument");
                return Reply(Dump(book), "application/json", v);
            }
            if (path == "/api/exchanges") return Reply(Dump(s.Exchanges()), "application/json", v);
            if (path == "/api/orders")
                return Reply(Dump(s.Orders(Param(query, "investor"), Param(query, "instrument"), Param(query, "status"), rows())),
                             "application/json", v);
            if (path == "/api/trades")
                return Reply(Dump(s.Trades(Param(query, "investor"), Param(query, "instrument"), rows())), "application/json", v);
            // Positions are part of each account's entry, so both paths give the same answer.
            if (path == "/api/accounts" || path == "/api/positions")
                return Reply(Dump(s.Accounts(Param(query, "investor"))), "application/json", v);
            if (path == "/api/flows") return Reply(Dump(s.Flows()), "application/json", v);
            if (path == "/api/commit") return Reply(Dump(s.Commit()), "application/json", v);
            if (path == "/api/simulator") return Reply(Dump(s.Simulator()), "application/json", v);
            if (path == "/api/events") {
                if (m_pState->streams >= kMaxStreams) return Error(http::status::service_unavailable, v, "too many live views");
                // Count and flag are set together: the destructor lowers the count when the flag
                // is set, whichever way the stream ends.
                ++m_pState->streams;
                m_bStream = true;
                // Kept for the life of the stream, as Push builds each update from these same
                // filters.
                m_StreamQuery = query;
                stream = true;
                return Response{};
            }
            return Error(http::status::not_found, v, "not found");
        }
        // This also answers the OPTIONS request that a browser sends ahead of a cross-site JSON
        // post, so that permission is not given.
        if (request.method() != http::verb::post) return Error(http::status::method_not_allowed, v, "GET or POST");
        // A configured token is needed for steering even from loopback, where reading is open
        // without it.
        if (!Authorized(request)) {
            SIM_LOG(QUORL_LOG_WARNING, "web panel: %s %s refused to %s: no or a wrong token", request.method_string().to_string().c_str(),
                    path.c_str(), m_Peer.c_str());
            return Error(http::status::unauthorized, v, "token required");
        }
        // A JSON body only: another site's page cannot send one without the
        // browser asking first, which is never granted.
        const beast::string_view type = request[http::field::content_type];
        // Comparing the first 16 characters lets "application/json; charset=utf-8" through.
        if (type.substr(0, 16) != "application/json") return Error(http::status::unsupported_media_type, v, "the body must be application/json");
        // The last argument turns exceptions off: bad JSON comes back as a discarded value and
        // gets the 400 below.
        const json body = json::parse(request.body(), nullptr, false);
        if (body.is_discarded() || !body.is_object()) return Error(http::status::bad_request, v, "the body is no JSON object");
        return Reply(Dump(m_pState->Steer(path, body, m_Peer)), "application/json", v);
    }

    void Send(Response response, bool keepAlive) {
        response.set(http::field::server, "quorl-sim");
        response.set("X-Content-Type-Options", "nosniff");
        // Never inside another site's frame, where a click could steer it.
        response.set("X-Frame-Options", "DENY");
        response.set("Content-Security-Policy",
                     "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; frame-ancestors 'none'");
        response.keep_alive(keepAlive);
        // Sets Content-Length from the body, so it must come after the body is filled; a kept
        // connection needs it to show where the answer ends.
        response.prepare_payload();
        // async_write keeps just a reference to the message. The handler's copy of this pointer
        // holds it in memory until the write is done.
        auto held = std::make_shared<Response>(std::move(response));
        auto self = shared_from_this();
        m_Stream.expires_after(kReadTimeout);
        http::async_write(m_Stream, *held, [self, held, keepAlive](beast::error_code e, std::size_t) {
            if (e || !keepAlive) return self->Close();
            // The next request is read after this answer has gone out, so answers keep the order
            // of the requests.
            self->Read();
        });
    }

    // Server-sent events: the whole state for the view's filters, when it
    // changed, at most every kStreamPeriod; an update still on its way
    // makes the next one wait.
    void StartStream() {
        // Ends the deadline of an ordinary request, as a live view has no end of its own. Push
        // watches over its writes instead.
        m_Stream.expires_never();
        // Written by hand since the body has no length: the stream lasts until the connection
        // closes. The string is shared with the handler so that it outlives the write.
        auto header = std::make_shared<std::string>(
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\nServer: quorl-sim\r\n"
            "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n");
        auto self = shared_from_this();
        // The header counts as a write in progress; the first Push comes from its handler, so no
        // event can overtake it.
        m_bWriting = true;
        m_WriteStarted = std::chrono::steady_clock::now();
        boost::asio::async_write(m_Stream.socket(), boost::asio::buffer(*header), [self, header](boost::system::error_code e, std::size_t) {
            self->m_bWriting = false;
            if (e) return self->Close();
            self->Push();
        });
        // The client says nothing more; its end is a read that fails.
        m_Stream.socket().async_read_some(boost::asio::buffer(m_Sink), [self](boost::system::error_code, std::size_t) { self->Close(); });
    }

    void Push() {
        // Cancelling the timer cannot recall a handler that is already queued, so a call after
        // Close is possible and ends here.
        if (m_bClosed) return;
        // A client that has not taken an update for long is gone or stuck:
        // its place is given up.
        if (m_bWriting && std::chrono::steady_clock::now() - m_WriteStarted > kStreamWriteTimeout) return Close();
        try {
            // Two writes at once would mix their bytes on the socket. While one is under way this
            // round is skipped, and the next free round sends the state as it is then: nothing
            // queues up for a slow client.
            if (!m_bWriting) {
                std::string update = Dump(m_pState->All(m_StreamQuery));
                // Objects keep their members sorted by name, so an unchanged state gives the same
                // text and nothing is sent.
                if (update != m_LastUpdate) {
                    // The blank line ends the event. The single "data:" line is enough because
                    // Dump writes no line breaks.
                    auto event = std::make_shared<std::string>("data: " + update + "\n\n");
                    m_LastUpdate = std::move(update);
                    m_bWriting = true;
                    m_WriteStarted = std::chrono::steady_clock::now();
                    auto self = shared_from_this();
                    boost::asio::async_write(m_Stream.socket(), boost::asio::buffer(*event),
                                             [self, event](boost::system::error_code e, std::size_t) {
                                                 self->m_bWriting = false;
                                                 if (e) self->Close();
                                             });
                }
            }
        } catch (const std::exception& x) {
            SIM_LOG(QUORL_LOG_WARNING, "web panel: update for %s failed: %s", m_Peer.c_str(), x.what());
            return Close();
        } catch (...) {
            return Close();
        }
        // Armed whether or not something was sent, so the next round looks for changes and for a
        // write that has taken too long.
        m_Timer.expires_after(kStreamPeriod);
        auto self = shared_from_this();
        m_Timer.async_wait([self](const boost::system::error_code& e) {
            if (!e) self->Push();
        });
    }

    void Close() {
        if (m_bClosed) return;
        // Set before the rest, so that handlers ended by the closing socket find the work done
        // when they call Close again.
        m_bClosed = true;
        boost::system::error_code ignored;
        // The waiting timer handler holds this connection; cancelling lets it go now instead of at
        // the next round.
        m_Timer.cancel();
        // Errors are ignored, since the client may already have gone. Closing makes the pending
        // reads and writes finish, and with them go the pointers that keep the object alive.
        m_Stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_Stream.socket().close(ignored);
    }

    beast::tcp_stream m_Stream;
    // Shared, so the state stays for as long as a connection still refers to it, even when SimHttp
    // is gone.
    std::shared_ptr<PanelState> m_pState;
    beast::flat_buffer m_Buffer{kHeaderLimit};
    // Optional so that Read can build a new parser in place for each request.
    std::optional<http::request_parser<http::string_body>> m_Parser;
    std::string m_Peer;
    bool m_bLoopback = false;
    bool m_bClosed = false;
    bool m_bWriting = false;
    bool m_bStream = false;
    bool m_bWaiting = false;  // in m_pState->waiting, at m_Waiting
    // Valid just while m_bWaiting is set. Entries added or removed elsewhere in a std::list do not
    // disturb it.
    std::list<Connection*>::iterator m_Waiting;
    std::chrono::steady_clock::time_point m_WriteStarted;
    std::map<std::string, std::string> m_StreamQuery;
    // The text of the last update handed to the socket, which the next one is compared with.
    std::string m_LastUpdate;
    boost::asio::steady_timer m_Timer;
    // Takes what a streaming client sends; its content is not looked at.
    char m_Sink[64];
};

}  // namespace

// Opens the port at once, so an address that is taken or not allowed throws here, before Start.
// From listen on, clients can connect, but they are accepted after Start.
SimHttp::SimHttp(SimServer& server, const HttpOptions& options)
    : m_pState(std::make_shared<PanelState>(server, options)), m_Acceptor(server.Io()), m_Retry(server.Io()) {
    const boost::asio::ip::address host = ListenAddress(options.host, "--http-host");
    m_Acceptor.open(host.is_v4() ? tcp::v4() : tcp::v6());
    // Must precede bind: it lets a restarted simulator take its port again while connections of
    // the previous run are still in TIME_WAIT.
    m_Acceptor.set_option(tcp::acceptor::reuse_address(true));
    m_Acceptor.bind(tcp::endpoint(host, options.port));
    m_Acceptor.listen();
    if (!IsLoopback(host) && options.token.empty())
        SIM_LOG(QUORL_LOG_WARNING, "web panel on %s without --http-token: anyone who reaches it can steer the simulator",
                options.host.c_str());
}

// Closing ends the pending accept with operation_aborted, on which its handler returns without
// touching this object.
SimHttp::~SimHttp() {
    boost::system::error_code ignored;
    m_Acceptor.close(ignored);
}

// Asked of the socket, not the options: with port 0 the system picks one, and this gives the real
// number.
unsigned short SimHttp::Port() const { return m_Acceptor.local_endpoint().port(); }

std::string SimHttp::Url() const {
    const auto a = m_Acceptor.local_endpoint().address();
    // An IPv6 address needs brackets in a URL, or its colons would be confused with the one before
    // the port.
    return "http://" + (a.is_v6() ? "[" + a.to_string() + "]" : a.to_string()) + ":" + std::to_string(Port()) + "/";
}

void SimHttp::Start() {
    // Posted, so the first sample is taken by the loop and not by the caller; the handler's copy
    // of the pointer keeps the state until then.
    boost::asio::post(m_pState->server.Io(), [state = m_pState] { state->Sample(); });
    Accept();
}

// Takes one connection and then calls itself for the next, so one accept is pending at a time.
// Call it once, from Start.
void SimHttp::Accept() {
    m_Acceptor.async_accept([this](const boost::system::error_code& e, tcp::socket socket) {
        // Checked before anything else: after the destructor has closed the acceptor, `this` may
        // no longer exist.
        if (e == boost::asio::error::operation_aborted) return;
        if (e) {
            // An error such as too many open files would come straight back, and accepting again
            // at once would keep the loop busy with nothing else. The pause of 100 ms gives
            // connections time to end.
            m_Retry.expires_after(std::chrono::milliseconds(100));
            m_Retry.async_wait([this](const boost::system::error_code& waited) {
                if (!waited) Accept();
            });
            return;
        }
        bool serve = m_pState->connections < kMaxConnections;
        if (!serve && !m_pState->waiting.empty()) {
            // The evicted connection is counted until its read handler has run, so for a moment
            // the count can stand above kMaxConnections.
            m_pState->waiting.front()->Evict();  // it goes once its read has ended
            serve = true;
        }
        if (!serve) {
            boost::system::error_code ignored;
            socket.close(ignored);  // beyond the bound, every one busy: not served
        } else {
            // Nothing may leave a handler of the simulator's loop: a
            // connection that cannot be set up (no memory) is dropped.
            try {
                // No variable keeps the connection: the handler of its first read does. If Read
                // throws, it is destroyed right here and its destructor returns the places it
                // took.
                std::make_shared<Connection>(std::move(socket), m_pState)->Read();
            } catch (const std::exception& x) {
                SIM_LOG(QUORL_LOG_WARNING, "web panel: a connection could not be served: %s", x.what());
            }
        }
        // Reached whether the client was served, turned away or failed to be set up, so the panel
        // goes on accepting.
        Accept();
    });
}

}  // namespace sim
