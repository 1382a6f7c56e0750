// Language files: one INI file per language in the program folder ("<Language>.lng"),
// applied to forms by control name (objectName) and read for message texts from [Misc].
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "common/UnicodeIni.h"

class QObject;
class QWidget;

namespace qp {

// Line break inside translated and default texts.
inline const QString kLineBreak = QStringLiteral("\n");

// The loaded language file, or none: windows then keep their design texts and the text
// table its current texts.
extern std::unique_ptr<TUnicodeMemIniFile> LanguageIni;

// The file of that name in the program folder; none when it does not exist. Only a plain
// file name is accepted: the name comes from the settings file.
std::unique_ptr<TUnicodeMemIniFile> OpenLanguageFile(const QString& fileName);

// Applies the language object to each form of the list, in order (null entries skipped).
void TranslateForms(const QList<QWidget*>& forms, const TUnicodeMemIniFile* ini);
// [Misc] <name> of the loaded language file with "*|*" made line breaks; the default
// when no language file is loaded; empty when the loaded file lacks the name.
QString TranslateText(const QString& def, const QString& name);
// Sets a control's "Caption" (window title, label or button text, group or menu title,
// tab text) or "Hint" (tool tip), or another string property of that name; an empty
// value or a control without such a property changes nothing.
void SetWideStrPropByName(QObject* component, const QString& propName, const QString& value);
QStringList SplitWideText(const QString& text, const QString& separator, bool keepEmpty);
QString WideLeftStr(const QString& text, int count);

// [Language] Language of the settings file; "English" when the key is missing or empty.
inline const QString kDefaultLanguage = QStringLiteral("English");
QString LanguageSetting(TUnicodeIniFile& settings);

// The help file that goes with a language file name ("German.lng"): at start-up German and
// French have their own, every other language the English one.
QString HelpFileForLanguage(const QString& languageFile);
// After the user switched to a language: English, German and French select their help file;
// any other language keeps the current one.
QString HelpFileAfterLanguageSwitch(const QString& languageFile, const QString& current);

// Names of the "*.lng" files in the folder (file name without ".lng"), sorted by name so
// that the menus do not depend on the order of the directory.
QStringList FindLanguageFiles(const QString& folder);

}  // namespace qp
