// The tool dialogs driven through their real widgets, answered through the dialog seam, with a
// picture of each state checked under build/screenshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <cerrno>
#include <cstring>

#include "app/tools/Backup.h"
#include "app/tools/Encrypt.h"
#include "app/tools/Hash.h"
#include "app/tools/ToolHost.h"
#include "app/tools/Tools.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/MainState.h"
#include "common/NameEdit.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "filetools/EncryptedFile.h"
#include "tests/support/KeyPress.h"
#include "tests/tools/tools_test_util.h"

using namespace qp::tools;
using namespace qptools;

namespace {

// Every progress call passes the 100 ms throttle.
struct TFastClock {
  TFastClock() {
    ToolHost().Clock = [this] { return Now += 1000; };
  }
  ~TFastClock() { ToolHost().Clock = nullptr; }
  uint64_t Now = 0;
};

// Fills the encrypt dialog's fields.
void Fill(TfrmEncrypt& F, const std::string& In, const QString& Pw, const QString& Confirm) {
  F.edtInput->setText(QString::fromStdString(In));
  F.edtPass->setText(Pw);
  F.edtConfirm->setText(Confirm);
}

}  // namespace

TEST(EncryptDialog, RefusalsThenARunThatDecrypts) {
  TScratch s;
  WriteFile(s / "report.docx", "quarterly figures");
  TfrmEncrypt f;
  ToolHost().PasswordPolicy = [] { return TPasswordPolicy{8, true, false, true, false}; };
  f.show();
  EXPECT_EQ(f.lblPP->text(), "Password must be at least 8 charcters long.\r\n"
                             "Password must contain at least one lowercase charcter. (a-z)\r\n"
                             "Password must contain at least one number charcter. (0-9)\r\n");
  EXPECT_EQ(f.cboAlgo->currentIndex(), 0);
  const struct {
    const char* In;
    const char* Pw;
    const char* Confirm;
    const QString* Message;
  } refusals[] = {
      {"", "abcdefg1", "abcdefg1", &qp::ui::St0316},
      {"report.docx", "abcdefg1", "abcdefg2", &qp::ui::St0317},
      {"report.docx", "abcdefgh", "abcdefgh", &qp::ui::St0256},  // no digit
      {"report.docx", "abc1", "abc1", &qp::ui::St0256},          // too short
  };
  for (const auto& r : refusals) {
    qp::TScriptedReplies replies;
    Fill(f, *r.In ? s / r.In : "", r.Pw, r.Confirm);
    f.btnEncrypt->click();
    ASSERT_EQ(replies.Requests().size(), 1u) << r.Pw;
    EXPECT_EQ(replies.Requests()[0].text, *r.Message);
    EXPECT_TRUE(f.isVisible()) << "the dialog stays open";
  }
  EXPECT_EQ(f.edtOutput->text().toStdString(), s / "report.qpe");
  f.ckbHide->setChecked(true);
  f.cboAlgo->setCurrentIndex(1);
  Fill(f, s / "report.docx", "abcdefg1", "abcdefg1");
  Screenshot(&f, "encrypt_dialog");
  {
    qp::TScriptedReplies replies;
    f.btnEncrypt->click();
    EXPECT_TRUE(replies.Requests().empty());
  }
  EXPECT_FALSE(f.isVisible()) << "closed after the run";
  EXPECT_TRUE(f.edtPass->text().isEmpty()) << "closing empties the fields";
  const std::string qpe = ReadFile(s / "report.qpe");
  EXPECT_EQ(Hex(qpe.substr(5, 4)), "306193b6") << "Twofish from the list";
  EXPECT_EQ(qpe.substr(56, 16), std::string("\x0e\x00", 2) + "encrypted.docx");
  DecryptFile(s / "report.qpe", s / "back.docx", "abcdefg1", nullptr);
  EXPECT_EQ(ReadFile(s / "back.docx"), "quarterly figures");
  // Reopened: the first algorithm again; an existing output asks first, and No changes nothing.
  f.show();
  EXPECT_EQ(f.cboAlgo->currentIndex(), 0);
  Fill(f, s / "report.docx", "abcdefg1", "abcdefg1");
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::No);
    f.btnEncrypt->click();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, qp::ui::St0315);
  }
  EXPECT_EQ(ReadFile(s / "report.qpe"), qpe);
  ToolHost().PasswordPolicy = nullptr;
}

