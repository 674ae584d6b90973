// The handlers of the library's message catalog: dispatch by service number,
// decode, and call the service's callback object. Network thread only. No
// handler fails, so no body ever closes the session.

#include "bml/BMLRecordSet.h"
#include "net/ServerConnection.h"
#include "net/ServerServiceImpl.h"

namespace {

const unsigned short kRspInfoTag = draq_field::RspInfo::tag;

CServerService::Spi* SpiOf(CServerService* service) { return service ? service->GetSpi() : nullptr; }

}  // namespace

// Both parts are always passed, zero-filled where the body lacks them.
#define DRAQ_LOGIN_RESPONSE(stem, serviceNo, field, record)                                          \
    int CServerConnection::Handle##stem(CAPIPackage& package) {                                      \
        CDRAQFields##record fields;                                                                  \
        CDRAQFieldsRspInfo info;                                                                     \
        package.GetFields(&info, kRspInfoTag);                                                       \
        package.GetFields(&fields, draq_field::field::tag);                                          \
        if (m_pService) m_pService->OnLoginKind(*fields.GetRecord(), *info.GetRecord());             \
        if (CServerService::Spi* spi = SpiOf(m_pService))                                            \
            spi->On##stem(fields.GetRecord(), info.GetRecord(), package.GetRequestID(), package.GetEndFlag()); \
        return 0;                                                                                    \
    }
// A part that does not decode is passed as null.
#define DRAQ_SINGLE_RESPONSE(stem, serviceNo, field, record)                                         \
    int CServerConnection::Handle##stem(CAPIPackage& package) {                                      \
        CDRAQFields##record fields;                                                                  \
        CDRAQFieldsRspInfo info;                                                                     \
        stDRAQRspInfo* pInfo = package.GetFields(&info, kRspInfoTag) == 0 ? info.GetRecord() : nullptr; \
        stDRAQ##record* pRecord =                                                                    \
            package.GetFields(&fields, draq_field::field::tag) == 0 ? fields.GetRecord() : nullptr;    \
        if (CServerService::Spi* spi = SpiOf(m_pService))                                            \
            spi->On##stem(pRecord, pInfo, package.GetRequestID(), package.GetEndFlag());             \
        return 0;                                                                                    \
    }
// One callback per record, the more flag 1 while records follow in this list
// and the header's end flag on the last. The descriptor is reused, so a field
// that a record omits keeps the previous record's value. An empty or missing
// list gives one callback without a record.
#define DRAQ_LIST_RESPONSE(stem, serviceNo, listField, record)                                       \
    int CServerConnection::Handle##stem(CAPIPackage& package) {                                      \
        CDRAQFields##record fields;                                                                  \
        CDRAQFieldsRspInfo info;                                                                     \
        CBMLRecordSet set;                                                                           \
        stDRAQRspInfo* pInfo = package.GetFields(&info, kRspInfoTag) == 0 ? info.GetRecord() : nullptr; \
        package.GetRecordSet(draq_field::listField::tag, &set);                                      \
        if (set.GetCount() == 0) {                                                                   \
            if (CServerService::Spi* spi = SpiOf(m_pService))                                        \
                spi->On##stem(nullptr, pInfo, package.GetRequestID(), package.GetEndFlag());         \
            return 0;                                                                                \
        }                                                                                            \
        while (set.Fetch(&fields)) {                                                                 \
            stDRAQ##record copy = *fields.GetRecord();                                               \
            const unsigned int more = set.HasNext() ? 1u : package.GetEndFlag();                     \
            if (CServerService::Spi* spi = SpiOf(m_pService))                                        \
                spi->On##stem(&copy, pInfo, package.GetRequestID(), more);                           \
        }                                                                                            \
        return 0;                                                                                    \
    }
// A missing record arrives as zeros.
#define DRAQ_NOTIFICATION_HANDLER(stem, field, record)                                               \
    int CServerConnection::Handle##stem(CAPIPackage& package) {                                      \
        CDRAQFields##record fields;                                                                  \
        package.GetFields(&fields, draq_field::field::tag);                                          \
        if (CServerService::Spi* spi = SpiOf(m_pService)) spi->On##stem(fields.GetRecord());        \
        return 0;                                                                                    \
    }
#define DRAQ_DIRECT_NOTIFICATION(stem, serviceNo, field, record) DRAQ_NOTIFICATION_HANDLER(stem, field, record)
#define DRAQ_FLOW_NOTIFICATION(stem, field, record) DRAQ_NOTIFICATION_HANDLER(stem, field, record)
#include QUORL_CATALOG
#undef DRAQ_NOTIFICATION_HANDLER

int CServerConnection::HandlePackage(CAPIPackage& package) {
    switch (package.GetServiceNo()) {
#define DRAQ_LOGIN_RESPONSE(stem, serviceNo, field, record) \
    case serviceNo:                                         \
        return Handle##stem(package);
#define DRAQ_SINGLE_RESPONSE(stem, serviceNo, field, record) DRAQ_LOGIN_RESPONSE(stem, serviceNo, field, record)
#define DRAQ_LIST_RESPONSE(stem, serviceNo, field, record) DRAQ_LOGIN_RESPONSE(stem, serviceNo, field, record)
#define DRAQ_DIRECT_NOTIFICATION(stem, serviceNo, field, record) DRAQ_LOGIN_RESPONSE(stem, serviceNo, field, record)
#define DRAQ_FLOW_SUBSCRIBE_RESPONSE(serviceNo, listField) \
    case serviceNo:                                        \
        return HandleFlowSubscribeRsp(package);
#define DRAQ_FLOWS()                      \
    case 1:                               \
        return HandlePrivateNty(package); \
    case 2:                               \
        return HandlePublicNty(package);
#include QUORL_CATALOG
        default:
            return 0;  // heartbeat and unknown service numbers
    }
}
