// One picture per command of the main window, from the Breeze icon theme, so that the
// ribbon, the menus and the toolbar show the same picture for a command and no two
// commands share one.
#pragma once

#include <QIcon>
#include <QString>

namespace qp {

// The theme icon name of a command (an action or a control of the window); empty when the
// command has none. Commands that run the same thing share their name.
QString CommandIconName(const QString& command);
// The command a control runs, with the commands that run the same thing folded into one.
QString CanonicalCommand(const QString& command);
// The command's icon; a null icon for a command without one.
QIcon CommandIcon(const QString& command);
// An icon of the Breeze theme by name, from its files in every size the theme has; the
// desktop's theme when Breeze is not installed.
QIcon ThemeIcon(const QString& name);

}  // namespace qp
