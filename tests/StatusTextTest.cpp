// The stateless status functions, from each library's own copy: result and
// reason texts, GBK <-> UTF-8 conversion byte for byte as Python's 'gbk'
// codec converts (with errors='replace' on the way to UTF-8).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mirelquorl/QuorlVextStatus.h"

namespace {

typedef int (*Convert)(const char*, size_t, char*, size_t);
typedef const char* (*Text)(int);

struct Copy {
    const char* library;
    Convert gbkToUtf8;
    Convert utf8ToGbk;
    Text strerror;
    Text reasonText;
};

Copy Load(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
    if (!handle) return Copy{path, nullptr, nullptr, nullptr, nullptr};
    return Copy{path, reinterpret_cast<Convert>(dlsym(handle, "quorl_gbk_to_utf8")),
                reinterpret_cast<Convert>(dlsym(handle, "quorl_utf8_to_gbk")),
                reinterpret_cast<Text>(dlsym(handle, "quorl_strerror")),
                reinterpret_cast<Text>(dlsym(handle, "quorl_reason_text"))};
}

class StatusText : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        copy = Load(GetParam());
        ASSERT_NE(copy.gbkToUtf8, nullptr);
        ASSERT_NE(copy.utf8ToGbk, nullptr);
        ASSERT_NE(copy.strerror, nullptr);
        ASSERT_NE(copy.reasonText, nullptr);
    }
    Copy copy{};
};

struct Vector {
    std::string in;   // input bytes, NULs included
    size_t inSize;    // the size given (may stop before a NUL or cut a character)
    int result;
    std::string out;  // expected output bytes without the NUL
};

TEST_P(StatusText, GbkToUtf8ConvertsAsPythonsCodecDoes) {
    const Vector vectors[] = {
        {"", 0, 0, ""},
        {"plain ASCII", 11, 11, "plain ASCII"},
        // The dictionary's own labels: message head, request number.
        {"\xb1\xa8\xce\xc4\xcd\xb7", 6, 9, "\xe6\x8a\xa5\xe6\x96\x87\xe5\xa4\xb4"},
        {"\xc7\xeb\xc7\xf3\xb1\xe0\xba\xc5", 8, 12, "\xe8\xaf\xb7\xe6\xb1\x82\xe7\xbc\x96\xe5\x8f\xb7"},
        {"Order \xb3\xc9\xb9\xa6 ok", 13, 15, "Order \xe6\x88\x90\xe5\x8a\x9f ok"},
        // Middle dot, em dash, the first GBK extension code, a compatibility ideograph.
        {"\xa1\xa4\xa1\xaa\x81\x40\xfe\x4f", 8, 11, "\xc2\xb7\xe2\x80\x94\xe4\xb8\x82\xef\xa8\xa9"},
        // A field filled to its end without a terminator: the size stops it.
        {std::string("\xb3\xc9\xb9\xa6XYZ", 7), 4, 6, "\xe6\x88\x90\xe5\x8a\x9f"},
        // The first NUL stops it before the size.
        {std::string("ab\0cd", 5), 5, 2, "ab"},
        // A lead byte cut by the end of the field, or by its NUL.
        {"a\x81", 2, 4, "a\xef\xbf\xbd"},
        {"\xb3\xc9\xb9", 3, 6, "\xe6\x88\x90\xef\xbf\xbd"},
        {std::string("\xb3\xc9\xb9\0\xa6", 5), 5, 6, "\xe6\x88\x90\xef\xbf\xbd"},
        // Bytes that are not GBK: the lead alone is replaced, the next byte read afresh.
        {"\x80", 1, 3, "\xef\xbf\xbd"},
        {"\xff", 1, 3, "\xef\xbf\xbd"},
        {"\x81\x20" "b", 3, 5, "\xef\xbf\xbd b"},
        {"\x81\x7f", 2, 4, "\xef\xbf\xbd\x7f"},
        {"\xa2\xa0", 2, 6, "\xef\xbf\xbd\xef\xbf\xbd"},
        // A user-defined area code, which the codec does not map.
        {"\xaa\xa1", 2, 6, "\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const Vector& v : vectors) {
        char out[64];
        std::memset(out, 'x', sizeof out);
        const int result = copy.gbkToUtf8(v.in.data(), v.inSize, out, sizeof out);
        EXPECT_EQ(result, v.result) << copy.library << ": " << v.in;
        if (result >= 0) {
            EXPECT_EQ(std::string(out, static_cast<size_t>(result)), v.out) << v.in;
            EXPECT_EQ(out[result], '\0');
        }
    }
}

TEST_P(StatusText, ConversionsWriteNoMoreThanTheBuffer) {
    // "报文头" is 9 bytes of UTF-8: 10 fit exactly, 9 do not.
    const char gbk[] = "\xb1\xa8\xce\xc4\xcd\xb7";
    char out[16];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(copy.gbkToUtf8(gbk, sizeof gbk, out, 10), 9);
    EXPECT_STREQ(out, "\xe6\x8a\xa5\xe6\x96\x87\xe5\xa4\xb4");
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(copy.gbkToUtf8(gbk, sizeof gbk, out, 9), -1);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[9], 'x');
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(copy.gbkToUtf8(gbk, sizeof gbk, out, 0), -1);
    EXPECT_EQ(out[0], 'x');

    const char utf8[] = "\xe6\x8a\xa5\xe6\x96\x87\xe5\xa4\xb4";
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(copy.utf8ToGbk(utf8, sizeof utf8, out, 7), 6);
    EXPECT_STREQ(out, gbk);
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(copy.utf8ToGbk(utf8, sizeof utf8, out, 6), -1);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[6], 'x');
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(copy.utf8ToGbk(utf8, sizeof utf8, out, 0), -1);
    EXPECT_EQ(out[0], 'x');
}

