// Quickstart, classic form: the same session as quickstart.cpp, written
// directly against the classic classes (a derived callback class, a
// condition variable, GBK conversion by hand). quickstart.cpp does it with
// quorl.hpp.
//
//   quickstart_classic              starts the embedded back-end simulator
//   quickstart_classic --trade-front tcp://host:port --md-front tcp://host:port
//                                   connects to a back end; the investor and
//                                   password come from QUORL_INVESTOR and
//                                   QUORL_PASSWORD and are never printed
//
// It logs in with both libraries, prints a few quotes, places a limit order
// that fills and one that rests and is then cancelled, prints every order
// and trade push, queries positions and the account, logs out and releases
// both objects.

#include <iconv.h>
#include <langinfo.h>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <mirelquorl/simulator.hpp>
#include "QuorlVextMdApi.h"
#include "QuorlVextTraderApi.h"

using namespace zub_mirel;

namespace {

// Back-end texts are GBK; convert them for this terminal, for display only.
std::string ForDisplay(const char* gbk) {
    // Looked up once, at the first call, so main must have called setlocale before any text is
    // converted.
    static const char* codeset = nl_langinfo(CODESET);
    iconv_t cd = iconv_open(codeset, "GBK");
    // When iconv has no conversion to the terminal's encoding, the text is returned as the GBK
    // bytes it came in.
    if (cd == reinterpret_cast<iconv_t>(-1)) return gbk;
    char in[128], out[512];
    // Takes at most 127 bytes of the text. A two-byte GBK character needs three bytes in UTF-8, so
    // 63 of them give 189, well within the 511 that out offers beside its terminator.
    snprintf(in, sizeof in, "%s", gbk);
    char* ip = in;
    char* op = out;
    size_t inLeft = strlen(in), outLeft = sizeof out - 1;
    const size_t r = iconv(cd, &ip, &inLeft, &op, &outLeft);
    iconv_close(cd);
    // One character that the terminal's encoding lacks fails the conversion, for example a Chinese
    // one in a plain ASCII locale. The fixed notice then replaces the whole text, so no
    // half-converted string is shown.
    if (r == static_cast<size_t>(-1)) return "(text not shown in this terminal's encoding)";
    *op = '\0';
    return out;
}

// Waits for events reported by the callbacks, which run on library threads.
class Events {
public:
    // Applies the change under the same mutex that Wait holds while it tests its condition, so a
    // waiter sees all of a change or none of it. The change must not call Signal or Wait itself:
    // the mutex is not recursive, and the thread would block on itself.
    void Signal(const std::function<void()>& change) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        change();
        m_Changed.notify_all();
    }
    // Returns at once if the condition already holds, so an event signalled before the wait began
    // is not lost. On timeout it returns the condition's last result, which is how main tells
    // failure from success.
    bool Wait(const std::function<bool()>& ready, int seconds = 10) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(seconds), ready);
    }

private:
    // Guards the progress variables declared below as well: callbacks change them inside Signal,
    // and main reads them inside Wait.
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
};

// One object serves both sessions, so a single wait can cover both, as those for the links and the
// logins do.
Events events;
// These only ever go from false to true. A lost connection does not clear them, so each marks that
// something has happened once, not that it still holds.
bool traderUp = false, mdUp = false, traderLoggedIn = false, mdLoggedIn = false, positionsDone = false, accountDone = false;
int quotes = 0, filled = 0, cancelled = 0, resting = 0;
// Filled in the same Signal that raises resting, so once main has seen resting at 1 the number is
// there to read.
char restingSysID[21] = "";
double lastAsk = 0;

