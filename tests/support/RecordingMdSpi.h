/*
 * Callbacks are flattened into MdCall values that share one layout and are told apart by a slot
 * number, then appended to one list under a mutex. The structure behind the pointer is copied
 * during the callback, so a test can read it after the callback has returned. A test normally
 * blocks in WaitCount until enough calls of a slot are in, then takes copies with CallsAt. Both
 * sides may run on different threads, since the list is read and written under the same lock.
 */
#ifndef TESTS_SUPPORT_RECORDINGMDSPI_H
#define TESTS_SUPPORT_RECORDINGMDSPI_H

// A market-data application callback that records every call, built on the
// public header alone.

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "QuorlVextMdApi.h"

namespace testing_support {

// One recorded callback. When hasRecord is false, record is empty; when hasInfo is false, rspNo is
// 0 unless the call is a link-down, so a test that must tell "no info" from "success" has to look
// at hasInfo.
struct MdCall {
    int slot;
    bool hasRecord;
    std::vector<char> record;
    bool hasInfo;
    int rspNo;
    int requestID;
    bool last;
    template <class T>
    T As() const {
        // Zeroing first matters when the record is shorter than T: a 100-byte record read as a
        // 120-byte T leaves the last 20 bytes zero. T has to be a plain structure that can be
        // filled bytewise.
        T value;
        memset(&value, 0, sizeof value);
        memcpy(&value, record.data(), std::min(sizeof value, record.size()));
        return value;
    }
};

class RecordingMdSpi : public zub_mirel::CQuorlVextMdSpi {
public:
    void OnLinkUp() override { Record(MdCall{0, false, {}, false, 0, 0, true}); }
    // The reason travels in rspNo, although hasInfo stays false.
    void OnLinkDown(int reason) override { Record(MdCall{1, false, {}, false, reason, 0, true}); }
    void OnReplyUserLogin(zub_mirel::CQuorlVextRspUserLoginField* p, zub_mirel::CQuorlVextRspInfoField* i, int id,
                          bool last) override {
        Record(Make(3, p, i, id, last));
    }
    void OnReplyUserLogout(zub_mirel::CQuorlVextUserLogoutField* p, zub_mirel::CQuorlVextRspInfoField* i, int id,
                           bool last) override {
        Record(Make(4, p, i, id, last));
    }
    void OnReplySubscribeMarketData(zub_mirel::CQuorlVextSpecificInstrumentField* p, zub_mirel::CQuorlVextRspInfoField* i,
                                    int id, bool last) override {
        Record(Make(6, p, i, id, last));
    }
    void OnReplyUnSubscribeMarketData(zub_mirel::CQuorlVextSpecificInstrumentField* p,
                                      zub_mirel::CQuorlVextRspInfoField* i, int id, bool last) override {
        Record(Make(7, p, i, id, last));
    }
    // A push has no info and no request, so it is stored with request ID 0 and marked last.
    void OnPushDepthMarketData(zub_mirel::CQuorlVextDepthMarketDataField* p) override {
        Record(Make(10, p, nullptr, 0, true));
    }

    std::vector<MdCall> CallsAt(int slot) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<MdCall> out;
        for (const MdCall& c : m_Calls)
            if (c.slot == slot) out.push_back(c);
        return out;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls.size();
    }
    // Counts calls since construction, not since the wait began. For a second login reply, pass 2;
    // passing 1 returns at once on the first one. The result is false if the count is still short
    // at the timeout.
    bool WaitCount(int slot, std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, timeout, [&] {
            std::size_t n = 0;
            for (const MdCall& c : m_Calls) n += c.slot == slot;
            return n >= count;
        });
    }

private:
    template <class T>
    static MdCall Make(int slot, T* p, zub_mirel::CQuorlVextRspInfoField* info, int id, bool last) {
        // The slot is passed by the callback and has to match the number tests use with CallsAt
        // and WaitCount.
        MdCall c{slot, p != nullptr, {}, info != nullptr, info ? info->RspNo : 0, id, last};
        if (p) c.record.assign(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(p) + sizeof(T));
        return c;
    }
    void Record(const MdCall& call) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back(call);
        m_Changed.notify_all();
    }
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<MdCall> m_Calls;
};

}  // namespace testing_support

#endif
