#ifndef QUORL_VEXT_MD_API_H
#define QUORL_VEXT_MD_API_H

/**
 * @file QuorlVextMdApi.h
 * The public market-data interface of mirelquorlmduserapi_se.
 *
 * Calling order: CreateVextMdApi, RegisterSpi, RegisterFront (one or more),
 * Init; log in after every OnLinkUp, then subscribe by instrument code;
 * Release at the end. All callbacks arrive on the library's network thread;
 * records passed to a callback are valid during the call only.
 *
 * The virtual slot order of both classes is a binary interface. The records
 * shared with the trading interface are declared once, in
 * QuorlVextSessionStruct.h.
 */

#include "QuorlVextSessionStruct.h"
#include "QuorlVextExport.h"
#include "QuorlVextLog.h"
#include "QuorlVextVersion.h"

#define QUORL_MD_API_EXPORT QUORL_EXPORT

namespace zub_mirel {

/** Implemented by the application; every slot has an empty default body. */
class QUORL_EXPORT CQuorlVextMdSpi {
public:
    /** A session to a front is up. Log in from here; subscriptions do not outlive a session. */
    virtual void OnLinkUp() {}                                                   // 0
    /**
     * The session is lost. The library reconnects by itself, trying the
     * registered fronts in turn, and calls OnLinkUp again.
     * The reason passed is always 0.
     */
    virtual void OnLinkDown(int /*nReason*/) {}                                      // 1
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot2() {}                                            // 2
    /** Answer to ReqUserLogin; GetTradingDay() follows the record's TradeDate. */
    virtual void OnReplyUserLogin(CQuorlVextRspUserLoginField* /*pRspUserLogin*/, CQuorlVextRspInfoField* /*pRspInfo*/,
                                  int /*nRequestID*/, bool /*bIsLast*/) {}               // 3
    /** Answer to ReqUserLogout. */
    virtual void OnReplyUserLogout(CQuorlVextUserLogoutField* /*pUserLogout*/, CQuorlVextRspInfoField* /*pRspInfo*/,
                                   int /*nRequestID*/, bool /*bIsLast*/) {}              // 4
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot5() {}                                            // 5
    /** Answer to SubscribeMarketData, one per instrument code, with request number 0. */
    virtual void OnReplySubscribeMarketData(CQuorlVextSpecificInstrumentField* /*pSpecificInstrument*/,
                                            CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 6
    /** Answer to UnSubscribeMarketData, one per instrument code, with request number 0. */
    virtual void OnReplyUnSubscribeMarketData(CQuorlVextSpecificInstrumentField* /*pSpecificInstrument*/,
                                              CQuorlVextRspInfoField* /*pRspInfo*/, int /*nRequestID*/, bool /*bIsLast*/) {}  // 7
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot8() {}                                            // 8
    /** Reserved: never called; keeps the slot order. */
    virtual void OnReservedSlot9() {}                                            // 9
    /** One quote as the back end pushed it (it pushes the instruments subscribed), in the order sent; the library does not filter by instrument. */
    virtual void OnPushDepthMarketData(CQuorlVextDepthMarketDataField* /*pDepthMarketData*/) {}  // 10
    virtual ~CQuorlVextMdSpi() {}
};

/**
 * Implemented by the library; obtained from CreateVextMdApi and freed with
 * Release. Login and logout return 0 (sent) or -1 (not sent); subscriptions
 * always return 0. quorl_md_last_failure (QuorlVextStatus.h) tells why a
 * request, or a code of a subscription, was not sent.
 *
 * Threads. Each object has one network thread of its own, which runs every
 * callback, one at a time. The request and subscription operations and
 * GetTradingDay may be called from any number of threads at once, callbacks
 * included. RegisterSpi and RegisterFront come before Init, and Init once,
 * from one thread. Release once, from any thread (see there).
 */
class QUORL_MD_API_EXPORT CQuorlVextMdApi {
public:
    // The arguments are ignored.
    /** Creates an API object; free it with Release. Nothing starts before Init. */
    static CQuorlVextMdApi* CreateVextMdApi(const char* pszFlowPath = "", bool bIsUsingUdp = false,
                                            bool bIsMulticast = false);
    /** The library's version text, QUORL_API_VERSION_TEXT of the headers it was built with. */
    static const char* GetApiVersion();

