// The runner of one 7-Zip driver call (extract or pack): it puts its own progress hook on
// the archive object for the time of the call, relays percent and item name to the main
// window and hands the main window's Cancel to the driver. It is never shown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/outside/ARCHIVES.h"

namespace qp::shell {

// Whole percent of done in total, clamped to 0..100; a zero count is taken as 1.
int ProgressPercent(uint32_t done, uint32_t total);

class Tfrm7zAdd {
public:
  // What the runner reports to, and asks of, the main window.
  struct TRelay {
    std::function<bool()> CancelRequested;
    std::function<void()> ClearCancel;
    std::function<void()> Pump;
    std::function<void(const std::string& item)> ItemName;
    std::function<void(int percent)> Percent;
    std::function<void()> DisableCancel;
  };
  explicit Tfrm7zAdd(TRelay relay) : relay_(std::move(relay)) {}

  // Each returns the driver's result; an exception of the driver passes on after the hook
  // is removed.
  int RunExtract(TArchiveFile& archive, const TArchiverOptions* options, const std::vector<std::string>& entries,
                 const std::string& outputFolder);
  int RunPack(TArchiveFile& archive, const TArchiverOptions* options, const std::vector<std::string>& files);

  void ArchiveFileProgress(TObject* sender, int state, LPEXTRACTINGINFOEX info, bool& abort);

private:
  int Run(TArchiveFile& archive, const std::function<int()>& call);
  TRelay relay_;
  TArchiverProgressEvent saved_;
};

}  // namespace qp::shell
