/*
 * Shows one file on whichever of several stacked pages suits it: text, byte dump, web text,
 * picture, or a page made by a registered factory. Open resets the pages, stores the path in
 * file_, lets DetectMode choose mode_ and calls ShowCurrent, which reads the file and fills one
 * page. SetMode and SetTextEncoding call ShowCurrent again for the same file. The copy and
 * selection methods go by the page now visible, not by mode_. A factory must be set before a
 * viewer needs its page, or ShowOnPage fails and ShowCurrent falls back to its own pages.
 */
#include "common/MultiViewer.h"

#include <QAbstractScrollArea>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <memory>

#include "platform/codepage.h"

namespace qp {

namespace {

QFont FixedFont() {
  QFont f(QStringLiteral("Courier New"));
  f.setStyleHint(QFont::Monospace);
  f.setFixedPitch(true);
  // QFontInfo describes the font really found, which may be a proportional substitute; the
  // system's fixed font then takes its place, as the dumps rely on equal character widths.
  if (!QFontInfo(f).fixedPitch()) f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPointSize(9);
  return f;
}

QString ExtOf(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  // Takes what follows the last dot: "a.tar.gz" gives "gz", ".profile" gives "profile", and a name
  // without a dot gives an empty text.
  return dot < 0 ? QString() : name.mid(dot + 1);
}

const int kBinaryWidth = 80;

// Whether the first bytes look like text: no zero byte and few other control characters.
bool LooksLikeText(const QByteArray& head) {
  if (head.isEmpty()) return true;
  int controls = 0;
  for (char ch : head) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0) return false;
    if (c < 32 && c != '\n' && c != '\r' && c != '\t' && c != '\f' && c != 0x1A && c != 0x1B) ++controls;
  }
  // For a full sample of 4096 bytes this allows 204 control bytes; 205 make the file binary.
  return controls * 100 <= head.size() * 5;  // at most 5% stray control bytes
}

// Must stay in ascending order: zooming in takes the first larger step, zooming out the first
// smaller one from the end.
constexpr int kScales[] = {10, 25, 50, 75, 100, 125, 150, 200, 300, 400, 600, 800};

}  // namespace

// Spaces around list items are ignored, so "txt, log" works. An empty extension matches nothing,
// even if the list has an empty item.
bool ExtensionInList(const QString& ext, const QString& list) {
  if (ext.isEmpty()) return false;
  for (const QString& item : list.split(QLatin1Char(',')))
    if (item.trimmed().compare(ext, Qt::CaseInsensitive) == 0) return true;
  return false;
}

QString HexDumpLine(qint64 offset, const unsigned char* data, int count) {
  QString line = QStringLiteral("%1: ").arg(offset, 8, 16, QLatin1Char('0')).toUpper();
  for (int i = 0; i < 16; ++i) {
    // Missing bytes of a short last line are filled with blanks, so its text column lines up with
    // the lines above.
    line += i < count ? QStringLiteral("%1").arg(data[i], 2, 16, QLatin1Char('0')).toUpper() : QStringLiteral("  ");
    // The wider gap after the eighth byte splits the line into two halves.
    line += i == 7 ? QStringLiteral("  ") : QStringLiteral(" ");
  }
  line += QLatin1Char(' ');
  for (int i = 0; i < count; ++i) line += data[i] >= 32 && data[i] < 127 ? QChar(data[i]) : QChar(QLatin1Char('.'));
  return line;
}

