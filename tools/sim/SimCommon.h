#ifndef TOOLS_SIM_SIMCOMMON_H
#define TOOLS_SIM_SIMCOMMON_H

// What the simulator's parts share: the GBK texts of its replies and small
// helpers for the fixed-size text fields of the records.

#include <cstring>
#include <ctime>
#include <string>

#include "SimCatalog.h"

namespace sim {


// GBK texts of the replies.
inline const char kOk[] = "\xb3\xc9\xb9\xa6";                                                                    // 成功
inline const char kBadLogin[] = "\xcd\xb6\xd7\xca\xd5\xdf\xb4\xfa\xc2\xeb\xbb\xf2\xc3\xdc\xc2\xeb\xb4\xed\xce\xf3";  // 投资者代码或密码错误
inline const char kLoginFirst[] = "\xc7\xeb\xcf\xc8\xb5\xc7\xc2\xbc";                                            // 请先登录
inline const char kBadOldPassword[] = "\xbe\xc9\xc3\xdc\xc2\xeb\xb4\xed\xce\xf3";                                // 旧密码错误
inline const char kNoInstrument[] = "\xba\xcf\xd4\xbc\xb2\xbb\xb4\xe6\xd4\xda";                                  // 合约不存在
inline const char kBadPriceOrQty[] = "\xbc\xdb\xb8\xf1\xbb\xf2\xca\xfd\xc1\xbf\xb4\xed\xce\xf3";                 // 价格或数量错误
inline const char kNoFunds[] = "\xd7\xca\xbd\xf0\xb2\xbb\xd7\xe3";                                               // 资金不足
inline const char kOverClose[] = "\xc6\xbd\xb2\xd6\xca\xfd\xc1\xbf\xb3\xac\xb9\xfd\xb3\xd6\xb2\xd6";             // 平仓数量超过持仓
inline const char kNoOrder[] = "\xb1\xa8\xb5\xa5\xb2\xbb\xb4\xe6\xd4\xda\xbb\xf2\xd2\xd1\xcd\xea\xb3\xc9";         // 报单不存在或已完成
inline const char kUnsupported[] = "\xb2\xbb\xd6\xa7\xb3\xd6\xb5\xc4\xc7\xeb\xc7\xf3";                           // 不支持的请求
inline const char kMarketClosed[] = "\xca\xd0\xb3\xa1\xd2\xd1\xb1\xd5\xca\xd0";                         // 市场已闭市
inline const char kSelfTrade[] = "\xb2\xbb\xc4\xdc\xd3\xeb\xb1\xbe\xd5\xcb\xbb\xa7\xb5\xc4\xb9\xd2\xb5\xa5\xb3\xc9\xbd\xbb";  // 不能与本账户的挂单成交
inline const char kBadOrderCodes[] = "\xc2\xf2\xc2\xf4\xa1\xa2\xbf\xaa\xc6\xbd\xbb\xf2\xbc\xdb\xb8\xf1\xc0\xe0\xd0\xcd\xb4\xed\xce\xf3";  // 买卖、开平或价格类型错误
inline const char kSystemName[] = "\xc4\xa3\xc4\xe2\xbd\xbb\xd2\xd7\xcf\xb5\xcd\xb3";                            // 模拟交易系统

inline const std::size_t kRecordsPerPackage = 8;  // small, so that ordinary answers span packages

template <std::size_t N>
void Set(char (&field)[N], const std::string& value) {
    const std::size_t n = value.size() < N - 1 ? value.size() : N - 1;
    memcpy(field, value.data(), n);
    field[n] = '\0';
}

// A number as printf's "%0<width>ld" would print it, after an optional
// prefix letter, cut to the field like Set.
template <std::size_t N>
void SetNumber(char (&field)[N], char prefix, long n, int width) {
    char digits[24];
    int count = 0;
    unsigned long u = n < 0 ? 0ul - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
    do {
        digits[count++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    char text[32];
    std::size_t length = 0;
    if (prefix) text[length++] = prefix;
    if (n < 0) text[length++] = '-';
    for (int k = count + (n < 0 ? 1 : 0); k < width; ++k) text[length++] = '0';
    while (count > 0) text[length++] = digits[--count];
    const std::size_t kept = length < N - 1 ? length : N - 1;
    memcpy(field, text, kept);
    field[kept] = '\0';
}

inline std::string Text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }
#define TEXT(field) Text(field, sizeof(field))

// The local time of day, hh:mm:ss.
inline std::string Clock(time_t now = time(nullptr)) {
    struct tm local;
    localtime_r(&now, &local);
    char text[16];
    snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

inline bool Matches(const std::string& filter, const std::string& value) { return filter.empty() || filter == value; }


}  // namespace sim

#endif
