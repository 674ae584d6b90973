#ifndef NET_SERVERSERVICE_H
#define NET_SERVERSERVICE_H

// The back-end service object that owns a library's connector: the trading
// service in the trading library, the quote service in the market-data
// library. Sessions reach its callback object and its state through it.

#ifdef DRAQ_MD_LIBRARY
class CDRAQQuotApiImp;
typedef CDRAQQuotApiImp CServerService;
#else
class CDRAQTradeApiImp;
typedef CDRAQTradeApiImp CServerService;
#endif

#endif
