// Mailing from the shell helper: the selected files as they are (-m), or zipped first (-am,
// and -amex after the name question of TfrmExtraAdd), handed to the desktop's mail program
// as attachments.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "common/UnicodeForm.h"
#include "engine/base/Consts.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qp::shell {

class TfrmMainAdd;

// Outcome of one hand-over to the mail program.
enum class TMailResult {
  Sent,        // the mail program took the message
  NotStarted,  // no mail program, or it could not be started
  Failed,      // it ended with an error
};

// Hands the attachments to the mail program with the subject and waits for it to take them
// (the compose window is its own). A failure of the program shows St0349 ("Unknown Error");
// one that could not be started shows nothing here: each verb decides.
TMailResult SendMail(const QString& subject, const std::vector<std::string>& attachments);

// The archive -amex writes: P2 itself, or P2's folder with the file-name part of the typed
// name; an extension other than exactly ".zip" is replaced by ".zip".
std::string MailArchiveName(const std::string& p2, bool customName, const QString& typedName);

// Zips the items into the archive with the shell helper's quick settings (deflate, fast;
// names relative to the items' folder; folders with their content) and the password, if
// any. True when the archive was written without an error. Files the writer refused by their
// names go into refused, when given.
bool ZipForMail(TfrmMainAdd& main, const std::string& archive, const std::vector<std::string>& items,
                const std::string& password, TEncryptionMethod method, std::vector<std::string>* refused = nullptr);

// The question for the password of an archive that -amex encrypts; true with a password and
// its method. Registered by the program's password dialog; without one "Encrypt Zip archive"
// is not offered.
using TMailPasswordQuestion = std::function<bool(QWidget* parent, std::string& password, TEncryptionMethod& method)>;
void SetMailPasswordQuestion(TMailPasswordQuestion question);

// -amex: the archive's name and whether to encrypt it.
class TfrmExtraAdd : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmExtraAdd(QWidget* parent = nullptr);

  QGroupBox* gbMail;
  QRadioButton* rbName;
  QRadioButton* rbCustom;
  QLineEdit* edtname;
  QCheckBox* cbPass;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  QPushButton* btnHelp;

  // P2: the archive the context menu proposes ("Use this name: <name>").
  void SetProposedArchive(const std::string& p2);
  // The archive to write (MailArchiveName of the choice).
  std::string archiveName() const;
  bool encrypt() const;
  // The password the question gave on OK (empty without encryption), and its method.
  const std::string& password() const { return password_; }
  TEncryptionMethod encryptionMethod() const { return method_; }
  void WipePassword();

  std::function<void()> OnHelp;

protected:
  void showEvent(QShowEvent* e) override;

private:
  void btnOkClick();
  std::string p2_;
  std::string password_;
  TEncryptionMethod method_ = emNone;
};

// Registers -m, -am and -amex with the verb dispatch.
void RegisterMailVerbs();

}  // namespace qp::shell