TEST(EncryptDialog, AbortDuringTheRunKeepsTheOldOutput) {
  // The second press (the button now says "Abort") during the run asks it to stop; so do
  // Escape and the close box, which close the form.
  for (const bool escape : {false, true}) {
    TScratch s;
    TFastClock clock;
    WriteFile(s / "big.bin", qp::test::RandomBytes(300000));
    WriteFile(s / "big.qpe", "older output");
    TfrmEncrypt f;
    f.show();
    Fill(f, s / "big.bin", "pw", "pw");
    QObject::connect(f.ProgressBar1, &QProgressBar::valueChanged, &f, [&](int v) {
      if (v > 0 && f.ClickCount == 1) {
        EXPECT_EQ(f.btnEncrypt->text(), qp::ui::St0314);
        if (escape) {
          qp::test::PressEscape(&f);
          EXPECT_TRUE(f.isVisible()) << "the form stays until the run has stopped";
        } else {
          Screenshot(&f, "encrypt_dialog_running");
          f.btnEncrypt->click();
        }
      }
    });
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Yes).Answer(QMessageBox::Ok);
    f.btnEncrypt->click();
    ASSERT_EQ(replies.Requests().size(), 2u) << escape;
    EXPECT_EQ(replies.Requests()[1].text, qp::ui::St0313);
    EXPECT_EQ(ReadFile(s / "big.qpe"), "older output");
    EXPECT_EQ(FolderNames(s.Path()), (std::vector<std::string>{"big.bin", "big.qpe"}));
    EXPECT_EQ(f.ClickCount, 0);
    EXPECT_EQ(f.btnEncrypt->text(), qp::ui::St0312);
    // Closed by the Abort, and nothing of the run stays for the next showing.
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(f.edtPass->text().isEmpty());
    EXPECT_TRUE(f.edtConfirm->text().isEmpty());
    EXPECT_TRUE(f.edtInput->text().isEmpty());
    EXPECT_TRUE(f.lblDone->text().isEmpty());
  }
}

