#include <gtest/gtest.h>
#include <filesystem>

#include "../support/TestSupport.h"

// The sample archives are found beside the checkout or in the repository's copy.
TEST(Smoke, TestDataIsReachable) {
  EXPECT_TRUE(std::filesystem::is_directory(qp::test::SamplePath("zip")));
  EXPECT_TRUE(std::filesystem::is_regular_file(qp::test::SamplePath("zip/test_read_format_zip.zip")));
}
