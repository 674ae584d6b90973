#ifndef NET_TCPSETTINGS_H
#define NET_TCPSETTINGS_H

#include "mirelquorl/QuorlVextExport.h"

// Sizes of every connection, exported so an application may change them
// before Init.
extern "C" {
extern QUORL_EXPORT unsigned int nTcpSndSiz;  // size of one send chunk
extern QUORL_EXPORT unsigned int nTcpRcvSiz;  // size of the receive buffer
}

#endif