TEST(EncryptDialog, MaskSwitchAndQualityMeter) {
  TScratch s;
  TfrmEncrypt f;
  f.show();
  EXPECT_EQ(f.edtPass->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(f.pbPwd->isVisible()) << "the meter stays hidden";
  f.cbMask->click();  // unticked: plain text, the confirmation follows the password
  f.edtPass->setText("k7#Qm!2zP9");
  EXPECT_EQ(f.edtPass->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(f.edtConfirm->text(), "k7#Qm!2zP9");
  EXPECT_TRUE(f.edtConfirm->isReadOnly());
  EXPECT_GT(f.pbPwd->value(), 0);
  Screenshot(&f, "encrypt_dialog_unmasked");
  f.cbMask->click();
  EXPECT_EQ(f.edtConfirm->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(f.edtConfirm->isReadOnly());
}

// The policy heading stands only over a policy: without any rule neither it nor the empty
// policy text is shown.
TEST(EncryptDialog, PolicyLineOnlyWhenThereIsAPolicy) {
  TScratch s;
  const struct {
    const char* Case;
    TPasswordPolicy Policy;
    QString Text;
  } cases[] = {
      {"none", {0, false, false, false, false}, ""},
      {"length", {8, false, false, false, false}, "Password must be at least 8 charcters long.\r\n"},
      {"digit", {0, false, false, true, false}, "Password must contain at least one number charcter. (0-9)\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    ToolHost().PasswordPolicy = [&c] { return c.Policy; };
    TfrmEncrypt f;
    f.show();
    EXPECT_EQ(f.lblPP->text(), c.Text);
    EXPECT_EQ(f.Label6->isVisible(), !c.Text.isEmpty());
    EXPECT_EQ(f.lblPP->isVisible(), !c.Text.isEmpty());
    EXPECT_EQ(f.height(), f.sizeHint().height()) << "no room left for a hidden line";
    Screenshot(&f, std::string("encrypt_dialog_policy_") + c.Case);
  }
  ToolHost().PasswordPolicy = nullptr;
}

// Started for a file on the command line the dialog shows before the main window does: it
// stands in the middle of the screen then, and over the window when that is shown.
TEST(DecryptDialog, StandsOverTheWindowOrInTheMiddleOfTheScreen) {
  TScratch s;
  WriteFile(s / "plain.txt", "decrypt me");
  SetEncryptCipherIndex(0);
  EncryptFile(s / "plain.txt", s / "sent.qpe", "right", "report.txt", nullptr);
  RegisterToolForms();
  QWidget main;
  main.setGeometry(40, 30, 700, 500);
  qp::SetMainForm(&main);
  qp::StartParameters = {QString::fromStdString(s / "sent.qpe")};
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "main window shown" : "main window hidden");
    main.setVisible(shown);
    qp::TScriptedReplies replies;
    QPoint at, expected;
    replies.Answer(QDialog::Rejected, [&](QWidget* w) {
      at = w->pos();
      const QRect screen = w->screen()->availableGeometry();
      expected = shown ? qp::CenterFormPos(main.pos(), main.size(), w->size())
                       : screen.center() - QPoint(w->frameGeometry().width() / 2, w->frameGeometry().height() / 2);
      Screenshot(w, shown ? "decrypt_dialog_over_window" : "decrypt_dialog_command_line");
    });
    std::unique_ptr<QWidget> d(qp::CreateForm("TfrmDecrypt", &main));
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(at, expected);
  }
  qp::StartParameters.clear();
  qp::SetMainForm(nullptr);
}

TEST(DecryptDialog, BothFormatsFromTheCommandLineForm) {
  TScratch s;
  WriteFile(s / "plain.txt", "decrypt me");
  SetEncryptCipherIndex(0);
  EncryptFile(s / "plain.txt", s / "sent.qpe", "right", "report.txt", nullptr);
  // Wrong password: refused, nothing written, the dialog stays.
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Rejected, [&](QWidget* w) {
      auto* d = static_cast<TfrmDecrypt*>(w);
      EXPECT_EQ(d->edtOutput->text().toStdString(), s / "report.txt") << "the stored name, in the file's folder";
      d->edtPass->setText("wrong");
      Screenshot(d, "decrypt_dialog");
      d->btnDecrypt->click();
      EXPECT_TRUE(d->isVisible());
    });
    replies.Answer(QMessageBox::Ok);
    ShowDecryptDialog(QString::fromStdString(s / "sent.qpe"));
    ASSERT_EQ(replies.Requests().size(), 2u);
    EXPECT_EQ(replies.Requests()[1].text, "Wrong Password!");
    EXPECT_FALSE(fs::exists(s / "report.txt"));
  }
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, [&](QWidget* w) {
      auto* d = static_cast<TfrmDecrypt*>(w);
      d->edtPass->setText("right");
      d->btnDecrypt->click();
      EXPECT_FALSE(d->isVisible());
    });
    ShowDecryptDialog(QString::fromStdString(s / "sent.qpe"));
    EXPECT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(ReadFile(s / "report.txt"), "decrypt me");
  }
  // Refusals in their order: an existing output first, even when it is the input.
  TfrmDecrypt& d = *DecryptForm();
  d.show();
  const struct {
    std::string In, Out;
    const char* Message;
  } refusals[] = {
      {s / "sent.qpe", s / "sent.qpe", "Output file already exists, please enter an other file name."},
      {"", s / "new.txt", "Please enter an input file."},
      {s / "sent.qpe", "", "Please enter an output file."},
  };
  for (const auto& r : refusals) {
    qp::TScriptedReplies replies;
    d.edtInput->setText(QString::fromStdString(r.In));
    d.edtOutput->setText(QString::fromStdString(r.Out));
    d.btnDecrypt->click();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, r.Message);
  }
  // An older-format file (no header) that is too short fails as a whole.
  WriteFile(s / "old.enc", "short");
  {
    qp::TScriptedReplies replies;
    d.show();
    d.edtInput->setText(QString::fromStdString(s / "old.enc"));
    EXPECT_EQ(d.edtOutput->text().toStdString(), s / "old");
    d.edtPass->setText("x");
    d.btnDecrypt->click();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, "Decryption failed!");
    EXPECT_FALSE(fs::exists(s / "old"));
  }
  ReleaseTools();
}

