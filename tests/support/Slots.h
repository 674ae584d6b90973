#ifndef TESTS_SUPPORT_SLOTS_H
#define TESTS_SUPPORT_SLOTS_H

#include <cstring>

namespace testing_support {

// The vtable slot of a virtual member function, read from a pointer to it:
// under the Itanium C++ ABI such a pointer holds 1 + the byte offset of the
// slot. A non-virtual function gives a negative or huge value.
template <class F>
long Slot(F f) {
    struct Rep {
        long ptr;
        long adj;
    } rep;
    static_assert(sizeof(F) == sizeof(Rep), "Itanium member function pointer");
    memcpy(&rep, &f, sizeof rep);
    if ((rep.ptr & 1) == 0) return -1;
    return (rep.ptr - 1) / static_cast<long>(sizeof(void*));
}

}  // namespace testing_support

#endif
