// The listing as read last: every entry of an archive that has not changed on disk since,
// so that showing another of its folders does not read it again.
#pragma once

#include <sys/stat.h>

#include <QFile>
#include <QSet>
#include <QString>
#include <vector>

#include "common/ByteNames.h"

namespace qp {

// What one entry of a listing contributes; kept so that the same archive, unchanged on
// disk, is shown again (another folder, another sort) without reading it again.
struct TEntryView {
  QString Name;  // stored name, "/" between folders
  int64_t Packed = 0, Unpacked = 0;
  double Date = 0;
  QString Method;
  int Ratio = 0;
  QString Volume;
  uint32_t Crc = 0;
  QString Attributes;
  bool Encrypted = false;
  int64_t Offset = 0;
};

struct TListingCache {
  QString Path;
  dev_t Dev = 0;
  ino_t Ino = 0;
  off_t Size = -1;
  struct timespec MTime {};
  struct timespec CTime {};
  bool Valid = false;
  bool Recording = false;
  bool Failed = false;
  std::vector<TEntryView> Entries;
  int EntryCount = 0;
  bool Zip64 = false;
  QSet<QString> FolderKeys;  // lower-case folder set, for the "already present" test
  // The last date-time text made, by value (entries often share their time).
  double LastDate = -1;
  QString LastDateText;

  static bool Stamp(const QString& path, struct stat& st) {
    return ::stat(NameBytes(path).c_str(), &st) == 0;
  }
  bool Matches(const QString& path) const {
    struct stat st {};
    if (!Valid || path != Path || !Stamp(path, st)) return false;
    return st.st_dev == Dev && st.st_ino == Ino && st.st_size == Size && st.st_mtim.tv_sec == MTime.tv_sec &&
           st.st_mtim.tv_nsec == MTime.tv_nsec && st.st_ctim.tv_sec == CTime.tv_sec &&
           st.st_ctim.tv_nsec == CTime.tv_nsec;
  }
  void Begin(const QString& path) {
    Valid = false;
    Failed = false;
    Recording = true;
    Entries.clear();
    Path = path;
    struct stat st {};
    if (!Stamp(path, st)) {
      Recording = false;
      return;
    }
    Dev = st.st_dev;
    Ino = st.st_ino;
    Size = st.st_size;
    MTime = st.st_mtim;
    CTime = st.st_ctim;
  }
};

}  // namespace qp
