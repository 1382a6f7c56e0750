// Every built-in English text that the programs can show has wording; the texts that stay
// empty are the ones no program shows, and none of the programs' sources names them.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "common/UiTextNames.h"
#include "common/UiTexts.h"
#include "tests/common/qt_app.h"

using namespace qp;

namespace {

// Texts of the table that no window, message or dialog of the programs uses.
const QSet<QString>& NeverShown() {
  static const QSet<QString> names = [] {
    QSet<QString> s;
    for (const QString& n : QStringLiteral(
             "rib071 od05 od09 St0007 St0008 St0009 St0012 St0027 St0031 St0034 St0043 St0053 St0059 "
             "St0083 St0084 St0085 St0088 St0089 St0110 St0125 St0135 St0136 St0137 St0138 St0139 St0140 "
             "St0141 St0142 St0143 St0144 St0145 St0146 St0147 St0148 St0149 St0161 St0167 St0170 St0277 "
             "St0278 St0279 St0280 St0281 St0310 St0319 St0320 St0321 St0322 St0323 St0324 St0325 St0326 "
             "St0327 St0328 St0329 St0330 St0331 St0332 St0343 St0348")
                                .split(QLatin1Char(' ')))
      s.insert(n);
    return s;
  }();
  return names;
}

struct TFilterPair {
  QString Description, Patterns;
};

QList<TFilterPair> Pairs(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QList<TFilterPair> out;
  for (int i = 0; i + 1 < parts.size(); i += 2) out.append({parts[i], parts[i + 1]});
  return out;
}

}  // namespace

TEST(ShownTexts, EveryTextTheProgramsShowHasEnglishWording) {
  qptest::EnsureApp();
  TextTableInitialization();
  QStringList empty;
  for (const TUiTextEntry& e : UiTextEntries()) {
    const QString name = QString::fromLatin1(e.Name);
    if (NeverShown().contains(name)) continue;
    if (e.Text->trimmed().isEmpty() || QString::fromUtf8(e.Default).trimmed().isEmpty()) empty << name;
  }
  EXPECT_TRUE(empty.isEmpty()) << empty.join(QLatin1Char(' ')).toStdString();
}

TEST(ShownTexts, NoSourceUsesATextThatStaysEmpty) {
  // A program that starts to show one of these texts must give it wording first.
  const QRegularExpression use(QStringLiteral(R"((ui::|txt::|")((?:St|od|rib)\d+)\b)"));
  QStringList hits;
  for (const char* folder : {"app", "common", "shell", "sfx", "cloud", "shellext"}) {
    QDirIterator it(QStringLiteral(QP_SOURCE_DIR "/") + QLatin1String(folder), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      if (path.endsWith(QLatin1String("UiTextsData.cpp")) || path.endsWith(QLatin1String("UiTextNames.h"))) continue;
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
      const QString text = QString::fromUtf8(f.readAll());
      for (auto m = use.globalMatch(text); m.hasNext();) {
        const QString name = m.next().captured(2);
        if (NeverShown().contains(name)) hits << QDir(QStringLiteral(QP_SOURCE_DIR)).relativeFilePath(path) + ": " + name;
      }
    }
  }
  EXPECT_TRUE(hits.isEmpty()) << hits.join(QLatin1Char('\n')).toStdString();
}

TEST(ShownTexts, TipsAreThirtyDistinctTexts) {
  TextTableInitialization();
  QSet<QString> tips;
  for (int n = 1; n <= 30; ++n) tips.insert(UiText(QStringLiteral("Tip%1").arg(n, 2, 10, QLatin1Char('0'))));
  EXPECT_EQ(tips.size(), 30);
  EXPECT_FALSE(tips.contains(QString()));
}

TEST(ShownTexts, OpenDialogFiltersOfferTheEntriesTheDialogsSelect) {
  TextTableInitialization();
  const struct {
    const QString* Filter;
    int Index;  // 1-based, as the dialogs select it
    const char* Description;
  } cases[] = {
      {&ui::od01, 22, "Archives, encoded, and exe files"},
      {&ui::od02, 7, "All writable archives"},
      {&ui::od04, 1, "All archives"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Description);
    const QList<TFilterPair> pairs = Pairs(*c.Filter);
    EXPECT_EQ(c.Filter->count(QLatin1Char('|')) % 2, 1) << "pairs of description and patterns";
    ASSERT_GE(pairs.size(), c.Index);
    EXPECT_EQ(pairs[c.Index - 1].Description, QLatin1String(c.Description));
    for (const TFilterPair& p : pairs) EXPECT_TRUE(p.Patterns.startsWith(QLatin1Char('*'))) << p.Description.toStdString();
  }
  // The Open dialog's chosen entry covers every single-type entry before it.
  const QList<TFilterPair> open = Pairs(ui::od01);
  const QStringList all = open[21].Patterns.split(QLatin1Char(';'));
  for (int i = 0; i < 20; ++i)
    for (const QString& p : open[i].Patterns.split(QLatin1Char(';')))
      EXPECT_TRUE(all.contains(p.trimmed())) << p.toStdString();
  EXPECT_EQ(open.last().Patterns, QLatin1String("*.*"));
  // The New dialog offers only the types we write: zip, 7z, bh, jar, lha and tar.
  const QList<TFilterPair> create = Pairs(ui::od02);
  ASSERT_EQ(create.size(), 7);
  for (const char* ext : {"*.zip", "*.7z", "*.bh", "*.jar", "*.lha", "*.tar"})
    EXPECT_TRUE(create[6].Patterns.split(QLatin1Char(';')).contains(QLatin1String(ext))) << ext;
}
