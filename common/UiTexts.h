// The text-table mechanism: named texts with English defaults, replaced key by key from
// the [Misc] section of the loaded language file. The archive manager's own table is
// declared in UiTextNames.h (qp::ui::St0006 and so on).
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace qp {

struct TUiTextEntry {
  const char* Name;     // the key translators use in [Misc]
  QString* Text;        // the current value, read by code through its variable
  const char* Default;  // English default (UTF-8)
  bool Narrow;          // narrow kind: ribbon texts; on this host narrow text is UTF-8 and loses nothing
};

// Generic routines for any program's table.
void InitializeTexts(const std::vector<TUiTextEntry>& table);
void TranslateTexts(const std::vector<TUiTextEntry>& table);
const QString* FindText(const std::vector<TUiTextEntry>& table, const QString& name);

// The archive manager's table, in table order.
const std::vector<TUiTextEntry>& UiTextEntries();
void TextTableInitialization();  // every text := its English default
void TranslateUiTexts();         // every text := TranslateText(current, name); run after a language load
void TextTableFinalization();    // releases the texts
QString UiText(const QString& name);  // current value by name; empty for an unknown name

// LanguageIni := OpenLanguageFile(name + ".lng"); when it exists, translate the forms
// given (the main window) and re-read the text table. Returns whether it exists; a missing
// file leaves every text as it is.
bool LoadLanguage(const QString& name, const QList<QWidget*>& forms,
                  const std::function<void()>& retranslateTexts = {});

// Texts beside the table, never translated: the captions of the context-menu entries as the
// options dialog shows them, in the order of their [Shell] keys (AddToZip, AddTo7z, AddTo,
// ExtractTo, ExtractToHere, ExtractToSep, ExtractToFolder, SFX, ZipMail, ZipMailEx, Mail,
// Open), and the names of three methods.
const std::vector<QString>& ContextMenuCaptions();
const QString& MethodNamePPMd();
const QString& MethodNameLZMA2();
const QString& MethodNameLZMA();

}  // namespace qp
