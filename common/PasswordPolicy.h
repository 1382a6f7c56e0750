// The password rules that the options keep in [Password]: which character classes a new
// password must hold and its least length. The archive manager and the shell helper check
// passwords against the same rules.
#pragma once

#include <QString>

namespace qp {

struct TPasswordPolicy {
  int MinLength = 0;
  bool LowerCase = false;
  bool UpperCase = false;
  bool Number = false;
  bool Symbol = false;  // [Password] Punkt
};

// Each switched-on class must occur and the password must have at least MinLength
// characters. Classes are ASCII letters and digits and the 36 symbols of the options page;
// other characters (accented letters, blanks) count for the length only. Characters are
// code points, so a letter that takes several bytes counts once and never as a symbol.
bool CheckPasswordPolicy(const QString& password, const TPasswordPolicy& policy);

}  // namespace qp