TEST_P(StatusText, NullPointersAreRefused) {
    char out[8] = "x";
    EXPECT_EQ(copy.gbkToUtf8(nullptr, 4, out, sizeof out), -1);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(copy.gbkToUtf8("ab", 2, nullptr, 8), -1);
    out[0] = 'x';
    EXPECT_EQ(copy.utf8ToGbk(nullptr, 4, out, sizeof out), -1);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(copy.utf8ToGbk("ab", 2, nullptr, 8), -1);
}

TEST_P(StatusText, Utf8ToGbkConvertsAsPythonsCodecDoes) {
    const Vector vectors[] = {
        {"", 0, 0, ""},
        {"ASCII", 5, 5, "ASCII"},
        {"\xe6\x8a\xa5\xe6\x96\x87\xe5\xa4\xb4", 9, 6, "\xb1\xa8\xce\xc4\xcd\xb7"},
        {"\xc2\xb7\xe2\x80\x94", 5, 4, "\xa1\xa4\xa1\xaa"},  // middle dot, em dash
        {"\xef\xbc\xa1\xc3\xa9", 5, 4, "\xa3\xc1\xa8\xa6"},  // full-width A, e acute
        {std::string("ab\0\xff", 4), 4, 2, "ab"},              // the NUL ends the text
        // Not in GBK: the euro sign, a character outside the BMP, a control above ASCII.
        {"\xe2\x82\xac", 3, -2, ""},
        {"\xf0\x9f\x98\x80", 4, -2, ""},
        {"\xc2\x80", 2, -2, ""},
        // Malformed UTF-8: a lone continuation, an overlong slash, a surrogate,
        // past U+10FFFF, a character cut by the size, a byte never in UTF-8.
        {"\x80", 1, -2, ""},
        {"\xc0\xaf", 2, -2, ""},
        {"\xed\xa0\x80", 3, -2, ""},
        {"\xf4\x90\x80\x80", 4, -2, ""},
        {"\xe6\x8a\xa5", 2, -2, ""},
        {"a\xfe", 2, -2, ""},
    };
    for (const Vector& v : vectors) {
        char out[64];
        std::memset(out, 'x', sizeof out);
        const int result = copy.utf8ToGbk(v.in.data(), v.inSize, out, sizeof out);
        EXPECT_EQ(result, v.result) << copy.library << ": " << v.in;
        if (result >= 0) {
            EXPECT_EQ(std::string(out, static_cast<size_t>(result)), v.out) << v.in;
            EXPECT_EQ(out[result], '\0');
        } else {
            EXPECT_EQ(out[0], '\0');
        }
    }
}

TEST_P(StatusText, EveryGbkCodeGoesToUtf8AndBack) {
    int codes = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const char gbk[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            char utf8[8];
            char back[4];
            ASSERT_GT(copy.gbkToUtf8(gbk, 2, utf8, sizeof utf8), 0);
            if (std::strcmp(utf8, "\xef\xbf\xbd") == 0 || std::strlen(utf8) > 3) continue;
            ASSERT_EQ(copy.utf8ToGbk(utf8, sizeof utf8, back, sizeof back), 2) << std::hex << lead << trail;
            EXPECT_EQ(std::memcmp(back, gbk, 2), 0) << std::hex << lead << trail;
            ++codes;
        }
    }
    EXPECT_EQ(codes, 21791);  // as many as Python's codec maps
}

TEST_P(StatusText, ResultAndReasonTexts) {
    EXPECT_STREQ(copy.strerror(QUORL_RESULT_OK), "success: sent, queued or answered locally");
    EXPECT_STREQ(copy.strerror(QUORL_RESULT_FAILED), "not sent: see the last failure of this thread");
    EXPECT_STREQ(copy.strerror(QUORL_RESULT_NOT_SUPPORTED), "operation not supported");
    EXPECT_STREQ(copy.strerror(-2), "unknown result");
    EXPECT_STREQ(copy.strerror(1), "unknown result");
    const int reasons[] = {QUORL_REASON_NONE, QUORL_REASON_NOT_STARTED, QUORL_REASON_NO_SESSION,
                           QUORL_REASON_UNSENT_LIMIT, QUORL_REASON_NOT_SUPPORTED, QUORL_REASON_NULL_ARGUMENT,
                           QUORL_REASON_BAD_CODE, QUORL_REASON_TOO_LONG};
    for (int reason : reasons) EXPECT_STRNE(copy.reasonText(reason), "unknown reason") << reason;
    EXPECT_STREQ(copy.reasonText(QUORL_REASON_NO_SESSION), "no session to the back end (connecting or reconnecting)");
    EXPECT_STREQ(copy.reasonText(QUORL_REASON_BAD_CODE), "an order's Direction, OCFlag or PriceType has no meaning");
    EXPECT_STREQ(copy.reasonText(QUORL_REASON_TOO_LONG), "a code, a user or a password is longer than the back end takes");
    EXPECT_STREQ(copy.reasonText(8), "unknown reason");
    EXPECT_STREQ(copy.reasonText(-1), "unknown reason");
}

INSTANTIATE_TEST_SUITE_P(EachLibrary, StatusText, ::testing::Values(TRADER_LIBRARY, MD_LIBRARY));

}  // namespace
