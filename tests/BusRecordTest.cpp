// Subjects, ids and payloads of the bus.

#include <gtest/gtest.h>

#include "BusRecord.h"

TEST(BusRecord, Placeholder) { SUCCEED(); }
