// JSON replies (over nlohmann-json), numbers in text, and the small text routines.
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "cloud/CloudBase.h"

namespace qp::cloud {

using nlohmann::json;

// With exceptions switched off, bad text yields a discarded value instead of a throw. Valid JSON
// that is no object, such as an array, also gives null; the getters below accept that null.
std::unique_ptr<json> TCloudBase::ParseJSONObject(const std::string& Text) {
  json j = json::parse(Text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return nullptr;
  return std::make_unique<json>(std::move(j));
}

std::unique_ptr<json> TCloudBase::GetJSONObject(const std::string& URL) {
  std::string body;
  HttpsGet(URL, body, 0);
  // JSON forbids raw line breaks and tabs inside strings, so removing them lets a reply that holds
  // some still parse. Escaped ones are ordinary characters here and stay.
  return ParseJSONObject(StripLineBreaks(body));
}

std::string TCloudBase::GetJSONValue(const std::string& URL, const std::string& ID) {
  const auto o = GetJSONObject(URL);
  return GetJSONProp(o.get(), ID);
}

// The result points into O and lasts as long as O lives unchanged. Null for a missing member or a
// non-object lets lookups be nested without a check at each level.
const json* TCloudBase::GetJSONValue(const json* O, const std::string& ID) {
  if (!O || !O->is_object()) return nullptr;
  const auto it = O->find(ID);
  return it == O->end() ? nullptr : &*it;
}

// A number comes back as its JSON text, so 123 and "123" read alike. Booleans, null, arrays and
// objects give an empty text.
std::string TCloudBase::GetJSONProp(const json* O, const std::string& ID) {
  const json* v = GetJSONValue(O, ID);
  if (!v) return std::string();
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number()) return v->dump();
  return std::string();
}

std::string TCloudBase::GetJSONProp(const std::string& JSON, const std::string& ID) {
  std::string ascii = JSON;
  for (char& c : ascii)
    if (static_cast<unsigned char>(c) >= 128) c = '?';
  const auto o = ParseJSONObject(ascii);
  return GetJSONProp(o.get(), ID);
}

namespace {
// A number the type cannot hold (a server's 1e300 or 2^64 − 1) reads as 0, like a missing one:
// converting it would wrap to a negative size or, from a float, be undefined.
template <typename T>
T WholeNumber(const json* V) {
  if (!V) return 0;
  // is_number_integer is true for unsigned values too, so this test must come first; read as
  // int64_t, 2^64 − 1 would be −1 and pass as in range.
  if (V->is_number_unsigned()) {
    const uint64_t u = V->get<uint64_t>();
    return u <= static_cast<uint64_t>(std::numeric_limits<T>::max()) ? static_cast<T>(u) : 0;
  }
  if (V->is_number_integer()) {
    const int64_t i = V->get<int64_t>();
    return i >= std::numeric_limits<T>::min() && i <= std::numeric_limits<T>::max() ? static_cast<T>(i) : 0;
  }
  if (V->is_number_float()) {
    // 2^63 is exact as a double, the largest int64_t is not.
    const double d = V->get<double>();
    // For int32_t the limit is 2^31: 2147483647.9 passes and is cut to 2147483647, while
    // 2147483648.0 reads as 0. The extra 1 on the lower side admits -2147483648.5, which is cut
    // into range.
    const double limit = -static_cast<double>(std::numeric_limits<T>::min());
    return std::isfinite(d) && d > -limit - 1 && d < limit ? static_cast<T>(d) : 0;
  }
  return 0;
}
}  // namespace

int32_t TCloudBase::GetJSONInt(const json* O, const std::string& ID) { return WholeNumber<int32_t>(GetJSONValue(O, ID)); }

int64_t TCloudBase::GetJSONInt64(const json* O, const std::string& ID) {
  return WholeNumber<int64_t>(GetJSONValue(O, ID));
}

double TCloudBase::GetJSONDouble(const json* O, const std::string& ID) {
  const json* v = GetJSONValue(O, ID);
  return v && v->is_number() ? v->get<double>() : 0.0;
}

// Just a JSON true counts; 1 and "true" give false.
bool TCloudBase::GetJSONBool(const json* O, const std::string& ID) {
  const json* v = GetJSONValue(O, ID);
  return v && v->is_boolean() && v->get<bool>();
}

size_t TCloudBase::JSONArrayCount(const json* A) { return A && A->is_array() ? A->size() : 0; }

const json* TCloudBase::JSONArrayItem(const json* A, size_t Index) {
  return A && A->is_array() && Index < A->size() ? &(*A)[Index] : nullptr;
}

// Cuts from the first "{" to the last "}", so text around the object goes. Without a closing brace
// one character remains, which ParseJSONObject turns into null.
std::string TCloudBase::TrimToJSONObject(const std::string& Text) {
  if (Text.empty()) return Text;
  std::string s = Text;
  const size_t open = s.find('{');
  if (open != std::string::npos && open > 0) s.erase(0, open);
  const size_t close = s.rfind('}');
  if (close == std::string::npos || close < 1) return s.substr(0, 1);
  return s.substr(0, close + 1);
}

std::string TCloudBase::StripLineBreaks(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (char c : Text)
    if (c != '\r' && c != '\n' && c != '\t') out += c;
  return out;
}

// Leaves i on the first character that is no digit of the base; with whole set, that must be the
// end of the text. "$1F" and "0x1F" both give 31, and a prefix without digits fails.
static bool ReadNumber(const std::string& s, size_t& i, bool whole, uint64_t& value, bool& negative) {
  while (i < s.size() && s[i] == ' ') ++i;
  negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  const size_t start = i;
  value = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) break;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (i == start) return false;
  return !whole || i == s.size();
}

int32_t TCloudBase::StrToIntT(const std::string& s) {
  size_t i = 0;
  uint64_t v = 0;
  bool neg = false;
  if (!ReadNumber(s, i, true, v, neg)) return 0;
  // A negative number may reach one further than a positive one. The sign is applied in 64 bits,
  // since 2147483648 does not fit in int32_t before it is negated.
  if (v > (neg ? 2147483648ull : 2147483647ull)) return 0;
  return neg ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
}

// Unlike StrToIntT, this accepts text after the number: "123 bytes" gives 123. "-5" gives 2^64 −
// 5, which is -5 again once cast to int64_t.
uint64_t TCloudBase::StrToInt64T(const std::string& s) {
  size_t i = 0;
  uint64_t v = 0;
  bool neg = false;
  if (!ReadNumber(s, i, false, v, neg)) return 0;
  return neg ? static_cast<uint64_t>(0) - v : v;
}

// Gives one part more than there are delimiters: "a,,b" makes "a", "" and "b", and an empty text
// makes one empty part. List is cleared first, so Text must not be one of its elements.
void TCloudBase::SplitText(char Delimiter, const std::string& Text, std::vector<std::string>& List) {
  List.clear();
  size_t p = 0;
  for (size_t q = Text.find(Delimiter); q != std::string::npos; q = Text.find(Delimiter, p)) {
    List.push_back(Text.substr(p, q - p));
    p = q + 1;
  }
  List.push_back(Text.substr(p));
}

// Positions count from 1, which leaves 0 to mean not found.
int TCloudBase::TextPos(const std::string& Part, const std::string& S, int& Index) {
  const size_t p = S.find(Part);
  Index = p == std::string::npos ? 0 : static_cast<int>(p) + 1;
  return Index;
}

// Longer numbers stay uncut. n must not be negative, as the zeros would land before the sign.
std::string TCloudBase::ZeroPad(int64_t n, int width) {
  std::string s = std::to_string(n);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

}  // namespace qp::cloud
