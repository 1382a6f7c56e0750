/*
 * Builds the common parts of the tools' forms and runs their open-file dialogs. Callers pass
 * filters in the bar-separated form; AskOpenFiles converts them through QtFilter, and BrowseInto
 * takes its single result from AskOpenFiles and writes it to an edit.
 */
#include "app/tools/FormBuild.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QStringList>
#include <QToolButton>

#include "common/FormHelpers.h"

namespace qp::tools {

TFormCenter* StartForm(QWidget* Form, const char* Name, const QString& Caption) {
  Form->setObjectName(QString::fromLatin1(Name));
  Form->setWindowTitle(Caption);
  return Named<TFormCenter>(Form, "FormCenter1");
}

// Edit and Button are set in the caller's own pointers and belong to Parent; the row has no parent
// until the caller adds it to a layout.
QHBoxLayout* BrowseRow(QWidget* Parent, const char* EditName, const char* ButtonName, QLineEdit*& Edit,
                       QToolButton*& Button) {
  Edit = Named<QLineEdit>(Parent, EditName);
  Button = Named<QToolButton>(Parent, ButtonName);
  Button->setText("...");
  auto* row = new QHBoxLayout;
  row->addWidget(Edit, 1);
  row->addWidget(Button);
  return row;
}

QString QtFilter(const QString& Filter) {
  const QStringList parts = Filter.split('|');
  QStringList out;
  // Steps over pairs of description and masks, so a last part without a partner is dropped. The
  // masks "*.a;*.b" become "*.a *.b" and are appended in brackets unless the description already
  // holds an opening one.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString desc = parts[i].trimmed();
    const QString masks = QString(parts[i + 1]).replace(';', ' ').simplified();
    out << (desc.contains('(') ? desc : desc + " (" + masks + ")");
  }
  return out.join(";;");
}

}  // namespace qp::tools

#include <QFileDialog>

#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/NameEdit.h"

namespace qp::tools {

QStringList AskOpenFiles(const QString& Title, const QString& Filter, bool Multi, const QString& Folder) {
  QFileDialog dlg(MainForm(), Title, Folder, QtFilter(Filter));
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setFileMode(Multi ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  if (ExecModal(&dlg) != QDialog::Accepted) return {};
  return dlg.selectedFiles();
}

}  // namespace qp::tools

namespace qp::tools {

void BrowseInto(QLineEdit* Edit, const QString& Title, const QString& Filter) {
  const QStringList files = AskOpenFiles(Title, Filter, false);
  // The dialog shows each stray byte of a name as U+FFFD; the edit keeps the file's own bytes.
  if (!files.isEmpty()) SetNameInEdit(Edit, NameOnDisk(files.first()));
}

}  // namespace qp::tools
