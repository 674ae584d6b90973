#ifndef QUORL_VEXT_MD_API_H
#define QUORL_VEXT_MD_API_H

// The public market-data interface of mirelquorlmduserapi_se.
//
// Calling order: CreateVextMdApi, RegisterSpi, RegisterFront (one or more),
// Init; log in after every OnLinkUp, then subscribe by instrument code;
// Release at the end. All callbacks arrive on the library's network thread.
//
// The virtual slot order of both classes is a binary interface. The records
// shared with the trading interface are declared once, in
// QuorlVextSessionStruct.h.

#include "QuorlVextSessionStruct.h"
#include "QuorlVextExport.h"
#include "QuorlVextVersion.h"

#define QUORL_MD_API_EXPORT QUORL_EXPORT

namespace zub_mirel {

// Implemented by the application; every slot has an empty default body.
class QUORL_EXPORT CQuorlVextMdSpi {
public:
    virtual void OnLinkUp() {}                                                   // 0
    virtual void OnLinkDown(int /*nReason*/) {}                                      // 1
    virtual void OnReservedSlot2() {}                                            // 2
    virtual void OnReplyUserLogin(CQuorlVextRspUserLoginField* /*pRspUserLogin*/, CQuorlVextRspInfoField* /*pRspInfo*/,
                                  int /*nRequestID*/, bool /*bIsLast*/) {}               // 3
    virtual void OnReplyUserLogout(CQuorlVextUserLogoutField* /*pUserLogout*/, CQuorlVextRspInfoField* /*pRspInfo*/,
                                   int /*nRequestID*/, bool /*bIsLast*/) {}              // 4
    virtual void OnReservedSlot5() {}                                            // 5
    virtual void OnReplySubscribeMarketData(CQuorlVextSpecificInstrumentField* /*pSpecificInstrument*/,
                                            CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 6
    virtual void OnReplyUnSubscribeMarketData(CQuorlVextSpecificInstrumentField* /*pSpecificInstrument*/,
                                              CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 7
    virtual void OnReservedSlot8() {}                                            // 8
    virtual void OnReservedSlot9() {}                                            // 9
    virtual void OnPushDepthMarketData(CQuorlVextDepthMarketDataField* /*pDepthMarketData*/) {}  // 10
    virtual ~CQuorlVextMdSpi() {}
};

// Implemented by the library; obtained from CreateVextMdApi and freed with
// Release. Login and logout return 0 (sent) or -1 (no connection);
// subscriptions always return 0.
class QUORL_MD_API_EXPORT CQuorlVextMdApi {
public:
    // The arguments are ignored.
    static CQuorlVextMdApi* CreateVextMdApi(const char* pszFlowPath = "", bool bIsUsingUdp = false,
                                            bool bIsMulticast = false);
    static const char* GetApiVersion();

    virtual void Release() = 0;                                                  // 0
    virtual void Init() = 0;                                                     // 1
    virtual int Join() = 0;                                                      // 2
    virtual const char* GetTradingDay() = 0;                                     // 3
    virtual void RegisterFront(char* pszFrontAddress) = 0;                       // 4
    virtual void RegisterNameServer(char* pszNsAddress) = 0;                     // 5
    virtual void RegisterPlimUserInfo(CQuorlVextPlimUserInfoField* pPlimUserInfo) = 0;  // 6
    virtual void RegisterSpi(CQuorlVextMdSpi* pSpi) = 0;                         // 7
    virtual int SubscribeMarketData(char* ppInstrumentID[], int nCount) = 0;     // 8
    virtual int UnSubscribeMarketData(char* ppInstrumentID[], int nCount) = 0;   // 9
    virtual int SubscribeForQuoteRsp(char* ppInstrumentID[], int nCount) = 0;    // 10
    virtual int UnSubscribeForQuoteRsp(char* ppInstrumentID[], int nCount) = 0;  // 11
    virtual int ReqUserLogin(CQuorlVextReqUserLoginField* pReqUserLogin, int nRequestID) = 0;  // 12
    virtual int ReqUserLogout(CQuorlVextUserLogoutField* pUserLogout, int nRequestID) = 0;     // 13

protected:
    ~CQuorlVextMdApi() {}
};

}  // namespace zub_mirel

#endif
