// The password policy of the encryption dialog and the password quality measure.
#pragma once

#include <QString>
#include <string>

class QLabel;

#include "app/tools/ToolHost.h"

namespace qp::tools {

// Each switched-on class must occur and the password must have at least MinLength
// characters. Characters of no class (accented letters, blanks) count for the length only.
using qp::CheckPasswordPolicy;
// The policy text shown in the dialog: the length line, then one line per switched-on class.
QString PolicyText(const TPasswordPolicy& Policy);
// Puts the policy text under its heading; with no rule at all both are hidden, so that no
// heading stands over an empty space.
void ShowPolicyText(QLabel* Heading, QLabel* Text, const TPasswordPolicy& Policy);

// Quality in 0..1 of a password given as Latin-1 bytes (characters beyond it as '?').
double PasswordStrength(const std::string& Latin1);
// Bits per byte of the byte values of n bytes (0 for n <= 0).
long double SymbolEntropy(const uint8_t* Bytes, int Count);
long double CodeDeltaEntropy(const std::string& S);
long double KeyDistanceEntropy(const std::string& S);
// The 96 keys of a German keyboard, row by row, unshifted rows first (Latin-1).
const std::string& KeyboardOrder();
// Bar position: round-half-even of 100 x the quality.
int StrengthPercent(const QString& Password);

}  // namespace qp::tools
