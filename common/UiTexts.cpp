#include "common/UiTexts.h"

#include "common/Language.h"

namespace qp {

void InitializeTexts(const std::vector<TUiTextEntry>& table) {
  for (const TUiTextEntry& e : table) *e.Text = QString::fromUtf8(e.Default);
}

void TranslateTexts(const std::vector<TUiTextEntry>& table) {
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

}  // namespace qp
