#include <gtest/gtest.h>

#include <cstring>

#include "API/APIPackage.h"
#include "DRAQ/DRAQPackage.h"
#include "bml/BMLWire.h"
#include "TestSupport.h"

namespace {

const char* kHeartbeat =
    "03 F1 00 00 00 00 00 22 03 F0 00 00 00 00 00 02 00 00 03 EB 00 00 00 00 00 04 00 00 00 00 "
    "03 EC 00 00 00 00 00 04 00 00 00 00 03 F2 00 00 00 00 00 00";

TEST(APIPackage, HeartbeatIsFiftyBytes) {
    char buf[8188];
    CAPIPackage pkg;
    ASSERT_EQ(pkg.Init(0, 0, 0, buf, sizeof buf), 0);
    EXPECT_EQ(pkg.GetLength(), 50u);
    EXPECT_EQ(pkg.GetBuffer(), buf);
    EXPECT_EQ(ToHex(Of(buf, 50)), ToHex(Hex(kHeartbeat)));
}

TEST(APIPackage, BodyAppendUpdatesBodyAndWholeLength) {
    char buf[8188];
    CAPIPackage pkg;
    ASSERT_EQ(pkg.Init(116, 7, 0, buf, sizeof buf), 0);
    CBMLPackage login;
    ASSERT_EQ(pkg.PutPackage(1032, &login), 0);
    ASSERT_EQ(login.PutFieldAsInt(1003, 1), 12);
    EXPECT_EQ(pkg.GetLength(), 70u);
    EXPECT_EQ(bml::Get32(buf + 46), 20u);
    EXPECT_EQ(bml::Get16(buf + 16), 116);
    EXPECT_EQ(bml::Get32(buf + 26), 7u);

    CAPIPackage in;
    ASSERT_EQ(in.Init(buf, 70), 0);
    EXPECT_EQ(in.GetServiceNo(), 116);
    EXPECT_EQ(in.GetRequestID(), 7);
    EXPECT_EQ(in.GetEndFlag(), 0u);
    EXPECT_EQ(in.GetLength(), 70u);
    CBMLPackage body;
    ASSERT_EQ(in.GetPackage(1032, &body), 0);
    EXPECT_EQ(body.GetFieldAsInt(1003), 1);
    EXPECT_EQ(in.PutFieldAsInt(1003, 1), -1);  // received packages are read-only
}

TEST(APIPackage, AppendThatDoesNotFitChangesNoLength) {
    char buf[60];
    CAPIPackage pkg;
    ASSERT_EQ(pkg.Init(116, 1, 0, buf, sizeof buf), 0);
    EXPECT_EQ(pkg.PutFieldAsInt(1003, 1), -1);
    EXPECT_EQ(pkg.GetLength(), 50u);
    EXPECT_EQ(bml::Get32(buf + 46), 0u);
    EXPECT_EQ(pkg.PutFieldAsChar(1045, 'B'), 9);
    EXPECT_EQ(pkg.GetLength(), 59u);
}

TEST(APIPackage, ParsesHeadFieldsInAnyOrder) {
    Bytes pkg = Hex("03 F1 00 00 00 00 00 22 "
                    "03 EC 00 00 00 00 00 04 00 00 00 05 "
                    "03 EB 00 00 00 00 00 04 00 00 00 07 "
                    "03 F0 00 00 00 00 00 02 00 75 "
                    "03 F2 00 00 00 00 00 00");
    CAPIPackage in;
    ASSERT_EQ(in.Init(reinterpret_cast<char*>(pkg.data()), pkg.size()), 0);
    EXPECT_EQ(in.GetServiceNo(), 117);
    EXPECT_EQ(in.GetRequestID(), 7);
    EXPECT_EQ(in.GetEndFlag(), 5u);
}

TEST(APIPackage, MissingHeadOrBody) {
    Bytes noHead = Hex("03 F2 00 00 00 00 00 0C 03 EB 00 00 00 00 00 04 00 00 00 07");
    CAPIPackage in;
    ASSERT_EQ(in.Init(reinterpret_cast<char*>(noHead.data()), noHead.size()), 0);
    EXPECT_EQ(in.GetServiceNo(), 0);
    EXPECT_EQ(in.GetFieldAsInt(1003), 7);

    Bytes noBody = Hex(kHeartbeat);
    noBody.resize(42);
    noBody[17] = 3;
    ASSERT_EQ(in.Init(reinterpret_cast<char*>(noBody.data()), noBody.size()), 0);
    EXPECT_EQ(in.GetServiceNo(), 3);
    CBMLPackage child;
    EXPECT_EQ(in.GetPackage(1032, &child), -1);
    EXPECT_EQ(in.FindPos(1003), -1);

    ASSERT_EQ(in.Init(nullptr, 10), 0);
    EXPECT_EQ(in.GetServiceNo(), 0);
}

TEST(APIPackage, SetEndFlagRewritesExactlyFourBytes) {
    char buf[8188];
    CAPIPackage pkg;
    ASSERT_EQ(pkg.Init(118, 3, 0, buf, sizeof buf), 0);
    pkg.PutFieldAsString(1034, "abc");
    const Bytes before = Of(buf, pkg.GetLength());
    ASSERT_EQ(pkg.SetEndFlag(5), 0);
    const Bytes after = Of(buf, pkg.GetLength());
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        if (i == 41)
            EXPECT_EQ(after[i], 5) << i;
        else
            EXPECT_EQ(after[i], before[i]) << i;
    }
    CAPIPackage in;
    in.Init(buf, pkg.GetLength());
    EXPECT_EQ(in.GetEndFlag(), 5u);
    EXPECT_EQ(in.SetEndFlag(6), -1);  // only built packages are rewritten
}

TEST(APIPackage, TooSmallBufferIsRefusedWithoutWriting) {
    char storage[49 + 4];
    memset(storage, 0x5A, sizeof storage);
    CAPIPackage pkg;
    EXPECT_EQ(pkg.Init(1, 1, 0, storage, 49), -1);
    EXPECT_EQ(pkg.GetLength(), 0u);
    EXPECT_EQ(pkg.PutFieldAsInt(1003, 1), -1);
    for (size_t i = 0; i < sizeof storage; ++i) EXPECT_EQ(static_cast<unsigned char>(storage[i]), 0x5A) << i;
}

TEST(DRAQPackage, BuildsAndParsesHeadAndBody) {
    char buf[256];
    CDRAQPackage pkg;
    ASSERT_EQ(pkg.Init(9, buf, sizeof buf), 0);
    EXPECT_EQ(pkg.GetLength(), 40u);
    EXPECT_EQ(ToHex(Of(buf, 40)),
              "03 E8 00 00 00 00 00 18 03 EB 00 00 00 00 00 04 00 00 00 09 "
              "03 EC 00 00 00 00 00 04 00 00 00 00 03 E9 00 00 00 00 00 00");
    ASSERT_EQ(pkg.PutFieldAsShort(1026, 1), 10);
    EXPECT_EQ(pkg.GetLength(), 50u);
    EXPECT_EQ(bml::Get32(buf + 36), 10u);
    ASSERT_EQ(pkg.SetEndFlag(2), 0);
    EXPECT_EQ(bml::Get32(buf + 28), 2u);

    CDRAQPackage in;
    ASSERT_EQ(in.Init(buf, pkg.GetLength()), 0);
    EXPECT_EQ(in.GetRequestID(), 9);
    EXPECT_EQ(in.GetEndFlag(), 2u);
    EXPECT_EQ(in.GetFieldAsShort(1026), 1);
}

}  // namespace
