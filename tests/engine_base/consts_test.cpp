/*
 * Guards the constants that other code compares, shows or stores: enum ordinals, padded display
 * names, the conversion between enum values and their names, and the typed set built on such
 * enums. The loops walk the ordinals from first to last, so they lean on the numbers pinned in the
 * first test.
 */
#include <gtest/gtest.h>

#include "engine/base/Consts.h"

TEST(Consts, OrdinalsThatRangeTestsRelyOn) {
  EXPECT_EQ(atNA, 0);
  EXPECT_EQ(atUnknown, 3);
  EXPECT_EQ(atAce, 4);
  EXPECT_EQ(atMsGZ, 24);
  EXPECT_EQ(atZip, 33);
  EXPECT_EQ(atZoo, 37);
  EXPECT_EQ(cmPPMDi, 16);
  EXPECT_EQ(emZip_V2, 6);
  EXPECT_EQ(emNone, 13);
  EXPECT_EQ(emUnsupported, 14);
  EXPECT_EQ(fsReparsePoints, 9);
}

// Names are 10 characters wide, a closing tab counted, except the 11 of atNA. A value beyond the
// enum gives an empty text.
TEST(Consts, ArcTypeDisplayNames) {
  for (int t = atNA; t <= atZoo; ++t) {
    const auto name = ArcTypeDisplayName(static_cast<TArcType>(t));
    EXPECT_EQ(name.size(), t == atNA ? 11u : 10u) << EnumName(static_cast<TArcType>(t));
  }
  EXPECT_EQ(ArcTypeDisplayName(atNA), "Not avail. ");
  EXPECT_EQ(ArcTypeDisplayName(atMsGZ), "MsGZ     \t");
  EXPECT_EQ(ArcTypeDisplayName(atBhExe), "BH  SFX   ");
  EXPECT_EQ(ArcTypeDisplayName(atZipDS), "Zip Span  ");
  EXPECT_EQ(ArcTypeDisplayName(static_cast<TArcType>(200)), "");
}

// The lookup is case-sensitive: "atzip" finds nothing, and the result is then an empty optional.
TEST(Consts, ValuesStoredByNameLoadBack) {
  EXPECT_EQ(EnumFromName<TArcType>("atUUE"), atUUE);
  EXPECT_EQ(EnumFromName<TCompressMethod>("cmFuse"), cmFuse);
  EXPECT_EQ(EnumFromName<TStoredDirNames>("sdExplorer_UserDefineDefaultDir"), sdExplorer_UserDefineDefaultDir);
  EXPECT_FALSE(EnumFromName<TArcType>("atzip").has_value());
  for (int t = atNA; t <= atZoo; ++t)
    EXPECT_EQ(EnumFromName<TArcType>(EnumName(static_cast<TArcType>(t))), static_cast<TArcType>(t));
  for (int e = emAes1_128; e <= emUnsupported; ++e)
    EXPECT_EQ(EnumFromName<TEncryptionMethod>(EnumName(static_cast<TEncryptionMethod>(e))),
              static_cast<TEncryptionMethod>(e));
}

TEST(Consts, TypedSets) {
  TvovFileAttributes a{fsReadOnly, fsArchive};
  EXPECT_TRUE(a.Contains(fsReadOnly));
  EXPECT_FALSE(a.Contains(fsHidden));
  a.Include(fsHidden).Exclude(fsReadOnly);
  EXPECT_EQ(a, (TvovFileAttributes{fsHidden, fsArchive}));
  const TvovFileAttributes both{fsDirectory, fsArchive};
  // + is union and * is intersection: {hidden, archive} plus directory has three members, and the
  // intersection with both drops hidden again.
  EXPECT_EQ((a + TvovFileAttributes{fsDirectory}) * both, both);
  EXPECT_EQ(a - TvovFileAttributes{fsHidden}, TvovFileAttributes{fsArchive});
  // The highest attribute must fit a 16-bit mask.
  EXPECT_LE(TvovFileAttributes{fsReparsePoints}.Bits(), 0xFFFFu);
  TSet<TArcType> high{atZoo};
  EXPECT_TRUE(high.Contains(atZoo));
  EXPECT_FALSE(high.Contains(static_cast<TArcType>(200)));  // out of range is never a member
}