// Hex and binary displays: the file mapped (or read) once, only the lines in view painted.
class TByteView : public QAbstractScrollArea {
public:
  explicit TByteView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFont(FixedFont());
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
  }
  // Maps the file (read whole when it cannot be mapped); an empty path empties the view.
  void SetFile(const QString& path, bool hex) {
    // data_ may point into the mapping that file_ owns, so it has to be emptied before the file is
    // closed.
    data_.clear();
    file_.reset();
    if (!path.isEmpty()) {
      file_ = std::make_unique<QFile>(path);
      if (file_->open(QIODevice::ReadOnly)) {
        const qint64 size = file_->size();
        // An empty file cannot be mapped, so it takes the readAll path and gives no lines.
        uchar* p = size > 0 ? file_->map(0, size) : nullptr;
        // fromRawData copies nothing: the bytes stay valid only while file_ is alive, which is why
        // the file is kept as a member.
        if (p) data_ = QByteArray::fromRawData(reinterpret_cast<const char*>(p), static_cast<qsizetype>(size));
        else data_ = file_->readAll();
      }
    }
    hex_ = hex;
    all_ = false;
    verticalScrollBar()->setValue(0);
    Relayout();
    viewport()->update();
  }
  int BytesPerLine() const { return hex_ ? 16 : kBinaryWidth; }
  // Rounds up so that a partial line counts: 17 bytes in hex give (17 + 15) / 16 = 2 lines.
  qint64 Lines() const { return (data_.size() + BytesPerLine() - 1) / BytesPerLine(); }
  QString Line(qint64 i) const {
    const qint64 at = i * BytesPerLine();
    const int n = static_cast<int>(std::min<qint64>(BytesPerLine(), data_.size() - at));
    const auto* p = reinterpret_cast<const unsigned char*>(data_.constData() + at);
    if (hex_) return HexDumpLine(at, p, n);
    QString s;
    // Bytes from 128 up appear as their Latin-1 characters here, whereas the hex dump shows them
    // as dots.
    for (int k = 0; k < n; ++k) s += p[k] >= 32 && p[k] != 127 ? QChar(p[k]) : QChar(QLatin1Char('.'));
    return s;
  }
  // The display as text, up to limit characters.
  QString Text(qint64 limit) const {
    QString s;
    // The length is tested before each line, so lines stay whole. With a limit of 100, full hex
    // lines of 77 characters including the break give two lines, 154 characters.
    for (qint64 i = 0; i < Lines() && s.size() < limit; ++i) s += Line(i) + QLatin1Char('\n');
    return s;
  }
  void SelectAll() {
    all_ = true;
    viewport()->update();
  }
  // Selection is all or nothing in this view, and an empty view never counts as selected.
  bool AllSelected() const { return all_ && !data_.isEmpty(); }
  const QByteArray& Data() const { return data_; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(viewport());
    const int h = fontMetrics().height();
    const qint64 first = verticalScrollBar()->value();
    // The extra row covers a line that is only partly visible at the bottom.
    const int rows = viewport()->height() / h + 1;
    if (all_) p.fillRect(viewport()->rect(), palette().highlight());
    p.setPen(all_ ? palette().highlightedText().color() : palette().text().color());
    const int x = 4 - horizontalScrollBar()->value();
    for (int r = 0; r < rows && first + r < Lines(); ++r) p.drawText(x, r * h + fontMetrics().ascent(), Line(first + r));
  }
  void resizeEvent(QResizeEvent* e) override {
    QAbstractScrollArea::resizeEvent(e);
    Relayout();
  }

private:
  // Scroll bar values are line numbers, not pixels, so paintEvent can use the value directly as
  // its first line. Has to run again whenever the data, the line width or the viewport size
  // changes.
  void Relayout() {
    const int h = std::max(1, fontMetrics().height());
    const qint64 lines = Lines();
    const int page = std::max(1, viewport()->height() / h);
    // Scroll bars work with int, so the range is capped for files with more lines than that.
    verticalScrollBar()->setRange(0, static_cast<int>(std::min<qint64>(std::max<qint64>(0, lines - page), INT_MAX)));
    verticalScrollBar()->setPageStep(page);
    const int width = fontMetrics().horizontalAdvance(QString(hex_ ? 78 : kBinaryWidth, QLatin1Char('0'))) + 8;
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
  }
  std::unique_ptr<QFile> file_;
  QByteArray data_;
  bool hex_ = true;
  bool all_ = false;
};

