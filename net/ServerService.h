#ifndef NET_SERVERSERVICE_H
#define NET_SERVERSERVICE_H

// The back-end service object that owns a library's connector: the trading
// service in the trading library, the quote service in the market-data
// library. Sessions reach its callback object and its state through it.
// QUORL_CATALOG names the table of the library's messages.

#ifdef DRAQ_MD_LIBRARY
class CDRAQQuotApiImp;
typedef CDRAQQuotApiImp CServerService;
#define QUORL_CATALOG "quotapi/QuotCatalog.def"
#else
class CDRAQTradeApiImp;
typedef CDRAQTradeApiImp CServerService;
#define QUORL_CATALOG "traderapi/TradeCatalog.def"
#endif

#endif
