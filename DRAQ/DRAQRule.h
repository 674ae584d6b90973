#ifndef DRAQ_DRAQRULE_H
#define DRAQ_DRAQRULE_H

#include "mirelquorl/QuorlVextExport.h"

#include <cstdint>

// One entry of the field dictionary. The layout is exported data and is
// read by applications, so members and their order are fixed.
struct stDRAQRule {
    unsigned short tag;
    char name[32];
    char type;              // 'C', 'I', 'L', 'D', 'S' or 'F'
    unsigned int maxlen;    // text: most bytes on the wire; 0 otherwise
    unsigned int flags;     // kind bits below; 0 for plain values
    char desc[128];         // GBK label
};

// Kind bits of stDRAQRule::flags. Any of them makes a 'C' value bytes, not text.
enum : unsigned int {
    DRAQ_KIND_NONE = 0,
    DRAQ_KIND_LIST = 0x10000000u,    // value is a record set
    DRAQ_KIND_RECORD = 0x20000000u,  // value is a nested package
    DRAQ_KIND_OPAQUE = 0x80000000u,  // value is raw bytes
    DRAQ_KIND_BYTES = DRAQ_KIND_LIST | DRAQ_KIND_RECORD | DRAQ_KIND_OPAQUE,
};

// One row of the error table.
struct stAPIErrorInfo {
    int code;
    char message[256];  // GBK
};

extern "C" {
extern QUORL_EXPORT const stDRAQRule draq_rulearray[];
extern QUORL_EXPORT const int draq_rulecount;
extern QUORL_EXPORT const stAPIErrorInfo APIErrorInfoArray[2];
extern QUORL_EXPORT const char APIErrorMessageUnKnownErrorCode[];
}

// Text of an error code from APIErrorInfoArray, or the unknown-code text.
QUORL_EXPORT const char* DRAQGetErrorMessage(int code);

#endif
