// The compression lists of the two add dialogs and what each entry makes of a writer.
// A list belongs to a row of the table of formats (by its short name: "zip", "bh", ...) and
// names its entries by their text keys; an entry means the same wherever it appears
// ("cbo05" None stores, "cbo08" Fuse is the fuse method, ...), so the level the user picks is
// the level written whichever dialog showed the list.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "engine/base/Consts.h"

class TCompBase;

namespace qp {

struct TLevelList {
  const char* Row;                // row of the table of formats ("zip"), or "7z"
  const char* Key;                // [AddOptions] key of the index; null: none is kept
  std::vector<const char*> Items;  // text keys of the entries, in order
  int Default;                    // index when the key is missing
  // The entries whose setting each entry applies, where it differs from its own (the
  // drop-add dialog's jar "None" is its fastest deflate level); empty: the entries' own.
  std::vector<const char*> Means = {};
};

// The lists of the extended add dialog and of the drop-add dialog; null when the row has none
// (the bzip2 and text-encoding writers take no level).
const TLevelList* AddDialogLevels(const QString& row);
const TLevelList* DropAddLevels(const QString& row);

// The entries' texts from the text table.
QStringList LevelTexts(const TLevelList& list);

// What an entry does to a writer.
struct TLevelSetting {
  bool SetMethod = false;
  TCompressMethod Method = cmDeflate;
  bool SetDeflate = false;
  TDeflateType Deflate = dtDeflateN;
  QString OtherRow;  // the tar entries choose another writer: "tar.gz", "tar.bz2"
};
TLevelSetting LevelSetting(const char* itemKey);

// Applies entry `index` of `list` to the writer: the method first returns to deflate where the
// writer has it, then the entry's method and deflate type follow. A writer that cannot store
// takes "None" as its fastest deflate level. Returns the row of the writer that is to run
// (another row for the tar entries, else the list's own).
QString ApplyLevel(TCompBase& writer, const TLevelList& list, int index);

// The [AddOptions] index of a list, clamped to the list; -1 for an empty list.
int StoredLevelIndex(const TLevelList& list);

}  // namespace qp
