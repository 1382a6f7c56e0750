/*
 * Converts times between date-time values, calendar parts, Unix seconds and packed DOS values, and
 * holds small helpers for tar fields, open files and shifted names. Date-times are turned into
 * whole milliseconds before they are split, so rounding happens once and carries correctly into
 * the next second or day. Zone conversions pass through calendar parts and the platform calls.
 * Impossible dates raise std::range_error, which the packed DOS functions turn into a fixed value.
 */
#include "engine/base/DateTime.h"

#include <sys/stat.h>
#include <fcntl.h>

#include <cmath>
#include <ctime>

#include "platform/localtime.h"

namespace {
constexpr int64_t kUnixEpochDays = 25569;  // 1970-01-01 as a date-time
constexpr int64_t kMsPerDay = 86400000;

const int kDaysInMonth[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                 {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Days since 1970-01-01 to a Gregorian date. Years are counted from March, so the leap day comes
// last and does not disturb the month formula.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  // Eras are 400 years of 146097 days; the adjustment makes the division round down for negative
  // days too.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before. For day 0 this gives era 4, year
  // 369 of the era and month 1, hence 1600 + 369 + 1 = 1970.
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// A date-time as whole milliseconds since 1899-12-30 (the fraction rounded).
int64_t ToMs(TDateTime Date) {
  // NaN and infinity have no whole-number value, and the limit keeps the product far inside 64
  // bits; year 9999 ends near day 2958465.
  if (!std::isfinite(Date) || std::fabs(Date) > 3.0e6) throw std::range_error("Invalid date");
  return static_cast<int64_t>(std::llround(Date * static_cast<double>(kMsPerDay)));
}

TDateTime FromMs(int64_t Ms) {
  int64_t days = Ms / kMsPerDay, rest = Ms % kMsPerDay;
  // C++ division rounds toward zero, so -1 ms gives day 0 and rest -1; this makes it day -1 and
  // rest 86399999.
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  return static_cast<double>(days) + static_cast<double>(rest) / static_cast<double>(kMsPerDay);
}

TDateTime FromUnix(int64_t Seconds, int MilliSecond) {
  return FromMs((Seconds + kUnixEpochDays * 86400) * 1000 + MilliSecond);
}

std::tm PartsToTm(TDateTime Date, int& MilliSecond) {
  int y, mo, d, h, mi, s;
  DecodeDateTimeParts(Date, y, mo, d, h, mi, s, MilliSecond);
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // Negative means unknown by C library convention: the caller has no daylight-saving flag to
  // give.
  t.tm_isdst = -1;
  return t;
}

TDateTime TmToDateTime(const std::tm& t, int MilliSecond) {
  // A leap second, 60, is cut to 59 because EncodeDateTimeParts refuses it.
  return EncodeDateTimeParts(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                             t.tm_sec > 59 ? 59 : t.tm_sec, MilliSecond);
}

// Seconds since 1970 (UTC) of a UTC date-time, with its milliseconds apart.
int64_t UtcSeconds(TDateTime Date, int& MilliSecond) {
  const int64_t ms = ToMs(Date) - kUnixEpochDays * kMsPerDay;
  int64_t secs = ms / 1000;
  int64_t rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    --secs;
  }
  MilliSecond = static_cast<int>(rest);
  return secs;
}

int64_t LocalSeconds(TDateTime Date, int& MilliSecond) {
  const std::tm t = PartsToTm(Date, MilliSecond);
  int64_t secs = 0;
  if (!qp::platform::UnixTimeOfLocal(t, secs)) throw std::range_error("Invalid date");
  return secs;
}
}  // namespace

// Month must already be 1 to 12, as it indexes the table unchecked.
int DaysIn(int Year, int Month) { return kDaysInMonth[IsLeapYear(Year) ? 1 : 0][Month - 1]; }

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March becomes month 0 and February 11. Adding -3 to an unsigned value wraps around and still
  // gives m - 3.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool IsLeapYear(int Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

TDateTime EncodeDateTimeParts(int Year, int Month, int Day, int Hour, int Minute, int Second,
                              int MilliSecond) {
  // The order matters: Month is checked before DaysIn uses it as an index.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysIn(Year, Month) ||
      Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 ||
      MilliSecond < 0 || MilliSecond > 999)
    throw std::range_error("Invalid date");
  const int64_t days = DaysFromCivil(Year, static_cast<unsigned>(Month), static_cast<unsigned>(Day)) +
                       kUnixEpochDays;
  const int64_t ms = ((static_cast<int64_t>(Hour) * 60 + Minute) * 60 + Second) * 1000 + MilliSecond;
  return FromMs(days * kMsPerDay + ms);
}

