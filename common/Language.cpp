/*
 * Puts the texts of a language file into live windows and looks up single message texts.
 * TranslateForms walks the objects below each form, builds keys from the object names and passes
 * what it finds to SetWideStrPropByName, which sets captions through SetCaption. It works on the
 * ini object it is given, whereas TranslateText reads the shared LanguageIni, so the two agree
 * only if the caller passes that same object. OpenLanguageFile returns a new object and does not
 * store it. The other functions derive language names and help files from settings and file names.
 */
#include "common/Language.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>

#include "common/FormHelpers.h"
#include "common/SettingsFile.h"

namespace qp {

std::unique_ptr<TUnicodeMemIniFile> LanguageIni;

namespace {

// Dereferences ini unchecked, so TranslateForms and TranslateText test for null before they call
// it.
QString Read(const TUnicodeMemIniFile* ini, const QString& section, const QString& key, const QString& def = {}) {
  return QString::fromStdString(ini->ReadString(section.toStdString(), key.toStdString(), def.toStdString()));
}

// The order of the tests matters: a path label goes first to get its own setter, and the special
// widget cases come before the general ones. Returns false when the object has no kind of caption
// known here.
bool SetCaption(QObject* c, const QString& value) {
  if (auto* pl = qobject_cast<TPathLabel*>(c)) {
    pl->SetCaption(value);
    return true;
  }
  if (auto* w = qobject_cast<QWidget*>(c)) {
    // A page of a tab control: its caption is the tab's text.
    if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget())) {
      // QTabWidget keeps its pages in an inner QStackedWidget, so the tab control is the page's
      // grandparent.
      if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) {
        const int i = tabs->indexOf(w);
        if (i >= 0) {
          tabs->setTabText(i, value);
          return true;
        }
      }
    }
    // Menus are windows of their own while open, but their caption is their title.
    if (auto* m = qobject_cast<QMenu*>(w)) {
      m->setTitle(value);
      return true;
    }
    // A docked QDockWidget is not a window, yet its title bar shows the window title, so it is
    // named separately.
    if (w->isWindow() || qobject_cast<QDockWidget*>(w)) {
      w->setWindowTitle(value);
      return true;
    }
  }
  if (auto* l = qobject_cast<QLabel*>(c)) l->setText(value);
  else if (auto* b = qobject_cast<QAbstractButton*>(c)) b->setText(value);
  else if (auto* g = qobject_cast<QGroupBox*>(c)) g->setTitle(value);
  else if (auto* m = qobject_cast<QMenu*>(c)) m->setTitle(value);
  else if (auto* a = qobject_cast<QAction*>(c)) a->setText(value);
  else return false;
  return true;
}

// Dialogs parented to a form are forms of their own with their own section.
bool OwnedBy(QObject* o, QWidget* form) {
  // The walk starts at the object itself, so a nested dialog is left out along with its children.
  // It stops at the form before testing it, so the form may be a dialog too.
  for (QObject* p = o; p && p != form; p = p->parent())
    if (qobject_cast<QDialog*>(p) || qobject_cast<QMainWindow*>(p)) return false;
  return true;
}

}  // namespace

std::unique_ptr<TUnicodeMemIniFile> OpenLanguageFile(const QString& fileName) {
  if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName == QLatin1String(".") ||
      fileName == QLatin1String(".."))
    return nullptr;
  // The name is appended as it stands; no separator is added here.
  return TUnicodeMemIniFile::Load(ProgramFolder() + fileName.toStdString());
}

void SetWideStrPropByName(QObject* component, const QString& propName, const QString& value) {
  if (!component || value.isEmpty()) return;
  if (propName.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0) {
    SetCaption(component, value);
    return;
  }
  if (propName.compare(QLatin1String("Hint"), Qt::CaseInsensitive) == 0) {
    if (auto* w = qobject_cast<QWidget*>(component)) w->setToolTip(value);
    else if (auto* a = qobject_cast<QAction*>(component)) a->setToolTip(value);
    return;
  }
  // Other names must match a Qt property exactly, including case. The checks matter because
  // setProperty would otherwise create a dynamic property under an unknown name.
  const QMetaObject* mo = component->metaObject();
  const int i = mo->indexOfProperty(propName.toLatin1().constData());
  if (i >= 0 && mo->property(i).metaType().id() == QMetaType::QString && mo->property(i).isWritable())
    component->setProperty(propName.toLatin1().constData(), value);
}

QStringList SplitWideText(const QString& text, const QString& separator, bool keepEmpty) {
  // QString::split would return one empty piece for an empty text when empty parts are kept.
  // TranslateForms needs no pieces at all, so that a label without a translation stays untouched.
  if (text.isEmpty()) return {};
  return text.split(separator, keepEmpty ? Qt::KeepEmptyParts : Qt::SkipEmptyParts);
}

// QString::left returns the whole text for a negative count; here a negative count gives an empty
// one.
QString WideLeftStr(const QString& text, int count) { return text.left(count < 0 ? 0 : count); }

