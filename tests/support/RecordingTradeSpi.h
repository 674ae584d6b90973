/*
 * Incoming callbacks are turned into Event values named after the callback method, while link
 * changes are only counted. Writers go through Bump, which changes the state and wakes waiters
 * under one mutex; the getters go through Get, which returns copies made under the same mutex. A
 * login response is kept twice, as a Login and as an Event. Tests wait with WaitFor or WaitEvents
 * and then examine the copies.
 */
#ifndef TESTS_SUPPORT_RECORDINGTRADESPI_H
#define TESTS_SUPPORT_RECORDINGTRADESPI_H

// A trading service callback that records what reaches it, for tests that
// drive a session or a connector directly. Thread-safe: the calls arrive on
// the network thread, the test reads from its own.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "traderapi/DRAQTradeSpi.h"

namespace testing_support {

class RecordingTradeSpi : public CDRAQTradeSpi {
protected:
    // Runs f with the mutex held. The mutex is not recursive, so f must touch the fields directly;
    // calling Connected, Events or another getter from it would lock a second time on the same
    // thread.
    template <class F>
    void Bump(F f) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        f();
        m_Changed.notify_all();  // under the lock: a waiter may destroy this object at once
    }
    // The return type is deduced as a value, so a lambda returning a member yields a copy, and
    // that copy is finished before the lock is released.
    template <class F>
    auto Get(F f) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return f();
    }
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
public:
    // A short form of a login response, for tests that need no more than who logged in and under
    // which request.
    struct Login {
        std::string investor;
        int requestID;
        unsigned int more;
    };
    // Every response and notification, in arrival order.
    struct Event {
        // The callback's method name as text, for example "OnOrderNty"; EventsNamed compares it
        // exactly.
        std::string name;
        bool hasRecord;
        std::vector<char> record;
        bool hasInfo;
        // Also 0 when no info came with the call, so hasInfo decides whether 0 is an answer.
        int rspNo;
        unsigned int requestID;
        unsigned int more;
        // Gives a view into record, not a copy: the reference lasts as long as this Event and its
        // bytes do. T must be the type the callback received, and hasRecord must be true.
        template <class T>
        const T& As() const {
            return *reinterpret_cast<const T*>(record.data());
        }
    };

    // Link changes add no Event, so they do not count towards WaitEvents.
    void OnConnected() override { Bump([&] { ++connected; }); }
    void OnDisconnected() override { Bump([&] { ++disconnected; }); }
    // Both lists grow inside one Bump, so a waiter that sees the new Login also finds its Event. A
    // null response is recorded with an empty investor.
    void OnLoginRsp(stDRAQLoginRsp* r, stDRAQRspInfo* info, unsigned int id, unsigned int more) override {
        Bump([&] {
            logins.push_back(Login{r ? r->InvestorID : "", static_cast<int>(id), more});
            events.push_back(Make("OnLoginRsp", r, info, id, more));
        });
    }