TMultiViewer::TMultiViewer(QWidget* parent) : QWidget(parent) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  pages_ = new QStackedWidget(this);
  v->addWidget(pages_);
  empty_ = new QLabel(pages_);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setObjectName(QStringLiteral("lblCaption"));
  text_ = new QPlainTextEdit(pages_);
  text_->setReadOnly(true);
  text_->setFont(FixedFont());
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // With this policy the widget emits customContextMenuRequested instead of opening its own menu;
  // BuildPopup connects to that signal.
  text_->setContextMenuPolicy(Qt::CustomContextMenu);
  bytes_ = new TByteView(pages_);
  bytes_->setContextMenuPolicy(Qt::CustomContextMenu);
  web_ = new QTextBrowser(pages_);
  // A clicked link does not replace the text being shown.
  web_->setOpenLinks(false);
  picturePage_ = new QWidget(pages_);
  auto* pv = new QVBoxLayout(picturePage_);
  pv->setContentsMargins(0, 0, 0, 0);
  pictureArea_ = new QScrollArea(picturePage_);
  pictureArea_->setAlignment(Qt::AlignCenter);
  pictureArea_->setBackgroundRole(QPalette::Window);
  // Made without a parent because setWidget hands it to the scroll area.
  picture_ = new QLabel;
  picture_->setAlignment(Qt::AlignCenter);
  pictureArea_->setWidget(picture_);
  imageLabel_ = new QLabel(picturePage_);
  imageLabel_->setObjectName(QStringLiteral("lblImage"));
  imageLabel_->setAlignment(Qt::AlignCenter);
  pv->addWidget(pictureArea_, 1);
  pv->addWidget(imageLabel_);
  // The first page added becomes the current one, so a new viewer starts with the caption page.
  for (QWidget* w : {static_cast<QWidget*>(empty_), static_cast<QWidget*>(text_), static_cast<QWidget*>(bytes_),
                     static_cast<QWidget*>(web_), picturePage_})
    pages_->addWidget(w);
  // Needs text_ and bytes_ to exist, since it connects to their signals.
  BuildPopup();
  SetCaption(QStringLiteral("No Preview loaded"));
}

TMultiViewer::~TMultiViewer() = default;

namespace {
TViewerPageFactory& PageFactory(TViewerPageKind kind) {
  // Shared by all viewers and built on first use, so a factory can be registered at any time
  // during start-up.
  static TViewerPageFactory media, document;
  return kind == TViewerPageKind::Media ? media : document;
}
}  // namespace

void SetViewerPageFactory(TViewerPageKind kind, TViewerPageFactory factory) { PageFactory(kind) = std::move(factory); }

// Makes the page on first use and keeps it for later files, so a factory set afterwards does not
// replace it. When the factory gives no page, the next call tries again. On false the visible page
// is unchanged and the caller has to show something else.
bool TMultiViewer::ShowOnPage(TViewerPageKind kind) {
  std::unique_ptr<TViewerPage>& page = kind == TViewerPageKind::Media ? media_ : document_;
  if (!page && PageFactory(kind)) {
    page = PageFactory(kind)(pages_);
    if (page) pages_->addWidget(page->Widget());
  }
  if (!page || !page->Load(file_)) return false;
  active_ = page.get();
  pages_->setCurrentWidget(page->Widget());
  return true;
}

