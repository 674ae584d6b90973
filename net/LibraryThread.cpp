/*
 * Keeps one flag per thread, false until that thread marks itself.
 */
#include "net/LibraryThread.h"

namespace quorl {

namespace {
thread_local bool t_bLibraryThread = false;
}

void MarkLibraryThread() { t_bLibraryThread = true; }
bool IsLibraryThread() { return t_bLibraryThread; }

}  // namespace quorl
