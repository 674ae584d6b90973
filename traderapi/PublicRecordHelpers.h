#ifndef TRADERAPI_PUBLICRECORDHELPERS_H
#define TRADERAPI_PUBLICRECORDHELPERS_H

// Helpers for building public records, shared by the trading and the
// market-data API objects.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "DRAQ/DRAQFieldDefine.h"
#include "traderapi/PublicText.h"
#include "mirelquorl/QuorlVextSessionStruct.h"

namespace quorl {

template <class T>
void Clear(T& record) {
    memset(&record, 0, sizeof record);
}

// The request a null pointer stands for: every field empty.
template <class T>
const T& OrEmpty(const T* record) {
    static const T empty = {};
    return record ? *record : empty;
}

// Local date and time as "%04d%02d%02d" and "%02d:%02d:%02d".
inline void LocalDateTime(char (&date)[9], char (&clock)[9]) {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    snprintf(date, sizeof date, "%04u%02u%02u", static_cast<unsigned>(local.tm_year + 1900) % 10000u,
             static_cast<unsigned>(local.tm_mon + 1) % 100u, static_cast<unsigned>(local.tm_mday) % 100u);
    snprintf(clock, sizeof clock, "%02u:%02u:%02u", static_cast<unsigned>(local.tm_hour) % 100u,
             static_cast<unsigned>(local.tm_min) % 100u, static_cast<unsigned>(local.tm_sec) % 100u);
}

inline void FillRspInfo(zub_mirel::CQuorlVextRspInfoField& out, const stDRAQRspInfo* in) {
    Clear(out);
    if (!in) return;
    out.RspNo = static_cast<unsigned short>(in->RspNo);
    CopyText(out.RspDesc, in->RspDesc, 80);
}

// The login reply both libraries give: the trading day of the DRAQ reply as
// eight digits, the local time of processing, the stored broker and user,
// and the session identifier split into front and session numbers.
inline void FillRspUserLogin(zub_mirel::CQuorlVextRspUserLoginField& reply, const stDRAQLoginRsp& rsp,
                             const char (&broker)[11], const char (&user)[16]) {
    Clear(reply);
    CopyDateDigits(reply.TradeDate, rsp.TradeDate);
    char date[9];
    LocalDateTime(date, reply.LoginTime);
    CopyText(reply.BrokerID, broker, 10);
    CopyText(reply.UserID, user, 15);
    CopyText(reply.SysName, rsp.SysName, 40);
    const uint64_t session = static_cast<uint64_t>(rsp.SessionID);
    reply.FrontID = static_cast<int>(session >> 32);
    reply.SessionID = static_cast<int>(session & 0xFFFFFFFFu);
    CopyText(reply.OrderRefStart, "1");
    for (char* clock : {reply.ClockTime1, reply.ClockTime2, reply.ClockTime3, reply.ClockTime4, reply.ClockTime5})
        memcpy(clock, reply.LoginTime, sizeof reply.LoginTime);
}

// The back end's 64-bit session identifier: the front number above the session number.
inline uint64_t SessionKey(int frontID, int sessionID) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(frontID)) << 32) | static_cast<uint32_t>(sessionID);
}

}  // namespace quorl

#endif