// The callbacks print what arrives and record progress through events; they send no requests. main
// does the sending, one step after another, and waits for the matching variable between steps.
class Trader : public CQuorlVextTraderSpi {
public:
    void OnLinkUp() override {
        printf("[trade] connected\n");
        events.Signal([] { traderUp = true; });
    }
    void OnLinkDown(int) override { printf("[trade] connection lost\n"); }
    void OnReplyUserLogin(CQuorlVextRspUserLoginField* login, CQuorlVextRspInfoField* info, int, bool) override {
        // A null info or a number of 0 means success. A refusal signals nothing, so main's wait
        // runs its full ten seconds and then reports the failed login.
        if (info && info->RspNo != 0) {
            printf("[trade] login refused (%d): %s\n", info->RspNo, ForDisplay(info->RspDesc).c_str());
            return;
        }
        printf("[trade] logged in, trading day %s, session %d/%d\n", login ? login->TradeDate : "?",
               login ? login->FrontID : 0, login ? login->SessionID : 0);
        events.Signal([] { traderLoggedIn = true; });
    }
    // Called for a refused order. It only prints the reason; main learns of the failure when its
    // wait for the fill or for the resting order times out.
    void OnReplyOrderInsert(CQuorlVextInputOrderField*, CQuorlVextRspInfoField* info, int, bool) override {
        printf("[trade] order refused (%d): %s\n", info ? info->RspNo : 0, info ? ForDisplay(info->RspDesc).c_str() : "");
    }
    void OnPushOrder(CQuorlVextOrderField* o) override {
        printf("[trade] order %s %s %s %d @ %.2f: %s (traded %d, left %d)\n", o->OrderSysID, o->InstrumentID,
               o->Direction == QUORL_D_Buy ? "buy" : "sell", o->Qty, o->Price, ForDisplay(o->OrderStatusDesc).c_str(), o->QtyTraded,
               o->QtyLeft);
        // What the change needs is taken out of the struct first, so the work under the lock stays
        // short. Capturing these locals by reference is fine because Signal runs the function
        // before it returns.
        const char status = o->OrderStatus;
        const std::string sysID = o->OrderSysID;
        // Matches the reference that main gives its second order; the two must be changed
        // together.
        const bool second = strcmp(o->OrderRef, "2") == 0;  // the order meant to rest
        events.Signal([&] {
            // In a normal run the first order ends as AllTraded and sets filled to 1. The second
            // is pushed as queueing, which sets resting to 1, and later as Canceled, which sets
            // cancelled to 1.
            if (status == QUORL_OST_AllTraded) ++filled;
            if (status == QUORL_OST_Canceled) ++cancelled;
            // The reference is tested too, because the first order might also be reported as
            // queueing before it fills, and its number must not become the one to cancel.
            if (status == QUORL_OST_NoTradeQueueing && second) {
                ++resting;
                snprintf(restingSysID, sizeof restingSysID, "%s", sysID.c_str());
            }
        });
    }
    void OnReplyOrderAction(CQuorlVextInputOrderActionField*, CQuorlVextRspInfoField* info, int, bool) override {
        printf("[trade] cancel refused (%d): %s\n", info ? info->RspNo : 0, info ? ForDisplay(info->RspDesc).c_str() : "");
    }
    // For display only: main follows the fill through the order status, not through trades.
    void OnPushTrade(CQuorlVextTradeField* t) override {
        printf("[trade] trade %s: %s %d @ %.2f\n", t->MatchID, t->InstrumentID, t->Qty, t->Price);
    }
    // Called once for each record, with last set on the final call. The record may be null, so the
    // end is signalled apart from the printing, and an empty result still ends main's wait.
    void OnReplyQryInvestorPosition(CQuorlVextInvestorPositionField* p, CQuorlVextRspInfoField*, int, bool last) override {
        if (p) printf("[trade] position %s %s %d, margin %.2f\n", p->InstrumentID, p->PosiDirection == QUORL_PD_Long ? "long" : "short", p->Qty, p->Margin);
        if (last) events.Signal([] { positionsDone = true; });
    }
    // Works like the position answer: print a record if there is one, signal on the last call.
    void OnReplyQryTradingAccount(CQuorlVextTradingAccountField* a, CQuorlVextRspInfoField*, int, bool last) override {
        if (a) printf("[trade] account: available %.2f, margin %.2f, fees %.2f (%s)\n", a->FreeBalance, a->Margin, a->Fee, a->CurrencyCode);
        if (last) events.Signal([] { accountDone = true; });
    }
};

