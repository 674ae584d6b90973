#ifndef TESTS_SUPPORT_CONNECTORHARNESS_H
#define TESTS_SUPPORT_CONNECTORHARNESS_H

// A connector on an event loop of the test's own, with a trading service as
// owner that is never started: only its callback and flow state are used.
// Lets a test choose the heartbeat period and the send chunk size, and run
// code on the network thread.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/RecordingTradeSpi.h"
#include "traderapi/DRAQTradeApiImp.h"

namespace testing_support {

class ConnectorHarness {
public:
    ConnectorHarness() : m_Work(boost::asio::make_work_guard(m_io)) {
        m_pService = static_cast<CDRAQTradeApiImp*>(CDRAQTradeApi::CreateDRAQTradeApi());
        m_pService->RegisterSpi(&spi);
    }
    ~ConnectorHarness() {
        m_io.stop();
        if (m_Thread.joinable()) m_Thread.join();
        m_pConnector.reset();
        m_pService->Release();
    }
    void Start(std::vector<std::string> fronts, unsigned short heartbeat = 120, unsigned int chunk = 10485760) {
        m_pConnector.reset(new CServerConnector(m_io, fronts, chunk, 65536, heartbeat, m_pService));
        m_pConnector->AsyncConnect();
        m_Thread = std::thread([this] { m_io.run(); });
    }
    // Runs f on the network thread and returns its result.
    template <class F>
    auto OnNetwork(F f) -> decltype(f()) {
        std::packaged_task<decltype(f())()> task(f);
        auto result = task.get_future();
        boost::asio::post(m_io, [&task] { task(); });
        return result.get();
    }
    std::size_t CurrentFront() {
        return OnNetwork([this] { return m_pConnector->GetCurrentFront(); });
    }
    boost::shared_ptr<CServerConnection> Session() { return m_pConnector->GetCurrentSession(); }
    CDRAQTradeApiImp& Service() { return *m_pService; }

    RecordingTradeSpi spi;

private:
    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_Work;
    CDRAQTradeApiImp* m_pService;
    std::unique_ptr<CServerConnector> m_pConnector;
    std::thread m_Thread;
};

}  // namespace testing_support

#endif
