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
    template <class F>
    void Bump(F f) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        f();
        m_Changed.notify_all();  // under the lock: a waiter may destroy this object at once
    }
    template <class F>
    auto Get(F f) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return f();
    }
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
public:
    struct Login {
        std::string investor;
        int requestID;
        unsigned int more;
    };
    void OnConnected() override { Bump([&] { ++connected; }); }
    void OnDisconnected() override { Bump([&] { ++disconnected; }); }
    void OnLoginRsp(stDRAQLoginRsp* r, stDRAQRspInfo*, unsigned int id, unsigned int more) override {
        Bump([&] { logins.push_back(Login{r ? r->InvestorID : "", static_cast<int>(id), more}); });
    }

    int Connected() { return Get([&] { return connected; }); }
    int Disconnected() { return Get([&] { return disconnected; }); }
    std::vector<Login> Logins() { return Get([&] { return logins; }); }
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, timeout, condition);
    }

    int connected = 0;
    int disconnected = 0;
    std::vector<Login> logins;

};

}  // namespace testing_support

#endif
