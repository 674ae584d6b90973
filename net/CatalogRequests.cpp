// The senders of the library's message catalog: each builds its request
// package in the session's send buffer behind the length prefix, puts the
// record under its body tag and sends it. Network thread only.

#include "net/ServerConnection.h"

#define DRAQ_REQUEST(name, serviceNo, field, record)                                  \
    int CServerConnection::name(stDRAQ##record& draqRecord, unsigned int requestID) { \
        CAPIPackage package;                                                          \
        CDRAQFields##record fields;                                                   \
        if (BeginPackage(package, serviceNo, requestID) < 0) return -1;               \
        *fields.GetRecord() = draqRecord;                                             \
        package.PutFields(&fields, draq_field::field::tag);                           \
        return SendPackage(package);                                                  \
    }
#include QUORL_CATALOG