void DecodeDateTimeParts(TDateTime Date, int& Year, int& Month, int& Day, int& Hour, int& Minute,
                         int& Second, int& MilliSecond) {
  const int64_t ms = ToMs(Date);
  int64_t days = ms / kMsPerDay, rest = ms % kMsPerDay;
  // A negative date-time lies on a straight line: -0.25 is 18:00 on 1899-12-29.
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  CivilFromDays(days - kUnixEpochDays, Year, Month, Day);
  Hour = static_cast<int>(rest / 3600000);
  Minute = static_cast<int>(rest / 60000 % 60);
  Second = static_cast<int>(rest / 1000 % 60);
  MilliSecond = static_cast<int>(rest % 1000);
}

TDateTime AddMonths(int Months, TDateTime Date) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTimeParts(Date, y, mo, d, h, mi, s, ms);
  // Months counted from year 0, so carries need no loop. 2023-01-31 plus one month is 24277: year
  // 2023, month 2, day cut to 28.
  const int64_t index = static_cast<int64_t>(y) * 12 + (mo - 1) + Months;
  if (index < 12 || index >= int64_t{10000} * 12) throw std::range_error("Invalid date");
  y = static_cast<int>(index / 12);
  mo = static_cast<int>(index % 12) + 1;
  if (d > DaysIn(y, mo)) d = DaysIn(y, mo);
  return EncodeDateTimeParts(y, mo, d, h, mi, s, ms);
}

bool IsDaylightTime(TDateTime Date) {
  int ms = 0;
  const int64_t secs = LocalSeconds(Date, ms);
  std::tm t{};
  // Converts the instant back to local time because the zone rules set the flag there.
  return qp::platform::LocalTimeOf(secs, t) && t.tm_isdst > 0;
}

TDateTime LocalToUtc(TDateTime Date) {
  int ms = 0;
  const int64_t secs = LocalSeconds(Date, ms);
  return FromUnix(secs, ms);
}

TDateTime UtcToLocal(TDateTime Date) {
  int ms = 0;
  const int64_t secs = UtcSeconds(Date, ms);
  std::tm t{};
  if (!qp::platform::LocalTimeOf(secs, t)) throw std::range_error("Invalid date");
  return TmToDateTime(t, ms);
}

int64_t DateTimeToUnixTime(TDateTime Date) {
  int ms = 0;
  return LocalSeconds(Date, ms);
}

TDateTime UnixTimeToDateTime(int64_t Seconds, bool ZoneRead) {
  if (Seconds == 0) return EncodeDateTimeParts(1980, 1, 1, 0, 1, 0);
  std::tm t{};
  const bool ok = ZoneRead ? qp::platform::LocalTimeOfKnownZone(Seconds, t) : qp::platform::LocalTimeOf(Seconds, t);
  if (!ok) throw std::range_error("Invalid date");
  return TmToDateTime(t, 0);
}

