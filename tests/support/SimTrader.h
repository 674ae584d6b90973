/*
 * A Trader opens an API object on a front, and its requests are matched with the callbacks its
 * RecordingTraderSpi stores. The constructor registers everything before starting the connection;
 * Login then waits for the link and has to come before orders. One counter supplies request IDs
 * and order references, and WaitStatus finds an order's pushes by that reference. WaitUntil is the
 * polling alternative for conditions that lie outside the recorded calls.
 */
#ifndef TESTS_SUPPORT_SIMTRADER_H
#define TESTS_SUPPORT_SIMTRADER_H

// A trading API object on a simulator's trading front, with the requests
// and waits the simulator's tests use, and the callback slots they watch.

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <mirelquorl/simulator.hpp>
#include "QuorlVextTraderApi.h"
#include "RecordingTraderSpi.h"

namespace testing_support {

using namespace zub_mirel;

// The values must equal the slot numbers in QUORL_TRADER_SPI_SLOTS; with a wrong one, a wait would
// watch another callback or time out.
enum Slot {
    kLinkUp = 0,
    kLogin = 4,
    kPassword = 6,
    kOrderInsert = 8,
    kOrderAction = 11,
    kQryPosition = 26,
    kQryAccount = 27,
    kQryInstrument = 34,
    kPushOrder = 72,
    kPushTrade = 73,
    kPushStatus = 76,
};

class Trader {
public:
    explicit Trader(quorl_sim::EmbeddedSimulator& sim, QUORL_TE_RESUME_TYPE resume = QUORL_TERT_RESTART)
        : Trader(sim.TradeFront(), resume) {}
    // The front is taken by value because RegisterFront is handed a pointer to writable
    // characters. The callback object, front and topics are set before Init, so the first OnLinkUp
    // finds spi in place.
    explicit Trader(std::string front, QUORL_TE_RESUME_TYPE resume = QUORL_TERT_RESTART) {
        api = CQuorlVextTraderApi::CreateVextTraderApi("");
        api->RegisterSpi(&spi);
        api->RegisterFront(&front[0]);
        api->SubscribePrivateTopic(resume);
        api->SubscribePublicTopic(resume);
        api->Init();
    }
    // The body runs before the members are destroyed, so spi still exists while the API is being
    // released.
    ~Trader() { api->Release(); }
    // Logs in after the next OnLinkUp; the reply's RspNo.
    int Login(const char* investor, const char* password, std::size_t linkUps = 1) {
        // linkUps is a total since construction: pass 2 to log in again after one reconnect.
        EXPECT_TRUE(spi.WaitCount(kLinkUp, linkUps));
        CQuorlVextReqUserLoginField login = {};
        strcpy(login.BrokerID, "SIM");
        strcpy(login.UserID, investor);
        strcpy(login.InvestorPassword, password);
        // Replies from earlier logins stay in the list. With one already there, before is 1 and
        // the wait below is for a second, so the number returned isn't the old one.
        const std::size_t before = spi.CallsAt(kLogin).size();
        EXPECT_EQ(api->ReqUserLogin(&login, ++m_nRequest), 0);
        EXPECT_TRUE(spi.WaitCount(kLogin, before + 1));
        return spi.CallsAt(kLogin).back().rspNo;
    }
    int Order(const char* instrument, char direction, char offset, double price, int qty, char priceType = '2') {
        int sent = -1;
        const int ref = TryOrder(instrument, direction, offset, price, qty, priceType, &sent);
        EXPECT_EQ(sent, 0);
        return ref;
    }
    // The same where the link may be going down: what ReqOrderInsert
    // returned goes to *sent.
    int TryOrder(const char* instrument, char direction, char offset, double price, int qty, char priceType,
                 int* sent) {
        CQuorlVextInputOrderField order = {};
        strcpy(order.InstrumentID, instrument);
        strcpy(order.ExchangeID, "SHFE");
        order.Direction = direction;
        order.OCFlag = offset;
        order.PriceType = priceType;
        order.Price = price;
        order.Qty = qty;
        // The counter's new value becomes both the order reference and the request ID. If Login
        // took 1, the first order has reference "2", and 2 is returned for use with WaitStatus.
        snprintf(order.OrderRef, sizeof order.OrderRef, "%d", ++m_nRequest);
        *sent = api->ReqOrderInsert(&order, m_nRequest);
        return m_nRequest;
    }
    std::vector<CQuorlVextOrderField> Orders() {
        std::vector<CQuorlVextOrderField> out;
        // One entry per push, not per order: an order pushed three times appears three times,
        // oldest first.
        for (const TraderCall& c : spi.CallsAt(kPushOrder)) out.push_back(As<CQuorlVextOrderField>(c));
        return out;
    }
    // Waits for a push of the order with this reference in the given status.
    bool WaitStatus(int ref, char status) {
        // Compared as text, in the same "%d" form that TryOrder writes.
        const std::string r = std::to_string(ref);
        return spi.WaitFor([&](const std::vector<TraderCall>& calls) {
            for (const TraderCall& c : calls)
                if (c.slot == kPushOrder) {
                    const auto o = As<CQuorlVextOrderField>(c);
                    // Any push recorded so far may match, not just the newest, so this tells that
                    // the order has been in the status, not that it still is.
                    if (r == o.OrderRef && o.OrderStatus == status) return true;
                }
            return false;
        });
    }
    template <class T>
    static T As(const TraderCall& c) {
        // Zeroed first, so a record shorter than T leaves the remaining fields zero.
        T v;
        memset(&v, 0, sizeof v);
        memcpy(&v, c.record.data(), std::min(sizeof v, c.record.size()));
        return v;
    }
    // For requests a test sends through api itself; drawing from the shared counter keeps their
    // IDs distinct from those of Login and the orders.
    int NextRequest() { return ++m_nRequest; }

    RecordingTraderSpi spi;
    CQuorlVextTraderApi* api;

private:
    // The last number handed out, so the first is 1. It is a plain int without a lock, so one
    // Trader's requests should come from one thread.
    int m_nRequest = 0;
};

// Polls until done() holds; false after the timeout.
template <class Predicate>
bool WaitUntil(Predicate done, std::chrono::milliseconds timeout = std::chrono::milliseconds(60000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // done is tested before the clock, so a condition that already holds succeeds even with a zero
    // timeout. No lock is held here, so done may call spi's getters, unlike a WaitFor condition.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace testing_support

#endif