class MarketData : public CQuorlVextMdSpi {
public:
    void OnLinkUp() override {
        printf("[md]    connected\n");
        events.Signal([] { mdUp = true; });
    }
    void OnReplyUserLogin(CQuorlVextRspUserLoginField*, CQuorlVextRspInfoField* info, int, bool) override {
        if (info && info->RspNo != 0) {
            printf("[md]    login refused (%d)\n", info->RspNo);
            return;
        }
        printf("[md]    logged in\n");
        events.Signal([] { mdLoggedIn = true; });
    }
    // Only printed. main waits for the quotes themselves, so a refused subscription shows up there
    // as a timeout.
    void OnReplySubscribeMarketData(CQuorlVextSpecificInstrumentField* i, CQuorlVextRspInfoField* info, int, bool) override {
        printf("[md]    subscribed to %s%s\n", i ? i->InstrumentID : "?", info && info->RspNo ? " (refused)" : "");
    }
    // Only this method changes quotes, and it does so after printing, so the calls that find 0 to
    // 3 print their quote and later ones just count.
    void OnPushDepthMarketData(CQuorlVextDepthMarketDataField* q) override {
        const bool show = quotes < 4;
        if (show)
            printf("[md]    quote %s last %.2f bid %.2f x %d ask %.2f x %d\n", q->InstrumentID, q->Price, q->BidPrice, q->BidQty,
                   q->AskPrice, q->AskQty);
        const double ask = q->AskPrice;
        const bool copper = strcmp(q->InstrumentID, "cu2601") == 0;
        events.Signal([&] {
            ++quotes;
            // Quotes of sc2602 raise the count but leave lastAsk alone, as both orders are for
            // cu2601.
            if (copper) lastAsk = ask;
        });
    }
};

