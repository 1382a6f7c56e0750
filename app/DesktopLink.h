// Desktop shortcuts as freedesktop link entries.
#pragma once

#include <QString>

namespace qp {

// The text of a link entry named `name` that opens `target` (a local file).
QString DesktopLinkText(const QString& name, const QString& target);
// Writes "<file name of target>.desktop" into the folder (made when missing); returns the
// written path, or an empty string when it could not be written.
QString WriteDesktopLink(const QString& folder, const QString& target);
// The user's desktop folder.
QString DesktopFolder();

}  // namespace qp
