// The runner of 7-Zip driver operations: packs one call (pack, delete or extract) into a
// record, puts its own progress handler on the driver for the time of the call and relays
// every report to the main window's progress bar and status text and to the progress window.
// The window itself is never shown; it is the owner the driver is handed.
#pragma once

#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/UnicodeForm.h"
#include "engine/outside/ARCHIVES.h"

class QProgressBar;

namespace qp {

class TPathLabel;
class TdlgArchiverProgress;

// Whole percent of done in total; a 0 in either counts as 1; clamped to 0..100.
int ProgressPercent(uint32_t done, uint32_t total);

// One driver call.
class TArchiverMethodAndParams {
public:
  using TMethod = std::function<int(TdlgArchiverProgress&)>;
  TArchiverMethodAndParams(TMethod method, TdlgArchiverProgress* dialog, TArchiveFile* driver,
                           const TArchiverOptions* options, std::string text, std::vector<std::string> names);
  // Result := Method(dialog).
  int Run();

  TMethod Method;
  TdlgArchiverProgress* Dialog;
  TArchiveFile* Driver;
  const TArchiverOptions* Options;
  std::string Text;
  std::vector<std::string> Names;
  int Result = 0;
};

class TdlgArchiverProgress : public TUnicodeform {
  Q_OBJECT
public:
  explicit TdlgArchiverProgress(QWidget* parent = nullptr);
  ~TdlgArchiverProgress() override;

  TPathLabel* lblFN;
  QProgressBar* ProgressBar1;

  // Each returns the driver's result; options null means the driver's own.
  int RunPack(TArchiveFile& driver, const TArchiverOptions* options, const QStringList& names, const QString& text);
  int RunDelete(TArchiveFile& driver, const TArchiverOptions* options, const QStringList& names, const QString& text);
  int RunExtract(TArchiveFile& driver, const TArchiverOptions* options, const QStringList& names, const QString& text);

  // The driver operations a record runs, with this window as owner.
  int CallPack();
  int CallDelete();
  int CallExtract();

  // The relay installed on the driver for a call.
  void ArchiveFileProgress(TObject* sender, int state, LPEXTRACTINGINFOEX info, bool& abort);
  void HookProgress(TArchiveFile& driver);
  void UnhookProgress(TArchiveFile& driver);

  TArchiverProgressEvent SavedProgress;
  TArchiverMethodAndParams* CurrentCall = nullptr;

  // What the window that runs the calls gives: its cancel request (asked and cleared) and
  // where an entry's progress shows beside this window (status text, bars).
  std::function<bool()> CancelRequested;
  std::function<void()> ClearCancel;
  std::function<void(const QString& entry, int percent)> ShowEntryProgress;

private:
  int RunCall(TArchiverMethodAndParams::TMethod method, TArchiveFile& driver, const TArchiverOptions* options,
              const QStringList& names, const QString& text);
};

}  // namespace qp
