// Keyboard use of every registered form: no two controls that can be on show together answer
// the same Alt key (Qt then only moves the focus between them and presses neither).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMap>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <functional>
#include <memory>

#include "app/About.h"
#include "app/Associations.h"
#include "app/Checkout.h"
#include "app/Favorites.h"
#include "app/Main.h"
#include "app/Options.h"
#include "app/SelViewer.h"
#include "app/Tip.h"
#include "app/UUEncoder.h"
#include "app/Wizard.h"
#include "app/ZipComment.h"
#include "common/DialogSeam.h"
#include "common/FormRegistry.h"
#include "tests/app_main/main_test_util.h"

namespace {

// The stacked pages a widget lies on, outermost first: widgets on two different pages of one
// stack are never on show together.
QList<QWidget*> PagesOf(QWidget* w, QWidget* form) {
  QList<QWidget*> pages;
  for (QWidget* p = w; p && p != form; p = p->parentWidget())
    if (qobject_cast<QStackedWidget*>(p->parentWidget())) pages.prepend(p);
  return pages;
}

bool OnShowTogether(const QList<QWidget*>& a, const QList<QWidget*>& b) {
  for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) return a[i]->parentWidget() != b[i]->parentWidget();
  return true;
}

// Hidden on purpose (not merely on a page that is not shown).
bool HiddenOnPurpose(QWidget* w, QWidget* form) {
  for (QWidget* p = w; p && p != form; p = p->parentWidget())
    if (p->isHidden() && !qobject_cast<QStackedWidget*>(p->parentWidget())) return true;
  return false;
}

struct TKeyed {
  QWidget* widget;
  QString text;
};

// Captions that the program's texts give with the same key: kept as they are.
const QStringList kGivenPairs = {
    "TfrmFind: &Files created or modified | &Find",
    "TfrmBatch: &Close | &Confirm file overwrites",
    "TfrmBackup: Save &relative folder path (full path is default) | &Run silent mode",
    "TfrmUAdd: &Add | &Action:",
    "TfrmConf: &Display icons on context menus | A&dd to <file name>.zip",
    "TfrmConf: Extract to separate &folders | Use &fast mode (check extension only)",
    "TfrmConf: T&humbnail | &HTML style (single click)",
};

using TFactory = std::function<QWidget*()>;

// Every form the program shows: those made by name and those the window makes itself.
QList<QPair<QString, TFactory>> AllForms() {
  QList<QPair<QString, TFactory>> forms;
  for (const QString& name : qp::RegisteredForms()) forms.append({name, [name] { return qp::CreateForm(name, nullptr); }});
  forms.append({"TfrmFav", [] { return new qp::TfrmFav; }});
  forms.append({"TfrmFavOpt", [] { return new qp::TfrmFavOpt; }});
  forms.append({"TfrmCheckout", [] { return new qp::TfrmCheckout; }});
  forms.append({"TfrmZipComment", [] { return new qp::TfrmZipComment; }});
  forms.append({"TfrmTip", [] { return new qp::TfrmTip; }});
  forms.append({"TfrmAbout", [] { return new qp::TfrmAbout; }});
  forms.append({"TfrmAss", [] { return new qp::TfrmAss; }});
  forms.append({"TfrmSelViewer", [] { return new qp::TfrmSelViewer; }});
  forms.append({"TfrmUUEncode", [] { return new qp::TfrmUUEncode; }});
  forms.append({"TfrmConf", [] { return new qp::TfrmConf; }});
  forms.append({"TfrmWiz", [] { return new qp::TfrmWiz; }});
  return forms;
}

QString TextOf(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->buddy() ? l->text() : QString();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  return {};
}

}  // namespace

TEST(AccessKeys, NoTwoControlsOfAFormShareAnAltKey) {
  qptest::EnsureApp();
  qptest::EnsureEnglishTexts();
  qptest::TProgramFolder folder;
  folder.WriteSettings("");
  // The window registers the forms it makes by name: started first, the same forms are checked
  // whatever ran before in this process.
  auto window = qptest::StartWindow();
  EXPECT_TRUE(qp::RegisteredForms().contains(QStringLiteral("TfrmDvd")));
  // A form may say something as it is made (the disc window without a burner): answered, not
  // left waiting for a click.
  qp::TScriptedReplies replies;
  replies.fallback = QMessageBox::Ok;
  QStringList clashes;
  for (const auto& [name, make] : AllForms()) {
    std::unique_ptr<QWidget> form(make());
    if (!form) continue;
    if (name == QLatin1String("TfrmFavOpt")) qptest::Screenshot(form.get(), "access_keys_favourite_options");
    QMap<int, QList<TKeyed>> byKey;
    for (QWidget* w : form->findChildren<QWidget*>()) {
      if (HiddenOnPurpose(w, form.get())) continue;
      const QString text = TextOf(w);
      const QKeySequence key = QKeySequence::mnemonic(text);
      if (!key.isEmpty()) byKey[key[0].toCombined()].append({w, text});
    }
    for (QTabBar* bar : form->findChildren<QTabBar*>()) {
      if (HiddenOnPurpose(bar, form.get())) continue;
      for (int i = 0; i < bar->count(); ++i) {
        const QKeySequence key = QKeySequence::mnemonic(bar->tabText(i));
        if (!key.isEmpty()) byKey[key[0].toCombined()].append({bar, bar->tabText(i)});
      }
    }
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
      const QList<TKeyed>& list = it.value();
      for (qsizetype i = 0; i < list.size(); ++i)
        for (qsizetype j = i + 1; j < list.size(); ++j)
          if (list[i].widget != list[j].widget &&
              OnShowTogether(PagesOf(list[i].widget, form.get()), PagesOf(list[j].widget, form.get()))) {
            const QString pair = name + QStringLiteral(": ") + list[i].text + QStringLiteral(" | ") + list[j].text;
            const QString turned = name + QStringLiteral(": ") + list[j].text + QStringLiteral(" | ") + list[i].text;
            if (!kGivenPairs.contains(pair) && !kGivenPairs.contains(turned)) clashes << pair;
          }
    }
  }
  EXPECT_TRUE(clashes.isEmpty()) << clashes.join(QLatin1Char('\n')).toStdString();
}

