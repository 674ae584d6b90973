#ifndef TESTS_SUPPORT_SESSIONFIXTURE_H
#define TESTS_SUPPORT_SESSIONFIXTURE_H

// A session with no socket behind it, fed bytes directly: for framing and
// dispatch cases that need exact control over what arrives when. Built for
// the library the test links: the trading or the quote service as owner.

#include <boost/make_shared.hpp>
#include <memory>

#include "net/ServerServiceImpl.h"

namespace testing_support {

class SessionFixture {
public:
    explicit SessionFixture(CServerService::Spi* spi) : m_pService(NewService()) {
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
    CServerService& Service() { return *m_pService; }

private:
    static CServerService* NewService() {
#ifdef DRAQ_MD_LIBRARY
        return static_cast<CServerService*>(CDRAQQuotApi::CreateDRAQQuotApi());
#else
        return static_cast<CServerService*>(CDRAQTradeApi::CreateDRAQTradeApi());
#endif
    }

    boost::asio::io_context m_io;
    CServerService* m_pService;
    std::unique_ptr<CServerConnector> m_pConnector;
};

}  // namespace testing_support

#endif
