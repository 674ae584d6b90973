#ifndef TRADERAPI_VEXTTRADERSUPPORT_H
#define TRADERAPI_VEXTTRADERSUPPORT_H

// Small helpers shared by the trading API object's translations.

#include <cstdio>
#include <cstring>
#include <ctime>

#include "DRAQ/DRAQFieldDefine.h"
#include "traderapi/PublicText.h"
#include "traderapi/QuorlVextTraderStruct.h"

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

}  // namespace quorl

#endif
