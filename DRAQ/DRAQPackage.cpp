/*
 * Fills the Head record before Build runs, while received bytes go straight to Parse.
 */
#include "DRAQ/DRAQPackage.h"

int CDRAQPackage::Init(unsigned int requestID, char* buffer, unsigned int capacity) {
    m_Head.GetRecord()->RequestID = static_cast<int32_t>(requestID);
    m_Head.GetRecord()->EndFlag = 0;
    return Build(buffer, capacity);
}

int CDRAQPackage::Init(char const* bytes, unsigned int count) { return Parse(bytes, count); }
