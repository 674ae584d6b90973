/*
 * A macro table of slot numbers, method names and record types is expanded into one override per
 * entry, and each override packs its arguments into a TraderCall. Record appends that to a list
 * under a mutex, wakes waiters, and then runs the optional onCall hook on the calling thread.
 * Tests wait on the list through WaitFor or WaitCount and read copies through Calls or CallsAt.
 * The slot number is what ties a stored call to its callback, so tests and table have to agree on
 * it.
 */
#ifndef TESTS_SUPPORT_RECORDINGTRADERSPI_H
#define TESTS_SUPPORT_RECORDINGTRADERSPI_H

// An application callback object that records every call the library makes,
// slot by slot, with copies of what it was given. Built on the public header
// alone, as an application would be.

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mirelquorl/QuorlVextTraderApi.h"

namespace testing_support {

// One callback in a form common to events, replies and pushes. Parts a callback doesn't have are
// filled with neutral values: an empty record, request ID 0, last set to true.
struct TraderCall {
    int slot;
    bool hasRecord;
    std::vector<char> record;
    bool hasInfo;
    // Holds the reply's number, or the reason for a link-down. It is 0 when a reply came without
    // info, which hasInfo tells apart from a reported 0.
    int rspNo;
    std::string rspDesc;
    int requestID;
    bool last;
    // Taken inside the callback, so a test can check which thread the library called on.
    std::thread::id thread;
};

// Every slot the library calls: (slot, name[, record type]).
#define QUORL_TRADER_SPI_SLOTS \
    QUORL_SPI_EVENT(0, OnLinkUp) \
    QUORL_SPI_REASON(1, OnLinkDown) \
    QUORL_SPI_REPLY(3, OnReplyAuthenticate, CQuorlVextRspAuthenticateField) \
    QUORL_SPI_REPLY(4, OnReplyUserLogin, CQuorlVextRspUserLoginField) \
    QUORL_SPI_REPLY(5, OnReplyUserLogout, CQuorlVextUserLogoutField) \
    QUORL_SPI_REPLY(6, OnReplyUserPasswordUpdate, CQuorlVextUserPasswordUpdateField) \
    QUORL_SPI_REPLY(8, OnReplyOrderInsert, CQuorlVextInputOrderField) \
    QUORL_SPI_REPLY(11, OnReplyOrderAction, CQuorlVextInputOrderActionField) \
    QUORL_SPI_REPLY(13, OnReplySettlementInfoConfirm, CQuorlVextSettlementInfoConfirmField) \
    QUORL_SPI_REPLY(16, OnReplyExecOrderInsert, CQuorlVextInputExecOrderField) \
    QUORL_SPI_REPLY(17, OnReplyExecOrderAction, CQuorlVextInputExecOrderActionField) \
    QUORL_SPI_REPLY(18, OnReplyForQuoteInsert, CQuorlVextInputForQuoteField) \
    QUORL_SPI_REPLY(19, OnReplyQuoteInsert, CQuorlVextInputQuoteField) \
    QUORL_SPI_REPLY(20, OnReplyQuoteAction, CQuorlVextInputQuoteActionField) \
    QUORL_SPI_REPLY(24, OnReplyQryOrder, CQuorlVextOrderField) \
    QUORL_SPI_REPLY(25, OnReplyQryTrade, CQuorlVextTradeField) \
    QUORL_SPI_REPLY(26, OnReplyQryInvestorPosition, CQuorlVextInvestorPositionField) \
    QUORL_SPI_REPLY(27, OnReplyQryTradingAccount, CQuorlVextTradingAccountField) \
    QUORL_SPI_REPLY(28, OnReplyQryInvestor, CQuorlVextInvestorField) \
    QUORL_SPI_REPLY(29, OnReplyQryTradingCode, CQuorlVextTradingCodeField) \
    QUORL_SPI_REPLY(30, OnReplyQryInstrumentMarginRate, CQuorlVextInstrumentMarginRateField) \
    QUORL_SPI_REPLY(31, OnReplyQryInstrumentCommissionRate, CQuorlVextInstrumentCommissionRateField) \
    QUORL_SPI_REPLY(32, OnReplyQryExchange, CQuorlVextExchangeField) \
    QUORL_SPI_REPLY(33, OnReplyQryProduct, CQuorlVextProductField) \
    QUORL_SPI_REPLY(34, OnReplyQryInstrument, CQuorlVextInstrumentField) \
    QUORL_SPI_REPLY(35, OnReplyQryDepthMarketData, CQuorlVextDepthMarketDataField) \
    QUORL_SPI_REPLY(36, OnReplyQrySettlementInfo, CQuorlVextSettlementInfoField) \
    QUORL_SPI_REPLY(37, OnReplyQryTransferBank, CQuorlVextTransferBankField) \
    QUORL_SPI_REPLY(38, OnReplyQryInvestorPositionDetail, CQuorlVextInvestorPositionDetailField) \
    QUORL_SPI_REPLY(39, OnReplyQryNotice, CQuorlVextNoticeField) \
    QUORL_SPI_REPLY(40, OnReplyQrySettlementInfoConfirm, CQuorlVextSettlementInfoConfirmField) \
    QUORL_SPI_REPLY(41, OnReplyQryInvestorPositionCombineDetail, CQuorlVextInvestorPositionCombineDetailField) \
    QUORL_SPI_REPLY(42, OnReplyQryCFMMCTradingAccountKey, CQuorlVextCFMMCTradingAccountKeyField) \
    QUORL_SPI_REPLY(45, OnReplyQryExchangeMarginRate, CQuorlVextExchangeMarginRateField) \
    QUORL_SPI_REPLY(50, OnReplyQryProductGroup, CQuorlVextProductGroupField) \
    QUORL_SPI_REPLY(53, OnReplyQryInstrumentOrderCommRate, CQuorlVextInstrumentOrderCommRateField) \
    QUORL_SPI_REPLY(54, OnReplyQryOptionInstrTradeCost, CQuorlVextOptionInstrTradeCostField) \
    QUORL_SPI_REPLY(55, OnReplyQryOptionInstrCommRate, CQuorlVextOptionInstrCommRateField) \
    QUORL_SPI_REPLY(56, OnReplyQryExecOrder, CQuorlVextExecOrderField) \
    QUORL_SPI_REPLY(57, OnReplyQryForQuote, CQuorlVextForQuoteField) \
    QUORL_SPI_REPLY(58, OnReplyQryQuote, CQuorlVextQuoteField) \
    QUORL_SPI_REPLY(67, OnReplyQryCombInstrumentGuard, CQuorlVextCombInstrumentGuardField) \
    QUORL_SPI_REPLY(68, OnReplyQryCombAction, CQuorlVextCombActionField) \
    QUORL_SPI_REPLY(69, OnReplyQryTransferSerial, CQuorlVextTransferSerialField) \
    QUORL_SPI_REPLY(70, OnReplyQryAccountregister, CQuorlVextAccountregisterField) \
    QUORL_SPI_PUSH(72, OnPushOrder, CQuorlVextOrderField) \
    QUORL_SPI_PUSH(73, OnPushTrade, CQuorlVextTradeField) \
    QUORL_SPI_PUSH(76, OnPushMarketStatus, CQuorlVextMarketStatusField) \
    QUORL_SPI_REPLY(94, OnReplyQryContractBank, CQuorlVextContractBankField) \
    QUORL_SPI_REPLY(95, OnReplyQryParkedOrder, CQuorlVextParkedOrderField) \
    QUORL_SPI_REPLY(96, OnReplyQryParkedOrderAction, CQuorlVextParkedOrderActionField) \
    QUORL_SPI_REPLY(97, OnReplyQryTradingNotice, CQuorlVextTradingNoticeField) \
    QUORL_SPI_REPLY(98, OnReplyQryBrokerTradingParams, CQuorlVextBrokerTradingParamsField) \
    QUORL_SPI_REPLY(99, OnReplyQryBrokerTradingAlgos, CQuorlVextBrokerTradingAlgosField) \
    QUORL_SPI_REPLY(100, OnReplyQueryCFMMCTradingAccountToken, CQuorlVextQueryCFMMCTradingAccountTokenField) \
    QUORL_SPI_REPLY(119, OnReplyQueryBankAccountMoneyByFuture, CQuorlVextReqQueryAccountField)

// The table needs its four helper macros defined before it is expanded, and they are removed again
// afterwards. For example, QUORL_SPI_REPLY(4, OnReplyUserLogin, CQuorlVextRspUserLoginField)
// becomes an OnReplyUserLogin override that records slot 4.
class RecordingTraderSpi : public zub_mirel::CQuorlVextTraderSpi {
public:
#define QUORL_SPI_EVENT(slot, name) \
    void name() override { Record(TraderCall{slot, false, {}, false, 0, "", 0, true, std::this_thread::get_id()}); }
// The reason goes into rspNo while hasInfo stays false, so code that looks at hasInfo first will
// miss it.
#define QUORL_SPI_REASON(slot, name) \
    void name(int reason) override { Record(TraderCall{slot, false, {}, false, reason, "", 0, true, std::this_thread::get_id()}); }
// The table gives type names without a namespace; the macro adds zub_mirel::. A push answers no
// request, hence the null info and request ID 0.
#define QUORL_SPI_PUSH(slot, name, type) \
    void name(zub_mirel::type* p) override { Record(Make(slot, p, nullptr, 0, true)); }
// Replies pass id and last through unchanged, so a test can collect the records of one query by
// request ID and stop at the one marked last.
#define QUORL_SPI_REPLY(slot, name, type) \
    void name(zub_mirel::type* p, zub_mirel::CQuorlVextRspInfoField* info, int id, bool last) override { \
        Record(Make(slot, p, info, id, last));                                                          \
    }
    // Each entry becomes an override, so an entry whose name or record type doesn't match the base
    // class fails to compile.
    QUORL_TRADER_SPI_SLOTS
#undef QUORL_SPI_EVENT
#undef QUORL_SPI_REASON
#undef QUORL_SPI_PUSH
#undef QUORL_SPI_REPLY

