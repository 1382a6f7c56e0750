/*
 * Collects the character classes and the code point count of a password in one pass, then tests
 * them against the policy's switches and minimum length.
 */
#include "common/PasswordPolicy.h"

#include <QList>

namespace qp {

namespace {

const QString& SymbolSet() {
  static const QString s = QString::fromUtf8("^°!\"§$%&/()=?`´²³{[]}\\+*~'#-_.:,;<>|");
  return s;
}

}  // namespace

bool CheckPasswordPolicy(const QString& password, const TPasswordPolicy& policy) {
  bool upper = false, lower = false, digit = false, symbol = false;
  int length = 0;
  // The 0x10000 bound in the last branch matters: cut to 16 bits, U+10021 would become 0x21, "!",
  // and pass as a symbol.
  for (const uint c : password.toUcs4()) {
    ++length;
    if (c >= 'A' && c <= 'Z') upper = true;
    else if (c >= 'a' && c <= 'z') lower = true;
    else if (c >= '0' && c <= '9') digit = true;
    else if (c < 0x10000 && SymbolSet().contains(QChar(char16_t(c)))) symbol = true;
  }
  if (policy.LowerCase && !lower) return false;
  if (policy.UpperCase && !upper) return false;
  if (policy.Number && !digit) return false;
  if (policy.Symbol && !symbol) return false;
  return length >= policy.MinLength;
}

}  // namespace qp
