// The host's popup menu shows the library's entries as the library placed them.
#include <QApplication>
#include <QDir>
#include <memory>

#include "shellext/host/HostPopup.h"
#include "shellext/ContextMenu.h"
#include "tests/shellext/ShellExtFixture.h"

namespace qp::shellext::test {
namespace {

void EnsureApp() {
  static int argc = 1;
  static char name[] = "shellext_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

void Screenshot(QWidget& w, const QString& name) {
  QDir().mkpath(QP_SCREENSHOTS);
  w.adjustSize();
  EXPECT_TRUE(w.grab().save(QString(QP_SCREENSHOTS) + "/" + name + ".png"));
}

class PopupTest : public ShellExtTest {
 protected:
  // The host's popup for one selected item: its top entries.
  QList<QAction*> PopupFor(const std::string& item) {
    EnsureApp();
    EXPECT_EQ(Select(MakeItems({item})), S_OK);
    THostMenu host;
    EXPECT_EQ(Menu->QueryContextMenu(&host, 0, First, First + 100, CMF_NORMAL), 6);
    popup = std::make_unique<QMenu>();  // made once the application is
    FillQMenu(*popup, host, First);
    return popup->actions();
  }
  std::unique_ptr<QMenu> popup;
};

TEST_F(PopupTest, PopupMenuShowsTheEntriesWithTheirPictures) {
  const QList<QAction*> top = PopupFor("b.zip");
  ASSERT_EQ(top.size(), 2);
  EXPECT_TRUE(top[0]->isSeparator());
  ASSERT_TRUE(top[1]->menu());
  EXPECT_EQ(top[1]->text(), "Quillpack");
  EXPECT_FALSE(top[1]->icon().isNull());

  QStringList texts;
  QList<qlonglong> offsets;
  for (QAction* a : top[1]->menu()->actions()) {
    texts << a->text();
    offsets << a->data().toLongLong();
    EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
  }
  EXPECT_EQ(texts, (QStringList{"Extract to...", "Extract to here",
                                "Extract to folder " + QString::fromStdString(ShortenPath(Data + "b")),
                                "Create Self-Extractor (.EXE)", "E-Mail b.zip", "MD5 Checksum"}));
  EXPECT_EQ(offsets, (QList<qlonglong>{5, 4, 3, 2, 1, 0}));
  Screenshot(*popup, "shellext_popup");
  Screenshot(*top[1]->menu(), "shellext_popup_items");
}

// A name's "&" shows as itself, not as the mark of a menu key under the next letter.
TEST_F(PopupTest, PopupShowsAmpersandsOfNames) {
  const QList<QAction*> top = PopupFor("R&D.zip");
  ASSERT_EQ(top.size(), 2);
  QMenu* items = top[1]->menu();
  ASSERT_TRUE(items);
  QStringList shown;
  for (QAction* a : items->actions()) shown << a->iconText();  // the text without menu-key marks
  EXPECT_TRUE(shown.contains("E-Mail R&D.zip")) << shown.join('|').toStdString();
  EXPECT_TRUE(shown.contains("Extract to folder " + QString::fromStdString(ShortenPath(Data + "R&D"))))
      << shown.join('|').toStdString();
  Screenshot(*items, "shellext_popup_ampersand");
}

}  // namespace
}  // namespace qp::shellext::test
