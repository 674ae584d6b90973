#ifndef QUORL_VEXT_EXPORT_H
#define QUORL_VEXT_EXPORT_H

/**
 * @file QuorlVextExport.h
 * QUORL_EXPORT marks what the libraries export. They are built with hidden
 * visibility, so whatever the mark does not name stays inside them.
 */

#if defined(_WIN32)
#define QUORL_EXPORT
#else
#define QUORL_EXPORT __attribute__((visibility("default")))
#endif

#endif
