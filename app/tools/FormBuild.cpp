#include "app/tools/FormBuild.h"

#include <QStringList>

namespace qp::tools {

QString QtFilter(const QString& Filter) {
  const QStringList parts = Filter.split('|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString desc = parts[i].trimmed();
    const QString masks = QString(parts[i + 1]).replace(';', ' ').simplified();
    out << (desc.contains('(') ? desc : desc + " (" + masks + ")");
  }
  return out.join(";;");
}

}  // namespace qp::tools

#include <QFileDialog>

#include "common/DialogSeam.h"
#include "common/FormHelpers.h"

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
