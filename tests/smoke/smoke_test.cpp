#include <gtest/gtest.h>
#include <filesystem>

// The sample archives beside the checkout are where the tests expect them.
TEST(Smoke, TestDataIsReachable) {
  EXPECT_TRUE(std::filesystem::is_directory(QP_TESTDATA "/zip"));
}