// A file cut short, in its header or in its data, fails as a whole and writes nothing.
TEST(DecryptDialog, CutFileFailsWithoutOutput) {
  TScratch s;
  WriteFile(s / "plain.txt", std::string(5000, 'p'));
  EncryptFile(s / "plain.txt", s / "whole.qpe", "pw", "plain.txt", nullptr);
  const std::string whole = ReadFile(s / "whole.qpe");
  for (const size_t n : {size_t(40), whole.size() - 1}) {
    SCOPED_TRACE(n);
    WriteFile(s / "cut.qpe", whole.substr(0, n));
    TfrmDecrypt d;
    d.show();
    d.edtInput->setText(QString::fromStdString(s / "cut.qpe"));
    d.edtOutput->setText(QString::fromStdString(s / "out.txt"));
    d.edtPass->setText("pw");
    if (n == 40) Screenshot(&d, "decrypt_dialog_cut_file");
    qp::TScriptedReplies replies;
    d.btnDecrypt->click();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, "Decryption failed!");
    EXPECT_EQ(FolderNames(s.Path()), (std::vector<std::string>{"cut.qpe", "plain.txt", "whole.qpe"}));
  }
}

TEST(DecryptDialog, CloseDuringTheRunStopsItWithoutOutput) {
  // The Close button, Escape and the close box alike; the form stays until the run stops.
  for (const int how : {0, 1, 2}) {
    TScratch s;
    TFastClock clock;
    WriteFile(s / "big.bin", qp::test::RandomBytes(300000));
    EncryptFile(s / "big.bin", s / "big.qpe", "pw", "big.out", nullptr);
    TfrmDecrypt d;
    d.show();
    d.edtInput->setText(QString::fromStdString(s / "big.qpe"));
    d.edtPass->setText("pw");
    QObject::connect(d.ProgressBar1, &QProgressBar::valueChanged, &d, [&](int v) {
      if (v <= 0 || d.CancelCount != 1) return;
      if (how == 0) {
        d.btnCancel->click();
      } else if (how == 1) {
        qp::test::PressEscape(&d);
      } else {
        d.close();
      }
      EXPECT_TRUE(d.isVisible()) << how;
    });
    qp::TScriptedReplies replies;
    d.btnDecrypt->click();
    ASSERT_EQ(replies.Requests().size(), 1u) << how;
    EXPECT_EQ(replies.Requests()[0].text, qp::ui::St0111);
    EXPECT_EQ(FolderNames(s.Path()), (std::vector<std::string>{"big.bin", "big.qpe"}));
    EXPECT_EQ(d.CancelCount, 0);
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(d.edtPass->text().isEmpty());
  }
}

// A pipe or a device chosen as input is refused with the open error and writes nothing: a
// pipe would block the open until a writer comes (here one writes a block, so reading it as
// a file ends), /dev/zero never ends (the Abort press stops such a run).
TEST(EncryptDialog, PipesAndDevicesAreNoInput) {
  TScratch s;
  TFastClock clock;
  const std::string block(4096, 'p');
  TFifoWriter plainPipe(s / "pipe", block), sealedPipe(s / "x.qpe", block);
  ToolHost().PasswordPolicy = [] { return TPasswordPolicy{0, false, false, false, false}; };
  for (const std::string& in : {s / "pipe", std::string("/dev/zero")}) {
    TfrmEncrypt f;
    f.show();
    Fill(f, in, "pw", "pw");
    f.edtOutput->setText(QString::fromStdString(s / "out.qpe"));
    QObject::connect(f.ProgressBar1, &QProgressBar::valueChanged, &f, [&](int v) {
      if (v > 0 && f.ClickCount == 1) f.btnEncrypt->click();
    });
    Screenshot(&f, in == "/dev/zero" ? "encrypt_dialog_dev_zero" : "encrypt_dialog_pipe");
    qp::TScriptedReplies replies;
    f.btnEncrypt->click();
    ASSERT_EQ(replies.Requests().size(), 1u) << in;
    EXPECT_EQ(replies.Requests()[0].text.toStdString(), "Cannot open " + in + ": " + std::strerror(EINVAL));
    EXPECT_FALSE(fs::exists(s / "out.qpe")) << in;
  }
  TfrmDecrypt d;
  d.show();
  d.edtInput->setText(QString::fromStdString(s / "x.qpe"));
  EXPECT_EQ(d.edtOutput->text().toStdString(), s / "x");
  d.edtPass->setText("pw");
  Screenshot(&d, "decrypt_dialog_pipe");
  qp::TScriptedReplies replies;
  d.btnDecrypt->click();
  ASSERT_EQ(replies.Requests().size(), 1u);
  EXPECT_EQ(replies.Requests()[0].text, "Decryption failed!");
  EXPECT_FALSE(fs::exists(s / "x"));
  ToolHost().PasswordPolicy = nullptr;
}