void TranslateForms(const QList<QWidget*>& forms, const TUnicodeMemIniFile* ini) {
  if (!ini) return;
  for (QWidget* form : forms) {
    if (!form) continue;
    // The form's object name is both the section and the start of each key: button "ok" on form
    // "main" is looked up in [main] as "main.ok.Caption".
    const QString s = form->objectName();
    const QString caption = Read(ini, s, s + QLatin1String(".Caption"));
    if (!caption.isEmpty()) form->setWindowTitle(caption);
    // Every named object below the form, in creation order (depth first).
    // Setting a text may replace a control's inner objects, so hold them weakly.
    QList<QPointer<QObject>> all;
    for (QObject* o : form->findChildren<QObject*>(QString(), Qt::FindChildrenRecursively))
      if (!o->objectName().isEmpty() && OwnedBy(o, form)) all.append(o);
    for (const QPointer<QObject>& guarded : all) {
      QObject* c = guarded.data();
      // Null when setting an earlier object's text destroyed this one.
      if (!c) continue;
      const QString n = c->objectName();
      // Qt gives its own inner widgets names that begin with "qt_"; they are not translated.
      if (n.isEmpty() || n.startsWith(QLatin1String("qt_"))) continue;
      const QString p = s + QLatin1Char('.') + n;
      const QString cap = Read(ini, s, p + QLatin1String(".Caption"));
      if (!cap.isEmpty()) SetWideStrPropByName(c, QStringLiteral("Caption"), cap);
      const QString hint = Read(ini, s, p + QLatin1String(".Hint"));
      if (!hint.isEmpty()) SetWideStrPropByName(c, QStringLiteral("Hint"), hint);
      if (auto* memo = qobject_cast<QPlainTextEdit*>(c)) {
        QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
        bool changed = false;
        for (int i = 0; i < lines.size(); ++i) {
          // The default is a marker instead of an empty text, so an empty value read from the file
          // blanks the line. Only lines the memo already has are looked up: with three lines,
          // indexes 0 to 2.
          const QString v = Read(ini, s, p + QStringLiteral(".lines[%1]").arg(i), QStringLiteral("fsdef"));
          if (v != QLatin1String("fsdef")) {
            lines[i] = v;
            changed = true;
          }
        }
        // Written back only after a change, since setPlainText also resets the cursor and the undo
        // history.
        if (changed) memo->setPlainText(lines.join(QLatin1Char('\n')));
      } else if (auto* rich = qobject_cast<QTextEdit*>(c)) {
        QStringList lines = rich->toPlainText().split(QLatin1Char('\n'));
        bool changed = false;
        for (int i = 0; i < lines.size(); ++i) {
          const QString v = Read(ini, s, p + QStringLiteral(".lines[%1]").arg(i), QStringLiteral("fsdef"));
          if (v != QLatin1String("fsdef")) {
            lines[i] = v;
            changed = true;
          }
        }
        // Replaces the whole document as plain text, so one translated line drops the formatting
        // of all of them.
        if (changed) rich->setPlainText(lines.join(QLatin1Char('\n')));
      }
      if (auto* combo = qobject_cast<QComboBox*>(c)) {
        for (int i = 0; i < combo->count(); ++i) {
          const QString v = Read(ini, s, p + QStringLiteral(".items[%1]").arg(i));
          if (!v.isEmpty()) combo->setItemText(i, v);
        }
      }
      // Labels: "*|*" is a line break, and every piece ends with one. A path label shows
      // a path and is left as set above.
      if (qobject_cast<QLabel*>(c) && !qobject_cast<TPathLabel*>(c)) {
        QString joined;
        // "One*|*Two" becomes "One", break, "Two", break, and replaces the raw caption set further
        // up.
        for (const QString& piece : SplitWideText(cap, QStringLiteral("*|*"), true)) joined += piece + kLineBreak;
        if (!joined.isEmpty()) SetWideStrPropByName(c, QStringLiteral("Caption"), joined);
      }
    }
  }
}

QString TranslateText(const QString& def, const QString& name) {
  if (!LanguageIni) return def;
  QString v = Read(LanguageIni.get(), QStringLiteral("Misc"), name);
  // Unlike in labels, no break is added at the end: "a*|*b" becomes two lines and nothing more.
  v.replace(QLatin1String("*|*"), kLineBreak);
  return v;
}

QStringList FindLanguageFiles(const QString& folder) {
  QDir dir(folder);
  QStringList names;
  const QStringList files =
      dir.entryList({QStringLiteral("*.lng")}, QDir::Files | QDir::Readable | QDir::Hidden, QDir::Name);
  // Cuts the four characters of the extension: "German.lng" gives "German".
  for (const QString& f : files) names << f.left(f.size() - 4);
  return names;
}

QString LanguageSetting(TUnicodeIniFile& settings) {
  const QString name =
      QString::fromStdString(settings.ReadString("Language", "Language", kDefaultLanguage.toStdString()));
  // The default passed above serves a missing key; this test serves a key that is there but empty.
  return name.isEmpty() ? kDefaultLanguage : name;
}

namespace {

// The help file a language of its own has; empty for one without.
QString OwnHelpFile(const QString& languageFile) {
  // The whole file name is compared, ignoring case, so "german.LNG" matches but "German" without
  // its extension does not.
  if (languageFile.compare(QStringLiteral("German.lng"), Qt::CaseInsensitive) == 0) return QStringLiteral("Quillpack_de.chm");
  if (languageFile.compare(QStringLiteral("French.lng"), Qt::CaseInsensitive) == 0) return QStringLiteral("Quillpack_fr.chm");
  if (languageFile.compare(QStringLiteral("English.lng"), Qt::CaseInsensitive) == 0) return QStringLiteral("Quillpack.chm");
  return {};
}

}  // namespace

QString HelpFileForLanguage(const QString& languageFile) {
  const QString own = OwnHelpFile(languageFile);
  return own.isEmpty() ? QStringLiteral("Quillpack.chm") : own;
}

QString HelpFileAfterLanguageSwitch(const QString& languageFile, const QString& current) {
  const QString own = OwnHelpFile(languageFile);
  // With "Spanish.lng" the current help file stays, while HelpFileForLanguage would return the
  // English one.
  return own.isEmpty() ? current : own;
}

}  // namespace qp
