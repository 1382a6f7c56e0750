// The multi-mode file viewer of the preview pane and the viewer window: text, binary, hex,
// Unicode and RTF text, pictures, media and web pages, each chosen by the file's extension
// lists or, for a file of no listed type, by its content (text or binary). It only reads the
// file; the display is built from at most the first TextLimit bytes in the text modes and
// from the whole file in the hex and binary modes (those paint only the lines in view).
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QTextBrowser;

namespace qp {

enum TViewerMode { vmodeText, vmodeBinary, vmodeHex, vmodeMedia, vmodeWeb, vmodeUnicode, vmodeRTF };

// Text encodings offered by the text popup's Encoding menu.
enum TViewerEncoding { veUtf8, veLatin1, veOem };

class TByteView;

// A page for content that needs more than Qt Widgets: media playback and PDF documents. The
// programs that offer them install a factory; without one the viewer shows what it can.
class TViewerPage {
public:
  virtual ~TViewerPage() = default;
  virtual QWidget* Widget() = 0;
  virtual bool Load(const QString& path) = 0;  // false when the page cannot show the file
  virtual void Unload() = 0;
};
enum class TViewerPageKind { Media, Document };
using TViewerPageFactory = std::function<std::unique_ptr<TViewerPage>(QWidget* parent)>;
void SetViewerPageFactory(TViewerPageKind kind, TViewerPageFactory factory);

class TMultiViewer : public QWidget {
  Q_OBJECT
public:
  explicit TMultiViewer(QWidget* parent = nullptr);
  ~TMultiViewer() override;

  // Comma-separated extension lists (without dots) that choose a mode for a file.
  QString TextTypes, ImageTypes, MediaTypes, WebTypes, RtfTypes;
  // Bytes read for the text modes.
  qint64 TextLimit = 16 * 1024 * 1024;

  // Shown while no file is open.
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);

  // Opens a file and picks its mode; an empty name closes the file. False when the file
  // cannot be read (the viewer is then empty).
  bool Open(const QString& path);
  void Close() { Open(QString()); }
  QString FileName() const { return file_; }

  TViewerMode Mode() const { return mode_; }
  // Shows the open file in another mode (media and web only for the files they can show).
  void SetMode(TViewerMode mode);
  // The mode a file would get from its extension and content.
  TViewerMode DetectMode(const QString& path) const;

  bool TextWrap() const { return wrap_; }
  void SetTextWrap(bool on);
  TViewerEncoding TextEncoding() const { return encoding_; }
  void SetTextEncoding(TViewerEncoding e);

  // Pictures and media.
  bool ImageLoaded() const { return mode_ == vmodeMedia && !image_.isNull(); }
  // A file of the media list is open.
  bool MediaLoaded() const { return mode_ == vmodeMedia && image_.isNull() && !file_.isEmpty(); }
  // The media or document page showing the open file; null when none does.
  TViewerPage* ActivePage() const { return active_; }
  QString ImageError() const { return imageError_; }
  int ImageWidth() const { return image_.width(); }
  int ImageHeight() const { return image_.height(); }
  // Zoom in percent (100 = natural size); fitting to the window sets it too.
  int ImageScale() const { return scale_; }
  void SetImageScale(int percent);
  void ImageZoomIn();
  void ImageZoomOut();
  // Large pictures are shrunk to fit the window.
  bool ImageFitWindow() const { return fit_; }
  void SetImageFitWindow(bool on);
  // The status label of the picture box.
  QLabel* ImageLabel() const { return imageLabel_; }

  // Text selection and the clipboard.
  int SelectionLength() const;
  void CopyToClipboard();
  void CopyAsHex();
  void SelectAll();
  // The text the current mode shows (empty for pictures).
  QString DisplayedText() const;

  // Called after a file was opened (also after a failed open).
  std::function<void()> OnFileLoad;

protected:
  void resizeEvent(QResizeEvent* e) override;

private:
  void ShowCurrent();
  void ShowPicture();
  void BuildPopup();
  QByteArray ReadHead() const;
  QString DecodeText(const QByteArray& bytes) const;

  QString caption_;
  QString file_;
  TViewerMode mode_ = vmodeText;
  TViewerEncoding encoding_ = veUtf8;
  bool wrap_ = false;
  bool fit_ = true;
  int scale_ = 100;
  QImage image_;
  QString imageError_;
  QStackedWidget* pages_;
  QLabel* empty_;
  QPlainTextEdit* text_;
  TByteView* bytes_;
  QTextBrowser* web_;
  QWidget* picturePage_;
  QScrollArea* pictureArea_;
  QLabel* picture_;
  QLabel* imageLabel_;
  QMenu* popup_;
  std::unique_ptr<TViewerPage> media_, document_;
  TViewerPage* active_ = nullptr;
  bool ShowOnPage(TViewerPageKind kind);
};

// Whether an extension (without dot) is an item of a comma-separated list (case ignored).
bool ExtensionInList(const QString& ext, const QString& list);

// One line of the hex display: offset, 16 bytes in hex, the same bytes as characters.
QString HexDumpLine(qint64 offset, const unsigned char* data, int count);

}  // namespace qp
