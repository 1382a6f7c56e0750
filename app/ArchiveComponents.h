// The main window's archive components: one extractor and one writer per row of the engine's
// table of formats, made when a command first needs them and kept, so that the properties a
// command sets stay on them as the dialogs and other windows expect.
#pragma once

#include <QString>
#include <map>
#include <memory>

#include "app/Main.h"
#include "engine/read/UnBase.h"
#include "engine/read/ZipCheck.h"
#include "engine/write/CompBase.h"

namespace qp {

struct TfrmMain::TArchiveComponents {
  std::map<QString, std::unique_ptr<TUnBase>> Extractors;  // by the row's short name
  std::map<QString, std::unique_ptr<TCompBase>> Writers;
};

}  // namespace qp
