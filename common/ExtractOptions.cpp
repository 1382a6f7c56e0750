/*
 * Fills check boxes from stored settings by walking one table that pairs each key with its box.
 */
#include "common/ExtractOptions.h"

#include <QCheckBox>

#include "common/SettingsFile.h"

namespace qp {

void LoadExtractOptions(QCheckBox* overwrite, QCheckBox* useFolders, QCheckBox* showFolder) {
  // Without a settings file the boxes stay as the caller left them; a null box is skipped below.
  if (!SettingsIni) return;
  const struct {
    const char* key;
    QCheckBox* box;
  } options[] = {{"Overwrite", overwrite}, {"UseFolders", useFolders}, {"ShowFolder", showFolder}};
  for (const auto& o : options)
    if (o.box && SettingsIni->ValueExists("ExtractOptions", o.key))
      o.box->setChecked(SettingsIni->ReadBool("ExtractOptions", o.key, o.box->isChecked()));
}

}  // namespace qp
