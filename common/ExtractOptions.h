// The extract dialogs' three option boxes as [ExtractOptions] keeps them (both programs'
// dialogs show and store the same choices).
#pragma once

class QCheckBox;

namespace qp {

// Sets each box whose key the settings file holds; the others keep their state.
void LoadExtractOptions(QCheckBox* overwrite, QCheckBox* useFolders, QCheckBox* showFolder);

}  // namespace qp
