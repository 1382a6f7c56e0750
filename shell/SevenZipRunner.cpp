/*
 * Wraps an archive driver call in a temporary progress hook. RunExtract and RunPack both go
 * through Run, which keeps the archive's earlier hook in saved_ while the driver reports to
 * ArchiveFileProgress. One runner therefore serves one call at a time.
 */
#include "shell/SevenZipRunner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qp::shell {

// A zero done also counts as 1, so 0 of 50 gives 2 and 0 of 0 gives 100.
int ProgressPercent(uint32_t done, uint32_t total) {
  const double d = done == 0 ? 1.0 : static_cast<double>(done);
  const double t = total == 0 ? 1.0 : static_cast<double>(total);
  return std::clamp(static_cast<int>(std::trunc(d / t * 100.0)), 0, 100);
}

int Tfrm7zAdd::Run(TArchiveFile& archive, const std::function<int()>& call) {
  saved_ = archive.OnProgress;
  archive.OnProgress = [this](TObject* s, int state, LPEXTRACTINGINFOEX info, bool& abort) {
    ArchiveFileProgress(s, state, info, abort);
  };
  // The destructor puts the earlier hook back on a normal return and on an exception alike.
  struct TRestore {
    TArchiveFile& a;
    TArchiverProgressEvent& saved;
    ~TRestore() {
      a.OnProgress = saved;
      saved = nullptr;
    }
  } restore{archive, saved_};
  return call();
}

int Tfrm7zAdd::RunExtract(TArchiveFile& archive, const TArchiverOptions* options,
                          const std::vector<std::string>& entries, const std::string& outputFolder) {
  return Run(archive, [&] { return archive.Extract(this, options, entries, outputFolder); });
}

int Tfrm7zAdd::RunPack(TArchiveFile& archive, const TArchiverOptions* options, const std::vector<std::string>& files) {
  return Run(archive, [&] { return archive.Pack(this, options, files, std::string()); });
}

void Tfrm7zAdd::ArchiveFileProgress(TObject* sender, int state, LPEXTRACTINGINFOEX info, bool& abort) {
  if (relay_.Pump) relay_.Pump();
  abort = relay_.CancelRequested && relay_.CancelRequested();
  // The earlier hook finds the cancel request in abort and may change it; the value it leaves
  // decides.
  if (saved_) {
    saved_(sender, state, info, abort);
    if (abort) {
      if (relay_.ClearCancel) relay_.ClearCancel();
      return;
    }
  }
  if (!info) return;
  // Bounded by the array size, so a name without a closing zero is not overrun.
  const std::string name(info->SourceFileName, strnlen(info->SourceFileName, sizeof info->SourceFileName));
  if (relay_.ItemName) relay_.ItemName(name);
  if (state != 5) {
    if (info->FileSize == 0) return;
    if (relay_.Percent) relay_.Percent(ProgressPercent(info->WriteSize, info->FileSize));
  }
  if (state == 4 && relay_.DisableCancel) relay_.DisableCancel();
}

}  // namespace qp::shell
