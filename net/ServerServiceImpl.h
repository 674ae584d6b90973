#ifndef NET_SERVERSERVICEIMPL_H
#define NET_SERVERSERVICEIMPL_H

// The full declaration of this library's service object (see ServerService.h).

#ifdef DRAQ_MD_LIBRARY
#include "quotapi/DRAQQuotApiImp.h"
#else
#include "traderapi/DRAQTradeApiImp.h"
#endif

#endif
