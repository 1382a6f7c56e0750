/*
 * Copies a recorded host menu into a Qt menu entry by entry, calling itself for each submenu.
 */
#include "shellext/host/HostPopup.h"

#include <QBitmap>
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace qp::shellhost {

void FillQMenu(QMenu& target, const THostMenu& menu, uint32_t idCmdFirst) {
  for (const THostEntry& e : menu.Entries) {
    QIcon icon;
    if (e.Bitmap && e.Bitmap->BitsPerPixel == 24 && e.Bitmap->Pixels) {
      // This QImage only refers to the library's pixels, so copy() gives the picture its own. The
      // row length is passed because Qt otherwise expects rows padded to four bytes.
      const QImage image = QImage(e.Bitmap->Pixels, e.Bitmap->Width, e.Bitmap->Height, e.Bitmap->Width * 3,
                                  QImage::Format_RGB888)
                               .copy();
      // White stands for the menu's own background, as menu bitmaps of the desktop did.
      QPixmap picture = QPixmap::fromImage(image);
      picture.setMask(QBitmap::fromImage(image.createMaskFromColor(qRgb(255, 255, 255), Qt::MaskInColor)));
      icon = QIcon(picture);
    }
    if (e.Kind == THostEntry::Separator) {
      target.addSeparator();
    } else if (e.Kind == THostEntry::Popup) {
      QMenu* sub = target.addMenu(icon, QString::fromUtf8(e.Text.c_str()));
      if (e.Submenu) FillQMenu(*sub, *e.Submenu, idCmdFirst);
    } else {
      QAction* a = target.addAction(icon, QString::fromUtf8(e.Text.c_str()));
      // Widened to a signed type before subtracting: Id 105 with idCmdFirst 100 stores 5, and an
      // Id below the first would come out negative instead of wrapping.
      a->setData(static_cast<qlonglong>(e.Id) - idCmdFirst);
    }
  }
}

}  // namespace qp::shellhost
