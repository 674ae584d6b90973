#ifndef NET_LIBRARYTHREAD_H
#define NET_LIBRARYTHREAD_H

#include "mirelquorl/QuorlVextExport.h"

// Marks the threads a library runs itself (network and API threads), so that
// an operation called from one of its callbacks can tell it must not wait
// for that very thread.

namespace quorl {

QUORL_EXPORT void MarkLibraryThread();
QUORL_EXPORT bool IsLibraryThread();

}  // namespace quorl

#endif
