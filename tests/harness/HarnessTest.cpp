#include <gtest/gtest.h>
#include <windows.h>
TEST(Harness, Runs) { EXPECT_EQ(1, 1); }