// Defines one response callback. The name is used twice, as the method to override and, through
// #name, as the text stored in the event, so the two can't drift apart.
#define QUORL_RSP(name, type)                                                                     \
    void name(type* r, stDRAQRspInfo* info, unsigned int id, unsigned int more) override {         \
        Bump([&] { events.push_back(Make(#name, r, info, id, more)); });                            \
    }
// Notifications come without info, request ID or more flag, so these are stored as absent and 0.
#define QUORL_NTY(name, type) \
    void name(type* r) override { Bump([&] { events.push_back(Make(#name, r, nullptr, 0, 0)); }); }
    // A callback added to the base class needs a line here to be recorded, with RSP or NTY chosen
    // by its parameter list; override makes the compiler reject a wrong signature.
    QUORL_RSP(OnLogoutRsp, stDRAQLogoutRsp)
    QUORL_RSP(OnChangePasswordRsp, stDRAQChangePasswordRsp)
    QUORL_RSP(OnOrderInsertRsp, stDRAQInputOrder)
    QUORL_NTY(OnOrderNty, stDRAQOrder)
    QUORL_RSP(OnOrderCancelRsp, stDRAQOrderCancelRsp)
    QUORL_NTY(OnMarketStatusNty, stDRAQMarketStatusNty)
    QUORL_NTY(OnTradeNty, stDRAQTrade)
    QUORL_RSP(OnQuotQueryRsp, stDRAQQuot)
    QUORL_RSP(OnOrderQueryRsp, stDRAQOrder)
    QUORL_RSP(OnTradeQueryRsp, stDRAQTrade)
    QUORL_RSP(OnPosiQueryRsp, stDRAQPosi)
    QUORL_RSP(OnFundQueryRsp, stDRAQFund)
    QUORL_RSP(OnInstrumentQueryRsp, stDRAQInstrument)
    QUORL_RSP(OnPosiDetailQueryRsp, stDRAQPosiDetail)
    QUORL_RSP(OnProfitLossStopSetRsp, stDRAQProfitLossStopSetRsp)
    QUORL_NTY(OnPosiDetailNty, stDRAQPosiDetail)
    QUORL_NTY(OnFundNty, stDRAQFund)
    QUORL_NTY(OnPosiNty, stDRAQPosi)
    QUORL_RSP(OnOrderModifyRsp, stDRAQInputOrder)
    QUORL_RSP(OnBulletinQueryRsp, stDRAQBulletin)
    QUORL_RSP(OnNoticeQueryRsp, stDRAQNotice)
    QUORL_NTY(OnBulletinNty, stDRAQBulletin)
    QUORL_NTY(OnNoticeNty, stDRAQNotice)
    QUORL_RSP(OnElectronicFundIORsp, stDRAQElectronicFundIORsp)
    QUORL_NTY(OnElectronicFundIONty, stDRAQElectronicFundIONty)
    QUORL_RSP(OnFundIODetailQueryRsp, stDRAQFundIODetail)
    QUORL_RSP(OnReportQueryRsp, stDRAQReport)
    QUORL_RSP(OnHisOrderQueryRsp, stDRAQOrder)
    QUORL_RSP(OnHisTradeQueryRsp, stDRAQTrade)
    QUORL_RSP(OnHisBulletinQueryRsp, stDRAQBulletin)
    QUORL_RSP(OnHisNoticeQueryRsp, stDRAQNotice)
    QUORL_RSP(OnAccountBindRsp, stDRAQAccountBindRsp)
    QUORL_RSP(OnAccountBindQueryRsp, stDRAQAccountBind)
    QUORL_RSP(OnHisFundQueryRsp, stDRAQFund)
    QUORL_RSP(OnHisPosiDetailQueryRsp, stDRAQPosiDetail)
    QUORL_NTY(OnAccountBindNty, stDRAQAccountBind)
    QUORL_RSP(OnProductQueryRsp, stDRAQProduct)
    QUORL_RSP(OnExchangeQueryRsp, stDRAQExchange)
    QUORL_RSP(OnInvestorFeeRateQueryRsp, stDRAQInvestorFeeRate)
    QUORL_RSP(OnInvestorMarginRateQueryRsp, stDRAQInvestorMarginRate)
    QUORL_RSP(OnExchangeMarginRateQueryRsp, stDRAQExchangeMarginRate)
#undef QUORL_RSP
#undef QUORL_NTY

    int Connected() { return Get([&] { return connected; }); }
    int Disconnected() { return Get([&] { return disconnected; }); }
    std::vector<Login> Logins() { return Get([&] { return logins; }); }
    std::vector<Event> Events() { return Get([&] { return events; }); }
    std::vector<Event> EventsNamed(const std::string& name) {
        std::vector<Event> out;
        // Events returns a snapshot, so the filtering runs without holding up the network thread.
        for (const Event& e : Events())
            if (e.name == name) out.push_back(e);
        return out;
    }
    // The condition is evaluated with the mutex held, so it must read connected, disconnected,
    // logins and events directly; the locking getters would block forever. It is tested before the
    // first sleep, so a state already reached returns true at once.
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, timeout, condition);
    }
    bool WaitEvents(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
        return WaitFor([&] { return events.size() >= count; }, timeout);
    }

    // These fields are public for use inside WaitFor conditions; elsewhere the getters are the way
    // to read them while callbacks may still arrive.
    int connected = 0;
    int disconnected = 0;
    std::vector<Login> logins;
    std::vector<Event> events;

private:
    template <class T>
    static Event Make(const char* name, T* r, stDRAQRspInfo* info, unsigned int id, unsigned int more) {
        // The cast reduces the number to 16 bits, so recorded values lie between 0 and 65535; a -1
        // would show up as 65535.
        Event e{name, r != nullptr, {}, info != nullptr, info ? static_cast<unsigned short>(info->RspNo) : 0, id, more};
        // Copies sizeof(T) bytes, where T is the static parameter type of the callback.
        if (r) e.record.assign(reinterpret_cast<const char*>(r), reinterpret_cast<const char*>(r) + sizeof(T));
        return e;
    }
};

}  // namespace testing_support

#endif