void TMultiViewer::BuildPopup() {
  popup_ = new QMenu(this);
  popup_->addAction(tr("Copy"), this, &TMultiViewer::CopyToClipboard);
  popup_->addAction(tr("Copy as hex"), this, &TMultiViewer::CopyAsHex);
  popup_->addAction(tr("Select all"), this, &TMultiViewer::SelectAll);
  QMenu* enc = popup_->addMenu(tr("Encoding"));
  // An action group is exclusive by default, so checking one encoding unchecks the others.
  auto* group = new QActionGroup(enc);
  const struct {
    const char* caption;
    TViewerEncoding e;
  } items[] = {{"UTF-8", veUtf8}, {"Latin-1", veLatin1}, {"DOS (CP437)", veOem}};
  for (const auto& it : items) {
    QAction* a = enc->addAction(QString::fromLatin1(it.caption));
    a->setCheckable(true);
    a->setChecked(it.e == encoding_);
    group->addAction(a);
    // Copied into a local so that the lambda does not depend on the items array, which is gone
    // after this method.
    const TViewerEncoding e = it.e;
    connect(a, &QAction::triggered, this, [this, e] { SetTextEncoding(e); });
  }
  auto show = [this](QWidget* w, const QPoint& p) { popup_->popup(w->mapToGlobal(p)); };
  connect(text_, &QWidget::customContextMenuRequested, this, [this, show](const QPoint& p) { show(text_, p); });
  connect(bytes_, &QWidget::customContextMenuRequested, this, [this, show](const QPoint& p) { show(bytes_, p); });
}

void TMultiViewer::SetCaption(const QString& caption) {
  caption_ = caption;
  empty_->setText(caption);
}

QByteArray TMultiViewer::ReadHead() const {
  QFile f(file_);
  if (!f.open(QIODevice::ReadOnly)) return {};
  // Reads no more than TextLimit bytes, so a huge file shows only its beginning. An unreadable
  // file looks like an empty one.
  return f.read(TextLimit);
}

QString TMultiViewer::DecodeText(const QByteArray& bytes) const {
  switch (encoding_) {
    case veLatin1: return QString::fromLatin1(bytes);
    case veOem: {
      std::string out;
      if (platform::OemToUtf8(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), out))
        return QString::fromStdString(out);
      // Latin-1 has a character for every byte, so this fallback shows something for any input.
      return QString::fromLatin1(bytes);
    }
    case veUtf8: break;
  }
  return QString::fromUtf8(bytes);
}

// The extension lists win over the content, in this order: a picture named "x.txt" opens as text
// if "txt" is in TextTypes. Only names in no list are judged by content, and a file that cannot be
// opened then counts as text.
TViewerMode TMultiViewer::DetectMode(const QString& path) const {
  const QString ext = ExtOf(path);
  if (ExtensionInList(ext, TextTypes)) return vmodeText;
  if (ExtensionInList(ext, ImageTypes) || ExtensionInList(ext, MediaTypes)) return vmodeMedia;
  if (ExtensionInList(ext, WebTypes)) return vmodeWeb;
  if (ExtensionInList(ext, RtfTypes)) return vmodeRTF;
  // A picture Qt can read is shown as one whatever its name.
  if (!QImageReader::imageFormat(path).isEmpty()) return vmodeMedia;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return vmodeText;
  return LooksLikeText(f.read(4096)) ? vmodeText : vmodeHex;
}

bool TMultiViewer::Open(const QString& path) {
  // Cleared first, so after an empty or unreadable path SetMode and SetTextEncoding have no file
  // to show again.
  file_.clear();
  image_ = QImage();
  imageError_.clear();
  text_->clear();
  // Also releases the previous file, which the byte view keeps open and mapped.
  bytes_->SetFile({}, true);
  web_->clear();
  picture_->clear();
  imageLabel_->clear();
  // Both pages are unloaded, not only active_, because ShowOnPage leaves active_ unset when a page
  // fails to load.
  for (auto* page : {media_.get(), document_.get()})
    if (page) page->Unload();
  active_ = nullptr;
  if (path.isEmpty()) {
    pages_->setCurrentWidget(empty_);
    // Closing with an empty path counts as success and does not call OnFileLoad; an unreadable
    // path does call it and returns false.
    return true;
  }
  QFileInfo fi(path);
  if (!fi.isFile() || !fi.isReadable()) {
    pages_->setCurrentWidget(empty_);
    if (OnFileLoad) OnFileLoad();
    return false;
  }
  file_ = path;
  mode_ = DetectMode(path);
  ShowCurrent();
  if (OnFileLoad) OnFileLoad();
  return true;
}

