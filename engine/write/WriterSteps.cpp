#include "engine/write/WriterSteps.h"

#include "engine/base/Gbls.h"
#include "engine/base/Masks.h"

namespace {

// A mask without wildcards names one entry; it matches as the mask matcher would (ASCII case
// aside), without compiling it for every entry of a large archive.
bool IsLiteralMask(const std::string& Mask) {
  return Mask.find_first_of("*?[") == std::string::npos && Mask.back() != '.';
}

bool SameNameAnyAsciiCase(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(A[i]), b = static_cast<unsigned char>(B[i]);
    if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

}  // namespace

bool StoredNameMatches(const std::string& Name, const std::vector<std::string>& Masks) {
  const std::string last = GetFileName(Name);
  for (const std::string& raw : Masks) {
    const std::string m = BackslashToSlash(raw);
    if (m.empty()) continue;
    if (IsLiteralMask(m)) {
      // A plain name is that entry only, never a namesake in another folder.
      if (SameNameAnyAsciiCase(Name, m)) return true;
      continue;
    }
    if (MaskMatchesOrNone(Name, m)) return true;
    if (m.find('/') == std::string::npos && !last.empty() && MaskMatchesOrNone(last, m)) return true;
  }
  return false;
}

bool DeleteSelects(const TCompressClass& W, const std::string& Name) {
  return StoredNameMatches(Name, W.FileSpec()) || (W.DeleteAlso && W.DeleteAlso(Name));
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
