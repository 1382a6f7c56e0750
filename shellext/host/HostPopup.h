// The host's menu shown as a Qt popup menu: entries, separators, submenus and pictures as
// the library left them; each command's action carries its offset as data.
#pragma once

#include <QMenu>

#include "shellext/host/HostSide.h"

namespace qp::shellhost {

void FillQMenu(QMenu& target, const THostMenu& menu, uint32_t idCmdFirst);

}  // namespace qp::shellhost