// Without a file the mode is only stored, and the next successful Open replaces it with the
// detected one.
void TMultiViewer::SetMode(TViewerMode mode) {
  mode_ = mode;
  if (!file_.isEmpty()) ShowCurrent();
}

void TMultiViewer::ShowCurrent() {
  image_ = QImage();
  imageError_.clear();
  // The extra page may still hold the file from the previous mode.
  if (active_) active_->Unload();
  active_ = nullptr;
  switch (mode_) {
    case vmodeText:
    case vmodeRTF:
      // Rich text is shown as the text it holds: no reader of that format here.
      text_->setPlainText(DecodeText(ReadHead()));
      pages_->setCurrentWidget(text_);
      break;
    case vmodeUnicode: {
      const QByteArray head = ReadHead();
      // The bytes FE FF at the start select big-endian; FF FE or no mark means little-endian. The
      // mark is cut off before decoding, so FF FE 41 00 shows just "A".
      QStringDecoder d(head.startsWith("\xFE\xFF") ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE,
                       QStringDecoder::Flag::Stateless);
      QString t = d.decode(head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF") ? head.mid(2) : head);
      text_->setPlainText(t);
      pages_->setCurrentWidget(text_);
      break;
    }
    case vmodeBinary:
    case vmodeHex: {
      bytes_->SetFile(file_, mode_ == vmodeHex);
      pages_->setCurrentWidget(bytes_);
      break;
    }
    case vmodeWeb: {
      const QByteArray head = ReadHead();
      // Judged by the first bytes, not by the name. Without a working document page the tests
      // below decide what is shown.
      if (head.startsWith("%PDF") && ShowOnPage(TViewerPageKind::Document)) break;
      const QString ext = ExtOf(file_).toLower();
      if (ext.startsWith(QLatin1String("htm")) || ext == QLatin1String("xhtml") || head.contains("<html") ||
          head.contains("<HTML"))
        web_->setHtml(QString::fromUtf8(head));
      else if (LooksLikeText(head.left(4096)))
        web_->setPlainText(DecodeText(head));
      else  // office documents and other binary formats are not shown as garbled text
        web_->setPlainText(tr("There is no preview for this type of document."));
      pages_->setCurrentWidget(web_);
      break;
    }
    case vmodeMedia: {
      QImageReader reader(file_);
      // Turns or mirrors the picture as its metadata asks, so a photo taken sideways stands
      // upright.
      reader.setAutoTransform(true);
      image_ = reader.read();
      // Reading as a picture is tried first; the media page is asked only when that fails and the
      // extension is a media type.
      if (image_.isNull() && ExtensionInList(ExtOf(file_), MediaTypes) && ShowOnPage(TViewerPageKind::Media)) break;
      if (image_.isNull())
        imageError_ = ExtensionInList(ExtOf(file_), MediaTypes) ? tr("Media playback is not available here")
                                                                 : reader.errorString();
      pages_->setCurrentWidget(picturePage_);
      ShowPicture();
      break;
    }
  }
  text_->setLineWrapMode(wrap_ ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMultiViewer::ShowPicture() {
  if (image_.isNull()) {
    picture_->clear();
    return;
  }
  if (fit_) {
    const QSize avail = pictureArea_->viewport()->size() - QSize(4, 4);
    int s = 100;
    if (image_.width() > avail.width() || image_.height() > avail.height())
      s = std::max(1, std::min(avail.width() * 100 / std::max(1, image_.width()),
                               avail.height() * 100 / std::max(1, image_.height())));
    // Stored so that the next zoom step starts from the size now on screen.
    scale_ = s;
  }
  const QSize size(std::max(1, image_.width() * scale_ / 100), std::max(1, image_.height() * scale_ / 100));
  picture_->setPixmap(QPixmap::fromImage(scale_ == 100 ? image_ : image_.scaled(size, Qt::KeepAspectRatio,
                                                                                Qt::SmoothTransformation)));
  // The scroll area does not resize its widget by itself, so the label has to follow the picture's
  // size.
  picture_->resize(size);
}

void TMultiViewer::SetImageScale(int percent) {
  // A chosen scale ends fitting; otherwise ShowPicture would compute its own scale again.
  fit_ = false;
  scale_ = std::clamp(percent, 1, 1600);
  ShowPicture();
}

void TMultiViewer::ImageZoomIn() {
  for (int s : kScales)
    if (s > scale_) return SetImageScale(s);
  // Past the last step the scale doubles: 800 becomes 1600, where SetImageScale caps it.
  SetImageScale(scale_ * 2);
}

void TMultiViewer::ImageZoomOut() {
  for (auto it = std::rbegin(kScales); it != std::rend(kScales); ++it)
    if (*it < scale_) return SetImageScale(*it);
  // Below the first step the scale halves: 10, 5, 2, 1, and it stays at 1.
  SetImageScale(std::max(1, scale_ / 2));
}

void TMultiViewer::SetImageFitWindow(bool on) {
  fit_ = on;
  if (!on) scale_ = 100;
  ShowPicture();
}

void TMultiViewer::SetTextWrap(bool on) {
  wrap_ = on;
  text_->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  web_->setLineWrapMode(on ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void TMultiViewer::SetTextEncoding(TViewerEncoding e) {
  encoding_ = e;
  // Other modes keep their display; the new encoding is used the next time they decode text.
  if (!file_.isEmpty() && (mode_ == vmodeText || mode_ == vmodeRTF)) ShowCurrent();
}

// Counts UTF-16 units on the text and web pages but file bytes in the byte view.
int TMultiViewer::SelectionLength() const {
  if (pages_->currentWidget() == text_) return static_cast<int>(text_->textCursor().selectedText().size());
  if (pages_->currentWidget() == web_) return static_cast<int>(web_->textCursor().selectedText().size());
  if (pages_->currentWidget() == bytes_) return bytes_->AllSelected() ? static_cast<int>(bytes_->Data().size()) : 0;
  return 0;
}

QString TMultiViewer::DisplayedText() const {
  if (pages_->currentWidget() == text_) return text_->toPlainText();
  if (pages_->currentWidget() == web_) return web_->toPlainText();
  if (pages_->currentWidget() == bytes_) return bytes_->Text(TextLimit);
  return {};
}

void TMultiViewer::CopyToClipboard() {
  QClipboard* cb = QApplication::clipboard();
  if (pages_->currentWidget() == text_) text_->copy();
  else if (pages_->currentWidget() == web_) web_->copy();
  else if (pages_->currentWidget() == bytes_ && bytes_->AllSelected()) cb->setText(bytes_->Text(TextLimit));
  else if (pages_->currentWidget() == picturePage_ && !image_.isNull()) cb->setImage(image_);
}

void TMultiViewer::CopyAsHex() {
  QByteArray bytes;
  // These are the UTF-8 bytes of the selected characters, not the bytes of the file: a selected
  // "é" gives "C3 A9" even when the file was read as Latin-1.
  if (pages_->currentWidget() == text_) bytes = text_->textCursor().selectedText().toUtf8();
  else if (pages_->currentWidget() == bytes_ && bytes_->AllSelected()) bytes = bytes_->Data().left(TextLimit);
  if (bytes.isEmpty()) return;
  QApplication::clipboard()->setText(QString::fromLatin1(bytes.toHex(' ').toUpper()));
}

void TMultiViewer::SelectAll() {
  if (pages_->currentWidget() == text_) text_->selectAll();
  else if (pages_->currentWidget() == web_) web_->selectAll();
  else if (pages_->currentWidget() == bytes_) bytes_->SelectAll();
}

void TMultiViewer::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Only a fitted picture depends on the window size; a fixed scale is left alone.
  if (fit_ && ImageLoaded()) ShowPicture();
}

}  // namespace qp
