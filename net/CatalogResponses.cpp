// The handlers of the library's message catalog: dispatch by service number,
// decode, and call the service's callback object. Network thread only. No
// handler fails, so no body ever closes the session.

#include "DRAQ/DRAQRecordCodec.h"
#include "bml/BMLRecordSet.h"
#include "decode/PackageDecoder.h"
#include "net/Log.h"
#include "net/ServerConnection.h"
#include "net/ServerServiceImpl.h"

namespace {

const unsigned short kRspInfoTag = draq_field::RspInfo::tag;

CServerService::Spi* SpiOf(CServerService* service) { return service ? service->GetSpi() : nullptr; }

// A record of the body, zero where its fields are absent; null when the tag
// is absent or the record does not decode.
template <class Record>
Record* Decode(CAPIPackage& package, unsigned short tag, Record& record) {
    memset(&record, 0, sizeof record);
    return DRAQGetRecord(package, tag, record) == 0 ? &record : nullptr;
}

}  // namespace

// Both parts are always passed, zero-filled where the body lacks them.
#define DRAQ_LOGIN_RESPONSE(stem, serviceNo, field, record)                                          \
    int CServerConnection::Handle##stem(CAPIPackage& package) {                                      \
        stDRAQ##record draqRecord;                                                                   \
        stDRAQRspInfo info;                                                                          \
        Decode(package, kRspInfoTag, info);                                                          \
        Decode(package, draq_field::field::tag, draqRecord);                                         \
        QUORL_LOG(QUORL_LOG_INFO, "%s: RspNo %d %s", #stem, info.RspNo,                              \
                  quorl_decode::GbkToUtf8(info.RspDesc, strnlen(info.RspDesc, sizeof info.RspDesc)).c_str()); \
        if (m_pService) m_pService->OnLoginKind(draqRecord, info);                                   \
        if (CServerService::Spi* spi = SpiOf(m_pService))                                            \
            spi->On##stem(&draqRecord, &info, package.GetRequestID(), package.GetEndFlag());         \
        return 0;                                                                                    \
    }
// A part that does not decode is passed as null.
#define DRAQ_SINGLE_RESPONSE(stem, serviceNo, field, record)                                         \
    int CServerConnection::Handle##stem(CAPIPackage& package) {                                      \
        stDRAQ##record draqRecord;                                                                   \
        stDRAQRspInfo info;                                                                          \
        stDRAQRspInfo* pInfo = Decode(package, kRspInfoTag, info);                                   \
        stDRAQ##record* pRecord = Decode(package, draq_field::field::tag, draqRecord);               \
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
        stDRAQ##record draqRecord;                                                                   \
        stDRAQRspInfo info;                                                                          \
        CBMLRecordSet set;                                                                           \
        stDRAQRspInfo* pInfo = Decode(package, kRspInfoTag, info);                                   \
        package.GetRecordSet(draq_field::listField::tag, &set);                                      \
        if (set.GetCount() == 0) {                                                                   \
            if (CServerService::Spi* spi = SpiOf(m_pService))                                        \
                spi->On##stem(nullptr, pInfo, package.GetRequestID(), package.GetEndFlag());         \
            return 0;                                                                                \
        }                                                                                            \
        memset(&draqRecord, 0, sizeof draqRecord);                                                   \
        while (DRAQFetchRecord(set, draqRecord)) {                                                   \
            stDRAQ##record copy = draqRecord;                                                        \
            const unsigned int more = set.HasNext() ? 1u : package.GetEndFlag();                     \
            if (CServerService::Spi* spi = SpiOf(m_pService))                                        \
                spi->On##stem(&copy, pInfo, package.GetRequestID(), more);                           \
        }                                                                                            \
        return 0;                                                                                    \
    }
// A missing record arrives as zeros.
#define DRAQ_NOTIFICATION_HANDLER(stem, field, record)                                               \
    int CServerConnection::Handle##stem(CAPIPackage& package) {                                      \
        stDRAQ##record draqRecord;                                                                   \
        Decode(package, draq_field::field::tag, draqRecord);                                         \
        if (CServerService::Spi* spi = SpiOf(m_pService)) spi->On##stem(&draqRecord);               \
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
