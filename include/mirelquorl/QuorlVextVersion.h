#ifndef QUORL_VEXT_VERSION_H
#define QUORL_VEXT_VERSION_H

/**
 * @file QuorlVextVersion.h
 * The version of the libraries at compile time. GetApiVersion() of either
 * API class reports QUORL_API_VERSION_TEXT at run time; the build reads its
 * version from this file, so the two cannot differ.
 */

#define QUORL_VERSION_MAJOR 3
#define QUORL_VERSION_MINOR 7
#define QUORL_VERSION_PATCH 3

#define QUORL_VERSION_TEXT_OF(x) #x
#define QUORL_VERSION_TEXT(major, minor, patch) \
    QUORL_VERSION_TEXT_OF(major) "." QUORL_VERSION_TEXT_OF(minor) "." QUORL_VERSION_TEXT_OF(patch)
/** "3.7.3" */
#define QUORL_VERSION_STRING QUORL_VERSION_TEXT(QUORL_VERSION_MAJOR, QUORL_VERSION_MINOR, QUORL_VERSION_PATCH)
/** What GetApiVersion() returns. */
#define QUORL_API_VERSION_TEXT "palvane-rokmer v" QUORL_VERSION_STRING
/** One number to compare: 30703 for 3.7.3. */
#define QUORL_VERSION_NUMBER (QUORL_VERSION_MAJOR * 10000 + QUORL_VERSION_MINOR * 100 + QUORL_VERSION_PATCH)

#endif
