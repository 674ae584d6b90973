// A query tool, with quorl.hpp: logs in and prints what the back end holds.
//
//   query_tool [WHAT...]                    against the embedded simulator
//   query_tool --front tcp://host:port [WHAT...]
//                                           against a back end; the investor
//                                           and password come from
//                                           QUORL_INVESTOR and QUORL_PASSWORD
//
// WHAT is any of exchanges, products, instruments, positions, orders,
// trades, account (all of them when none is given). Names print in UTF-8.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include <mirelquorl/simulator.hpp>
#include <mirelquorl/quorl.hpp>

using namespace zub_mirel;
using namespace std::chrono_literals;

namespace {

// The records of one query, or an exception saying why there are none.
template <class T>
std::vector<T> Records(std::future<quorl::Reply<T>> f, const char* what) {
    // Each query gets its own ten seconds. A timeout throws to the handler in main, which ends the
    // program with exit code 1, so the kinds of record still to come are not printed.
    if (f.wait_for(10s) != std::future_status::ready) throw std::runtime_error(std::string("no answer to ") + what);
    quorl::Reply<T> r = f.get();
    // A refusal is kept apart from an empty result: a query that succeeds with nothing to show
    // prints a count of 0, such as "orders: 0", and returns an empty vector.
    if (!r.ok()) throw std::runtime_error(std::string(what) + " refused: " + r.rsp_text);
    printf("%s: %zu\n", what, r.records.size());
    // The records go back by value, because the reply they sit in ends with this function. In main
    // the range-for keeps the returned vector alive for its whole loop.
    return r.records;
}

}  // namespace

// Exit codes: 0 when all went well, 2 for a bad command line, 1 when the credentials are not set
// or the session fails.
int main(int argc, char** argv) {
    std::string front, investor = "000101", password = "111111";  // the simulator's demo account
    // A set, so a word given twice is queried once. The order of the words does not matter either:
    // the queries run in the fixed order of the code below.
    std::set<std::string> what;
    const std::set<std::string> known = {"exchanges", "products", "instruments", "positions", "orders", "trades", "account"};
    const char* usage = "usage: query_tool [--front tcp://HOST:PORT] [exchanges|products|instruments|positions|orders|trades|account...]\n";
    // Arguments take effect from left to right, so "orders --version" prints the version, while an
    // unknown word ahead of --version ends with code 2 first.
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--version") == 0) {
            printf("query_tool %s, library %s\n", QUORL_VERSION_STRING, CQuorlVextTraderApi::GetApiVersion());
            return 0;
        }
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            printf("%s", usage);
            return 0;
        }
        // A trailing --front fails the second test, is no known word either, and so reaches the
        // last branch, which reports that it needs a value.
        if (strcmp(argv[i], "--front") == 0 && i + 1 < argc) {
            front = argv[++i];
        } else if (known.count(argv[i])) {
            what.insert(argv[i]);
        } else {
            fprintf(stderr, "query_tool: %s %s\n%s", argv[i],
                    strcmp(argv[i], "--front") == 0 ? "needs a value" : "is not something to query", usage);
            return 2;
        }
    }
    // No words at all means everything is wanted.
    auto wanted = [&](const char* w) { return what.empty() || what.count(w) > 0; };
    // Declared outside the try block, so the simulator outlives the trader, which is destroyed
    // when that block is left, normally or by an exception.
    std::unique_ptr<quorl_sim::EmbeddedSimulator> simulator;
    if (front.empty()) {
        quorl_sim::SimulatorOptions options;
        // Nothing here subscribes to market data, so no quote rate is asked for.
        options.quoteRate = 0;
        simulator = std::make_unique<quorl_sim::EmbeddedSimulator>(options);
        front = simulator->TradeFront();
    } else if (getenv("QUORL_INVESTOR") && getenv("QUORL_PASSWORD")) {
        investor = getenv("QUORL_INVESTOR");
        password = getenv("QUORL_PASSWORD");
    } else {
        fprintf(stderr, "query_tool: set QUORL_INVESTOR and QUORL_PASSWORD to log in to that back end\n");
        return 1;
    }

    try {
        quorl::Trader trader;
        std::promise<void> up;
        // The link can come up again after a loss, and a second set_value on the same promise
        // would throw; the once_flag lets only the first call through. It sits in a shared_ptr
        // because a once_flag can be neither copied nor moved, which would otherwise make the
        // lambda uncopyable.
        trader.on_link_up([&up, once = std::make_shared<std::once_flag>()] {
            std::call_once(*once, [&up] { up.set_value(); });
        });
        // The link-up handler is already in place here, so the first connection cannot be missed.
        trader.add_front(front);
        trader.start();
        if (up.get_future().wait_for(10s) != std::future_status::ready) throw std::runtime_error("no connection");
        const auto login = trader.login("SIM", investor, password).get();
        if (!login.ok()) throw std::runtime_error("login refused: " + login.rsp_text);

        // From here on one query is finished before the next is sent, since Records blocks until
        // its reply is in. It also prints the count, which therefore stands above the rows.
        if (wanted("exchanges"))
            for (const auto& e : Records(trader.query_exchanges(), "exchanges"))
                printf("  %-8s %s\n", e.ExchangeID, quorl::text(e.ExchangeName).c_str());
        if (wanted("products"))
            for (const auto& p : Records(trader.query_products(), "products"))
                printf("  %-8s %-6s %s\n", p.ProductID, p.ExchangeID, quorl::text(p.ProductName).c_str());
        // The month is padded to two digits: year 2026 and month 1 print as 2026-01.
        if (wanted("instruments"))
            for (const auto& i : Records(trader.query_instruments(), "instruments"))
                printf("  %-8s %-6s unit %d, tick %g, expires %d-%02d\n", i.InstrumentID, i.ExchangeID, i.TradeUnit,
                       i.MinMovement, i.ExpireYear, i.ExpireMonth);
        if (wanted("positions"))
            for (const auto& p : Records(trader.query_positions(), "positions"))
                printf("  %-8s %s %d, margin %.2f\n", p.InstrumentID, p.PosiDirection == QUORL_PD_Long ? "long" : "short",
                       p.Qty, p.Margin);
        if (wanted("orders"))
            for (const auto& o : Records(trader.query_orders(), "orders"))
                printf("  %-12s %-8s %d @ %.2f: %s\n", o.OrderSysID, o.InstrumentID, o.Qty, o.Price,
                       quorl::text(o.OrderStatusDesc).c_str());
        if (wanted("trades"))
            for (const auto& t : Records(trader.query_trades(), "trades"))
                printf("  %-12s %-8s %d @ %.2f\n", t.MatchID, t.InstrumentID, t.Qty, t.Price);
        if (wanted("account"))
            for (const auto& a : Records(trader.query_account(), "account"))
                printf("  balance %.2f, available %.2f, margin %.2f (%s)\n", a.FloatBalance, a.FreeBalance, a.Margin,
                       a.CurrencyCode);
    } catch (const std::exception& e) {
        fprintf(stderr, "query_tool: %s\n", e.what());
        return 1;
    }
    return 0;
}