// Returns 1 so that callers can print the message and set the exit code in one expression.
int Fail(const char* what) {
    fprintf(stderr, "quickstart_classic: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Takes the encoding from the user's environment. Without this the program stays in the "C"
    // locale, and ForDisplay would convert for that instead of for the terminal.
    setlocale(LC_ALL, "");
    std::string tradeFront, mdFront;
    // A pass of its own ahead of the options, so --version works at any position, even after an
    // option that the next loop would reject.
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--version") == 0) {
            printf("quickstart %s, library %s\n", QUORL_VERSION_STRING, CQuorlVextTraderApi::GetApiVersion());
            return 0;
        }
    for (int i = 1; i < argc; ++i) {
        // An option that is the last argument fails the first test and ends up below, where it is
        // reported as needing a value.
        if (i + 1 < argc && strcmp(argv[i], "--trade-front") == 0) {
            tradeFront = argv[++i];
        } else if (i + 1 < argc && strcmp(argv[i], "--md-front") == 0) {
            mdFront = argv[++i];
        } else {
            const bool help = strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0;
            const bool known = strcmp(argv[i], "--trade-front") == 0 || strcmp(argv[i], "--md-front") == 0;
            if (!help) fprintf(stderr, "quickstart_classic: %s %s\n", argv[i], known ? "needs a value" : "is not an option");
            fprintf(help ? stdout : stderr, "usage: quickstart_classic [--trade-front tcp://HOST:PORT --md-front tcp://HOST:PORT]\n");
            return help ? 0 : 2;
        }
    }
    std::string investor = "000101", password = "111111";  // the simulator's demo account
    std::unique_ptr<quorl_sim::EmbeddedSimulator> simulator;
    // One address alone is not enough: the simulator then starts and replaces both.
    if (tradeFront.empty() || mdFront.empty()) {
        quorl_sim::SimulatorOptions options;
        options.quoteRate = 5;
        simulator.reset(new quorl_sim::EmbeddedSimulator(options));
        tradeFront = simulator->TradeFront();
        mdFront = simulator->MdFront();
        printf("Embedded back-end simulator: trading %s, market data %s\n", tradeFront.c_str(), mdFront.c_str());
    } else {
        const char* i = getenv("QUORL_INVESTOR");
        const char* p = getenv("QUORL_PASSWORD");
        // Tested before the assignments, because building a std::string from a null pointer is
        // undefined.
        if (!i || !p) return Fail("set QUORL_INVESTOR and QUORL_PASSWORD to log in to that back end");
        investor = i;
        password = p;
    }
    printf("Library version: %s\n", CQuorlVextTraderApi::GetApiVersion());

    // The callback objects are declared ahead of the API objects that point to them and live until
    // main returns, so they are still there when Release is called.
    Trader traderSpi;
    MarketData mdSpi;
    CQuorlVextTraderApi* trader = CQuorlVextTraderApi::CreateVextTraderApi("");
    CQuorlVextMdApi* md = CQuorlVextMdApi::CreateVextMdApi("", false, false);
    trader->RegisterSpi(&traderSpi);
    md->RegisterSpi(&mdSpi);
    // RegisterFront is given a writable char pointer, which c_str() would not provide; the address
    // of the first character does, and the string is null-terminated there.
    trader->RegisterFront(&tradeFront[0]);
    md->RegisterFront(&mdFront[0]);
    trader->SubscribePrivateTopic(QUORL_TERT_QUICK);
    trader->SubscribePublicTopic(QUORL_TERT_QUICK);
    // Callback objects, addresses and topics are all set before Init, so they are in place when
    // the connection comes up.
    trader->Init();
    md->Init();
    int result = 0;
    // Runs once. It serves to give each failed step a break that leads to the Release calls below,
    // which a plain return would skip.
    do {
        if (!events.Wait([] { return traderUp && mdUp; })) { result = Fail("no connection to the back end"); break; }

        // Zeroed first, so the fields not set here are empty. The one struct serves both logins.
        CQuorlVextReqUserLoginField login = {};
        snprintf(login.BrokerID, sizeof login.BrokerID, "%s", "SIM");
        snprintf(login.UserID, sizeof login.UserID, "%s", investor.c_str());
        snprintf(login.InvestorPassword, sizeof login.InvestorPassword, "%s", password.c_str());
        // The request numbers are simply counted up by hand, per session. The callbacks ignore
        // them, since main has just one request of a kind under way at a time.
        trader->ReqUserLogin(&login, 1);
        md->ReqUserLogin(&login, 1);
        memset(login.InvestorPassword, 0, sizeof login.InvestorPassword);
        if (!events.Wait([] { return traderLoggedIn && mdLoggedIn; })) { result = Fail("login failed"); break; }

        char copper[] = "cu2601", oil[] = "sc2602";
        char* codes[] = {copper, oil};
        md->SubscribeMarketData(codes, 2);
        // The count alone would not do: four quotes of sc2602 would satisfy it with lastAsk still
        // at zero.
        if (!events.Wait([] { return quotes >= 4 && lastAsk > 0; })) { result = Fail("no quotes"); break; }

        // A buy limit above the ask fills at once; one far below rests.
        CQuorlVextInputOrderField order = {};
        snprintf(order.InstrumentID, sizeof order.InstrumentID, "%s", "cu2601");
        snprintf(order.ExchangeID, sizeof order.ExchangeID, "%s", "SHFE");
        // The reference comes back in the order pushes, where OnPushOrder uses it to tell the two
        // orders apart.
        snprintf(order.OrderRef, sizeof order.OrderRef, "%s", "1");
        order.Direction = QUORL_D_Buy;
        order.OCFlag = QUORL_OF_Open;
        order.PriceType = QUORL_OPT_LimitPrice;
        order.Qty = 1;
        double ask = 0;
        // Not a real wait: the condition copies lastAsk under the lock and returns true at once.
        // Quotes keep changing lastAsk on a library thread, and the copy also gives both orders
        // the same base price, for example 70000 for limits of 70100 and 68000.
        events.Wait([&] { ask = lastAsk; return true; });
        order.Price = ask + 100;
        trader->ReqOrderInsert(&order, 2);
        if (!events.Wait([] { return filled >= 1; })) { result = Fail("the marketable order did not fill"); break; }
        snprintf(order.OrderRef, sizeof order.OrderRef, "%s", "2");
        order.Price = ask - 2000;
        trader->ReqOrderInsert(&order, 3);
        // Waits for the push that shows the order queueing, because that push brings the system
        // number that the cancel needs.
        if (!events.Wait([] { return resting >= 1; })) { result = Fail("the resting order was not accepted"); break; }
        CQuorlVextInputOrderActionField cancel = {};
        // Another read under the lock that returns at once. Only the system number is filled in to
        // name the order; the rest of the struct stays zero.
        events.Wait([&] { snprintf(cancel.OrderSysID, sizeof cancel.OrderSysID, "%s", restingSysID); return true; });
        trader->ReqOrderAction(&cancel, 4);
        // Success is taken from the order push with the status Canceled. A refused cancel only
        // prints its reason, and this wait then times out.
        if (!events.Wait([] { return cancelled >= 1; })) { result = Fail("the cancel did not arrive"); break; }

        // The two queries go one after the other, each waiting for its last record, so the
        // position lines are printed before the account.
        trader->ReqQryInvestorPosition(nullptr, 5);
        if (!events.Wait([] { return positionsDone; })) { result = Fail("no position answer"); break; }
        trader->ReqQryTradingAccount(nullptr, 6);
        if (!events.Wait([] { return accountDone; })) { result = Fail("no account answer"); break; }

        trader->ReqUserLogout(nullptr, 7);
        md->ReqUserLogout(nullptr, 7);
        printf("Done: logged out.\n");
    } while (false);
    // Reached by every path after Init, failed steps included. It comes before the simulator and
    // the callback objects are destroyed at the return.
    md->Release();
    trader->Release();
    return result;
}
