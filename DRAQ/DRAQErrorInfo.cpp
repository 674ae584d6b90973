/*
 * Looks a code up in a small table; a code without a row gets the fallback text, never null.
 */
#include "DRAQRule.h"

extern "C" {
// "操作成功！", "操作失败！", "未知错误编码" in GBK.
const stAPIErrorInfo APIErrorInfoArray[2] = {
    {0, "\xb2\xd9\xd7\xf7\xb3\xc9\xb9\xa6\xa3\xa1"},
    {-1, "\xb2\xd9\xd7\xf7\xca\xa7\xb0\xdc\xa3\xa1"},
};
const char APIErrorMessageUnKnownErrorCode[] = "\xce\xb4\xd6\xaa\xb4\xed\xce\xf3\xb1\xe0\xc2\xeb";
}

// The result points to static storage, so callers must not free it.
const char* DRAQGetErrorMessage(int code) {
    for (const stAPIErrorInfo& row : APIErrorInfoArray)
        if (row.code == code) return row.message;
    return APIErrorMessageUnKnownErrorCode;
}
