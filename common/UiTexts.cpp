/*
 * Fills, translates and looks up tables of named texts. Each entry points to a QString variable,
 * which gets its English default first and later whatever TranslateText makes of its current
 * value. The general routines take any table, and the others run them on UiTextEntries().
 * LoadLanguage sets the shared LanguageIni before it translates the forms and then the texts.
 */
#include "common/UiTexts.h"

#include "common/Language.h"

namespace qp {

void InitializeTexts(const std::vector<TUiTextEntry>& table) {
  for (const TUiTextEntry& e : table) *e.Text = QString::fromUtf8(e.Default);
}

void TranslateTexts(const std::vector<TUiTextEntry>& table) {
  // Passes the current value, not e.Default, so the input is whatever an earlier language left
  // behind.
  for (const TUiTextEntry& e : table) *e.Text = TranslateText(*e.Text, QString::fromLatin1(e.Name));
}

const QString* FindText(const std::vector<TUiTextEntry>& table, const QString& name) {
  for (const TUiTextEntry& e : table)
    if (name == QLatin1String(e.Name)) return e.Text;
  return nullptr;
}

void TextTableInitialization() { InitializeTexts(UiTextEntries()); }

void TranslateUiTexts() { TranslateTexts(UiTextEntries()); }

void TextTableFinalization() {
  for (const TUiTextEntry& e : UiTextEntries()) e.Text->clear();
}

QString UiText(const QString& name) {
  const QString* t = FindText(UiTextEntries(), name);
  return t ? *t : QString();
}

bool LoadLanguage(const QString& name, const QList<QWidget*>& forms,
                  const std::function<void()>& retranslateTexts) {
  // LanguageIni is replaced even by null, so after a failed call the language file opened before
  // is gone too, although its texts stay.
  LanguageIni = OpenLanguageFile(name + QLatin1String(".lng"));
  if (!LanguageIni) return false;
  TranslateForms(forms, LanguageIni.get());
  if (retranslateTexts) retranslateTexts();
  else TranslateUiTexts();
  return true;
}

const std::vector<QString>& ContextMenuCaptions() {
  static const std::vector<QString> captions = {
      QStringLiteral("&Add to Archive..."),          QStringLiteral("Add to <file name>.7z"),
      QStringLiteral("A&dd to <file name>.zip"),     QStringLiteral("&Extract to..."),
      QStringLiteral("Extract to &here"),            QStringLiteral("Extract to separate &folders"),
      QStringLiteral("E&xtract to <folder name>"),   QStringLiteral("&Create Self-Extractor (.EXE)"),
      QStringLiteral("&Zip and E-Mail"),             QStringLiteral("Zip and E-Mail Ex&tra..."),
      QStringLiteral("E-&Mail"),                     QStringLiteral("&Open with Quillpack "),
  };
  return captions;
}

const QString& MethodNamePPMd() {
  static const QString name = QStringLiteral("PPMd");
  return name;
}

const QString& MethodNameLZMA2() {
  static const QString name = QStringLiteral("LZMA2");
  return name;
}

const QString& MethodNameLZMA() {
  static const QString name = QStringLiteral("LZMA");
  return name;
}

}  // namespace qp
