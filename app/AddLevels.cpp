/*
 * Holds the level lists of both add dialogs as static tables and turns a chosen entry into calls
 * on a writer. A dialog looks up its list by row, shows LevelTexts and preselects
 * StoredLevelIndex; ApplyLevel then maps the picked index to a text key, LevelSetting maps the key
 * to a method or deflate type, and the writer receives it. An entry's position links all these
 * steps, so the order of Items matters to the stored settings too.
 */
#include "app/AddLevels.h"

#include <algorithm>
#include <cstring>

#include "common/SettingsFile.h"
#include "common/UiTexts.h"
#include "engine/write/CompBase.h"

namespace qp {

namespace {

// The extended add dialog's lists.
const std::vector<TLevelList>& AddLists() {
  // Built on first use and never changed, so the pointers Find returns stay valid. The number is
  // the default position, counted from 0: zip's 3 preselects cbo03.
  static const std::vector<TLevelList> lists = {
      {"7z", "7z", {"cbo01", "cbo02", "cbo03", "cbo04", "cbo05"}, 1},
      {"zip", "Zip", {"cbo19", "cbo20", "cbo06", "cbo03", "cbo04", "cbo05"}, 3},
      {"bh", "Bh", {"cbo06", "cbo03", "cbo04", "cbo08", "cbo05"}, 4},
      {"cab", "Cab", {"cbo09", "cbo10", "cbo05"}, 1},
      {"gzip", "GZip", {"cbo06", "cbo03", "cbo04", "cbo05"}, 1},
      {"jar", "Jar", {"cbo06", "cbo03", "cbo04", "cbo05"}, 1},
      {"lha", "Lha", {"cbo12", "cbo13", "cbo05"}, 1},
      {"tar", "Tar", {"cbo14"}, 0},
      {"tar.bz2", nullptr, {"cbo16"}, 0},
      {"tar.gz", nullptr, {"cbo15"}, 0},
  };
  return lists;
}

// The drop-add dialog's lists (other defaults, a "Super Fast" entry for BH and gzip).
const std::vector<TLevelList>& DropLists() {
  // Only jar fills Means here: its fourth entry shows the text of cbo05 but applies cbo07.
  static const std::vector<TLevelList> lists = {
      {"7z", "7z", {"cbo01", "cbo02", "cbo03", "cbo04", "cbo05"}, 1},
      {"zip", "Zip", {"cbo19", "cbo20", "cbo06", "cbo03", "cbo04", "cbo05"}, 2},
      {"bh", "Bh", {"cbo06", "cbo03", "cbo04", "cbo07", "cbo08", "cbo05"}, 4},
      {"cab", "Cab", {"cbo09", "cbo10", "cbo05"}, 0},
      {"gzip", "GZip", {"cbo06", "cbo03", "cbo04", "cbo07"}, 1},
      {"jar", "Jar", {"cbo06", "cbo03", "cbo04", "cbo05"}, 1, {"cbo06", "cbo03", "cbo04", "cbo07"}},
      {"lha", "Lha", {"cbo12", "cbo13", "cbo05"}, 1},
      {"tar", nullptr, {"cbo14"}, 0},
      {"tar.gz", nullptr, {"cbo15"}, 0},
      {"tar.bz2", nullptr, {"cbo16"}, 0},
  };
  return lists;
}

const TLevelList* Find(const std::vector<TLevelList>& lists, const QString& row) {
  for (const TLevelList& l : lists)
    if (row == QLatin1String(l.Row)) return &l;
  return nullptr;
}

}  // namespace

const TLevelList* AddDialogLevels(const QString& row) { return Find(AddLists(), row); }
const TLevelList* DropAddLevels(const QString& row) { return Find(DropLists(), row); }

QStringList LevelTexts(const TLevelList& list) {
  QStringList texts;
  for (const char* key : list.Items) texts << UiText(QString::fromLatin1(key));
  return texts;
}

// A key found neither in the table nor below, such as cbo01 or cbo14, returns with both flags
// false and no other row.
TLevelSetting LevelSetting(const char* key) {
  TLevelSetting s;
  const auto method = [&s](TCompressMethod m) {
    s.SetMethod = true;
    s.Method = m;
  };
  const auto deflate = [&s](TDeflateType d) {
    s.SetMethod = true;
    s.Method = cmDeflate;
    s.SetDeflate = true;
    s.Deflate = d;
  };
  // Values of two enums share one int column; kind says which enum to cast back to.
  static const struct {
    const char* key;
    int kind;  // 0 method, 1 deflate type
    int value;
  } table[] = {{"cbo19", 0, cmPPMDi},     {"cbo20", 0, cmBz2},       {"cbo06", 1, dtDeflateX},
               {"cbo03", 1, dtDeflateN},  {"cbo04", 1, dtDeflateF},  {"cbo07", 1, dtDeflateS},
               {"cbo08", 0, cmFuse},      {"cbo05", 0, cmStore},     {"cbo09", 0, cmMsZip},
               {"cbo10", 0, cmLzx},       {"cbo12", 0, cmFrozen6},   {"cbo13", 0, cmFrozen5}};
  for (const auto& t : table) {
    if (std::strcmp(t.key, key) != 0) continue;
    if (t.kind == 0) method(static_cast<TCompressMethod>(t.value));
    else deflate(static_cast<TDeflateType>(t.value));
  }
  if (std::strcmp(key, "cbo15") == 0) s.OtherRow = QStringLiteral("tar.gz");
  if (std::strcmp(key, "cbo16") == 0) s.OtherRow = QStringLiteral("tar.bz2");
  return s;
}

// An index outside the list, such as -1 for no choice, leaves the writer untouched.
QString ApplyLevel(TCompBase& writer, const TLevelList& list, int index) {
  if (index < 0 || index >= static_cast<int>(list.Items.size())) return QString::fromLatin1(list.Row);
  const auto i = static_cast<size_t>(index);
  // Means may be empty or shorter than Items; positions beyond its end use the entry's own key.
  TLevelSetting s = LevelSetting(i < list.Means.size() ? list.Means[i] : list.Items[i]);
  if (!s.OtherRow.isEmpty()) return s.OtherRow;
  // The mask has one bit per method, at the position of the method's enum value.
  const auto allowed = [&writer](TCompressMethod m) { return ((writer.AllowedMethods() >> m) & 1u) != 0; };
  if (s.SetMethod && s.Method == cmStore && !allowed(cmStore)) {
    // A format without stored entries (gzip) takes the fastest level for "None".
    s.Method = cmDeflate;
    s.SetDeflate = true;
    s.Deflate = dtDeflateS;
  }
  // Clears what an earlier run left on the writer: an entry that names no method would otherwise
  // inherit, say, that run's cmStore.
  if (allowed(cmDeflate)) writer.SetCompressMethod(cmDeflate);
  if (s.SetMethod) writer.SetCompressMethod(s.Method);
  if (s.SetDeflate) writer.SetDeflateType(s.Deflate);
  return QString::fromLatin1(list.Row);
}

int StoredLevelIndex(const TLevelList& list) {
  const int n = static_cast<int>(list.Items.size());
  // Must come before the clamp, whose upper bound would be -1, below the lower one, which
  // std::clamp does not permit.
  if (n == 0) return -1;
  int i = list.Default;
  if (list.Key && SettingsIni && SettingsIni->ValueExists("AddOptions", list.Key))
    i = SettingsIni->ReadInteger("AddOptions", list.Key, list.Default);
  // The settings file may hold any number: with zip's six entries a stored 9 becomes 5 and a
  // stored -2 becomes 0.
  return std::clamp(i, 0, n - 1);
}

}  // namespace qp
