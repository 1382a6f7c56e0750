/*
 * Checks the date conversions between TDateTime, packed DOS dates and Unix times, then the octal
 * fields and checksum of tar headers, the byte shift of ARJ names, and size and times read from an
 * open file. D and Dos build the inputs and expected values from plain calendar parts. Results
 * that depend on the local zone are computed while a ZoneGuard with a fixed zone rule is in scope,
 * so the machine's own zone does not decide them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "engine/base/DateTime.h"
#include "engine/component/Base.h"
#include "tests/support/ZoneGuard.h"

namespace {
using qp::test::ZoneGuard;

TDateTime D(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return EncodeDateTimeParts(y, mo, d, h, mi, s);
}

// A TDateTime counts days, so 0.5 / 86400 allows half a second of floating-point error.
void ExpectSameTime(TDateTime a, TDateTime b) { EXPECT_NEAR(a, b, 0.5 / 86400.0); }

// Packs the parts without checking them: years since 1980 from bit 25, month from 21, day from 16,
// hour from 11, minute from 5, and seconds halved in the low five bits. 1980-01-01 00:01:00
// becomes 0x00210020. An odd second loses one.
uint32_t Dos(int y, int mo, int d, int h, int mi, int s) {
  return (static_cast<uint32_t>(y - 1980) << 25) | (static_cast<uint32_t>(mo) << 21) |
         (static_cast<uint32_t>(d) << 16) | (static_cast<uint32_t>(h) << 11) | (static_cast<uint32_t>(mi) << 5) |
         static_cast<uint32_t>(s / 2);
}
}  // namespace

TEST(DosDates, DosDateToDateTimeVLimits) {
  // One minute past midnight on the first DOS day is the lowest result, and it also stands in for
  // values that are no valid date.
  const TDateTime floor = D(1980, 1, 1, 0, 1, 0);
  struct Case { uint32_t packed; TDateTime expect; const char* why; };
  // Impossible fields are made by masking a good value and putting a bad number in: month 13
  // replaces bits 21 to 24, and 30 in the seconds field means 60 seconds.
  const Case cases[] = {
      {0, floor, "zero"},
      {0x00210000, floor, "1980-01-01 00:00, below the floor"},
      {0x0021001F, floor, "just below the floor"},
      {0x00210020, floor, "the floor itself"},
      {0x00210021, D(1980, 1, 1, 0, 1, 2), "two seconds above"},
      {Dos(2050, 6, 15, 13, 45, 30), D(2050, 6, 15, 13, 45, 30), "a date in 2050 converts to itself"},
      {Dos(2107, 12, 31, 23, 59, 58), D(2107, 12, 31, 23, 59, 58), "the last DOS date"},
      {(Dos(2024, 1, 1, 0, 0, 0) & ~(0xFu << 21)) | (13u << 21), floor, "month 13"},
      {Dos(2023, 2, 29, 10, 0, 0), floor, "29 February of a common year"},
      {Dos(2024, 2, 29, 10, 0, 0), D(2024, 2, 29, 10, 0, 0), "29 February of a leap year"},
      {(Dos(2024, 5, 5, 0, 0, 0) & 0xFFFF0000u) | (24u << 11), floor, "hour 24"},
      {(Dos(2024, 5, 5, 0, 0, 0) & 0xFFFF0000u) | 30u, floor, "60 seconds"},
      {0xFFFFFFFFu, floor, "all bits set"},
  };
  TZipCommon z;
  // 1e-6 of a day is about 0.09 seconds, well below the two-second step of a DOS time, so
  // neighbouring values cannot pass for each other.
  for (const auto& c : cases) EXPECT_NEAR(z.DosDateToDateTimeV(c.packed), c.expect, 1e-6) << c.why;
}

TEST(DosDates, PackingRoundTripAndLimits) {
  // Seconds are rounded down to an even number, 59 to 58. Years before 1980 or after 2107 do not
  // fit the seven year bits and give the floor value instead.
  EXPECT_EQ(DateTimeToDosDateTime(D(2024, 2, 29, 23, 59, 59)), Dos(2024, 2, 29, 23, 59, 58));
  EXPECT_EQ(DateTimeToDosDateTime(D(1979, 12, 31, 23, 59, 58)), 0x00210020u);
  EXPECT_EQ(DateTimeToDosDateTime(D(2108, 1, 1)), 0x00210020u);
  TZipCommon z;
  for (uint32_t v : {Dos(1980, 1, 1, 0, 1, 0), Dos(1999, 12, 31, 23, 59, 58), Dos(2038, 1, 19, 3, 14, 8)})
    EXPECT_EQ(DateTimeToDosDateTime(z.DosDateToDateTimeV(v)), v);
}

TEST(DosDates, FileDateByDateAttribute) {
  TZipCommon z;
  const uint32_t older = Dos(2001, 1, 1, 0, 0, 0), newer = Dos(2020, 5, 5, 5, 5, 4);
  // The older date is noted again after the newer one, to show that the remembered maximum never
  // goes down.
  z.NoteFileDate(older);
  z.NoteFileDate(newer);
  z.NoteFileDate(older);
  EXPECT_EQ(z.GetFileDate(older), older);  // daFileDate
  z.SetDateAttribute(daMaxFileDate);
  EXPECT_EQ(z.GetFileDate(older), newer);
  z.SetDateAttribute(daSysDate);
  const uint32_t now = z.GetFileDate(older);
  // The shift leaves the years since 1980, so 2024 is a lower bound of 44 and the test does not
  // depend on today's date.
  EXPECT_GE(now >> 25, 2024u - 1980u);  // the current year, not the entry's
}

// Century years are leap years only when 400 divides them. AddMonths keeps day and time but cuts
// the day to the length of the target month: 31 January 2024 plus one month is 29 February.
TEST(Dates, LeapYearsAndMonths) {
  const std::pair<int, bool> years[] = {{1900, false}, {2000, true}, {2023, false}, {2024, true}, {2100, false}};
  for (auto [y, leap] : years) EXPECT_EQ(IsLeapYear(y), leap) << y;
  ExpectSameTime(AddMonths(1, D(2024, 1, 31, 10, 30, 0)), D(2024, 2, 29, 10, 30, 0));
  ExpectSameTime(AddMonths(1, D(2023, 1, 31)), D(2023, 2, 28));
  ExpectSameTime(AddMonths(-2, D(2024, 1, 15, 8, 0, 0)), D(2023, 11, 15, 8, 0, 0));
  ExpectSameTime(AddMonths(12, D(2024, 2, 29)), D(2025, 2, 28));
}

TEST(Dates, DaylightTimeFollowsTheZone) {
  // The rule puts the zone one hour ahead of UTC, and two hours from the last Sunday of March at
  // 02:00 to the last Sunday of October at 03:00.
  ZoneGuard zone("CET-1CEST,M3.5.0/2,M10.5.0/3");
  EXPECT_TRUE(IsDaylightTime(D(2024, 7, 1, 12, 0, 0)));
  EXPECT_FALSE(IsDaylightTime(D(2024, 1, 15, 12, 0, 0)));
  EXPECT_FALSE(IsDaylightTime(D(2024, 3, 31, 1, 59, 0)));  // last Sunday of March, before 02:00
  // The clock jumps from 02:00 to 03:00 that day, so this is the first local time after the
  // change.
  EXPECT_TRUE(IsDaylightTime(D(2024, 3, 31, 3, 0, 0)));
  ExpectSameTime(LocalToUtc(D(2024, 7, 1, 12, 0, 0)), D(2024, 7, 1, 10, 0, 0));
  ExpectSameTime(LocalToUtc(D(2024, 1, 1, 12, 0, 0)), D(2024, 1, 1, 11, 0, 0));
  ExpectSameTime(UtcToLocal(D(2024, 7, 1, 10, 0, 0)), D(2024, 7, 1, 12, 0, 0));
  // The added hour carries over midnight into the next day.
  ExpectSameTime(UtcToLocal(D(2024, 1, 1, 23, 30, 0)), D(2024, 1, 2, 0, 30, 0));
}

TEST(Dates, NoDaylightTimeInUtc) {
  ZoneGuard zone("UTC0");
  EXPECT_FALSE(IsDaylightTime(D(2024, 7, 1)));
  ExpectSameTime(LocalToUtc(D(2024, 7, 1, 12, 0, 0)), D(2024, 7, 1, 12, 0, 0));
}

TEST(Dates, UnixTimes) {
  {
    ZoneGuard zone("UTC0");
    EXPECT_EQ(DateTimeToUnixTime(D(1970, 1, 1)), 0);
    EXPECT_EQ(DateTimeToUnixTime(D(1970, 1, 2)), 86400);
    EXPECT_EQ(DateTimeToUnixTime(D(2038, 1, 19, 3, 14, 8)), int64_t{2147483648});  // past 32 bits
    ExpectSameTime(UnixTimeToDateTime(86400 * 31), D(1970, 2, 1));  // exact midnight stays midnight
    ExpectSameTime(UnixTimeToDateTime(-86400), D(1969, 12, 31));    // before 1970, not mirrored
    ExpectSameTime(UnixTimeToDateTime(4102444800), D(2100, 1, 1));
  }
  for (const char* tz : {"UTC0", "CET-1CEST,M3.5.0/2,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0"}) {
    ZoneGuard zone(tz);
    // Time 0 is treated as no date and gives the DOS floor, although 1970-01-01 converts to 0 in
    // the other direction. It therefore cannot make the round trip, and the list below starts at
    // 1.
    ExpectSameTime(UnixTimeToDateTime(0), D(1980, 1, 1, 0, 1, 0));  // whatever the zone
    // 1719835200 is noon UTC on 1 July 2024 and 1700000000 lies in November 2023, so the zones
    // with summer time must pick the offset by the moment converted, not by the current one.
    for (int64_t t : {int64_t{1}, int64_t{951782400}, int64_t{1719835200}, int64_t{1700000000}})
      EXPECT_EQ(DateTimeToUnixTime(UnixTimeToDateTime(t)), t) << tz << " " << t;
  }
  ZoneGuard zone("CET-1CEST,M3.5.0/2,M10.5.0/3");
  // Midnight UTC reads 01:00 here, as February has the winter offset of one hour.
  ExpectSameTime(UnixTimeToDateTime(86400 * 31), D(1970, 2, 1, 1, 0, 0));
}

TEST(TarFields, OctalText) {
  // Octal 644 is 6*64 + 4*8 + 4 = 420; the blank and the NUL behind it add nothing.
  EXPECT_EQ(OctalStrToInt(std::string("0000644 \0", 9)), 420u);
  EXPECT_EQ(OctalStrToInt(""), 0u);
  EXPECT_EQ(OctalStrToInt("  17 "), 15u);
  // The literal is split because \0 followed by 3 would be read as one octal escape. The digits
  // left are 1, 2, 3: 64 + 16 + 3 = 83.
  EXPECT_EQ(OctalStrToInt(std::string("1 2\0""3", 5)), 83u);  // skipped wherever they stand
  EXPECT_EQ(OctalStrToInt("789"), 7u);          // 8 and 9 are not octal digits
  // Eleven sevens are 2^33 - 1, the most a 12-byte field holds beside its terminator, and too much
  // for 32 bits.
  EXPECT_EQ(OctalStrToInt("77777777777"), 8589934591u);
}

// The last byte of the field is a terminator, NUL or blank, and the digits stand right-aligned
// before it with the fill character in front. A number too wide loses its leading digits: 511 is
// octal 777, and width 3 leaves "77 ".
TEST(TarFields, OctalFieldLayout) {
  struct Case { uint64_t value; int width; bool nul; char fill; std::string expect; };
  const Case cases[] = {
      {420, 8, true, '0', std::string("0000644\0", 8)},
      {420, 8, false, '0', "0000644 "},
      {0, 4, true, ' ', std::string("  0\0", 4)},
      {511, 3, false, '0', "77 "},  // too wide: never before the start
      {5, 1, true, '0', std::string("\0", 1)},
      {8589934591u, 12, true, '0', std::string("77777777777\0", 12)},
  };
  for (const auto& c : cases) {
    // One '#' on each side of the field shows any write outside the given width.
    std::string buf(static_cast<std::size_t>(c.width) + 2, '#');
    IntToOctalField(c.value, c.width, c.nul, c.fill, buf.data() + 1);
    EXPECT_EQ(buf.substr(1, static_cast<std::size_t>(c.width)), c.expect) << c.value;
    EXPECT_EQ(buf.front(), '#');
    EXPECT_EQ(buf.back(), '#');
  }
}

TEST(TarFields, HeaderChecksum) {
  uint8_t h[512] = {};
  std::string name = "hello.txt";
  std::copy(name.begin(), name.end(), h);
  IntToOctalField(420, 8, true, '0', reinterpret_cast<char*>(h) + 100);
  const uint32_t sum = TarHeaderChecksum(h);
  // The eight bytes of the checksum field, 148 to 155, count as blanks (8 * 32 = 256), so the sum
  // does not depend on what is stored there.
  uint32_t expect = 8 * 32;
  for (int i = 0; i < 512; ++i) expect += (i >= 148 && i < 156) ? 0 : h[i];
  EXPECT_EQ(sum, expect);
  EXPECT_FALSE(IsValidTarHeader(h));
  // Width 7 gives six digits and a NUL, and the blank at 155 fills the eighth byte. The sum has to
  // be computed before it is stored.
  IntToOctalField(sum, 7, true, '0', reinterpret_cast<char*>(h) + 148);
  h[155] = ' ';
  EXPECT_EQ(TarHeaderChecksum(h), sum);  // the field itself counts as blanks
  EXPECT_TRUE(IsValidTarHeader(h));
  // One flipped bit changes the sum, which then no longer agrees with the stored number.
  h[0] ^= 1;
  EXPECT_FALSE(IsValidTarHeader(h));
}

// With false the shift is added to each byte, with true it is subtracted, both modulo 256: 0xFF
// plus 2 wraps to 0x01, and the second call brings back the original text.
TEST(Fields, ArjNameShift) {
  std::string s = "AZ\xFF";
  ShiftShortStringBytes(false, s, 2);
  EXPECT_EQ(s, "C\\\x01");
  ShiftShortStringBytes(true, s, 2);
  EXPECT_EQ(s, "AZ\xFF");
}

// A handle of -1 gives 0 for both size and time. On a real file the selector 1 means the write
// time and 2 the access time; for 0 only a non-zero date is asked.
TEST(Fields, HandleSizeAndTimes) {
  EXPECT_EQ(GetHandleFileSize(-1), 0);
  EXPECT_EQ(GetHandleDosTime(-1, 1), 0u);
  const std::string path = ::testing::TempDir() + "qp_handle_times.bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite("12345", 1, 5, f);
  // The size is read through the descriptor, which does not see bytes still held in the stdio
  // buffer.
  std::fflush(f);
  const int fd = fileno(f);
  EXPECT_EQ(GetHandleFileSize(fd), 5);
  // The two times lie years apart, so a mix-up of the selectors cannot go unnoticed. They are set
  // after the flush, because a later write would move the write time.
  struct timespec times[2] = {{1700000000, 0}, {1600000000, 0}};  // access, write
  ASSERT_EQ(futimens(fd, times), 0);
  {
    ZoneGuard zone("UTC0");
    EXPECT_EQ(GetHandleDosTime(fd, 1), DateTimeToDosDateTime(UnixTimeToDateTime(1600000000)));
    EXPECT_EQ(GetHandleDosTime(fd, 2), DateTimeToDosDateTime(UnixTimeToDateTime(1700000000)));
    EXPECT_NE(GetHandleDosTime(fd, 0), 0u);
  }
  std::fclose(f);
  std::remove(path.c_str());
}
