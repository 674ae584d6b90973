// Quickstart: one trading session and one market-data session, with quorl.hpp
// (quickstart_classic.cpp is the same program on the classic classes).
//
//   quickstart                      starts the embedded back-end simulator
//   quickstart --trade-front tcp://host:port --md-front tcp://host:port
//                                   connects to a back end; the investor and
//                                   password come from QUORL_INVESTOR and
//                                   QUORL_PASSWORD and are never printed
//
// It logs in with both libraries, prints a few quotes, places a limit order
// that fills and one that rests and is then cancelled, prints every order
// and trade push, queries positions and the account, logs out and releases
// both objects. Every callback runs on this thread, inside drain().

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <mirelquorl/quorl.hpp>
#include <mirelquorl/simulator.hpp>

using namespace zub_mirel;
using namespace std::chrono_literals;

namespace {

// Takes the future by value, so a named future has to be moved in. The calling thread blocks here
// and runs no callbacks meanwhile: pushes that arrive during the wait are handled at the next
// drain.
template <class T>
T Await(std::future<T> f, const char* what) {
    if (f.wait_for(10s) != std::future_status::ready) throw std::runtime_error(std::string("no answer to ") + what);
    return f.get();  // throws quorl::error when the request could not be answered
}

}  // namespace

// Exit codes: 0 when the session ran through or only help or the version was asked for, 2 for a
// bad command line, 1 for missing credentials or a failed step.
int main(int argc, char** argv) {
    std::string tradeFront, mdFront, investor = "000101", password = "111111";  // the simulator's demo account
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--version") == 0) {
            printf("quickstart %s, library %s\n", QUORL_VERSION_STRING, CQuorlVextTraderApi::GetApiVersion());
            return 0;
        }
        // The test for a following argument comes first, so an option at the very end falls to the
        // last branch and is reported as lacking its value.
        if (i + 1 < argc && strcmp(argv[i], "--trade-front") == 0) {
            tradeFront = argv[++i];
        } else if (i + 1 < argc && strcmp(argv[i], "--md-front") == 0) {
            mdFront = argv[++i];
        } else {
            // This branch serves three cases: help goes to stdout with code 0, while an option
            // without its value and an unknown option go to stderr with code 2, each with its
            // reason above the usage line.
            const bool help = strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0;
            const bool known = strcmp(argv[i], "--trade-front") == 0 || strcmp(argv[i], "--md-front") == 0;
            const std::string why = "quickstart: " + std::string(argv[i]) + (known ? " needs a value\n" : " is not an option\n");
            fprintf(help ? stdout : stderr, "%susage: quickstart [--trade-front tcp://HOST:PORT --md-front tcp://HOST:PORT]\n",
                    help ? "" : why.c_str());
            return help ? 0 : 2;
        }
    }
    std::unique_ptr<quorl_sim::EmbeddedSimulator> simulator;
    // Both addresses are needed to reach a back end. If either is missing the simulator starts,
    // and its addresses replace both, including one that was given.
    if (tradeFront.empty() || mdFront.empty()) {
        quorl_sim::SimulatorOptions options;
        // The session below needs a flow of quotes: it waits for four of them and takes its order
        // prices from the ask.
        options.quoteRate = 5;
        simulator = std::make_unique<quorl_sim::EmbeddedSimulator>(options);
        tradeFront = simulator->TradeFront();
        mdFront = simulator->MdFront();
        printf("Embedded back-end simulator: trading %s, market data %s\n", tradeFront.c_str(), mdFront.c_str());
    } else if (getenv("QUORL_INVESTOR") && getenv("QUORL_PASSWORD")) {
        investor = getenv("QUORL_INVESTOR");
        password = getenv("QUORL_PASSWORD");
    } else {
        fprintf(stderr, "quickstart: set QUORL_INVESTOR and QUORL_PASSWORD to log in to that back end\n");
        return 1;
    }
    printf("Library version: %s\n", CQuorlVextTraderApi::GetApiVersion());

    quorl::Options options;
    // With queued delivery the handlers run only when this thread drains, so the plain local
    // variables they change need no lock.
    options.delivery = quorl::Delivery::queued;
    quorl::Trader trader(options);
    quorl::Md md(options);
    bool traderUp = false, mdUp = false;
    int quotes = 0, filled = 0;
    // Zero means that no cu2601 quote has been seen yet; the wait before the first order tests for
    // that.
    double lastAsk = 0;
    trader.on_link_up([&] {
        printf("[trade] connected\n");
        traderUp = true;
    });
    trader.on_link_down([](int) { printf("[trade] connection lost\n"); });
    trader.on_order([&](const CQuorlVextOrderField& o) {
        printf("[trade] order %s %s %s %d @ %.2f: %s (traded %d, left %d)\n", o.OrderSysID, o.InstrumentID,
               o.Direction == QUORL_D_Buy ? "buy" : "sell", o.Qty, o.Price, quorl::text(o.OrderStatusDesc).c_str(),
               o.QtyTraded, o.QtyLeft);
        // Only a push with the order fully traded counts. A partial fill is printed but does not
        // end the wait for the first order.
        if (o.OrderStatus == QUORL_OST_AllTraded) ++filled;
    });
    trader.on_trade([](const CQuorlVextTradeField& t) {
        printf("[trade] trade %s: %s %d @ %.2f\n", t.MatchID, t.InstrumentID, t.Qty, t.Price);
    });
    md.on_link_up([&] {
        printf("[md]    connected\n");
        mdUp = true;
    });
    md.on_subscribed([](const CQuorlVextSpecificInstrumentField* i, const quorl::Info& info) {
        printf("[md]    subscribed to %s%s\n", i ? i->InstrumentID : "?", info.ok() ? "" : " (refused)");
    });
    md.on_quote([&](const CQuorlVextDepthMarketDataField& q) {
        // The old value is compared, so the quotes that find 0, 1, 2 and 3 are printed; later ones
        // are still counted. Quotes of both instruments count.
        if (quotes++ < 4)
            printf("[md]    quote %s last %.2f bid %.2f x %d ask %.2f x %d\n", q.InstrumentID, q.Price, q.BidPrice,
                   q.BidQty, q.AskPrice, q.AskQty);
        // The orders are for cu2601 only, so the asks of the other instrument must not get into
        // their prices.
        if (strcmp(q.InstrumentID, "cu2601") == 0) lastAsk = q.AskPrice;
    });
    // Runs the callbacks of both sessions here until done() or ten seconds.
    auto until = [&](const std::function<bool()>& done) {
        // The condition is tested before the clock, so one that already holds returns without
        // draining. Both sessions are drained in each pass, since a condition may depend on
        // handlers of either, as the wait for both links does.
        for (auto end = std::chrono::steady_clock::now() + 10s; !done() && std::chrono::steady_clock::now() < end;) {
            trader.drain_for(10ms);
            md.drain();
        }
        // Asked once more because the last drain may have met the condition just as the time ran
        // out.
        return done();
    };

    try {
        // Handlers are registered and addresses added before start, so the first link-up of either
        // session is not missed.
        trader.add_front(tradeFront);
        md.add_front(mdFront);
        trader.start();
        md.start();
        if (!until([&] { return traderUp && mdUp; })) throw std::runtime_error("no connection to the back end");

        // Both logins are sent before either is awaited, so they run side by side.
        auto tradeLogin = trader.login("SIM", investor, password);
        auto mdLogin = md.login("SIM", investor, password);
        password.assign(password.size(), '\0');
        const auto login = Await(std::move(tradeLogin), "the login");
        if (!login.ok()) throw std::runtime_error("login refused: " + login.rsp_text);
        printf("[trade] logged in, trading day %s, session %d/%d\n", login.record()->TradeDate, login.record()->FrontID,
               login.record()->SessionID);
        if (!Await(std::move(mdLogin), "the login").ok()) throw std::runtime_error("market-data login refused");
        printf("[md]    logged in\n");

        md.subscribe({"cu2601", "sc2602"});
        // Both parts are needed: four quotes could all be of sc2602, which would leave lastAsk at
        // zero and give the orders meaningless prices.
        if (!until([&] { return quotes >= 4 && lastAsk > 0; })) throw std::runtime_error("no quotes");

        // A buy limit above the ask fills at once; one far below rests.
        CQuorlVextInputOrderField order{};
        quorl::set_text(order.InstrumentID, "cu2601");
        quorl::set_text(order.ExchangeID, "SHFE");
        order.Direction = QUORL_D_Buy;
        order.OCFlag = QUORL_OF_Open;
        order.PriceType = QUORL_OPT_LimitPrice;
        order.Qty = 1;
        // With an ask of 70000 this limit is 70100, which leaves room for the ask to rise before
        // the order arrives.
        order.Price = lastAsk + 100;
        const auto first = Await(trader.insert_order(order), "the order");
        if (!first.accepted) throw std::runtime_error("order refused: " + first.rsp_text);
        // Acceptance and fill are two events: the future above tells only of the first. The fill
        // comes as an order push, which is seen only while draining, hence until and not Await.
        if (!until([&] { return filled >= 1; })) throw std::runtime_error("the marketable order did not fill");
        // The struct is used again with only the price changed. Quotes were drained during the
        // wait above, so lastAsk may be newer than for the first order; an ask of 70000 gives
        // 68000.
        order.Price = lastAsk - 2000;
        const auto resting = Await(trader.insert_order(order), "the order");
        if (!resting.accepted) throw std::runtime_error("the resting order was refused: " + resting.rsp_text);
        CQuorlVextInputOrderActionField cancel{};
        // The cancel names its order by the system number alone, taken from the reply to the
        // insertion; the other fields stay zero.
        memcpy(cancel.OrderSysID, resting.order.OrderSysID, sizeof cancel.OrderSysID);
        if (!Await(trader.cancel_order(cancel), "the cancel").accepted) throw std::runtime_error("the cancel was refused");
        // Await runs no handlers, so pushes that came in during the last requests are still
        // queued. Draining here prints them ahead of the position lines.
        trader.drain();  // the pushes so far

        // The reply is a temporary, and the loop keeps it alive only because records is a data
        // member taken directly from it. Going through a function that returns a reference would
        // not extend its life in the same way.
        for (const auto& p : Await(trader.query_positions(), "the position query").records)
            printf("[trade] position %s %s %d, margin %.2f\n", p.InstrumentID,
                   p.PosiDirection == QUORL_PD_Long ? "long" : "short", p.Qty, p.Margin);
        for (const auto& a : Await(trader.query_account(), "the account query").records)
            printf("[trade] account: available %.2f, margin %.2f, fees %.2f (%s)\n", a.FreeBalance, a.Margin, a.Fee,
                   a.CurrencyCode);
        trader.logout();
        md.logout();
        // A last drain of each session, so that pushes still queued are printed before the closing
        // line.
        trader.drain();
        md.drain();
        printf("Done: logged out.\n");
    } catch (const std::exception& e) {
        fprintf(stderr, "quickstart: %s\n", e.what());
        return 1;
    }
    return 0;
}
