// The archive comment editor: shows the open archive's main comment and, for zip archives
// without large-archive records, writes an edited comment back into the archive.
#pragma once

#include <functional>
#include <string>

#include "common/UnicodeForm.h"

class TObject;

class QAction;
class QTextEdit;
class QToolBar;

namespace qp {

// The most a zip comment holds, and what Save says of a longer text.
inline constexpr int kMaxZipCommentBytes = 0xFFFF;
inline constexpr const char* kZipCommentTooLong =
    "The comment is too long: a zip archive keeps at most 65535 bytes of comment. Shorten it and save again.";

class TfrmZipComment : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmZipComment(QWidget* parent = nullptr);

  QTextEdit* memText;
  QToolBar* tbComment;
  QAction *btnBigger, *btnSmaler, *btnOri, *btnSave, *btnCut, *btnCopy, *btnPaste, *btnClear, *btnHelp;
  // Whether Save may write (a zip below 4 GiB with at most 65535 entries).
  bool Writable() const { return writable_; }

  // What the dialog edits: the open archive, its comment, whether it may be written (a zip
  // within the limits the comment writer handles), how many entries the listing found, and
  // where the writer's errors and a saved comment are reported.
  struct TSource {
    QString Archive;
    QString Comment;
    bool Writable = false;
    int ListedEntries = 0;
    std::function<void(TObject* sender, const std::string& file, const std::string& extended, int code)> OnError;
    std::function<void()> OnSaved;
  };
  void SetSource(TSource source) { source_ = std::move(source); }

  void FormActivate();
  void FormClose();
  void btnSaveClick();
  void btnClearClick();
  void btnCopyClick();
  void btnBiggerClick();
  void btnSmalerClick();
  void btnOriClick();
  void memTextChange();
  void memTextSelectionChange();

protected:
  void showEvent(QShowEvent* e) override;

private:
  bool writable_ = false;
  TSource source_;
};

}  // namespace qp
