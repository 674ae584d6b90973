#ifndef TESTS_SUPPORT_MDCLIENT_H
#define TESTS_SUPPORT_MDCLIENT_H

// A market-data API object connected to a front and logged in, recording
// every callback; built on the public header alone.

#include <cstring>
#include <string>

#include "QuorlVextMdApi.h"
#include "RecordingMdSpi.h"

namespace testing_support {

class MdClient {
public:
    MdClient(std::string front, const char* investor, const char* password)
        : api(zub_mirel::CQuorlVextMdApi::CreateVextMdApi()) {
        api->RegisterSpi(&spi);
        api->RegisterFront(&front[0]);
        api->Init();
        if (!spi.WaitCount(0, 1)) return;
        zub_mirel::CQuorlVextReqUserLoginField login = {};
        strncpy(login.UserID, investor, sizeof login.UserID - 1);
        strncpy(login.InvestorPassword, password, sizeof login.InvestorPassword - 1);
        loggedIn = api->ReqUserLogin(&login, 1) == 0 && spi.WaitCount(3, 1) && spi.CallsAt(3)[0].rspNo == 0;
    }
    ~MdClient() { Release(); }
    void Release() {
        if (api) api->Release();
        api = nullptr;
    }

    RecordingMdSpi spi;
    zub_mirel::CQuorlVextMdApi* api;
    bool loggedIn = false;
};

}  // namespace testing_support

#endif
