#pragma once
// Waiting for a folder tree to reach a deep folder: the model reads folders in the background.
#include <QDir>
#include <QFileSystemModel>
#include <QStringList>

namespace qp::test {

// True once Model has read every folder above Deep (Read: the paths its directoryLoaded gave)
// and each folder "m" on the way sorts at row Before, behind its siblings.
inline bool WayReadAndSorted(const QFileSystemModel& Model, const QString& Deep, const QStringList& Read, int Before) {
  for (QDir d(Deep); d.dirName() == QLatin1String("m"); d.cdUp())
    if (Model.index(d.path()).row() != Before) return false;
  for (QDir d(Deep); d.cdUp();)
    if (!Read.contains(d.path())) return false;
  return true;
}

}  // namespace qp::test
