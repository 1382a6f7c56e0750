#include "engine/write/WriterSteps.h"

#include "engine/base/Gbls.h"
#include "engine/base/Masks.h"

bool StoredNameMatches(const std::string& Name, const std::vector<std::string>& Masks) {
  const std::string last = GetFileName(Name);
  for (const std::string& raw : Masks) {
    const std::string m = BackslashToSlash(raw);
    if (m.empty()) continue;
    if (MaskMatchesOrNone(Name, m)) return true;
    if (m.find('/') == std::string::npos && !last.empty() && MaskMatchesOrNone(last, m)) return true;
  }
  return false;
}

void ReportAddedEntries(TCompressClass& W, TCompressHeaderList& HeaderList) {
  if (W.Switch() == swDelete || !W.OnRead) return;
  int number = 0;
  for (int i = 0; i < HeaderList.Count(); ++i) {
    const TCompressFileInfo* rec = HeaderList.GetItem(i);
    if (rec->Action == caDrop) continue;
    ++number;
    if (rec->Action == caCompress) W.OnRead(&W, rec->LocalOffset, number);
  }
}