// A name that is not UTF-8 ("caf\xE9.txt") is encrypted, proposed and decrypted under its own
// bytes, not under the replacement characters the edits show.
TEST(EncryptDialog, NamesThatAreNotUtf8) {
  TScratch s;
  const std::string plain = s / "caf\xE9.txt", sealed = s / "caf\xE9.qpe";
  WriteFile(plain, "a name of Latin-1 bytes");
  ToolHost().PasswordPolicy = [] { return TPasswordPolicy{0, false, false, false, false}; };
  {
    TfrmEncrypt f;
    f.show();
    f.setInputFile(qp::NameText(plain));
    EXPECT_EQ(qp::NameBytes(qp::NameInEdit(f.edtOutput)), sealed);
    f.edtPass->setText("pw");
    f.edtConfirm->setText("pw");
    Screenshot(&f, "encrypt_dialog_name_not_utf8");
    qp::TScriptedReplies replies;
    f.btnEncrypt->click();
    EXPECT_TRUE(replies.Requests().empty()) << replies.Requests()[0].text.toStdString();
  }
  ASSERT_TRUE(fs::exists(sealed));
  EXPECT_EQ(ReadFile(sealed).substr(56, 10), std::string("\x08\x00", 2) + "caf\xE9.txt") << "the name's own bytes";
  fs::remove(plain);
  {
    // As from the command line: the edits show the names readable and keep their bytes.
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, [&](QWidget* w) {
      auto* d = static_cast<TfrmDecrypt*>(w);
      EXPECT_EQ(d->edtInput->text(), qp::ShownName(qp::NameText(sealed)));
      EXPECT_EQ(qp::NameBytes(qp::NameInEdit(d->edtOutput)), plain);
      d->edtPass->setText("pw");
      Screenshot(d, "decrypt_dialog_name_not_utf8");
      d->btnDecrypt->click();
    });
    ShowDecryptDialog(qp::NameText(sealed));
    EXPECT_EQ(replies.Requests().size(), 1u) << "no message";
  }
  EXPECT_EQ(ReadFile(plain), "a name of Latin-1 bytes");
  ReleaseTools();
  ToolHost().PasswordPolicy = nullptr;
}

// "qparc -md5 name" in a terminal, and a checksum file typed without its folder: both are
// in the current folder, and the file named in the checksum file is looked for beside it.
TEST(ChecksumDialog, NamesWithoutAFolderAreInTheCurrentFolder) {
  TScratch s;
  WriteFile(s / "data.bin", std::string(1000, 'r'));
  const fs::path old = fs::current_path();
  fs::current_path(s.Path());
  TfrmHash& h = *HashForm();
  h.show();
  h.boxInputFile->setText(QStringLiteral("data.bin"));
  h.btnHash->click();
  h.btnSave->click();
  EXPECT_TRUE(fs::exists(s / "checksum.md5"));
  h.Page->setCurrentIndex(1);
  h.edtMD5->setText(QStringLiteral("checksum.md5"));
  h.btnVerify->click();
  EXPECT_EQ(h.lblMd52->text().toStdString(), DigestOfFile(s / "data.bin", TChecksumAlgo::MD5));
  EXPECT_EQ(h.lblMd52->palette().color(QPalette::WindowText), QColor(Qt::darkGreen));
  Screenshot(&h, "checksum_tool_verify_relative");
  fs::current_path(old);
  ReleaseTools();
}