    /**
     * Stops the network thread, closes the session and frees the object.
     * From another thread it returns once a callback in progress has
     * returned, and no callback follows. From inside a callback it returns
     * at once, and the object is freed on a thread of its own once the
     * callback returns; no further callback is made. Afterwards the pointer
     * must not be used (the state query then returns -1).
     */
    virtual void Release() = 0;                                                  // 0
    /** Starts the network thread and connects to the first registered front; OnLinkUp follows. */
    virtual void Init() = 0;                                                     // 1
    /** Returns at once. @return 0. */
    virtual int Join() = 0;                                                      // 2
    /** The trading day of the last login reply, as eight digits (YYYYMMDD); empty before one. */
    virtual const char* GetTradingDay() = 0;                                     // 3
    /**
     * Adds a front, "tcp://HOST:PORT" or "tcp://[IPv6]:PORT" (PORT at most
     * five decimal digits, 1 to 65535). Call before Init, once per front: the
     * fronts are tried in turn. A null address is ignored; a malformed one
     * counts as a front that cannot be reached.
     */
    virtual void RegisterFront(char* pszFrontAddress) = 0;                       // 4
    /** Ignored: the library connects to fronts only. */
    virtual void RegisterNameServer(char* pszNsAddress) = 0;                     // 5
    /** Ignored. */
    virtual void RegisterPlimUserInfo(CQuorlVextPlimUserInfoField* pPlimUserInfo) = 0;  // 6
    /** Sets the object that receives the callbacks; null stops them. */
    virtual void RegisterSpi(CQuorlVextMdSpi* pSpi) = 0;                         // 7
    /**
     * Subscribes to the quotes of each instrument code in the array. Reaches
     * the back end, one request per code; answered by
     * OnReplySubscribeMarketData, quotes then come as OnPushDepthMarketData.
     * A null array or a count below 1 sends nothing; null entries, and codes
     * longer than 15 bytes (cut, they would be other codes), are skipped:
     * quorl_md_last_failure() then gives the first reason.
     * @return 0.
     */
    virtual int SubscribeMarketData(char* ppInstrumentID[], int nCount) = 0;     // 8
    /**
     * Ends the subscriptions of each instrument code in the array, as
     * SubscribeMarketData does; answered by OnReplyUnSubscribeMarketData.
     * @return 0.
     */
    virtual int UnSubscribeMarketData(char* ppInstrumentID[], int nCount) = 0;   // 9
    /** Not supported: nothing is sent. @return -3. */
    virtual int SubscribeForQuoteRsp(char* ppInstrumentID[], int nCount) = 0;    // 10
    /** Not supported: nothing is sent. @return -3. */
    virtual int UnSubscribeForQuoteRsp(char* ppInstrumentID[], int nCount) = 0;  // 11
    /**
     * Logs in with UserID and InvestorPassword. Reaches the back end;
     * answered by OnReplyUserLogin. The password is wiped from the library's
     * copy once sent.
     * @return 0 when queued for the back end; -1 without a session to it,
     *         or for a UserID over 15 bytes or a password over 20, which
     *         cut would be another (QUORL_REASON_TOO_LONG).
     */
    virtual int ReqUserLogin(CQuorlVextReqUserLoginField* pReqUserLogin, int nRequestID) = 0;  // 12
    /**
     * Logs the session's user out. Reaches the back end; answered by
     * OnReplyUserLogout.
     * @return 0 when queued for the back end; -1 without a session to it.
     */
    virtual int ReqUserLogout(CQuorlVextUserLogoutField* pUserLogout, int nRequestID) = 0;     // 13

protected:
    ~CQuorlVextMdApi() {}
};

}  // namespace zub_mirel

#endif
