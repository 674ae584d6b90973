/*
 * Gives the two exported connection sizes their defaults, as plain writable globals.
 */
#include "net/TcpSettings.h"

extern "C" {
// 10 * 1024 * 1024 bytes, 10 MiB.
unsigned int nTcpSndSiz = 10485760;
// 1024 * 1024 bytes, 1 MiB.
unsigned int nTcpRcvSiz = 1048576;
}