TEST(ChecksumDialog, HashSaveVerifyAndTheCommandLineForm) {
  TScratch s;
  WriteFile(s / "data.bin", std::string(40000, 'd'));
  TfrmHash& h = *HashForm();
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Rejected, [](QWidget*) {});
    ShowChecksumTool(QString::fromStdString(s / "data.bin"));  // "-md5 <file>"
  }
  EXPECT_EQ(h.boxInputFile->text().toStdString(), s / "data.bin");
  h.show();
  EXPECT_EQ(h.cboAlgo->currentText(), "MD5");
  h.btnHash->click();
  const QString md5 = h.edtOutput->text();
  EXPECT_EQ(md5.toStdString(), DigestOfFile(s / "data.bin", TChecksumAlgo::MD5));
  EXPECT_FALSE(h.Bar->isVisible());
  Screenshot(&h, "checksum_tool");
  h.btnClip->click();
  EXPECT_EQ(QApplication::clipboard()->text(), md5);
  // Saved under the algorithm that made the digest, whatever the list shows now.
  h.cboAlgo->setCurrentIndex(2);
  h.btnSave->click();
  EXPECT_TRUE(fs::exists(s / "checksum.md5"));
  EXPECT_FALSE(fs::exists(s / "checksum.sha"));
  std::string out;
  EXPECT_EQ(RunProgram({"/usr/bin/md5sum", "-c", "checksum.md5"}, &out, {s.Path(), std::nullopt, true}), 0) << out;

  h.Page->setCurrentIndex(1);
  h.edtMD5->setText(QString::fromStdString(s / "checksum.md5"));
  h.btnVerify->click();
  EXPECT_EQ(h.lblMd5->text(), md5);
  EXPECT_EQ(h.lblMd52->text(), md5);
  EXPECT_EQ(h.lblMd52->palette().color(QPalette::WindowText), QColor(Qt::darkGreen));
  Screenshot(&h, "checksum_tool_verify");
  // A file from sha256sum -b (no header) verifies by its digest's length.
  ASSERT_EQ(RunProgram({"/usr/bin/sha256sum", "-b", "data.bin"}, &out, {s.Path(), std::nullopt, false}), 0);
  WriteFile(s / "theirs.sha", out);
  h.edtMD5->setText(QString::fromStdString(s / "theirs.sha"));
  h.btnVerify->click();
  EXPECT_EQ(h.lblMd52->text().toStdString(), DigestOfFile(s / "data.bin", TChecksumAlgo::SHA256));
  EXPECT_EQ(h.lblMd52->palette().color(QPalette::WindowText), QColor(Qt::darkGreen));
  h.edtMD5->setText(QString::fromStdString(s / "checksum.md5"));
  WriteFile(s / "data.bin", "changed");
  h.btnVerify->click();
  EXPECT_EQ(h.lblMd52->palette().color(QPalette::WindowText), QColor(Qt::red));
  WriteFile(s / "comments.md5", "; only\r\n; comments\r\n");
  h.edtMD5->setText(QString::fromStdString(s / "comments.md5"));
  h.btnVerify->click();
  EXPECT_EQ(h.lblMd5->text(), "");
  EXPECT_EQ(h.lblMd52->text(), "File does not exist in this folder");
  // The browse button asks through an open dialog.
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, [&](QWidget* w) { static_cast<QFileDialog*>(w)->selectFile(QString::fromStdString(s / "checksum.md5")); });
    h.edtMD5->clear();
    h.SpeedButton1->click();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].title, "Open");
    EXPECT_EQ(h.edtMD5->text().toStdString(), s / "checksum.md5");
  }
  // A missing input.
  h.Page->setCurrentIndex(0);
  h.boxInputFile->setText(QString::fromStdString(s / "missing"));
  qp::TScriptedReplies replies;
  h.btnHash->click();
  ASSERT_EQ(replies.Requests().size(), 1u);
  EXPECT_EQ(replies.Requests()[0].text, "File does not exist");
  EXPECT_EQ(h.edtOutput->text(), "");
  ReleaseTools();
}

