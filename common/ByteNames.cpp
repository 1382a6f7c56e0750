/*
 * Carries file names through QString without losing bytes that are not valid UTF-8. NameText turns
 * each such byte into one lone low surrogate and NameBytes turns it back, so the file system calls
 * here get the name's own bytes. Text made for display has U+FFFD in those places and cannot be
 * converted back by itself; NameOnDisk recovers the name by searching the folders on the way.
 */
#include "common/ByteNames.h"

#include "common/Utf8.h"

#include <dirent.h>
#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>

#include <QDir>

namespace qp {

namespace {
// NameText carries a byte that is not UTF-8 as one of these lone surrogates.
bool IsCarriedByte(char16_t u) { return u >= 0xDC80 && u <= 0xDCFF; }
}  // namespace

QString NameText(const std::string& bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp = 0;
    const size_t len = DecodeUtf8(p + i, bytes.size() - i, cp);
    if (len == 0) {
      // Byte 0xE9 becomes U+DCE9. Just this one byte is skipped, so decoding resumes at the next.
      text += QChar(static_cast<char16_t>(0xDC00 | p[i]));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      text += QChar(QChar::highSurrogate(cp));
      text += QChar(QChar::lowSurrogate(cp));
    } else {
      text += QChar(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return text;
}

std::string NameBytes(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text.at(i).unicode();
    // Pairs are tested first, since the second half of a real character can lie in the carried
    // range: U+10080 is D800 DC80.
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
      AppendUtf8(out, QChar::surrogateToUcs4(u, text.at(i + 1).unicode()));
      ++i;
    } else if (IsCarriedByte(u)) {
      out += static_cast<char>(u & 0xFF);
    } else if (QChar::isSurrogate(u)) {
      // A lone surrogate outside the carried range stands for no byte, so it is written as U+FFFD
      // and does not survive the round trip.
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

QStringList NameArguments(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << NameText(argv[i]);
  return args;
}

bool IsUtf8Name(const QString& text) {
  for (QChar c : text)
    if (IsCarriedByte(c.unicode())) return false;
  return true;
}

QString ShownName(const QString& text) {
  QString out = text;
  for (QChar& c : out)
    if (IsCarriedByte(c.unicode())) c = QChar(0xFFFD);
  return out;
}

QUrl FileUrlOf(const QString& path) {
  if (IsUtf8Name(path)) return QUrl::fromLocalFile(path);
  // Unreserved characters and "/" stay; every other byte is percent-encoded on its own.
  const QByteArray bytes = QByteArray::fromStdString(NameBytes(path));
  // Byte 0xE9 becomes %E9. The path has to begin with "/" here, or its first part would be read as
  // the host.
  return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

QString LocalPathOf(const QUrl& url) {
  if (!url.isLocalFile()) return {};
  // The path's bytes as the URL encodes them: QUrl's own decoding would turn a byte that
  // is not UTF-8 into U+FFFD.
  const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  return NameText(bytes.toStdString());
}

namespace {
// The mode of what a path's bytes name (a link followed); 0 when nothing is there.
mode_t ModeOfName(const QString& path) {
  struct stat st {};
  return !path.isEmpty() && ::stat(NameBytes(path).c_str(), &st) == 0 ? st.st_mode : 0;
}
}  // namespace

// Zero can stand for absence because the mode of an existing entry carries its type bits. A
// dangling link counts as absent.
bool NameExists(const QString& path) { return ModeOfName(path) != 0; }

bool NameIsFile(const QString& path) { return S_ISREG(ModeOfName(path)); }

bool NameIsFolder(const QString& path) { return S_ISDIR(ModeOfName(path)); }

QDateTime NameModified(const QString& path) {
  struct stat st {};
  if (::stat(NameBytes(path).c_str(), &st) != 0) return {};
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

QString NameOnDisk(const QString& path) {
  // A name that really contains U+FFFD exists as written and needs no search.
  if (!path.contains(QChar(0xFFFD)) || NameExists(path)) return path;
  const QStringList parts = path.split(QLatin1Char('/'));
  QString done;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const QString& part = parts[i];
    QString next = i == 0 ? part : done + QLatin1Char('/') + part;
    if (part.contains(QChar(0xFFFD)) && !NameExists(next)) {
      // Splitting "/a" gives an empty first part, so an empty done means the root from the second
      // part on, but the current folder for the first.
      const std::string folder = NameBytes(done.isEmpty() ? (i == 0 ? QStringLiteral(".") : QStringLiteral("/")) : done);
      QString found;
      int matches = 0;
      if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
          const QString name = NameText(e->d_name);
          if (ShownName(name) == part && ++matches == 1) found = name;
        }
        ::closedir(d);
      }
      // Only a single match is taken. With two candidates, such as names differing in E8 and E9 at
      // the same place, the part keeps its U+FFFD.
      if (matches == 1) next = i == 0 ? found : done + QLatin1Char('/') + found;
    }
    done = next;
  }
  return done;
}

QString AbsoluteName(const QString& path) {
  if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) return QDir::cleanPath(path);
  std::string cwd(4096, '\0');
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    // ERANGE means the buffer is too short, so it is doubled; on another error the path is cleaned
    // but stays relative.
    if (errno != ERANGE) return QDir::cleanPath(path);
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::char_traits<char>::length(cwd.c_str()));
  return QDir::cleanPath(NameText(cwd) + QLatin1Char('/') + path);
}

}  // namespace qp
