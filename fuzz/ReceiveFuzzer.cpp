// libFuzzer target over a library's whole receive path: an arbitrary byte
// stream, cut into reads at arbitrary points, through frame cutting,
// dispatch by service number and flow, and the translation into public
// records, which a callback object reads byte by byte. Compiled once per
// library: with DRAQ_MD_LIBRARY against the market-data library, without
// it against the trading library.
//
// Input: two bytes that seed where the stream is cut, then the stream.

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>
#include <cstddef>
#include <cstdint>

#include "net/ServerConnection.h"
#include "net/ServerConnector.h"

#ifdef DRAQ_MD_LIBRARY
#include "quotapi/DRAQQuotApiImp.h"
#include "quotapi/VextMdApiImpl.h"
typedef CQuorlVextMdApi PublicApi;
typedef CVextMdApiImpl ApiObject;
typedef CDRAQQuotApi ServiceApi;
typedef CDRAQQuotApiImp Service;
#else
#include "support/RecordingTraderSpi.h"
#include "traderapi/DRAQTradeApiImp.h"
#include "traderapi/VextTraderApiImpl.h"
typedef CQuorlVextTraderApi PublicApi;
typedef CVextTraderApiImpl ApiObject;
typedef CDRAQTradeApi ServiceApi;
typedef CDRAQTradeApiImp Service;
#endif

namespace {

// Every byte the library hands the application goes through here, so that
// a sanitizer sees any byte that is not the record's own.
volatile unsigned char g_Sink;
unsigned long g_Records = 0;

template <class T>
void Touch(const T* record) {
    if (!record) return;
    ++g_Records;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(record);
    unsigned char sum = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) sum = static_cast<unsigned char>(sum + p[i]);
    g_Sink = sum;
}

#ifdef DRAQ_MD_LIBRARY
class TouchingSpi : public CQuorlVextMdSpi {
public:
    void OnLinkUp() override {}
    void OnLinkDown(int) override {}
    void OnReplyUserLogin(CQuorlVextRspUserLoginField* p, CQuorlVextRspInfoField* i, int, bool) override {
        Touch(p);
        Touch(i);
    }
    void OnReplyUserLogout(CQuorlVextUserLogoutField* p, CQuorlVextRspInfoField* i, int, bool) override {
        Touch(p);
        Touch(i);
    }
    void OnReplySubscribeMarketData(CQuorlVextSpecificInstrumentField* p, CQuorlVextRspInfoField* i, int, bool) override {
        Touch(p);
        Touch(i);
    }
    void OnReplyUnSubscribeMarketData(CQuorlVextSpecificInstrumentField* p, CQuorlVextRspInfoField* i, int,
                                      bool) override {
        Touch(p);
        Touch(i);
    }
    void OnPushDepthMarketData(CQuorlVextDepthMarketDataField* p) override { Touch(p); }
};
#else
// Every slot the trading library calls, from the table the tests use.
class TouchingSpi : public CQuorlVextTraderSpi {
public:
#define QUORL_SPI_EVENT(slot, name) \
    void name() override {}
#define QUORL_SPI_REASON(slot, name) \
    void name(int) override {}
#define QUORL_SPI_PUSH(slot, name, type) \
    void name(type* p) override { Touch(p); }
#define QUORL_SPI_REPLY(slot, name, type)                                       \
    void name(type* p, CQuorlVextRspInfoField* info, int, bool) override {      \
        Touch(p);                                                               \
        Touch(info);                                                            \
    }
    QUORL_TRADER_SPI_SLOTS
#undef QUORL_SPI_EVENT
#undef QUORL_SPI_REASON
#undef QUORL_SPI_PUSH
#undef QUORL_SPI_REPLY
};
#endif

#ifdef DRAQ_MD_LIBRARY
PublicApi* CreateApi() { return PublicApi::CreateVextMdApi("", false, false); }
ServiceApi* CreateService() { return ServiceApi::CreateDRAQQuotApi(); }
#else
PublicApi* CreateApi() { return PublicApi::CreateVextTraderApi(""); }
ServiceApi* CreateService() { return ServiceApi::CreateDRAQTradeApi(); }
#endif

}  // namespace

// Records handed to the application so far: the replay reports it, so that
// seeds that stopped reaching the translation are noticed.
extern "C" unsigned long QuorlFuzzRecordsSeen() { return g_Records; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    TouchingSpi spi;
    // The API object translates for the application; a service of the
    // test's own, never started, owns the session fed below.
    PublicApi* api = CreateApi();
    api->RegisterSpi(&spi);
    ServiceApi* service = CreateService();
    service->RegisterSpi(static_cast<ApiObject*>(api));
    {
        boost::asio::io_context io;
        CServerConnector connector(io, {}, 65536, 65536, 120, static_cast<Service*>(service));
        boost::shared_ptr<CServerConnection> session =
            boost::make_shared<CServerConnection>(io, 65536, 65536, 120, &connector);
        // Reads of 1 to 1024 bytes, as the seed says.
        uint32_t state = (uint32_t(data[0]) << 8 | data[1]) * 2654435761u + 1;
        const char* stream = reinterpret_cast<const char*>(data + 2);
        size_t left = size - 2;
        while (left > 0 && !session->IsClosed()) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            size_t n = 1 + state % 1024;
            if (n > left) n = left;
            session->HandleInput(stream, static_cast<unsigned int>(n));
            stream += n;
            left -= n;
        }
        session->Disconnect("");
    }
    service->Release();
    api->Release();
    return 0;
}
