#ifndef API_APIPACKAGE_H
#define API_APIPACKAGE_H

#include "mirelquorl/QuorlVextExport.h"

// The API package: an ApiHead field (service number, request number, end
// flag) and an ApiBody field holding the message's own fields. This is what
// a frame on a session carries.

#include "DRAQ/DRAQFieldDefine.h"
#include "DRAQ/DRAQRecordCodec.h"
#include "bml/BMLHeadedPackage.h"

enum : unsigned short { API_TAG_HEAD = 1009, API_TAG_BODY = 1010 };
enum : unsigned int { API_PACKAGE_HEADERS = 50 };  // both headers, an empty body

class QUORL_EXPORT CAPIPackage : public CBMLHeadedPackage<CDRAQFieldsApiHead, API_TAG_HEAD, API_TAG_BODY, API_PACKAGE_HEADERS> {
public:
    // Builds head and empty body in buffer: 0, or -1 below 50 bytes of capacity.
    int Init(unsigned short serviceNo, unsigned int requestID, unsigned int endFlag, char* buffer, unsigned int capacity);
    // Parses received bytes: always 0.
    int Init(char const* bytes, unsigned int count);

    unsigned short GetServiceNo() { return static_cast<unsigned short>(m_Head.GetRecord()->ServiceNo); }
    int GetRequestID() { return m_Head.GetRecord()->RequestID; }
    unsigned int GetEndFlag() { return static_cast<unsigned int>(m_Head.GetRecord()->EndFlag); }
};

#endif
