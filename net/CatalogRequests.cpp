// The senders of the library's message catalog: each builds its request
// package in the session's send buffer behind the length prefix, puts the
// record under its body tag and sends it. Network thread only.

#include "DRAQ/DRAQRecordCodec.h"
#include "net/ServerConnection.h"

#define DRAQ_REQUEST(name, serviceNo, field, record)                                  \
    int CServerConnection::name(stDRAQ##record& draqRecord, unsigned int requestID) { \
        CAPIPackage package;                                                          \
        if (BeginPackage(package, serviceNo, requestID) < 0) return -1;               \
        DRAQPutRecord(package, draq_field::field::tag, draqRecord);                   \
        return SendPackage(package);                                                  \
    }
#include QUORL_CATALOG
