// Date conversions of the service replies on the date-time type (days since 1899-12-30).
#include <algorithm>
#include <cmath>
#include <ctime>
#include <sys/time.h>

#include "cloud/CloudBase.h"
#include "engine/base/DateTime.h"

namespace qp::cloud {

namespace {

constexpr int64_t kUnixEpochDays = 25569;  // 1970-01-01 as a date-time

// Reads a fixed-width field of decimal digits: in "2014-03-05" position 5 and length 2 give 3.
// Text that ends inside the field, a sign or a blank throws, so a caller must check the length
// first when a field is optional.
int Digits(const std::string& s, size_t pos, size_t len) {
  if (pos + len > s.size()) throw EConvertError("'" + s + "' is not a valid date and time");
  int v = 0;
  for (size_t i = pos; i < pos + len; ++i) {
    if (s[i] < '0' || s[i] > '9') throw EConvertError("'" + s + "' is not a valid date and time");
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// The whole text must spell the integer (leading blanks and a sign allowed).
int StrictInt(const std::string& s) {
  // The form is checked here because StrToIntT answers 0 for bad text, which a caller could not
  // tell from a real zero.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const bool digits = i < s.size() && s.find_first_not_of("0123456789", i) == std::string::npos;
  if (!digits || s.size() - i > 10) throw EConvertError("'" + s + "' is not a valid integer value");
  return TCloudBase::StrToIntT(s);
}

}  // namespace

// Both range checks throw before anything is encoded. The month is tested ahead of the day, so
// DaysIn is not asked about a month outside 1 to 12. Second 60 is refused as well.
TDateTime TCloudBase::EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int MSec) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysIn(Year, Month))
    throw EConvertError("Invalid argument to date encode");
  if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 || MSec < 0 || MSec > 999)
    throw EConvertError("Invalid argument to time encode");
  return EncodeDateTimeParts(Year, Month, Day, Hour, Minute, Second, MSec);
}

void TCloudBase::DecodeDateTime(TDateTime dt, int& Year, int& Month, int& Day, int& Hour, int& Minute, int& Second,
                                int& MSec) {
  DecodeDateTimeParts(dt, Year, Month, Day, Hour, Minute, Second, MSec);
}

// Fields are taken by position, and the separators between them are not looked at. The date is
// required; hour, minute and second count when the text is long enough, so "2014-03-05T14:30"
// gives 14:30:00. A zero year, month or day becomes 1, and whatever follows the seconds is
// ignored, a zone included.
TDateTime TCloudBase::IsoToDateTime(const std::string& s) {
  const int y = Digits(s, 0, 4), m = Digits(s, 5, 2), d = Digits(s, 8, 2);
  const int h = s.size() >= 13 ? Digits(s, 11, 2) : 0;
  const int mi = s.size() >= 16 ? Digits(s, 14, 2) : 0;
  const int sec = s.size() >= 19 ? Digits(s, 17, 2) : 0;
  return EncodeDateTime(y ? y : 1, m ? m : 1, d ? d : 1, h, mi, sec);
}

// Keeps one unreadable date from ending a whole reply: a conversion that throws gives 0, which is
// also the date 1899-12-30.
TDateTime TCloudBase::ReplyDate(TDateTime (*Convert)(const std::string&), const std::string& Text) {
  try {
    return Convert(Text);
  } catch (const std::exception&) {
    return 0;
  }
}

TDateTime TCloudBase::IsoToDate(const std::string& s) {
  const int y = Digits(s, 0, 4), m = Digits(s, 5, 2), d = Digits(s, 8, 2);
  return EncodeDateTime(y ? y : 1, m ? m : 1, d ? d : 1, 0, 0, 0);
}

// The match is case-sensitive, and an unknown name counts as January instead of throwing.
static int MonthOf(const std::string& name) {
  static const char* const k[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i)
    if (name == k[i]) return i + 1;
  return 1;
}

// Takes "Wed Mar 5 14:30:00 2014" apart from both ends: the weekday is skipped, "Mar" gives 3, and
// the last four characters give the year. From "5 14:30:00 2014" the first two characters, without
// the blank, give day 5, and the eight after the first blank are the time. A wrong shape throws.
TDateTime TCloudBase::LongDateStrToDateTime(const std::string& s) {
  if (s.size() < 4) throw EConvertError("'" + s + "' is not a valid date and time");
  std::string r = s.substr(4);
  const int month = MonthOf(r.substr(0, 3));
  const int year = StrictInt(r.size() >= 4 ? r.substr(r.size() - 4) : r);
  r = r.size() > 4 ? r.substr(4) : std::string();
  std::string dayText = r.substr(0, 2);
  dayText.erase(std::remove(dayText.begin(), dayText.end(), ' '), dayText.end());
  const int day = StrictInt(dayText);
  const size_t blank = r.find(' ');
  r = blank == std::string::npos ? std::string() : r.substr(blank + 1);
  const std::string t = r.substr(0, 8);
  if (t.size() != 8 || t[2] != ':' || t[5] != ':') throw EConvertError("'" + t + "' is not a valid time");
  return EncodeDateTime(year, month, day, Digits(t, 0, 2), Digits(t, 3, 2), Digits(t, 6, 2));
}

