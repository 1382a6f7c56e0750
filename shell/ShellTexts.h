// qpshell's text table: the messages and caption parts it builds in code, each with its key
// and English default, refilled from [Misc] of the language file when one is loaded.
#pragma once

#include <QString>
#include <vector>

#include "common/UiTexts.h"

namespace qp::shell {

#define QP_SHELL_TEXTS(X)                                                                                   \
  X(St0001) X(St0003) X(St0029) X(St0030) X(St0033) X(St0038) X(St0054) X(St0055) X(St0056) X(St0057)     \
  X(St0060) X(St0087)                                                                                      \
  X(St0062) X(St0097) X(St0098) X(St0099) X(St0107) X(St0133) X(St0134) X(St0159) X(St0162) X(St0163)     \
  X(St0172) X(St0232) X(St0234) X(St0237) X(St0256) X(St0257) X(St0258) X(St0259) X(St0260) X(St0261)     \
  X(St0306) X(St0342) X(St0344) X(St0345) X(St0346) X(St0349) X(St0351) X(cbo01) X(cbo02) X(cbo03)        \
  X(cbo04) X(cbo05) X(cbo06) X(cbo07) X(cbo12) X(cbo13) X(cbo14) X(cbo16) X(cbo19) X(cbo20) X(od03) X(od15)

namespace txt {
#define QP_DECLARE_TEXT(N) extern QString N;
QP_SHELL_TEXTS(QP_DECLARE_TEXT)
#undef QP_DECLARE_TEXT
}  // namespace txt

// The table in its order.
const std::vector<TUiTextEntry>& ShellTextEntries();
// Every text := its English default.
void ResetTextTable();
// Every text := TranslateText(current, key): with a language file loaded, a key the file
// lacks gives an empty text.
void LoadTextTable();

}  // namespace qp::shell
