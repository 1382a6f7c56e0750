// A listing started from inside another listing's event (a preview that reads an inner
// archive while the outer one is listed) leaves the outer listing whole: every listing keeps
// its walk state of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cab_build.h"
#include "cab_util.h"

namespace {

TEST(CabWalk, AListingInsideAnotherLeavesTheOuterOneWhole) {
  qp::test::TempDir tmp{"qp-cab-walk"};
  const std::string outer = tmp.Sub("outer.cab"), inner = tmp.Sub("inner.cab");
  qp::test::WriteFile(outer,
                      cabt::StoredCabinet({{"a.txt", "aaa"}, {"b.txt", "bb"}, {"c.txt", "c"}}));
  qp::test::WriteFile(inner, cabt::StoredCabinet({{"x.txt", "xx"}, {"y.txt", "y"}}));

  std::vector<std::string> outerNames, innerNames;
  TArcDir d;
  d.SetArchiveFile(outer);
  d.SetFileSpec({"*"});
  d.OnRead = [&](TObject*, int64_t, int) {
    outerNames.push_back(d.EntryName());
    if (outerNames.size() == 1)
      for (const cabt::Listed& e : cabt::RunLister(inner)) innerNames.push_back(e.Name);
  };
  d.Activate();

  EXPECT_EQ(outerNames, (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(innerNames, (std::vector<std::string>{"x.txt", "y.txt"}));
  EXPECT_EQ(d.FileCount(), 3);
}

}  // namespace
