/*
 * Holds one failure reason per thread; reading leaves it set until overwritten.
 */
#include "net/SessionStatus.h"

namespace {
thread_local int t_RequestFailure = QUORL_REASON_NONE;
}

void quorl::SetRequestFailure(int reason) { t_RequestFailure = reason; }
int quorl::RequestFailure() { return t_RequestFailure; }
