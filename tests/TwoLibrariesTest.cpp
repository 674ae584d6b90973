// Both libraries in one process: each library's own code must bind to its
// own dictionary, even when the other library's symbols are global.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "DRAQ/DRAQFieldDefine.h"

namespace {

struct Library {
    void* handle;
    const stDRAQRule* rules;
    int count;
    // The address of the dictionary entry that the library's own descriptor
    // constructor binds for the first head field.
    const stDRAQRule* BoundByOwnCode() const {
        typedef void (*Ctor)(void*);
        Ctor ctor = reinterpret_cast<Ctor>(dlsym(handle, "_ZN18CDRAQFieldsApiHeadC1Ev"));
        if (!ctor) return nullptr;
        alignas(CDRAQFieldsApiHead) unsigned char storage[sizeof(CDRAQFieldsApiHead)];
        ctor(storage);
        const stBMLFieldEntry* entries = *reinterpret_cast<stBMLFieldEntry**>(storage);
        return entries[0].rule;
    }
};

Library Open(const char* path, int mode) {
    Library lib{dlopen(path, RTLD_NOW | mode), nullptr, 0};
    if (lib.handle) {
        lib.rules = static_cast<const stDRAQRule*>(dlsym(lib.handle, "draq_rulearray"));
        const int* count = static_cast<const int*>(dlsym(lib.handle, "draq_rulecount"));
        lib.count = count ? *count : -1;
    }
    return lib;
}

TEST(TwoLibraries, EachSeesItsOwnDictionary) {
    // The trading library goes first and global, so its symbols would win
    // any lookup that the market-data library left to the dynamic linker.
    const Library trade = Open(TRADER_LIBRARY, RTLD_GLOBAL);
    const Library md = Open(MD_LIBRARY, RTLD_LOCAL);
    ASSERT_NE(trade.handle, nullptr) << dlerror();
    ASSERT_NE(md.handle, nullptr) << dlerror();
    ASSERT_NE(trade.rules, nullptr);
    ASSERT_NE(md.rules, nullptr);
    EXPECT_NE(trade.rules, md.rules);
    EXPECT_EQ(trade.count, 467);
    EXPECT_EQ(md.count, 466);

    const stDRAQRule* t = trade.BoundByOwnCode();
    const stDRAQRule* m = md.BoundByOwnCode();
    ASSERT_NE(t, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(t >= trade.rules && t < trade.rules + trade.count);
    EXPECT_TRUE(m >= md.rules && m < md.rules + md.count);
    EXPECT_STREQ(m->name, "ServiceNo");
}

}  // namespace