// Each verification starts blank: a checksum file that is empty (nothing to show) or a
// missing one never stands beside the green result of the file verified before.
TEST(ChecksumDialog, VerifyShowsNothingOfTheFileBefore) {
  TScratch s;
  WriteFile(s / "data.bin", std::string(5000, 'v'));
  std::string out;
  ASSERT_EQ(RunProgram({"/usr/bin/md5sum", "data.bin"}, &out, {s.Path(), std::nullopt, false}), 0);
  WriteFile(s / "good.md5", out);
  WriteFile(s / "empty.md5", "");
  TfrmHash& h = *HashForm();
  h.show();
  h.Page->setCurrentIndex(1);
  const struct {
    const char* File;
    const char* Stored;
    const char* Current;
  } cases[] = {{"empty.md5", "", ""}, {"missing.md5", "", "File does not exist in this folder"}};
  for (const auto& c : cases) {
    h.edtMD5->setText(QString::fromStdString(s / "good.md5"));
    h.btnVerify->click();
    ASSERT_EQ(h.lblMd52->palette().color(QPalette::WindowText), QColor(Qt::darkGreen));
    h.edtMD5->setText(QString::fromStdString(s / c.File));
    h.btnVerify->click();
    EXPECT_EQ(h.lblMd5->text(), c.Stored) << c.File;
    EXPECT_EQ(h.lblMd52->text(), c.Current) << c.File;
    EXPECT_NE(h.lblMd52->palette().color(QPalette::WindowText), QColor(Qt::darkGreen)) << c.File;
    Screenshot(&h, std::string("checksum_tool_verify_after_") + c.File);
  }
  ReleaseTools();
}

// A pipe or a device chosen as the checksum file is not read: a pipe would block the open
// until a writer comes (here one writes a valid line, so reading it as a file ends and
// verifies), a device may never end.
TEST(ChecksumDialog, VerifyRefusesPipesAndDevices) {
  TScratch s;
  WriteFile(s / "empty.txt", "");
  TFifoWriter pipe(s / "sums.md5", "D41D8CD98F00B204E9800998ECF8427E *empty.txt\r\n");
  TfrmHash& h = *HashForm();
  h.show();
  h.Page->setCurrentIndex(1);
  const struct {
    std::string File;
    const char* Shot;
  } cases[] = {{s / "sums.md5", "pipe"}, {"/dev/zero", "dev_zero"}, {"/dev/null", "dev_null"}};
  for (const auto& c : cases) {
    h.edtMD5->setText(QString::fromStdString(c.File));
    h.btnVerify->click();
    EXPECT_EQ(h.lblMd5->text(), "") << c.File;
    EXPECT_EQ(h.lblMd52->text(), "An error occurred while reading the file") << c.File;
    EXPECT_EQ(h.lblMd52->palette().color(QPalette::WindowText), QColor(Qt::red)) << c.File;
    Screenshot(&h, std::string("checksum_tool_verify_") + c.Shot);
  }
  ReleaseTools();
}

// Closing the tool while it digests a large file ends the digest: nothing goes on behind
// the closed window, and the tool opens and works again at once.
TEST(ChecksumDialog, ClosingDuringADigestStopsIt) {
  TScratch s;
  TFastClock clock;
  WriteFile(s / "big.bin", qp::test::RandomBytes(2000000));
  TfrmHash& h = *HashForm();
  h.show();
  h.boxInputFile->setText(QString::fromStdString(s / "big.bin"));
  int closes = 0;
  const auto conn = QObject::connect(h.Bar, &QProgressBar::valueChanged, &h, [&](int v) {
    if (v > 0 && v < 50 && closes == 0) {
      ++closes;
      Screenshot(&h, "checksum_tool_running");
      h.Button1->click();
    }
  });
  h.btnHash->click();
  QObject::disconnect(conn);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(h.isVisible());
  EXPECT_EQ(h.edtOutput->text(), "");
  EXPECT_FALSE(h.Bar->isVisible());
  // The same on the Verify page, then a whole digest after opening again.
  std::string out;
  ASSERT_EQ(RunProgram({"/usr/bin/md5sum", "big.bin"}, &out, {s.Path(), std::nullopt, false}), 0);
  WriteFile(s / "big.md5", out);
  h.show();
  h.Page->setCurrentIndex(1);
  h.edtMD5->setText(QString::fromStdString(s / "big.md5"));
  closes = 0;
  const auto conn2 = QObject::connect(h.Bar2, &QProgressBar::valueChanged, &h, [&](int v) {
    if (v > 0 && v < 50 && closes == 0) {
      ++closes;
      h.Button2->click();
    }
  });
  h.btnVerify->click();
  QObject::disconnect(conn2);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(h.isVisible());
  EXPECT_EQ(h.lblMd52->text(), "");
  h.show();
  h.Page->setCurrentIndex(0);
  h.btnHash->click();
  EXPECT_EQ(h.edtOutput->text().toStdString(), DigestOfFile(s / "big.bin", TChecksumAlgo::MD5));
  ReleaseTools();
}