uint32_t DateTimeToDosDateTime(TDateTime Date) {
  int y, mo, d, h, mi, s, ms;
  try {
    DecodeDateTimeParts(Date, y, mo, d, h, mi, s, ms);
  } catch (const std::range_error&) {
    return 0x00210020;
  }
  // The year has seven bits, 1980 + 127 = 2107.
  if (y < 1980 || y > 2107) return 0x00210020;
  // 2000-01-01 12:34:56 gives date 0x2821 and time 0x645C, together 0x2821645C; an odd second is
  // rounded down.
  const uint32_t date = (static_cast<uint32_t>(y - 1980) << 9) | (static_cast<uint32_t>(mo) << 5) |
                        static_cast<uint32_t>(d);
  const uint32_t time = (static_cast<uint32_t>(h) << 11) | (static_cast<uint32_t>(mi) << 5) |
                        static_cast<uint32_t>(s / 2);
  return (date << 16) | time;
}

uint32_t UnixTimeToDosDateTime(int64_t Seconds, bool ZoneRead) {
  try {
    return DateTimeToDosDateTime(UnixTimeToDateTime(Seconds, ZoneRead));
  } catch (const std::exception&) {
    return DosDateFloor;
  }
}

uint32_t NowDosDateTime() {
  std::tm t{};
  if (!qp::platform::LocalTimeOf(qp::platform::UnixNow(), t)) return 0x00210020;
  try {
    return DateTimeToDosDateTime(TmToDateTime(t, 0));
  } catch (const std::range_error&) {
    return 0x00210020;
  }
}

uint64_t OctalStrToInt(std::string_view Text) {
  uint64_t v = 0;
  // "0000644" gives 420. Digits beyond 64 bits push the highest ones out.
  for (char c : Text)
    if (c >= '0' && c <= '7') v = (v << 3) | static_cast<uint64_t>(c - '0');
  return v;
}

void IntToOctalField(uint64_t Value, int Width, bool NulTerminated, char Fill, char* Buffer) {
  if (Width < 1) Width = 1;
  for (int i = 0; i < Width; ++i) Buffer[i] = Fill;
  Buffer[Width - 1] = NulTerminated ? '\0' : ' ';
  int pos = Width - 2;
  do {
    // A value too long for the field loses its high digits without notice; 420 in width 8,
    // zero-filled, is "0000644" and the terminator.
    if (pos < 0) break;
    Buffer[pos--] = static_cast<char>('0' + (Value & 7));
    Value >>= 3;
  } while (Value != 0);
}

uint32_t TarHeaderChecksum(const uint8_t* Header) {
  uint32_t sum = 0;
  // The checksum field counts as eight blanks, so its own content does not affect the sum.
  for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? 32u : Header[i];
  return sum;
}

bool IsValidTarHeader(const uint8_t* Header) {
  const std::string_view field(reinterpret_cast<const char*>(Header) + 148, 8);
  // A block of zero bytes fails: its field reads 0 but its sum is 8 * 32 = 256.
  return OctalStrToInt(field) == TarHeaderChecksum(Header);
}

int64_t GetHandleFileSize(int Handle) {
  struct stat st {};
  if (Handle < 0 || fstat(Handle, &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

uint32_t GetHandleDosTime(int Handle, int Kind) {
  if (Handle < 0) return 0;
  struct statx sx {};
  // The empty path with AT_EMPTY_PATH makes statx query the handle itself.
  if (statx(Handle, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return 0;
  int64_t secs;
  switch (Kind) {
    case 0:
      // Not every file system records a birth time; the mask tells whether the field was filled.
      secs = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
      break;
    case 2:
      secs = sx.stx_atime.tv_sec;
      break;
    default:
      secs = sx.stx_mtime.tv_sec;
      break;
  }
  std::tm t{};
  if (!qp::platform::LocalTimeOf(secs, t)) return 0;
  try {
    return DateTimeToDosDateTime(TmToDateTime(t, 0));
  } catch (const std::range_error&) {
    return 0;
  }
}

void ShiftShortStringBytes(bool Subtract, std::string& Text, uint8_t Delta) {
  for (char& c : Text) {
    const uint8_t b = static_cast<uint8_t>(c);
    // The cast wraps at 256 (250 + 10 gives 4), so subtracting the same Delta restores the text.
    c = static_cast<char>(Subtract ? static_cast<uint8_t>(b - Delta) : static_cast<uint8_t>(b + Delta));
  }
}
