// The window benchmarks' program folder: texts loaded and a settings file that asks nothing
// at start (no association offer, no tip, no big-file question) and shows the flat list.
#pragma once

#include <cstdio>
#include <string>

#include "common/SettingsFile.h"
#include "common/UiTexts.h"

namespace qpbenchutil {

inline bool UseQuietProgramFolder(const std::string& Folder) {
  qp::SetProgramFolder(Folder);
  qp::TextTableInitialization();
  FILE* s = std::fopen((Folder + "/qp.config.ini").c_str(), "w");
  if (!s) return false;
  std::fputs("[Asso]\nAsso=0\n[Tip]\nTip=2\n[Misc]\nBigFile=0\n[Ui]\nStyle=0\nTree=0\n", s);
  return std::fclose(s) == 0;
}

}  // namespace qpbenchutil
