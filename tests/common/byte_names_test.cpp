// Names as bytes inside QString: the file URLs a drag offers and a drop brings keep every
// byte of a name that is not UTF-8, and the shown form of such a name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QUrl>

#include "common/ByteNames.h"
#include "tests/common/qt_app.h"
#include "tests/support/TestSupport.h"

using qp::FileUrlOf;
using qp::LocalPathOf;
using qp::NameText;

TEST(ByteNames, FileUrlsCarryEveryByteBothWays) {
  const struct {
    const char* path;  // bytes
    const char* url;   // as text/uri-list carries it
    bool utf8;
  } cases[] = {
      {"/tmp/plain.txt", "file:///tmp/plain.txt", true},
      {"/tmp/caf\xC3\xA9.txt", "file:///tmp/caf%C3%A9.txt", true},
      {"/tmp/caf\xE9.txt", "file:///tmp/caf%E9.txt", false},
      {"/tmp/d\xE9j\xE0/x y#1?%.txt", "file:///tmp/d%E9j%E0/x%20y%231%3F%25.txt", false},
      {"/tmp/\xFF\xFE", "file:///tmp/%FF%FE", false},
  };
  for (const auto& c : cases) {
    const QString path = NameText(c.path);
    const QUrl url = FileUrlOf(path);
    EXPECT_EQ(url.toEncoded().toStdString(), c.url) << c.path;
    EXPECT_TRUE(url.isLocalFile()) << c.path;
    EXPECT_EQ(LocalPathOf(url), path) << c.path;
    // As a drop brings it: parsed from the encoded form.
    EXPECT_EQ(LocalPathOf(QUrl::fromEncoded(c.url)), path) << c.path;
    EXPECT_EQ(qp::IsUtf8Name(path), c.utf8) << c.path;
    // UTF-8 names are what Qt makes of them.
    if (c.utf8) {
      EXPECT_EQ(url, QUrl::fromLocalFile(path)) << c.path;
      EXPECT_EQ(LocalPathOf(url), url.toLocalFile()) << c.path;
    }
  }
  EXPECT_TRUE(LocalPathOf(QUrl(QStringLiteral("https://example.org/a.txt"))).isEmpty());
}

TEST(ByteNames, ShownNamesReplaceOnlyTheBytesOutsideUtf8) {
  EXPECT_EQ(qp::ShownName(NameText("caf\xE9 \xC3\xA9.txt")), QString::fromUtf8("caf\xEF\xBF\xBD \xC3\xA9.txt"));
  EXPECT_EQ(qp::ShownName(NameText("plain")), QStringLiteral("plain"));
  // A character beyond the first plane (a surrogate pair) is no carried byte.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80.txt");
  EXPECT_EQ(qp::ShownName(emoji), emoji);
  EXPECT_TRUE(qp::IsUtf8Name(emoji));
}

TEST(ByteNames, FilesAreFoundAndPathsMadeAbsoluteByTheirBytes) {
  qp::test::TempDir dir("qp-bytenames");
  const std::string folder = dir.Sub("d\xE9p\xF4t");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  qp::test::WriteFile(folder + "/caf\xE9.zip", "x");
  const QString file = NameText(folder + "/caf\xE9.zip");
  const struct {
    QString path;
    bool exists, isFile;
  } cases[] = {
      {file, true, true},
      {NameText(folder), true, false},
      {qp::ShownName(file), false, false},  // the bytes replaced name another file
      {NameText(folder + "/caf\xC3\xA9.zip"), false, false},
      {QString(), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qp::NameExists(c.path), c.exists) << qp::NameBytes(c.path);
    EXPECT_EQ(qp::NameIsFile(c.path), c.isFile) << qp::NameBytes(c.path);
  }
  // Relative paths from a current folder whose own name is not UTF-8; absolute ones cleaned.
  char here[4096];
  ASSERT_TRUE(::getcwd(here, sizeof here));
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  const QString relative = qp::AbsoluteName(NameText("caf\xE9.zip"));
  const QString up = qp::AbsoluteName(NameText("../d\xE9p\xF4t/./caf\xE9.zip"));
  ASSERT_EQ(::chdir(here), 0);
  EXPECT_EQ(qp::NameBytes(relative), folder + "/caf\xE9.zip");
  EXPECT_EQ(qp::NameBytes(up), folder + "/caf\xE9.zip");
  EXPECT_EQ(qp::NameBytes(qp::AbsoluteName(NameText(folder + "//caf\xE9.zip"))), folder + "/caf\xE9.zip");
}

// A path in the form Qt's file dialogs give it (U+FFFD for each stray byte) is matched back to
// the entries on disk, part by part; a shown form two entries share, or none, stays as written.
TEST(ByteNames, ShownPathsAreMatchedBackToTheirBytes) {
  qp::test::TempDir dir("qp-bytenames");
  const std::string folder = dir.Sub("d\xE9p\xF4t");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  qp::test::WriteFile(folder + "/caf\xE9.zip", "x");
  qp::test::WriteFile(folder + "/two\xE9", "a");
  qp::test::WriteFile(folder + "/two\xE8", "b");
  qp::test::WriteFile(folder + "/plain\xEF\xBF\xBD", "c");  // U+FFFD in a UTF-8 name
  const QString fffd = QString(QChar(0xFFFD));
  const struct {
    QString given;
    std::string found;  // bytes
  } cases[] = {
      {qp::ShownName(NameText(folder + "/caf\xE9.zip")), folder + "/caf\xE9.zip"},
      {NameText(folder + "/caf\xE9.zip"), folder + "/caf\xE9.zip"},
      {qp::ShownName(NameText(folder + "/two\xE9")), folder + "/two\xEF\xBF\xBD"},
      {NameText(folder) + "/plain" + fffd, folder + "/plain\xEF\xBF\xBD"},
      {qp::ShownName(NameText(folder + "/gone\xE9")), folder + "/gone\xEF\xBF\xBD"},
      {QStringLiteral("/tmp"), "/tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(qp::NameBytes(qp::NameOnDisk(c.given)), c.found) << qp::NameBytes(c.given);
}