    std::vector<TraderCall> Calls() {
        // The copy is made under the lock; calls arriving later don't appear in it.
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    std::vector<TraderCall> CallsAt(int slot) {
        std::vector<TraderCall> out;
        // Filters a snapshot, so the library's thread is not blocked during the loop. The order of
        // arrival is kept.
        for (const TraderCall& c : Calls())
            if (c.slot == slot) out.push_back(c);
        return out;
    }
    // The condition is given the live list with the mutex held. It must work on that argument:
    // Calls or CallsAt would lock the same non-recursive mutex again and never return. It should
    // also be quick, because a callback arriving meanwhile has to wait for it.
    bool WaitFor(const std::function<bool(const std::vector<TraderCall>&)>& condition,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // The condition is tested before sleeping and once more at the timeout, so calls recorded
        // earlier count and the result is the condition's final value.
        return m_Changed.wait_for(lock, timeout, [&] { return condition(m_Calls); });
    }
    // The count runs over the object's whole life. After one login reply, waiting for the next
    // takes a count of 2, or the earlier count plus one.
    bool WaitCount(int slot, std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
        return WaitFor([&](const std::vector<TraderCall>& calls) {
            std::size_t n = 0;
            // The comparison adds 1 for a match and 0 otherwise.
            for (const TraderCall& c : calls) n += c.slot == slot;
            return n >= count;
        }, timeout);
    }
    // Runs inside the next call, on the library's thread, after it is recorded.
    std::function<void(const TraderCall&)> onCall;

private:
    // Shared by pushes and replies. It runs on the thread of the callback, which is why the thread
    // ID can be taken here.
    template <class T>
    static TraderCall Make(int slot, T* p, zub_mirel::CQuorlVextRspInfoField* info, int id, bool last) {
        TraderCall c{slot, p != nullptr, {}, info != nullptr, 0, "", id, last, std::this_thread::get_id()};
        // A byte copy of the whole structure, since the pointer is used just for the duration of
        // the callback. A null p leaves record empty and hasRecord false.
        if (p) c.record.assign(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(p) + sizeof(T));
        if (info) {
            c.rspNo = info->RspNo;
            // The length is bounded by the array, so a text that fills it completely with no
            // terminating zero is still read within its limits.
            c.rspDesc.assign(info->RspDesc, strnlen(info->RspDesc, sizeof info->RspDesc));
        }
        return c;
    }
    void Record(const TraderCall& call) {
        {
            // Notified under the lock, so that a waiter that saw the call
            // may destroy this object at once.
            std::lock_guard<std::mutex> lock(m_Mutex);
            // Stored before the notification, so that a woken waiter's condition already sees this
            // call.
            m_Calls.push_back(call);
            m_Changed.notify_all();
        }
        // Runs with the mutex released, so the handler can use Calls and CallsAt. The callback
        // doesn't return to the library until the handler does.
        if (onCall) onCall(call);
    }
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<TraderCall> m_Calls;
};

}  // namespace testing_support

#endif
