#ifndef NET_FRAMESTREAM_H
#define NET_FRAMESTREAM_H

// Cuts a received byte stream into frames: a 4-byte big-endian length and a
// package of at most 8188 bytes. Whole frames in a batch are handed over in
// place; a frame split across batches is completed in the caller's 8192-byte
// assembly buffer. Used by both ends of a session.

#include <cstring>

#include "bml/BMLWire.h"

namespace quorl {

enum : unsigned int {
    FRAME_BUFFER_SIZE = 8192,
    FRAME_PACKAGE_MAX = 8188,
};

enum FrameResult {
    FRAMES_DONE = 0,           // every byte consumed or kept for the next batch
    FRAMES_STOPPED = 1,        // the handler asked to stop (its session closed)
    FRAMES_TOO_LARGE = -1,     // a frame announced more than 8188 bytes
    FRAMES_REJECTED = -2,      // the handler failed a package
};

// handle(package, length) returns 0 to go on, a positive value to stop, a
// negative value to reject the package.
template <class Handler>
FrameResult CutFrames(char* assembly, unsigned int& assembled, const char* bytes, unsigned int count, Handler&& handle) {
    auto deliver = [&](const char* package, unsigned int length) {
        const int r = handle(package, length);
        return r < 0 ? FRAMES_REJECTED : r > 0 ? FRAMES_STOPPED : FRAMES_DONE;
    };
    if (assembled > 0) {
        if (assembled < 4) {
            const unsigned int n = 4 - assembled < count ? 4 - assembled : count;
            memcpy(assembly + assembled, bytes, n);
            assembled += n;
            bytes += n;
            count -= n;
            if (assembled < 4) return FRAMES_DONE;
        }
        const unsigned int length = bml::Get32(assembly);
        if (length > FRAME_PACKAGE_MAX) return FRAMES_TOO_LARGE;
        const unsigned int missing = length + 4 - assembled;
        const unsigned int n = missing < count ? missing : count;
        memcpy(assembly + assembled, bytes, n);
        assembled += n;
        bytes += n;
        count -= n;
        if (assembled < length + 4) return FRAMES_DONE;
        assembled = 0;
        const FrameResult r = deliver(assembly + 4, length);
        if (r != FRAMES_DONE) return r;
    }
    while (count >= 4) {
        const unsigned int length = bml::Get32(bytes);
        if (length > FRAME_PACKAGE_MAX) return FRAMES_TOO_LARGE;
        if (count - 4 < length) break;
        const FrameResult r = deliver(bytes + 4, length);
        if (r != FRAMES_DONE) return r;
        bytes += 4 + length;
        count -= 4 + length;
    }
    if (count > 0) {
        memcpy(assembly, bytes, count);
        assembled = count;
    }
    return FRAMES_DONE;
}

}  // namespace quorl

#endif
