// Date conversions of the service replies on the date-time type (days since 1899-12-30).
#include <algorithm>
#include <cmath>
#include <ctime>
#include <sys/time.h>

#include "cloud/CloudBase.h"

namespace qp::cloud {

namespace {

constexpr int64_t kUnixEpochDays = 25569;  // 1970-01-01 as a date-time

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

int DaysInMonth(int y, int m) {
  static const int k[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : k[m - 1];
}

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
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const bool digits = i < s.size() && s.find_first_not_of("0123456789", i) == std::string::npos;
  if (!digits || s.size() - i > 10) throw EConvertError("'" + s + "' is not a valid integer value");
  return TCloudBase::StrToIntT(s);
}

// Local broken-down time of a date-time, and the moment it names (the zone's rules at dt).
std::time_t LocalToTime(TDateTime dt, int* isdst) {
  int y, mo, d, h, mi, s, ms;
  TCloudBase::DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (isdst) *isdst = tm.tm_isdst > 0;
  return t;
}

}  // namespace

TDateTime TCloudBase::EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int MSec) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month))
    throw EConvertError("Invalid argument to date encode");
  if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 || MSec < 0 || MSec > 999)
    throw EConvertError("Invalid argument to time encode");
  const double days = static_cast<double>(DaysFromCivil(Year, static_cast<unsigned>(Month), static_cast<unsigned>(Day)) +
                                          kUnixEpochDays);
  return days + (Hour * 3600000.0 + Minute * 60000.0 + Second * 1000.0 + MSec) / 86400000.0;
}

void TCloudBase::DecodeDateTime(TDateTime dt, int& Year, int& Month, int& Day, int& Hour, int& Minute, int& Second,
                                int& MSec) {
  int64_t ms = std::llround(dt * 86400000.0);
  int64_t days = ms / 86400000;
  int64_t rest = ms % 86400000;
  if (rest < 0) {
    rest += 86400000;
    --days;
  }
  CivilFromDays(days - kUnixEpochDays, Year, Month, Day);
  Hour = static_cast<int>(rest / 3600000);
  Minute = static_cast<int>(rest / 60000 % 60);
  Second = static_cast<int>(rest / 1000 % 60);
  MSec = static_cast<int>(rest % 1000);
}

TDateTime TCloudBase::IsoToDateTime(const std::string& s) {
  const int y = Digits(s, 0, 4), m = Digits(s, 5, 2), d = Digits(s, 8, 2);
  const int h = s.size() >= 13 ? Digits(s, 11, 2) : 0;
  const int mi = s.size() >= 16 ? Digits(s, 14, 2) : 0;
  const int sec = s.size() >= 19 ? Digits(s, 17, 2) : 0;
  return EncodeDateTime(y ? y : 1, m ? m : 1, d ? d : 1, h, mi, sec);
}

TDateTime TCloudBase::IsoToDate(const std::string& s) {
  const int y = Digits(s, 0, 4), m = Digits(s, 5, 2), d = Digits(s, 8, 2);
  return EncodeDateTime(y ? y : 1, m ? m : 1, d ? d : 1, 0, 0, 0);
}

static int MonthOf(const std::string& name) {
  static const char* const k[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i)
    if (name == k[i]) return i + 1;
  return 1;
}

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

TDateTime TCloudBase::EpochToTime(const std::string& s) { return kUnixEpochDays + StrictInt(s) / 86400.0; }

TDateTime TCloudBase::MSecToTime(int64_t mSec) { return kUnixEpochDays + static_cast<double>(mSec) / 86400000.0; }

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
  const long bias = -tm.tm_gmtoff / 60;  // UTC = local + bias, in minutes
  const std::string zone = bias > 0 ? "-" + ZeroPad(bias / 60, 2) + ":00" : "+" + ZeroPad(-bias / 60, 2) + ":00";
  return d + "T" + ZeroPad(h, 2) + ":" + ZeroPad(mi, 2) + ":" + ZeroPad(s, 2) + zone;
}

std::string TCloudBase::DateToWL(TDateTime d) {
  int h, mi, s;
  return DatePart(d, "-", h, mi, s) + "T00:00:00Z";
}

std::string TCloudBase::DateTimeToMSec(TDateTime dt) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  const std::time_t t = LocalToTime(dt, nullptr);
  double secs = static_cast<double>(t) + ms / 1000.0;
  return std::to_string(static_cast<int64_t>(std::nearbyint(secs)));
}

TDateTime TCloudBase::DateTimeToDaylightSavings(TDateTime dt) {
  int nowDst = 0, dtDst = 0;
  LocalToTime(Now(), &nowDst);
  LocalToTime(dt, &dtDst);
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
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59),
                        static_cast<int>(tv.tv_usec / 1000));
}

}  // namespace qp::cloud