TEST(BackupWizard, PagesFiltersAndLists) {
  TScratch s;
  fs::create_directories(s / "folder");
  TfrmBackup w;
  qp::BackupScriptPath = QString::fromStdString(s / "new.qpb");
  w.show();
  Screenshot(&w, "backup_wizard_files");
  {
    qp::TScriptedReplies replies;
    w.btnNext->click();  // no archive name
    w.edtArcFile->setText("mine");
    w.btnNext->click();  // no files
    ASSERT_EQ(replies.Requests().size(), 2u);
    EXPECT_EQ(replies.Requests()[0].text, qp::ui::St0197);
    EXPECT_EQ(replies.Requests()[1].text, qp::ui::St0198);
  }
  // Drops are listed as they come; the folder command skips a folder it already lists.
  w.DropFiles({QString::fromStdString(s / "folder"), QString::fromStdString(s / "folder")});
  EXPECT_EQ(w.lbList->count(), 2);
  EXPECT_EQ(w.lbList->item(0)->text().toStdString(), s / "folder/");
  // Masks through the filter dialog survive its closing.
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, [](QWidget* d) {
      auto* f = static_cast<TfrmFilter*>(d);
      f->edtFilter->setText("*.doc");
      f->btnAdd->click();
      f->btnAdd->click();  // once only
      f->rbExclude->setChecked(true);
      Screenshot(f, "backup_filters");
    });
    w.btnFilter->click();
  }
  EXPECT_EQ(w.Filter->Masks(), QStringList{"*.doc"});
  EXPECT_EQ(w.lbList->count(), 2) << "returning from the filter dialog keeps the list";
  w.btnNext->click();
  EXPECT_EQ(w.Wiz->currentIndex(), 1);
  w.ckbUseComp->click();  // off
  EXPECT_FALSE(w.cbType->isEnabled());
  w.ckbPassword->click();
  EXPECT_TRUE(w.edtPassword->isEnabled());
  Screenshot(&w, "backup_wizard_options");
  w.btnNext->click();
  EXPECT_EQ(w.btnNext->text(), qp::ui::St0199);
  EXPECT_TRUE(w.memBackup->toPlainText().contains(QString::fromStdString(BackupDocumentsFolder()) + "mine.zip"));
  EXPECT_FALSE(w.ckbPassword->isChecked()) << "an empty password unticks the box";
  w.btnBack->click();
  EXPECT_EQ(w.btnNext->text(), qp::ui::St0225);
  // Close saves the script (no CompressionType, masks and files as listed).
  w.btnClose->click();
  const TBackupScript saved = ReadBackupScript(s / "new.qpb");
  EXPECT_EQ(saved.Files.size(), 2u);
  EXPECT_EQ(saved.Filters, std::vector<std::string>{"*.doc"});
  EXPECT_FALSE(saved.IncludeMode);
  EXPECT_FALSE(saved.Compression);
  EXPECT_TRUE(IsTrustedBackupScript(s / "new.qpb"));
}

TEST(ToolForms, RegisteredForTheMainWindowByClassName) {
  TScratch s;
  RegisterToolForms();
  const struct {
    const char* Class;
    const char* Form;
  } forms[] = {{"TfrmEncrypt", "frmEncrypt"}, {"TfrmDecrypt", "frmDecrypt"}, {"TfrmHash", "frmHash"},
               {"TfrmFtp", "frmFtp"},         {"TfrmFtpConfig", "frmFtpConfig"}, {"TfrmUpload", "frmUpload"},
               {"TfrmBackup", "frmBackup"},   {"TfrmFilter", "frmFilter"}};
  for (const auto& f : forms) {
    EXPECT_EQ(qp::FormRank(f.Class), 1) << f.Class;
    std::unique_ptr<QWidget> w(qp::CreateForm(f.Class, nullptr));
    ASSERT_TRUE(w) << f.Class;
    EXPECT_EQ(w->objectName(), f.Form);
  }
  // A stand-in registered later does not replace them: the main window gets the real dialog.
  qp::RegisterForm("TfrmHash", [](QWidget*) { return nullptr; }, 0);
  std::unique_ptr<QWidget> hash(qp::CreateForm("TfrmHash", nullptr));
  ASSERT_TRUE(hash);
  EXPECT_TRUE(qobject_cast<TfrmHash*>(hash.get()));
}
