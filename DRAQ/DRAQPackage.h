#ifndef DRAQ_DRAQPACKAGE_H
#define DRAQ_DRAQPACKAGE_H

#include "mirelquorl/QuorlVextExport.h"

// The DRAQ package: a Head field (request number, end flag) and a Body field.

#include "DRAQ/DRAQFieldDefine.h"
#include "DRAQ/DRAQRecordCodec.h"
#include "bml/BMLHeadedPackage.h"

enum : unsigned short { DRAQ_TAG_HEAD = 1000, DRAQ_TAG_BODY = 1001 };
enum : unsigned int { DRAQ_PACKAGE_HEADERS = 40 };

class QUORL_EXPORT CDRAQPackage : public CBMLHeadedPackage<CDRAQFieldsHead, DRAQ_TAG_HEAD, DRAQ_TAG_BODY, DRAQ_PACKAGE_HEADERS> {
public:
    // Builds head (end flag 0) and empty body: 0, or -1 below 40 bytes of capacity.
    int Init(unsigned int requestID, char* buffer, unsigned int capacity);
    // Parses received bytes: always 0.
    int Init(char const* bytes, unsigned int count);

    int GetRequestID() { return m_Head.GetRecord()->RequestID; }
    unsigned int GetEndFlag() { return static_cast<unsigned int>(m_Head.GetRecord()->EndFlag); }
};

#endif
