// The viewers' pages for media files (played with Qt Multimedia) and PDF documents (pages
// drawn by Qt PDF), installed into the multi-mode viewer of the preview pane and the viewer
// window.
#pragma once

#include <QString>

#include "common/MultiViewer.h"

class QMediaPlayer;
class QPdfDocument;

namespace qp {

void InstallViewerPages();

// What a page shows, for the windows' status texts and for tests.
class TMediaPage : public TViewerPage {
public:
  virtual QMediaPlayer* Player() const = 0;
};
class TDocumentPage : public TViewerPage {
public:
  virtual QPdfDocument* Document() const = 0;
};

}  // namespace qp