// The divisor is a double, so the time of day survives as a fraction: "129600" gives 25569 + 1.5,
// noon on 1970-01-02. Text that is no integer throws.
TDateTime TCloudBase::EpochToTime(const std::string& s) { return kUnixEpochDays + StrictInt(s) / 86400.0; }

TDateTime TCloudBase::MSecToTime(int64_t mSec) { return kUnixEpochDays + static_cast<double>(mSec) / 86400000.0; }

// Returns the date as text and hands the time fields back through h, mi and s, so the callers
// decode once. Milliseconds are dropped, not rounded.
static std::string DatePart(TDateTime dt, const char* sep, int& h, int& mi, int& s) {
  int y, m, d, ms;
  TCloudBase::DecodeDateTime(dt, y, m, d, h, mi, s, ms);
  return std::to_string(y) + sep + TCloudBase::ZeroPad(m, 2) + sep + TCloudBase::ZeroPad(d, 2);
}

std::string TCloudBase::DateTimeToIso(TDateTime dt) {
  int h, mi, s;
  const std::string d = DatePart(dt, "", h, mi, s);
  return d + "T" + ZeroPad(h, 2) + ZeroPad(mi, 2) + ZeroPad(s, 2);
}

// The "Z" and the zero fraction are fixed text and nothing is shifted, so dt must already be in
// UTC for the result to be true.
std::string TCloudBase::DateTimeToIsoDelimited(TDateTime dt) {
  int h, mi, s;
  const std::string d = DatePart(dt, "-", h, mi, s);
  return d + "T" + ZeroPad(h, 2) + ":" + ZeroPad(mi, 2) + ":" + ZeroPad(s, 2) + ".0000000Z";
}

std::string TCloudBase::DateTimeToWL(TDateTime dt) {
  int h, mi, s;
  const std::string d = DatePart(dt, "-", h, mi, s);
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_gmtoff counts seconds east of UTC, so the sign turns: 7200 gives a bias of -120 and
  // "+02:00", while -18000 gives 300 and "-05:00".
  const long bias = -tm.tm_gmtoff / 60;  // UTC = local + bias, in minutes
  const std::string zone = bias > 0 ? "-" + ZeroPad(bias / 60, 2) + ":00" : "+" + ZeroPad(-bias / 60, 2) + ":00";
  return d + "T" + ZeroPad(h, 2) + ":" + ZeroPad(mi, 2) + ":" + ZeroPad(s, 2) + zone;
}

std::string TCloudBase::DateToWL(TDateTime d) {
  int h, mi, s;
  return DatePart(d, "-", h, mi, s) + "T00:00:00Z";
}

// The result is in whole seconds, not milliseconds. The milliseconds just steer the rounding: 10
// seconds and 600 ms make 10.6 and give "11".
std::string TCloudBase::DateTimeToMSec(TDateTime dt) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  const double secs = static_cast<double>(DateTimeToUnixTime(dt)) + ms / 1000.0;
  return std::to_string(static_cast<int64_t>(std::nearbyint(secs)));
}

// Moves dt by an hour when it and the present moment differ in daylight time: asked in summer, a
// January 12:00 becomes 13:00; asked in winter, a July 12:00 becomes 11:00. Encoding the fields
// again drops the milliseconds.
TDateTime TCloudBase::DateTimeToDaylightSavings(TDateTime dt) {
  const bool nowDst = IsDaylightTime(Now()), dtDst = IsDaylightTime(dt);
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  const TDateTime whole = EncodeDateTime(y, mo, d, h, mi, s);
  if (nowDst && !dtDst) return whole + 1.0 / 24;
  if (!nowDst && dtDst) return whole - 1.0 / 24;
  return whole;
}

TDateTime TCloudBase::Now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm tm{};
  const std::time_t t = tv.tv_sec;
  localtime_r(&t, &tm);
  // The C library counts years from 1900 and months from 0. It may report second 60 for a leap
  // second, which EncodeDateTime would refuse, hence the cap at 59.
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59),
                        static_cast<int>(tv.tv_usec / 1000));
}

}  // namespace qp::cloud
