#ifndef TESTS_SUPPORT_SESSIONFIXTURE_H
#define TESTS_SUPPORT_SESSIONFIXTURE_H

// A session with no socket behind it, fed bytes directly: for framing and
// dispatch cases that need exact control over what arrives when.

#include <boost/make_shared.hpp>
#include <memory>

#include "traderapi/DRAQTradeApiImp.h"

namespace testing_support {

class SessionFixture {
public:
    explicit SessionFixture(CDRAQTradeSpi* spi) {
        m_pService = static_cast<CDRAQTradeApiImp*>(CDRAQTradeApi::CreateDRAQTradeApi());
        m_pService->RegisterSpi(spi);
        m_pConnector.reset(new CServerConnector(m_io, {}, 4096, 64, 120, m_pService));
    }
    ~SessionFixture() {
        m_pConnector.reset();
        m_pService->Release();
    }
    boost::shared_ptr<CServerConnection> NewSession() {
        return boost::make_shared<CServerConnection>(m_io, 4096, 64, 120, m_pConnector.get());
    }
    CDRAQTradeApiImp& Service() { return *m_pService; }

private:
    boost::asio::io_context m_io;
    CDRAQTradeApiImp* m_pService;
    std::unique_ptr<CServerConnector> m_pConnector;
};

}  // namespace testing_support

#endif
