/*
 * Turns a password policy into display text and rates passwords by how varied they are. The rating
 * combines the entropy of the characters with the entropy of the steps between neighbours,
 * measured once on byte values and once on keyboard positions, so that runs along the alphabet or
 * a key row add little.
 */
#include "app/tools/PasswordRules.h"

#include <QLabel>
#include <cmath>

#include "common/UiTextNames.h"

namespace qp::tools {

QString PolicyText(const TPasswordPolicy& Policy) {
  // No minimum is no rule: "at least 0 characters" is left out.
  QString t;
  if (Policy.MinLength > 0) t = QString(ui::St0257).replace("%d", QString::number(Policy.MinLength)) + "\r\n";
  if (Policy.LowerCase) t += ui::St0258 + "\r\n";
  if (Policy.UpperCase) t += ui::St0259 + "\r\n";
  if (Policy.Number) t += ui::St0260 + "\r\n";
  if (Policy.Symbol) t += ui::St0261;
  return t;
}

void ShowPolicyText(QLabel* Heading, QLabel* Text, const TPasswordPolicy& Policy) {
  const QString t = PolicyText(Policy);
  Text->setText(t);
  Heading->setVisible(!t.isEmpty());
  Text->setVisible(!t.isEmpty());
}

const std::string& KeyboardOrder() {
  static const std::string order = [] {
    const QString rows = QString::fromUtf8(
        "^1234567890ß´"
        "qwertzuiopü+"
        "asdfghjklöä#"
        "<yxcvbnm,.-"
        "°!\"§$%&/()=?`"
        "QWERTZUIOPÜ*"
        "ASDFGHJKLÖÄ'"
        ">YXCVBNM;:_");
    // Latin-1 gives one byte per key, so an index in this string is a key position; in UTF-8 the
    // umlauts would take two.
    const QByteArray l = rows.toLatin1();
    return std::string(l.constData(), static_cast<size_t>(l.size()));
  }();
  return order;
}

// Shannon entropy: "aabb" has two values of probability 0.5 and gives 1 bit, while "aaaa" gives 0.
long double SymbolEntropy(const uint8_t* Bytes, int Count) {
  if (Count <= 0) return 0;
  int counts[256] = {};
  for (int i = 0; i < Count; ++i) ++counts[Bytes[i]];
  long double h = 0;
  for (int c : counts) {
    if (!c) continue;
    const long double p = static_cast<long double>(c) / Count;
    h -= p * std::log2(p);
  }
  return h;
}

static long double DeltaEntropy(const std::string& S) {
  if (S.size() < 2) return 0;
  std::string d(S.size() - 1, '\0');
  // Differences wrap to one byte. "abcd" gives 255 three times, hence entropy 0.
  for (size_t k = 0; k + 1 < S.size(); ++k) d[k] = static_cast<char>(static_cast<uint8_t>(S[k]) - static_cast<uint8_t>(S[k + 1]));
  return SymbolEntropy(reinterpret_cast<const uint8_t*>(d.data()), static_cast<int>(d.size()));
}

long double CodeDeltaEntropy(const std::string& S) { return DeltaEntropy(S); }

long double KeyDistanceEntropy(const std::string& S) {
  if (S.size() < 2) return 0;
  std::string m = S;
  for (char& c : m) {
    const size_t at = KeyboardOrder().find(c);
    // Positions count from 1, so "qwer" becomes 14, 15, 16, 17, whose equal steps give 0. Other
    // characters keep their byte value.
    if (at != std::string::npos) c = static_cast<char>(at + 1);
  }
  return DeltaEntropy(m);
}

double PasswordStrength(const std::string& S) {
  const int L = static_cast<int>(S.size());
  long double h = SymbolEntropy(reinterpret_cast<const uint8_t*>(S.data()), L);
  // Empty, one-character and single-repeated-character passwords end here, which also keeps log10
  // away from a length of 0.
  if (h == 0) return 0;
  h *= std::log10(static_cast<long double>(L));
  long double c = KeyDistanceEntropy(S) + CodeDeltaEntropy(S);
  if (c != 0) c /= 64;
  // For "abcd", 2 bits times log10(4) is 1.204, the steps give 1.585 / 64, and the product is
  // about 0.03, shown as 3 percent.
  h = std::fabs(h * c);
  return static_cast<double>(std::min<long double>(h, 1));
}

int StrengthPercent(const QString& Password) {
  const QByteArray l = Password.toLatin1();
  return static_cast<int>(std::nearbyint(100 * PasswordStrength(std::string(l.constData(), static_cast<size_t>(l.size())))));
}

}  // namespace qp::tools
