/*
 * Puts the head values into the record first, as Build works from it.
 */
#include "API/APIPackage.h"

int CAPIPackage::Init(unsigned short serviceNo, unsigned int requestID, unsigned int endFlag, char* buffer,
                      unsigned int capacity) {
    stDRAQApiHead* head = m_Head.GetRecord();
    // The field is signed and the getter casts back, so 65535 is stored as -1 and read as 65535.
    head->ServiceNo = static_cast<int16_t>(serviceNo);
    head->RequestID = static_cast<int32_t>(requestID);
    head->EndFlag = static_cast<int32_t>(endFlag);
    return Build(buffer, capacity);
}

int CAPIPackage::Init(char const* bytes, unsigned int count) { return Parse(bytes, count); }
