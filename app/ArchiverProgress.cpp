/*
 * Runs one pack, delete or extract call of an archive driver while showing its progress. The
 * RunPack, RunDelete and RunExtract methods hand RunCall a member function; RunCall bundles the
 * arguments into a call object, publishes it as CurrentCall, hooks the driver's progress event and
 * runs it. The member function reads its arguments back from CurrentCall, and during the run each
 * progress event updates the label and bar and reports a cancel to the driver. Hook and
 * CurrentCall are undone when the call ends.
 */
#include "app/ArchiverProgress.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/ByteNames.h"
#include "common/FormHelpers.h"
#include "common/UiTextNames.h"

namespace qp {

// Zeros count as 1, so nothing divides by zero: 0 of 0 gives 100, and 0 of 50 gives 2. Fractions
// are cut, so 999 of 1000 is 99, and a count beyond the total stays at 100. Doubles avoid the
// overflow that multiplying a 32-bit count by 100 could cause.
int ProgressPercent(uint32_t done, uint32_t total) {
  const double d = done == 0 ? 1.0 : static_cast<double>(done);
  const double t = total == 0 ? 1.0 : static_cast<double>(total);
  return std::clamp(static_cast<int>(std::trunc(d / t * 100.0)), 0, 100);
}

// Dialog, driver and options are borrowed and must outlive the run; text and names are taken over.
TArchiverMethodAndParams::TArchiverMethodAndParams(TMethod method, TdlgArchiverProgress* dialog, TArchiveFile* driver,
                                                   const TArchiverOptions* options, std::string text,
                                                   std::vector<std::string> names)
    : Method(std::move(method)), Dialog(dialog), Driver(driver), Options(options), Text(std::move(text)),
      Names(std::move(names)) {}

// The method finds its arguments through the dialog's CurrentCall, so that must point to this
// object first.
int TArchiverMethodAndParams::Run() {
  Result = Method(*Dialog);
  return Result;
}

TdlgArchiverProgress::TdlgArchiverProgress(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("dlgArchiverProgress"));
  setWindowTitle(QStringLiteral("Quillpack"));
  auto* v = new QVBoxLayout(this);
  lblFN = new TPathLabel(this);
  lblFN->setObjectName(QStringLiteral("lblFN"));
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  v->addWidget(lblFN);
  v->addWidget(ProgressBar1);
}

TdlgArchiverProgress::~TdlgArchiverProgress() = default;

// Like CallDelete and CallExtract, valid only inside RunCall; at other times CurrentCall is null.
int TdlgArchiverProgress::CallPack() {
  return CurrentCall->Driver->Pack(this, CurrentCall->Options, CurrentCall->Names, CurrentCall->Text);
}

int TdlgArchiverProgress::CallDelete() {
  return CurrentCall->Driver->DeleteItems(this, CurrentCall->Options, CurrentCall->Names, CurrentCall->Text);
}

int TdlgArchiverProgress::CallExtract() {
  return CurrentCall->Driver->Extract(this, CurrentCall->Options, CurrentCall->Names, CurrentCall->Text);
}

// Keeps the driver's earlier handler so that events can be passed on to it. Each hook needs its
// unhook before the next: a second hook would save the dialog's own handler, which would then call
// itself without end.
void TdlgArchiverProgress::HookProgress(TArchiveFile& driver) {
  SavedProgress = driver.OnProgress;
  driver.OnProgress = [this](TObject* sender, int state, LPEXTRACTINGINFOEX info, bool& abort) {
    ArchiveFileProgress(sender, state, info, abort);
  };
}

void TdlgArchiverProgress::UnhookProgress(TArchiveFile& driver) {
  driver.OnProgress = SavedProgress;
  SavedProgress = nullptr;
}

int TdlgArchiverProgress::RunCall(TArchiverMethodAndParams::TMethod method, TArchiveFile& driver,
                                  const TArchiverOptions* options, const QStringList& names, const QString& text) {
  std::vector<std::string> list;
  list.reserve(static_cast<size_t>(names.size()));
  // Names and folders go to the library as their bytes: a name need not be UTF-8.
  for (const QString& n : names) list.push_back(NameBytes(n));
  TArchiverMethodAndParams call(std::move(method), this, &driver, options, NameBytes(text), std::move(list));
  setWindowTitle(QStringLiteral("Quillpack"));
  HookProgress(driver);
  CurrentCall = &call;
  // Its destructor runs on a normal return and on an exception alike, so the driver gets its own
  // handler back and CurrentCall never points to the finished local call.
  struct TRestore {
    TdlgArchiverProgress* d;
    TArchiveFile& f;
    ~TRestore() {
      d->UnhookProgress(f);
      d->CurrentCall = nullptr;
    }
  } restore{this, driver};
  return call.Run();
}

int TdlgArchiverProgress::RunPack(TArchiveFile& driver, const TArchiverOptions* options, const QStringList& names,
                                  const QString& text) {
  return RunCall(&TdlgArchiverProgress::CallPack, driver, options, names, text);
}

int TdlgArchiverProgress::RunDelete(TArchiveFile& driver, const TArchiverOptions* options, const QStringList& names,
                                    const QString& text) {
  return RunCall(&TdlgArchiverProgress::CallDelete, driver, options, names, text);
}

int TdlgArchiverProgress::RunExtract(TArchiveFile& driver, const TArchiverOptions* options, const QStringList& names,
                                     const QString& text) {
  return RunCall(&TdlgArchiverProgress::CallExtract, driver, options, names, text);
}

void TdlgArchiverProgress::ArchiveFileProgress(TObject* sender, int state, LPEXTRACTINGINFOEX info, bool& abort) {
  const auto cancelled = [this] { return CancelRequested && CancelRequested(); };
  // Set before the earlier handler runs, so that handler sees a pending cancel in abort.
  abort = cancelled();
  if (SavedProgress) {
    SavedProgress(sender, state, info, abort);
    // True for a cancel as well as for an abort the earlier handler asked for. The request is
    // cleared here, and the display is left alone.
    if (abort) {
      if (ClearCancel) ClearCancel();
      return;
    }
  }
  // The window's messages run while the library works (Cancel among them).
  QCoreApplication::processEvents();
  // Asked again because the click on Cancel may have been handled just now. It only sets abort and
  // never takes it back.
  if (cancelled()) abort = true;
  // Comes after the cancel checks, so an event without details can still stop the run.
  if (!info) return;
  // The length is bounded by the array, as a name that fills it may have no terminator.
  const QString name =
      QString::fromUtf8(info->SourceFileName, static_cast<int>(strnlen(info->SourceFileName, sizeof info->SourceFileName)));
  lblFN->SetCaption(name);
  // State 5 updates the name only.
  if (state == 5) return;
  // With size 0 and nothing written the percentage would come out as 100 and the bar would jump to
  // full.
  if (info->FileSize == 0) return;
  const int percent = ProgressPercent(info->WriteSize, info->FileSize);
  ProgressBar1->setValue(percent);
  if (ShowEntryProgress) ShowEntryProgress(name, percent);
}

}  // namespace qp
