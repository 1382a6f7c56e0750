// Names as bytes inside QString: the file URLs a drag offers and a drop brings keep every
// byte of a name that is not UTF-8, and the shown form of such a name.
#include <gtest/gtest.h>

#include <QUrl>

#include "common/ByteNames.h"
#include "tests/common/qt_app.h"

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
