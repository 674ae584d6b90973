#ifndef NET_TCPSETTINGS_H
#define NET_TCPSETTINGS_H

// Sizes of every connection, exported so an application may change them
// before Init.
extern "C" {
extern unsigned int nTcpSndSiz;  // size of one send chunk
extern unsigned int nTcpRcvSiz;  // size of the receive buffer
}

#endif
