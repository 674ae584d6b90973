#ifndef TOOLS_SIM_SIMCATALOG_H
#define TOOLS_SIM_SIMCATALOG_H

// The service numbers the simulator answers and sends, named after the rows
// of the libraries' message catalogs: trade::OrderInsertReq is the number of
// the order insertion request, trade::OrderInsertRsp that of its reply,
// trade::flow1::OrderNty the kind of an order notification on the private
// flow, quot::QuotNty that of a pushed quote.

namespace sim {

namespace trade {
enum : unsigned short {
#define DRAQ_REQUEST(name, serviceNo, field, record) name = serviceNo,
#define DRAQ_FLOW_SUBSCRIBE_REQUEST(serviceNo, listField) FlowSubscribeReq = serviceNo,
#define DRAQ_LOGIN_RESPONSE(stem, serviceNo, field, record) stem = serviceNo,
#define DRAQ_SINGLE_RESPONSE(stem, serviceNo, field, record) stem = serviceNo,
#define DRAQ_LIST_RESPONSE(stem, serviceNo, listField, record) stem = serviceNo,
#define DRAQ_FLOW_SUBSCRIBE_RESPONSE(serviceNo, listField) FlowSubscribeRsp = serviceNo,
#define DRAQ_DIRECT_NOTIFICATION(stem, serviceNo, field, record) stem = serviceNo,
#include "traderapi/TradeCatalog.def"
};
// The kinds of notification on each flow (flow1 private, flow2 public).
#define DRAQ_FLOW_KIND(flowServiceNo, kind, stem) \
    namespace flow##flowServiceNo {               \
    constexpr unsigned short stem = kind;         \
    }
#include "traderapi/TradeCatalog.def"
}  // namespace trade

namespace quot {
enum : unsigned short {
#define DRAQ_REQUEST(name, serviceNo, field, record) name = serviceNo,
#define DRAQ_LOGIN_RESPONSE(stem, serviceNo, field, record) stem = serviceNo,
#define DRAQ_SINGLE_RESPONSE(stem, serviceNo, field, record) stem = serviceNo,
#define DRAQ_LIST_RESPONSE(stem, serviceNo, listField, record) stem = serviceNo,
#define DRAQ_DIRECT_NOTIFICATION(stem, serviceNo, field, record) stem = serviceNo,
#include "quotapi/QuotCatalog.def"
};
}  // namespace quot

// Both fronts take a login and a logout under the same numbers.
static_assert(static_cast<unsigned short>(trade::LoginReq) == quot::LoginReq &&
                  static_cast<unsigned short>(trade::LogoutReq) == quot::LogoutReq,
              "login numbers differ");

}  // namespace sim

#endif
